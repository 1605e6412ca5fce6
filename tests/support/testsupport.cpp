// Shared test helpers (see testsupport.h).
#include "testsupport.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/flavour.h"
#include "platform/state.h"

namespace kivtest {

// Saves the variable's value before changing it, so the destructor can put back exactly what was
// there; a variable that was unset before is unset again, not set to an empty string.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedTz::ScopedTz(const std::string& zone) {
  // tzset makes the C library read TZ again; without it, local time conversions would keep the old
  // zone.
  tz_.emplace("TZ", zone);
  tzset();
}

ScopedTz::~ScopedTz() {
  // Resetting the optional runs ScopedEnv's destructor first, so the tzset after it reads the zone
  // as it was before.
  tz_.reset();
  tzset();
}

Gate::Gate() {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  read_ = ends[0];
  write_ = ends[1];
}

Gate::~Gate() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void Gate::wait() {
  char c;
  // Retries only reads interrupted by a signal; one byte, or end of file once every write end is
  // closed, lets the waiter through.
  while (::read(read_, &c, 1) < 0 && errno == EINTR) {
  }
}

void Gate::open() {
  // One byte for each waiter, so up to kWaiters blocked reads each take a byte and return; the
  // loop carries on after partial writes.
  const std::string bytes(kWaiters, 'x');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(write_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("gate write failed");
    done += static_cast<size_t>(n);
  }
}

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& base) {
  // mkdtemp replaces the six X's in the buffer with a unique suffix and creates the folder, so
  // templ must be writable.
  std::string templ = (base / "kivtest.XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream o(p, std::ios::binary);
  o << content;
  return p.string();
}

std::string read_file(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  std::stringstream s;
  s << i.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  // Sorted because directory_iterator gives no fixed order, and tests compare whole listings.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries_but(const std::string& folder, std::string_view skipped) {
  std::vector<std::string> names = entries(folder);
  // Removes every entry equal to the name; with no such entry the list stays as it was.
  std::erase(names, std::string(skipped));
  return names;
}

namespace {

// True when /proc/locks holds a blocked request ("->") of `pid` on the inode.
bool blocked_in_lock_list(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  // The colon anchors the match to the whole inode number: for inode 12, a field "08:01:4512" does
  // not end with ":12".
  const std::string ino = ":" + std::to_string(inode);
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string id, arrow, kind, mode, access, owner, where;
    // Blocked requests have "->" as their second word; held locks do not and are skipped.
    if (!(words >> id >> arrow) || arrow != "->") continue;
    if (!(words >> kind >> mode >> access >> owner >> where)) continue;
    if (owner == std::to_string(pid) && where.ends_with(ino)) return true;
  }
  return false;
}

}  // namespace

bool waits_for_lock(pid_t pid, const std::string& path, std::chrono::milliseconds limit) {
  struct stat st {};
  // With no file there is nothing to wait on, so the answer is false at once.
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (blocked_in_lock_list(pid, st.st_ino)) return true;
    siginfo_t info{};
    // WNOWAIT sees the exit without reaping it, so the parent can still collect the status later;
    // WNOHANG keeps each 2 ms poll from blocking.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool lock_free(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // LOCK_NB makes a held lock fail at once instead of blocking; closing the descriptor drops any
  // lock this probe took.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

StartedChild start_child(const std::function<std::string()>& fn, bool unprivileged) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(fds[0]);
    kiv::StringSink sink;
    kiv::set_out(&sink);
    if (unprivileged && ::geteuid() == 0) {
      // Groups and gid are dropped before uid, since after setuid they could no longer be changed;
      // exit status 3 makes finish_child throw.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    }
    std::string result;
    std::optional<int> st = exit_status([&] { result = fn(); });
    // The status line, one result line, then the page; finish_child splits at the first two
    // newlines, so the result must hold none.
    std::string report = (st ? std::to_string(*st) : std::string("none")) + "\n" + result + "\n" + sink.text();
    size_t done = 0;
    while (done < report.size()) {
      ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closes its write end so that its reads see end of file once the child exits.
  return {pid, fds[0]};
}

ChildRun finish_child(const StartedChild& child) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(child.from, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(child.from);
  int wst = 0;
  ::waitpid(child.pid, &wst, 0);
  // The child exits with 0 even when fn ended with kiv::Exit, so any other outcome is a failure of
  // the child itself.
  if (!WIFEXITED(wst) || WEXITSTATUS(wst) != 0) throw std::runtime_error("child failed");
  ChildRun r;
  size_t nl = text.find('\n');
  const std::string head = text.substr(0, nl);
  // A report "2\nok\n<p>" gives status 2, result "ok" and page "<p>".
  if (head != "none") r.status = std::stoi(head);
  size_t nl2 = text.find('\n', nl + 1);
  r.result = text.substr(nl + 1, nl2 - nl - 1);
  r.page = text.substr(nl2 + 1);
  return r;
}

ChildRun in_child(const std::function<std::string()>& fn, bool unprivileged) {
  return finish_child(start_child(fn, unprivileged));
}

namespace {
void reset_all() {
  kiv::reset_process_state();
  kiv::set_platform(kiv::Platform::windows);
}
}  // namespace

void KivTest::SetUp() {
  reset_all();
  kiv::set_out(&out_);
  kiv::set_err(&err_);
}

void KivTest::TearDown() {
  // Output is unhooked before the reset, so no process-wide pointer outlives this fixture's sinks.
  kiv::set_out(nullptr);
  kiv::set_err(nullptr);
  reset_all();
}

}  // namespace kivtest
