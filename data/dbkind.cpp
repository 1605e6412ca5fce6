// The table of the database types and products: each row says how that
// database's statements differ, checked at compile time to stand in the
// order of the kinds.
#include "data/dbkind.h"

#include <cstddef>
#include <iterator>

#include "toolkit/text/kivtext.h"

namespace kiv {

namespace {

constexpr std::string_view kMaxQuoted = "select max (\"id_num\") from %s";
constexpr std::string_view kMaxLower = "select max (id_num) from %s";
constexpr std::string_view kMaxUpper = "SELECT MAX (id_num) FROM %s";
constexpr std::string_view kDrawQuoted = "(select coalesce(max (\"id_num\"), 0) + 1 from %s)";
constexpr std::string_view kDrawLower = "(select coalesce(max (id_num), 0) + 1 from %s)";
constexpr std::string_view kDrawUpper = "(SELECT COALESCE(MAX (id_num), 0) + 1 FROM %s)";

// word, max_query, id_draw, trim, quoted insert numbers, dates, condition
// date quote, condition time quote, "00/00/00" none, "@" blank, "|" as hex.
constexpr KindRules kKinds[] = {
    {"MSACCESS", kMaxQuoted, kDrawQuoted, false, true, DateForm::as_written, '#', '#', false, false, true},
    {"MSSQL", kMaxQuoted, kDrawQuoted, true, false, DateForm::as_written, '\'', '\'', false, false, false},
    {"ORACLE", kMaxLower, kDrawLower, true, false, DateForm::oracle_dmy, '\'', '#', true, true, false},
    {"SYBASE", kMaxLower, kDrawLower, false, false, DateForm::sybase_mdy, '\'', '\'', false, true, false},
    {"DB2", kMaxUpper, kDrawUpper, true, false, DateForm::as_written, '\'', '\'', false, false, false},
};

constexpr bool rows_in_kind_order() {
  constexpr std::string_view kWords[] = {"MSACCESS", "MSSQL", "ORACLE", "SYBASE", "DB2"};
  static_assert(std::size(kKinds) == std::size(kWords));
  for (size_t i = 0; i < std::size(kKinds); ++i)
    if (kKinds[i].word != kWords[i]) return false;
  return true;
}
static_assert(rows_in_kind_order(), "kKinds must follow DbKind's order");
static_assert(kKinds[static_cast<int>(DbKind::db2)].word == "DB2");

}  // namespace

DbKind dbkind_of(std::string_view odbc_dbtype) {
  for (size_t i = 0; i < std::size(kKinds); ++i)
    if (equal_nocase(odbc_dbtype, kKinds[i].word)) return static_cast<DbKind>(i);
  return DbKind::msaccess;
}

const KindRules& kind_rules(DbKind kind) { return kKinds[static_cast<size_t>(kind)]; }

DbProduct product_of(std::string_view dbms_name) {
  for (const ProductRules& p : kProducts)
    if (starts_nocase(dbms_name, p.prefix)) return p.product;
  return DbProduct::other;
}

Dialect dialect_of(DbKind kind, std::string_view dbms_name) {
  Dialect d{&kind_rules(kind), false, false};
  for (const ProductRules& p : kProducts) {
    if (!starts_nocase(dbms_name, p.prefix)) continue;
    d.iso_dates = p.iso_dates;
    d.ilike = p.ilike;
    break;
  }
  return d;
}

}  // namespace kiv
