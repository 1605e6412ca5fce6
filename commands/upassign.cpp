// The assignment and release of a selection of cases.
#include "commands/upassign.h"

#include <memory>
#include <optional>

#include "commands/upskeleton.h"
#include "engine/upcommon_modify.h"
#include "engine/upcommon_query.h"
#include "engine/upflags.h"
#include "engine/upobjdb.h"
#include "engine/upprofile.h"
#include "engine/uprowwalk.h"
#include "engine/upstamp.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivsettings.h"
#include "toolkit/objects/kivobj.h"
#include "toolkit/objects/objprotect.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

constexpr std::string_view kNoRecords = "No records to Assign. Illogical condition. Please try again";
constexpr std::string_view kNotRead = "No records read from temp file. Illogical condition. Please try again";

// The status a case takes: the open status on release, the assigned status
// (when configured) on an assignment.
void set_status(objlist& objs, bool release) {
  // On release the status is always set: open_state.VALUE when the form has one, else the open
  // status from the settings.
  if (release) {
    const std::string open = objtext(objs, "open_state.VALUE");
    setobjvalue(objs, "status", open.empty() ? settings().openstate : open, Origin::config);
    return;
  }
  const std::string assigned = objtext(objs, "assigned_state.VALUE");
  // Without an assigned_state.VALUE the status is left as the case's row set it.
  if (!assigned.empty()) setobjvalue(objs, "status", assigned, Origin::config);
}

}  // namespace

int up_assign(const std::vector<std::string>& words, exlist* request) {
  // Only exactly three words with "-d" as the third mean a release; "-d" in any other place, or a
  // fourth word, still gives an assignment.
  const bool release = words.size() == 3 && words[2] == "-d";
  EngineFlags& flags = engineflags();
  flags.doingassign = kDoingAssign;
  objholder objs = handler_begin(words, {0, {}}, request, RequestCopy::all);
  if (!objs) objs = std::make_unique<objlist>();
  objlist& l = *objs;
  // A failure here stops the command before any case is touched.
  if (check_separators(request, l) != 0) {
    errmsg("Assign failed.Try Again.");
    return 1;
  }
  // The staff member is read before writeblankpage clears the form, and is kept for every row.
  const std::string staff = objtext(l, "assigned_to.VALUE");
  kivtrace("STAFFF=%s", staff);
  writeblankpage(l);

  const std::optional<std::string> text = selection_rows(l, kNoRecords, kNotRead, kNoRecords);
  if (!text) return -1;
  const std::string group = group_object(request);
  RowWalk rows(*text);
  const std::string header(rows.next().value_or(std::string_view()));
  for (std::optional<std::string_view> row = rows.next(); row; row = rows.next()) {
    // Each row is read with the key row in front, so readdb2obj can pair column names with values.
    std::string record = header;
    record += *row;
    // The row's own columns fill the addresses; none is left from the case
    // before.
    setobjvalue(l, "sub_e_mail", "", Origin::config);
    setobjvalue(l, "sa_e_mail", "", Origin::config);
    readdb2obj(l, record, request_record(group));
    setobjvalue(l, "row2form_rec", record, Origin::record);
    // The request is put on again after the row, so the form's values stand over the stored case.
    if (request) ex2obj(*request, *objs);
    if (!staff.empty()) {
      // A staff member is only set when no row-number object is configured.
      if (!row_number_of(l)) {
        setobjvalue(l, "assigned_to", staff, Origin::request);
        if (std::optional<std::string> profile = getdefuser(staff, kStaffProfile))
          defaultdb2obj(l, *profile, request_record(group));
      }
    } else {
      setobjvalue(l, "assigned_to", "", Origin::config);
    }
    set_status(l, release);
    flags.multiassignflag = 1;
    // A failure stops at this row: the cases before it stay changed and the later ones are not
    // tried.
    if (respond(l) != 0) {
      errmsg("Assign failed.Try Again.");
      return 1;
    }
  }
  // The page's own result is dropped; the command reports 0.
  handler_page(objs.get(), words);
  return 0;
}

}  // namespace kiv
