// Adding a case: the add with its checks, hooks and mail, and the plain add
// that stores a record of any table without the help-desk rules.
#pragma once

#include "toolkit/objects/kivobj.h"

namespace kiv {

// A new case, in this order: hold_attachment_limit; its statement's shape
// (primary_func: a row-number column means no id is drawn; it travels in
// the add handle); the connection objects (-1); pre_add (-1 after "Pre
// submit failed\n"); a first packet (obj2db); the tk_pre_add hook with that
// packet as the record (1 when it refuses); the case number (casenum_manage)
// into case_num.VALUE; auto_match; the attachments staged
// (stage_attachments); the second packet, now with the number, matches and
// attachment fields; handle_add (1 after "submit operation failed\n"); the
// attachments put in the case's folder; the tk_post_add hook with the second
// packet (its result not judged); post_add; your_case_num.VALUE := the
// number; nvsend_mail. 0 added. The pre-add hook sees case_num as the form
// sent it; a refusal after the number was drawn leaves the counter advanced,
// but the table and the attachment folders as they were: the attachments
// become the case's only once its row stands.
// Ends the process, as its steps do: with status 0 after too many
// attachments (hold_attachment_limit, before anything is changed) or a
// sub-case number that cannot be drawn (casenum_manage); with status -1
// after "Fatel Error:Can't append to attachments\n" (stage_attachments,
// put_in_place) or a driver call's scratch file that cannot be made
// ("Cannot open tmp file '%s'. errno=%d\n", the driver call's start).
int add(objlist& list);

// The checks and defaults of a new case: slackvar (when slackvar.VALUE is
// set); enforce and blankform (-1 when either refuses); the status (empty:
// the open state; holding the open state's text anywhere: exactly the open
// state; else as submitted); the problem's stamp and fieldstamp;
// tk_autoassign and addclosedate (their results not looked at). 0 to go on.
int pre_add(objlist& list);

// The hook point after an add. 0.
int post_add(objlist& list);

// Stores a record of any table without the help-desk rules:
// hold_attachment_limit, enforce and blankform (-1), the connection objects
// (-1), fieldstamp, auto_match, the attachments staged (kAttachNewFolder:
// the record's case number is the form's own), the packet (obj2db),
// handle_add in primary_func's shape (1 after "submit operation failed\n"),
// the attachments put in place. No case number, hooks or mail. 0 stored.
// Ends the process as add does for attachments and the driver's scratch
// file.
int gadd(objlist& list);

}  // namespace kiv
