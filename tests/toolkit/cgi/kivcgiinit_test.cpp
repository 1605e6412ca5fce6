// The CGI start-up over a fixture home: GET, POST and multipart requests,
// the field limit, the security table with its login, account, logout and
// session-key steps, identity and groups, the refusals, and the Linux
// flavour's differences.
#include <gtest/gtest.h>

#include <unistd.h>

#include "toolkit/cgitest.h"
#include "platform/flavour.h"
#include "toolkit/cgi/kivcgi.h"
#include "toolkit/security/security_steps.h"
#include "toolkit/text/kivcgimisc.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/request/kivexfile.h"
#include "toolkit/request/multipart.h"
#include "toolkit/security/security.h"

using namespace kiv;
using cgitest::Body;
using cgitest::exit_status;
using kivtest::read_file;

namespace {

// The state file every test starts from: FIELDMAXLEN and ATTACHMENTMAXLEN are the limits
// FieldLimit and PostAndMultipart reach, GROUP names the variable whose groups come back as
// usergroup.VALUE, and the remaining lines bind actions; the account steps run only for actions
// bound here.
const char* kStates =
    "FIELDMAXLEN=64\nATTACHMENTMAXLEN=100\nGROUP=usergroup\nvmain=up_main main.html\n"
    "up_find=up_find find.html\nchpass=up_main main.html\nnewuser=up_main main.html\n"
    "fchpass=up_main main.html\nlogout=up_main main.html\n";

// Gives "(unset)" for a missing variable, so an unset one never equals a real value, the empty
// string included.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(unset)";
}

// Each request helper sets the CGI variables and calls run(); result_ keeps the list the last run
// returned, and tests read it and the page afterwards.
class Startup : public cgitest::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    set("SCRIPT_NAME", "/cgi-bin/up.exe");
    set("SERVER_NAME", "helpdesk");
  }
  std::string states() const { return path("client/config/admin_states"); }
  // Rewrites the whole state file as kStates plus extra, so lines from an earlier call do not
  // carry over; an extra line that repeats a key of kStates, such as FIELDMAXLEN, is the one that
  // counts.
  void state_lines(const std::string& extra) { write("client/config/admin_states", kStates + extra); }
  // Security on, and a state file that binds the account actions.
  void secure(const std::string& reg = "self", const std::string& auth = "PASSR") {
    state_lines("");
    // The keys carry the prefix up.exe, the name SetUp gives SCRIPT_NAME.
    write("client/config/login_config",
          "up.exe_REG=" + reg + "\nup.exe_AUTH=" + auth + "\nup.exe_AUTHFILE=authusers\n");
  }
  // A GET with this query string; the result, or the exit status.
  std::optional<int> get(const std::string& query) {
    set("REQUEST_METHOD", "GET");
    set("QUERY_STRING", query);
    return run();
  }
  // CONTENT_LENGTH is the body's size in bytes, so no test states it by hand.
  std::optional<int> post(const std::string& body, const std::string& type) {
    set("REQUEST_METHOD", "POST");
    set("CONTENT_TYPE", type);
    set("CONTENT_LENGTH", std::to_string(body.size()));
    // b stays alive across run(), the call that reads the request.
    Body b(body);
    return run();
  }
  // result_ and the session login are cleared first, so a request that exits leaves result_ null
  // and no earlier login carries over. The result is nullopt when unixcgiinit returns, else the
  // status it exited with.
  std::optional<int> run() {
    result_ = nullptr;
    reqctx().session_login.clear();
    return exit_status([&] { result_ = unixcgiinit(states()); });
  }
  // nullopt where the last list has no such node, which several tests check.
  std::optional<std::string> var(const std::string& name) const {
    return getnodeval(result_, name);
  }
  bool shown(const std::string& text) const { return page().find(text) != std::string::npos; }
  // Logs in through the vmain action and gives the key published as skey, or "(unset)" when the
  // login published none.
  std::string login_and_key(const std::string& login, const std::string& password) {
    post("KIVACTION=vmain&login.VALUE=" + login + "&password.VALUE=" + password,
         "application/x-www-form-urlencoded");
    return env("skey");
  }

  exlist* result_ = nullptr;
};

// One multipart part with a file name, under boundary B; callers join parts and end the body with
// "--B--\r\n".
std::string upload(const std::string& name, const std::string& filename, const std::string& data) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
         "\"\r\n\r\n" + data + "\r\n";
}

std::string field(const std::string& name, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

TEST_F(Startup, GetLeavesTheListAndTheEnvironment) {
  set("REMOTE_USER", "DOM\\bob");
  // The query covers the decoding: %0D%0A becomes one newline, the two mm_pick values join as pick
  // "1,2", and %26%2360; is URL-decoded to &#60; and then read as a reference, giving "<".
  EXPECT_EQ(get("KIVACTION=up_find&MENUTRIG=m1&text=a%0D%0Ab&mm_pick=1&mm_pick=2&pick2=&lt=%26%2360;"),
            std::nullopt);
  ASSERT_NE(result_, nullptr);
  EXPECT_EQ(result_, readexdata());
  EXPECT_EQ(page().substr(0, 25), "Content-type: text/html\n\n");
  EXPECT_EQ(env("KIVTRACE_FILE"), home() + "/debug.txt");
  EXPECT_EQ(env("KIVACTION"), "up_find");
  EXPECT_EQ(env("MENUTRIG"), "m1");
  // DATE is asctime's text, 25 bytes with its newline, so only the places of its separators are
  // checked.
  const std::string date = env("DATE");  // asctime: "Wed Jun 30 21:49:08 1993\n"
  ASSERT_EQ(date.size(), 25u) << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[13], ':');
  EXPECT_EQ(date[16], ':');
  EXPECT_EQ(date.back(), '\n');
  // The published REMOTE_USER keeps only the name after the domain's backslash.
  EXPECT_EQ(env("REMOTE_USER"), "bob");
  std::vector<std::string> names;
  for (const exdata& n : result_->nodes) names.push_back(n.name);
  // The state file's entries come first, then the form fields in query order, with mm_pick listed
  // as pick, and usergroup.VALUE last, filled from the groups of bob.
  EXPECT_EQ(names, (std::vector<std::string>{"FIELDMAXLEN", "ATTACHMENTMAXLEN", "GROUP", "vmain",
                                             "vtasks", "up_find", "KIVACTION", "MENUTRIG", "text",
                                             "pick", "pick2", "lt", "usergroup.VALUE"}));
  EXPECT_EQ(var("text"), "a\nb");
  EXPECT_EQ(var("pick"), "1,2");
  EXPECT_EQ(var("lt"), "<");
  EXPECT_EQ(var("usergroup.VALUE"), "admins,staff");
  EXPECT_EQ(reqctx().logindir, home() + "/login");
  EXPECT_EQ(reqctx().attachmentmaxlen, 100);
  EXPECT_EQ(reqctx().tkesecflag, 0);
}

TEST_F(Startup, PostAndMultipart) {
  // Field names match without case, and '+' in a URL-encoded body is a space.
  EXPECT_EQ(post("kivaction=up_find&note=x+y", "application/x-www-form-urlencoded"), std::nullopt);
  EXPECT_EQ(env("KIVACTION"), "up_find");
  EXPECT_EQ(var("note"), "x y");
  clear_output();
  EXPECT_EQ(post(field("KIVACTION", "up_find") + upload("attach1.VALUE", "C:\\a b.txt", "DATA") +
                     field("attach1desc", std::string(100, 'd')) + "--B--\r\n",
                 "multipart/form-data; boundary=B"),
            std::nullopt)
      << page();
  // An upload is saved in tmp as the field name without .VALUE plus the process id, and the
  // field's value becomes that path; the file name keeps only its last part, its space turned to
  // '_'.
  const std::string saved = path("tmp/attach1." + std::to_string(getpid()));
  EXPECT_EQ(var("attach1filename.VALUE"), "a_b.txt");
  EXPECT_EQ(var("attach1.VALUE"), saved);
  // Fields named attach... are held to ATTACHMENTMAXLEN (100), not to FIELDMAXLEN (64).
  EXPECT_EQ(var("attach1desc").value_or("").size(), 100u);
  EXPECT_EQ(read_file(saved), "DATA");
  EXPECT_TRUE(is_saved_upload(saved));
}

TEST_F(Startup, FieldLimit) {
  // 64 bytes, exactly FIELDMAXLEN, pass; 65 refuse the request, which exits 0 after the messages.
  EXPECT_EQ(get("KIVACTION=up_find&f=" + std::string(64, 'x')), std::nullopt);
  EXPECT_EQ(get("KIVACTION=up_find&big=" + std::string(65, 'x')), 0);
  for (const char* line : {"Data size per field exceeded\n", "Please reduce the amount of data and try again.\n",
                           "Variable Name=big  Data Size=65", "Maximum field size is 64 bytes"})
    EXPECT_TRUE(shown(line)) << line;
  // An attachment typed into the form is held to the limit of an uploaded
  // file, with the same messages.
  clear_output();
  // A field named attach... is held to ATTACHMENTMAXLEN even when typed into the query, so 101
  // bytes are refused.
  EXPECT_EQ(get("KIVACTION=up_find&attach1.VALUE=" + std::string(101, 'x')), 0);
  for (const char* line : {"Data size per field exceeded\n", "Variable Name=attach1.VALUE  Data Size=101",
                           "Maximum field size is 100 bytes"})
    EXPECT_TRUE(shown(line)) << line;
  state_lines("FIELDMAXLEN=0\n");
  clear_output();
  // A FIELDMAXLEN of 0 refuses every request, even one with no long field.
  EXPECT_EQ(get("KIVACTION=up_find"), 0);
  EXPECT_TRUE(shown("FIELDMAXLEN value can't be negative or zero. FIELDMAXLEN= 0 bytes"));
  state_lines("FIELDMAXLEN=-1\n");
  clear_output();
  // A negative FIELDMAXLEN is only shown on the page: 5000 bytes pass, so it sets no limit.
  EXPECT_EQ(get("KIVACTION=up_find&big=" + std::string(5000, 'x')), std::nullopt);
  EXPECT_TRUE(shown("FIELDMAXLEN= -1 bytes"));
}

TEST_F(Startup, RefusedRequestsLeaveNoUploads) {
  const std::string saved = path("tmp/f." + std::to_string(getpid()));
  // The upload part is read before the over-long field, yet the refused request leaves no file
  // behind.
  EXPECT_EQ(post(upload("f", "a", "1") + field("x", std::string(65, 'x')) + field("KIVACTION", "up_find") +
                     "--B--\r\n",
                 "multipart/form-data; boundary=B"),
            0);
  EXPECT_FALSE(cgitest::fs::exists(saved));
  // A body with no KIVACTION ends with status 1, keeping neither the file nor an entry in
  // reqctx().uploads.
  EXPECT_EQ(post(upload("f", "a", "1") + "--B--\r\n", "multipart/form-data; boundary=B"), 1);
  EXPECT_TRUE(shown("Illogical condition NO KIVACTION is defined"));
  EXPECT_FALSE(cgitest::fs::exists(saved));
  EXPECT_TRUE(reqctx().uploads.empty());
}

TEST_F(Startup, RefusalsBeforeTheForm) {
  set("REQUEST_METHOD", "PUT");
  // An unsupported method is reported and the call returns with no list; HEAD passes that check
  // but, with no CONTENT_LENGTH, ends with status 1.
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(result_, nullptr);
  EXPECT_TRUE(shown("Method is not supported 'PUT'.\n"));
  set("REQUEST_METHOD", "HEAD");
  clear_output();
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors(), "No CONTENT_LENGTH\n");
  // An empty state-file path returns nullptr with a message, while a missing file ends with status
  // 1.
  EXPECT_EQ(exit_status([] { EXPECT_EQ(unixcgiinit(""), nullptr); }), std::nullopt);
  EXPECT_TRUE(shown("No States File\n"));
  clear_output();
  EXPECT_EQ(exit_status([&] { unixcgiinit(path("client/config/missing")); }), 1);
  // A page never shows where the home lies: it stands as NVHOME.
  EXPECT_TRUE(shown("The program is looking for the software in 'NVHOME' but it can't find it."));
  // Messages name the home as NVHOME; errno 2 is ENOENT here, and 20 below is ENOTDIR, for a path
  // under a regular file.
  EXPECT_TRUE(shown("Cannot open file:NVHOME/client/config/missing errno=2\n"));
  EXPECT_FALSE(shown(home())) << page();
  clear_output();
  std::string notdir = states() + "/x";
  EXPECT_EQ(exit_status([&] { EXPECT_EQ(unixcgiinit(notdir), nullptr); }), std::nullopt);
  EXPECT_TRUE(shown("Cannot open file:NVHOME" + notdir.substr(home().size()) + " errno=20\n"));
  set("NVHOME", "");
  reqctx().nvhome.clear();
  EXPECT_EQ(exit_status([&] { unixcgiinit(states()); }), 1);
  EXPECT_TRUE(shown("NVHOME is undefined\n"));
}

TEST_F(Startup, TheFormCannotConfigureTheRequest) {
  set("REMOTE_USER", "nobody");
  // Form fields named like state lines, the context's logindir or the identity fields never
  // replace them: logindir, GROUP and up_find stay as the home gives them, and nv_remote_user and
  // usergroup.VALUE from the form are dropped.
  EXPECT_EQ(get("KIVACTION=up_find&logindir=/etc&GROUP=other&nv_remote_user=admin&"
                "usergroup.VALUE=admins&mm_usergroup.VALUE=x&up_find=/bin/sh"),
            std::nullopt);
  EXPECT_EQ(reqctx().logindir, home() + "/login");
  EXPECT_EQ(getstateval(result_, "up_find"), "up_find find.html");
  EXPECT_EQ(getstateval(result_, "GROUP"), "usergroup");
  EXPECT_EQ(var("nv_remote_user"), std::nullopt);
  EXPECT_EQ(var("usergroup.VALUE"), std::nullopt);
  EXPECT_EQ(env("REMOTE_USER"), "nobody");
  EXPECT_EQ(errors(), "User 'nobody' does not exist in groups\n");
  // The state file may set the folder, and logindir.VALUE is the line that wins over logindir.
  state_lines("logindir=" + home() + "/other\nlogindir.VALUE=" + home() + "/logins\n");
  EXPECT_EQ(get("KIVACTION=up_find"), std::nullopt);
  EXPECT_EQ(reqctx().logindir, home() + "/logins");
}

TEST_F(Startup, SecurityTable) {
  secure("self", "none");
  struct Case {
    const char* action;
    bool bound;  // by the state file
    const char* trace;
  } cases[] = {
      {"xvmainx", true, "DEBUG: KIVACTION1='xvmainx'"},
      {"CHPASS", true, "DEBUG1: KIVACTION1='CHPASS'"},
      {"newuser_form", true, "DEBUG2: KIVACTION1='newuser_form'"},
      {"Newuser", true, "DEBUG4: KIVACTION1='Newuser'"},
      {"fchpass2", true, "DEBUG2: KIVACTION1='fchpass2'"},
      {"LogOut", true, "DEBUG3: KIVACTION1=logout"},
      {"expired_login", true, "DEBUG3: KIVACTION1='expired_login'"},
      {"VChangePassword", true, "DEBUG3: KIVACTION1='VChangePassword'"},
      {"VTASKS_today", true, "DEBUG5: KIVACTION1='VTASKS_today'"},
      {"vnewaccount", true, "DEBUG3: KIVACTION1='vnewaccount'"},
      {"up_find", true, "DEBUG4: KIVACTION1='up_find'"},
      // The account steps run only for an action the state file binds; the
      // dispatcher refuses the others afterwards.
      {"vmain2", false, "DEBUG3: KIVACTION1='vmain2'"},
      {"chPass", false, "DEBUG3: KIVACTION1='chPass'"},
      {"newuser1", false, "DEBUG3: KIVACTION1='newuser1'"},
      {"fchpass1", false, "DEBUG3: KIVACTION1='fchpass1'"},
      {"Logout", false, "DEBUG3: KIVACTION1='Logout'"},
  };
  // KIVDEBUG=1 makes the traces show; each bound action but up_find, already in kStates, gets a
  // line of its own. The trace label tells which branch took the action, and an unbound one,
  // whatever its case, falls to DEBUG3.
  std::string lines = "KIVDEBUG=1\n";
  for (const Case& c : cases)
    if (c.bound && std::string(c.action) != "up_find") lines += std::string(c.action) + "=up_main main.html\n";
  state_lines(lines);
  for (const Case& c : cases) {
    clear_output();
    get(std::string("KIVACTION=") + c.action);
    EXPECT_TRUE(shown(c.trace)) << c.action << "\n" << page();
  }
}

TEST_F(Startup, LoginSessionAndLogout) {
  secure();
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  reqctx().nvhome.clear();
  // A wrong password, and no login name at all.
  EXPECT_EQ(post("KIVACTION=vmain&login.VALUE=ann&password.VALUE=wrong", "application/x-www-form-urlencoded"), 1);
  EXPECT_TRUE(shown("Invalid login or password.\n"));
  EXPECT_TRUE(shown("Security check failed\n"));
  EXPECT_EQ(get("KIVACTION=vmain"), 0);
  EXPECT_TRUE(shown("Security violation\n"));
  EXPECT_TRUE(shown("No login.VALUE variable exists!\n"));
  // The login: a new key bound to ann.
  EXPECT_EQ(post("KIVACTION=vmain&login=ann&password.VALUE=right1&nv_remote_user=mallory",
                 "application/x-www-form-urlencoded"),
            std::nullopt);
  const std::string key = env("skey");
  EXPECT_TRUE(skey_shape(key));
  EXPECT_EQ(env("login"), "ann");
  EXPECT_EQ(var("nv_remote_user"), "ann");
  EXPECT_EQ(env("REMOTE_USER"), "ann");
  EXPECT_EQ(read_file(path("session/" + key)), "ann\n");
  // A later request: the key's login, whatever the form says.
  set("REMOTE_USER", "");
  // With REMOTE_USER empty, the identity comes from the key's record and not from the form.
  EXPECT_EQ(get("KIVACTION=up_find&skey=" + key + "&nv_remote_user=mallory"), std::nullopt);
  EXPECT_EQ(var("nv_remote_user"), "ann");
  EXPECT_EQ(env("REMOTE_USER"), "ann");
  EXPECT_EQ(reqctx().skey, key);
  // Forged and missing keys.
  for (std::string bad : {std::string(kFixedSkey), std::string("NOKEY"), key.substr(0, 19) + "x"}) {
    clear_output();
    EXPECT_EQ(get("KIVACTION=up_find&skey=" + bad), 1) << bad;
    EXPECT_TRUE(shown("This operation encountered an error.\nThis could be due to incomplete loading of the "
                      "previous page.\nPlease click on the browser back button and allow the page to "
                      "completely load.\n"));
  }
  // Logout: the key is dead from then on. The logout sweeps the marks past
  // use: one whose key's record is gone and that is older than the idle time.
  write("logout/99200930500000000009", "");
  // The mark is for a key with no session record and is 9 hours old, past the 8-hour default idle
  // time, so the logout removes it while writing the key's own mark.
  cgitest::fs::last_write_time(path("logout/99200930500000000009"),
                               cgitest::fs::file_time_type::clock::now() - std::chrono::hours(9));
  EXPECT_EQ(get("KIVACTION=logout&skey=" + key), std::nullopt);
  EXPECT_TRUE(exists("logout/" + key));
  EXPECT_FALSE(exists("logout/99200930500000000009"));
  clear_output();
  EXPECT_EQ(get("KIVACTION=up_find&skey=" + key), 1);
  EXPECT_TRUE(shown("Your account has been logged out of the system.\n"));
  // A new login after the logout gets a different key.
  EXPECT_NE(login_and_key("ann", "right1"), key);
}

TEST_F(Startup, LogoutNamesOnlyMarkersOfRealKeys) {
  secure();
  const std::string before = read_file(states());
  // None of these names a key with a record: the first two leave skey as NOKEY, the digit string
  // is kept as given, and none writes a mark or touches the state file.
  for (const char* bad : {"../client/config/admin_states", "NOKEY", "472019385561027384"}) {
    EXPECT_EQ(get(std::string("KIVACTION=logout&skey=") + bad), std::nullopt) << bad;
    EXPECT_EQ(reqctx().skey, bad == std::string("472019385561027384") ? bad : "NOKEY");
  }
  EXPECT_EQ(read_file(states()), before);
  EXPECT_TRUE(cgitest::fs::is_empty(path("logout")));
  // A marker that cannot be made ends the request.
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  const std::string key = login_and_key("ann", "right1");
  cgitest::fs::remove_all(path("logout"));
  // With the logout folder gone the mark cannot be made, and the request ends with status -1.
  EXPECT_EQ(get("KIVACTION=logout&skey=" + key), -1);
  EXPECT_EQ(errors(), "Cannot open logout file " + path("logout/" + key) + "\n");
}

// A key expires once it was not used for the idle time (8 hours, or
// session_idle_minutes of login_config), counted from its last use, on the
// sessions' clock; an expired key is refused as a logged-out one is.
TEST_F(Startup, KeysExpireWhenLeftUnused) {
  secure();
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  // The time is set on sessionclock(), so the test never waits.
  const std::time_t t0 = 1700000000;
  // Uses are timed from the login, but expiry counts from the last use: 16h-2s is 8h-1s after the
  // use before it and passes, while 24h is 8h+2s after and is refused. A 0 or a non-number keeps
  // the 8 hours: 15h+1s is 8h+1s after the use at 7h.
  struct Case {
    std::string config;            // added to login_config
    std::vector<long> uses;        // seconds after the login of each request, in order
    std::vector<int> results;      // what each gives: 0 passes, 1 refused
  } cases[] = {
      {"", {8 * 3600 - 1, 16 * 3600 - 2, 24 * 3600}, {0, 0, 1}},
      {"session_idle_minutes=30\n", {29 * 60, 29 * 60 + 30 * 60 + 1}, {0, 1}},
      // Nothing but a positive number of minutes sets it.
      {"SESSION_IDLE_MINUTES = 0\n", {7 * 3600, 15 * 3600 + 1}, {0, 1}},
      {"session_idle_minutes=ten\n", {8 * 3600 + 1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    write("client/config/login_config", "up.exe_REG=self\nup.exe_AUTH=PASSR\n" + c.config);
    sessionclock().now = t0;
    const std::string key = login_and_key("ann", "right1");
    ASSERT_TRUE(skey_shape(key));
    for (size_t i = 0; i < c.uses.size(); ++i) {
      sessionclock().now = t0 + c.uses[i];
      clear_output();
      const std::optional<int> r = get("KIVACTION=up_find&skey=" + key);
      // nullopt means the request passed, so it reads as 0.
      EXPECT_EQ(r.value_or(0), c.results[i]) << "use " << i;
      if (c.results[i] != 0) {
        EXPECT_TRUE(shown("Your account has been logged out of the system.\n")) << page();
      }
    }
  }
}

// A password change and a sign-out end every other key of the login (on
// another machine, or one that was stolen): only the key the change gives
// stays valid; other logins' keys are untouched.
TEST_F(Startup, PasswordChangeAndSignOutEndTheLoginsOtherKeys) {
  secure();
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  ASSERT_EQ(createloginfile("bob", "right2"), 0);
  const std::string form = "application/x-www-form-urlencoded";
  // True when a request with this key returns without exiting.
  auto passes = [&](const std::string& key) {
    clear_output();
    return get("KIVACTION=up_find&skey=" + key) == std::nullopt;
  };
  const std::string office = login_and_key("ann", "right1"), home = login_and_key("ann", "right1");
  const std::string bobs = login_and_key("bob", "right2");
  ASSERT_TRUE(passes(office) && passes(home) && passes(bobs));
  // The change is made with the home key; skey then holds the new key it gives.
  ASSERT_EQ(post("KIVACTION=chpass&login.VALUE=ann&password=new2pw&confirmpass.VALUE=new2pw&"
                 "oldpassword.VALUE=right1&skey=" + home, form),
            std::nullopt);
  const std::string changed = env("skey");
  EXPECT_FALSE(passes(office));
  EXPECT_TRUE(shown("Your account has been logged out of the system.\n"));
  EXPECT_FALSE(passes(home));
  EXPECT_TRUE(passes(changed));
  EXPECT_TRUE(passes(bobs));
  // Ann signs in on a second machine, then out on the first: both end.
  const std::string second = login_and_key("ann", "new2pw");
  // The sign-out ends every key of the login, the second machine's included, but not the other
  // login's.
  EXPECT_EQ(get("KIVACTION=logout&skey=" + changed), std::nullopt);
  EXPECT_FALSE(passes(changed));
  EXPECT_FALSE(passes(second));
  EXPECT_TRUE(passes(bobs));
  // A new sign-in is not touched by the old ends.
  EXPECT_TRUE(passes(login_and_key("ann", "new2pw")));
}

TEST_F(Startup, PasswordChangeAndNewAccounts) {
  secure();
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  const std::string form = "application/x-www-form-urlencoded";
  // A wrong old password refuses the change with status 0.
  EXPECT_EQ(post("KIVACTION=chpass&login.VALUE=ann&password=new2pw&confirmpass.VALUE=new2pw&"
                 "oldpassword.VALUE=wrong", form),
            0);
  EXPECT_TRUE(shown("Can't change account\n"));
  EXPECT_EQ(post("KIVACTION=chpass&login.VALUE=ann&password=new2pw&confirmpass.VALUE=new2pw&"
                 "oldpassword.VALUE=right1", form),
            std::nullopt);
  // The right one sets the identity and a session for the login, and the new password is the one
  // that compares.
  EXPECT_EQ(var("nv_remote_user"), "ann");
  EXPECT_EQ(session_login(env("skey")), "ann");
  EXPECT_EQ(comparepassword({"ann", "new2pw"}), 0);
  EXPECT_EQ(post("KIVACTION=newuser&login=bob&password=pw1&confirmpass.VALUE=pw1", form), std::nullopt);
  EXPECT_EQ(session_login(env("skey")), "bob");
  // Making the same login again is refused.
  EXPECT_EQ(post("KIVACTION=newuser&login=bob&password=pw2&confirmpass.VALUE=pw2", form), 0);
  EXPECT_TRUE(shown("Can't create new account\n"));
  // A forced new account may not take over an account without its password.
  EXPECT_EQ(post("KIVACTION=fchpass&login=ann&password=mine1&confirmpass.VALUE=mine1", form), 0);
  EXPECT_TRUE(shown("Can't fchpass new account\n"));
  // The refused forced change left the password as it was.
  EXPECT_EQ(comparepassword({"ann", "new2pw"}), 0);
  EXPECT_EQ(post("KIVACTION=fchpass&login=ann&password=mine1&confirmpass.VALUE=mine1&"
                 "oldpassword.VALUE=new2pw", form),
            std::nullopt);
  EXPECT_EQ(comparepassword({"ann", "mine1"}), 0);
}

TEST_F(Startup, NoAccountsOutsideTheRegistrationAndTheBoundActions) {
  const std::string form = "application/x-www-form-urlencoded";
  const std::string mallory = "login.VALUE=mallory&password.VALUE=pw1pw1&confirmpass.VALUE=pw1pw1";
  write("client/config/authusers", "ann\n");
  // System registration: a login the authorisation file does not name gets
  // no account and no session.
  secure("SYSTEM", "PASSR");
  // Under system registration a login not in authusers gets no login file and no session.
  EXPECT_EQ(post("KIVACTION=newuser&" + mallory, form), 0);
  EXPECT_TRUE(shown("Your login 'mallory' is not registerd in the system.\n"));
  EXPECT_TRUE(shown("Can't create new account\n"));
  EXPECT_FALSE(exists("login/mallory"));
  EXPECT_TRUE(cgitest::fs::is_empty(path("session")));
  // Self-registration, but actions the state file does not bind: no
  // account step runs (the dispatcher refuses the action afterwards).
  secure("self", "none");
  // None of these actions is bound, so no account step runs and no identity is set, though the
  // request returns.
  for (const char* action : {"newuser1", "fchpass1", "vmainx", "chPass"}) {
    ASSERT_EQ(post(std::string("KIVACTION=") + action + "&" + mallory + "&oldpassword.VALUE=x", form),
              std::nullopt) << action;
    EXPECT_EQ(var("nv_remote_user"), std::nullopt) << action;
  }
  EXPECT_FALSE(exists("login/mallory"));
  EXPECT_TRUE(cgitest::fs::is_empty(path("session")));
  // A logout that the state file does not bind leaves the key alive.
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  const std::string key = login_and_key("ann", "right1");
  EXPECT_EQ(get("KIVACTION=Logout&skey=" + key), std::nullopt);
  // Logout with a capital L is not bound, so no mark is written for the key.
  EXPECT_FALSE(exists("logout/" + key));
  // Under system registration the forced new account is held to the
  // registration too: an unlisted login gets nothing, a listed one its
  // account.
  secure("SYSTEM", "PASSR");
  // authusers lists Bea while the request uses bea and gets an account, so the list is compared
  // without case.
  write("client/config/authusers", "ann\nBea\n");
  clear_output();
  EXPECT_EQ(post("KIVACTION=fchpass&" + mallory, form), 0);
  EXPECT_TRUE(shown("Your login 'mallory' is not registerd in the system.\n"));
  EXPECT_TRUE(shown("Can't fchpass new account\n"));
  EXPECT_FALSE(exists("login/mallory"));
  EXPECT_EQ(post("KIVACTION=fchpass&login.VALUE=bea&password.VALUE=pw1pw1&confirmpass.VALUE=pw1pw1", form),
            std::nullopt);
  EXPECT_EQ(session_login(env("skey")), "bea");
  EXPECT_EQ(comparepassword({"bea", "pw1pw1"}), 0);
}

TEST_F(Startup, CustomSecurityIsChosenByTheStateFile) {
  secure();
  state_lines("CUSTOM_SECURITY=1\n");
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  // The custom checks count a failed login in login/ann.attempts, and below they make an account
  // for a login authusers does not list.
  EXPECT_EQ(post("KIVACTION=vmain&login=ann&password=bad", "application/x-www-form-urlencoded"), 1);
  EXPECT_EQ(read_file(path("login/ann.attempts")), "1\n");
  // Custom security registers itself: login_config's system registration
  // is the plain security's.
  write("client/config/authusers", "ann\n");
  write("client/config/login_config", "up.exe_REG=SYSTEM\nup.exe_AUTH=PASSR\nup.exe_AUTHFILE=authusers\n");
  EXPECT_EQ(post("KIVACTION=newuser&login=dave&password=dave12&confirmpass.VALUE=dave12",
                 "application/x-www-form-urlencoded"),
            std::nullopt);
  EXPECT_EQ(session_login(env("skey")), "dave");
}

TEST_F(Startup, ANewKeyWithoutItsSessionRecordEndsTheRequest) {
  // The key of a login is useless without its record: the request ends, in
  // both flavours, and keeps none of its uploads.
  secure();
  ASSERT_EQ(createloginfile("ann", "right1"), 0);
  cgitest::fs::remove_all(path("session"));
  // session is made a plain file, so the new key's record cannot be written.
  write("session", "not a folder");
  const std::string body = field("KIVACTION", "vmain") + field("login", "ann") + field("password", "right1") +
                           upload("attach1.VALUE", "a.txt", "DATA") + "--B--\r\n";
  // In both flavours the request ends with status 1 and keeps neither the upload file nor its
  // entry; under Linux the states come from PROG_STATES.
  for (Platform p : {Platform::windows, Platform::linux}) {
    set_platform(p);
    set("PROG_STATES", states());
    clear_output();
    EXPECT_EQ(post(body, "multipart/form-data; boundary=B"), 1);
    EXPECT_TRUE(shown("Cannot open file '")) << page();
    EXPECT_TRUE(reqctx().uploads.empty());
    EXPECT_FALSE(exists("tmp/attach1." + std::to_string(getpid())));
  }
}

TEST_F(Startup, TraceNeverShowsPasswords) {
  secure();
  state_lines("KIVDEBUG=1\n");
  ASSERT_EQ(createloginfile("ann", "sesame9"), 0);
  get("KIVACTION=vmain&login=ann&password=sesame9");
  // The password is masked in the login trace and in the field dump, both on the page and in
  // debug.txt.
  EXPECT_TRUE(shown("DEBUG: login='ann' passwd='*****'"));
  EXPECT_TRUE(shown("V-NAME='password' \tV-VALUE='*****'"));
  EXPECT_EQ(page().find("sesame9"), std::string::npos);
  EXPECT_EQ(read_file(path("debug.txt")).find("sesame9"), std::string::npos);
}

TEST_F(Startup, GroupsAndHelpers) {
  const std::string groups = path("client/config/usergroups");
  // Logins match with case; a group line of 600 names is read whole, CRLF ends are taken, and the
  // groups come joined with commas.
  EXPECT_EQ(getusergrp(groups, "bob"), "admins,staff");
  EXPECT_EQ(getusergrp(groups, "carl"), "staff");
  EXPECT_EQ(getusergrp(groups, "Bob"), std::nullopt);
  std::string many;
  for (int i = 0; i < 600; ++i) many += "user" + std::to_string(i) + ",";
  write("big", "g1:" + many + "zed\r\ng2:zed\r\n");
  EXPECT_EQ(getusergrp(path("big"), "zed"), "g1,g2");
  EXPECT_EQ(getusergrp(path("none"), "zed"), std::nullopt);
  EXPECT_EQ(errors(), "Cannot open group file " + path("none") + "\n");
  // Each CRLF becomes LF, and a lone CR stays.
  EXPECT_EQ(filtertwolines("a\r\nb\rc\r"), "a\nb\rc\r");
  EXPECT_EQ(filtertwolines(""), "");
  EXPECT_EQ(statloginfile(groups), 0);
  EXPECT_NE(statloginfile(path("none")), 0);
  set("REMOTE_USER", "DOM\\ann/x");
  // getuserlogin gives the part between the backslash and the slash, while REMOTE_USER is left as
  // it was.
  fixremoteuser();
  EXPECT_EQ(getuserlogin(), "ann");  // published with the request's variables
  EXPECT_EQ(env("REMOTE_USER"), "DOM\\ann/x");
}

// ---- the Linux flavour ----

TEST_F(Startup, LinuxFlavour) {
  set_platform(Platform::linux);
  set("PROG_STATES", states());
  set("KIVDEBUG", "0");
  set("REQUEST_METHOD", "GET");
  set("QUERY_STRING", "KIVACTION=up_find");
  // Under Linux the states come from PROG_STATES and the argument is ignored; no header is written
  // and no KIVTRACE_FILE is set.
  EXPECT_EQ(exit_status([&] { result_ = unixcgiinit("ignored"); }), std::nullopt);
  ASSERT_NE(result_, nullptr);
  EXPECT_EQ(page().find("Content-type"), std::string::npos);
  EXPECT_EQ(env("KIVTRACE_FILE"), "(unset)");
  EXPECT_TRUE(shown("USER is not specified in the state file\n"));  // traced: KIVDEBUG is set
  set("REQUEST_METHOD", "DELETE");
  // An unsupported method ends with status 0 here, where the Windows flavour returns from the
  // call.
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(shown("Method is not supported 'DELETE'.\n"));
  set("PROG_STATES", states() + "/x");
  // A PROG_STATES under a regular file ends with status 1.
  EXPECT_EQ(run(), 1);
}

TEST_F(Startup, LinuxAccountStepAlwaysSetsTheIdentity) {
  set_platform(Platform::linux);
  set("PROG_STATES", states());
  secure();
  state_lines("nv_remote_user=fromstate\n");
  post("KIVACTION=newuser&login=bob&password=pw1&confirmpass.VALUE=pw1", "application/x-www-form-urlencoded");
  // Under Linux newuser sets nv_remote_user to the new login over the state file's; under Windows
  // the state file's stays, though the session is the new login's.
  EXPECT_EQ(var("nv_remote_user"), "bob");
  set_platform(Platform::windows);
  post("KIVACTION=newuser&login=carl&password=pw1&confirmpass.VALUE=pw1", "application/x-www-form-urlencoded");
  EXPECT_EQ(var("nv_remote_user"), "fromstate");
  EXPECT_EQ(session_login(env("skey")), "carl");
}

TEST_F(Startup, LinuxSetuserSwitchesToTheStateFilesUser) {
  set_platform(Platform::linux);
  // USER in the state file names the id to switch to; the USER=0 in the query does not count.
  state_lines("USER=65534\n");
  set("PROG_STATES", states());
  set("REQUEST_METHOD", "GET");
  set("QUERY_STRING", "KIVACTION=up_find&USER=0");
  // Only root can switch ids, so the switch runs in a child whose status tells which check failed:
  // 3 for the user, 4 for a root group left, 5 for an unreadable upload.
  if (getuid() == 0) {
    // A multipart request whose upload the user's command must be able to
    // read; the exit status says which check failed.
    const std::string body = field("KIVACTION", "up_find") + field("USER", "0") +
                             upload("attach1.VALUE", "a.txt", "DATA") + "--B--\r\n";
    EXPECT_EXIT(
        {
          cgitest::fs::permissions(home(), cgitest::fs::perms::others_exec,
                                   cgitest::fs::perm_options::add);
          set("REQUEST_METHOD", "POST");
          set("CONTENT_TYPE", "multipart/form-data; boundary=B");
          set("CONTENT_LENGTH", std::to_string(body.size()));
          Body b(body);
          unixcgiinit("");
          // Nothing of root's is left: user, group and supplementary groups.
          gid_t groups[64];
          int n = getgroups(64, groups);
          bool root_group = getgid() == 0;
          for (int i = 0; i < n; ++i) root_group = root_group || groups[i] == 0;
          bool readable = read_file(path("tmp/attach1." + std::to_string(getpid()))) == "DATA";
          _exit(getuid() != 65534 ? 3 : root_group ? 4 : !readable ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  } else {
    // Not root: setuid fails with EPERM (1) and the request ends with status 1.
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(shown("Failed to setuid to id='65534'. errno=1\n"));
    EXPECT_TRUE(shown("can't set user"));
  }
  // A USER that is no decimal id is refused, never read as id 0.
  for (const char* bad : {"nobody", "12x", "4294967295"}) {
    // A USER that is not a decimal id fails with EINVAL (22) and ends the request with status 1.
    state_lines(std::string("USER=") + bad + "\n");
    clear_output();
    EXPECT_EQ(run(), 1) << bad;
    EXPECT_TRUE(shown("Failed to setuid to id='")) << bad;
    EXPECT_TRUE(shown("'. errno=22\n")) << bad;
    EXPECT_TRUE(shown("can't set user")) << bad;
  }
}
