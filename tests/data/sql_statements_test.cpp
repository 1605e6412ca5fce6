// The four statements, byte for byte, for each database type, from tables
// described by a real SQLite and a real PostgreSQL database; the select forms
// with joins, distinct lists and orders; the update and delete row
// selections and their refusals. SQLite and PostgreSQL get their dates as
// ISO text whatever the database type, and PostgreSQL its partial text
// matches as ILIKE. The statements valid in the database are run there too.
#include <gtest/gtest.h>

#include "data/sql_pars.h"
#include "tests/data/dbroad.h"
#include "toolkit/base/kivcontext.h"

using namespace kiv;

namespace {

// The key row names its columns in another order than the table, and one
// column the table lacks.
const char* kKeys = "title^@nosuch^@case_num^@amount^@opened^@date_first_sent_by_user^@date_closed^@id_num^$";

class Statements : public kivtest::DbRoadTest, public ::testing::WithParamInterface<kivtest::Road> {
 protected:
  Statements() : DbRoadTest(GetParam()) {}

  // A partial text match as the statement writes it.
  std::string like() const { return pg() ? "ILIKE" : "LIKE"; }

  void SetUp() override {
    DbRoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table cases (id_num integer, case_num varchar(20), title varchar(80), amount float, "
         "opened date, date_first_sent_by_user varchar(20), date_closed varchar(20))");
    exec("create table log (id_num integer, line varchar(80))");
    exec("create table notes (line varchar(80))");
  }

  // The input of the statements: the database type, the shape and the id
  // the test sets.
  StatementInput input(const std::optional<std::string>& order = std::nullopt) const {
    return StatementInput{kind_, &shape_, idnum_, order};
  }
  // The text of a statement written; a refusal returns no text, which the
  // tests see as the last statement left as it was.
  std::string took(const Statement& st, const std::string& failed) {
    if (st.rc != 0) {
      EXPECT_EQ(st.text, "");
      return failed;
    }
    last_ = st.text;
    return st.text;
  }
  std::string insert(const std::string& data) {
    return took(gen_insert_query(dsn_, "cases", data, kKeys, input()), "FAILED");
  }
  std::string select(const std::string& table, const std::string& criteria,
                     const std::optional<std::string>& order = std::nullopt) {
    const Statement st = gen_retrieve_query(dsn_, table, criteria, kKeys, input(order));
    return took(st, "FAILED " + std::to_string(st.rc));
  }
  std::string update(const std::string& table, const std::string& alldata, const std::string& allkeys,
                     const std::string& newdata, const std::string& newkeys) {
    const Statement st = gen_modify_query(dsn_, table, alldata, allkeys, newdata, newkeys, input());
    return took(st, "FAILED " + std::to_string(st.rc));
  }
  std::string remove(const std::string& data, const std::string& keys) {
    const Statement st = gen_delete_query(dsn_, "cases", data, keys, input());
    return took(st, "FAILED " + std::to_string(st.rc));
  }

  DbKind kind_ = DbKind::msaccess;
  QueryShape shape_;
  std::string idnum_;
  std::string last_;  // the last statement written
};

}  // namespace

TEST_P(Statements, InsertForEachDatabaseType) {
  idnum_ = "7";
  // title, nosuch, case_num, amount, opened, date_first_sent_by_user, date_closed, id_num
  std::string data = "O'Brien|x^@ignored^@C-1^@2.5^@3/5/2001^@3/1/2001^@^^^@99^$";
  const char* cols = "insert into cases (id_num, case_num, title, amount, opened, date_first_sent_by_user) values ";
  struct Case {
    int flag;
    std::string values;
  } cases[] = {
      {0, "('7', 'C-1', 'O''Brien0x7Cx', '2.5', "},
      {1, "(7, 'C-1', 'O''Brien|x', 2.5, "},
      {2, "(7, 'C-1', 'O''Brien|x', 2.5, "},
      {3, "(7, 'C-1', 'O''Brien|x', 2.5, "},
      {4, "(7, 'C-1', 'O''Brien|x', 2.5, "},
  };
  for (const Case& c : cases) {
    kind_ = DbKind(c.flag);
    EXPECT_EQ(insert(data), cols + c.values + "'2001-03-05', '2001-03-01')") << c.flag;
    if (c.flag <= 1) exec(last_);
  }
  // Each database orders the dates it was given as dates.
  EXPECT_EQ(rows("select opened from cases where opened between '2001-03-01' and '2001-03-31'"),
            "03/05/2001^$03/05/2001^$");
  EXPECT_EQ(rows("select id_num, title from cases order by title"), "7^@O'Brien0x7Cx^$7^@O'Brien|x^$");

  // No id drawn: the column is left out, not written empty. An empty date
  // leaves its column out too.
  kind_ = DbKind::mssql;
  idnum_.clear();
  EXPECT_EQ(insert("t^@^@C-2^@^^^@ ^@^^^@^^^@^^^$"), "insert into cases (case_num, title) values ('C-2', 't')");
  // ORACLE's empty date is no value.
  kind_ = DbKind::oracle;
  EXPECT_EQ(insert("t^@^@C-2^@^^^@00/00/00^@^^^@^^^@^^^$"), "insert into cases (case_num, title) values ('C-2', 't')");
}

TEST_P(Statements, InsertRefusesValuesThatAreNotOfTheirType) {
  kind_ = DbKind::mssql;
  idnum_ = "1";
  last_ = "untouched";
  EXPECT_EQ(insert("t^@^@C-1^@1); drop table cases; --^@^^^@^^^@^^^@^^^$"), "FAILED");
  EXPECT_EQ(insert("t^@^@C-1^@^^^@3/5/2001'); drop table cases; --^@^^^@^^^@^^^$"), "FAILED");
  // A date that is none is not silently dropped from the row either.
  EXPECT_EQ(insert("t^@^@C-1^@^^^@someday^@^^^@^^^@^^^$"), "FAILED");
  kind_ = DbKind::oracle;
  EXPECT_EQ(insert("t^@^@C-1^@^^^@13/5/2001^@^^^@^^^@^^^$"), "FAILED");
  EXPECT_EQ(last_, "untouched");
  EXPECT_NE(page().find("Bad date 'someday' for column opened"), std::string::npos) << page();
  EXPECT_NE(page().find("Bad date '13/5/2001' for column opened"), std::string::npos) << page();
  EXPECT_NE(page().find("Bad number '1); drop table cases; --' for column amount"), std::string::npos) << page();
  EXPECT_NE(page().find("Bad date '3/5/2001&#39;); drop table cases; --' for column opened"), std::string::npos)
      << page();
}

TEST_P(Statements, SelectFormsWithJoinDistinctAndOrder) {
  kind_ = DbKind::mssql;
  // title, nosuch, case_num, amount, opened, date_first_sent_by_user, date_closed, id_num
  std::string crit = "smith^@x^@==C-1^@^^^@3/5/2001--3/9/2001^@^^^@^^^@^^^$";
  std::string cond = "(( case_num = 'C-1' )) and (( title " + like() +
                     " '%smith%' )) and (( opened between '2001-03-05' and '2001-03-09' ))";
  std::string none = "^@^@^^^@ ^@^@^@^@^^^$";
  EXPECT_EQ(select("cases", crit), "select * from cases where " + cond);
  EXPECT_EQ(select("cases", crit, "case_num desc, id_num"), "select * from cases where " + cond +
                                                                 " order by case_num desc, id_num");
  EXPECT_EQ(select("cases", crit, " case_num"), "select * from cases where " + cond);
  EXPECT_EQ(select("cases", crit, ""), "select * from cases where " + cond);
  EXPECT_EQ(select("cases", none), "select * from cases  ");
  EXPECT_EQ(select("cases", none, "id_num"), "select * from cases   order by id_num");
  exec(select("cases", crit, "case_num desc"));
  exec(select("cases", none));

  shape_.join = "cases.id_num=log.id_num";
  EXPECT_EQ(select("cases,log", crit), "select * from cases,log where " + cond + " and cases.id_num=log.id_num");
  EXPECT_EQ(select("cases,log", none, "line"), "select * from cases,log where cases.id_num=log.id_num order by line");
  shape_.distinct = "cases.case_num, line";
  EXPECT_EQ(select("cases,log", crit, "line"),
            "select distinct cases.case_num, line from cases,log where " + cond +
                " and cases.id_num=log.id_num order by line");
  EXPECT_EQ(select("cases,log", none),
            "select distinct cases.case_num, line from cases,log where cases.id_num=log.id_num");
  exec(select("cases,log", none, "line"));

  // Configured names are checked too.
  EXPECT_EQ(select("cases,log", none, "line; drop table cases"), "FAILED -2");
  shape_.distinct = "(select 1)";
  EXPECT_EQ(select("cases,log", none), "FAILED -2");
  shape_.distinct.reset();
  shape_.join = "1=1; drop table cases";
  EXPECT_EQ(select("cases,log", none), "FAILED -1");
  shape_.join = "log.line = 'a;b'";
  EXPECT_EQ(select("cases,log", none), "select * from cases,log where log.line = 'a;b'");
  shape_.join.reset();
  EXPECT_EQ(select("cases where 1=1", none), "FAILED -1");
  EXPECT_NE(page().find("Bad table name 'cases where 1=1'"), std::string::npos);
  // A refused criterion refuses the select.
  EXPECT_EQ(select("cases", "^@^@^@^@^@^@^@1 or 1=1^$"), "FAILED -2");
}

TEST_P(Statements, UpdateSetsNamedColumnsAndSelectsItsRow) {
  kind_ = DbKind::mssql;
  std::string allkeys = "id_num^@case_num^$", alldata = "7^@C-1^$";
  // The new key row names title, amount, opened, date_first_sent_by_user, case_num.
  std::string newkeys = "title^@amount^@opened^@date_first_sent_by_user^@case_num^$";
  std::string newdata = "O'Neil^@^^^@^^^@1/1/2000^@==\"\"^$";
  EXPECT_EQ(update("cases", alldata, allkeys, newdata, newkeys),
            "update cases set case_num = '', title = 'O''Neil', amount = NULL, opened = NULL where (id_num=7)");
  exec(last_);
  EXPECT_EQ(update("cases", alldata, allkeys, "t^@2.5^@3/5/2001^@1/1/2000^@C-9^$", newkeys),
            "update cases set case_num = 'C-9', title = 't', amount = 2.5, opened = '2001-03-05' where (id_num=7)");
  kind_ = DbKind::oracle;
  EXPECT_EQ(update("cases", alldata, allkeys, "t^@2.5^@3/5/2001^@1/1/2000^@C-9^$", newkeys),
            "update cases set case_num = 'C-9', title = 't', amount = 2.5, opened = '2001-03-05' where (id_num=7)");
  kind_ = DbKind::mssql;

  // A configured row-number column selects the row by its own value, written
  // by the column's type.
  shape_.row_number = "case_num";
  shape_.row_number_value = "C-1";
  EXPECT_EQ(update("cases", alldata, allkeys, "t^$", "title^$"), "update cases set title = 't' where (case_num='C-1')");
  shape_.row_number_value = "x' or 'a'='a";
  EXPECT_EQ(update("cases", alldata, allkeys, "t^$", "title^$"),
            "update cases set title = 't' where (case_num='x'' or ''a''=''a')");
  shape_.row_number_value.reset();
  EXPECT_EQ(update("cases", alldata, allkeys, "t^$", "title^$"), "update cases set title = 't' where (case_num=null)");
  shape_.row_number = "id_num";
  shape_.row_number_value = "7 or 1=1";
  EXPECT_EQ(update("cases", alldata, allkeys, "t^$", "title^$"), "FAILED -2");
  shape_.row_number = "id_num) or (1=1";
  EXPECT_EQ(update("cases", alldata, allkeys, "t^$", "title^$"), "FAILED -2");
  shape_.row_number.reset();
  shape_.row_number_value.reset();

  // Without a row to select the update is refused, never written for all rows.
  clear_output();
  EXPECT_EQ(update("notes", alldata, allkeys, "t^$", "line^$"), "FAILED -2");
  EXPECT_EQ(page(), "<PRE>\nRefused update of notes without a condition\n</PRE>\n");
  EXPECT_EQ(update("cases", "^^^@C-1^$", allkeys, "t^$", "title^$"), "FAILED -2");
  EXPECT_EQ(update("cases", "7 or 1=1^@C-1^$", allkeys, "t^$", "title^$"), "FAILED -2");
  EXPECT_EQ(update("cases", alldata, allkeys, "x^$", "amount^$"), "FAILED -2");
  // A date that is none is refused, not turned into NULL; ORACLE's empty
  // date is no value and clears the column.
  clear_output();
  EXPECT_EQ(update("cases", alldata, allkeys, "someday^$", "opened^$"), "FAILED -2");
  EXPECT_EQ(page(), "<PRE>\nBad date 'someday' for column opened\n</PRE>\n");
  kind_ = DbKind::oracle;
  EXPECT_EQ(update("cases", alldata, allkeys, "00/00/00^$", "opened^$"),
            "update cases set opened = NULL where (id_num=7)");
}

TEST_P(Statements, DeleteNeedsACondition) {
  kind_ = DbKind::mssql;
  exec("insert into cases (id_num, case_num) values (7, 'C-1')");
  exec("insert into cases (id_num, case_num) values (8, 'C-2')");
  EXPECT_EQ(remove("7^@C-1^$", "id_num^@case_num^$"),
            "delete from cases where (( id_num = 7 )) and (( case_num " + like() + " '%C-1%' ))");
  exec(last_);
  EXPECT_EQ(rows("select id_num from cases"), "8^$");

  clear_output();
  EXPECT_EQ(remove("^^^@ ^$", "id_num^@case_num^$"), "FAILED -2");
  EXPECT_EQ(page(), "<PRE>\nRefused delete from cases without a condition\n</PRE>\n");
  EXPECT_EQ(remove("8 or 1=1^$", "id_num^$"), "FAILED -2");
  EXPECT_EQ(remove("x^$", "nosuch^$"), "FAILED -2");
  EXPECT_EQ(rows("select id_num from cases"), "8^$");
}

TEST_P(Statements, TableThatCannotBeDescribedLeavesTheQuery) {
  reqctx().kivdebug = 1;
  const Statement statements[] = {
      gen_insert_query(dsn_, "nosuch", "1^$", "id_num^$", input()),
      gen_retrieve_query(dsn_, "nosuch", "1^$", "id_num^$", input()),
      gen_modify_query(dsn_, "nosuch", "1^$", "id_num^$", "1^$", "id_num^$", input()),
      gen_delete_query(dsn_, "nosuch", "1^$", "id_num^$", input()),
  };
  for (const Statement& st : statements) {
    EXPECT_EQ(st.rc, -1);
    EXPECT_EQ(st.text, "");
  }
  EXPECT_NE(page().find("gen_delete_query: table='nosuch' RELATION FAILED"), std::string::npos);
  EXPECT_FALSE(mk_dbconfig_node(dsn_, "nosuch", std::string_view("id_num^$")).has_value());
}

TEST_P(Statements, DescriptionGivesColumnsInTableOrderWithTypes) {
  std::optional<dbconfig_node> node = mk_dbconfig_node(dsn_, "cases", std::string_view(kKeys));
  ASSERT_TRUE(node.has_value());
  ASSERT_EQ(node->count, 7);
  std::string got;
  for (const dbconfig_column& c : node->columns) got += c.name + ":" + std::to_string(c.type) + " ";
  EXPECT_EQ(got, "id_num:3 case_num:4 title:4 amount:2 opened:1 date_first_sent_by_user:1 date_closed:1 ");
  // The database product as its driver names it.
  EXPECT_EQ(node->dbms, pg() ? "PostgreSQL" : "SQLite");
  EXPECT_EQ(mk_dbconfig_node(dsn_, "cases", std::nullopt)->count, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, Statements, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);
