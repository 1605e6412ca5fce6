// Folders removed with the files inside them, never through a link, and the
// sweep of the folders a killed writer left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "toolkit/base/kivfolder.h"
#include "toolkit/base/kivpath.h"

using namespace kiv;
namespace fs = std::filesystem;

namespace {

void two_hours_old(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

}  // namespace

// The files and links inside go (a link itself, never what it names); a
// folder that holds a folder stays, and so does a folder that is a link.
TEST(Folder, RemovedWithItsFilesNeverThroughALink) {
  kivtest::TempDir d;
  const std::string victim = d.write("victim/keep.txt", "keep");
  d.write("case/attach1_a.txt", "a");
  d.write("case/attachsize1_a.txt", "1 bytes");
  fs::create_symlink(d.str() + "/victim", d.str() + "/case/link");
  EXPECT_TRUE(remove_folder(d.str() + "/case"));
  EXPECT_FALSE(fs::exists(d.str() + "/case"));
  EXPECT_EQ(kivtest::read_file(victim), "keep");

  fs::create_directory_symlink(d.str() + "/victim", d.str() + "/linked");
  EXPECT_FALSE(remove_folder(d.str() + "/linked"));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(kivtest::read_file(victim), "keep");

  d.write("nested/inner/x", "x");
  d.write("nested/y", "y");
  EXPECT_FALSE(remove_folder(d.str() + "/nested"));
  EXPECT_EQ(kivtest::entries(d.str() + "/nested"), std::vector<std::string>{"inner"});
  EXPECT_TRUE(remove_folder(d.str() + "/not-there"));
}

// Only folders older than the age go; a fresh folder, a file and a link to
// an old folder stay.
TEST(Folder, StaleFoldersOfKilledWriters) {
  kivtest::TempDir d;
  const std::string parent = d.str() + "/.staging";
  d.write(".staging/101.aaaaaa/attach1_a.txt", "a");
  two_hours_old(parent + "/101.aaaaaa");
  d.write(".staging/102.bbbbbb/attach1_b.txt", "fresh");
  two_hours_old(d.write(".staging/stray", "x"));
  d.write("old/keep.txt", "keep");
  two_hours_old(d.str() + "/old");
  fs::create_directory_symlink(d.str() + "/old", parent + "/103.link");
  EXPECT_EQ(remove_stale_folders(parent, kStaleFileAge), 1);
  EXPECT_EQ(kivtest::entries(parent), (std::vector<std::string>{"102.bbbbbb", "103.link", "stray"}));
  EXPECT_EQ(kivtest::read_file(d.str() + "/old/keep.txt"), "keep");
  EXPECT_EQ(remove_stale_folders(d.str() + "/missing", kStaleFileAge), 0);
}
