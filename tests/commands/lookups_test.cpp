// The lookups every request makes of one case or one month: a case shown by
// its number, a find of that number and the calendar's month read the cases
// they show through the case table's indexes, never the whole table, on
// SQLite and on PostgreSQL, so that they cost the same on a table of any
// size; and on PostgreSQL a find of a word reads the trigram index of the
// field it searches, in any case. The plans are the databases' own
// (SQLite's "explain query plan", PostgreSQL's "explain") of the statements
// the commands sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/upcal.h"
#include "commands/upfind.h"
#include "commands/uprow2form.h"
#include "data/dbdriver.h"
#include "engine/upclock.h"
#include "support/testsupport.h"
#include "toolkit/base/kivcontext.h"
#include "uptest.h"

using namespace kiv;

namespace {

class Lookups : public uptest::FoundCases {
 protected:
  // The statement of the cases table the traced command sent (its describe
  // left out); none when it sent not exactly one.
  std::optional<std::string> read_statement() const {
    std::vector<std::string> reads;
    for (const std::string& s : kivtest::traced_statements(page()))
      if (s.starts_with("select * from cases where") && s.find(kNoRows) == std::string::npos) reads.push_back(s);
    if (reads.size() != 1) return std::nullopt;
    return reads[0];
  }
};

class WordSearch : public Lookups {};

}  // namespace

TEST_P(Lookups, ShowFindByNumberAndTheCalendarMonthReadThroughIndexes) {
  exec(many_cases_statement(3000));
  if (pg()) exec("analyze cases");
  struct Case {
    const char* what;
    handler_fn handler;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* index;  // the index that finds the cases
    const char* shown;  // what the page shows of them
  } cases[] = {
      {"show", up_row2form, {"up_row2form", "caseview.html", "-v"}, {{"row2form_rec.VALUE", "case_num^$==N-1500^$"}},
       "cases_case_num", "id=\"case_num\">N-1500<"},
      {"find by number", up_find, {"up_find", "found.html"}, {{"case_num.VALUE", "==N-1500"}}, "cases_case_num",
       "N-1500"},
      // March 2021: the cases opened 425 to 455 days after 1 January 2020.
      {"calendar month", up_cal, {"up_cal", "calendar.html"},
       {{"_cal_view.VALUE", "Monthly"}, {"_cal_date.VALUE", "3/15/2021"}}, "cases_date_open", "N-1925"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reqctx().kivdebug = 1;
    ASSERT_EQ(run(c.handler, c.words, c.fields), 0) << page();
    reqctx().kivdebug = 0;
    EXPECT_TRUE(shows(c.shown)) << page();
    const std::optional<std::string> read = read_statement();
    ASSERT_TRUE(read.has_value()) << page();
    const std::string how = plan(*read);
    EXPECT_TRUE(kivtest::reads_by_index(how, c.index)) << *read << "\n" << how;
    EXPECT_FALSE(kivtest::scans_whole_table(how, "cases")) << *read << "\n" << how;
  }
}

// A word in the problem, as the search form sends it, and the same in
// another case as a case-blind match: both can read the problem's trigram
// index.
TEST_P(WordSearch, AWordOfTheProblemReadsItsTrigramIndex) {
  for (const std::string& s : kivtest::sql_file_statements(std::string(KIV_SOURCE_DIR) + "/install/home/db/postgres.sql"))
    exec(s);
  exec(many_cases_statement(3000));
  exec("analyze cases");
  reqctx().kivdebug = 1;
  ASSERT_EQ(run(up_find, {"up_find", "found.html"}, {{"problem.VALUE", "Case 1234"}}), 0) << page();
  reqctx().kivdebug = 0;
  EXPECT_TRUE(shows("N-1234")) << page();
  const std::optional<std::string> read = read_statement();
  ASSERT_TRUE(read.has_value()) << page();
  // A table of a few thousand cases is read whole faster than through the
  // index: the planner is told to prefer the index where it can serve the
  // condition, as it does by itself on a table of many cases.
  OperationConnection session;
  exec("set enable_seqscan = off");
  for (const std::string& statement : {*read, std::string("select * from cases where problem ilike '%cASE 1234%'")}) {
    const std::string how = plan(statement);
    EXPECT_TRUE(kivtest::reads_by_index(how, "cases_problem_trgm")) << statement << "\n" << how;
    EXPECT_FALSE(kivtest::scans_whole_table(how, "cases")) << statement << "\n" << how;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Lookups, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, WordSearch, ::testing::Values(kivtest::Road::postgres), kivtest::road_name);
