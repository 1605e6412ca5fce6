// The SQL dialect: what the statements of one database type (DbKind, the
// installation's odbc_dbtype) and of one database product (the name the
// driver gives at a describe) write differently. One row per kind and per
// product; a new database type is a DbKind value, its row in kKinds and
// its word in kWords (dbkind.cpp); a new product a row of kProducts.
#pragma once

#include <string_view>

#include "toolkit/base/kivsettings.h"

namespace kiv {

// The product a describe reached, by the start of the driver's name.
enum class DbProduct { other, sqlite, postgresql };

// How a date is written for a database type (when the product does not
// take ISO dates): as the form gave it, ORACLE's day-month-year with the
// month's name, or SYBASE's month name first.
enum class DateForm { as_written, oracle_dmy, sybase_mdy };

// What differs between the database types; one row per DbKind, in the
// enum's order.
struct KindRules {
  std::string_view word;          // the type's word, as pcodbcdbtype names it
  std::string_view max_query;     // the maximum id of a table (%s the table)
  std::string_view id_draw;       // the next id drawn inside an insert (%s the table)
  bool trim_on_fetch;             // fetched values lose their trailing blanks
  bool quoted_insert_numbers;     // an insert quotes numbers too (an update never does)
  DateForm dates;                 // the date form without ISO dates
  char condition_date_quote;      // a date as written, in a condition
  char condition_time_quote;      // a time, in a condition
  bool empty_oracle_date;         // "00/00/00" is no value
  bool at_is_blank;               // an "@" in a date reads as a blank
  bool pipe_as_hex;               // a "|" in text is written as 0x7C
};

// What differs between the products: ISO dates (SQLite compares texts,
// PostgreSQL reads ISO one way) and PostgreSQL's case-blind ILIKE.
struct ProductRules {
  std::string_view prefix;  // the start of the driver's name (case-blind)
  DbProduct product;
  bool iso_dates;
  bool ilike;
};

inline constexpr ProductRules kProducts[] = {
    {"SQLite", DbProduct::sqlite, true, false},
    {"PostgreSQL", DbProduct::postgresql, true, true},
};

// The kind a word names, compared without regard to case; an empty or
// unknown word is MSACCESS.
DbKind dbkind_of(std::string_view odbc_dbtype);

// The row of a kind.
const KindRules& kind_rules(DbKind kind);

// The product of a driver's name; other when no row's prefix starts it.
DbProduct product_of(std::string_view dbms_name);

// The rules one statement is written by: its kind's row, with its product's
// ISO dates and ILIKE. Small: passed by reference, made once per statement.
struct Dialect {
  const KindRules* kind;
  bool iso_dates;
  bool ilike;
};

Dialect dialect_of(DbKind kind, std::string_view dbms_name);

}  // namespace kiv
