// The command settings: process-wide values that a command fixes once at its
// start from the case objects (tk_obj), and that the SQL generator, the
// driver layer, mail delivery and the case engine read. The home folder they
// lie under is the request context's (kivcontext.h).
// One instance per process; tests reset it with reset_settings().
#pragma once

#include <optional>
#include <string>

namespace kiv {

// The database type an installation names (odbc_dbtype), in the order of
// its words; what differs between them is data/dbkind.h's table.
enum class DbKind { msaccess = 0, mssql = 1, oracle = 2, sybase = 3, db2 = 4 };

struct Settings {
  DbKind dbkind = DbKind::msaccess;  // odbc_dbtype's word; empty or unknown: MSACCESS
  std::string pcodbcdbtype = "MSACCESS";
  std::string pcodbcuser, pcodbcpass;
  std::string openstate = "Open", closedstate = "Closed";
  std::string libdir;
  std::optional<std::string> attachmentsdir;
  std::string dateformat = "mdy";
  int idateflag = 0;
  std::string smtpoption = "0";  // "rfc821" or "0"
  int mailtypeformat = 0;
  int threetablemodel = 0;
  // The order list of a stored query (its TITLE), which find uses instead of
  // the sort menus; none by default, and loadobj resets it.
  std::optional<std::string> sql_control_sort;
};

Settings& settings();
void reset_settings();

}  // namespace kiv
