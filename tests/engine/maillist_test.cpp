// Rule objects: matching a rule's criteria against the case, the recipients
// a rule adds in each mode (USER, STAFF, STAFF-<column>, whole-entry
// duplicates), the base list of a mail, custom-message rules past any fixed
// count, and lists past any fixed size.
#include <gtest/gtest.h>

#include "data/mailrecords.h"
#include "engine/maillist.h"
#include "enginetest.h"

using namespace kiv;
using enginetest::Attr;

namespace {

// A rule object: NAME, VALUE (rows of accepted values), TITLE (recipients)
// and, for custom messages, CONTROL.
std::vector<Attr> rule(const std::string& name, const std::string& value, const std::string& title,
                       const std::string& control = "") {
  return {{name + ".VALUE", value}, {name + ".TITLE", title}, {name + ".CONTROL", control}};
}

class Rules : public kivtest::KivTest {};

// The criteria fields follow "maillist_", split by "^@" and closed by "^$", then ":" and the rule
// number; here category and status, as the getmailtrigcount and getmailtrig checks below confirm.
const std::string kRule = "maillist_category^@status^$:1";

}  // namespace

// Each value row holds the accepted values of one criterion, in criterion order: with kRule,
// "Hardware^@Software^$Open^$" accepts category Hardware or Software and status Open; match is the
// expected 1 or 0.
TEST_F(Rules, MatchingTheCriteria) {
  struct Case {
    const char* what;
    std::vector<Attr> record;
    std::string rule;
    std::string value;
    int match;
  } cases[] = {
      {"both hold", {{"category.VALUE", "Software"}, {"status.VALUE", "Open"}}, kRule, "Hardware^@Software^$Open^$", 1},
      {"one fails", {{"category.VALUE", "Software"}, {"status.VALUE", "Closed"}}, kRule, "Hardware^@Software^$Open^$", 0},
      {"an empty value never matches an empty column", {{"category.VALUE", "Software"}, {"status.VALUE", ""}},
       kRule, "Software^$Open^@^^^$", 0},
      {"a field missing", {{"category.VALUE", "Software"}}, kRule, "Software^$Open^$", 0},
      {"exact, with case", {{"category.VALUE", "software"}, {"status.VALUE", "Open"}}, kRule, "Software^$Open^$", 0},
      {"no part of a value", {{"category.VALUE", "Soft"}, {"status.VALUE", "Open"}}, kRule, "Software^$Open^$", 0},
      {"fewer value rows than criteria", {{"category.VALUE", "Software"}, {"status.VALUE", "Open"}}, kRule,
       "Software^$", 0},
      {"criteria without a row end", {{"status.VALUE", "Open"}}, "maillist_status:2", "Open^$", 1},
      {"field names holding _", {{"sub_status.VALUE", "x"}}, "maillist_sub_status^$:3", "x^$", 1},
      {"no colon", {{"status.VALUE", "Open"}}, "maillist_status^$", "Open^$", 0},
      {"no underscore", {{"status.VALUE", "Open"}}, "mailliststatus:1", "Open^$", 0},
      {"an empty criterion", {{"status.VALUE", "Open"}}, "maillist_^@status^$:1", "x^$Open^$", 0},
  };
  for (const Case& c : cases) {
    // One fixed TITLE serves every case, so only the record, the rule name and the value rows
    // change the result.
    auto list = enginetest::objects(c.record + rule(c.rule, c.value, "ann@x.test^$"));
    EXPECT_EQ(process_mail_object(*list, c.rule), c.match) << c.what;
  }
  auto list = enginetest::objects({{"status.VALUE", "Open"}});
  EXPECT_EQ(process_mail_object(*list, "maillist_status^$:9"), 0);  // no such rule

  // Criteria are indexed from 1: kRule counts 2 and index 2 is "status"; a name with neither a row
  // end nor a colon counts none.
  EXPECT_EQ(getmailtrigcount(kRule), 2);
  EXPECT_EQ(getmailtrig(kRule, 2), "status");
  EXPECT_EQ(getmailtrigcount("maillist_status"), 0);
  // The value must equal one whole "^@"-separated entry of the row; an empty value gives 0.
  EXPECT_EQ(compareval("a^@b^$", "b"), 1);
  EXPECT_EQ(compareval("a^@b^$", ""), 0);
  EXPECT_EQ(needmail(*list, "status", "Closed^@Open^$"), 1);
}

TEST_F(Rules, RecipientsInMailMode) {
  MailAddresses ms;
  ms.user = "sub@x.test";
  ms.staff = "staff@x.test";
  // A header row of column names, then a row of values: STAFF-pager takes the value under "pager",
  // and "^^" marks the empty phone column.
  ms.staff_row = {"sa_login^@pager^@phone^$", "alice^@pager@x.test^@^^^$"};
  struct Case {
    const char* what;
    std::string start;
    std::string title;
    std::string list;
  } cases[] = {
      {"USER once", "", "USER^@bob@x.test^@USER^$", "sub@x.test,bob@x.test,"},
      {"STAFF and a staff column", "", "STAFF^@STAFF-pager^$", "staff@x.test,pager@x.test,"},
      {"a staff column without a value", "", "STAFF-phone^@STAFF-nosuch^@c@x.test^$", "c@x.test,"},
      {"whole entries only", "joanne@x.test,", "ann@x.test^@joanne@x.test^$", "joanne@x.test,ann@x.test,"},
      {"blanks around an entry", "sub@x.test, others@x.test,", "others@x.test^@USER^$",
       "sub@x.test, others@x.test,"},
  };
  for (const Case& c : cases) {
    std::string list = c.start;
    EXPECT_EQ(addtomaillist(list, c.title, kMailMode, &ms), 0);
    EXPECT_EQ(list, c.list) << c.what;
  }
  std::string list;
  EXPECT_EQ(addtomaillist(list, "", kMailMode, &ms), -1);
  ms.user.clear();
  // With no submitter address, USER adds nothing and neither does the empty phone column; the call
  // still returns 0.
  EXPECT_EQ(addtomaillist(list, "USER^@STAFF-phone^$", kMailMode, &ms), 0);
  EXPECT_EQ(list, "");

  // In the other modes every word is a login, separated by blanks.
  list = "alice ";
  // alice is already listed and is not repeated; USER is kept as a plain login word.
  addtomaillist(list, "al^@USER^@alice^$", kAssignMode);
  EXPECT_EQ(list, "alice al USER ");
}

TEST_F(Rules, MainListAndCustomMessages) {
  auto record = std::vector<Attr>{{"category.VALUE", "Software"},
                                  {"status.VALUE", "Open"},
                                  {"sub_e_mail.VALUE", "sub@x.test"},
                                  {"autoassign_control.VALUE", "ON"}};
  // The second rule is number 12 and carries a CONTROL; the Closed rule fails; bob from the last
  // rule is a duplicate.
  auto rules = rule("maillist_category^$:1", "Software^$", "USER^@bob@x.test^$") +
               rule(kRule + "2", "Software^$Open^$", "carol@x.test^@USER^$", "message_category^@status^$:2") +
               rule("maillist_status^$:3", "Closed^$", "nobody@x.test^$") +
               rule("maillist_status^$:4", "Open^$", "dave@x.test^@bob@x.test^$");
  MailAddresses ms;
  ms.others = "others@x.test";
  ms.user = "sub@x.test";
  auto list = enginetest::objects(record + rules);
  const MailLists lists = getmaillist(*list, kMailMode, &ms);
  // The submitter, then the others address, then the matching plain rules' recipients in rule
  // order, with no trailing ","; rule 12's recipients go only to its message list.
  EXPECT_EQ(lists.main, "sub@x.test,others@x.test,bob@x.test,dave@x.test");
  ASSERT_EQ(lists.bymsg.size(), 1u);
  EXPECT_EQ(lists.bymsg[0].list, "carol@x.test,sub@x.test");
  EXPECT_EQ(lists.bymsg[0].message, "message_category^@status^$:2");

  // Per operation: the submitter only through the rules naming USER.
  ms.user.clear();
  auto per_op = enginetest::objects(record + std::vector<Attr>{{"mail_user_per_op.VALUE", "ON"}} + rules);
  EXPECT_EQ(getmaillist(*per_op, kMailMode, &ms).main, "others@x.test,sub@x.test,bob@x.test,dave@x.test");
  auto no_user_rule =
      enginetest::objects(record + std::vector<Attr>{{"mail_user_per_op.VALUE", "ON"}} +
                          rule("maillist_status^$:4", "Open^$", "dave@x.test^$"));
  ms.others.clear();
  EXPECT_EQ(getmaillist(*no_user_rule, kMailMode, &ms).main, "dave@x.test");

  // The assignment kind reads only its own rules.
  auto assign = enginetest::objects(record + rule("autoassign_status^$:1", "Open^$", "alice^@bob^$") +
                                    rule("autoassign_status^$:2", "Open^$", "bob^@carol^$"));
  // bob appears in both rules but once in the result.
  EXPECT_EQ(getmaillist(*assign, kAssignMode).main, "alice bob carol");
}

TEST_F(Rules, NoFixedLimits) {
  std::vector<Attr> attrs{{"status.VALUE", "Open"}};
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "someone" + std::to_string(i) + "@example.test^@";
  // Turns the last "^@" into "^$" to close the row; 3000 entries of at least 21 characters push
  // the main list past 60000.
  many.replace(many.size() - 2, 2, "^$");
  attrs = attrs + rule("maillist_status^$:1", "Open^$", many);
  // Numbers start at 2 after the big rule 1, so the last custom rule (i = 149) is number 151, with
  // message "message_status^$:151".
  for (int i = 0; i < 150; ++i)
    attrs = attrs + rule("maillist_status^$:" + std::to_string(i + 2), "Open^$",
                         "m" + std::to_string(i) + "@x.test^$", "message_status^$:" + std::to_string(i + 2));
  auto list = enginetest::objects(attrs);
  const MailLists lists = getmaillist(*list, kMailMode);
  EXPECT_GT(lists.main.size(), 60000u);
  EXPECT_TRUE(lists.main.ends_with("someone2999@example.test"));
  ASSERT_EQ(lists.bymsg.size(), 150u);
  EXPECT_EQ(lists.bymsg[149].list, "m149@x.test");
  EXPECT_EQ(lists.bymsg[149].message, "message_status^$:151");
}
