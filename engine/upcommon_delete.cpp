// The delete: the removal of the cases a form selects, and of the
// attachment folder of a deleted case that no standing case shares.
#include "engine/upcommon_delete.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "data/dbdriver.h"
#include "data/packet.h"
#include "data/sql_pars.h"
#include "data/webhandle_db.h"
#include "data/webhandle_db_ops.h"
#include "engine/upattachments.h"
#include "engine/upcommon_ops.h"
#include "engine/upcommon_query.h"
#include "engine/upobjdb.h"
#include "engine/uprowwalk.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivfolder.h"
#include "toolkit/base/kivlock.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

// A LIKE pattern that matches every case number whose folder name is
// `name`, and some more: the folder name writes "/" and "\" as "-" and folds
// runs of blanks, so each "-" may stand for any one character and each blank
// for a run of them. The caller keeps only the numbers that make `name`.
std::string folder_pattern(std::string_view name) {
  std::string p;
  for (char c : name) p += c == '-' ? '_' : c == ' ' ? '%' : c;
  return p;
}

// True when a case that stands in the table has `name` for its attachment
// folder, and whenever the table cannot tell (no case_num column or table,
// a failed statement): the folder then stays.
bool folder_in_use(const objlist& list, const std::string& name) {
  const std::optional<dbconnection> c = connection_objects(list);
  const std::string column = objtext(list, "case_num.DBKEY");
  if (!c || column.empty() || !sql_table_ok(c->table) || !sql_column_ok(column)) return true;
  const std::string p = textnl_or_empty(folder_pattern(name));
  const std::string statement = "select " + column + " from " + c->table + " where (" + column + " like '" + p +
                                "' or " + column + " like '" + p + ".%')";
  const DriverReply r = kivodbcexec(nullptr, c->timeout, c->database, statement);
  if (r.rc != 0) {
    kivtrace("delete_case_attachments: '%s' stays: %s\n", name, r.odbcerror);
    return true;
  }
  const std::string found = r.odbcdata.value_or(std::string());
  RowWalk rows(found);
  for (std::optional<std::string_view> row = rows.next(); row; row = rows.next())
    if (attachfolder_name(getcol_or_empty(*row, 1)) == name) return true;
  return false;
}

}  // namespace

int delete_(objlist& list) {
  std::optional<dbconnection> c = connection_objects(list);
  if (!c) return -1;
  std::unique_ptr<packet> rec = obj2db(list);
  deletehandle h;
  set_connection(h, *c);
  h.rec = rec.get();
  h.shape = primary_func(list);
  if (handle_delete(h) != 0) {
    errmsg("Delete operation failed\n");
    return 1;
  }
  return 0;
}

bool delete_case_attachments(const objlist& list, std::string_view casenum) {
  const std::optional<std::string> name = attachfolder_name(casenum);
  const std::optional<std::string> folder = name ? case_attachment_folder(list, casenum) : std::nullopt;
  struct stat st {};
  if (!folder || ::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  FileLock lock;
  if (!lock.acquire_folder(*folder)) return false;
  if (folder_in_use(list, *name)) {
    kivtrace("delete_case_attachments: '%s' is another case's too\n", *folder);
    return false;
  }
  if (!remove_folder(*folder)) {
    kivtrace("delete_case_attachments: '%s' stays errno=%d\n", *folder, errno);
    return false;
  }
  return true;
}

}  // namespace kiv
