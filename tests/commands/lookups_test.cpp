// The lookups every request makes of one case or one month: a case shown by
// its number, a find of that number and the calendar's month read the cases
// they show through the case table's indexes, never the whole table, on
// SQLite and on PostgreSQL, so that they cost the same on a table of any
// size. The plans are the databases' own (SQLite's "explain query plan",
// PostgreSQL's "explain") of the statements the commands sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/upcal.h"
#include "commands/upfind.h"
#include "commands/uprow2form.h"
#include "engine/upclock.h"
#include "support/testsupport.h"
#include "toolkit/base/kivcontext.h"
#include "uptest.h"

using namespace kiv;

namespace {

class Lookups : public uptest::FoundCases {};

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
    std::vector<std::string> reads;
    for (const std::string& s : kivtest::traced_statements(page()))
      if (s.starts_with("select * from cases where") && s.find(kNoRows) == std::string::npos) reads.push_back(s);
    ASSERT_EQ(reads.size(), 1u) << page();
    const std::string how = plan(reads[0]);
    EXPECT_TRUE(kivtest::reads_by_index(how, c.index)) << reads[0] << "\n" << how;
    EXPECT_FALSE(kivtest::scans_whole_table(how, "cases")) << reads[0] << "\n" << how;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Lookups, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);
