// Changes of one case by many processes at once, on a road to a database:
// modifies by its submitter and answers by staff, sent from one form all at
// once (one is written, every other is refused with the lock message), or
// each from a form opened afresh and sent again after a refusal (every note
// a success page promised is stored); and a change whose row went between
// its check and its update (by a road that takes no record lock), which is
// refused, not shown as saved. A suite instantiates the cases for the roads
// its programs take (the engine suite the two ODBC roads, the Linux suite
// libpq).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/upcommon_modify.h"
#include "platform/output.h"
#include "support/testsupport.h"
#include "tests/engine/casetest.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivfmt.h"

namespace casetest {

class ConcurrentChanges : public CaseHome, public ::testing::WithParamInterface<kivtest::Road> {
 protected:
  ConcurrentChanges() : CaseHome(GetParam()) {}

  void SetUp() override {
    CaseHome::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("insert into cases (id_num, case_num, status, submitted_by, category, problem) values "
         "(1, '1000', 'Open', 'alice', 'Hardware', 'It jams.')");
  }

  static constexpr int kProcesses = 16;

  // The note of process `i`; no note is part of another.
  static std::string note(int i) { return kiv::sformat("note%02d;", i); }

  // One change of case 1 from the form `shown` by process `i`: even ones
  // modify it as its submitter, with their note as the problem; odd ones
  // answer it as staff, with their note as the resolution. The status it
  // ends with: 0 saved, -1 refused. Its page is `last_page_`, and goes on
  // to the page as well.
  int change(int i, const std::string& shown) {
    reload();
    clear_output();
    kiv::StringSink sink;
    kiv::Sink* before = kiv::set_out(&sink);
    const bool answer = i % 2 == 1;
    kiv::reqctx().remote_user = answer ? "sam" : "alice";
    form("row2form_rec", shown);
    form("submitted_by", "alice");
    if (answer) form("case_num", "1000");
    form(answer ? "resolution" : "problem", note(i));
    int result = 99;
    const std::optional<int> ended =
        kivtest::exit_status([&] { result = answer ? kiv::respond(list()) : kiv::modify(list()); });
    kiv::set_out(before);
    last_page_ = sink.text();
    if (before) *before << last_page_;
    return ended ? *ended : result;
  }
  std::string last_page_;

  // The texts a change's note goes into.
  std::string stored_notes() { return rows("select problem, resolution from cases where id_num=1"); }

  static bool refused(const std::string& page) {
    return page.find("been modified since the time that you have selected the record") != std::string::npos;
  }
};

// Sent all at once from one form: the first change is written, every other
// one finds the case changed and is refused with the lock message, its note
// nowhere.
TEST_P(ConcurrentChanges, OneFormSentManyTimesIsWrittenOnce) {
  const std::string shown_once = shown(1);
  std::vector<kivtest::StartedChild> children;
  for (int i = 0; i < kProcesses; ++i)
    children.push_back(kivtest::start_child([&, i] { return std::to_string(change(i, shown_once)); }));
  std::vector<int> saved;
  for (int i = 0; i < kProcesses; ++i) {
    const kivtest::ChildRun run = kivtest::finish_child(children[static_cast<size_t>(i)]);
    const int status = run.status.value_or(std::stoi(run.result));
    if (status == 0) {
      saved.push_back(i);
      continue;
    }
    EXPECT_EQ(status, -1) << "process " << i << ": " << run.page;
    EXPECT_TRUE(refused(run.page)) << "process " << i << ": " << run.page;
  }
  ASSERT_EQ(saved.size(), 1u) << testing::PrintToString(saved);
  const std::string notes = stored_notes();
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_EQ(notes.find(note(i)) != std::string::npos, i == saved.front()) << i << ": " << notes;
}

// Each process opens the case afresh and sends its change again after a
// refusal, until it is saved: every note is stored, once.
TEST_P(ConcurrentChanges, EveryChangeShownSavedIsStored) {
  std::vector<kivtest::StartedChild> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(kivtest::start_child([&, i]() -> std::string {
      for (int attempt = 1; attempt <= 400; ++attempt) {
        const int status = change(i, shown(1));
        if (status == 0) return "saved";
        if (status != -1 || !refused(last_page_)) return kiv::sformat("status %d: %s", status, last_page_);
        ::usleep(static_cast<useconds_t>(1000 * (1 + (attempt * 7 + i) % 10)));
      }
      return "never saved";
    }));
  }
  for (int i = 0; i < kProcesses; ++i) {
    const kivtest::ChildRun run = kivtest::finish_child(children[static_cast<size_t>(i)]);
    EXPECT_FALSE(run.status.has_value()) << "process " << i << " ended with " << *run.status << ": " << run.page;
    EXPECT_EQ(run.result, "saved") << "process " << i;
  }
  const std::string notes = stored_notes();
  for (int i = 0; i < kProcesses; ++i) {
    const size_t at = notes.find(note(i));
    EXPECT_NE(at, std::string::npos) << i << ": " << notes;
    if (at != std::string::npos) {
      EXPECT_EQ(notes.find(note(i), at + 1), std::string::npos) << i << ": " << notes;
    }
  }
}

// A row deleted after the check read it (here by the pre-modify hook, through
// the database's own client, as any road that takes no record lock could):
// the update reaches no row, and the change is refused with the lock message
// instead of being shown as saved.
TEST_P(ConcurrentChanges, AChangeWhoseRowWentIsRefused) {
  const std::string sql = "delete from cases where id_num=1";
  const std::string client =
      GetParam().kind == kivtest::Road::sqlite
          ? "/usr/bin/sqlite3 '" + path("cases.db") + "' '" + sql + "'"
          : kiv::sformat("PGHOST='%s' PGPORT='%s' PGUSER='%s' /usr/bin/psql -q -d '%s' -c '%s'",
                         std::getenv("PGHOST"), std::getenv("PGPORT"), std::getenv("PGUSER"), db_, sql);
  const std::string shown_before = shown(1);
  reload();
  kiv::reqctx().remote_user = "alice";
  hook("tk_pre_modify", client + "\n");
  form("row2form_rec", shown_before);
  form("submitted_by", "alice");
  form("problem", note(0));
  EXPECT_EQ(kivtest::exit_status([&] { kiv::modify(list()); }), -1) << page();
  EXPECT_TRUE(refused(page())) << page();
  EXPECT_EQ(rows("select count(*) from cases"), "0^$");
}

}  // namespace casetest
