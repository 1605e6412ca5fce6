// The database handles: their argument checks and messages, and the cases
// of webhandle_db_roads.h on the two ODBC roads, SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "data/webhandle_db_ops.h"
#include "tests/data/webhandle_db_roads.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/text/rowcol.h"

using namespace kiv;

namespace {

// Fixture for the argument cases, which run without a road of their own.
class HandleArgs : public kivtest::KivTest {};

// Each case fails before any statement runs.
struct ArgCase {
  // Label streamed beside each failed expectation, so a mismatch names its case.
  const char* what;
  // Calls one operation with exactly one argument empty or malformed and returns its error.
  dberr (*run)();
  // The expected code is local to each operation, so one number can carry different messages:
  // delete gives -2 both for missing data and for a missing row list.
  int code;
  const char* msg;
  const char* hint;
};

// Each case leaves only one argument bad, so the code shows which check fires first; modify's
// codes run -1 to -5 as database, new data, new keys, old keys, old data.
const ArgCase kArgCases[] = {
    {"add without database", [] { return db_add("", 0, "", "t", "1^$", "a^$"); }, -1, "NO database name",
     "add database name"},
    {"add without table", [] { return db_add("", 0, "d", "", "1^$", "a^$"); }, -1, "NO table name", "add table name"},
    {"add without keys", [] { return db_add("", 0, "d", "t", "1^$", ""); }, -1, "NO key_str", "add key_str"},
    {"add without data", [] { return db_add("", 0, "d", "t", "", "a^$"); }, -2, "NO value", "add value"},
    {"add into a bad table", [] { return db_add("", 0, "d", "t,t;x", "1^$", "a^$"); }, -3, "Can't generate query",
     "Fix the problem"},
    {"find without keys",
     [] {
       // Out-parameters for the found data, keys and row count, passed only to fit the signature.
       std::optional<std::string> d, k;
       int n;
       return db_find("", 0, "d", "t", "1^$", "", std::nullopt, d, k, n);
     },
     -1, "NO key_str", "add key_str"},
    {"find without criteria",
     [] {
       std::optional<std::string> d, k;
       int n;
       return db_find("", 0, "d", "t", "", "a^$", std::nullopt, d, k, n);
     },
     -2, "NO criteria", "add criteria"},
    {"modify without database", [] { return db_modify("", 0, "", "t", {"1^$", "a^$"}, {"1^$", "a^$"}); }, -1,
     "NO database name", "add database name"},
    {"modify without new data", [] { return db_modify("", 0, "d", "t", {"1^$", "a^$"}, {"", "a^$"}); }, -2,
     "NO new record data", "add new record data"},
    {"modify without new keys", [] { return db_modify("", 0, "d", "t", {"1^$", "a^$"}, {"1^$", ""}); }, -3,
     "NO new record key", "add new record key"},
    {"modify without old keys", [] { return db_modify("", 0, "d", "t", {"1^$", ""}, {"1^$", "a^$"}); }, -4,
     "NO allrecords key", "add allrecords key"},
    {"modify without old data", [] { return db_modify("", 0, "d", "t", {"", "a^$"}, {"1^$", "a^$"}); }, -5,
     "NO allrecords data", "add allrecords data"},
    {"delete without table", [] { return db_delete("", 0, "d", "", "1^$", {1, 0}, "a^$"); }, -1, "NO table name",
     "add table name"},
    {"delete without data", [] { return db_delete("", 0, "d", "t", "", {1, 0}, "a^$"); }, -2, "NO allrecords",
     "add allrecords"},
    {"delete without rows", [] { return db_delete("", 0, "d", "t", "1^$", {0}, "a^$"); }, -2, "NO d_array",
     "add d_array"},
    {"delete with no row list", [] { return db_delete("", 0, "d", "t", "1^$", {}, "a^$"); }, -2, "NO d_array",
     "add d_array"},
};

}  // namespace

// Every case is checked even after a mismatch, since EXPECT does not stop the loop.
TEST_F(HandleArgs, EachOperationChecksItsArgumentsInOrder) {
  for (const ArgCase& c : kArgCases) {
    dberr e = c.run();
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_EQ(e.msg, c.msg) << c.what;
    EXPECT_EQ(e.hint, c.hint) << c.what;
  }
  // A fresh dberr is the success value: code 0 and no message.
  EXPECT_EQ(dberrCreate().code, 0);
  EXPECT_FALSE(dberrCreate().msg.has_value());
}

// Each entry point turns a failed check into a return of 1 and a PRE block on the page that shows
// the message, then its code.
TEST_F(HandleArgs, EntryPointsShowTheFailure) {
  addhandle a;
  a.database = "d";
  a.table = "t";
  EXPECT_EQ(handle_add(a), 1);
  // Only add puts its own name before the error heading.
  EXPECT_EQ(page(), "<PRE>\nhandle_add:Insert Error:\nNO key_str -1</PRE>\n");

  clear_output();
  // A packet holds data first and keys second: keys with empty data mean no criteria, so find
  // stops at -2.
  packet crit{"", "a^$"};
  findhandle f;
  f.rec = &crit;
  f.database = "d";
  f.table = "t";
  findreply r = handle_find(f);
  EXPECT_EQ(r.errflag, 1);
  // A failed find returns no data at all, not an empty string.
  EXPECT_FALSE(r.data.has_value());
  EXPECT_EQ(page(), "<PRE>\nFind Error:\nNO criteria -2</PRE>\n");

  clear_output();
  packet all{"1^$", "id_num^$"}, empty_keys{"x^$", ""};
  modifyhandle m;
  m.database = "d";
  m.table = "t";
  m.all = &all;
  // The new record has data but no keys, so modify passes its first two checks and stops at the
  // third, -3.
  m.new_ = &empty_keys;
  EXPECT_EQ(handle_modify(m), 1);
  EXPECT_EQ(page(), "<PRE>\nUpdate Error:\nNO new record key -3</PRE>\n");

  // Data without a row end makes no row list.
  clear_output();
  packet unended{"7", "id_num^$"};
  deletehandle d;
  d.database = "d";
  d.table = "t";
  d.rec = &unended;
  EXPECT_EQ(handle_delete(d), 1);
  // Delete's block ends with an extra newline before the closing tag, unlike the others.
  EXPECT_EQ(page(), "<PRE>\nDelete Error:\nNO d_array -2\n</PRE>\n");
  packet none{"", "id_num^$"};
  d.rec = &none;
  clear_output();
  EXPECT_EQ(handle_delete(d), 1);
  // Empty data is caught before the row list is built, so the same code -2 comes with the other
  // message.
  EXPECT_EQ(page(), "<PRE>\nDelete Error:\nNO allrecords -2\n</PRE>\n");
}

namespace kivtest {
// Runs every Handles case of the included header once per ODBC road, with road_name giving each
// instance its readable suffix.
INSTANTIATE_TEST_SUITE_P(Roads, Handles, ::testing::Values(Road::sqlite, Road::postgres), road_name);
}  // namespace kivtest
