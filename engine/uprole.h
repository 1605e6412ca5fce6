// What the road of a program's state file (its ROLE) changes in the case
// operations: on the users' road a signed-in user finds, sees and changes his
// own cases only, whatever the form sends, and reports under his own login;
// without a login that road shows no case at all. The other roads find every
// case. The start-up reads the role (reqctx().role).
#pragma once

#include <optional>
#include <string>

#include "data/packet.h"
#include "data/webhandle_db_ops.h"
#include "toolkit/objects/kivobj.h"

namespace kiv {

// The field whose value names a case's owner: the submitter.
inline constexpr std::string_view kOwnerField = "submitted_by";

// True while the program's state file binds the users' road (ROLE=user).
bool users_road();

// The criteria of a find on the users' road: the owner's column (the DBKEY
// of submitted_by) asks for exactly the request's login, in place of any
// criterion the form or a record gave for it, so that no criterion can widen
// the find. True when the find may run (on another road always, the
// criteria unchanged); false when the users' road has no login or the
// owner field no column: that find finds nothing.
bool own_cases_criteria(const objlist& list, packet& criteria);

// The rows of a find on the users' road whose owner is exactly the
// request's login (the database may compare text without regard to case or
// trailing blanks); the others are dropped. No login or no owner column
// drops them all. Other roads keep every row.
void keep_own_rows(const objlist& list, findreply& reply);

// The condition that keeps a statement of the engine's own to the request's
// cases: empty off the users' road; on it " and (<owner column>='<login>')",
// or none (no case may be read) without a login or an owner column.
std::optional<std::string> own_case_condition(const objlist& list);

// On the users' road with a login: submitted_by.VALUE := the login, whatever
// the form sent. Elsewhere nothing changes.
void own_submitter(objlist& list);

}  // namespace kiv
