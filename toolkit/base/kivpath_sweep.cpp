// The sweep of stale files (kivpath.h): what killed writers left and what
// outlived its use, removed a bounded number at a time, never through a link,
// with a marker that paces the sweep of a big folder and keeps its place
// there, so that no single request pays for the whole folder.
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output.h"
#include "toolkit/base/kivpath.h"

namespace kiv {

namespace {

// How far ahead of the clock a time in a name may lie and still be believed
// (a clock set back a little); a name further ahead says nothing.
constexpr std::time_t kClockSlack = 24 * 3600;

// An open folder: the descriptor that the checks and removals go by, and a
// listing read through a copy of it, opened when first asked for (a sweep
// that is not due reads none).
class Folder {
 public:
  explicit Folder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() {
    if (listing_) ::closedir(listing_);
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The listing, or nullptr when it cannot be opened.
  DIR* listing() {
    if (listing_ || fd_ < 0) return listing_;
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    listing_ = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing_ && copy >= 0) ::close(copy);
    return listing_;
  }

 private:
  int fd_;
  DIR* listing_ = nullptr;
};

// What a marker says: whether a sweep is due, and where in the listing the
// pass that is under way goes on (0: from the start).
struct Place {
  bool due = true;
  long offset = 0;
};

// The marker `name` of the open folder: not due when it is a regular file
// changed since `since`; else due, from the place its text holds.
Place marker_place(int dir, const std::string& name, std::time_t since) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  if (st.st_mtime >= since) return {.due = false};
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char text[24];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  Place p;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    const long digit = text[i] - '0';
    if (p.offset > (LONG_MAX - digit) / 10) return {};  // no place a listing gave: from the start
    p.offset = p.offset * 10 + digit;
  }
  return p;
}

// Records the end of a call in the marker: the place the next call goes on
// from, with the marker's time at 0 so that it stays due, or (offset 0) a
// pass that has reached the end, with no text and the time `now`. A marker
// that cannot be written (a link stands there, the folder is not writable)
// is left as it is.
void mark_place(int dir, const std::string& name, long offset, std::time_t now) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  const std::string text = offset > 0 ? std::to_string(offset) : std::string();
  if (::ftruncate(fd, 0) == 0 && write_all(fd, text)) {
    const std::time_t at = offset > 0 ? 0 : now;
    const struct timespec times[2] = {{at, 0}, {at, 0}};
    ::futimens(fd, times);
  }
  ::close(fd);
}

// Whether the sweep looks at the entry `name` at all, by its name.
bool candidate(const StaleFiles& w, std::string_view name) {
  if (name == "." || name == ".." || name == w.marker) return false;
  if (!w.prefixes.empty()) {
    bool prefixed = false;
    for (std::string_view p : w.prefixes) prefixed = prefixed || name.starts_with(p);
    if (!prefixed) return false;
  }
  return !w.accept || w.accept(name);
}

// True when the name says its file was made at or after `before` (and not
// implausibly far ahead of `now`): a file that cannot be stale yet.
bool young_by_name(const StaleFiles& w, std::string_view name, std::time_t before, std::time_t now) {
  if (!w.made_at) return false;
  const std::time_t t = w.made_at(name);
  return t >= before && t <= now + kClockSlack;
}

// True when the entry `name` of the open folder is a regular file (never
// what a link names) last changed before `before`.
bool old_file(int dir, const char* name, std::time_t before) {
  struct stat st;
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime < before;
}

// Removes the stale entry `name` and its companion: the number removed.
int remove_entry(int dir, const StaleFiles& w, const char* name) {
  if (::unlinkat(dir, name, 0) != 0) return 0;
  if (w.companion.empty()) return 1;
  std::string side(name);
  side += w.companion;
  struct stat st;
  const bool gone = ::fstatat(dir, side.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                    ::unlinkat(dir, side.c_str(), 0) == 0;
  return gone ? 2 : 1;
}

// What one call did: files removed, entries looked at, and whether the
// listing reached its end.
struct Pass {
  int removed = 0;
  int looked = 0;
  bool ended = false;
};

// Reads the listing from where it stands, removing the stale files it
// finds, until its end, `w.bound` removals or `scan` entries (0: no limit).
Pass sweep_listing(Folder& f, const StaleFiles& w, std::time_t now, int scan) {
  const std::time_t before = now - static_cast<std::time_t>(w.age.count());
  Pass p;
  while (p.removed < w.bound && (scan <= 0 || p.looked < scan)) {
    const dirent* e = ::readdir(f.listing());
    if (!e) {
      p.ended = true;
      break;
    }
    ++p.looked;
    // Links and folders are known by their entry on most file systems.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    const std::string_view name = e->d_name;
    if (!candidate(w, name) || young_by_name(w, name, before, now)) continue;
    if (!old_file(f.fd(), e->d_name, before) || (w.keep && w.keep(name))) continue;
    p.removed += remove_entry(f.fd(), w, e->d_name);
  }
  return p;
}

}  // namespace

int remove_stale_files(const std::string& folder, std::string_view prefix, std::chrono::seconds age,
                       std::string_view marker) {
  const std::string_view prefixes[] = {prefix};
  return remove_stale_files(folder, {.prefixes = prefixes, .age = age, .marker = marker, .interval = age});
}

int remove_stale_files(const std::string& folder, const StaleFiles& which) {
  Folder f(folder);
  if (!f.is_open()) return 0;
  const std::time_t now = std::time(nullptr);
  if (which.marker.empty()) return f.listing() ? sweep_listing(f, which, now, 0).removed : 0;
  const std::string marker(which.marker);
  const Place place = marker_place(f.fd(), marker, now - static_cast<std::time_t>(which.interval.count()));
  if (!place.due || !f.listing()) return 0;
  if (place.offset > 0) ::seekdir(f.listing(), place.offset);
  const Pass p = sweep_listing(f, which, now, kSweepScan);
  mark_place(f.fd(), marker, p.ended ? 0 : ::telldir(f.listing()), now);
  return p.removed;
}

std::time_t time_in_name(std::string_view name, std::string_view prefix, int n) {
  if (!name.starts_with(prefix)) return 0;
  std::string_view rest = name.substr(prefix.size());
  for (int i = 0; i < n; ++i) {
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return 0;
    rest.remove_prefix(dot + 1);
  }
  const std::string_view part = rest.substr(0, rest.find('.'));
  if (part.empty() || part.size() > 12) return 0;
  std::time_t t = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    t = t * 10 + (c - '0');
  }
  return t;
}

}  // namespace kiv
