// Who may see, answer, assign and change a case: requests to the users'
// program (kepa, ROLE=user in kepa_states) and the support team's (staff,
// ROLE=staff in staff_states) on a copy of the sample installation with its
// logins on (login_config, staff_logins), on each database road through
// ODBC. One table: each row a request of a user, of the staff login, of an
// unlisted login or of nobody, what its page must show and hide, and what
// must then hold of the cases.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/up.h"
#include "platform/flavour.h"
#include "platform/output.h"
#include "platform/state.h"
#include "support/testsupport.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/cgitest.h"
#include "uptest.h"

using namespace kiv;
namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

enum class Program { users, staff };

// Percent-encodes every byte except ASCII letters, digits, '.', '_' and '-', spaces included, so
// no '+' appears. For example, "case_num^$==A-1^$" becomes "case_num%5E%24%3D%3DA-1%5E%24".
std::string url_encoded(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The loop reads bytes as unsigned char, so bytes above 127 reach isalnum as non-negative
    // values and fall to the escape branch.
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble, then the low one. For '=' (0x3D), 0x3D >> 4 is 3 and 0x3D & 15 is 13,
      // giving "%3D".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The value a page gives a form field (an input or a hidden field of the
// engine's), with the page's character references read back; empty when the
// page has no such field.
std::string field_of(const std::string& page, const std::string& name) {
  // Both attribute spellings are tried in this order, and the first one found wins. The value ends
  // at the next double quote, so a quote inside it must be written as a reference.
  for (const std::string& mark : {"name=\"" + name + "\" value=\"", "NAME=\"" + name + "\" VALUE=\""}) {
    const size_t at = page.find(mark);
    if (at == std::string::npos) continue;
    const size_t from = at + mark.size();
    std::string v = page.substr(from, page.find('"', from) - from);
    // "&#38;" is read back last, so an escaped ampersand before "#34;" yields the text "&#34;"
    // rather than a quote. Each search resumes past the inserted character, so replaced text is
    // not scanned again.
    for (const auto& [ref, c] : {std::pair<std::string, std::string>{"&#34;", "\""}, {"&#39;", "'"}, {"&#60;", "<"},
                                 {"&#62;", ">"}, {"&#38;", "&"}})
      for (size_t p = v.find(ref); p != std::string::npos; p = v.find(ref, p + c.size())) v.replace(p, ref.size(), c);
    return v;
  }
  return {};
}

// Parameterised by the database road, which the constructor hands to the case home before SetUp
// runs.
class Roles : public uptest::CommandCaseHome, public ::testing::WithParamInterface<kivtest::Road> {
 protected:
  Roles() : CommandCaseHome(GetParam()) {}

  // The base sets up the home and its database first. When it skipped or failed, nothing below
  // runs.
  void SetUp() override {
    CommandCaseHome::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The set-up loaded the case objects as a command does, which published
    // the home; the requests start from the environment set here instead.
    new_process();
    // Every CGI variable cgitest lists, and REMOTE_USER, is unset for the whole test, so the
    // runner's environment cannot reach a request. Each guard lives in env_ until TearDown.
    for (const std::string& name : cgitest::cgi_variables())
      env_.push_back(std::make_unique<kivtest::ScopedEnv>(name, std::nullopt));
    env_.push_back(std::make_unique<kivtest::ScopedEnv>("REMOTE_USER", std::nullopt));
    // NVHOME points the engine at this test's home.
    env_.push_back(std::make_unique<kivtest::ScopedEnv>("NVHOME", home_.str()));
    env_.push_back(std::make_unique<kivtest::ScopedEnv>("SERVER_NAME", "helpdesk"));
    for (const char* d : {"tmp", "login", "logout", "session", "users", "staff"}) fs::create_directories(path(d));
    // The sample's logins, which the home of the command tests leaves out.
    fs::copy_file(fs::path(KIV_SOURCE_DIR) / "install/home/client/config/login_config",
                  path("client/config/login_config"));
    // Kept so that configure and restore rebuild tk_obj from the sample's own objects.
    objs_text_ = kivtest::read_file(path("client/config/tk_obj"));
    // Three open Hardware cases. bob and Bob differ only in case, and the table expects bob's own
    // list to leave out B-2.
    for (const auto& [id, num, who, problem] :
         {std::tuple{1, "A-1", "alice", "Printer of alice jams"}, std::tuple{2, "B-1", "bob", "Secret of bob"},
          std::tuple{3, "B-2", "Bob", "Case of capital Bob"}})
      exec("insert into cases (id_num, case_num, status, category, submitted_by, problem) values (" +
           std::to_string(id) + ", '" + num + "', 'Open', 'Hardware', '" + who + "', '" + problem + "')");
  }
  // Popping the newest guard first lets each one put back the value it found. This matters when a
  // row pushes a second REMOTE_USER over the unset one.
  void TearDown() override {
    while (!env_.empty()) env_.pop_back();  // the latest first
    CommandCaseHome::TearDown();
  }

 public:
  // One request, as a process of its own answers it: a form POST to the
  // program, with the session key `key` when it is not empty. Its status;
  // the page is page().
  int send(Program program, Fields fields, const std::string& key = "") {
    // Each request starts from fresh process state, as a separate CGI process would.
    new_process();
    // The session key travels as the last form field.
    if (!key.empty()) fields.emplace_back("skey", key);
    std::string body;
    // Only values are encoded, so field names are sent exactly as written, and no '&' leads the
    // body.
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + url_encoded(value);
    const bool users = program == Program::users;
    // These guards undo themselves when send returns, so nothing of one request's CGI variables
    // reaches the next.
    kivtest::ScopedEnv script("SCRIPT_NAME", users ? "/cgi-bin/kepa.cgi" : "/cgi-bin/staff.cgi");
    kivtest::ScopedEnv method("REQUEST_METHOD", "POST");
    kivtest::ScopedEnv type("CONTENT_TYPE", "application/x-www-form-urlencoded");
    kivtest::ScopedEnv length("CONTENT_LENGTH", std::to_string(body.size()));
    cgitest::Body b(body);
    const char* argv[] = {users ? "kepa" : "staff", nullptr};
    // argv[0] and the states table together choose the program. The status is up_main's own return
    // value.
    return up_main(1, argv, users ? kKepaStates : kStaffStates);
  }
  // The process-wide state as a new process has it, but the test's page.
  void new_process() {
    clear_output();
    reset_process_state();
    // The platform is fixed to Windows on every request, on either road.
    set_platform(Platform::windows);
    set_out(&out_);
    set_err(&err_);
  }
  // The key the links of the last page carry.
  std::string key_of_page() const {
    // Takes exactly 20 characters after the first "&amp;skey=" link, the length the test asserts
    // for a key. It is empty when the page has no such link.
    const std::string mark = "&amp;skey=";
    const size_t at = page().find(mark);
    return at == std::string::npos ? std::string() : page().substr(at + mark.size(), 20);
  }
  // Signs up `login` with the password "Pine-27-" followed by the login, sent as both password and
  // confirmation. The status is not checked here; callers check the key's length instead.
  std::string account(Program program, const std::string& login) {
    send(program, {{"KIVACTION", "newuser"}, {"login.VALUE", login}, {"password.VALUE", "Pine-27-" + login},
                   {"confirmpass.VALUE", "Pine-27-" + login}});
    return key_of_page();
  }
  // What a page printed for `program` and `key` gives a field of its form.
  std::string field_after(Program program, const std::string& key, Fields request, const std::string& name) {
    send(program, std::move(request), key);
    return field_of(page(), name);
  }
  std::string row(const std::string& sql) { return rows(sql); }
  bool shown(const std::string& text) const { return page().find(text) != std::string::npos; }
  void write(const std::string& relative, const std::string& text) { home_.write(relative, text); }
  // Appends to the saved sample text rather than the current file, so a second call replaces the
  // first call's objects instead of adding to them.
  void configure(const std::string& objects) { home_.write("client/config/tk_obj", objs_text_ + objects); }
  void restore() { home_.write("client/config/tk_obj", objs_text_); }
  using CommandCaseHome::path;
  using kivtest::KivTest::page;

  // The sample's tk_obj as SetUp found it.
  std::string objs_text_;
  // The environment guards that must outlive single requests; a row may push more.
  std::vector<std::unique_ptr<kivtest::ScopedEnv>> env_;
};

// A row: what it checks, who sends what to which program (the key is the
// sender's session), the status, the texts the page must and must not show,
// and what must hold afterwards.
struct Check {
  std::string what;
  Program program;
  // Called only when the loop reaches the row, so it can use the state earlier rows left, send
  // requests of its own or change files before the row's request.
  std::function<std::pair<std::string, Fields>(Roles&)> request;  // key, fields
  int status;
  std::vector<std::string> shows, hides;
  // Runs after the page checks. Some rows use it to undo the configuration their request changed.
  std::function<void(Roles&)> then = nullptr;
};

// The sample's words (errors.txt) for an action the program does not bind
// and for a login its registration does not admit.
const std::string kNoCommand = "This part of the help desk has no page of that name.";
// Expected both from a user's login at the staff program and from a staff login that staff_logins
// no longer lists.
const std::string kNotRegistered = "This login may not use this part of the help desk.";

}  // namespace

TEST_P(Roles, EachRoleSeesAndChangesWhatItMay) {
  // Accounts are made in this order. A 20-character key proves the sign-up page carried a session
  // link.
  const std::string alice = account(Program::users, "alice");
  const std::string bob = account(Program::users, "bob");
  const std::string staff = account(Program::staff, "staff");
  ASSERT_EQ(alice.size(), 20u) << page();
  ASSERT_EQ(bob.size(), 20u);
  ASSERT_EQ(staff.size(), 20u) << page();
  // An empty key makes send add no skey field.
  const std::string none;
  // The records as the staff's form carries them, and a scratch file of the
  // staff's find of A-1.
  const Fields open_a = {{"KIVACTION", "open"}, {"row2form_rec.VALUE", "case_num^$==A-1^$"}};
  const Fields open_b = {{"KIVACTION", "open"}, {"row2form_rec.VALUE", "case_num^$==B-1^$"}};
  // B-1's record as the staff's form carries it; later rows post it as alice.
  const std::string record_b = field_after(Program::staff, staff, open_b, "row2form_rec.VALUE");
  ASSERT_NE(record_b.find("Secret of bob"), std::string::npos) << page();
  // The scratch file of the staff's find of A-1 as it stands now.
  const auto file_of_a = [&](Roles& t) {
    return t.field_after(Program::staff, staff, {{"KIVACTION", "find"}, {"case_num.VALUE", "==A-1"}},
                         "hidedatafile.VALUE");
  };
  const std::string staff_file = file_of_a(*this);
  ASSERT_TRUE(staff_file.starts_with("tmp/tmp_datafile.")) << page();
  // Wraps a fixed key and fields into a row's request, capturing copies of both.
  const auto as = [](const std::string& key, Fields f) {
    return [key, f](Roles&) { return std::pair{key, f}; };
  };
  // Every name but the last is sent inside the row's own request; the loop then sends the last
  // one.
  const std::vector<std::string> users_actions = {"respond", "assign", "release", "print", "stats", "calendar",
                                                  "savestaffdefaults", "find", "search", "confirmprint", "chart"};

  std::vector<Check> checks = {
      // ---- a user's finds, views and tree: his own cases only ----
      {"a user's cases", Program::users, as(alice, {{"KIVACTION", "mycases"}}), 0, {">A-1</a>"},
       {"B-1", "B-2", "Secret of bob"}},
      {"a criterion naming another submitter", Program::users,
       as(alice, {{"KIVACTION", "mycases"}, {"submitted_by.VALUE", "bob"}}), 0, {">A-1</a>"}, {"B-1", "B-2"}},
      {"alternatives and another case number", Program::users,
       as(alice, {{"KIVACTION", "mycases"}, {"submitted_by.VALUE", "alice,bob,Bob"}, {"case_num.VALUE", "B-1,A-1"}}),
       0, {">A-1</a>"}, {"B-1", "B-2"}},
      {"the login is not a form field", Program::users,
       as(alice, {{"KIVACTION", "mycases"}, {"nv_remote_user", "bob"}, {"REMOTE_USER", "bob"}}), 0, {">A-1</a>"},
       {"B-1"}},
      {"another's scratch file beside the find", Program::users,
       as(alice, {{"KIVACTION", "mycases"}, {"hidedatafile.VALUE", "tmp/x"}}), 0, {">A-1</a>"}, {"B-1"}},
      {"another's case to view", Program::users,
       as(alice, {{"KIVACTION", "view"}, {"row2form_rec.VALUE", "case_num^$==B-1^$"}}), 0, {"Case not found"},
       {"Secret of bob"}},
      {"another's case to open by its submitter", Program::users,
       as(alice, {{"KIVACTION", "open"}, {"row2form_rec.VALUE", "submitted_by^$==bob^$"}}), 0,
       {"Printer of alice jams"}, {"Secret of bob"}},
      {"findmyrec with another's login beside it", Program::users,
       as(alice, {{"KIVACTION", "open"}, {"row2form_rec.VALUE", "findmyrec_submitted_by"}, {"nv_remote_user", "bob"}}),
       0, {"Printer of alice jams"}, {"Secret of bob"}},
      {"a record of another case", Program::users, as(alice, {{"KIVACTION", "open"}, {"row2form_rec.VALUE", record_b}}),
       1, {"No records found"}, {"Secret of bob"}},
      {"a user's tree", Program::users,
       as(alice, {{"KIVACTION", "tree"}, {"sort_titles1_menu.VALUE", "Status"}, {"submitted_by.VALUE", "bob"}}), 0,
       {"A-1"}, {"B-1", "B-2"}},
      {"another user sees his own", Program::users, as(bob, {{"KIVACTION", "mycases"}}), 0, {">B-1</a>"},
       {"A-1", "B-2"}},
      // ---- the staff's actions are not the users' program's ----
      {"the staff's actions at the users' program", Program::users,
       [&](Roles& t) {
         // Each refused alike; the last is the row's own request.
         for (size_t i = 0; i + 1 < users_actions.size(); ++i) {
           // Each action must be refused with status -1, even when it carries the staff's own
           // scratch file.
           EXPECT_EQ(t.send(Program::users, {{"KIVACTION", users_actions[i]}, {"hidedatafile.VALUE", staff_file}},
                            alice),
                     -1)
               << users_actions[i];
           EXPECT_TRUE(t.shown(kNoCommand)) << t.page();
         }
         return std::pair{alice, Fields{{"KIVACTION", users_actions.back()}}};
       },
       -1, {kNoCommand}, {"A-1"},
       [](Roles& t) { EXPECT_FALSE(fs::exists(t.path("staff/alice"))); }},
      // ---- the staff program admits the listed staff logins only ----
      {"a user's key at the staff program", Program::staff, as(alice, {{"KIVACTION", "start"}}), 1,
       {kNotRegistered}, {"support team's desk"}},
      {"a user's key on a staff page that needs none", Program::staff, as(alice, {{"KIVACTION", "vchangepassword"}}),
       0, {"data-user=\"\""}, {"alice"}},
      {"a user's sign-in at the staff program", Program::staff,
       as(none, {{"KIVACTION", "vmain"}, {"login.VALUE", "alice"}, {"password.VALUE", "Pine-27-alice"}}), 1,
       {kNotRegistered}, {"support team's desk"}},
      {"an unlisted login's new account at the staff program", Program::staff,
       as(none, {{"KIVACTION", "newuser"}, {"login.VALUE", "eve"}, {"password.VALUE", "Elm-31-eve"},
                 {"confirmpass.VALUE", "Elm-31-eve"}}),
       0, {kNotRegistered}, {},
       [](Roles& t) { EXPECT_FALSE(fs::exists(t.path("login/eve"))); }},
      {"a user's password change at the staff program", Program::staff,
       as(none, {{"KIVACTION", "chpass"}, {"login.VALUE", "alice"}, {"oldpassword.VALUE", "Pine-27-alice"},
                 {"password.VALUE", "Fir-9-alice"}, {"confirmpass.VALUE", "Fir-9-alice"}}),
       0, {kNotRegistered}, {}},
      // ---- the staff find, answer, assign, release and report on every case ----
      {"the staff's find", Program::staff, as(staff, {{"KIVACTION", "find"}}), 0, {">A-1</a>", ">B-1</a>", ">B-2</a>"},
       {}},
      {"the staff's view", Program::staff, as(staff, {{"KIVACTION", "view"}, {"row2form_rec.VALUE", "case_num^$==B-1^$"}}),
       0, {"Secret of bob"}, {}},
      {"an answer posting another submitter", Program::staff,
       [&](Roles& t) {
         // Opens A-1 as the staff. The page's id_num and date_open are posted back unchanged, and
         // only the submitter is changed to bob.
         const std::string record = t.field_after(Program::staff, staff, open_a, "row2form_rec.VALUE");
         const std::string opened = t.page();
         return std::pair{staff, Fields{{"KIVACTION", "respond"},
                                        {"row2form_rec.VALUE", record},
                                        {"id_num.VALUE", field_of(opened, "id_num.VALUE")},
                                        {"case_num.VALUE", "A-1"},
                                        {"date_open.VALUE", field_of(opened, "date_open.VALUE")},
                                        {"submitted_by.VALUE", "bob"},
                                        {"category.VALUE", "Hardware"},
                                        {"status.VALUE", "Closed"},
                                        {"resolution.VALUE", "New toner."}}};
       },
       0, {}, {"Modify failed"},
       [](Roles& t) {
         // The status closes while the submitter stays alice.
         EXPECT_EQ(t.row("select submitted_by, status from cases where id_num = 1"), "alice^@Closed^$");
         EXPECT_NE(t.row("select resolution from cases where id_num = 1").find("New toner."), std::string::npos);
       }},
      {"an assignment posting another submitter", Program::staff,
       [&](Roles& t) {
         // The scratch file is fetched inside the request, after the answer row has changed A-1.
         return std::pair{staff, Fields{{"KIVACTION", "assign"}, {"hidedatafile.VALUE", file_of_a(t)},
                                        {"assigned_to.VALUE", "staff"}, {"submitted_by.VALUE", "bob"}}};
       },
       0, {}, {"Assign failed"},
       [](Roles& t) {
         // Assigning sets the assignee and the status Assigned but keeps the submitter.
         EXPECT_EQ(t.row("select submitted_by, assigned_to, status from cases where id_num = 1"),
                   "alice^@staff^@Assigned^$");
       }},
      {"a release", Program::staff,
       [&](Roles& t) {
         return std::pair{staff, Fields{{"KIVACTION", "release"}, {"hidedatafile.VALUE", file_of_a(t)}}};
       },
       0, {}, {"Assign failed"},
       [](Roles& t) {
         // A release reopens the case. The count accepts either a null or an empty assignee.
         EXPECT_EQ(t.row("select submitted_by, status from cases where id_num = 1"), "alice^@Open^$");
         EXPECT_EQ(t.row("select count(*) from cases where id_num = 1 and (assigned_to is null or assigned_to = '')"),
                   "1^$");
       }},
      {"a report", Program::staff,
       as(staff, {{"KIVACTION", "print"}, {"hidedatafile.VALUE", staff_file}, {"reports_menu.VALUE", "Percentages"}}),
       0, {}, {kNoCommand}},
      {"the cases by status", Program::staff,
       as(staff, {{"KIVACTION", "stats"}, {"sqlquery1.VALUE", "query_status_counts"}}), 0, {"Open"}, {kNoCommand}},
      {"the calendar", Program::staff,
       as(staff, {{"KIVACTION", "calendar"}, {"_cal_view.VALUE", "Monthly"}, {"_cal_date.VALUE", "1/1/2020"}}), 0,
       {"January 2020"}, {kNoCommand}},
      {"the staff's defaults", Program::staff,
       as(staff, {{"KIVACTION", "savestaffdefaults"}, {"assigned_to.VALUE", "staff"},
                  {"sa_e_mail.VALUE", "staff@desk.test"}}),
       0, {"staff@desk.test"}, {},
       [](Roles& t) { EXPECT_TRUE(fs::exists(t.path("staff/staff"))); }},
      // ---- what a user reports and changes stays his ----
      {"a report posting another submitter", Program::users,
       as(alice, {{"KIVACTION", "add"}, {"submitted_by.VALUE", "bob"}, {"problem.VALUE", "New case of alice"}}), 0,
       {"Your case number is"}, {},
       [](Roles& t) {
         // The new case is filed under the sender's login, not the posted submitter, and bob gets
         // no users file.
         EXPECT_EQ(t.row("select submitted_by from cases where problem like 'New case of alice%'"), "alice^$");
         EXPECT_FALSE(fs::exists(t.path("users/bob")));
       }},
      {"a sub-case of another's case", Program::users,
       as(alice, {{"KIVACTION", "add"}, {"parent_case_num.VALUE", "B-1"}, {"problem.VALUE", "Under bob's case"}}), 0,
       {"sub_getmrnum: case number is not defined"}, {"Your case number is"},
       [](Roles& t) { EXPECT_EQ(t.row("select count(*) from cases where case_num like 'B-1.%'"), "0^$"); }},
      {"a sub-case of his own case", Program::users,
       as(alice, {{"KIVACTION", "add"}, {"parent_case_num.VALUE", "A-1"}, {"problem.VALUE", "Under my case"}}), 0,
       {"Your case number is"}, {},
       [](Roles& t) { EXPECT_EQ(t.row("select submitted_by from cases where case_num like 'A-1.%'"), "alice^$"); }},
      {"a change of his case posting another submitter", Program::users,
       [&](Roles& t) {
         // A-1's record as alice's own form carries it.
         const std::string record = t.field_after(Program::users, alice, open_a, "row2form_rec.VALUE");
         return std::pair{alice, Fields{{"KIVACTION", "modify"},
                                        {"row2form_rec.VALUE", record},
                                        {"submitted_by.VALUE", "bob"},
                                        {"assigned_to.VALUE", "bob"},
                                        {"resolution.VALUE", "Solved it myself."},
                                        {"priority.VALUE", "High"},
                                        {"problem.VALUE", "Still jams."}}};
       },
       0, {"is saved"}, {},
       [](Roles& t) {
         // The priority and the problem may change; the submitter may not.
         EXPECT_EQ(t.row("select submitted_by, priority from cases where id_num = 1"), "alice^@High^$");
         // The assignee and the resolution are the support team's.
         EXPECT_EQ(t.row("select count(*) from cases where id_num = 1 and (assigned_to is null or assigned_to = '')"),
                   "1^$");
         // The resolution still holds the staff's text from the answer row, which must run first.
         const std::string resolution = t.row("select resolution from cases where id_num = 1");
         EXPECT_NE(resolution.find("New toner."), std::string::npos) << resolution;
         EXPECT_EQ(resolution.find("Solved it myself."), std::string::npos) << resolution;
       }},
      {"a change of another's case, with anyone allowed to change", Program::users,
       [&](Roles& t) {
         // allow_modify stays on only for this request; `then` restores the sample's objects. Even
         // with it on, B-1 is refused and left as it was.
         t.configure("OBJECT{\n\tNAME=allow_modify\n\tVALUE=ON\n};\n");
         return std::pair{alice, Fields{{"KIVACTION", "modify"},
                                        {"row2form_rec.VALUE", record_b},
                                        {"problem.VALUE", "Mine now."}}};
       },
       1, {"Can't change this case."}, {},
       [](Roles& t) {
         t.restore();
         EXPECT_EQ(t.row("select problem from cases where id_num = 2"), "Secret of bob^$");
       }},
      // ---- a login the authorisation file no longer lists ----
      {"a staff login delisted", Program::staff,
       [&](Roles& t) {
         // A list with only a comment admits nobody. `then` puts the staff login back for the rows
         // after this one.
         t.write("client/config/staff_logins", "# nobody\n");
         return std::pair{staff, Fields{{"KIVACTION", "find"}}};
       },
       1, {kNotRegistered}, {"A-1"},
       [](Roles& t) { t.write("client/config/staff_logins", "staff\n"); }},
      // ---- logins off: the users' program takes reports and shows no case ----
      {"a report without logins", Program::users,
       [&](Roles& t) {
         // login_config is not put back, so every row after this one runs with logins off.
         fs::remove(t.path("client/config/login_config"));
         return std::pair{none, Fields{{"KIVACTION", "add"}, {"submitted_by.VALUE", "zed"},
                                       {"problem.VALUE", "Zed reports"}}};
       },
       0, {"Your case number is"}, {},
       [](Roles& t) {
         // Without logins, the posted submitter is stored, but no users file is made.
         EXPECT_EQ(t.row("select submitted_by from cases where problem like 'Zed reports%'"), "zed^$");
         EXPECT_FALSE(fs::exists(t.path("users/zed")));
       }},
      {"no cases without logins", Program::users, as(none, {{"KIVACTION", "mycases"}, {"submitted_by.VALUE", "zed"}}), 1,
       {"None of your cases is here"}, {"A-1", "B-1", "Zed"}},
      {"no case to view without logins", Program::users,
       as(none, {{"KIVACTION", "view"}, {"row2form_rec.VALUE", "case_num^$==B-1^$"}}), 0, {"Case not found"},
       {"Secret of bob"}},
      {"no tree without logins", Program::users,
       as(none, {{"KIVACTION", "tree"}, {"sort_titles1_menu.VALUE", "Status"}}), 1, {"No records found"}, {"A-1"}},
      {"no staff program without a login", Program::staff, as(none, {{"KIVACTION", "find"}}), 1,
       {"These pages are for the support team"}, {"A-1"}},
      {"the staff program behind the web server's login", Program::staff,
       [&](Roles& t) {
         // Pushed onto env_, not scoped, so REMOTE_USER stays set for the row's send. TearDown
         // pops it before the guard that unset it.
         t.env_.push_back(std::make_unique<kivtest::ScopedEnv>("REMOTE_USER", "staff"));
         return std::pair{none, Fields{{"KIVACTION", "find"}}};
       },
       0, {">A-1</a>", ">B-1</a>"}, {}},
  };
  // Rows run in order, and later rows depend on what earlier ones changed.
  for (Check& c : checks) {
    SCOPED_TRACE(c.what);
    // The request runs, and may send on its own, before the row's request is sent.
    auto [key, fields] = c.request(*this);
    EXPECT_EQ(send(c.program, fields, key), c.status) << page();
    for (const std::string& s : c.shows) EXPECT_TRUE(shown(s)) << "missing '" << s << "' in\n" << page();
    for (const std::string& s : c.hides) EXPECT_FALSE(shown(s)) << "shown '" << s << "' in\n" << page();
    // Only after the page is checked.
    if (c.then) c.then(*this);
  }
}

// Every row runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Roads, Roles, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);
