// SQL generation: the insert, select, update and delete statements of the
// record operations, written from a table's description and rows in
// row/column text, with values quoted and dates written by the dialect
// (data/dbkind.h) of the database type and the product the describe reached;
// and the criteria language of the search forms, parsed into a tree and
// turned into an SQL condition. Each generator returns its statement.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbkind.h"
#include "data/webhandle_db.h"
#include "toolkit/text/criterion.h"

namespace kiv {

// What an operation's objects configure for its statements (the engine
// fills it from row_number.VALUE, the VALUE of the object it names,
// join_condition.VALUE and distinct_condition.VALUE; none when empty).
// row_number names the column that identifies a row instead of id_num: an
// add draws no id then, and an update selects its row by row_number_value.
// join and distinct shape a select, and every describe carries the join.
struct QueryShape {
  std::optional<std::string> row_number, row_number_value;
  std::optional<std::string> join, distinct;
};

// What a generator needs beside the table and rows.
struct StatementInput {
  DbKind kind = DbKind::msaccess;     // the installation's database type
  const QueryShape* shape = nullptr;  // none: no row number, join or distinct
  // The id_num of an insert: a number, or the subquery in parentheses that
  // draws it in the insert itself (written as it is, never quoted); empty:
  // the column is left out.
  std::string idnum;
  // The order list of a select: none, empty or beginning with a blank for
  // no ordering.
  std::optional<std::string> order;
};

// A generated statement: rc 0 done, the text the statement; -1 the table
// cannot be described, -2 refused (the reason is in the page), the text
// empty then. After -1, `describe` is the reply of the describe when the
// driver failed it (its error text, whether the database was reached);
// empty otherwise.
struct Statement {
  int rc = 0;
  std::string text;
  DriverReply describe;
};

// Column types of a description.
enum DbColumnType { kDateColumn = 1, kFloatColumn = 2, kIntColumn = 3, kTextColumn = 4 };

struct dbconfig_column {
  std::string name;
  int type = kTextColumn;
};

// A table's columns in the order the database describes them.
struct dbconfig_node {
  std::string table;
  std::string database;
  // The database product the describe reached, as its driver names it
  // (DriverReply::dbms_name); empty when the driver names none. With the
  // database type it gives the statement's dialect (dialect_of).
  std::string dbms;
  int count = 0;
  std::vector<dbconfig_column> columns;  // column i (from 1) is columns[i - 1]

  const dbconfig_column& column(int i) const { return columns[static_cast<size_t>(i - 1)]; }
  // Index (from 1) of the column of that name; 0 when the table lacks it.
  int index_of(std::string_view name) const;
};

// The condition of a describe: never true, so that no row comes with the
// columns.
inline constexpr const char* kNoRows = "1 = 0";

// Describes a table through the driver ("select * from %s where 1 = 0", or
// with the join condition "select * from %s where (%s) and 1 = 0"): the
// columns of the result, and no row. With a key row, count is the number of
// described columns; without, 0. None when the table cannot be described
// (the driver's reply then goes to `describe_failure`, when given), or when
// the table text or the join condition is refused (`describe_failure`
// untouched).
std::optional<dbconfig_node> mk_dbconfig_node(const std::string& database, const std::string& table,
                                              std::optional<std::string_view> keys,
                                              const std::optional<std::string>& join = std::nullopt,
                                              DriverReply* describe_failure = nullptr);

// The four generators: each describes its table (with the shape's join) and
// returns its statement, written by the dialect of `in.kind` and the
// product described. -1 the table cannot be described; -2 refused: a value
// that is not of its column's type, a name or list that is not one, or an
// update or delete without a condition (the reason is in the page).
Statement gen_insert_query(const std::string& database, const std::string& table, std::string_view data,
                           std::string_view keys, const StatementInput& in);
// The insert statement of a table described already (`node`, with its key
// row): the same statement, without a describe of its own.
Statement gen_insert_query(const dbconfig_node& node, std::string_view data, std::string_view keys,
                           const StatementInput& in);
// The select: the criteria's condition, the shape's join and distinct list,
// and in.order.
Statement gen_retrieve_query(const std::string& database, const std::string& table, std::string_view criteria,
                             std::string_view keys, const StatementInput& in);
// The update: its row is the shape's row-number column with its value, else
// the id_num of `alldata`.
Statement gen_modify_query(const std::string& database, const std::string& table, std::string_view alldata,
                           std::string_view allkeys, std::string_view newdata, std::string_view newkeys,
                           const StatementInput& in);
Statement gen_delete_query(const std::string& database, const std::string& table, std::string_view data,
                           std::string_view keys, const StatementInput& in);

// A parsed criterion: a leaf with its value, an alternative (left or right)
// or a range (left the low end, right the high end; either may be absent).
enum PtreeKind { kLeaf = 0, kAlternative = 1, kRange = 2 };

struct ptree {
  int kind = kLeaf;
  std::string value;
  std::unique_ptr<ptree> left, right;

  // Frees the children link by link, so a chain of any length of
  // alternatives goes without one nested call per alternative.
  ~ptree();
};

// Parses one criterion: "a,b" is a or b, "a--b" the range from a to b, a
// caret escapes the operator after it, "^^" is a literal caret.
std::unique_ptr<ptree> parse(std::string_view criterion);

// literal_criterion (toolkit/text/criterion.h) writes the criterion that
// parse reads as the exact match of one text.

// Frees a parsed criterion (the tree also goes with its last owner).
inline void freeptree(std::unique_ptr<ptree>& tree) { tree.reset(); }

// Appends the condition of column `index` of `node` for `tree`, written by
// the dialect `d`, to `qualifier`. 0 done; -1 for a null tree; -2 a value
// refused (the reason is in the page, nothing appended).
int qualconstruct(const dbconfig_node& node, int index, const ptree* tree, const Dialect& d,
                  std::string& qualifier);

// A text value for SQL: apostrophes doubled, and for MSACCESS every "|"
// written as the four characters 0x7C. None for an empty text. num2str is
// the same rule for numbers. Both write by the installation's database type
// (settings().dbkind).
std::optional<std::string> textnl(std::string_view text);
std::optional<std::string> num2str(std::string_view text);
// textnl with an empty text for none.
inline std::string textnl_or_empty(std::string_view text) {
  return textnl(text).value_or(std::string());
}

// The generator's allocator: a text of `size` zero bytes, in which a value
// is written in place (textnl, num2str). When no memory is left it prints
// "NVerr200-- Out of Space...\n" on standard error and ends the process with
// status -1 (kivmalloc_out_of_space). Its own allocation does not go through
// the process's handler of exhausted memory (kiv_malloc_init), which would
// end the process with the toolkit's message instead.
std::string kivmalloc(size_t size);
// Ends the process as the generator's allocator does when memory is
// exhausted: the console stream flushed, the message written straight to
// descriptor 2 (nothing allocated on the way), then kiv::Exit{-1}.
[[noreturn]] void kivmalloc_out_of_space();

// Where a date value goes: into an insert or update as it is, or into a
// select or delete condition, quoted.
enum class DateUse { stored, condition };

// A date (or time) value in the form of the dialect's database type, quoted
// for a condition. None when it gives no value, and when it is refused.
// For SQLite and PostgreSQL (the dialect's ISO dates) whatever the type: a
// date as ISO text "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" with a time of day, a
// time alone as "HH:MM:SS", quoted with apostrophes in a condition; the date
// read in the configured order ("dmy": day first, else month first), or as
// an ISO date, and refused unless it is a day of the calendar. SQLite
// compares texts, so only these forms order as dates there; PostgreSQL reads
// a date of numbers and slashes by its DateStyle, but ISO text one way.
std::optional<std::string> oracle_date(std::string_view date, DateUse use, const Dialect& d);


// Checks of what is written into statements as names. Each prints its
// refusal into the page and answers false.
// A list of table names separated by "," (each may carry an alias).
bool sql_table_ok(std::string_view tables);
// One table name alone, by the rule a single name of a table list follows
// (no list, no alias, no schema part); refused with "Bad table name '%s'\n".
bool sql_single_table_ok(std::string_view name);
// One column name.
bool sql_column_ok(std::string_view name);
// An order list: column names, each optionally followed by asc or desc.
bool sql_order_ok(std::string_view order);

}  // namespace kiv
