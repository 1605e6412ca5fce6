// The removal of a folder with its files, and the sweep of stale folders.
#include "toolkit/base/kivfolder.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv {

namespace {

// Opens a folder for reading its entries, never through a link. -1 (errno
// set; ENOTDIR for a link or anything that is no folder) when it cannot.
int open_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
  return fd;
}

// The names inside the folder open at `dir` (without "." and ".."); the
// descriptor stays open for the caller. False (errno set) when they cannot
// be read.
bool entry_names(int dir, std::vector<std::string>& names) {
  const int listing = ::dup(dir);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    const int e = errno;
    if (listing >= 0) ::close(listing);
    errno = e;
    return false;
  }
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int e = errno;
  ::closedir(d);
  errno = e;
  return e == 0;
}

// Removes the entries of the folder open at `dir` that are no folder; false
// (errno set) when one of them stays or a folder is among them.
bool remove_entries(int dir) {
  std::vector<std::string> names;
  if (!entry_names(dir, names)) return false;
  bool all = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) all = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      errno = ENOTEMPTY;
      all = false;
      continue;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) all = false;
  }
  return all;
}

}  // namespace

bool remove_folder(const std::string& folder) {
  const int dir = open_folder(folder);
  if (dir < 0) return errno == ENOENT;
  const bool emptied = remove_entries(dir);
  const int e = errno;
  ::close(dir);
  if (!emptied) {
    errno = e;
    return false;
  }
  // A link put in the folder's place meanwhile is not removed: rmdir takes
  // only a folder.
  return ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

int remove_stale_folders(const std::string& parent, std::chrono::seconds age) {
  const int dir = open_folder(parent);
  if (dir < 0) return 0;
  std::vector<std::string> names;
  const bool listed = entry_names(dir, names);
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
  int removed = 0;
  for (const std::string& name : names) {
    if (!listed) break;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_mtime >= before)
      continue;
    if (remove_folder(parent + "/" + name)) ++removed;
  }
  ::close(dir);
  return removed;
}

}  // namespace kiv
