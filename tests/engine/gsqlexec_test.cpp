// Free SQL statements and address lookups over both ODBC roads: the three
// shapes a dataset name chooses, the errors, and the users and staff lookups
// of the three-table model (a login holding a quote, a bad table name, a
// column left empty).
#include <gtest/gtest.h>

#include <filesystem>

#include "data/mailrecords.h"
#include "engine/gsqlexec.h"
#include "enginetest.h"
#include "tests/data/dbroad.h"
#include "toolkit/base/kivcontext.h"

using namespace kiv;
using enginetest::value;
using kivtest::Road;
namespace fs = std::filesystem;

namespace {

// Each test runs once per road, SQLite and PostgreSQL, as the instantiations at the end choose;
// SetUp makes a three-row states table for the statements to read, then an object list holding
// only the connection objects.
class FreeSql : public kivtest::DbRoadTest, public ::testing::WithParamInterface<Road> {
 protected:
  FreeSql() : DbRoadTest(GetParam()) {}
  void SetUp() override {
    DbRoadTest::SetUp();
    // When the base set-up skipped this road or failed fatally, no table is made and no list is
    // built.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table states (name varchar(20))");
    exec("insert into states values ('Open')");
    exec("insert into states values ('Closed')");
    exec("insert into states values ('Pending')");
    // The list is built after the rows exist, so each test starts from the three connection
    // objects alone.
    list_ = fresh();
  }
  // An object list with the connection objects only.
  std::unique_ptr<objlist> fresh() {
    return enginetest::objects(
        {{"dbserver_hostname.VALUE", "localhost"}, {"network_timeout.VALUE", "30"}, {"db_name.VALUE", dsn_}});
  }
  // The scratch data files in the home's tmp.
  std::vector<std::string> datafiles() {
    // Only names starting with tmp_datafile. are kept, so other entries in tmp do not count as
    // data files here.
    std::vector<std::string> names;
    for (const std::string& n : enginetest::entries(home_.str() + "/tmp"))
      if (n.starts_with("tmp_datafile.")) names.push_back(n);
    return names;
  }
  // True when the list holds an object by this name, whatever its value.
  bool has(const char* name) { return list_->find(name) != nullptr; }
  std::unique_ptr<objlist> list_;
};

}  // namespace

// A menulist_ dataset name puts the rows into the object named without the prefix, as one menu
// value: an empty first entry, then the names in query order joined by ^@. No key object and no
// data file are made.
TEST_P(FreeSql, MenuListShape) {
  ASSERT_EQ(gsqlexec(*list_, "menulist_status", "select name from states where name <> 'Pending' order by name desc"),
            0);
  EXPECT_EQ(value(*list_, "status"), "^^^@Open^@Closed^$");
  EXPECT_TRUE(list_->find("status")->marked(attr::VALUE));
  EXPECT_FALSE(has("menulist_status_key"));
  EXPECT_TRUE(datafiles().empty());
}

// A plain name over one column gives three objects: the names row in _key, the menu-shaped rows in
// _data, and the names row followed by the rows in the object itself. No findresult is set.
TEST_P(FreeSql, MenuShape) {
  ASSERT_EQ(gsqlexec(*list_, "staffmenu", "select name from states order by name"), 0);
  EXPECT_EQ(value(*list_, "staffmenu_key"), "name^$");
  EXPECT_EQ(value(*list_, "staffmenu_data"), "^^^@Closed^@Open^@Pending^$");
  EXPECT_EQ(value(*list_, "staffmenu"), "name^$Closed^$Open^$Pending^$");
  EXPECT_FALSE(has("findresult"));
  EXPECT_TRUE(datafiles().empty());
}

// Two columns give the table shape: the names row and all rows go into the object and into
// findresult, the row count into findresultnum, and the same text into exactly one new data file.
TEST_P(FreeSql, TableShapeWritesAScratchFile) {
  ASSERT_EQ(gsqlexec(*list_, "report", "select name, 'x' as tag from states order by name"), 0);
  const std::string all = "name^@tag^$Closed^@x^$Open^@x^$Pending^@x^$";
  EXPECT_EQ(value(*list_, "report_key"), "name^@tag^$");
  EXPECT_EQ(value(*list_, "report_data"), "Closed^@x^$Open^@x^$Pending^@x^$");
  EXPECT_EQ(value(*list_, "report"), all);
  EXPECT_EQ(value(*list_, "findresult"), all);
  EXPECT_EQ(value(*list_, "findresultnum"), "3");
  ASSERT_EQ(datafiles().size(), 1u);
  // The file goes on to the next page by its path from the home.
  EXPECT_EQ(value(*list_, "hidedatafile"), "tmp/" + datafiles()[0]);
  EXPECT_EQ(kivtest::read_file(home_.str() + "/tmp/" + datafiles()[0]), all);
}

// With no rows, only the names row is stored: none of the other result objects appear and no file
// is written.
TEST_P(FreeSql, NothingFoundSetsOnlyTheKey) {
  ASSERT_EQ(gsqlexec(*list_, "report", "select name from states where name = 'none'"), 0);
  EXPECT_EQ(value(*list_, "report_key"), "name^$");
  for (const char* n : {"report", "report_data", "findresult", "hidedatafile", "findresultnum"})
    EXPECT_FALSE(has(n)) << n;
  EXPECT_TRUE(datafiles().empty());
}

// The first three cases empty one connection object's value rather than removing it, and each
// gives -1; a blank statement gives 1.
TEST_P(FreeSql, Errors) {
  struct Case {
    const char* missing;  // connection object taken away
    const char* sql;
    int result;
    const char* message;
  } cases[] = {
      {"dbserver_hostname", "select 1", -1, "Missing dbhost name object\n"},
      {"network_timeout", "select 1", -1, "Missing timeout name object\n"},
      {"db_name", "select 1", -1, "Missing database name object\n"},
      {nullptr, "", 1, "SQL Error: Query is blank\n"},
  };
  for (const Case& c : cases) {
    // A fresh list and empty output for each case, so no message or emptied object carries over
    // from the case before.
    list_ = fresh();
    clear_output();
    if (c.missing) modattrib(*list_->find(c.missing), attr::VALUE, "");
    EXPECT_EQ(gsqlexec(*list_, "report", c.sql), c.result) << c.message;
    EXPECT_NE(page().find(c.message), std::string::npos) << page();
  }
  list_ = fresh();
  clear_output();
  // A statement the driver rejects gives a negative result, and the page shows the statement with
  // its quotes escaped as &#39;; no key object is stored.
  int rc = gsqlexec(*list_, "report", "select nosuch from states");
  EXPECT_LT(rc, 0);
  EXPECT_NE(page().find("SQL Error: 'The SQL command=&#39;select nosuch from states&#39;"), std::string::npos) << page();
  EXPECT_FALSE(has("report_key"));

  clear_output();
  // An empty dataset name ends the process with status 0 after writing its message to the page.
  EXPECT_EQ(kivtest::exit_status([&] { gsqlexec(*list_, "", "select 1"); }), 0);
  EXPECT_NE(page().find("dataset name is NULL"), std::string::npos);
}

TEST(DollarToSep, MenuRows) {
  // Each row's closing ^$ becomes ^@ after a leading ^^^@, and only the last keeps ^$; a row's own
  // ^@ columns stay, so "a^@1^$b^@2^$" flattens to four entries.
  EXPECT_EQ(dollar2sep("a^$b^$"), "^^^@a^@b^$");
  EXPECT_EQ(dollar2sep("a^$"), "^^^@a^$");
  EXPECT_EQ(dollar2sep("a^@1^$b^@2^$"), "^^^@a^@1^@b^@2^$");
}

namespace {

// Adds a users table whose first login holds a quote and a staff row whose phone is NULL, and
// names both tables through configuration objects.
class Lookups : public FreeSql {
 protected:
  void SetUp() override {
    FreeSql::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table users (sub_login varchar(40), sub_e_mail varchar(80), phone varchar(20))");
    exec("insert into users values ('o''brien', 'ob@x.test', '555')");
    exec("insert into users values ('ann', 'ann@x.test', '556')");
    exec("create table staff (sa_login varchar(40), sa_e_mail varchar(80), phone varchar(20), pager varchar(20))");
    exec("insert into staff values ('alice', 'alice@x.test', NULL, 'p-9')");
    adduniqobj(*list_, "db_users_table_name.VALUE", "users");
    adduniqobj(*list_, "db_staff_table_name.VALUE", "staff");
  }
};

}  // namespace

TEST_P(Lookups, UserRowByALoginHoldingAQuote) {
  // The login comes from the request and holds a quote; the lookup still finds the row stored as
  // 'o''brien'.
  adduniqobj(*list_, "submitted_by.VALUE", "o'brien", Origin::request);
  // The page's selection before the lookup: the lookup leaves it as it was
  // and removes the scratch file of its own row.
  adduniqobj(*list_, "findresultnum.VALUE", "2");
  adduniqobj(*list_, "hidedatafile.VALUE", "kept");
  // The found row's columns become objects of their own, beside the returned address.
  EXPECT_EQ(getusermailfromdb(*list_), "ob@x.test");
  EXPECT_EQ(value(*list_, "sub_e_mail"), "ob@x.test");
  EXPECT_EQ(value(*list_, "phone"), "555");
  EXPECT_EQ(value(*list_, "findresultnum"), "2");
  EXPECT_EQ(value(*list_, "hidedatafile"), "kept");
  EXPECT_EQ(value(*list_, "findresult"), "");
  // tmp may never have been made; when it exists, no data file from the lookup's row may be left
  // in it.
  const fs::path tmp = fs::path(reqctx().nvhome) / "tmp";
  if (fs::exists(tmp)) {
    for (const auto& e : fs::directory_iterator(tmp))
      EXPECT_FALSE(e.path().filename().string().starts_with("tmp_datafile.")) << e.path();
  }
}

TEST_P(Lookups, ALoginCannotWidenTheStatement) {
  // A login shaped to widen the where clause matches no row, so no address is returned and no
  // column object is set.
  adduniqobj(*list_, "submitted_by.VALUE", "x') or ('1'='1", Origin::request);
  EXPECT_EQ(getusermailfromdb(*list_), std::nullopt);
  EXPECT_FALSE(has("sub_e_mail"));
}

// The staff row's names and values also go into the StaffRow passed in; the NULL phone arrives as
// ^^ there.
TEST_P(Lookups, StaffRowKeptForTheRecipients) {
  adduniqobj(*list_, "assigned_to.VALUE", "alice");
  adduniqobj(*list_, "phone.VALUE", "from the form");
  StaffRow row;
  EXPECT_EQ(getstaffmailfromdb(*list_, &row), "alice@x.test");
  EXPECT_EQ(value(*list_, "sa_e_mail"), "alice@x.test");
  EXPECT_EQ(value(*list_, "pager"), "p-9");
  EXPECT_EQ(value(*list_, "phone"), "from the form");  // an empty column changes nothing
  EXPECT_EQ(row.keys, "sa_login^@sa_e_mail^@phone^@pager^$");
  EXPECT_EQ(row.rows, "alice^@alice@x.test^@^^^@p-9^$");
}

TEST_P(Lookups, NothingToLookUp) {
  // Debug output on, so each lookup's trace reaches the page and can be matched.
  reqctx().kivdebug = 1;
  struct Case {
    const char* login_key;
    const char* table_key;
    const char* table;
    const char* trace;
    bool staff;
  } cases[] = {
      {nullptr, nullptr, nullptr, "getusermailfromdb: User is not defined", false},
      {nullptr, nullptr, nullptr, "getstaffmailfromdb: User is not defined", true},
      {"submitted_by.VALUE", "db_users_table_name.VALUE", "", "getusermailfromdb: Users table is not defined", false},
      {"assigned_to.VALUE", "db_staff_table_name.VALUE", "", "getstaffmailfromdb: Users table is not defined", true},
      {"submitted_by.VALUE", "db_users_table_name.VALUE", "users where 1=1 --", "Bad table name", false},
      {"submitted_by.VALUE", "db_users_table_name.VALUE", "nosuch",
       "user will not be notified becasue sql statement failed 'select * from nosuch where "
       "(sub_login=&#39;ann&#39;)'",
       false},
      {"assigned_to.VALUE", "db_staff_table_name.VALUE", "nosuch",
       "staff will not be notified becasue sql statement failed", true},
  };
  for (const Case& c : cases) {
    list_ = fresh();
    // Both table names are set again for each case; a case with a table key then replaces one of
    // them with its own value.
    adduniqobj(*list_, "db_users_table_name.VALUE", "users");
    adduniqobj(*list_, "db_staff_table_name.VALUE", "staff");
    clear_output();
    // With no login key, the case has no login object at all.
    if (c.login_key) adduniqobj(*list_, c.login_key, "ann");
    if (c.table_key) adduniqobj(*list_, c.table_key, c.table);
    // The staff lookup is called here without a StaffRow.
    auto got = c.staff ? getstaffmailfromdb(*list_) : getusermailfromdb(*list_);
    EXPECT_EQ(got, std::nullopt) << c.trace;
    EXPECT_NE(page().find(c.trace), std::string::npos) << page();
  }
}

// Both fixtures run on both roads, and road_name gives each instance its road's name.
INSTANTIATE_TEST_SUITE_P(Roads, FreeSql, ::testing::Values(Road::sqlite, Road::postgres), kivtest::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, Lookups, ::testing::Values(Road::sqlite, Road::postgres), kivtest::road_name);
