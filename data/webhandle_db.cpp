// A driver call in progress and the reply it fills: the scratch file that
// receives a result's rows, the key row of column names, the bounded error
// text, and the read-back of the rows into odbcdata.
#include "data/webhandle_db.h"
#include "platform/state.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exit.h"
#include "platform/output.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivpath.h"
#include "toolkit/base/kivsettings.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

ScratchFiles& scratch_files() {
  static ScratchFiles f;
  KIV_REGISTER_RESET(&reset_scratch_files);
  return f;
}

void reset_scratch_files() { scratch_files().swept = false; }

namespace {

// Opens the scratch file for reading and writing, truncated, with `buffer`
// (kScratchBuffer bytes) as its stream's buffer. It is private to this
// process: created with mode 0600 and never through a symbolic link.
FilePtr create_scratch(const std::string& path, char* buffer) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  // A result of many rows goes out in few writes. (Without a buffer of its
  // own, stdio would take one of the file system's block size.)
  std::setvbuf(f, buffer, _IOFBF, kScratchBuffer);
  return FilePtr(f);
}

// Reads the whole of the open scratch file, whatever its stream's position,
// into a text with kOdbcDataSpare bytes of room beyond it. The failures are
// readodbcfile's, and a read that ends before the file does.
std::optional<std::string> read_scratch(std::FILE* f, const std::string& path) {
  const int fd = ::fileno(f);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    errmsg("readodbcfile: can't stat '%s' errno=%d\n", path, errno);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size) + kOdbcDataSpare);
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errmsg("readodbcfile: can't read '%s' errno=%d\n", path, n < 0 ? errno : EIO);
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
  return text;
}

// Scratch files of calls that were killed are cleared now and then; a
// process looks at the marker at its first call only.
void sweep_once() {
  ScratchFiles& f = scratch_files();
  if (f.swept) return;
  static constexpr std::string_view kPrefix[] = {"odbcfile."};
  remove_stale_files(reqctx().nvhome + "/tmp",
                     {.prefixes = kPrefix,
                      .age = kStaleFileAge,
                      .marker = kOdbcSweepMarker,
                      .interval = kStaleFileAge,
                      .made_at = [](std::string_view name) { return time_in_name(name, "odbcfile.", 0); }});
  f.swept = true;
}

}  // namespace

DriverCall::DriverCall(CallRows rows) {
  sweep_once();
  if (rows == CallRows::in_memory) {
    rows_in_memory_ = true;
    return;
  }
  odbcfilename_ = sformat("%s/tmp/odbcfile.%d.%d", reqctx().nvhome, static_cast<long long>(std::time(nullptr)),
                          static_cast<int>(::getpid()));
  // The process's buffer is lent to one call at a time; a call that starts
  // while another holds it gets one of its own.
  ScratchFiles& f = scratch_files();
  char* buffer = nullptr;
  if (!f.lent) {
    if (!f.buffer) f.buffer = std::make_unique_for_overwrite<char[]>(kScratchBuffer);
    buffer = f.buffer.get();
  } else {
    own_buffer_ = std::make_unique_for_overwrite<char[]>(kScratchBuffer);
    buffer = own_buffer_.get();
  }
  odbcfilep_ = create_scratch(odbcfilename_, buffer);
  if (!odbcfilep_) {
    pagef("Cannot open tmp file '%s'. errno=%d\n", odbcfilename_, errno);
    throw Exit{-1};
  }
  if (!own_buffer_) f.lent = borrowed_ = true;
}

DriverCall::~DriverCall() {
  // The stream goes before the buffer is given back.
  closeodbcfile();
  removeodbcfile();
}

void DriverCall::write_scratch(std::string_view text) {
  if (text.empty()) return;
  if (rows_in_memory_) {
    odbcrows_.append(text);
    return;
  }
  if (!odbcfilep_) return;
  if (std::fwrite(text.data(), 1, text.size(), odbcfilep_.get()) != text.size() && odbcfile_errno_ == 0)
    odbcfile_errno_ = errno ? errno : EIO;
}

int DriverCall::addd(std::string_view text) {
  if (text.empty()) return -1;
  write_scratch(text);
  return 0;
}

int DriverCall::dollard() {
  write_scratch(kRowEnd);
  return 0;
}

void DriverCall::addk(std::string_view text, KeyCase keycase) {
  if (text.empty()) return;
  std::optional<std::string>& key = reply_.odbckey;
  if (!key) key.emplace();
  std::string piece(text);
  if (keycase == KeyCase::lower) ToLower(piece);
  key->append(piece);
}

void DriverCall::dollark() {
  std::optional<std::string>& key = reply_.odbckey;
  if (!key || key->empty()) return;
  if (key->ends_with(kColSep)) key->resize(key->size() - kColSep.size());
  key->append(kRowEnd);
}

void DriverCall::adderror(std::string_view text) {
  std::string& e = reply_.odbcerror;
  size_t room = kOdbcErrorSize - 1 - std::min(e.size(), kOdbcErrorSize - 1);
  e.append(text.substr(0, room));
}

bool DriverCall::closeodbcfile() {
  if (!odbcfilep_) return odbcfile_errno_ == 0;
  if (std::fclose(odbcfilep_.release()) != 0 && odbcfile_errno_ == 0) odbcfile_errno_ = errno ? errno : EIO;
  if (borrowed_) {
    scratch_files().lent = false;
    borrowed_ = false;
  }
  return odbcfile_errno_ == 0;
}

void DriverCall::removeodbcfile() {
  if (odbcfilename_.empty()) return;
  ::unlink(odbcfilename_.c_str());
  odbcfilename_.clear();
}

bool DriverCall::readback_odbcfile() {
  if (rows_in_memory_) {
    reply_.odbcdata = std::move(odbcrows_);
    odbcrows_.clear();
    rows_in_memory_ = false;
    return true;
  }
  // The rows are read back through the stream that wrote them: flushed, then
  // read from the start of the file.
  if (odbcfilep_ && std::fflush(odbcfilep_.get()) != 0 && odbcfile_errno_ == 0)
    odbcfile_errno_ = errno ? errno : EIO;
  if (odbcfile_errno_ != 0) {
    adderror(sformat("Cannot write tmp file '%s'. errno=%d\n", odbcfilename_, odbcfile_errno_));
    closeodbcfile();
    removeodbcfile();
    reply_.odbcdata.reset();
    return false;
  }
  reply_.odbcdata = odbcfilep_ ? read_scratch(odbcfilep_.get(), odbcfilename_) : readodbcfile(odbcfilename_);
  closeodbcfile();
  removeodbcfile();
  return reply_.odbcdata.has_value();
}

DriverReply DriverCall::finish(int rc) {
  closeodbcfile();
  removeodbcfile();
  reply_.rc = rc;
  return std::move(reply_);
}

std::optional<std::string> readodbcfile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    errmsg("readodbcfile: can't stat '%s' errno=%d\n", path, errno);
    return std::nullopt;
  }
  FilePtr f = open_file(path, "rb");
  if (!f) {
    errmsg("Cannot open file <%s> \n", path);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size) + kOdbcDataSpare);
  text.resize(static_cast<size_t>(st.st_size));
  size_t n = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), f.get());
  text.resize(n);
  return text;
}

std::string& ToLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace kiv
