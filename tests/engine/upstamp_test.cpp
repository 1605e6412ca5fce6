// Field stamps, logs and form checks: the stamp line and when a field gets
// it, line ends, the running logs with and without an assignment running,
// the required-field and blank-form checks, and the folding of extra problem
// fields (rule objects left out).
#include <gtest/gtest.h>

#include <ctime>

#include "engine/upclock.h"
#include "engine/upflags.h"
#include "engine/upstamp.h"
#include "enginetest.h"

using namespace kiv;
using enginetest::Attr;
using enginetest::objects;
using enginetest::value;
using kivtest::ScopedEnv;

namespace {

// 1700000000 is 11/14/2023 10:13:20 PM in UTC.
constexpr std::time_t kMoment = 1700000000;
// Every case that expects kStamp depends on the fixture's pinned clock, UTC zone, login bob and
// action up_add, plus a status of Open. The stamp's places are status, date, 12-hour time, login
// and action, after a leading newline.
const std::string kStamp = "\n[-Open- 11/14/2023 10:13:20 PM - bob - up_add-]";

// Pins every input of a stamp line (clock, zone, login, action) so that each test can compare
// whole stamp texts.
class Stamps : public kivtest::KivTest {
 protected:
  void SetUp() override {
    KivTest::SetUp();
    // The engine reads this clock instead of the real time, so every stamp carries kMoment.
    engineclock().now = kMoment;
    // The action fills the last place of the stamp line.
    reqctx().action = "up_add";
  }
  // Rendering kMoment in UTC gives the date and time in kStamp. REMOTE_USER supplies the stamp's
  // login.
  kivtest::ScopedTz tz_{"UTC0"};
  ScopedEnv user_{"REMOTE_USER", "bob"};
};

}  // namespace

// A problem is stamped only when problem_timestamp reads as 1 under atoi: "1 day" counts as 1,
// while "yes" (0) and "2" do not. A resolution is stamped only by resolution_timestamp. Every
// other field is always stamped.
TEST_F(Stamps, WhichFieldsGetTheStampLine) {
  struct Case {
    const char* what;
    std::vector<Attr> config;
    std::string field;
    std::string before;  // the field's VALUE; none set when empty
    std::string after;   // the VALUE afterwards; empty: no value
  } cases[] = {
      {"problem_timestamp 1", {{"problem_timestamp.VALUE", "1"}}, "problem", "text", "text" + kStamp},
      {"problem_timestamp read as atoi reads", {{"problem_timestamp.VALUE", "1 day"}}, "problem", "text",
       "text" + kStamp},
      {"problem_timestamp yes", {{"problem_timestamp.VALUE", "yes"}}, "problem", "text", "text"},
      {"problem_timestamp 2", {{"problem_timestamp.VALUE", "2"}}, "problem", "text", "text"},
      {"no problem_timestamp", {}, "problem", "text", "text"},
      {"resolution_timestamp 1", {{"resolution_timestamp.VALUE", "1"}}, "resolution", "done", "done" + kStamp},
      {"problem_timestamp does not stamp resolution", {{"problem_timestamp.VALUE", "1"}}, "resolution", "done",
       "done"},
      {"any other field, always", {}, "note", "n", "n" + kStamp},
      {"an empty field gets the stamp alone", {}, "note", "", kStamp},
      {"an empty problem without a stamp stays empty", {}, "problem", "", ""},
      {"CR LF becomes LF without a stamp", {}, "problem", "a\r\nb\r\n\rc\r", "a\nb\n\rc\r"},
      {"CR LF becomes LF with a stamp", {}, "note", "a\r\nb", "a\nb" + kStamp},
  };
  // Each case gets a fresh list holding a request status of Open, so the stamp reads "Open".
  for (const Case& c : cases) {
    std::vector<Attr> attrs = c.config;
    attrs.push_back({"status.VALUE", "Open", Origin::request});
    // The field's VALUE is added only when `before` is non-empty. In the empty cases, no object
    // exists before timestamp runs, so a stamped field is created holding the stamp alone.
    if (!c.before.empty()) attrs.push_back({c.field + ".VALUE", c.before, Origin::request});
    auto list = objects(attrs);
    EXPECT_EQ(timestamp(*list, c.field), 0) << c.what;
    // Only the CR LF pair becomes LF. A CR after an LF and a trailing CR stay, as the
    // "a\r\nb\r\n\rc\r" case shows.
    EXPECT_EQ(value(*list, c.field), c.after) << c.what;
  }
}

// Covers each place of the stamp line. A menu value whose first item is empty shows "*". A menu
// whose first item is set shows that item. With no status the place is a blank, and missing login
// or action read Unknown. Only the part of a login before "/" is kept.
TEST_F(Stamps, PlacesOfTheStampLine) {
  struct Case {
    const char* what;
    std::optional<std::string> status, user, action;
    const char* dateformat;
    std::string line;
  } cases[] = {
      {"all known", "Open", "bob", "up_add", "mdy", kStamp},
      {"menu with nothing chosen", "^@Open^@Closed^$", "bob", "up_add", "mdy",
       "\n[-*- 11/14/2023 10:13:20 PM - bob - up_add-]"},
      {"menu the form did not set: its chosen item", "Open^@Open^@Pending^@Closed^$", "bob", "up_add", "mdy", kStamp},
      {"no status, login or action", std::nullopt, std::nullopt, std::nullopt, "mdy",
       "\n[- - 11/14/2023 10:13:20 PM - Unknown - Unknown-]"},
      {"login with a domain part", "Open", "bob/corp", "up_respond", "mdy",
       "\n[-Open- 11/14/2023 10:13:20 PM - bob - up_respond-]"},
      {"dmy date format", "Open", "bob", "up_add", "dmy", "\n[-Open- 14/11/2023 10:13:20 PM - bob - up_add-]"},
  };
  for (const Case& c : cases) {
    ScopedEnv user("REMOTE_USER", c.user);
    // An absent action is stored as empty text, which the stamp shows as Unknown.
    reqctx().action = c.action.value_or("");
    // Each case sets the date format itself. Under "dmy" the date reads 14/11/2023.
    settings().dateformat = c.dateformat;
    auto list = objects({});
    // The status object exists only when the case gives one, so the no-status case has none at
    // all.
    if (c.status) adduniqobj(*list, "status.VALUE", *c.status);
    EXPECT_EQ(stampline(*list), c.line) << c.what;
  }
}

// The status "<b>Open</b>" enters the stored text unchanged. The VALUE mark records that the text
// is to be escaped when shown. The configured, non-request value of note is stamped as well.
TEST_F(Stamps, StampedTextIsMarkedForEscaping) {
  auto list = objects({{"note.VALUE", "configured default"}, {"status.VALUE", "<b>Open</b>", Origin::request}});
  timestamp(*list, "note");
  kivobj* note = list->find("note");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->marked(attr::VALUE));
  EXPECT_EQ(note->value(), "configured default\n[-<b>Open</b>- 11/14/2023 10:13:20 PM - bob - up_add-]");
}

TEST_F(Stamps, FieldStampStampsEveryListedField) {
  // The empty entry "^^" in the field_stamp row is passed over. "extra" has no object, so
  // fieldstamp creates it.
  auto list = objects({{"field_stamp.VALUE", "note^@^^^@extra^$"},
                       {"note.VALUE", "n", Origin::request},
                       {"status.VALUE", "Open"}});
  EXPECT_EQ(fieldstamp(*list), 0);
  EXPECT_EQ(value(*list, "note"), "n" + kStamp);
  EXPECT_EQ(value(*list, "extra"), kStamp);  // created with the stamp alone
  // A value that is not a row names nothing.
  auto plain = objects({{"field_stamp.VALUE", "note"}, {"note.VALUE", "n"}});
  fieldstamp(*plain);
  EXPECT_EQ(value(*plain, "note"), "n");
}

// A log joins old text, a newline and the new text only when its switch is exactly "ON" and no
// assignment is running. Otherwise only the new text is kept. Only the problem gets a stamp here,
// since only problem_timestamp is set.
TEST_F(Stamps, ProblemAndResolutionLogs) {
  struct Case {
    const char* what;
    std::string problem_log, resolution_log;
    AssignRun run;
    std::string problem, resolution;
  } cases[] = {
      {"logs on", "ON", "ON", AssignRun::none, "first\nsecond" + kStamp, "old fix\nnew fix"},
      {"logs on during an assignment: stamps only", "ON", "ON", AssignRun::assignment, "second" + kStamp,
       "new fix"},
      {"switches compare with case", "on", "On", AssignRun::none, "second" + kStamp, "new fix"},
      {"logs off", "", "", AssignRun::none, "second" + kStamp, "new fix"},
  };
  for (const Case& c : cases) {
    auto list = objects({{"problem_log.VALUE", c.problem_log},
                         {"resolution_log.VALUE", c.resolution_log},
                         {"problem_timestamp.VALUE", "1"},
                         {"field_stamp.VALUE", "note^$"},
                         {"status.VALUE", "Open"},
                         {"problem.VALUE", "second", Origin::request},
                         {"resolution.VALUE", "new fix", Origin::request}});
    // catproblem runs first. Its fieldstamp stamps note once, and catresolution must not stamp it
    // again.
    EXPECT_EQ(catproblem(*list, "first", c.run), 0) << c.what;
    EXPECT_EQ(catresolution(*list, "old fix", c.run), 0) << c.what;
    EXPECT_EQ(value(*list, "problem"), c.problem) << c.what;
    EXPECT_EQ(value(*list, "resolution"), c.resolution) << c.what;
    EXPECT_EQ(value(*list, "note"), kStamp) << c.what;  // catproblem's fieldstamp, once
  }
  // Only one side has text: that one; neither: the field stays empty.
  auto list = objects({{"problem_log.VALUE", "ON"}, {"resolution_log.VALUE", "ON"}});
  catproblem(*list, "only old");
  catresolution(*list, "");
  EXPECT_EQ(value(*list, "problem"), "only old");
  EXPECT_EQ(list->find("resolution"), nullptr);
}

// The names row and the old-values row are paired by position.
TEST_F(Stamps, FieldLogKeepsTheOldValues) {
  auto list = objects({{"field_log.VALUE", "notes^@^^^@other^@fresh^@gone^$"},
                       {"notes.VALUE", "new", Origin::request},
                       {"fresh.VALUE", "typed", Origin::request}});
  // Results: "notes" has old and new, so it gets "old\nnew". "other" has neither, so nothing is
  // created. "fresh" has only new, so it keeps "typed". "gone" has only old, so it gets "kept".
  EXPECT_EQ(fieldlog(*list, "notes^@other^@fresh^@gone^$", "old^@^^^@^^^@kept^$"), 0);
  EXPECT_EQ(value(*list, "notes"), "old\nnew");
  EXPECT_EQ(list->find("other"), nullptr);
  EXPECT_EQ(value(*list, "fresh"), "typed");
  EXPECT_EQ(value(*list, "gone"), "kept");
  EXPECT_TRUE(list->find("notes")->marked(attr::VALUE));
}

// A well-formed enforce_fields row replaces the ENFORCE attributes, and only its first empty field
// is reported. The TITLE is escaped as numeric entities. ENFORCE counts only on objects with a
// DBKEY.
TEST_F(Stamps, RequiredFields) {
  struct Case {
    const char* what;
    std::vector<Attr> attrs;
    int result;
    std::string page;
  } cases[] = {
      {"enforce_fields: the first empty one is named by its TITLE",
       {{"enforce_fields.VALUE", "a^@b^@c^$"}, {"a.VALUE", "x"}, {"b.TITLE", "B's <title>"}, {"c.TITLE", "C"}},
       -1, "<PRE>\n'B&#39;s &#60;title&#62;' can't be blank\n</PRE>\n"},
      {"enforce_fields all given, DBKEY not needed",
       {{"enforce_fields.VALUE", "a^@b^$"}, {"a.VALUE", "x"}, {"b.VALUE", "y"}},
       0, ""},
      {"enforce_fields wins over ENFORCE attributes",
       {{"enforce_fields.VALUE", "a^$"}, {"a.VALUE", "x"}, {"d.DBKEY", "d"}, {"d.ENFORCE", "1"}},
       0, ""},
      {"enforce_fields that is not a row requires nothing",
       {{"enforce_fields.VALUE", "a"}, {"d.DBKEY", "d"}, {"d.ENFORCE", "1"}},
       0, ""},
      {"ENFORCE with a DBKEY and no VALUE",
       {{"d.DBKEY", "d"}, {"d.ENFORCE", "1"}, {"d.TITLE", "Dept"}, {"e.DBKEY", "e"}, {"e.ENFORCE", "yes"}},
       -1, "<PRE>\n'Dept' can't be blank\n</PRE>\n"},
      {"ENFORCE without a DBKEY is not looked at",
       {{"d.ENFORCE", "1"}, {"e.DBKEY", "e"}, {"e.ENFORCE", "1"}, {"e.VALUE", "v"}},
       0, ""},
      // Blank is what the record would carry as no value.
      {"a value of separators only is blank",
       {{"enforce_fields.VALUE", "a^@b^$"}, {"a.VALUE", "^$"}, {"a.TITLE", "A"}, {"b.VALUE", "y"}},
       -1, "<PRE>\n'A' can't be blank\n</PRE>\n"},
      {"a row end anywhere is blank", {{"enforce_fields.VALUE", "a^$"}, {"a.VALUE", "x^$y"}, {"a.TITLE", "A"}},
       -1, "<PRE>\n'A' can't be blank\n</PRE>\n"},
      {"a menu's item list with nothing chosen is blank",
       {{"d.DBKEY", "d"}, {"d.ENFORCE", "1"}, {"d.TITLE", "Dept"}, {"d.VALUE", "IT^@HR^$"}},
       -1, "<PRE>\n'Dept' can't be blank\n</PRE>\n"},
      {"a lone caret is a value", {{"enforce_fields.VALUE", "a^$"}, {"a.VALUE", "^"}}, 0, ""},
  };
  for (const Case& c : cases) {
    // The output is cleared per case so that page() holds only this case's message.
    clear_output();
    auto list = objects(c.attrs);
    EXPECT_EQ(enforce(*list), c.result) << c.what;
    EXPECT_EQ(page(), c.page) << c.what;
  }
}

// A request's value that holds a row/column separator is refused by the
// field's title; other attributes, the state file's and the start-up's
// values, and lone carets are left alone.
TEST_F(Stamps, SeparatorsInRequestValues) {
  // Titles used for the refusal messages. The "<" and ">" in "Your <name>" must come out escaped.
  auto list = objects({{"submitted_by.TITLE", "Your <name>"}, {"problem.TITLE", "Problem"}});
  struct Case {
    const char* what;
    std::string name, value;
    ExSource source;
    std::string refused;  // the title named; "" for none
  } cases[] = {
      {"^$ in a field", "submitted_by.VALUE", "^$", ExSource::form, "Your &#60;name&#62;"},
      {"^@ inside a text", "problem.VALUE", "a^@b", ExSource::form, "Problem"},
      {"^^ inside a text", "problem", "x^^y", ExSource::form, "Problem"},
      {"an object without a title", "nosuch.VALUE", "a^$", ExSource::form, "nosuch"},
      {"^^ at the end", "problem.VALUE", "^a ^ b^^", ExSource::form, "Problem"},
      {"a lone caret and others", "problem.VALUE", "2^3 ^ a^b", ExSource::form, ""},
      {"another attribute", "problem.TITLE", "a^@b", ExSource::form, ""},
      {"the state file's value", "problem.VALUE", "a^@b", ExSource::statefile, ""},
      {"the start-up's value", "problem.VALUE", "a^@b", ExSource::startup, ""},
  };
  // SCOPED_TRACE names the case on any failing expectation inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_output();
    exlist request;
    // Each request carries a KIVACTION node before the tested node. The tested node's source
    // decides whether it is checked. A bare name like "problem" is checked as the value.
    request.nodes.push_back(formexdatanode("KIVACTION", "add"));
    request.nodes.push_back(formexdatanode(c.name, c.value, c.source));
    // Any of "^$", "^@" or "^^" inside a checked value is refused. Lone carets, as in "2^3 ^ a^b",
    // pass.
    EXPECT_EQ(check_separators(&request, *list), c.refused.empty() ? 0 : -1);
    EXPECT_EQ(page(), c.refused.empty() ? "" : "<PRE>\nInvalid characters in '" + c.refused + "'\n</PRE>\n");
  }
  // With no request at all there is nothing to check, and the result is 0.
  EXPECT_EQ(check_separators(nullptr, *list), 0);
}

TEST_F(Stamps, BlankForm) {
  // The filled list passes because c has both a DBKEY and a VALUE. b's value does not count,
  // because b has no DBKEY.
  auto filled = objects({{"a.DBKEY", "a"}, {"b.VALUE", "x"}, {"c.DBKEY", "c"}, {"c.VALUE", "y"}});
  EXPECT_EQ(blankform(*filled), 0);
  EXPECT_EQ(page(), "");
  auto blank = objects({{"a.DBKEY", "a"}, {"b.VALUE", "x"}});
  EXPECT_EQ(blankform(*blank), -1);
  // The message has no newline before </PRE>, unlike the other messages.
  EXPECT_EQ(page(), "<PRE>\nblankform: Blank form</PRE>\n");
}

// Extra "problem:N" fields are folded into problem as "TITLE:VALUE" lines, using "No Title" where
// no title exists. The original problem text comes last. Rule objects such as autoassign_,
// message_, maillist_, workflow_ and alarmlist_ are not folded, nor are names like sub:problem or
// problemnote.
TEST_F(Stamps, SlackvarFoldsQuestionsButNotRules) {
  auto list = objects({
      {"problem.VALUE", "It broke.", Origin::request},
      {"problem:1.TITLE", "Which printer?"},
      {"problem:1.VALUE", "2nd floor", Origin::request},
      {"autoassign_problem:1.VALUE", "printer^$"},
      {"autoassign_problem:1.TITLE", "ann^$"},
      {"message_problem:2.TITLE", "mail text"},
      {"maillist_problem^@status^$:1.VALUE", "x^$"},
      {"workflow_problem:1.VALUE", "w"},
      {"alarmlist_problem:1.VALUE", "a"},
      {"problem:2.VALUE", "no title", Origin::request},
      {"problem:3.TITLE", "Unanswered"},
      {"sub:problem.CONTROL", "neither"},
      {"problemnote.VALUE", "no colon"},
  });
  EXPECT_EQ(slackvar(*list), 0);
  EXPECT_EQ(value(*list, "problem"),
            "Which printer?:2nd floor\nNo Title:no title\nUnanswered:\nNo Title:\nIt broke.");
  // The folded text includes request input, so it is marked for escaping.
  EXPECT_TRUE(list->find("problem")->marked(attr::VALUE));
  // Without extra fields the problem stays as it is.
  auto plain = objects({{"problem.VALUE", "p"}});
  // With no extra fields, slackvar leaves the problem text unchanged.
  slackvar(*plain);
  EXPECT_EQ(value(*plain, "problem"), "p");
}
