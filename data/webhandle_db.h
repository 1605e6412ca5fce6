// What a driver call gives back (DriverReply: its rows in `odbcdata`, its
// column names in `odbckey`, the database's error text in `odbcerror`) and
// the call in progress that builds it (DriverCall): the rows pass through a
// scratch file under the home's tmp folder on their way. Only the scratch
// file's stream buffer and the sweep of stale scratch files are kept for the
// process (scratch_files()).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/base/kivio.h"

namespace kiv {

// Size of the error text, its terminating NUL included: odbcerror never holds
// more than kOdbcErrorSize - 1 bytes.
inline constexpr size_t kOdbcErrorSize = 5120;

// Spare room readodbcfile leaves beyond a file's text.
inline constexpr size_t kOdbcDataSpare = 102400;

// The scratch file's stream buffer: a result of many rows goes out in few
// writes.
inline constexpr size_t kScratchBuffer = 64 * 1024;

// The reply of one driver call.
struct DriverReply {
  // 0 success; negative a failure, in the back end's codes.
  int rc = 0;
  // Rows of the result in row/column text, no header row; none when the
  // statement had no result columns (or the call failed).
  std::optional<std::string> odbcdata;
  // Column names of the result as one row ("^@" between, "^$" after); none
  // when there were no result columns.
  std::optional<std::string> odbckey;
  // The database's error messages; empty when none. Never more than
  // kOdbcErrorSize - 1 bytes.
  std::string odbcerror;
  // The name of the database product a describe reached, as its driver
  // reports it (ODBC's SQL_DBMS_NAME, such as "SQLite" or "PostgreSQL");
  // empty after any other call, and when the driver names none. The SQL
  // generator writes dates in the form that database orders.
  std::string dbms_name;
  // The rows a statement without result columns (an update, an insert, a
  // delete) changed, as the database counts them; none when the driver does
  // not say, and after any other call. A change that must have reached its
  // row reads it.
  std::optional<long long> rows_changed;
  // True when the call could not reach its database: no connection could be
  // made, or the one it had was lost (a connection error of the database,
  // SQLSTATE class 08, or a server that is shutting down or not yet up,
  // 57P01 to 57P03). A failure without it was the database's answer to the
  // statement.
  bool unreachable = false;
};

// What the driver calls of a process keep between them: the scratch file's
// stream buffer of kScratchBuffer bytes (made at the first call that needs
// it, lent to one call at a time), and whether this process's first call
// has seen to the sweep of stale scratch files (kOdbcSweepMarker). One
// instance per process; tests reset it with reset_scratch_files(), which
// closes nothing (no stream lives here).
struct ScratchFiles {
  std::unique_ptr<char[]> buffer;
  bool lent = false;
  bool swept = false;
};

ScratchFiles& scratch_files();

// Back to a new process's state: the sweep is due again.
void reset_scratch_files();

// The file under the home's tmp whose modification time says when the
// scratch files of killed calls were last cleared.
inline constexpr std::string_view kOdbcSweepMarker = ".odbcfile-swept";

// Where the row text of a driver call goes: into the scratch file, or, for
// a describe, whose one row of column types is all it writes, into memory,
// with no file made.
enum class CallRows { scratch_file, in_memory };

// How addk treats a column name: the ODBC back end lower-cases, the
// PostgreSQL back end keeps the case.
enum class KeyCase { lower, keep };

// One driver call in progress: the reply under construction and the scratch
// file its rows pass through. The file is closed and removed however the
// call ends, an Exit included. A back end makes one for each call, fills it
// and hands back finish(rc).
class DriverCall {
 public:
  // Starts the call (the system's initp): at the process's first call,
  // removes scratch files of earlier calls older than an hour (regular files
  // only, a bounded number a request; the tmp folder is looked through once
  // an hour, as kOdbcSweepMarker records, in parts of kSweepScan entries);
  // and, unless the rows stay in memory, creates the scratch file
  // "<home>/tmp/odbcfile.<time>.<pid>" (home = reqctx().nvhome). When the
  // file cannot be created it prints "Cannot open tmp file '%s'. errno=%d\n"
  // and ends the process with status -1.
  explicit DriverCall(CallRows rows = CallRows::scratch_file);
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  // The reply as it stands.
  DriverReply& reply() { return reply_; }

  // Appends a text to the scratch file (or the call's rows in memory); an
  // empty text writes nothing and gives -1, otherwise 0.
  int addd(std::string_view text);

  // Appends the row end "^$" to the scratch file.
  int dollard();

  // Appends a text to odbckey (starting it when none); an empty text is
  // ignored.
  void addk(std::string_view text, KeyCase keycase = KeyCase::lower);

  // Ends the key row: a trailing "^@" becomes "^$". Nothing when odbckey is
  // none or empty.
  void dollark();

  // Appends to odbcerror, dropping whatever would not fit in its size.
  void adderror(std::string_view text);

  // Rows kept in memory become odbcdata as they are. Otherwise reads the
  // scratch file into odbcdata through its open stream (flushed, then read
  // from the start; no second open), closes it and deletes it. False (and
  // odbcdata none) when the rows could not be written or read back whole:
  // a failed write is reported in odbcerror as
  // "Cannot write tmp file '%s'. errno=%d\n"; a failed read through errmsg,
  // as readodbcfile reports its failures, or as
  // "readodbcfile: can't read '%s' errno=%d\n".
  bool readback_odbcfile();

  // Closes the scratch file when it is open. False when a write to it failed
  // (the rows it holds are incomplete).
  bool closeodbcfile();

  // Deletes the scratch file when there is one; the name is forgotten.
  void removeodbcfile();

  // The scratch file's path (empty when there is none) and whether its
  // stream is open.
  const std::string& odbcfilename() const { return odbcfilename_; }
  bool scratch_open() const { return odbcfilep_ != nullptr; }

  // Ends the call: the scratch file goes, and the reply, with `rc`, is
  // handed out (the call keeps an empty one).
  DriverReply finish(int rc);

 private:
  void write_scratch(std::string_view text);

  DriverReply reply_;
  // The path, a buffer of the call's own when the process's is lent already
  // (declared before the stream, which it outlives), the open stream, and
  // the error of the first write that did not reach it (0 while every write
  // did).
  std::string odbcfilename_;
  std::unique_ptr<char[]> own_buffer_;
  bool borrowed_ = false;
  FilePtr odbcfilep_;
  int odbcfile_errno_ = 0;
  // A call without a scratch file (CallRows::in_memory) gathers its row
  // text here.
  bool rows_in_memory_ = false;
  std::string odbcrows_;
};

// Reads a whole file. Failures show "readodbcfile: can't stat '%s' errno=%d\n"
// or "Cannot open file <%s> \n" through errmsg and give none.
std::optional<std::string> readodbcfile(const std::string& path);

// Lower-cases a text in place and gives it back.
std::string& ToLower(std::string& text);

}  // namespace kiv
