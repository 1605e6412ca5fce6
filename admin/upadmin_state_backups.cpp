// The backups that the administration's saves leave under the home's tmp
// folder (upadmin_state.h): each save of an object file keeps the newest
// ones of that file and removes those beyond them or too old, a bounded
// number at a time and never through a link.
#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "admin/upadmin_state.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivpath.h"

namespace kiv {

namespace {

// One backup: its entry name, its time of last change (to the nanosecond,
// as far as the file system keeps it) and what its name says (the time of
// the save and the number added to a taken name).
struct Backup {
  std::string entry;
  std::time_t changed = 0;
  long changed_ns = 0;
  long long made = 0;
  long long n = 0;
};

// The number a part of a name is when it is all digits (at most 18 of
// them), else -1.
long long digits(std::string_view part) {
  if (part.empty() || part.size() > 18) return -1;
  long long v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Whether `entry` is a backup's name of the object file `name`:
// "<name>.<time>" or "<name>.<time>.<n>"; fills what the name says.
bool backup_name(std::string_view entry, std::string_view name, Backup& b) {
  if (entry.size() <= name.size() + 1 || !entry.starts_with(name) || entry[name.size()] != '.') return false;
  const std::string_view rest = entry.substr(name.size() + 1);
  const size_t dot = rest.find('.');
  b.made = digits(rest.substr(0, dot));
  b.n = dot == std::string_view::npos ? 0 : digits(rest.substr(dot + 1));
  return b.made >= 0 && b.n >= 0;
}

// The backups of `name` in the open folder `dir` (regular files only).
std::vector<Backup> list_backups(int dir, std::string_view name) {
  std::vector<Backup> found;
  const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!d) {
    if (copy >= 0) ::close(copy);
    return found;
  }
  while (const dirent* e = ::readdir(d)) {
    Backup b;
    struct stat st;
    if (!backup_name(e->d_name, name, b)) continue;
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    b.entry = e->d_name;
    b.changed = st.st_mtim.tv_sec;
    b.changed_ns = st.st_mtim.tv_nsec;
    found.push_back(std::move(b));
  }
  ::closedir(d);
  return found;
}

}  // namespace

int sweep_backups(std::string_view name) {
  const std::string folder = reqctx().nvhome + "/tmp";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  std::vector<Backup> backups = list_backups(dir, name);
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
    return std::tie(a.changed, a.changed_ns, a.made, a.n) > std::tie(b.changed, b.changed_ns, b.made, b.n);
  });
  const std::time_t oldest = std::time(nullptr) - static_cast<std::time_t>(kBackupAge.count());
  int removed = 0;
  for (size_t i = 0; i < backups.size() && removed < kSweepBound; ++i) {
    const bool kept = i < static_cast<size_t>(kBackupsKept) && backups[i].changed >= oldest;
    if (!kept && ::unlinkat(dir, backups[i].entry.c_str(), 0) == 0) ++removed;
  }
  ::close(dir);
  return removed;
}

}  // namespace kiv
