// Record locks: before a modify or a respond writes a case, check_lock reads
// the record again and compares it with the record the form was built from
// (row2form_rec.VALUE). A record that another request changed or deleted
// meanwhile stops the request. The record it read goes back to the operation
// that called it, as the old record of the update, with the record's lock:
// held from before the read until the update is written, it makes the check
// and the write one step, so that of two requests sent from one form only
// the first is written and the second is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/packet.h"
#include "toolkit/base/kivlock.h"
#include "toolkit/objects/kivobj.h"

namespace kiv {

// What check_lock gives: `result` 0 when the record is unchanged, else the
// driver's non-zero result or -1 (see check_lock); `stored` the record read
// from the database, its column names as one row in `keys` and its data row
// in `data` (row/column text as the driver gave them), present only when the
// check read the row. A modify or respond takes it as the old record.
// `held` is the record's lock (record_lockfile), held until the caller has
// written its change and releases it (or until the LockCheck goes).
struct LockCheck {
  int result = 0;
  std::optional<packet> stored;
  FileLock held;
};

// How many lock files the records share: a record's lock is the file of its
// id_num modulo this number, so the files stay few however many cases there
// are (two records that share one only wait for each other a moment).
inline constexpr int kRecordLocks = 64;

// The lock file of the record of this id_num (digits):
// "<home>/tmp/record<n>.lock", n = the id modulo kRecordLocks.
std::string record_lockfile(std::string_view id);

// Refuses a change because the record changed (or went) since the form was
// built: shows the lock message and ends the process with status -1.
[[noreturn]] void refuse_changed_record();

// Compares the two texts reduced to their letters (A to Z, a to z; every
// other character dropped): <0, 0 or >0 as strcmp of the reduced texts.
int spacestrcmp(std::string_view a, std::string_view b);

// Takes the record's lock (record_lockfile of the form's id_num, waiting at
// most engineclock().record_wait), reads the record whose id_num the form's
// record holds from the table of the connection objects and compares it
// column by column with the form's record: a column counts as changed when
// the texts differ and also differ in their letters (spacestrcmp). A column
// of the result that the form's record lacks is compared as an empty value.
// 0: unchanged (the record read is in `stored`, the lock in `held`). The
// driver's non-zero result after "SQL Error: '%s'\n", or -1 after the
// generator's refusal of the table name: the caller goes on without the
// check (and without a record to change).
// Ends the process with status -1 after its message for a missing connection
// object, a missing or malformed form record, an id_num that is not a whole
// number, a lock that cannot be taken ("Can't lock file <%s> errno=%d\n"),
// and a record changed or deleted since the form was built (also when its
// lock stayed taken past the wait: another change of it is under way), and
// when the driver's scratch file cannot be made ("Cannot open tmp file
// '%s'. errno=%d\n", kivodbcexec).
LockCheck check_lock(const objlist& list);

}  // namespace kiv
