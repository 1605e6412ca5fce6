// The database handles on a road to a database: add, find, modify and delete
// round trips into the sample schema, with the id each add draws, a list of
// tables, a row-number column, duplicate rows, a driver failure, one
// connection per operation, an add's statements on a full table, many
// processes adding at once, and adds killed at any moment. A suite instantiates the cases for the roads its
// programs take (the data suite the two ODBC roads, the Linux suite libpq).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "data/dbdriver.h"
#include "data/webhandle_db_ops.h"
#include "tests/data/dbroad.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivfmt.h"
#include "toolkit/text/rowcol.h"

namespace kivtest {
namespace {

using namespace ::kiv;

class Handles : public DbRoadTest, public ::testing::WithParamInterface<Road> {
 protected:
  Handles() : DbRoadTest(GetParam()) {}

  void SetUp() override {
    DbRoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const std::string& s : schema_statements()) exec(s);
    settings().dbkind = DbKind::mssql;
  }

  int add(const std::string& data, const std::string& table = "cases") {
    packet p{data, kAddKeys};
    addhandle h;
    h.shape = add_shape_;
    h.rec = &p;
    h.host = "dbhost";
    h.database = dsn_;
    h.table = table;
    return handle_add(h);
  }

  findreply find(const std::string& keys, const std::string& criteria, std::optional<std::string> order = " ") {
    packet p{criteria, keys};
    findhandle h;
    h.rec = &p;
    h.database = dsn_;
    h.table = "cases";
    h.order = std::move(order);
    findreply r = handle_find(h);
    EXPECT_TRUE(h.copy.has_value());
    if (h.copy) {
      EXPECT_EQ(h.copy->data, criteria);
    }
    return r;
  }

  // A date as the road reads it back, in the installation's order: the ODBC
  // layer with two digits for the month, the libpq driver (the server's
  // "Postgres" style turned round) with as many as it needs.
  std::string shown_date(int month, int day, int year) const {
    if (settings().dateformat == "dmy") return sformat(libpq() ? "%02d/%d/%d" : "%02d/%02d/%d", day, month, year);
    return sformat(libpq() ? "%d/%02d/%d" : "%02d/%02d/%d", month, day, year);
  }

  // The moments the cases' date_open holds, in case number order, as ISO text
  // the database itself writes.
  std::string stored_moments() {
    return rows(pg() ? "select to_char(date_open, 'YYYY-MM-DD HH24:MI:SS') from cases order by case_num"
                     : "select datetime(date_open) from cases order by case_num");
  }

  // The case numbers a criterion of date_open (or of title, or of id_num)
  // finds, in case number order; "FAILED" when the find fails.
  std::string found(const std::string& column, const std::string& criterion) {
    const std::string keys = "id_num^@title^@date_open^$";
    const std::string row = column == "id_num"  ? criterion + "^@^^^@^^^$"
                            : column == "title" ? "^^^@" + criterion + "^@^^^$"
                                                : "^^^@^^^@" + criterion + "^$";
    findreply r = find(keys, row, "case_num");
    if (r.errflag) return "FAILED";
    std::string nums;
    for (int i = 1; i <= getrowcount(r.data.value_or("")); ++i) nums += (i > 1 ? " " : "") + value(r, "case_num", i);
    return nums;
  }

  static std::string value(const findreply& r, const std::string& column, int row = 1) {
    return getvaluebykey(getrow(r.data.value_or(""), row).value_or(""), r.keys.value_or(""), column)
        .value_or("(none)");
  }

  QueryShape add_shape_;  // the shape the adds are written in

  static constexpr const char* kAddKeys =
      "case_num^@status^@submitted_by^@title^@problem^@date_open^@date_first_sent_by_user^$";
};

TEST_P(Handles, AddFindModifyDeleteRoundTrip) {
  ASSERT_EQ(add("C-1^@Open^@ann^@Printer jam^@It's stuck^@3/5/2001^@3/5/2001^$"), 0) << page();
  ASSERT_EQ(add("C-2^@Closed^@bob^@Network down^@^^^@3/9/2001^@^^^$"), 0) << page();
  // An empty table gives id 1, the next add its maximum plus one.
  EXPECT_EQ(rows("select id_num, case_num from cases order by id_num"), "1^@C-1^$2^@C-2^$");

  std::string keys = "id_num^@case_num^@title^@date_open^$";
  findreply r = find(keys, "^^^@^^^@Printer^@^^^$");
  ASSERT_EQ(r.errflag, 0) << page();
  EXPECT_EQ(getrowcount(r.data.value_or("")), 1);
  EXPECT_EQ(value(r, "id_num"), "1");
  EXPECT_EQ(value(r, "problem"), "It's stuck");
  EXPECT_EQ(value(r, "resolution"), "");
  EXPECT_EQ(value(r, "date_open"), shown_date(3, 5, 2001));

  findreply all = find(keys, "1--2^@^^^@^^^@^^^$", "case_num desc");
  EXPECT_EQ(value(all, "case_num", 1), "C-2");
  EXPECT_EQ(value(all, "case_num", 2), "C-1");
  // (SQLite keeps dates as text and compares them so.)
  findreply dates = find(keys, "^^^@^^^@^^^@3/6/2001--3/9/2001^$");
  EXPECT_EQ(value(dates, "case_num"), "C-2");

  findreply nothing = find(keys, "^^^@==C-9^@^^^@^^^$");
  EXPECT_EQ(nothing.errflag, 0);
  EXPECT_FALSE(nothing.data.has_value());
  EXPECT_FALSE(nothing.keys.has_value());

  // The row as read selects the row; an empty value clears its column, and
  // the first sending date never changes.
  packet old{*r.data, *r.keys};
  // The date goes back as the find showed it.
  packet changed{"O'Reilly's printer^@^^^@1/1/1999^@Pending^@" + value(r, "date_open") + "^$",
                 "title^@problem^@date_first_sent_by_user^@status^@date_open^$"};
  modifyhandle m;
  m.database = dsn_;
  m.table = "cases";
  m.all = &old;
  m.new_ = &changed;
  ASSERT_EQ(handle_modify(m), 0) << page();
  EXPECT_EQ(old.data, *r.data);
  EXPECT_EQ(rows("select id_num, title, problem, status, date_first_sent_by_user, date_open "
                 "from cases order by id_num"),
            "1^@O'Reilly's printer^@^^^@Pending^@" + shown_date(3, 5, 2001) + "^@" + shown_date(3, 5, 2001) +
                "^$2^@Network down^@^^^@Closed^@^^^@" + shown_date(3, 9, 2001) + "^$");

  packet gone{"2^@C-2^$", "id_num^@case_num^$"};
  deletehandle d;
  d.database = dsn_;
  d.table = "cases";
  d.rec = &gone;
  ASSERT_EQ(handle_delete(d), 0) << page();
  EXPECT_EQ(rows("select id_num from cases"), "1^$");

  // A delete whose criteria are all empty is refused, not run on every row.
  packet blank{"^^^@^^^$", "id_num^@case_num^$"};
  d.rec = &blank;
  clear_output();
  EXPECT_EQ(handle_delete(d), 1);
  EXPECT_EQ(page(),
            "<PRE>\nRefused delete from cases without a condition\n</PRE>\n"
            "<PRE>\nDelete Error:\nCan&#39;t generate query -3\n</PRE>\n");
  EXPECT_EQ(rows("select id_num from cases"), "1^$");
}

// A time stamp of a month's last day with a time of day lies in a range that
// ends at that day's last second, and it is read with its time: written back
// as read, it keeps its moment.
TEST_P(Handles, TimeStampsKeepTheirTimeThroughFindAndModify) {
  ASSERT_EQ(add("C-1^@Open^@ann^@Late^@p^@3/31/2001 15:00^@^^^$"), 0) << page();
  ASSERT_EQ(add("C-2^@Open^@bob^@Next^@p^@4/1/2001^@^^^$"), 0) << page();
  ASSERT_EQ(add("C-3^@Open^@carl^@First^@p^@3/1/2001^@^^^$"), 0) << page();
  const std::string keys = "id_num^@case_num^@title^@date_open^$";
  findreply month = find(keys, "^^^@^^^@^^^@3/1/2001--3/31/2001 23:59:59^$", "case_num");
  ASSERT_EQ(month.errflag, 0) << page();
  ASSERT_EQ(getrowcount(month.data.value_or("")), 2) << month.data.value_or("");
  EXPECT_EQ(value(month, "case_num", 1), "C-1");
  EXPECT_EQ(value(month, "case_num", 2), "C-3");
  const std::string late = shown_date(3, 31, 2001) + " 15:00:00";
  EXPECT_EQ(value(month, "date_open", 1), late);
  EXPECT_EQ(value(month, "date_open", 2), shown_date(3, 1, 2001));

  packet old{*getrow(*month.data, 1), *month.keys};
  packet changed{"Later^@" + late + "^$", "title^@date_open^$"};
  modifyhandle m;
  m.database = dsn_;
  m.table = "cases";
  m.all = &old;
  m.new_ = &changed;
  ASSERT_EQ(handle_modify(m), 0) << page();
  EXPECT_EQ(rows("select title, date_open from cases where case_num = 'C-1'"), "Later^@" + late + "^$");
}

// A date typed in the installation's order (day first under "dmy") means
// the same day on every road: it is stored as that day, read back in that
// order, and found by the day, by a calendar month and by the last days as
// the export's TODAY-7 writes them.
TEST_P(Handles, DatesInEitherOrderMeanTheSameDay) {
  struct Case {
    const char* dateformat;
    const char* typed[3];  // 5 March, 13 February at 10:00, 31 March at 23:30 (2024)
    const char* day;       // 5 March
    const char* month;     // March, to its last second
    const char* week;      // 5 to 12 March
  } cases[] = {
      {"mdy", {"03/05/2024", "02/13/2024 10:00", "3/31/2024 23:30"}, "3/5/2024", "3/1/2024--3/31/2024 23:59:59",
       "03/05/2024--03/12/2024 23:59:59"},
      {"dmy", {"05/03/2024", "13/02/2024 10:00", "31/3/2024 23:30"}, "5/3/2024", "1/3/2024--31/3/2024 23:59:59",
       "05/03/2024--12/03/2024 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateformat);
    settings().dateformat = c.dateformat;
    exec("delete from cases");
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(add(sformat("D-%d^@Open^@ann^@t^@p^@%s^@^^^$", i + 1, c.typed[i])), 0) << page();
    EXPECT_EQ(stored_moments(), "2024-03-05 00:00:00^$2024-02-13 10:00:00^$2024-03-31 23:30:00^$");
    const findreply all = find("id_num^$", "1--3^$", "case_num");
    EXPECT_EQ(value(all, "date_open", 1), shown_date(3, 5, 2024));
    EXPECT_EQ(value(all, "date_open", 2), shown_date(2, 13, 2024) + " 10:00:00");
    EXPECT_EQ(found("date_open", c.day), "D-1");
    EXPECT_EQ(found("date_open", c.month), "D-1 D-3");
    EXPECT_EQ(found("date_open", c.week), "D-1");
    // A date read back is read again as the same day.
    EXPECT_EQ(found("date_open", value(all, "date_open", 1)), "D-1");
  }
}

// The same criterion finds the same rows on every database: a partial text
// match blind to case, a backslash matching itself, an exact match minding
// case, "not empty" on a number column, ranges and alternatives.
TEST_P(Handles, CriteriaFindTheSameRowsOnEveryDatabase) {
  const char* titles[] = {"Printer jam", "PRINTER on fire", "Network down", "Path C:\\temp\\", "^^", "50% off"};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(add(sformat("C-%d^@Open^@ann^@%s^@p^@^^^@^^^$", i + 1, titles[i])), 0);
  const struct {
    const char* column;
    const char* criterion;
    const char* cases;
  } cases[] = {
      {"title", "printer", "C-1 C-2"},
      {"title", "PRINTER", "C-1 C-2"},
      {"title", "==Printer jam", "C-1"},
      {"title", "==printer jam", ""},
      {"title", "C:\\temp\\", "C-4"},
      {"title", "net,FIRE", "C-2 C-3"},
      {"title", "50%", "C-6"},
      {"title", "--", "C-1 C-2 C-3 C-4 C-6"},
      {"title", "==\"\"", "C-5"},
      {"id_num", "--", "C-1 C-2 C-3 C-4 C-5 C-6"},
      {"id_num", "2--4", "C-2 C-3 C-4"},
      {"id_num", "--2,6", "C-1 C-2 C-6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(found(c.column, c.criterion), c.cases) << c.column << " " << c.criterion << "\n" << page();
}

TEST_P(Handles, InjectionThroughValuesIsRefused) {
  ASSERT_EQ(add("C-1^@Open^@ann^@t^@p^@3/5/2001^@^^^$"), 0) << page();
  ASSERT_EQ(add("C-2^@Open^@bob^@t^@p^@3/5/2001^@^^^$"), 0) << page();
  // The value of the old row is no condition of its own.
  packet old{"1 or 1=1^$", "id_num^$"}, changed{"hacked^$", "title^$"};
  modifyhandle m;
  m.database = dsn_;
  m.table = "cases";
  m.all = &old;
  m.new_ = &changed;
  EXPECT_EQ(handle_modify(m), 1);
  findreply r = find("id_num^$", "1) or (1=1");
  EXPECT_EQ(r.errflag, 1);
  EXPECT_EQ(add("C-3^@Open^@x^@t^@p^@3/5/2001'); delete from cases; --^@^^^$"), 1);
  // Text travels quoted whatever it holds.
  ASSERT_EQ(add("C-4^@Open^@x^@'); delete from cases; --^@p^@^^^@^^^$"), 0) << page();
  EXPECT_EQ(rows("select id_num, title from cases order by id_num"),
            "1^@t^$2^@t^$3^@'); delete from cases; --^$");
}

TEST_P(Handles, ListOfTablesGivesEachItsOwnId) {
  exec("create table cases_copy (id_num integer, case_num varchar(40), title varchar(255))");
  exec("insert into cases_copy (id_num, case_num) values (41, 'old')");
  ASSERT_EQ(add("C-1^@Open^@ann^@Copied^@p^@^^^@^^^$", "cases,cases_copy"), 0) << page();
  EXPECT_EQ(rows("select id_num, title from cases"), "1^@Copied^$");
  EXPECT_EQ(rows("select id_num, title from cases_copy order by id_num"), "41^@^^^$42^@Copied^$");
  // A later table that fails leaves the earlier row in place.
  EXPECT_EQ(add("C-2^@Open^@ann^@Twice^@p^@^^^@^^^$", "cases,nosuch"), 1);
  EXPECT_EQ(rows("select id_num, title from cases order by id_num"), "1^@Copied^$2^@Twice^$");
}

TEST_P(Handles, RowNumberColumnDrawsNoId) {
  ASSERT_EQ(add("C-1^@Open^@ann^@t^@p^@^^^@^^^$"), 0);
  add_shape_.row_number = "case_num";
  add_shape_.row_number_value = "C-2";
  reqctx().kivdebug = 1;
  ASSERT_EQ(add("C-2^@Open^@ann^@t^@p^@^^^@^^^$"), 0);
  EXPECT_EQ(page().find("max ("), std::string::npos);
  // The id of the earlier add is not written again.
  EXPECT_EQ(rows("select id_num, case_num from cases order by case_num"), "1^@C-1^$^^^@C-2^$");
}

TEST_P(Handles, DuplicateRowIsExplained) {
  exec("create table uniq (id_num integer, case_num varchar(40) unique)");
  ASSERT_EQ(add("C-1^@Open^@ann^@t^@p^@^^^@^^^$", "uniq"), 0);
  clear_output();
  EXPECT_EQ(add("C-1^@Open^@ann^@t^@p^@^^^@^^^$", "uniq"), 1);
  std::string p = page();
  // The detail is the driver's: the ODBC layer shows the statement and its
  // code, the libpq driver the server's message.
  const std::string detail = libpq() ? "ERROR:  duplicate key value violates unique constraint"
                                     : "The SQL command=&#39;insert into uniq (id_num, case_num) values "
                                       "((select coalesce(max (&#34;id_num&#34;), 0) + 1 from uniq), "
                                       "&#39;C-1&#39;)&#39;\n";
  EXPECT_TRUE(p.starts_with("<PRE>\nThe entry you have attempted to create already exists.</PRE>\n"
                            "<PRE>\nPlease change your information and try again.</PRE>\n"
                            "<PRE>\nThe detailed error message is shown below:</PRE>\n"
                            "<PRE>\nhandle_add:Insert Error:\n" +
                            detail))
      << p;
  EXPECT_TRUE(p.ends_with(libpq() ? " -1</PRE>\n" : " -3</PRE>\n")) << p;
}

TEST_P(Handles, DriverFailureCarriesTheDriversText) {
  dberr e = db_add("", 0, "no_such_source", "cases", "C-1^$", "case_num^$");
  EXPECT_EQ(e.code, libpq() ? -1 : -2);
  // The driver's own text: the add's maximum query, run on its own, says
  // the same.
  EXPECT_EQ(e.msg, kivodbcexec(nullptr, 0, "no_such_source", "select max (\"id_num\") from cases").odbcerror);
  EXPECT_NE(e.msg->find(libpq() ? "database \"no_such_source\" does not exist" : "Data source name not found"),
            std::string::npos)
      << e.msg.value_or("(none)");
  EXPECT_FALSE(e.hint.has_value());
}

// What a person meets when the database refuses, in a page of the sample's
// wording: the help desk's plain words, then the database's own line, never
// the statement or a path (the server's socket, the database file). A
// database that cannot be reached (a server that is not there, a file in a
// folder that is not there) refuses an add and a find so; PostgreSQL also a
// value longer than its column.
TEST_P(Handles, RefusalsOfTheDatabaseReadInPlainWords) {
  fs::create_directories(home_.path() / "client" / "config");
  fs::copy_file(fs::path(KIV_SOURCE_DIR) / "install/home/client/config/errors.txt",
                home_.path() / "client/config/errors.txt");
  reqctx().web_page = true;
  const auto refused = [&](const std::string& what, const std::string& plain, const std::string& own) {
    const std::string p = page();
    EXPECT_NE(p.find(plain), std::string::npos) << what << "\n" << p;
    EXPECT_NE(p.find("<pre class=\"database\">"), std::string::npos) << what << "\n" << p;
    EXPECT_NE(p.find(own), std::string::npos) << what << "\n" << p;
    for (const char* raw : {"SQL command", "insert into", "select ", "/.s.PGSQL", "/nowhere/", "Msg ", "[unixODBC]"})
      EXPECT_EQ(p.find(raw), std::string::npos) << what << ": " << raw << "\n" << p;
  };
  if (pg()) {
    exec("create table short_cases (id_num integer, case_num varchar(4), date_open timestamp)");
    clear_output();
    packet p{"C-12345^@^^^$", "case_num^@date_open^$"};
    addhandle h{&p, "dbhost", 0, dsn_, "short_cases", {}};
    EXPECT_EQ(handle_add(h), 1);
    refused("too long", "did not store the case", "value too long for type character varying(4)");
  }
  // A date that names no day of the calendar never reaches the database:
  // the refusal names the value, and adds no words of the database's.
  for (const char* day : {"13/45/2024", "x--y", "01/02/2024 25:99"}) {
    clear_output();
    EXPECT_EQ(found("date_open", day), "FAILED") << day;
    EXPECT_NE(page().find("Bad date '"), std::string::npos) << day << "\n" << page();
    EXPECT_EQ(page().find("class=\"database\""), std::string::npos) << day << "\n" << page();
  }
  // The database out of reach: PostgreSQL on a port where no server
  // listens, SQLite in a folder that is not there.
  std::optional<kivtest::ScopedEnv> port;
  std::string gone = dsn_;
  if (libpq()) port.emplace("PGPORT", "1");
  if (road_.kind == Road::postgres) {
    gone = dsn_ + "_gone";
    std::map<std::string, std::string> attrs = pg_dsn_attrs(db_);
    attrs["Port"] = "1";
    add_dsn(gone, attrs);
  }
  if (road_.kind == Road::sqlite) {
    gone = dsn_ + "_gone";
    add_dsn(gone, {{"Driver", "SQLite3"}, {"Database", "/nowhere/at/all/cases.db"}, {"Timeout", "1000"}});
  }
  clear_output();
  packet p{"C-1^@Open^@ann^@t^@p^@^^^@^^^$", kAddKeys};
  addhandle a{&p, "dbhost", 0, gone, "cases", {}};
  EXPECT_EQ(handle_add(a), 1);
  const std::string own = pg() ? "onnect" : "connect failed";
  refused("add while out of reach", "did not store the case", own);
  clear_output();
  packet crit{"C-1^$", "case_num^$"};
  findhandle f;
  f.rec = &crit;
  f.database = gone;
  f.table = "cases";
  EXPECT_EQ(handle_find(f).errflag, 1);
  refused("find while out of reach", "could not look the cases up", own);
  // A console run shows the administrator the driver's whole text.
  reqctx().web_page = false;
  EXPECT_EQ(database_words("The SQL command='select 1'\nproduced this error message from the database.\n x\n"),
            "The SQL command='select 1'\nproduced this error message from the database.\n x\n");
}

// A statement without result columns tells how many rows it changed (a
// change that must reach its row reads it), a select tells none; a failure
// tells whether the database was reached.
TEST_P(Handles, StatementsTellTheRowsTheyChangedAndFailuresWhetherTheDatabaseWasReached) {
  const struct {
    const char* sql;
    std::optional<long long> changed;
  } cases[] = {
      {"insert into cases (id_num, case_num) values (1, 'C-1')", 1},
      {"insert into cases (id_num, case_num) values (2, 'C-2')", 1},
      {"update cases set title = 't' where id_num = 1", 1},
      {"update cases set title = 't' where id_num = 9", 0},
      {"select * from cases", std::nullopt},
      {"delete from cases where id_num > 0", 2},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(keep(kivodbcexec(nullptr, 0, dsn_, c.sql)), 0) << c.sql << "\n" << last_.odbcerror;
    EXPECT_EQ(last_.rows_changed, c.changed) << c.sql;
    EXPECT_FALSE(last_.unreachable) << c.sql;
  }
  EXPECT_NE(keep(kivodbcexec(nullptr, 0, dsn_, "update nosuch set a = 1 where b = 2")), 0);
  EXPECT_FALSE(last_.rows_changed.has_value());
  EXPECT_FALSE(last_.unreachable) << "the database refused the statement";
  EXPECT_NE(keep(kivodbcexec(nullptr, 0, "no_such_source", "select 1")), 0);
  EXPECT_TRUE(last_.unreachable) << last_.odbcerror;
}

// A record operation runs its describe and its statements on one connection
// (an add's maximum too, for every table of its list); a lone statement
// connects for itself.
TEST_P(Handles, EachOperationConnectsOnce) {
  exec("create table cases_copy (id_num integer, case_num varchar(40), title varchar(255))");
  auto connections = [](const std::function<void()>& step) {
    const long before = driver_connections().opened;
    step();
    return driver_connections().opened - before;
  };
  EXPECT_EQ(connections([&] { EXPECT_EQ(add("C-1^@Open^@ann^@t^@p^@^^^@^^^$"), 0) << page(); }), 1);
  EXPECT_EQ(connections([&] { EXPECT_EQ(add("C-2^@Open^@ann^@t^@p^@^^^@^^^$", "cases,cases_copy"), 0); }), 1);
  findreply found;
  EXPECT_EQ(connections([&] { found = find("id_num^$", "1^$"); }), 1);
  ASSERT_TRUE(found.data.has_value()) << page();
  packet old{*found.data, *found.keys}, changed{"New title^$", "title^$"};
  modifyhandle m;
  m.database = dsn_;
  m.table = "cases";
  m.all = &old;
  m.new_ = &changed;
  EXPECT_EQ(connections([&] { EXPECT_EQ(handle_modify(m), 0) << page(); }), 1);
  packet gone{"2^$", "id_num^$"};
  deletehandle d;
  d.database = dsn_;
  d.table = "cases";
  d.rec = &gone;
  EXPECT_EQ(connections([&] { EXPECT_EQ(handle_delete(d), 0) << page(); }), 1);
  EXPECT_EQ(connections([&] {
              rows("select id_num from cases");
              rows("select id_num from cases_copy");
            }),
            2);
  EXPECT_FALSE(connection_shared());
  EXPECT_EQ(rows("select id_num, title from cases"), "1^@New title^$");
  // A failed call does not leave its connection to the next.
  EXPECT_EQ(connections([&] { EXPECT_EQ(add("C-3^@Open^@ann^@t^@p^@^^^@^^^$", "cases,nosuch"), 1); }), 2);
  EXPECT_EQ(rows("select count(*) from cases"), "2^$");
}

// The statements of an add read no more rows of a table of many cases than
// of an empty one: the describe reads none, and the insert draws its id
// from the index on id_num.
TEST_P(Handles, AddStatementsReadNoRowsOfTheTable) {
  exec(many_cases_statement(3000));
  if (pg()) exec("analyze cases");
  reqctx().kivdebug = 1;
  clear_output();
  ASSERT_EQ(add("C-1^@Open^@ann^@t^@p^@^^^@^^^$"), 0) << page();
  reqctx().kivdebug = 0;
  std::vector<std::string> selects, inserts;
  for (const std::string& s : traced_statements(page()))
    (s.starts_with("select") ? selects : inserts).push_back(s);
  // The describe, and the insert that draws its id.
  ASSERT_EQ(selects.size(), 1u) << page();
  const std::string got = rows(selects[0]);
  EXPECT_FALSE(got.starts_with("FAILED")) << selects[0] << ": " << got;
  EXPECT_EQ(getrowcount(got), 0) << selects[0];
  ASSERT_EQ(inserts.size(), 1u) << page();
  EXPECT_TRUE(inserts[0].starts_with("insert into cases (id_num, ")) << inserts[0];
  const std::string how = plan(inserts[0]);
  EXPECT_TRUE(reads_by_index(how, "cases_id_num")) << how;
  EXPECT_FALSE(scans_whole_table(how, "cases")) << how;
  EXPECT_EQ(rows("select id_num from cases where case_num = 'C-1'"), "3001^$");
}

// Many processes add at once: each row gets an id of its own, the table's
// maximum plus one, and no add waits for another before it reaches the
// database. On PostgreSQL the table is locked until every add waits inside
// its insert, each on its own connection; released, they all draw the same
// maximum, and those the unique index refuses draw again.
TEST_P(Handles, ConcurrentAddsDrawDistinctIds) {
  constexpr int kProcesses = 32;
  Gate start, locked, unlock;
  pid_t locker = -1;
  if (pg()) {
    locker = ::fork();
    ASSERT_GE(locker, 0);
    if (locker == 0) {
      OperationConnection session;
      int rc = kivodbcexec(nullptr, 0, dsn_, "begin").rc;
      if (rc == 0) rc = kivodbcexec(nullptr, 0, dsn_, "lock table cases in share mode").rc;
      locked.open();
      unlock.wait();
      if (rc == 0) rc = kivodbcexec(nullptr, 0, dsn_, "commit").rc;
      ::_exit(rc == 0 ? 0 : 1);
    }
    locked.wait();
  }
  std::vector<pid_t> children;
  for (int i = 1; i <= kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      start.wait();
      ::_exit(add("C-" + std::to_string(i) + "^@Open^@ann^@t^@p^@^^^@^^^$"));
    }
    children.push_back(pid);
  }
  start.open();
  if (pg()) {
    const std::string waiting = "select count(*) from pg_stat_activity where datname = '" + db_ +
                                "' and wait_event_type = 'Lock' and query like 'insert into cases %'";
    std::string count;
    for (int tries = 0; tries < 600 && count != std::to_string(kProcesses) + "^$"; ++tries) {
      if (tries) ::usleep(100 * 1000);
      ASSERT_EQ(keep(kivodbcexec(nullptr, 0, admin_, waiting)), 0) << last_.odbcerror;
      count = last_.odbcdata.value_or("");
    }
    EXPECT_EQ(count, std::to_string(kProcesses) + "^$") << "adds waiting inside their inserts at once";
    unlock.open();
    int status = 0;
    ASSERT_EQ(::waitpid(locker, &status, 0), locker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::string expected;
  for (int i = 1; i <= kProcesses; ++i) expected += std::to_string(i) + "^$";
  EXPECT_EQ(rows("select id_num from cases order by id_num"), expected);
  EXPECT_EQ(rows("select count(distinct case_num) from cases"), std::to_string(kProcesses) + "^$");
  EXPECT_FALSE(fs::exists(home_.path() / "tmp" / "idnum.lock"));
}

// Adds killed at any moment leave whole rows or none: every add that
// reported its row has it, no two rows share an id, and the next add goes
// on from the maximum.
TEST_P(Handles, AddsKilledAtAnyMomentLoseNothing) {
  constexpr int kProcesses = 12, kAddsEach = 6;
  int reports[2];
  ASSERT_EQ(::pipe(reports), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(reports[0]);
      for (int i = 0; i < kAddsEach; ++i) {
        const std::string num = sformat("K-%d-%d", c, i);
        if (add(num + "^@Open^@ann^@t^@p^@^^^@^^^$") != 0) ::_exit(1);
        const std::string line = num + "\n";
        if (::write(reports[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(reports[1]);
  // Each child is killed after a moment of its own: before its first add,
  // in the middle of one, or after its last.
  for (size_t c = 0; c < children.size(); ++c) {
    ::usleep(static_cast<useconds_t>((c * 7919) % 40) * 1000);
    ::kill(children[c], SIGKILL);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  // A call killed while its rows were on their way leaves its scratch file,
  // which a later call sweeps once it is an hour old.
  for (const auto& e : fs::directory_iterator(home_.path() / "tmp"))
    if (e.path().filename().string().starts_with("odbcfile.")) fs::remove(e.path());
  std::string reported;
  char buf[4096];
  for (ssize_t n; (n = ::read(reports[0], buf, sizeof buf)) > 0;) reported.append(buf, static_cast<size_t>(n));
  ::close(reports[0]);
  for (size_t at = 0, end; (end = reported.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string num = reported.substr(at, end - at);
    EXPECT_EQ(rows("select count(*) from cases where case_num = '" + num + "'"), "1^$") << num;
  }
  EXPECT_EQ(rows("select count(*) - count(distinct id_num) from cases"), "0^$");
  const std::string max = rows("select coalesce(max(id_num), 0) from cases");
  ASSERT_EQ(add("C-after^@Open^@ann^@t^@p^@^^^@^^^$"), 0) << page();
  EXPECT_EQ(rows("select id_num from cases where case_num = 'C-after'"),
            std::to_string(std::stoi(max) + 1) + "^$");
}

}  // namespace
}  // namespace kivtest
