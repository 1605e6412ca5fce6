// The users' road in the case operations: finds limited to the request's own
// cases, by their criteria and again by the rows that come back, and the
// login as the submitter of what the user reports.
#include "engine/uprole.h"

#include <optional>

#include "data/sql_pars.h"
#include "engine/uprowwalk.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivfmt.h"
#include "toolkit/security/security.h"
#include "toolkit/text/criterion.h"
#include "toolkit/text/kivtext.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

// The owner's column: the DBKEY of the owner field, or empty.
std::string owner_column(const objlist& list) { return objtext(list, std::string(kOwnerField) + ".DBKEY"); }

// The position (from 1) of `column` in a key row, compared without regard to
// case (the ODBC road names columns in lower case); 0 when it is not there.
int column_at(std::string_view keys, std::string_view column) {
  const int count = getcolcount(keys);
  for (int i = 1; i <= count; ++i)
    if (equal_nocase(getcol_or_empty(keys, i), column)) return i;
  return 0;
}

// A row of `keys`' shape without its columns named `column`.
std::string without_column(std::string_view keys, std::string_view row, std::string_view column) {
  std::string rest;
  const int count = getcolcount(keys);
  for (int i = 1; i <= count; ++i) {
    if (equal_nocase(getcol_or_empty(keys, i), column)) continue;
    const std::string value = getcol_or_empty(row, i);
    rest += kColSep;
    rest += value.empty() ? std::string(kEmptyCol) : value;
  }
  return rest;
}

}  // namespace

bool users_road() { return reqctx().role == Role::user; }

bool own_cases_criteria(const objlist& list, packet& criteria) {
  if (!users_road()) return true;
  const std::optional<std::string> login = getuserlogin();
  const std::string column = owner_column(list);
  const std::optional<std::string> mine = login ? literal_criterion(*login) : std::nullopt;
  if (!mine || column.empty()) {
    kivtrace("users' road: no login or no owner column, so no case is found\n");
    return false;
  }
  const std::string keys = getrow_or_empty(criteria.keys, 1), data = getrow_or_empty(criteria.data, 1);
  std::string new_keys = column + without_column(keys, keys, column);
  std::string new_data = *mine + without_column(keys, data, column);
  criteria.keys = new_keys + std::string(kRowEnd);
  criteria.data = new_data + std::string(kRowEnd);
  kivtrace("users' road: the find asks for the cases of '%s'\n", *login);
  return true;
}

void keep_own_rows(const objlist& list, findreply& reply) {
  if (!users_road() || !reply.data || !reply.keys) return;
  const std::optional<std::string> login = getuserlogin();
  const int at = column_at(getrow_or_empty(*reply.keys, 1), owner_column(list));
  std::string kept;
  RowWalk walk(*reply.data);
  while (const std::optional<std::string_view> row = walk.next()) {
    std::string owner = at > 0 ? getcol_or_empty(*row, at) : std::string();
    if (login && !owner.empty() && trimspace(owner) == *login) kept.append(*row);
  }
  if (kept.size() != reply.data->size()) kivtrace("users' road: rows of other submitters dropped\n");
  reply.data = std::move(kept);
}

std::optional<std::string> own_case_condition(const objlist& list) {
  if (!users_road()) return std::string();
  const std::optional<std::string> login = getuserlogin();
  const std::string column = owner_column(list);
  if (!login || column.empty() || !sql_column_ok(column)) return std::nullopt;
  return sformat(" and (%s='%s')", column, textnl_or_empty(*login));
}

void own_submitter(objlist& list) {
  if (!users_road()) return;
  if (const std::optional<std::string> login = getuserlogin())
    adduniqobj(list, std::string(kOwnerField) + ".VALUE", *login, Origin::request);
}

}  // namespace kiv
