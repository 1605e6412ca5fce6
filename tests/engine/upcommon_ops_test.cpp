// The case operations over the sample installation on SQLite and on
// PostgreSQL through ODBC: the order of an add (the pre-add hook before the
// number, the post-add hook after it), the status rules and refusals of its
// pre-step, hook refusals and failures; the refusals of modify and respond,
// which judge the record read back from the database and never the form's
// copy of it, and update that record's row, by id or by row number, with its
// case number kept; finds into scratch and chart files; deletes with and
// without a condition; and the plain add and modify.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "casetest.h"
#include "enginetest.h"
#include "engine/upcommon_add.h"
#include "engine/upcommon_delete.h"
#include "engine/upcommon_find.h"
#include "engine/upcommon_modify.h"
#include "support/testsupport.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/base/kivsettings.h"

using namespace kiv;
using kivtest::exit_status;

namespace {

class CaseOps : public casetest::CaseHome, public ::testing::WithParamInterface<kivtest::Road> {
 protected:
  CaseOps() : CaseHome(GetParam()) {}

  bool shows(const std::string& text) const { return page().find(text) != std::string::npos; }

  // A new case as the add form sends it.
  void fill(const std::string& who, const std::string& problem) {
    form("submitted_by", who);
    form("category", "Hardware");
    form("priority", "High");
    form("problem", problem);
  }
  int add_case(const std::string& who, const std::string& problem) {
    reload();
    fill(who, problem);
    return add(list());
  }
  std::string counter() { return kivtest::read_file(path("client/config/case_num")); }
  std::string log() { return kivtest::read_file(path("hooks.log")); }
};

TEST_P(CaseOps, AddRunsItsStepsInOrder) {
  // The pre-add hook sees the case number as the form sent it (none); the
  // post-add hook sees the new one.
  hook("tk_pre_add", "printf 'pre [%s] [%s]\\n' \"$case_num\" \"$category\" >>" + path("hooks.log") + "\n");
  hook("tk_post_add", "printf 'post [%s]\\n' \"$case_num\" >>" + path("hooks.log") + "\n");
  fill("alice", "The printer jams.");
  ASSERT_EQ(add(list()), 0) << page();
  EXPECT_EQ(log(), "pre [] [Hardware]\npost [1000]\n");
  EXPECT_EQ(value("your_case_num"), "1000");
  EXPECT_EQ(value("case_num"), "1000");
  EXPECT_EQ(counter(), "DEFAULT\t1001\n");
  EXPECT_EQ(rows("select id_num, case_num, status, category, priority, submitted_by from cases"),
            "1^@1000^@Open^@Hardware^@High^@alice^$");
  // The problem carries its stamp line.
  const std::string problem = rows("select problem from cases");
  EXPECT_EQ(problem.rfind("The printer jams.\n[-Open- ", 0), 0u) << problem;
  EXPECT_EQ(value("showmaillist"), "E-mail notification is OFF");

  // A second add gets the next number and the next row.
  ASSERT_EQ(add_case("bob", "No network."), 0) << page();
  EXPECT_EQ(value("your_case_num"), "1001");
  EXPECT_EQ(rows("select id_num, case_num from cases order by id_num"), "1^@1000^$2^@1001^$");
}

// A form names the parent of a new case: only a stored case's number is
// one. Any other text ends the add before a number is drawn or a line is
// added to the counter, and stores nothing.
TEST_P(CaseOps, SubCasesOfStoredCasesOnly) {
  ASSERT_EQ(add_case("alice", "Parent."), 0) << page();
  struct Case {
    const char* what;
    std::string parent;
    const char* number;  // nullptr: refused
  } cases[] = {
      {"a stored case", "1000", "1000.1"},
      {"a stored sub-case", "1000.1", "1000.1.1"},
      {"the first again", "1000", "1000.2"},
      {"no such case", "999", nullptr},
      {"markup", "<b>x</b>", nullptr},
      {"quotes", "1000'or'1'='1", nullptr},
      {"a blank", "1000 ", nullptr},
      {"far too long", std::string(10240, '7'), nullptr},
  };
  int stored = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    clear_output();
    fill("bob", "A part of it.");
    form("parent_case_num", c.parent);
    const std::string before = counter();
    std::optional<int> result;
    const std::optional<int> ended = exit_status([&] { result = add(list()); });
    if (!c.number) {
      EXPECT_EQ(ended, 0);
      EXPECT_EQ(page(), "<PRE>\nsub_getmrnum: case number is not defined \n</PRE>\n");
      EXPECT_EQ(counter(), before);
      continue;
    }
    EXPECT_EQ(result, 0) << page();
    ++stored;
    EXPECT_EQ(rows(sformat("select case_num from cases where id_num=%d", stored)), std::string(c.number) + "^$");
  }
  EXPECT_EQ(rows("select count(*) from cases"), sformat("%d^$", stored));
  EXPECT_EQ(counter(), "DEFAULT\t1001\n1000\t1000.3\n1000.1\t1000.1.2\n");
}

TEST_P(CaseOps, PreAddStatusRulesAndRefusals) {
  struct Case {
    const char* what;
    const char* status;  // nullptr: the form sends none (the menu stays)
    const char* problem;
    int result;
    const char* stored;  // the stored status, nullptr when nothing is stored
    const char* message;
    const char* open = nullptr;  // the open state, when not the sample's
  } cases[] = {
      {"no status sent", nullptr, "p", 0, "Open", nullptr},
      {"an empty status", "", "p", 0, "Open", nullptr},
      {"a status holding the open state", "Open - urgent", "p", 0, "Open", nullptr},
      {"another status", "Pending", "p", 0, "Pending", nullptr},
      {"a required field empty", "Open", "", -1, nullptr, "'Problem' can't be blank\n"},
      // The status menu's row, nothing chosen from it, is no status of its
      // own, also when the open state is none of the menu's items.
      {"no status sent, an open state the menu lacks", nullptr, "p", 0, "New", nullptr, "New"},
  };
  int stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    if (c.open) settings().openstate = c.open;
    clear_output();
    form("submitted_by", "alice");
    form("problem", c.problem);
    if (c.status) form("status", c.status);
    const std::string before = counter();
    EXPECT_EQ(add(list()), c.result) << page();
    if (!c.stored) {
      EXPECT_TRUE(shows(c.message)) << page();
      // "Pre submit failed", in the sample's wording (errors.txt).
      EXPECT_TRUE(shows("The form is not complete, so nothing was stored.")) << page();
      EXPECT_EQ(counter(), before) << "no number is drawn for a refused case";
      continue;
    }
    ++stored;
    EXPECT_EQ(rows(sformat("select status from cases where id_num=%d", stored)), std::string(c.stored) + "^$");
  }
  EXPECT_EQ(rows("select count(*) from cases"), sformat("%d^$", stored));

  // A form without any field value.
  reload();
  clear_output();
  config("enforce_fields.VALUE", "^$");
  for (const char* field : {"category", "priority", "status"}) form(field, "");
  EXPECT_EQ(add(list()), -1);
  EXPECT_TRUE(shows("blankform: Blank form")) << page();
}

TEST_P(CaseOps, HookRefusalsAndFailures) {
  // A refusing pre-add hook: nothing stored, no number drawn.
  hook("tk_pre_add", "echo 'Not on a Sunday.'\nexit 3\n");
  fill("alice", "p");
  EXPECT_EQ(add(list()), 1);
  EXPECT_TRUE(shows("Not on a Sunday.")) << page();
  EXPECT_TRUE(shows("submit operation failed\n")) << page();
  EXPECT_EQ(rows("select count(*) from cases"), "0^$");
  EXPECT_EQ(counter(), "DEFAULT\t1000\n");
  EXPECT_EQ(value("your_case_num"), "");

  // A failing post-add hook changes nothing of a stored case.
  reload();
  clear_output();
  hook("tk_post_add", "exit 5\n");
  fill("alice", "p");
  EXPECT_EQ(add(list()), 0) << page();
  EXPECT_TRUE(shows("script failed.")) << page();
  EXPECT_EQ(value("your_case_num"), "1000");
  EXPECT_EQ(rows("select case_num from cases"), "1000^$");

  // A pre-add hook switched on without a command is reported and skipped.
  reload();
  clear_output();
  config("tk_pre_add.VALUE", "ON");
  fill("alice", "p");
  EXPECT_EQ(add(list()), 0) << page();
  EXPECT_TRUE(shows("No command specified in object tk_pre_add\n")) << page();
  EXPECT_EQ(value("your_case_num"), "1001");
}

TEST_P(CaseOps, MissingConnectionObjectsStopEveryOperation) {
  struct Case {
    const char* object;
    const char* message;
  } cases[] = {
      {"dbserver_hostname", "Missing dbhost name object\n"},
      {"network_timeout", "Missing timeout name object\n"},
      {"db_name", "Missing database name object\n"},
      {"db_table_name", "Missing table name object\n"},
  };
  using Op = int (*)(objlist&);
  const Op find_form = [](objlist& l) { return find(l); };
  const Op respond_alone = [](objlist& l) { return respond(l); };
  const std::pair<const char*, Op> ops[] = {{"add", add},         {"find", find_form},  {"modify", modify},
                                            {"respond", respond_alone}, {"delete", delete_}, {"gadd", gadd}};
  for (const Case& c : cases) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(c.object) + " for " + name);
      reload();
      clear_output();
      reqctx().remote_user = "alice";
      fill("alice", "p");
      for (kivobj* o = list().find(c.object); o; o = objlist::next_named(*o)) modattrib(*o, attr::VALUE, "");
      EXPECT_EQ(op(list()), -1);
      EXPECT_TRUE(shows(c.message)) << page();
    }
  }
  EXPECT_EQ(rows("select count(*) from cases"), "0^$");
}

// The refusals of modify and respond. The case was added by user1; a form's
// copy of it (row2form_rec) that differs from the database only in digits
// passes the record lock, which compares letters, but the checks judge the
// record the lock read.
TEST_P(CaseOps, ModifyAndRespondRefusals) {
  ASSERT_EQ(add_case("user1", "The printer jams."), 0) << page();
  const std::string rec = shown(1);
  const std::string before = rows("select * from cases");
  enum Op { kModify, kRespond };
  struct Case {
    const char* what;
    Op op;
    const char* login;  // nullptr: the request has none
    std::string row2form_rec;
    std::function<void(CaseOps&)> edit;
    std::optional<int> exit;  // the request ended
    int result;
    std::vector<std::string> messages;
  } cases[] = {
      {"no login", kModify, nullptr, rec, nullptr, {}, 1,
       {"Pre_Modify: The system can't determine who are you", "Pre_Modify: Can't change your case ",
        "Pre modify failed\n"}},
      {"another owner", kModify, "user2", rec, nullptr, {}, 1,
       {"Can't change this case.", "This case is owned by 'user1'and you are 'user2'", "Pre modify failed\n"}},
      {"a copy naming another owner in digits", kModify, "user2", with(rec, "submitted_by", "user2"), nullptr,
       {}, 1, {"This case is owned by 'user1'and you are 'user2'"}},
      {"a copy changing the case number in digits", kRespond, "staff", with(rec, "case_num", "1001"),
       [](CaseOps& t) { t.form("case_num", "1001"); }, {}, 1,
       {"You can't change case.", "This case is '1000'and you trying to change it to '1001'",
        "Pre respond failed\n"}},
      {"a changed case number", kRespond, "staff", rec, [](CaseOps& t) { t.form("case_num", "999"); }, {}, 1,
       {"This case is '1000'and you trying to change it to '999'"}},
      {"no case number", kRespond, "staff", rec, nullptr, {}, 1,
       {"Illogical condition: case # cant be empty\n", "Pre respond failed\n"}},
      {"no owner field", kModify, "user1", rec,
       [](CaseOps& t) { modattrib(*t.list().find("submitted_by"), attr::DBKEY, ""); }, {}, 1,
       {"No OBJ_SUB_BY found\n"}},
      {"no problem field", kRespond, "staff", rec,
       [](CaseOps& t) {
         t.form("case_num", "1000");
         modattrib(*t.list().find("problem"), attr::DBKEY, "");
       },
       {}, 1, {"No OBJ_PROBLEM found\n"}},
      {"no id field", kModify, "user1", rec,
       [](CaseOps& t) { modattrib(*t.list().find("id_num"), attr::DBKEY, ""); }, {}, 1,
       {"No OBJ_IDNUM found\n"}},
      {"no case-number field", kModify, "user1", rec,
       [](CaseOps& t) { modattrib(*t.list().find("case_num"), attr::DBKEY, ""); }, {}, 1,
       {"No OBJ_CASENUM found\n", "Pre modify failed\n"}},
      {"no case-number field to answer", kRespond, "staff", rec,
       [](CaseOps& t) {
         t.form("case_num", "1000");
         modattrib(*t.list().find("case_num"), attr::DBKEY, "");
       },
       {}, 1, {"No OBJ_CASENUM found\n", "Pre respond failed\n"}},
      // The id field's column holds nothing in the stored record.
      {"no stored id", kModify, "user1", rec,
       [](CaseOps& t) { modattrib(*t.list().find("id_num"), attr::DBKEY, "resolution"); }, {}, 1,
       {"pre_modify OBJ_IDNUM MUST has value\n", "Pre modify failed\n"}},
      {"no stored id to answer", kRespond, "staff", rec,
       [](CaseOps& t) {
         t.form("case_num", "1000");
         modattrib(*t.list().find("id_num"), attr::DBKEY, "resolution");
       },
       {}, 1, {"pre_respond OBJ_IDNUM MUST has value\n", "Pre respond failed\n"}},
      {"a refusing pre-modify hook", kModify, "user1", rec,
       [](CaseOps& t) {
         t.form("submitted_by", "user1");
         t.hook("tk_pre_modify", "echo 'Frozen until Monday.'\nexit 3\n");
       },
       {}, 1, {"Frozen until Monday.", "Modify operation failed\n"}},
      {"a refusing pre-modify hook to an answer", kRespond, "staff", rec,
       [](CaseOps& t) {
         t.form("case_num", "1000");
         t.form("submitted_by", "user1");
         t.hook("tk_pre_modify", "exit 3\n");
       },
       {}, 1, {"Modify operation failed\n"}},
      {"no record", kModify, "user1", "", nullptr, -1, 0, {"check_lock: row2form_rec is blank"}},
      {"a record of three rows", kRespond, "staff", rec + *getrow(rec, 2),
       [](CaseOps& t) { t.form("case_num", "1000"); }, -1, 0, {"check_lock: Bad record format rowcount=3"}},
      {"a record the database does not give back", kModify, "user1", rec,
       [](CaseOps& t) { t.config("db_table_name.VALUE", "nosuchtable"); }, {}, 1,
       {"did not answer this page's query", "nosuchtable", "Pre modify failed\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    clear_output();
    reqctx().remote_user = c.login ? std::optional<std::string>(c.login) : std::nullopt;
    form("problem", "Still jams.");
    form("status", "Pending");
    form("row2form_rec", c.row2form_rec);
    if (c.edit) c.edit(*this);
    int result = 99;
    EXPECT_EQ(exit_status([&] { result = c.op == kModify ? modify(list()) : respond(list()); }), c.exit);
    if (!c.exit) {
      EXPECT_EQ(result, c.result);
    }
    for (const std::string& m : c.messages) EXPECT_TRUE(shows(m)) << m << "\n" << page();
    EXPECT_EQ(rows("select * from cases"), before) << "the case was changed";
  }

  // A stored case without an owner has no one who may modify it.
  const std::string problem = rows("select problem from cases");
  exec("update cases set submitted_by = null");
  reload();
  clear_output();
  reqctx().remote_user = "user1";
  form("row2form_rec", with(shown(1), "submitted_by", ""));
  form("problem", "Still jams.");
  EXPECT_EQ(modify(list()), 1);
  EXPECT_TRUE(shows("pre_modify:Orig OBJ_SUB_BY MUST has value\n")) << page();
  EXPECT_TRUE(shows("Pre modify failed\n")) << page();
  EXPECT_EQ(rows("select problem from cases"), problem);
}

TEST_P(CaseOps, ModifyAndRespondChangeTheCaseFromItsStoredRecord) {
  // The logs and the resolution's stamp off, as each step below switches
  // them itself: the sample turns them on.
  std::string objs = kivtest::read_file(path("client/config/tk_obj"));
  for (const char* on : {"NAME=problem_log\n\tVALUE=ON", "NAME=resolution_log\n\tVALUE=ON",
                         "NAME=resolution_timestamp\n\tVALUE=1"}) {
    const std::string from(on);
    const size_t at = objs.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    objs.replace(at + from.size() - (from.back() == '1' ? 1 : 2), from.back() == '1' ? 1 : 2,
                 from.back() == '1' ? "0" : "OFF");
  }
  home_.write("client/config/tk_obj", objs);
  reload();
  ASSERT_EQ(add_case("alice", "The printer jams."), 0) << page();
  const std::string stored = rows("select problem from cases");
  const std::string problem = stored.substr(0, stored.size() - 2);
  // The form's copy of the problem differs in its digits (the stamp's date
  // and time), which the record lock does not count.
  std::string copied = problem;
  for (char& ch : copied)
    if (ch >= '0' && ch <= '9') ch = '9';

  // The owner modifies: the status goes back to the open state, the old
  // problem text (the database's, not the form's copy) is kept in front,
  // and the hooks see the stored record as the old one: the copy's case
  // number and owner differ from it in digits, which the lock lets pass.
  reload();
  clear_output();
  reqctx().remote_user = "alice";
  config("problem_log.VALUE", "ON");
  hook("tk_pre_modify",
       "printf 'pre [%s] [%s] [%s] [%s]\\n' \"$status\" \"$NEW_status\" \"$case_num\" \"$submitted_by\" >>" +
           path("hooks.log") + "\n");
  hook("tk_post_modify", "exit 4\n");  // a failing post-hook changes nothing
  const std::string copy = with(with(shown(1), "problem", copied), "case_num", "1009");
  form("row2form_rec", with(copy, "submitted_by", "alice9"));
  form("submitted_by", "alice");
  form("problem", "Still jams.");
  form("status", "Pending");
  ASSERT_EQ(modify(list()), 0) << page();
  EXPECT_EQ(log(), "pre [Open] [Open] [1000] [alice]\n");
  EXPECT_EQ(value("id_num"), "1");
  const std::string changed = rows("select status, problem from cases");
  EXPECT_EQ(changed.rfind("Open^@" + problem + "\nStill jams.\n[-Open- ", 0), 0u) << changed;

  // With mod_status_by_user the submitted status stands.
  reload();
  clear_output();
  reqctx().remote_user = "alice";
  config("mod_status_by_user.VALUE", "ON");
  form("row2form_rec", shown(1));
  fill("alice", "Now it smokes.");
  form("status", "Pending");
  ASSERT_EQ(modify(list()), 0) << page();
  EXPECT_EQ(rows("select status from cases"), "Pending^$");

  // With allow_modify another user may change the case; it stays alice's.
  reload();
  clear_output();
  reqctx().remote_user = "bob";
  config("allow_modify.VALUE", "ON");
  config("mod_status_by_user.VALUE", "ON");
  form("row2form_rec", shown(1));
  form("submitted_by", "alice");
  form("problem", "Bob had a look.");
  form("status", "Waiting");
  ASSERT_EQ(modify(list()), 0) << page();
  const std::string looked = rows("select status, submitted_by, problem from cases");
  EXPECT_EQ(looked.rfind("Waiting^@alice^@Bob had a look.", 0), 0u) << looked;

  // Staff answer it: the resolution is stored, the case number unchanged.
  reload();
  clear_output();
  reqctx().remote_user = "staff";
  form("row2form_rec", shown(1));
  form("case_num", "1000");
  form("submitted_by", "alice");
  form("resolution", "New roller fitted.");
  form("status", "Closed");
  ASSERT_EQ(respond(list()), 0) << page();
  const std::string answered = rows("select case_num, status, resolution, date_closed from cases");
  EXPECT_EQ(answered.rfind("1000^@Closed^@New roller fitted.^@", 0), 0u) << answered;
  EXPECT_FALSE(answered.ends_with("^@^^^$")) << "no closing date: " << answered;

  // A respond whose form sends no status: the stamp names the menu's chosen
  // item, so the problem stays storable and is kept, not emptied (the
  // problem log off: the form's text is the whole problem).
  reload();
  config("problem_log.VALUE", "OFF");
  clear_output();
  reqctx().remote_user = "staff";
  form("row2form_rec", shown(1));
  form("case_num", "1000");
  form("submitted_by", "alice");
  form("problem", "As it was.");
  form("resolution", "Checked again.");
  ASSERT_EQ(respond(list()), 0) << page();
  const std::string kept = rows("select problem from cases");
  EXPECT_EQ(kept.rfind("As it was.\n[-Open- ", 0), 0u) << kept;
  EXPECT_EQ(kept.find("^@Pending"), std::string::npos) << kept;
}

// A modify keeps the stored case's number, whether the row is named by its
// id or by its case number (row_number). A form naming another case's
// number is refused before anything is stored: the number would move the row
// onto that case, or name that case's row, and put the attachments into its
// folder. A form without a number stores into the case's own folder.
TEST_P(CaseOps, ModifyKeepsTheStoredCaseNumber) {
  ASSERT_EQ(add_case("alice", "The printer jams."), 0) << page();
  ASSERT_EQ(add_case("bob", "No network."), 0) << page();
  const std::string bob = rows("select * from cases where id_num=2");
  std::filesystem::create_directories(path("attach"));
  auto modifying = [&](const char* row_number, const char* casenum, const std::string& problem) {
    reload();
    clear_output();
    reqctx().remote_user = "alice";
    config("attach_control.VALUE", "ON");
    config("attachdir.VALUE", path("attach"));
    if (row_number) config("row_number.VALUE", row_number);
    form("row2form_rec", shown(1));
    if (casenum) form("case_num", casenum);
    form("submitted_by", "alice");
    form("problem", problem);
    form("attach1", "A photo of the jam.");
    return modify(list());
  };
  int attached = 0;
  for (const char* row_number : {static_cast<const char*>(nullptr), "case_num"}) {
    SCOPED_TRACE(row_number ? "rows named by case_num" : "rows named by id_num");
    const std::string alice = rows("select * from cases where id_num=1");
    EXPECT_EQ(modifying(row_number, "1001", "Moved."), 1);
    for (const char* m : {"You can't change case.", "This case is '1000'and you trying to change it to '1001'",
                          "Pre modify failed\n"})
      EXPECT_TRUE(shows(m)) << m << "\n" << page();
    EXPECT_EQ(rows("select * from cases where id_num=1"), alice);
    EXPECT_EQ(rows("select * from cases where id_num=2"), bob);
    EXPECT_FALSE(std::filesystem::exists(path("attach/1001")));

    const std::string problem = sformat("Still jams (%d).", attached);
    ASSERT_EQ(modifying(row_number, nullptr, problem), 0) << page();
    ++attached;
    EXPECT_EQ(value("case_num"), "1000");
    EXPECT_EQ(rows("select case_num, submitted_by from cases where id_num=1"), "1000^@alice^$");
    EXPECT_NE(rows("select problem from cases where id_num=1").find(problem), std::string::npos);
    EXPECT_EQ(rows("select * from cases where id_num=2"), bob);
    EXPECT_TRUE(std::filesystem::exists(path(sformat("attach/1000/attach%d_data.html", attached))));
  }
  EXPECT_FALSE(std::filesystem::exists(path("attach/1001")));
}

// With row_number the update names the row check_lock read, by that row's
// value in the row-number column, whatever the form's object of that name
// says; the row keeps that value and its id. A form naming another case's
// row changes only its own case, in a modify and in a respond.
TEST_P(CaseOps, RowNumberNamesTheRowTheLockRead) {
  ASSERT_EQ(add_case("alice", "The printer jams."), 0) << page();
  ASSERT_EQ(add_case("bob", "No network."), 0) << page();
  exec("alter table cases add column ticket varchar(20)");
  exec("update cases set ticket = 'T-1' where id_num = 1");
  exec("update cases set ticket = 'T-2' where id_num = 2");
  const std::string bob = rows("select * from cases where id_num=2");
  struct Case {
    const char* what;
    int (*op)(objlist&);
    const char* login;
  } cases[] = {{"modify", modify, "alice"}, {"respond", [](objlist& l) { return respond(l); }, "staff"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    clear_output();
    reqctx().remote_user = c.login;
    config("row_number.VALUE", "ticket");
    config("ticket.DBKEY", "ticket");
    form("row2form_rec", shown(1));
    form("ticket", "T-2");  // bob's row
    form("id_num", "2");
    form("case_num", "1000");
    form("submitted_by", "alice");
    form("status", "Pending");
    const std::string problem = std::string("Changed by ") + c.what + ".";
    form("problem", problem);
    ASSERT_EQ(c.op(list()), 0) << page();
    EXPECT_EQ(rows("select * from cases where id_num=2"), bob);
    EXPECT_EQ(rows("select id_num, ticket, case_num, submitted_by from cases where ticket='T-1'"),
              "1^@T-1^@1000^@alice^$");
    EXPECT_NE(rows("select problem from cases where id_num=1").find(problem), std::string::npos);
  }

  // A row without a row number cannot be named: its owner's modify is
  // refused, whatever row the form names.
  exec("update cases set ticket = null where id_num = 2");
  const std::string alice = rows("select * from cases where id_num=1");
  reload();
  clear_output();
  reqctx().remote_user = "bob";
  config("row_number.VALUE", "ticket");
  config("ticket.DBKEY", "ticket");
  form("row2form_rec", shown(2));
  form("ticket", "T-1");
  form("submitted_by", "bob");
  form("problem", "Taken over.");
  EXPECT_EQ(modify(list()), 1);
  EXPECT_TRUE(shows("pre_modify row_number column 'ticket' MUST has value\n")) << page();
  EXPECT_TRUE(shows("Pre modify failed\n")) << page();
  EXPECT_EQ(rows("select * from cases where id_num=1"), alice);
}

TEST_P(CaseOps, FindFilesItsRowsOrItsChart) {
  ASSERT_EQ(add_case("alice", "one"), 0) << page();
  ASSERT_EQ(add_case("bob", "two"), 0) << page();
  ASSERT_EQ(add_case("carol", "three"), 0) << page();
  exec("update cases set category = 'Network' where id_num = 3");

  // Rows: the names row and the rows into a scratch data file.
  reload();
  clear_output();
  form("category", "Hardware");
  ASSERT_EQ(find(list()), 0) << page();
  EXPECT_EQ(value("findresultnum"), "2");
  const std::string result = value("findresult");
  EXPECT_EQ(getrowcount(result), 3);
  EXPECT_EQ(getcol(*getrow(result, 1), 1), "id_num");
  // The file goes on to the next page by its path from the home.
  ASSERT_EQ(value("hidedatafile").rfind("tmp/tmp_datafile.", 0), 0u) << value("hidedatafile");
  EXPECT_EQ(kivtest::read_file(path(value("hidedatafile"))), result);

  // No rows: the message, unless the command shows its own error page or
  // takes nothing found as no error.
  const struct {
    FindOptions options;
    bool message;
  } nothing[] = {{{}, true}, {{.own_error_page = true}, false}, {{.quiet = true}, false}};
  for (const auto& c : nothing) {
    reload();
    clear_output();
    form("category", "Software");
    EXPECT_EQ(find(list(), c.options), 1);
    EXPECT_EQ(shows("No record to display\n"), c.message) << page();
    EXPECT_EQ(value("findresult"), "");
  }

  // Chart mode without a chosen sort title has no chart key.
  reload();
  clear_output();
  EXPECT_EQ(find(list(), {.chart = true}), 1);
  // (In the sample's words of errors.txt, which name the form's menu.)
  EXPECT_TRUE(shows("Choose a field under \"Sort or chart by\"")) << page();

  // With one: the chart of the key's column; two charts in the same second
  // get two files.
  std::vector<std::string> charts;
  for (int i = 0; i < 2; ++i) {
    reload();
    clear_output();
    form("sort_titles1_menu", "Category");
    ASSERT_EQ(find(list(), {.chart = true}), 0) << page();
    EXPECT_EQ(value("findresultnum"), "3");
    charts.push_back(value("chartfile"));
    EXPECT_EQ(charts.back().rfind(path("tmp/chartfile."), 0), 0u) << charts.back();
    EXPECT_EQ(kivtest::read_file(charts.back()), "Network^@1^$Hardware^@2^$\n");
  }
  EXPECT_NE(charts[0], charts[1]);

  // Sorted by count when the configuration says so.
  reload();
  clear_output();
  config("chart_sort_by_value.VALUE", "ON");
  form("sort_titles1_menu", "Category");
  ASSERT_EQ(find(list(), {.chart = true}), 0) << page();
  EXPECT_EQ(kivtest::read_file(value("chartfile")), "Hardware^@2^$Network^@1^$\n");

  // The fetch of one shown record.
  reload();
  clear_output();
  EXPECT_EQ(row2formfind(list(), "id_num^$"), 1);
  EXPECT_TRUE(shows("row2formfind Bad record format \n")) << page();
  clear_output();
  ASSERT_EQ(row2formfind(list(), "case_num^$1001^$"), 0) << page();
  EXPECT_EQ(value("findresultnum"), "1");
  EXPECT_EQ(getvaluebykey(*getrow(value("findresult"), 2), *getrow(value("findresult"), 1), "submitted_by"), "bob");
}

TEST_P(CaseOps, DeleteNeedsACondition) {
  ASSERT_EQ(add_case("alice", "one"), 0) << page();
  ASSERT_EQ(add_case("bob", "two"), 0) << page();
  // A form whose criteria are all empty would select every case.
  reload();
  clear_output();
  EXPECT_EQ(delete_(list()), 1);
  EXPECT_TRUE(shows("Delete operation failed\n")) << page();
  EXPECT_EQ(rows("select count(*) from cases"), "2^$");

  reload();
  clear_output();
  form("case_num", "1000");
  EXPECT_EQ(delete_(list()), 0) << page();
  EXPECT_EQ(rows("select case_num from cases"), "1001^$");
}

TEST_P(CaseOps, PlainAddAndModify) {
  // No case number, no hooks, no mail.
  hook("tk_pre_add", "exit 1\n");
  config("mail_notification.VALUE", "ON");
  fill("alice", "plain");
  ASSERT_EQ(gadd(list()), 0) << page();
  EXPECT_EQ(value("case_num"), "");
  EXPECT_EQ(value("showmaillist"), "");
  EXPECT_EQ(counter(), "DEFAULT\t1000\n");
  EXPECT_EQ(rows("select id_num, case_num, status, problem from cases"), "1^@^^^@^^^@plain^$");

  // A form record whose rows differ in column count.
  reload();
  clear_output();
  fill("alice", "x");
  form("row2form_rec", "id_num^@problem^@status^$1^@plain^$");
  EXPECT_EQ(gmodify(list()), -1);
  EXPECT_TRUE(shows("Error: Mismatch count  between data and \tkeys datacount=2 keycount=3\n")) << page();

  // The record of the form names the row; only fields with a value change.
  reload();
  clear_output();
  form("row2form_rec", shown(1));
  form("submitted_by", "alice");
  form("problem", "plain, changed");
  form("status", "Pending");
  ASSERT_EQ(gmodify(list()), 0) << page();
  EXPECT_EQ(value("id_num"), "1");
  EXPECT_EQ(rows("select status, problem, category from cases"), "Pending^@plain, changed^@Hardware^$");

  // With a row-number column no id_num object is needed.
  exec("update cases set case_num = 'K1' where id_num = 1");
  reload();
  clear_output();
  modattrib(*list().find("id_num"), attr::DBKEY, "");
  config("row_number.VALUE", "case_num");
  form("case_num", "K1");
  form("row2form_rec", "case_num^$K1^$");
  fill("alice", "plain");
  form("status", "Closed");
  ASSERT_EQ(gmodify(list()), 0) << page();
  EXPECT_EQ(rows("select status from cases"), "Closed^$");
}

TEST_P(CaseOps, PlainAddKeepsOutOfAnotherRecordsAttachments) {
  std::filesystem::create_directories(path("attach/1000"));
  home_.write("attach/1000/attach1_data.html", "theirs");
  auto attaching = [&](const std::string& casenum) {
    reload();
    clear_output();
    config("attach_control.VALUE", "ON");
    config("attachdir.VALUE", path("attach"));
    fill("alice", "plain");
    form("case_num", casenum);
    form("attach1", "typed text");
    return gadd(list());
  };
  // The folder of case 1000 is another record's: nothing goes into it.
  EXPECT_EQ(attaching("1000"), 0) << page();
  EXPECT_TRUE(shows("Bad attachment file name\n")) << page();
  EXPECT_EQ(enginetest::entries(path("attach/1000")), std::vector<std::string>{"attach1_data.html"});
  // A number of its own gets a folder of its own.
  EXPECT_EQ(attaching("P7"), 0) << page();
  EXPECT_EQ(enginetest::entries(path("attach/P7")),
            (std::vector<std::string>{"attach1_data.html", "attachsize1_data.html", "attachuser1_data.html"}));
}

// An add's attachments become the case's only once its row is stored: an
// add whose insert fails, or whose database cannot be reached, leaves no
// attachment folder and no file, and its upload goes with the request.
TEST_P(CaseOps, FailedAddsLeaveNoAttachments) {
  const std::string root = path("attach");
  std::filesystem::create_directories(root);
  auto attaching = [&](const std::function<void()>& setup) {
    reload();
    clear_output();
    config("attach_control.VALUE", "ON");
    config("attachdir.VALUE", root);
    setup();
    fill("alice", "With a screenshot.");
    const std::string upload = home_.write("tmp/attach1." + std::to_string(::getpid()), "PNG bytes");
    reqctx().uploads.push_back(upload);
    form("attach1", upload);
    form("attach1filename", "shot.png");
    form("attach2", "typed text");
    const int result = add(list());
    remove_saved_uploads();  // as every request ends
    EXPECT_FALSE(std::filesystem::exists(upload));
    return result;
  };
  // The next case number is stored already: the insert fails on it.
  exec("create unique index one_number on cases (case_num)");
  exec("insert into cases (id_num, case_num) values (7, '1000')");
  struct Case {
    const char* what;
    std::function<void()> setup;
  } failing[] = {
      {"the insert fails", [] {}},
      {"the database cannot be reached", [&] { config("db_name.VALUE", "no_such_source"); }},
  };
  for (const Case& c : failing) {
    EXPECT_EQ(attaching(c.setup), 1) << c.what << ": " << page();
    EXPECT_TRUE(shows("submit operation failed\n")) << c.what << ": " << page();
    EXPECT_EQ(enginetest::entries(root), std::vector<std::string>{}) << c.what;
  }
  // An add that is stored gets its attachments, numbered in its folder.
  EXPECT_EQ(attaching([] {}), 0) << page();
  const std::string number = value("your_case_num");
  EXPECT_EQ(enginetest::entries(root), std::vector<std::string>{number});
  EXPECT_EQ(enginetest::entries(root + "/" + number),
            (std::vector<std::string>{"attach1_shot.png", "attach2_data.html", "attachsize1_shot.png",
                                      "attachsize2_data.html", "attachuser1_shot.png", "attachuser2_data.html"}));
  EXPECT_EQ(kivtest::read_file(root + "/" + number + "/attach1_shot.png"), "PNG bytes");
}

// Adds killed at any moment leave no case folder without its row, and every
// attachment that stands in a case folder has its size and user files;
// what a killed add had staged goes with the next add once it is an hour old.
TEST_P(CaseOps, KilledAddsLeaveNoFolderWithoutItsRow) {
  const std::string root = path("attach");
  std::filesystem::create_directories(root);
  auto prepare = [&](int i) {
    reload();
    config("attach_control.VALUE", "ON");
    config("attachdir.VALUE", root);
    fill("alice", "Killed add " + std::to_string(i));
    form("attach1", std::string(20000, 'a'));
    form("attach2", "second");
  };
  constexpr int kAdds = 16;
  std::vector<pid_t> children;
  for (int i = 0; i < kAdds; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prepare(i);
      const std::optional<int> ended = kivtest::exit_status([&] { add(list()); });
      ::_exit(ended ? 2 : 0);
    }
    children.push_back(pid);
    // Killed at moments spread over an add's course.
    ::usleep(static_cast<useconds_t>(3000 * (i % 8)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // What the killed adds staged is an hour old for the next add.
  const std::filesystem::path staging = std::filesystem::path(root) / ".staging";
  if (std::filesystem::exists(staging))
    for (const auto& e : std::filesystem::directory_iterator(staging))
      std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  prepare(kAdds);
  ASSERT_EQ(add(list()), 0) << page();

  for (const std::string& folder : enginetest::entries(root)) {
    EXPECT_NE(folder, ".staging") << "a killed add's staged files stayed";
    EXPECT_EQ(rows("select count(*) from cases where case_num = '" + folder + "'"), "1^$")
        << "folder " << folder << " without its row";
    for (const std::string& file : enginetest::entries(root + "/" + folder)) {
      if (!file.starts_with("attach") || file.starts_with("attachs") || file.starts_with("attachu")) continue;
      const std::string rest = file.substr(6);
      const std::string size = root + "/" + folder + "/attachsize" + rest;
      EXPECT_TRUE(std::filesystem::exists(root + "/" + folder + "/attachuser" + rest)) << folder << "/" << file;
      ASSERT_TRUE(std::filesystem::exists(size)) << folder << "/" << file;
      EXPECT_EQ(kivtest::read_file(size),
                std::to_string(std::filesystem::file_size(root + "/" + folder + "/" + file)) + " bytes")
          << folder << "/" << file;
    }
  }
  // The killed calls' scratch files, which the driver's own sweep clears
  // once they are an hour old.
  for (const std::string& f : enginetest::entries(path("tmp")))
    if (f.starts_with("odbcfile.")) std::filesystem::remove(path("tmp/" + f));
}

INSTANTIATE_TEST_SUITE_P(Roads, CaseOps, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);

}  // namespace
