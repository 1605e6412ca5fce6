// The transfer of all records from one data source into the configured one
// (see uptransfer.h).
#include "engine/uptransfer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "data/dbdriver.h"
#include "data/odbcini.h"
#include "data/webhandle_db.h"
#include "engine/upcommon_ops.h"
#include "engine/upcommon_query.h"
#include "engine/upobjdb.h"
#include "engine/uprowwalk.h"
#include "platform/exit.h"
#include "platform/output.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivfmt.h"
#include "toolkit/objects/kivobj.h"
#include "toolkit/text/kivtext.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

// The settings of a data source that say which database it reaches.
struct SourceEntry {
  std::string driver, server, port, database;
};

SourceEntry source_entry(std::string_view dsn) {
  return {odbc_dsn_setting(dsn, "Driver"), odbc_dsn_setting(dsn, "Servername"), odbc_dsn_setting(dsn, "Port"),
          odbc_dsn_setting(dsn, "Database")};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Two Database settings name one database: the same text, or one file.
bool same_database(const std::string& a, const std::string& b) { return a == b || same_file(a, b); }

// The library a Driver setting loads: a data source names its driver by an
// entry of odbcinst.ini or by the library's path, and either way it is the
// same driver.
std::string driver_library(const std::string& driver) {
  std::string library = odbc_driver_setting(driver, "Driver");
  return library.empty() ? driver : library;
}

bool same_driver(const std::string& a, const std::string& b) {
  if (equal_nocase(a, b)) return true;
  const std::string la = driver_library(a), lb = driver_library(b);
  return la == lb || same_file(la, lb);
}

// Two odbc.ini entries of one driver, server, port and database.
bool same_entries(std::string_view a, std::string_view b) {
  const SourceEntry ea = source_entry(a), eb = source_entry(b);
  if (ea.driver.empty() || ea.database.empty() || eb.driver.empty() || eb.database.empty()) return false;
  return same_driver(ea.driver, eb.driver) && equal_nocase(ea.server, eb.server) && ea.port == eb.port &&
         same_database(ea.database, eb.database);
}

// The rows of a statement run in a data source; none when it fails.
std::optional<std::string> source_rows(std::string_view dsn, const char* statement) {
  DriverReply r = kivodbcexec(nullptr, 0, std::string(dsn), statement);
  if (r.rc != 0) return std::nullopt;
  return std::move(r.odbcdata);
}

// PostgreSQL's own name for a database: the cluster's system identifier
// (initdb draws it) and the database's name in the cluster.
std::optional<std::string> postgresql_identity(std::string_view dsn) {
  const std::optional<std::string> rows =
      source_rows(dsn, "select system_identifier, current_database() from pg_control_system()");
  if (!rows || getrowcount(*rows) != 1) return std::nullopt;
  return "postgresql " + *rows;
}

// SQLite's: the device and inode of its main database file.
std::optional<std::string> sqlite_identity(std::string_view dsn) {
  const std::optional<std::string> rows = source_rows(dsn, "pragma database_list");
  if (!rows) return std::nullopt;
  RowWalk walk(*rows);
  while (std::optional<std::string_view> row = walk.next()) {
    if (getcol_or_empty(*row, 2) != "main") continue;
    const std::string file = getcol_or_empty(*row, 3);
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
    return sformat("sqlite %llu %llu", static_cast<unsigned long long>(st.st_dev),
                   static_cast<unsigned long long>(st.st_ino));
  }
  return std::nullopt;
}

// What the database behind a data source says it is, whatever the data
// source calls it (a host written another way, a default port written out, a
// path through a link); none when it says neither (another product, or no
// connection).
std::optional<std::string> database_identity(std::string_view dsn) {
  if (std::optional<std::string> id = postgresql_identity(dsn)) return id;
  return sqlite_identity(dsn);
}

}  // namespace

bool same_data_source(std::string_view a, std::string_view b) {
  if (equal_nocase(a, b) || same_entries(a, b)) return true;
  const std::optional<std::string> ida = database_identity(a);
  return ida && ida == database_identity(b);
}

int transfind(objlist& list, std::string_view source, findreply& reply) {
  kivtrace("FIND\n");
  if (source.empty()) {
    errmsg("Missing dbhost name object\n");
    return -1;
  }
  struct Needed {
    const char* key;
    const char* missing;
  };
  static constexpr Needed kNeeded[] = {{"network_timeout.VALUE", "Missing timeout name object\n"},
                                       {"db_name.VALUE", "Missing database name object\n"},
                                       {"db_table_name.VALUE", "Missing table name object\n"}};
  // Timeout, database and table, read into text[0..2] in this order.
  static_assert(std::size(kNeeded) == 3);
  std::string text[std::size(kNeeded)];
  for (size_t i = 0; i < std::size(kNeeded); ++i) {
    text[i] = objtext(list, kNeeded[i].key);
    if (text[i].empty()) {
      errmsg(kNeeded[i].missing);
      return -1;
    }
  }
  kivtrace("BEFORE SORT\n");
  std::string order = getsortlist_or_empty(list);
  if (order.empty()) order = " ";
  kivtrace("BEFORE obj2db\n");
  kivtrace("BEFORE obaptr\n");
  writeblankpage(list);
  const std::unique_ptr<packet> criteria = obj2db(list);
  kivtrace("FIND befor keys='%s' data='%s'\n", criteria->keys, criteria->data);
  findhandle h;
  h.shape = find_shape(list);
  h.rec = criteria.get();
  h.host = std::string(source);
  h.timeout = std::atoi(text[0].c_str());
  h.database = std::string(source);
  h.table = text[2];
  h.order = order;
  reply = handle_find(h);
  kivtrace("FIND  after\n");
  if (reply.errflag) {
    errmsg("Find operation failed\n");
    return 1;
  }
  return 0;
}

int transfer(objlist& list, std::string_view source) {
  const std::optional<dbconnection> target = connection_objects(list);
  if (!target) return -1;
  if (same_data_source(source, target->database)) {
    out() << sformat("Source and target are the same database '%s'. Exiting\n", source);
    throw Exit{1};
  }
  out() << "Find all records\n";
  findreply reply;
  if (transfind(list, source, reply) != 0) {
    out() << "Find failed. Exiting\n";
    throw Exit{1};
  }
  const std::string rows = reply.data.value_or(std::string());
  const std::string keys = reply.keys.value_or(std::string());
  out() << sformat("There are %d record(s) to be transfered\n", getrowcount(rows));

  int result = 0;
  int i = 0;
  RowWalk walk(rows);
  packet record;
  record.keys = keys;
  addhandle h;
  set_connection(h, *target);
  h.rec = &record;
  // The adds' describes carry the join of the find that read the rows.
  h.shape = find_shape(list);
  while (std::optional<std::string_view> row = walk.next()) {
    record.data.assign(*row);
    mod_id2case(&record);
    out() << sformat("adding record %d\n", ++i);
    if (handle_add(h) != 0) {
      out() << "submit operation failed for record\n";
      result = 1;
    }
  }
  return result;
}

}  // namespace kiv
