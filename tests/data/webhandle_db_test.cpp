// A driver call and its reply: the key row, the bounded error text, the
// scratch file's read-back, its failures and its removal on every path, and
// the interface without a back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "data/dbdriver.h"
#include "data/webhandle_db.h"
#include "platform/exit.h"
#include "support/testsupport.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivsettings.h"

using namespace kiv;
namespace fs = std::filesystem;

namespace {


class DriverCallTest : public kivtest::KivTest {
 protected:
  void SetUp() override {
    KivTest::SetUp();
    fs::create_directories(home_.path() / "tmp");
    reqctx().nvhome = home_.str();
  }
  kivtest::TempDir home_;
};

}  // namespace

TEST_F(DriverCallTest, KeyRowLowerCasedOrKeptAndEnded) {
  {
    DriverCall call;
    call.dollark();
    EXPECT_FALSE(call.reply().odbckey.has_value());
    for (const char* n : {"Id_Num", "^@", "", "TITLE", "^@"}) call.addk(n);
    call.dollark();
    EXPECT_EQ(call.reply().odbckey, "id_num^@title^$");
  }
  DriverCall call;
  call.addk("CaseNo", KeyCase::keep);
  call.addk("^@", KeyCase::keep);
  call.dollark();
  EXPECT_EQ(call.reply().odbckey, "CaseNo^$");
}

TEST_F(DriverCallTest, ScratchFileNamedByHomeTimeAndProcessAndReadBack) {
  DriverCall call;
  const std::string name = call.odbcfilename();
  EXPECT_TRUE(name.starts_with(home_.str() + "/tmp/odbcfile."));
  EXPECT_TRUE(name.ends_with("." + std::to_string(::getpid())));
  EXPECT_FALSE(call.reply().odbcdata.has_value());
  EXPECT_EQ(call.addd(""), -1);
  EXPECT_EQ(call.addd("a"), 0);
  call.addd("^@");
  // A value longer than the stream's buffer: the rows are read back whole
  // after part of them went out before the rest.
  const std::string big(70000, 'v');
  call.addd(big);
  call.dollard();
  call.addd("z");
  call.dollard();
  ASSERT_TRUE(call.readback_odbcfile());
  EXPECT_EQ(call.reply().odbcdata, "a^@" + big + "^$z^$");
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(call.scratch_open());
  const DriverReply reply = call.finish(-3);
  EXPECT_EQ(reply.rc, -3);
  EXPECT_EQ(reply.odbcdata, "a^@" + big + "^$z^$");
}

// A describe's row stays in memory: no file is made, so a tmp folder that
// cannot take one does not stop it.
TEST_F(DriverCallTest, RowsInMemoryNeedNoScratchFile) {
  fs::remove_all(home_.path() / "tmp");
  {
    DriverCall call(CallRows::in_memory);
    EXPECT_FALSE(call.reply().odbcdata.has_value());
    EXPECT_EQ(call.odbcfilename(), "");
    call.addd("INT");
    call.addd("^@");
    call.addd("CHAR");
    call.dollard();
    ASSERT_TRUE(call.readback_odbcfile());
    EXPECT_EQ(call.reply().odbcdata, "INT^@CHAR^$");
  }
  // The next call writes its file again.
  fs::create_directories(home_.path() / "tmp");
  DriverCall call;
  call.addd("1");
  call.dollard();
  ASSERT_TRUE(call.readback_odbcfile());
  EXPECT_EQ(call.reply().odbcdata, "1^$");
  EXPECT_EQ(kivtest::entries(home_.str() + "/tmp"), std::vector<std::string>{});
}

// The scratch file goes however a call ends: a call that ends the process
// on its way leaves none behind and gives the process's buffer back.
TEST_F(DriverCallTest, ScratchFileGoesWhenTheCallEndsTheProcess) {
  std::string name;
  try {
    DriverCall call;
    name = call.odbcfilename();
    call.addd("lost");
    EXPECT_TRUE(scratch_files().lent);
    throw Exit{-1};
  } catch (const Exit&) {
  }
  EXPECT_FALSE(name.empty());
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(scratch_files().lent);
  EXPECT_EQ(kivtest::entries(home_.str() + "/tmp"), std::vector<std::string>{std::string(kOdbcSweepMarker)});
}

// Rows that do not all reach the scratch file (here a file size limit) are
// no result: the call says why in odbcerror and leaves no file behind.
TEST_F(DriverCallTest, RowsThatCannotBeWrittenAreReportedAndTheFileGoes) {
  auto under_a_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    DriverCall call;
    const std::string name = call.odbcfilename();
    call.addd(std::string(5000, 'x'));  // held in the stream until the read-back
    call.dollard();
    const bool read = call.readback_odbcfile();
    const bool said = call.reply().odbcerror == "Cannot write tmp file '" + name + "'. errno=27\n";
    const bool none = !call.reply().odbcdata.has_value();
    const bool tidy = kivtest::entries(home_.str() + "/tmp") == std::vector<std::string>{std::string(kOdbcSweepMarker)};
    _exit(!read && said && none && tidy ? 0 : 3);
  };
  EXPECT_EXIT(under_a_limit(), ::testing::ExitedWithCode(0), "");
}

// The scratch files of calls that were killed: the next call clears those
// an hour old (regular files only, never through a link), looking through
// tmp at most once an hour.
TEST_F(DriverCallTest, StaleScratchFilesOfKilledCallsGo) {
  auto aged = [](const std::string& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
  };
  aged(home_.write("tmp/odbcfile.1700000000.4242", ""));
  home_.write("tmp/odbcfile.1800000000.4343", "a call under way");
  aged(home_.write("tmp/tmp_datafile.1.2", "another writer's"));
  const std::string victim = home_.write("victim", "keep");
  aged(victim);
  fs::create_symlink(victim, home_.str() + "/tmp/odbcfile.link");
  {
    DriverCall call;
    const std::string own = fs::path(call.odbcfilename()).filename().string();
    std::vector<std::string> left{std::string(kOdbcSweepMarker), "odbcfile.1800000000.4343", "odbcfile.link", own,
                                  "tmp_datafile.1.2"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(kivtest::entries(home_.str() + "/tmp"), left);
    EXPECT_EQ(kivtest::read_file(victim), "keep");
  }
  EXPECT_TRUE(scratch_files().swept);
  // Swept lately: the next calls in the hour do not look.
  aged(home_.write("tmp/odbcfile.1700000001.4444", ""));
  { DriverCall call; }
  EXPECT_TRUE(fs::exists(home_.str() + "/tmp/odbcfile.1700000001.4444"));
}

TEST_F(DriverCallTest, ErrorTextIsBounded) {
  {
    DriverCall call;
    call.adderror(std::string(5000, 'a'));
    call.adderror(std::string(500, 'b'));
    call.adderror("more");
    EXPECT_EQ(call.reply().odbcerror.size(), kOdbcErrorSize - 1);
    EXPECT_EQ(call.reply().odbcerror.substr(5000), std::string(kOdbcErrorSize - 1 - 5000, 'b'));
  }
  DriverCall call;
  EXPECT_EQ(call.reply().odbcerror, "");
}

TEST_F(DriverCallTest, ReadodbcfileFailures) {
  std::string missing = home_.str() + "/none";
  EXPECT_FALSE(readodbcfile(missing).has_value());
  EXPECT_EQ(page(), "<PRE>\nreadodbcfile: can't stat '" + missing + "' errno=2\n</PRE>\n");
  EXPECT_EQ(readodbcfile(home_.write("data", "x^$")), "x^$");
}

TEST_F(DriverCallTest, LinuxFlavourWithoutBackEndRunsNothing) {
  set_platform(Platform::linux);
  EXPECT_EQ(driver_for(Platform::linux), nullptr);
  const DriverReply r = kivodbcexec(nullptr, 0, "db", "select 1");
  EXPECT_EQ(r.rc, -1);
  EXPECT_FALSE(r.odbcdata.has_value());
  EXPECT_EQ(r.odbcerror, "No database driver in this program\n");
  EXPECT_TRUE(r.unreachable);
  EXPECT_EQ(kivodbcinfo(nullptr, 0, "db", "select 1").rc, -1);
  EXPECT_EQ(driver_for(Platform::windows), &odbc_driver());
}
