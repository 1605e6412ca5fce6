// The database handles: the door through which the case engine adds, finds,
// modifies and deletes records. An entry point (handle_add, handle_find,
// handle_modify, handle_delete) takes a handle of packets and connection
// settings, runs its record operation (db_add, db_find, db_modify,
// db_delete), which has the generator write the statement and the driver run
// it, and shows a failure in the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/packet.h"
#include "data/sql_pars.h"

namespace kiv {

// The database's own words in a driver's error text, as a page shows them:
// the statement the driver quotes ("The SQL command='...'" and its lines),
// the record heads, the statement lines a server adds ("LINE 1: ...") and
// the driver tags ("[unixODBC]...") left out, every path dropped, each line
// once, at most four lines. A console run (no web page) gets the text whole.
std::string database_words(std::string_view error);

// A refusal of the database in the page: the system's message `format`
// with the database's own words (and the driver's code, where the format
// takes one) as its arguments; where the installation's words stood in for
// the message, the database's words follow them in a block of their own.
void database_refusal(std::string_view format, const std::string& error, std::optional<int> code = std::nullopt);

// Argument of handle_add. `table` may name several tables separated by ",";
// the row goes into each. `host` is traced only; `timeout` 0 is the driver's
// default. Each handle carries the shape its objects configure for the
// statement (QueryShape, sql_pars.h).
struct addhandle {
  const packet* rec = nullptr;
  std::string host;
  int timeout = 0;
  std::string database;
  std::string table;
  QueryShape shape;
};

// Argument of handle_find: `rec` holds one row of criteria and its key row;
// `order` is the order list (none, empty or beginning with a blank: no
// ordering). handle_find keeps a copy of the criteria in `copy`.
struct findhandle {
  const packet* rec = nullptr;
  std::string host;
  int timeout = 0;
  std::string database;
  std::string table;
  std::optional<std::string> order;
  std::optional<packet> copy;
  QueryShape shape;
};

// Argument of handle_modify: `new_` the new values (the system's `new`),
// `all` the record as it was read, whose id_num (or row-number column)
// selects the row.
struct modifyhandle {
  std::string host;
  int timeout = 0;
  const packet* new_ = nullptr;
  std::string database;
  std::string table;
  const packet* all = nullptr;
  QueryShape shape;
};

// Argument of handle_delete: `rec` holds the rows to delete with their key
// row.
struct deletehandle {
  std::string database;
  std::string table;
  std::string host;
  int timeout = 0;
  const packet* rec = nullptr;
  QueryShape shape;
};

// Result of a record operation: code 0 success, negative the failure; msg the
// failure text (the driver's error text after a driver failure), hint the
// advice of an argument failure; unreachable when the failure was a database
// that could not be reached (DriverReply::unreachable).
struct dberr {
  int code = 0;
  std::optional<std::string> msg;
  std::optional<std::string> hint;
  bool unreachable = false;
};

// Result of handle_find: the found rows and their column names (none when
// nothing was found), errflag 0 success (also when nothing was found) or 1;
// after a failure, `unreachable` tells a database that was not reached (as
// DriverReply::unreachable) from one that refused the find.
struct findreply {
  std::optional<std::string> data;
  std::optional<std::string> keys;
  int errflag = 0;
  bool unreachable = false;
};

// The entry points: 0 success, 1 failure (shown in the page). handle_modify
// gives the rows its update changed, as the database counts them, in
// `rows_changed` (when given; none when the driver does not say or the
// update did not run). A null packet in a handle reads as an empty one.
// Each ends the process with status -1 when a driver call's scratch file
// cannot be made ("Cannot open tmp file '%s'. errno=%d\n", kivodbcexec), as
// the record operations below do.
int handle_add(const addhandle& h);
findreply handle_find(findhandle& h);
int handle_modify(const modifyhandle& h, std::optional<long long>* rows_changed = nullptr);
int handle_delete(const deletehandle& h);

dberr dberrCreate();

// The record operations. A missing text is an empty one. Each writes its
// statements by the installation's database type (settings().dbkind) and
// the shape. db_add draws each table's id_num (unless the shape names a
// row-number column) inside its insert statement, as the table's maximum
// plus one, and draws again when the table's unique index on id_num refused
// the id because another add took it at the same moment.
dberr db_add(std::string_view host, int timeout, const std::string& database, const std::string& table,
             std::string_view data, std::string_view keys, const QueryShape& shape = QueryShape{});
dberr db_find(std::string_view host, int timeout, const std::string& database, const std::string& table,
              std::string_view criteria, std::string_view keys, const std::optional<std::string>& order,
              std::optional<std::string>& data_out, std::optional<std::string>& keys_out, int& rowcount,
              const QueryShape& shape = QueryShape{});
dberr db_modify(std::string_view host, int timeout, const std::string& database, const std::string& table,
                const packet& all, const packet& newrec, const QueryShape& shape = QueryShape{},
                std::optional<long long>* rows_changed = nullptr);
// `rows` lists the row numbers 1..n ended by 0; missing when empty or when
// its first entry is 0.
dberr db_delete(std::string_view host, int timeout, const std::string& database, const std::string& table,
                std::string_view data, const std::vector<int>& rows, std::string_view keys,
                const QueryShape& shape = QueryShape{});

}  // namespace kiv
