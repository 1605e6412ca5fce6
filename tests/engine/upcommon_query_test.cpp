// Query settings from objects: the order list of the sort menus in both
// flavours, the stored query, join and distinct settings, the row-number
// column, and hostile row-number values meeting the SQL generator on the
// SQLite road.
#include <gtest/gtest.h>

#include "data/sql_pars.h"
#include "engine/upcommon_query.h"
#include "platform/flavour.h"
#include "support/testsupport.h"
#include "tests/data/dbroad.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivfmt.h"
#include "toolkit/base/kivsettings.h"

using namespace kiv;

namespace {

// Describes one object for fill; a null member leaves that attribute unset, so a case can give
// only a name, as the row-number objects do.
struct Obj {
  const char* name;
  const char* value = nullptr;
  const char* dbkey = nullptr;
  const char* title = nullptr;
  const char* control = nullptr;
};

// Makes each object with getnewobj, sets NAME and every non-null attribute, then hands the object
// to the list with addobj, in the order given.
void fill(objlist& list, std::initializer_list<Obj> objs) {
  for (const Obj& o : objs) {
    auto n = getnewobj();
    modattrib(*n, attr::NAME, o.name);
    if (o.value) modattrib(*n, attr::VALUE, o.value);
    if (o.dbkey) modattrib(*n, attr::DBKEY, o.dbkey);
    if (o.title) modattrib(*n, attr::TITLE, o.title);
    if (o.control) modattrib(*n, attr::CONTROL, o.control);
    addobj(list, std::move(n));
  }
}

// Four fields with a column and a title each, as tk_obj gives them.
void add_fields(objlist& list) {
  // Each field's DBKEY equals its name and its TITLE is the text a sort menu shows, so the
  // expectations below map a chosen title such as "Opened" back to "date_open".
  fill(list, {{"status", nullptr, "status", "Status"},
              {"title", nullptr, "title", "Title"},
              {"date_open", nullptr, "date_open", "Opened"},
              {"assigned_to", nullptr, "assigned_to", "Staff"}});
}

// Every test here starts from the four fields, so the sort menus and query objects added later
// resolve against them.
class QuerySettings : public kivtest::KivTest {
 protected:
  void SetUp() override {
    KivTest::SetUp();
    add_fields(list_);
  }
  std::string value(const char* key) { return getvalfromlist(list_, key).value_or("<none>"); }
  objlist list_;
};

}  // namespace

TEST_F(QuerySettings, OrderListFromTheSortMenus) {
  // Holds up to four menu values and the order text expected per flavour; a null menu adds no
  // sort_titlesN_menu object at all.
  struct Case {
    const char* what;
    const char* menus[4];
    std::optional<std::string> windows, linux_order;
  } cases[] = {
      {"menus 1 and 3 chosen, 2 empty", {"Status", nullptr, "Opened", nullptr}, "status", "status"},
      {"all four", {"Opened", "Status", "Title", "Staff"}, "date_open, status, title, assigned_to", "date_open"},
      {"a title no field has stops the list", {"Title", "Nothing", "Staff", nullptr}, "title", "title"},
      {"menu 1 empty", {nullptr, "Status", nullptr, nullptr}, std::nullopt, std::nullopt},
      {"menus holding their item list give their selection",
       {"Staff^@Status^@Staff^$", "^@Status^@Title^$", nullptr, nullptr}, "assigned_to", "assigned_to"},
  };
  // In "all four", the windows flavour joins every chosen DBKEY with ", " while the linux flavour
  // gives only the first, date_open; both stop at a title that no field has.
  for (const Case& c : cases) {
    objlist list;
    add_fields(list);
    // Menus are numbered from 1, so m=0 writes sort_titles1_menu.VALUE.
    for (int m = 0; m < 4; ++m)
      if (c.menus[m]) adduniqobj(list, sformat("sort_titles%d_menu.VALUE", m + 1), c.menus[m]);
    // The platform is set before each read, because the same list gives a different order text
    // under each flavour.
    set_platform(Platform::windows);
    EXPECT_EQ(getsortlist(list), c.windows) << c.what;
    set_platform(Platform::linux);
    EXPECT_EQ(getsortlist(list), c.linux_order) << c.what;
  }
}

TEST_F(QuerySettings, StoredQueryReplacesJoinTableAndOrder) {
  // Turns the trace on, so the page can be searched for sql_control's messages.
  reqctx().kivdebug = 1;
  EXPECT_EQ(sql_control(list_), 0);
  EXPECT_NE(page().find("sql_control: no name found"), std::string::npos);
  EXPECT_EQ(settings().sql_control_sort, std::nullopt);

  // The expectations show query_open's VALUE becoming the join condition and its TITLE the sort;
  // query_all has only a CONTROL, which becomes the table.
  fill(list_, {{"db_table_name", "cases"},
               {"sql_control", "query_open"},
               {"query_open", "cases.id_num=notes.id_num", nullptr, "date_open desc", nullptr},
               {"query_all", nullptr, nullptr, nullptr, "cases, notes"}});
  // A chosen sort menu, so the later getsortlist check shows that the stored query's sort wins
  // over it.
  adduniqobj(list_, "sort_titles1_menu.VALUE", "Status");
  // Empties the page, so the trace search sees only this call's output.
  clear_output();
  EXPECT_EQ(sql_control(list_), 0);
  EXPECT_EQ(value("join_condition.VALUE"), "cases.id_num=notes.id_num");
  EXPECT_EQ(value("db_table_name.VALUE"), "cases");  // an empty CONTROL leaves the table
  EXPECT_EQ(settings().sql_control_sort, "date_open desc");
  EXPECT_EQ(getsortlist(list_), "date_open desc");  // instead of the sort menus
  for (const char* trace : {"sql_control:name=query_open",
                            "sql_control: joint condition is jcdond='cases.id_num=notes.id_num'",
                            "sql_control: table is null"})
    EXPECT_NE(page().find(trace), std::string::npos) << trace;

  // With query_all, the empty VALUE and TITLE leave the earlier join and sort in place, while its
  // CONTROL replaces the table.
  adduniqobj(list_, "sql_control.VALUE", "query_all");
  clear_output();
  EXPECT_EQ(sql_control(list_), 0);
  EXPECT_EQ(value("db_table_name.VALUE"), "cases, notes");
  EXPECT_EQ(value("join_condition.VALUE"), "cases.id_num=notes.id_num");  // unchanged
  EXPECT_EQ(settings().sql_control_sort, "date_open desc");
  for (const char* trace : {"sql_control: joint condition is null", "sql_control: table='cases, notes'",
                            "sql_control: sort is null "})
    EXPECT_NE(page().find(trace), std::string::npos) << trace;
}

TEST_F(QuerySettings, JoinAndDistinctFromTheirObjects) {
  QueryShape shape;
  shape.join = "old";
  shape.distinct = "old";
  // join_func overwrites both fields: with no join_condition or distinct_condition object, each
  // becomes nullopt, even over "old".
  join_func(list_, shape);
  EXPECT_EQ(shape.join, std::nullopt);
  EXPECT_EQ(shape.distinct, std::nullopt);
  fill(list_, {{"join_condition", "a.x=b.x"}, {"distinct_condition", "a.x, b.y"}});
  join_func(list_, shape);
  EXPECT_EQ(shape.join, "a.x=b.x");
  EXPECT_EQ(shape.distinct, "a.x, b.y");
  // A find's whole shape: its join beside the row number.
  EXPECT_EQ(find_shape(list_).join, "a.x=b.x");
  // The list holds join_condition, yet primary_func's shape leaves join unset, unlike
  // find_shape's.
  EXPECT_EQ(primary_func(list_).join, std::nullopt);
}

TEST_F(QuerySettings, RowNumberAndItsValue) {
  QueryShape shape = primary_func(list_);
  EXPECT_EQ(shape.row_number, std::nullopt);
  EXPECT_EQ(shape.row_number_value, std::nullopt);

  // {"ticket_no"} adds the object the row number names, with no VALUE.
  fill(list_, {{"row_number", "ticket_no"}, {"ticket_no"}});
  shape = primary_func(list_);
  EXPECT_EQ(shape.row_number, "ticket_no");
  EXPECT_EQ(shape.row_number_value, std::nullopt);  // the object has no value
  // Only a VALUE on the named object, here given as request input, supplies row_number_value.
  adduniqobj(list_, "ticket_no.VALUE", "T-17", Origin::request);
  EXPECT_EQ(primary_func(list_).row_number_value, "T-17");
}

namespace {

class RowNumberSql : public kivtest::DbRoadTest {
 protected:
  RowNumberSql() : DbRoadTest(kivtest::Road::sqlite) {}
  void SetUp() override {
    DbRoadTest::SetUp();
    // Returns before touching the database when the base SetUp skipped the test or failed fatally.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table tickets (id_num integer, ticket_no integer, code varchar(20), status varchar(20))");
    exec("insert into tickets values (1, 10, 'A', 'Open')");
    exec("insert into tickets values (2, 11, 'B', 'Open')");
  }
};

}  // namespace

// The row-number value of a form reaches SQL only through the generator:
// a number column takes a number, a text column quotes the value.
TEST_F(RowNumberSql, HostileValuesAreRefusedOrQuoted) {
  // Each case gives the row-number column, its value, the expected return code and statement text,
  // and a page message to find, or "" for none.
  struct Case {
    const char* column;
    const char* value;
    int result;
    const char* query;
    const char* message;
  } cases[] = {
      {"ticket_no", "1 or 1=1", -2, "", "Bad number '1 or 1=1' for column ticket_no\n"},
      {"ticket_no", " 10 ", 0, "update tickets set status = 'Closed' where (ticket_no=10)", ""},
      {"code", "1' or '1'='1", 0, "update tickets set status = 'Closed' where (code='1'' or ''1''=''1')", ""},
      {"code", "1 or 1=1", 0, "update tickets set status = 'Closed' where (code='1 or 1=1')", ""},
  };
  for (const Case& c : cases) {
    objlist list;
    // row_number names the column, and a second object carries that column's name, as primary_func
    // expects.
    fill(list, {{"row_number", c.column}, {c.column}});
    adduniqobj(list, std::string(c.column) + ".VALUE", c.value, Origin::request);
    const QueryShape shape = primary_func(list);
    StatementInput in;
    // in.shape points at the local shape, which lives until the end of the iteration, past the
    // generator call.
    in.kind = settings().dbkind;
    in.shape = &shape;
    clear_output();
    // In every accepted case the where clause tests only the row-number column: " 10 " on the
    // integer column becomes ticket_no=10, "1 or 1=1" there gives -2 and empty text, and on the
    // text column each single quote is doubled.
    const Statement st =
        gen_modify_query(dsn_, "tickets", "1^@Open^$", "id_num^@status^$", "Closed^$", "status^$", in);
    EXPECT_EQ(st.rc, c.result) << c.value;
    EXPECT_EQ(st.text, c.query) << c.value;
    // An empty message means no page check for that case.
    if (*c.message) {
      EXPECT_NE(page().find(c.message), std::string::npos) << page();
    }
  }
}
