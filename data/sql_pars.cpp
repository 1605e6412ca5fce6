// The statements of the record operations. Each generator describes its table
// through the driver first and then walks the table's columns, not the
// row's, picking each column's value out of the row by name, and returns
// the statement. An update or delete that would select every row is
// refused.
#include "data/sql_pars.h"

#include <new>
#include <stdexcept>
#include <unistd.h>

#include "data/dbdriver.h"
#include "data/sql_pars_impl.h"
#include "data/webhandle_db.h"
#include "platform/exit.h"
#include "platform/output.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/text/kivtext.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

using sqlpars::Conv;
using sqlpars::Converted;

constexpr std::string_view kIdNum = "id_num";
constexpr std::string_view kNeverUpdated = "date_first_sent_by_user";
constexpr std::string_view kNullMark = "==\"\"";

bool set(const std::optional<std::string>& s) { return s && !s->empty(); }

int type_of(std::string_view type_name, std::string_view column) {
  if (type_name == "DATE_TIME") return kDateColumn;
  if (type_name == "FLOAT") return kFloatColumn;
  if (type_name == "INT") return kIntColumn;
  return column.starts_with("date_") ? kDateColumn : kTextColumn;
}

// A generator whose table could not be described: -1, with the describe's
// reply when the driver failed it.
Statement relation_failed(const char* generator, const std::string& table, DriverReply describe) {
  kivtrace("%s: table='%s' RELATION FAILED\n", generator, table);
  return Statement{-1, {}, std::move(describe)};
}

// The shape of a statement: its input's, the plain one without.
const QueryShape& shape_of(const StatementInput& in) {
  static const QueryShape kNone;
  return in.shape ? *in.shape : kNone;
}

Statement done(std::string text) { return Statement{0, std::move(text), {}}; }
Statement refused() { return Statement{-2, {}, {}}; }

// The condition of a select or delete: one group per column with a
// criterion, in the table's column order, "(" c1 ") and (" c2 ")". None when
// a criterion is refused.
std::optional<std::string> build_qualifier(const dbconfig_node& node, std::string_view criteria,
                                           std::string_view keys, const Dialect& d) {
  std::string qualifier;
  for (int i = 1; i <= node.count; ++i) {
    const std::string& name = node.column(i).name;
    if (!sqlpars::has_key(keys, name)) continue;
    std::string value = sqlpars::first_row_value(criteria, keys, name);
    if (value.empty()) continue;
    std::unique_ptr<ptree> tree = parse(value);
    std::string term;
    if (!sqlpars::column_condition(node, i, *tree, d, term)) return std::nullopt;
    if (term.empty()) continue;
    qualifier += qualifier.empty() ? "(" : ") and (";
    qualifier += term;
  }
  if (!qualifier.empty()) qualifier += ")";
  return qualifier;
}

// The identifying value of an update's row: a number in a number column,
// quoted text otherwise (also for a column the table does not describe).
std::optional<std::string> id_value(const dbconfig_node& node, std::string_view column, std::string_view value,
                                    const Dialect& d) {
  int i = node.index_of(column);
  int type = i ? node.column(i).type : kTextColumn;
  if (type == kIntColumn || type == kFloatColumn) {
    std::string_view n = trim_blanks(value);
    if (sqlpars::is_number(n)) return std::string(n);
    errmsg("Bad number '%s' for column %s\n", value, column);
    return std::nullopt;
  }
  return "'" + sqlpars::text_value(value, d) + "'";
}

// The row selection of an update, "(name=value)"; none (refused, with its
// message) when no row can be named.
std::optional<std::string> row_selection(const dbconfig_node& node, const std::string& table,
                                         std::string_view alldata, std::string_view allkeys,
                                         const QueryShape& s, const Dialect& d) {
  if (set(s.row_number)) {
    if (!sql_column_ok(*s.row_number)) return std::nullopt;
    if (!set(s.row_number_value)) return sformat("(%s=null)", *s.row_number);
    std::optional<std::string> v = id_value(node, *s.row_number, *s.row_number_value, d);
    if (!v) return std::nullopt;
    return sformat("(%s=%s)", *s.row_number, *v);
  }
  std::string id = node.index_of(kIdNum) ? sqlpars::first_row_value(alldata, allkeys, kIdNum) : std::string();
  if (id.empty()) {
    errmsg("Refused update of %s without a condition\n", table);
    return std::nullopt;
  }
  std::optional<std::string> v = id_value(node, kIdNum, id, d);
  if (!v) return std::nullopt;
  return sformat("(id_num=%s)", *v);
}

// While it lives, a failed allocation throws std::bad_alloc instead of
// calling the process's handler of exhausted memory.
class NoNewHandler {
 public:
  NoNewHandler() : before_(std::set_new_handler(nullptr)) {}
  ~NoNewHandler() { std::set_new_handler(before_); }
  NoNewHandler(const NoNewHandler&) = delete;
  NoNewHandler& operator=(const NoNewHandler&) = delete;

 private:
  std::new_handler before_;
};

}  // namespace

void kivmalloc_out_of_space() {
  static constexpr std::string_view kMessage = "NVerr200-- Out of Space...\n";
  err().flush();
  ssize_t ignored = ::write(2, kMessage.data(), kMessage.size());
  (void)ignored;
  throw Exit{-1};
}

std::string kivmalloc(size_t size) {
  {
    NoNewHandler plain;
    try {
      return std::string(size, '\0');
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {  // more than a text can hold
    }
  }
  kivmalloc_out_of_space();
}

int dbconfig_node::index_of(std::string_view name) const {
  for (int i = 1; i <= count; ++i)
    if (column(i).name == name) return i;
  return 0;
}

std::optional<dbconfig_node> mk_dbconfig_node(const std::string& database, const std::string& table,
                                              std::optional<std::string_view> keys,
                                              const std::optional<std::string>& join, DriverReply* describe_failure) {
  if (!sql_table_ok(table)) return std::nullopt;
  // The describe needs the result's columns only: a condition that is never
  // true keeps the driver from fetching the table's rows with them.
  std::string statement;
  if (set(join)) {
    if (!sqlpars::join_ok(*join)) return std::nullopt;
    statement = sformat("select * from %s where (%s) and %s", table, *join, kNoRows);
  } else {
    statement = sformat("select * from %s where %s", table, kNoRows);
  }
  DriverReply r = kivodbcinfo(nullptr, 15, database, statement);
  if (r.rc != 0) {
    if (describe_failure) *describe_failure = std::move(r);
    return std::nullopt;
  }
  dbconfig_node node;
  node.table = table;
  node.database = database;
  node.dbms = std::move(r.dbms_name);
  const std::string names = std::move(r.odbckey).value_or("");
  const std::string types = std::move(r.odbcdata).value_or("");
  node.count = keys ? getcolcount(names) : 0;
  for (int i = 1; i <= node.count; ++i) {
    dbconfig_column col;
    col.name = getcol_or_empty(names, i);
    col.type = type_of(getvaluebykey_or_empty(types, names, col.name), col.name);
    node.columns.push_back(std::move(col));
  }
  return node;
}

Statement gen_insert_query(const std::string& database, const std::string& table, std::string_view data,
                           std::string_view keys, const StatementInput& in) {
  DriverReply describe;
  std::optional<dbconfig_node> node = mk_dbconfig_node(database, table, keys, shape_of(in).join, &describe);
  if (!node) return relation_failed("gen_insert_query", table, std::move(describe));
  return gen_insert_query(*node, data, keys, in);
}

Statement gen_insert_query(const dbconfig_node& node, std::string_view data, std::string_view keys,
                           const StatementInput& in) {
  const Dialect d = dialect_of(in.kind, node.dbms);
  const bool quoted_numbers = d.kind->quoted_insert_numbers;
  std::string attr_list, values;
  for (const dbconfig_column& col : node.columns) {
    std::string value;
    bool bare = col.type == kIntColumn || col.type == kFloatColumn;
    // The draw of the id in the statement itself is an expression, written
    // as it is for every database type.
    bool expression = false;
    if (col.name == kIdNum) {
      // The id db_add drew; none (a row-number column identifies rows) leaves
      // the column out rather than writing it empty.
      if (in.idnum.empty()) continue;
      value = in.idnum;
      bare = true;
      expression = value.front() == '(';
    } else {
      if (!sqlpars::has_key(keys, col.name)) continue;
      std::string v = sqlpars::first_row_value(data, keys, col.name);
      if (v.empty()) continue;
      Converted cv = sqlpars::convert(col, v, DateUse::stored, d);
      if (cv.kind == Conv::refused) return refused();
      if (cv.kind == Conv::none) continue;
      value = std::move(cv.text);
    }
    if (!sql_column_ok(col.name)) return refused();
    if (!attr_list.empty()) {
      attr_list += ", ";
      values += ", ";
    }
    attr_list += col.name;
    values += expression || (bare && !quoted_numbers) ? value : sformat("'%s'", value);
  }
  return done(sformat("insert into %s (%s) values (%s)", node.table, attr_list, values));
}

namespace {

// The select of a described table around its condition: the shape's join
// and distinct list, then the order.
std::optional<std::string> select_text(const std::string& table, const std::string& qualifier,
                                       const QueryShape& s, const std::optional<std::string>& order) {
  bool ordered = set(order) && order->front() != ' ';
  if (ordered && !sql_order_ok(*order)) return std::nullopt;
  std::string w = qualifier.empty() ? "" : "where";
  std::string q;
  if (!set(s.join)) {
    q = sformat("select * from %s %s %s", table, w, qualifier);
  } else if (!set(s.distinct)) {
    q = qualifier.empty() ? sformat("select * from %s where %s", table, *s.join)
                          : sformat("select * from %s %s %s and %s", table, w, qualifier, *s.join);
  } else {
    if (!sqlpars::distinct_ok(*s.distinct)) return std::nullopt;
    q = qualifier.empty()
            ? sformat("select distinct %s from %s where %s", *s.distinct, table, *s.join)
            : sformat("select distinct %s from %s %s %s and %s", *s.distinct, table, w, qualifier, *s.join);
  }
  if (ordered) q += sformat(" order by %s", *order);
  return q;
}

// The set list of an update: each column the new key row names (but the
// date of the first sending), by its type. None when a value or name is
// refused.
std::optional<std::string> set_list(const dbconfig_node& node, std::string_view newdata, std::string_view newkeys,
                                    const Dialect& d) {
  std::string setlist;
  for (const dbconfig_column& col : node.columns) {
    if (col.name == kNeverUpdated || !sqlpars::has_key(newkeys, col.name)) continue;
    if (!sql_column_ok(col.name)) return std::nullopt;
    std::string v = sqlpars::first_row_value(newdata, newkeys, col.name);
    std::string part;
    if (v == kNullMark) {
      // The empty text; a column of another type is set to NULL.
      part = col.type == kTextColumn ? sformat("%s = ''", col.name) : sformat("%s = NULL", col.name);
    } else {
      Converted cv = sqlpars::convert(col, v, DateUse::stored, d);
      if (cv.kind == Conv::refused) return std::nullopt;
      if (cv.kind == Conv::none) {
        part = sformat("%s = NULL", col.name);
      } else if (col.type == kIntColumn || col.type == kFloatColumn) {
        part = sformat("%s = %s", col.name, cv.text);
      } else {
        part = sformat("%s = '%s'", col.name, cv.text);
      }
    }
    if (!setlist.empty()) setlist += ", ";
    setlist += part;
  }
  return setlist;
}

}  // namespace

Statement gen_retrieve_query(const std::string& database, const std::string& table, std::string_view criteria,
                             std::string_view keys, const StatementInput& in) {
  const QueryShape& shape = shape_of(in);
  DriverReply describe;
  std::optional<dbconfig_node> node = mk_dbconfig_node(database, table, keys, shape.join, &describe);
  if (!node) return relation_failed("gen_retrieve_query", table, std::move(describe));
  const Dialect d = dialect_of(in.kind, node->dbms);
  std::optional<std::string> qualifier = build_qualifier(*node, criteria, keys, d);
  if (!qualifier) return refused();
  std::optional<std::string> q = select_text(table, *qualifier, shape, in.order);
  return q ? done(std::move(*q)) : refused();
}

Statement gen_modify_query(const std::string& database, const std::string& table, std::string_view alldata,
                           std::string_view allkeys, std::string_view newdata, std::string_view newkeys,
                           const StatementInput& in) {
  const QueryShape& shape = shape_of(in);
  DriverReply describe;
  std::optional<dbconfig_node> node = mk_dbconfig_node(database, table, newkeys, shape.join, &describe);
  if (!node) return relation_failed("gen_modify_query", table, std::move(describe));
  const Dialect d = dialect_of(in.kind, node->dbms);
  std::optional<std::string> setlist = set_list(*node, newdata, newkeys, d);
  if (!setlist) return refused();
  std::optional<std::string> selection = row_selection(*node, table, alldata, allkeys, shape, d);
  if (!selection) return refused();
  return done(sformat("update %s set %s %s %s", table, *setlist, "where", *selection));
}

Statement gen_delete_query(const std::string& database, const std::string& table, std::string_view data,
                           std::string_view keys, const StatementInput& in) {
  DriverReply describe;
  std::optional<dbconfig_node> node = mk_dbconfig_node(database, table, keys, shape_of(in).join, &describe);
  if (!node) return relation_failed("gen_delete_query", table, std::move(describe));
  const Dialect d = dialect_of(in.kind, node->dbms);
  std::optional<std::string> qualifier = build_qualifier(*node, data, keys, d);
  if (!qualifier) return refused();
  if (qualifier->empty()) {
    errmsg("Refused delete from %s without a condition\n", table);
    return refused();
  }
  return done(sformat("delete from %s where %s", table, *qualifier));
}

}  // namespace kiv
