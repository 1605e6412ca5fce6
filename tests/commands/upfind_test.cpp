// The find command over the sample installation on SQLite and on PostgreSQL
// through ODBC: the found page with its scratch file bound to the request,
// the error page of a search that finds nothing (a configured template only
// when it is a plain name under the templates), and the export of found
// cases one file each: case numbers as file names, files that cannot be
// written, exact files, page lines and status, and the page's descriptor
// never moved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/upfind.h"
#include "commands/uprow2form.h"
#include "data/sql_pars.h"
#include "support/testsupport.h"
#include "tests/data/odbcconfig.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/request/kivcgiform.h"
#include "toolkit/text/kivcgimisc.h"
#include "uptest.h"

using namespace kiv;
namespace fs = std::filesystem;

namespace {

class UpFind : public uptest::FoundCases {
 protected:
  void SetUp() override {
    FoundCases::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    page_template("list.html", "[FB{findresultnum.VALUE}FE]TB{TNB{findresult}TNE<CB{case_num}CE CB{status}CE>}TE\n");
    // The sample's pages that frame an error or an export: each test
    // brings its own.
    for (const char* page : {"finderror.html", "exporthead.html", "exportfoot.html"})
      fs::remove(path(std::string("client/kivhtml/tk/") + page));
  }
  static std::string message(const std::string& text) { return "<PRE>\n" + text + "</PRE>\n"; }
};

// The error page's own text, and the find's messages that it replaces.
constexpr const char* kNoDisplay = "No record to display\n";
constexpr const char* kNotFound = "No records found\n";

}  // namespace

TEST_P(UpFind, TheFoundPageAndItsScratchFile) {
  add_case(1, "C1", "Open");
  add_case(2, "C2", "Closed");
  add_case(3, "C3", "Open");
  EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Open"}}, "ann"), 0) << page();
  EXPECT_EQ(page(), "[2]<C1 Open><C3 Open>\n");
  // The found rows wait for the next page in a scratch file of the login's.
  std::vector<std::string> files;
  for (const std::string& f : tmp_files())
    if (!f.starts_with(".")) files.push_back(f);  // the sweeps' markers
  ASSERT_EQ(files.size(), 2u) << testing::PrintToString(files);
  EXPECT_TRUE(files[0].starts_with("tmp_datafile.")) << files[0];
  EXPECT_EQ(files[1], files[0] + ".owner");
  EXPECT_EQ(kivtest::read_file(path("tmp/" + files[1])), "ann\n");
  const std::string rows = kivtest::read_file(path("tmp/" + files[0]));
  EXPECT_TRUE(rows.starts_with("id_num^@case_num^@status^@")) << rows;
  EXPECT_EQ(getrowcount(rows), 3);

  EXPECT_EQ(run(up_find, {"up_find"}), 2);
  EXPECT_EQ(page(), message("Wrong usage: upfind templatefile\n"));
}

// A search that finds nothing shows the configured error page when it is a
// plain template name whose file exists, else finderror.html, else the
// message; with an error page the find's own message is left out.
TEST_P(UpFind, TheErrorPageOfASearchThatFindsNothing) {
  add_case(1, "C1", "Open");
  page_template("mine.html", "mine\n");
  home_.write("client/kivhtml/outside.html", "outside\n");
  struct Case {
    const char* what;
    const char* error_template;  // "" for none
    bool finderror_html;
    std::string page;
  } cases[] = {
      {"a configured page", "mine.html", true, "mine\n"},
      {"a configured page that is not there", "gone.html", true, "finderror\n"},
      {"a configured page above the templates", "../outside.html", true, "finderror\n"},
      {"a configured absolute path", "/etc/passwd", true, "finderror\n"},
      {"none configured", "", true, "finderror\n"},
      {"no page at all", "gone.html", false, message(kNoDisplay) + message(kNotFound)},
  };
  const std::string objects = kivtest::read_file(path("client/config/tk_obj"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    home_.write("client/config/tk_obj",
                objects + (*c.error_template ? std::string("OBJECT{\n\tNAME=error_template\n\tVALUE=") +
                                                   c.error_template + "\n};\n"
                                             : std::string()));
    if (c.finderror_html)
      page_template("finderror.html", "finderror\n");
    else
      fs::remove(path("client/kivhtml/tk/finderror.html"));
    EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Pending"}}), 1);
    EXPECT_EQ(page(), c.page);
  }
  // A request cannot name the error page.
  EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Pending"}, {"error_template.VALUE", "mine.html"}}),
            1);
  EXPECT_EQ(page(), message(kNoDisplay) + message(kNotFound));
}

TEST_P(UpFind, TheExportWritesOneFilePerCase) {
  add_case(1, "C1", "Open");
  add_case(2, "", "Open");
  add_case(3, "2024/7", "Open");
  add_case(4, "C4", "Closed");
  page_template("export.html", "<html>\n<title>Case FB{case_num.VALUE}FE</title>\n"
                               "TB{TNB{findresult}TNE<p>CB{case_num}CE CB{status}CE</p>}TE\n</html>\n");
  const std::string out = path("export");
  fs::create_directories(out);
  home_.write("export/C1.html", "an older export of C1, longer than the new one will be\n");
  struct stat before {};
  ASSERT_EQ(::fstat(1, &before), 0);
  const std::vector<std::string> words = {"up_find", "export.html", out, "status", "Open"};
  // The copy a killed export left a day ago goes (as the next check shows).
  fs::last_write_time(home_.write("tmp/export.99999", "left"),
                      fs::file_time_type::clock::now() - std::chrono::hours(25));

  EXPECT_EQ(run(up_find, words), 0) << page();
  EXPECT_EQ(page(), message("Total Cases=3\n") + message("Count=1 Case num=C1\n") +
                        message("Count=3 Case num=2024/7\n"));
  EXPECT_EQ(kivtest::entries(out), (std::vector<std::string>{"2024-7.html", "C1.html"}));
  EXPECT_EQ(kivtest::read_file(out + "/C1.html"), "<html>\n<p>C1 Open</p>\n<title>Case C1</title>\n\n</html>\n");
  EXPECT_EQ(kivtest::read_file(out + "/2024-7.html"),
            "<html>\n<p>2024/7 Open</p>\n<title>Case 2024/7</title>\n\n</html>\n");
  // No export copy is left behind, nor one a killed export left.
  for (const std::string& f : tmp_files()) EXPECT_FALSE(f.starts_with("export.")) << f;

  // A file that cannot be opened is reported with its path and leaves no
  // file; the export goes on, and ends with 1.
  fs::remove(out + "/C1.html");
  fs::create_directory(out + "/C1.html");
  fs::remove(out + "/2024-7.html");
  EXPECT_EQ(run(up_find, words), 1);
  EXPECT_EQ(page(), message("Total Cases=3\n") + message("Count=1 Case num=C1\n") +
                        message(out + "/C1.html: Is a directory\n") + message("Count=3 Case num=2024/7\n"));
  EXPECT_TRUE(fs::is_directory(out + "/C1.html"));
  EXPECT_TRUE(fs::exists(out + "/2024-7.html"));

  // A key without a value: every case the cleared form finds; a case
  // number that makes no file name is refused.
  exec("update cases set case_num = '..' where id_num = 4");
  fs::remove(out + "/C1.html");
  EXPECT_EQ(run(up_find, {"up_find", "export.html", out, "status"}), 1);
  EXPECT_EQ(page(), message("Total Cases=4\n") + message("Count=1 Case num=C1\n") +
                        message("Count=3 Case num=2024/7\n") + message("Count=4 Case num=..\n") +
                        message("Bad case number '..': no export file\n"));
  EXPECT_EQ(kivtest::entries(out), (std::vector<std::string>{"2024-7.html", "C1.html"}));

  // A copy of the template that cannot be made (one for the whole run) is
  // reported once and leaves no file.
  fs::remove_all(out);
  fs::create_directories(out);
  EXPECT_EQ(run(up_find, {"up_find", "gone.html", out, "status", "Open"}), 1);
  const std::string copy = path("tmp/export.") + std::to_string(::getpid());
  const std::string cannot = "Can't make the export form '" + copy + "' of '" + path("client/kivhtml/tk/gone.html") +
                             "' errno=2\n";
  EXPECT_EQ(page(), message("Total Cases=3\n") + message(cannot));
  EXPECT_EQ(kivtest::entries(out), std::vector<std::string>{});

  // In a page of the web, the installation's head and foot of the export
  // frame its lines, so that they read as a report and not as a refusal;
  // a find that fails is still a refusal.
  page_template("errhead.html", "refused:\n");
  page_template("exporthead.html", "report [FB{db_table_name.VALUE}FE]:\n");
  page_template("exportfoot.html", "end of report\n");
  content_type_written();
  EXPECT_EQ(run(up_find, words), 0) << page();
  EXPECT_EQ(page(), "report [cases]:\n" + message("Total Cases=3\n") + message("Count=1 Case num=C1\n") +
                        message("Count=3 Case num=2024/7\n") + "end of report\n");
  end_error_page();
  content_type_written();
  EXPECT_EQ(run(up_find, {"up_find", "export.html", out, "status", "Pending"}), 1);
  EXPECT_EQ(page(), "refused:\n" + message(kNoDisplay) + message(kNotFound));
  end_error_page();

  // Nothing found.
  fs::remove(path("client/kivhtml/tk/errhead.html"));
  EXPECT_EQ(run(up_find, {"up_find", "export.html", out, "status", "Pending"}), 1);
  EXPECT_EQ(page(), message(kNoDisplay) + message(kNotFound));

  // Two case numbers that make one file name: the first case's file is
  // kept, the second is told with both numbers and the path, and 1.
  add_case(5, "2024-7", "Open");
  EXPECT_EQ(run(up_find, words), 1);
  EXPECT_NE(page().find(message("Count=4 Case num=2024-7\n") + message("Case number '2024-7' not written: '" + out +
                                                                       "/2024-7.html' already holds case number "
                                                                       "'2024/7'\n")),
            std::string::npos)
      << page();
  EXPECT_EQ(kivtest::read_file(out + "/2024-7.html"),
            "<html>\n<p>2024/7 Open</p>\n<title>Case 2024/7</title>\n\n</html>\n");

  // The page's descriptor is the one it was.
  struct stat after {};
  ASSERT_EQ(::fstat(1, &after), 0);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// The export of the open cases finds every status the installation counts
// as open (the statuses of open cases, the open status, the assignment's),
// each exactly, whatever the open status is called: not the closed ones,
// nor a status that only holds the name of an open one.
TEST_P(UpFind, TheExportOfTheOpenStatuses) {
  const char* statuses[] = {"Open", "Assigned", "In progress", "Pending", "Closed", "New", "Reopened"};
  for (int i = 0; i < 7; ++i) add_case(i + 1, sformat("C%d", i + 1), statuses[i]);
  page_template("export.html", "TB{TNB{findresult}TNE[CB{status}CE]}TE");
  const std::string out = path("export");
  fs::create_directories(out);
  const auto exported = [&] {
    EXPECT_EQ(run(up_find, {"up_find", "export.html", out, "status", "OPEN_STATUSES"}), 0) << page();
    std::vector<std::string> files = kivtest::entries(out);
    for (const std::string& f : files) fs::remove(out + "/" + f);
    return files;
  };
  // The sample's statuses of open cases.
  EXPECT_EQ(exported(), (std::vector<std::string>{"C1.html", "C2.html", "C3.html", "C4.html"}));
  // The open status renamed; without a list of its own the installation's
  // default one counts, with the open and the assignment's status.
  std::string objects = kivtest::read_file(path("client/config/tk_obj"));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\tNAME=open_state\n\tVALUE=Open\n",
                                                                     "\tNAME=open_state\n\tVALUE=New\n"},
                                 {"\tVALUE=Open,Assigned,In progress,Pending\n", ""}}) {
    const size_t at = objects.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    objects.replace(at, from.size(), to);
  }
  home_.write("client/config/tk_obj", objects);
  EXPECT_EQ(exported(), (std::vector<std::string>{"C1.html", "C2.html", "C4.html", "C6.html"}));
}

// The sample's found page links each case to its view and its form by the
// criterion that matches its number alone: numbers a picture makes from
// field values (",", "-", "^", "/") open their own case, never another one
// whose number is a part of theirs, nor two records.
TEST_P(UpFind, FoundLinksOpenTheirOwnCase) {
  const char* numbers[] = {"a,b-2026-1", "a", "b-2026-1", "x--2026-1", "x", "p^q-2026-1", "pq-2026-1",
                           "2026/7", "O'Neil & <co>-1"};
  int id = 0;
  for (const char* n : numbers) {
    const std::optional<std::string> quoted = textnl(n);
    exec(sformat("insert into cases (id_num, case_num, status, submitted_by, problem) values (%d, '%s', 'Open', "
                 "'ann', 'p')",
                 ++id, *quoted));
  }
  ASSERT_EQ(run(up_find, {"up_find", "found.html"}, {{"status.VALUE", "Open"}}, "ann"), 0) << page();
  const std::string found = page();
  // Each row's view link shows its case number; its open link follows.
  struct Row {
    std::string number, view, open;
  };
  std::vector<Row> rows;
  const auto link = [&](const std::string& kind, size_t from, size_t& end) {
    const std::string head = "<a class=\"" + kind + "\" href=\"?";
    const size_t start = found.find(head, from) + head.size();
    end = found.find('"', start);
    return found.substr(start, end - start);
  };
  for (size_t at = found.find("<a class=\"view\""); at != std::string::npos;
       at = found.find("<a class=\"view\"", at + 1)) {
    Row r;
    size_t end = 0;
    r.view = link("view", at, end);
    r.number = brows2data_text(found.substr(end + 2, found.find("</a>", end) - end - 2));
    r.open = link("open", end, end);
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), std::size(numbers)) << found;
  for (const Row& r : rows) {
    for (const std::string& l : {r.view, r.open}) {
      std::optional<std::string> record;
      for (const form_entry& e : get_fes_from_string(l))
        if (e.name == "row2form_rec.VALUE") record = brows2data_text(e.value.value_or(""));
      ASSERT_TRUE(record) << l;
      EXPECT_EQ(run(up_row2form, {"up_row2form", "caseview.html", "-v", "notfound.html"},
                    {{"row2form_rec.VALUE", *record}}, "ann"),
                0)
          << l << "\n" << page();
      const std::string span = "<span id=\"case_num\">";
      const size_t at = page().find(span);
      ASSERT_NE(at, std::string::npos) << page();
      const size_t from = at + span.size();
      EXPECT_EQ(brows2data_text(page().substr(from, page().find("</span>", from) - from)), r.number) << l;
      // The criterion is the exact match of that number alone.
      EXPECT_EQ(*record, "case_num^$" + *literal_criterion(r.number) + "^$") << l;
    }
  }
}

// A find the database did not run is no "not found": one refusal page says
// that the database could not be reached (or refused the search), and the
// error page of a search that found nothing stays out.
TEST_P(UpFind, AFindTheDatabaseDidNotRunIsNoNotFound) {
  add_case(1, "C1", "Open");
  page_template("errhead.html", "refused:\n");
  page_template("errfoot.html", "end\n");
  page_template("finderror.html", "No case matches what you searched for\n");
  // A server nothing listens at, a database file in a folder that is not there.
  const std::string dead = dsn_ + "_dead";
  std::map<std::string, std::string> attrs = GetParam().kind == kivtest::Road::sqlite
                                                 ? std::map<std::string, std::string>{{"Driver", "SQLite3"}}
                                                 : kivtest::pg_dsn_attrs(db_);
  if (GetParam().kind == kivtest::Road::sqlite)
    attrs["Database"] = path("gone/cases.db");
  else
    attrs["Port"] = "1";
  kivtest::OdbcConfig::get().add_dsn(dead, attrs);
  const std::string objs = kivtest::read_file(path("client/config/tk_obj"));
  auto finding = [&](const std::string& from, const std::string& to) {
    std::string changed = objs;
    changed.replace(changed.find(from), from.size(), to);
    home_.write("client/config/tk_obj", changed);
    content_type_written();
    const int status = run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Open"}});
    end_error_page();
    return status;
  };
  EXPECT_EQ(finding("\tVALUE=" + dsn_ + "\n", "\tVALUE=" + dead + "\n"), 1);
  EXPECT_TRUE(page().starts_with("refused:\n")) << page();
  // In the sample's words (errors.txt): the help desk's line, the
  // database's own below it, and why.
  EXPECT_NE(page().find("The help desk could not look the cases up."), std::string::npos) << page();
  EXPECT_NE(page().find("connect"), std::string::npos) << page();
  EXPECT_TRUE(page().ends_with("</pre>\n" + message("The database could not be reached.\n") + "end\n")) << page();
  EXPECT_EQ(page().find("No case matches"), std::string::npos) << page();
  EXPECT_EQ(page().find("refused:", 1), std::string::npos) << page();
  kivtest::OdbcConfig::get().remove_dsn(dead);

  // Reached, but the table is not there.
  EXPECT_EQ(finding("\tNAME=db_table_name\n\tVALUE=cases\n", "\tNAME=db_table_name\n\tVALUE=nosuch\n"), 1);
  EXPECT_TRUE(page().ends_with("</pre>\n" + message("The database refused the search.\n") + "end\n")) << page();
  EXPECT_EQ(page().find("No case matches"), std::string::npos) << page();

  // A find that ran and found nothing still shows the error page.
  home_.write("client/config/tk_obj", objs);
  EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Closed"}}), 1);
  EXPECT_EQ(page(), "No case matches what you searched for\n");
}

// A find stopped before it ran (here a missing connection object) is
// answered as one that found nothing, after its message: the error page, or
// without one "No records found\n"; status 1.
TEST_P(UpFind, AFindStoppedBeforeItRanShowsTheErrorPage) {
  add_case(1, "C1", "Open");
  const std::string objs = kivtest::read_file(path("client/config/tk_obj"));
  const std::string named = "\tNAME=db_name\n\tVALUE=" + dsn_ + "\n";
  std::string changed = objs;
  ASSERT_NE(changed.find(named), std::string::npos);
  changed.replace(changed.find(named), named.size(), "\tNAME=db_name\n");
  home_.write("client/config/tk_obj", changed);
  const std::string missing = message("Missing database name object\n");
  page_template("finderror.html", "finderror\n");
  EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Open"}}), 1);
  EXPECT_EQ(page(), missing + "finderror\n");
  fs::remove(path("client/kivhtml/tk/finderror.html"));
  EXPECT_EQ(run(up_find, {"up_find", "list.html"}, {{"status.VALUE", "Open"}}), 1);
  EXPECT_EQ(page(), missing + message(kNotFound));
}

INSTANTIATE_TEST_SUITE_P(Roads, UpFind, ::testing::Values(kivtest::Road::sqlite, kivtest::Road::postgres),
                         kivtest::road_name);
