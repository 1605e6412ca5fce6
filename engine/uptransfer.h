// The transfer of all records: every record of the case table of one ODBC
// data source added again, through the add road, to the case table of the
// configured one, with each record's case number replaced by its id_num.
// A console operation; its progress lines go to standard output.
#pragma once

#include <string_view>

#include "data/webhandle_db_ops.h"
#include "toolkit/objects/kivobj.h"

namespace kiv {

// Whether two data source names lead to one database: the same name (the
// driver manager finds names without regard to case), or two odbc.ini
// entries with the same Driver, Servername and Port whose Database is the
// same text or names one file (the same device and inode, so that two paths
// of one SQLite file count as one). A Driver named by its odbcinst.ini entry
// and one named by the path of that entry's library are the same driver.
// Entries without a Driver or a Database are not compared. Otherwise the
// databases themselves are asked, so that no way of naming a server defeats
// the check: PostgreSQL's system identifier and database name
// (pg_control_system), or the device and inode of SQLite's main file
// ("pragma database_list"); two that answer alike are one database. Ends
// the process with status -1 when a driver call's scratch file cannot be
// made (kivodbcexec).
bool same_data_source(std::string_view a, std::string_view b);

// Finds every record of the source: trace "FIND\n"; the source data source,
// `source`, must not be empty ("Missing dbhost name object\n", -1), and network_timeout, db_name and db_table_name too ("Missing timeout
// name object\n", "Missing database name object\n", "Missing table name
// object\n", -1). Traces "BEFORE SORT\n" (the order: getsortlist, else " "),
// "BEFORE obj2db\n", "BEFORE obaptr\n"; the criteria are the packet of a
// cleared form (writeblankpage, obj2db), so every record matches; "FIND
// befor keys='%s' data='%s'\n"; the find, in find_shape's shape, in the
// source's table of db_table_name's name; "FIND  after\n". A failed find
// shows "Find operation failed\n" and gives 1. 0 with the rows in `reply`.
// Ends the process with status -1 when the driver's scratch file cannot be
// made ("Cannot open tmp file '%s'. errno=%d\n", kivodbcexec).
int transfind(objlist& list, std::string_view source, findreply& reply);

// The transfer from the data source `source` (the command's argument): the
// target's connection objects (dbserver_hostname,
// network_timeout, db_name, db_table_name; -1 after the missing one's
// message); a source that is the target is refused before anything is read
// ("Source and target are the same database '%s'. Exiting\n", the process
// ends with status 1); "Find all records\n" and transfind (failure: "Find
// failed. Exiting\n", the process ends with status 1); "There are %d
// record(s) to be transfered\n"; then for each row i from 1, in one walk of
// the rows: the found column names and the row as a packet whose case_num
// is its id_num (mod_id2case), "adding record %d\n", and the add in
// find_shape's shape, so its describe carries the find's join ("submit operation failed for record\n" when it fails, and the next
// row follows). 0 when every record was added, 1 when one was not. The
// comparison of the two sources, transfind and each add also end the
// process when a driver call's scratch file cannot be made (status -1).
int transfer(objlist& list, std::string_view source);

}  // namespace kiv
