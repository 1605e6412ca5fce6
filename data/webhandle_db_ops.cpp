// The four record operations and their entry points. A record operation
// checks its arguments in a fixed order, has the generator write the
// statement and runs it through the driver, all its statements on one
// connection. An add draws the next id_num, the table's
// maximum plus one, inside its insert statement, so that the draw and the
// insert are one step of the database's and no lock is held across round
// trips: adds run side by side. Two adds that drew the same id at once
// meet at the table's unique index on id_num; the one refused draws again.
// The entry points show failures in the page. Nothing is rolled back.
#include "data/webhandle_db_ops.h"

#include <algorithm>

#include "data/dbkind.h"
#include "data/dbdriver.h"
#include "data/sql_pars.h"
#include "data/webhandle_db.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivsettings.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

dberr failure(int code, std::string msg, std::optional<std::string> hint) {
  dberr e = dberrCreate();
  e.code = code;
  e.msg = std::move(msg);
  e.hint = std::move(hint);
  return e;
}

// The generator stops where the describe of its table failed: a database
// out of reach then says so in the driver's words (the failed describe's
// reply; empty when the describe did not fail), not as a statement that
// could not be written.
constexpr std::string_view kCantGenerate = "Can't generate query";

dberr cant_generate(DriverReply describe = {}) {
  dberr e = failure(-3, describe.odbcerror.empty() ? std::string(kCantGenerate) : std::move(describe.odbcerror),
                    std::string("Fix the problem"));
  e.unreachable = describe.unreachable;
  return e;
}

dberr driver_failure(DriverReply& r) {
  dberr e = failure(r.rc, std::move(r.odbcerror), std::nullopt);
  e.unreachable = r.unreachable;
  return e;
}

// The argument checks all record operations begin with.
std::optional<dberr> check_names(const std::string& database, const std::string& table) {
  if (database.empty()) return failure(-1, "NO database name", std::string("add database name"));
  if (table.empty()) return failure(-1, "NO table name", std::string("add table name"));
  return std::nullopt;
}

std::optional<dberr> check_keys(std::string_view keys) {
  if (keys.empty()) return failure(-1, "NO key_str", std::string("add key_str"));
  return std::nullopt;
}

// Runs a generated statement; a failure is the driver's. The reply goes to
// `out` (when given) for the caller that reads its rows.
std::optional<dberr> run(int timeout, const std::string& database, const std::string& statement,
                         DriverReply* out = nullptr) {
  DriverReply r = kivodbcexec(nullptr, timeout, database, statement);
  if (r.rc != 0) return driver_failure(r);
  if (out) *out = std::move(r);
  return std::nullopt;
}

// The input of an operation's statements: the installation's database type
// and the handle's shape.
StatementInput statement_input(const QueryShape& shape) {
  StatementInput in;
  in.kind = settings().dbkind;
  in.shape = &shape;
  return in;
}

// The draw of the next id_num inside an insert: the table's maximum plus 1
// (an empty table, whose maximum is NULL, gives 1), as a subquery in the
// maximum query's form of the database type.
std::string id_draw(const std::string& table, DbKind kind) { return sformat(kind_rules(kind).id_draw, table); }

// The maximum query of the database type. An add runs it on its own only
// when its table cannot be described: a table it cannot be read from fails
// as this query does, with the driver's text.
std::string max_query(const std::string& table, DbKind kind) {
  return sformat(kind_rules(kind).max_query, table);
}

std::vector<std::string> split_tables(const std::string& table) {
  std::vector<std::string> tables;
  size_t start = 0;
  while (true) {
    size_t comma = table.find(',', start);
    tables.push_back(table.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return tables;
    start = comma + 1;
  }
}

// How often an add draws again after its id went to another add at the same
// moment. Each refusal means another add's row was stored, so the draws
// that lose are those of adds running at once: far fewer than this.
constexpr int kIdDraws = 100;

// True when a refused insert lost its id to an add that drew the same one at
// once: the unique index on id_num refused it (PostgreSQL names the key in
// its detail, SQLite the column).
bool id_taken(std::string_view msg) {
  if (msg.find("Key (id_num)=") != std::string_view::npos) return true;
  return msg.find("UNIQUE constraint failed: ") != std::string_view::npos &&
         msg.find(".id_num") != std::string_view::npos;
}

// The duplicate-row messages of the databases: Access and SQL Server's
// "duplicate values", PostgreSQL's "duplicate key value", SQLite's unique
// constraint.
bool duplicate_message(std::string_view msg) {
  return msg.find("duplicate values") != std::string_view::npos ||
         msg.find("duplicate key value") != std::string_view::npos ||
         msg.find("UNIQUE constraint failed") != std::string_view::npos;
}

// The error text without the statements the ODBC layer quotes: each
// "The SQL command='...'" head up to the line after its closing quote.
std::string without_statements(std::string_view error) {
  static constexpr std::string_view kHead = "The SQL command='";
  static constexpr std::string_view kTail = "'\nproduced this error message from the database.\n";
  std::string r;
  size_t from = 0;
  for (size_t at = error.find(kHead); at != std::string_view::npos; at = error.find(kHead, from)) {
    const size_t tail = error.find(kTail, at + kHead.size());
    if (tail == std::string_view::npos) break;
    r.append(error.substr(from, at - from));
    const size_t line = error.find('\n', tail + kTail.size());
    from = line == std::string_view::npos ? error.size() : line + 1;
  }
  r.append(error.substr(from));
  return r;
}

// A line of a server or driver that names no statement or record head.
bool said_line(std::string_view line) {
  if (line.empty() || line.starts_with("LINE ") || line.starts_with("Msg ")) return false;
  if (line.find_first_not_of(" ^") == std::string_view::npos) return false;
  return line != "Error while executing the query" && line != "Connection to database failed:";
}

// One line as a page shows it: the driver tags in front dropped, and every
// word that holds an absolute path (quoted or not) left out.
std::string plain_line(std::string_view line) {
  while (line.starts_with('[') && line.find(']') != std::string_view::npos) line.remove_prefix(line.find(']') + 1);
  std::string r;
  size_t i = 0;
  while (i < line.size()) {
    const size_t end = std::min(line.find_first_of(" \t", i), line.size());
    std::string_view word = line.substr(i, end - i);
    const size_t slash = word.find('/');
    const bool path = slash != std::string_view::npos && word.find_first_not_of("\"'(<", 0) == slash;
    if (!word.empty() && !path) {
      if (!r.empty()) r += ' ';
      r.append(word);
    }
    i = end + 1;
  }
  return r;
}

const packet& or_empty(const packet* p) {
  static const packet empty;
  return p ? *p : empty;
}

// The insert of one table of an add's list, drawing its id when `draw`;
// again while the id it drew went to another add at the same moment.
std::optional<dberr> insert_row(int timeout, const std::string& database, const std::string& table,
                                std::string_view data, std::string_view keys, const StatementInput& shaped,
                                bool draw) {
  DriverReply describe;
  std::optional<dbconfig_node> node = mk_dbconfig_node(database, table, keys, shaped.shape->join, &describe);
  if (!node) {
    kivtrace("db_add: table='%s' RELATION FAILED\n", table);
    if (!draw) return cant_generate(std::move(describe));
    // The maximum query says why the table cannot be read from; one that
    // runs leaves the add with no words of the database's.
    DriverReply r = kivodbcexec(nullptr, timeout, database, max_query(table, shaped.kind));
    if (r.rc != 0) return driver_failure(r);
    return cant_generate();
  }
  StatementInput in = shaped;
  if (draw) in.idnum = id_draw(table, in.kind);
  const Statement st = gen_insert_query(*node, data, keys, in);
  if (st.rc != 0) return cant_generate();
  for (int attempt = 1;; ++attempt) {
    kivtrace("db_add: insert start table='%s' query='%s'\n", table, st.text);
    std::optional<dberr> e = run(timeout, database, st.text);
    if (!e) break;
    if (!draw || attempt == kIdDraws || !id_taken(e->msg.value_or(""))) return e;
    kivtrace("db_add: the id drawn went to another add; drawing again\n");
  }
  kivtrace("db_add: insert end table='%s'\n", table);
  return std::nullopt;
}

}  // namespace

dberr dberrCreate() { return dberr{}; }

dberr db_add(std::string_view host, int timeout, const std::string& database, const std::string& table,
             std::string_view data, std::string_view keys, const QueryShape& shape) {
  kivtrace("db_add: host='%s' timeout=%d database='%s' table='%s' keys='%s' data='%s'\n", host, timeout, database,
           table, keys, data);
  if (std::optional<dberr> e = check_names(database, table)) return *e;
  if (std::optional<dberr> e = check_keys(keys)) return *e;
  if (data.empty()) return failure(-2, "NO value", std::string("add value"));
  std::vector<std::string> tables = split_tables(table);
  // Every table is checked before anything is inserted.
  for (const std::string& t : tables)
    if (!sql_table_ok(t)) return cant_generate();
  // A row-number column identifies the rows: no id is drawn.
  const bool draw = !(shape.row_number && !shape.row_number->empty());
  const StatementInput in = statement_input(shape);
  OperationConnection shared;
  for (const std::string& t : tables)
    if (std::optional<dberr> e = insert_row(timeout, database, t, data, keys, in, draw)) return *e;
  return dberrCreate();
}

dberr db_find(std::string_view host, int timeout, const std::string& database, const std::string& table,
              std::string_view criteria, std::string_view keys, const std::optional<std::string>& order,
              std::optional<std::string>& data_out, std::optional<std::string>& keys_out, int& rowcount,
              const QueryShape& shape) {
  kivtrace("db_find: host='%s' timeout=%d database='%s' table='%s' keys='%s' criteria='%s' order='%s'\n", host,
           timeout, database, table, keys, criteria, order.value_or(""));
  if (std::optional<dberr> e = check_names(database, table)) return *e;
  if (std::optional<dberr> e = check_keys(keys)) return *e;
  if (criteria.empty()) return failure(-2, "NO criteria", std::string("add criteria"));
  // The describe and the statement on one connection.
  OperationConnection shared;
  StatementInput in = statement_input(shape);
  in.order = order;
  Statement st = gen_retrieve_query(database, table, criteria, keys, in);
  if (st.rc != 0) return cant_generate(std::move(st.describe));
  kivtrace("db_find: query='%s'\n", st.text);
  DriverReply r;
  if (std::optional<dberr> e = run(timeout, database, st.text, &r)) return *e;
  rowcount = r.odbcdata ? getrowcount(*r.odbcdata) : 0;
  data_out = std::move(r.odbcdata);
  keys_out = std::move(r.odbckey);
  return dberrCreate();
}

dberr db_modify(std::string_view host, int timeout, const std::string& database, const std::string& table,
                const packet& all, const packet& newrec, const QueryShape& shape,
                std::optional<long long>* rows_changed) {
  kivtrace("db_modify: host='%s' timeout=%d database='%s' table='%s' newkeys='%s' newdata='%s'\n", host, timeout,
           database, table, newrec.keys, newrec.data);
  if (std::optional<dberr> e = check_names(database, table)) return *e;
  if (newrec.data.empty()) return failure(-2, "NO new record data", std::string("add new record data"));
  if (newrec.keys.empty()) return failure(-3, "NO new record key", std::string("add new record key"));
  if (all.keys.empty()) return failure(-4, "NO allrecords key", std::string("add allrecords key"));
  if (all.data.empty()) return failure(-5, "NO allrecords data", std::string("add allrecords data"));
  // The describe and the statement on one connection.
  OperationConnection shared;
  Statement st =
      gen_modify_query(database, table, all.data, all.keys, newrec.data, newrec.keys, statement_input(shape));
  if (st.rc != 0) return cant_generate(std::move(st.describe));
  kivtrace("db_modify: query='%s'\n", st.text);
  DriverReply r;
  if (std::optional<dberr> e = run(timeout, database, st.text, &r)) return *e;
  if (rows_changed) *rows_changed = r.rows_changed;
  return dberrCreate();
}

dberr db_delete(std::string_view host, int timeout, const std::string& database, const std::string& table,
                std::string_view data, const std::vector<int>& rows, std::string_view keys,
                const QueryShape& shape) {
  kivtrace("db_delete: host='%s' timeout=%d database='%s' table='%s' keys='%s' data='%s'\n", host, timeout,
           database, table, keys, data);
  if (std::optional<dberr> e = check_names(database, table)) return *e;
  if (std::optional<dberr> e = check_keys(keys)) return *e;
  if (data.empty()) return failure(-2, "NO allrecords", std::string("add allrecords"));
  if (rows.empty() || rows.front() == 0) return failure(-2, "NO d_array", std::string("add d_array"));
  // The describe and the statement on one connection.
  OperationConnection shared;
  Statement st = gen_delete_query(database, table, data, keys, statement_input(shape));
  if (st.rc != 0) return cant_generate(std::move(st.describe));
  kivtrace("db_delete: query='%s'\n", st.text);
  if (std::optional<dberr> e = run(timeout, database, st.text)) return *e;
  return dberrCreate();
}

std::string database_words(std::string_view error) {
  if (!reqctx().web_page) return std::string(error);
  const std::string text = without_statements(error);
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size() && lines.size() < 4) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view raw = std::string_view(text).substr(from, end - from);
    from = end + 1;
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
    if (!said_line(raw)) continue;
    std::string line = plain_line(raw);
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  std::string r;
  for (const std::string& l : lines) r += (r.empty() ? "" : "\n") + l;
  return r;
}

void database_refusal(std::string_view format, const std::string& error, std::optional<int> code) {
  const std::string words = database_words(error);
  const bool said = code ? errmsg_said(format, words, *code) : errmsg_said(format, words);
  // A statement the generator refused to write has no words of the
  // database's: its own message said why.
  if (said && !words.empty() && words != kCantGenerate) pagef("<pre class=\"database\">%s</pre>\n", words);
}

int handle_add(const addhandle& h) {
  kivtrace("handle_add: host='%s' timeout=%d database='%s' table='%s'\n", h.host, h.timeout, h.database, h.table);
  const packet& rec = or_empty(h.rec);
  dberr e = db_add(h.host, h.timeout, h.database, h.table, rec.data, rec.keys, h.shape);
  if (e.code == 0) return 0;
  std::string msg = e.msg.value_or("");
  if (duplicate_message(msg)) {
    errmsg("The entry you have attempted to create already exists.");
    errmsg("Please change your information and try again.");
    errmsg("The detailed error message is shown below:");
  }
  database_refusal("handle_add:Insert Error:\n%s %d", msg, e.code);
  return 1;
}

findreply handle_find(findhandle& h) {
  kivtrace("handle_find: host='%s' timeout=%d database='%s' table='%s'\n", h.host, h.timeout, h.database, h.table);
  if (h.rec) h.copy = *h.rec;
  const packet& rec = or_empty(h.rec);
  std::optional<std::string> data, keys;
  int rowcount = 0;
  dberr e =
      db_find(h.host, h.timeout, h.database, h.table, rec.data, rec.keys, h.order, data, keys, rowcount, h.shape);
  findreply reply;
  if (e.code != 0) {
    database_refusal("Find Error:\n%s %d", e.msg.value_or(""), e.code);
    reply.errflag = 1;
    reply.unreachable = e.unreachable;
    return reply;
  }
  if (rowcount > 0) {
    reply.data = std::move(data);
    reply.keys = std::move(keys);
  }
  return reply;
}

int handle_modify(const modifyhandle& h, std::optional<long long>* rows_changed) {
  kivtrace("handle_modify: host='%s' timeout=%d database='%s' table='%s'\n", h.host, h.timeout, h.database,
           h.table);
  dberr e =
      db_modify(h.host, h.timeout, h.database, h.table, or_empty(h.all), or_empty(h.new_), h.shape, rows_changed);
  if (e.code == 0) return 0;
  database_refusal("Update Error:\n%s %d", e.msg.value_or(""), e.code);
  return 1;
}

int handle_delete(const deletehandle& h) {
  kivtrace("handle_delete: host='%s' timeout=%d database='%s' table='%s'\n", h.host, h.timeout, h.database,
           h.table);
  const packet& rec = or_empty(h.rec);
  std::vector<int> rows;
  int n = getrowcount(rec.data);
  for (int i = 1; i <= n; ++i) rows.push_back(i);
  rows.push_back(0);
  dberr e = db_delete(h.host, h.timeout, h.database, h.table, rec.data, rows, rec.keys, h.shape);
  if (e.code == 0) return 0;
  database_refusal("Delete Error:\n%s %d\n", e.msg.value_or(""), e.code);
  return 1;
}

}  // namespace kiv
