// Deleting the cases a form selects, and the attachment folder a deleted
// case leaves.
#pragma once

#include <string_view>

#include "toolkit/objects/kivobj.h"

namespace kiv {

// Deletes the cases the form selects (the system's `delete`): the connection
// objects (-1), every DBKEY object as a criterion (obj2db), handle_delete in
// primary_func's shape (1 after "Delete operation failed\n"). 0 deleted. A form
// whose criteria are all empty deletes nothing: the statement generator
// refuses a delete without a condition. Ends the process with status -1
// when the driver's scratch file cannot be made ("Cannot open tmp file
// '%s'. errno=%d\n", the driver call's start).
int delete_(objlist& list);

// After the case numbered `casenum` was deleted: its attachment folder under
// attachdir.VALUE goes with its files (never through a link), unless a case
// that stands still has that folder for its own, as the parent and the
// other sub-cases of a sub-case do (1234, 1234.1 and 1234.2 share 1234).
// The folder is locked (as attachments are stored under its lock) while the
// table is asked and the folder removed, so a sub-case added meanwhile
// either counts as standing or makes the folder anew. The folder stays
// whenever that cannot be told: no attachdir, a case number that makes no
// folder, no case_num column (its DBKEY), a failed statement. True when the
// folder went.
bool delete_case_attachments(const objlist& list, std::string_view casenum);

}  // namespace kiv
