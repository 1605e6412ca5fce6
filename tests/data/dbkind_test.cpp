// The database types by their words and the products by their drivers'
// names; what each row writes is proved by the statements themselves
// (sql_statements_test.cpp, sql_pars_test.cpp).
#include <gtest/gtest.h>

#include "data/dbkind.h"
#include "toolkit/text/kivtext.h"

using namespace kiv;

TEST(DbKinds, WordsAreReadWithoutRegardToCase) {
  struct Case {
    const char* word;
    DbKind kind;
  } cases[] = {
      {"MSACCESS", DbKind::msaccess}, {"MsSql", DbKind::mssql}, {"oracle", DbKind::oracle},
      {"SYBASE", DbKind::sybase},     {"db2", DbKind::db2},     {"", DbKind::msaccess},
      {"PostgreSQL", DbKind::msaccess}, {"MSSQL ", DbKind::msaccess}, {"DB", DbKind::msaccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbkind_of(c.word), c.kind) << c.word;
    // A configured word names its own row.
    if (*c.word && c.kind != DbKind::msaccess) {
      EXPECT_TRUE(equal_nocase(kind_rules(c.kind).word, c.word)) << c.word;
    }
  }
}

TEST(DbKinds, ProductsByTheStartOfTheDriversName) {
  struct Case {
    const char* dbms;
    DbProduct product;
    bool iso_dates, ilike;
  } cases[] = {
      {"SQLite", DbProduct::sqlite, true, false},
      {"sqlite3", DbProduct::sqlite, true, false},
      {"PostgreSQL", DbProduct::postgresql, true, true},
      {"Microsoft SQL Server", DbProduct::other, false, false},
      {"", DbProduct::other, false, false},
      {"Postgre", DbProduct::other, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(product_of(c.dbms), c.product) << c.dbms;
    // The product decides the dates and the match; the type its own row.
    const Dialect d = dialect_of(DbKind::oracle, c.dbms);
    EXPECT_EQ(d.iso_dates, c.iso_dates) << c.dbms;
    EXPECT_EQ(d.ilike, c.ilike) << c.dbms;
    EXPECT_EQ(d.kind, &kind_rules(DbKind::oracle)) << c.dbms;
  }
}
