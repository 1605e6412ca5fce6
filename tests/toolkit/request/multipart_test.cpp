// The multipart reader with its uploads, the structured header parser and
// the file-name helpers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "toolkit/cgitest.h"
#include "toolkit/base/kivcontext.h"
#include "toolkit/request/multipart.h"

using namespace kiv;
using cgitest::Body;
using cgitest::exit_status;
using kivtest::read_file;

namespace {

// Builds one text part with "--B" and CRLF line ends; the CRLF after the value belongs to the next
// delimiter, so the reader returns exactly the value.
std::string field(const std::string& name, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Builds a file part: the filename attribute makes the reader save the data under tmp. The extra
// argument puts further header lines between the disposition line and the Content-Type line.
std::string file(const std::string& name, const std::string& filename, const std::string& data,
                 const std::string& extra = "") {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
         "\"\r\n" + extra + "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

// Closing delimiter. A body built from field and file parts needs it at the end; without it the
// reader meets an early end.
const std::string kEnd = "--B--\r\n";

using Pairs = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;

// Flattens entries to name/value optionals so whole lists compare at once. The reader's list ends
// with an entry whose name and value are both empty, so each expected list ends with {nullopt,
// nullopt}.
Pairs pairs(const form_entries& list) {
  Pairs r;
  for (const form_entry& e : list) r.emplace_back(e.name, e.value);
  return r;
}

// Fixture that feeds a body to parse_multipart as a multipart request with boundary B. Saved
// uploads go to the home's tmp folder.
class Multipart : public cgitest::HomeTest {
 protected:
  // A negative length means the body's own size. Passing another length lets a test check that the
  // reader stops at CONTENT_LENGTH, or that it stops at an early end of the stream.
  form_entries run(const std::string& body, long length = -1) {
    set("CONTENT_TYPE", "multipart/form-data; boundary=B");
    set("CONTENT_LENGTH", std::to_string(length < 0 ? static_cast<long>(body.size()) : length));
    Body b(body);
    form_entries r = parse_multipart(b.file());
    // Stream offset after parsing, so a test can tell how many bytes the reader consumed.
    position_ = std::ftell(b.file());
    return r;
  }
  // Expected saved path: tmp/<base>.<pid>, and with n above 0 a further ".n" for the next free
  // name. For pid 42, tmp("attach1", 1) is .../tmp/attach1.42.1.
  std::string tmp(const std::string& base, int n = 0) const {
    std::string p = path("tmp/" + base + "." + std::to_string(getpid()));
    return n == 0 ? p : p + "." + std::to_string(n);
  }
  long position_ = 0;
};

}  // namespace

// A file part gives two entries. The first is the base name (the part before the first dot) with
// "filename" and the rest appended, holding the cleaned client name. The second is the field name
// holding the saved path. So "attach1.VALUE" gives "attach1filename.VALUE", and the path loses its
// directory, with the space and & turned into underscores.
TEST_F(Multipart, FieldsAndAFile) {
  form_entries list = run(field("a", "1") + file("attach1.VALUE", "C:\\My Docs\\a b&c.txt", "xyz") +
                          field("KIVACTION", "up_add") + kEnd);
  const std::string saved = tmp("attach1");
  EXPECT_EQ(pairs(list), (Pairs{{"a", "1"},
                                {"attach1filename.VALUE", "a_b_c.txt"},
                                {"attach1.VALUE", saved},
                                {"KIVACTION", "up_add"},
                                {std::nullopt, std::nullopt}}));
  EXPECT_EQ(read_file(saved), "xyz");
  EXPECT_TRUE(is_saved_upload(saved));
  EXPECT_FALSE(is_saved_upload(path("tmp/other")));
  // Deletes the files listed in reqctx().uploads and empties that list.
  remove_saved_uploads();
  EXPECT_FALSE(cgitest::fs::exists(saved));
  EXPECT_TRUE(reqctx().uploads.empty());
}

// An empty upload still reports its file name but has no value and leaves no file. An empty text
// field is also a null value, not an empty string.
TEST_F(Multipart, EmptyFileLeavesNothingAndEmptyFieldHasNoValue) {
  form_entries list = run(file("doc", "report.pdf", "") + field("note", "") + kEnd);
  EXPECT_EQ(pairs(list), (Pairs{{"docfilename.VALUE", "report.pdf"},
                                {"doc", std::nullopt},
                                {"note", std::nullopt},
                                {std::nullopt, std::nullopt}}));
  EXPECT_FALSE(cgitest::fs::exists(tmp("doc")));
  EXPECT_TRUE(reqctx().uploads.empty());
}

TEST_F(Multipart, EachUploadGetsItsOwnFile) {
  // Two fields of one base name used to share one file, losing the first.
  form_entries list =
      run(file("attach1.VALUE", "one.txt", "first") + file("attach1.OTHER", "two.txt", "second") + kEnd);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].value, tmp("attach1"));
  // The second part of the same base takes the ".1" name because the plain name is already taken.
  EXPECT_EQ(list[3].value, tmp("attach1", 1));
  EXPECT_EQ(read_file(*list[1].value), "first");
  EXPECT_EQ(read_file(*list[3].value), "second");
  // A file that is in the way (another process's) is never reused.
  write("tmp/x." + std::to_string(getpid()), "keep");
  form_entries again = run(file("x", "a", "new") + kEnd);
  // The existing file keeps its bytes; the upload moves on to ".1".
  EXPECT_EQ(again[1].value, tmp("x", 1));
  EXPECT_EQ(read_file(tmp("x")), "keep");
}

// The base is cut at its first dot, and then characters such as / and : become underscores. An
// empty base falls back to "upload". The entry name keeps the original text.
TEST_F(Multipart, FieldNamesCannotLeaveTheTmpFolder) {
  form_entries list = run(file("../../etc/evil", "e", "1") + file("a/b:c", "f", "2") + kEnd);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].value, tmp("upload"));  // "../../etc/evil" cut at its first point is empty
  EXPECT_EQ(list[3].value, tmp("a_b_c"));
  EXPECT_EQ(list[3].name, "a/b:c");
}

// An upload named like a file of another writer of tmp (a found selection,
// a reader's result or errors, a chart, the driver's rows, the search
// output, the export copy, a backup) would pass for one on the next page or
// in a sweep: its base gets "upload_" before it.
TEST_F(Multipart, UploadsNeverPassForOtherFilesOfTmp) {
  // Each of these whole base names gets "upload_" put before it. "outbox" only begins with "out"
  // and stays as is, so the match is on the whole base. The list holds two entries for each of the
  // ten parts plus the end entry: 2*9+3 = 21.
  const std::vector<std::string> kinds = {"tmp_datafile", "out",    "err",    "chartfile", "odbcfile",
                                          "search",       "export", "tk_obj", "ce_obj"};
  std::string body;
  for (const std::string& k : kinds) body += file(k + ".VALUE", "a", "1");
  form_entries list = run(body + file("outbox", "d", "4") + kEnd);
  ASSERT_EQ(list.size(), 2 * kinds.size() + 3);
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(list[2 * i + 1].value, tmp("upload_" + kinds[i]));
  EXPECT_EQ(list[2 * kinds.size() + 1].value, tmp("outbox"));
}

// Uploads that killed requests left go when a later request saves its
// first upload: an hour old, of an upload's name, a regular file; the files
// of other writers, links, fresh uploads and other names stay.
TEST_F(Multipart, StaleUploadsAreSweptByTheNextUpload) {
  namespace fs = std::filesystem;
  // Makes the file unless something, even a dangling link, already stands at that name, then sets
  // its modification time the given number of hours back.
  const auto aged = [&](const std::string& name, int hours) {
    const std::string p = path("tmp/" + name);
    if (!fs::exists(p) && !fs::is_symlink(p)) write("tmp/" + name, "x");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hours));
  };
  // Two hours old and named like uploads, so the sweep removes them.
  for (const char* stale : {"attach1.123", "attach1.124.1", "upload_out.9", "my-file_2.77"}) aged(stale, 2);
  // Equally old, but these are other writers' names or names outside the upload pattern, so they
  // stay.
  for (const char* other : {"tk_obj.1700000000", "odbcfile.1.2", "export.9", "search.1.2", "notes.txt",
                            "attach1.x", "attach1.1.2.3", "a.b.1", "outside"})
    aged(other, 2);
  // A fresh upload is kept, as is the link on the next line, which is named like an upload.
  aged("attach2.125", 0);
  fs::create_symlink(path("tmp/outside"), path("tmp/attach3.126"));
  form_entries list = run(file("attach1.VALUE", "f.txt", "new") + kEnd);
  const std::string mine = "attach1." + std::to_string(getpid());
  // Lists tmp without the marker file that the sweep leaves behind.
  const std::vector<std::string> left = kivtest::entries_but(path("tmp"), kUploadSweepMarker);
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"a.b.1", mine, "attach1.1.2.3", "attach1.x", "attach2.125", "attach3.126",
                                   "export.9", "notes.txt", "odbcfile.1.2", "outside", "search.1.2",
                                   "tk_obj.1700000000"}));
  // The name test alone.
  for (const char* yes : {"attach1.123", "attach1.123.4", "upload_tk_obj.5", "a-b_c.1"})
    EXPECT_TRUE(is_upload_name(yes)) << yes;
  // The rejected names mark the rule's edges. A non-empty base may not contain a space or belong
  // to another writer unless prefixed with "upload_". A dot and a number must follow, with at most
  // one more ".number", and nothing may trail them.
  for (const char* no : {"attach1", ".1", "attach1.", "attach1.1.", "a b.1", "out.1", "err.1.2", "a.1x",
                         "chartfile.5", ".upload-swept"})
    EXPECT_FALSE(is_upload_name(no)) << no;
}

// A file part named like the action, the menu trigger or a setting would
// make its saved copy's path the request's action (shown in a page) or a
// setting's value: it is read past, gives no entry and leaves no file. A
// field of those names is kept.
TEST_F(Multipart, UploadsNeverNameTheActionOrASetting) {
  // File parts named like KIVACTION (in any case), MenuTrig, FIELDMAXLEN or logindir.VALUE are
  // read past with no entries and no file. The text field KIVACTION survives.
  form_entries list = run(file("KIVACTION", "a.txt", "one") + file("kivaction", "b.txt", "two") +
                          file("MenuTrig", "c", "3") + file("FIELDMAXLEN", "d", "4") +
                          file("logindir.VALUE", "e", "5") + field("KIVACTION", "start") +
                          file("attach1.VALUE", "f.txt", "kept") + kEnd);
  EXPECT_EQ(pairs(list), (Pairs{{"KIVACTION", "start"},
                                {"attach1filename.VALUE", "f.txt"},
                                {"attach1.VALUE", tmp("attach1")},
                                {std::nullopt, std::nullopt}}));
  // Only the one permitted upload remains in tmp.
  EXPECT_EQ(kivtest::entries_but(path("tmp"), kUploadSweepMarker),
            (std::vector<std::string>{"attach1." + std::to_string(getpid())}));
}

TEST_F(Multipart, DataThatLooksLikeADelimiterIsKept) {
  // The value holds near-misses: another boundary, a bare "--" and stray CRs. Only a line end
  // followed by "--B" closes the data.
  const std::string tricky = "x\r\n--C\r\n-\n--\r\r\n-A-\n-\r";
  form_entries list = run(field("t", tricky) + kEnd);
  EXPECT_EQ(list[0].value, tricky);
  // Parts separated by bare line feeds are found too.
  form_entries lf = run("--B\nContent-Disposition: form-data; name=\"a\"\n\nA\n--B\n"
                        "Content-Disposition: form-data; name=\"b\"\n\nBB\n--B--\n");
  EXPECT_EQ(pairs(lf), (Pairs{{"a", "A"}, {"b", "BB"}, {std::nullopt, std::nullopt}}));
}

TEST_F(Multipart, OnlyTheDispositionLineDecidesTheKindOfPart) {
  // The extra header line does not change the kind of part; the filename attribute alone makes
  // this a saved upload.
  form_entries list =
      run(file("f", "a.bin", "data", "Content-Transfer-Encoding: binary\r\n") + kEnd);
  EXPECT_EQ(list[1].value, tmp("f"));
  EXPECT_EQ(read_file(tmp("f")), "data");
}

TEST_F(Multipart, AttachmentLimit) {
  // The limit is inclusive: exactly five bytes are saved.
  reqctx().attachmentmaxlen = 5;
  form_entries ok = run(file("a", "a", "12345") + kEnd);
  EXPECT_EQ(read_file(tmp("a")), "12345");
  remove_saved_uploads();
  // Over the limit: both messages, every upload of the request removed.
  std::optional<int> status;
  // Part "a" was already saved when "b" went over the limit; ending the request with status 0
  // removes both.
  status = exit_status([&] { run(file("a", "a", "123") + file("b", "b", "123456") + kEnd); });
  EXPECT_EQ(status, 0);
  EXPECT_NE(page().find("Data size per attachment exceeded\n"), std::string::npos);
  EXPECT_NE(page().find("Maximum attachment size is 5 bytes"), std::string::npos);
  EXPECT_FALSE(cgitest::fs::exists(tmp("a")));
  EXPECT_FALSE(cgitest::fs::exists(tmp("b")));
  EXPECT_TRUE(reqctx().uploads.empty());
  // The bytes of a broken delimiter match count against the limit too.
  EXPECT_EQ(exit_status([&] { run(file("c", "c", "1234\r\n-") + kEnd); }), 0);
  EXPECT_FALSE(cgitest::fs::exists(tmp("c")));
}

TEST_F(Multipart, AnUploadThatCannotBeWrittenWholeEndsTheRequest) {
  // A file size limit of the system stands in for a full disk.
  auto upload_under_a_limit = [&] {
    // Computed inside the lambda, so the pid is that of the death-test child that runs it.
    const std::string saved = tmp("big");  // of this process
    const std::string body = file("big", "big.bin", std::string(100, 'x')) + kEnd;
    set("CONTENT_TYPE", "multipart/form-data; boundary=B");
    set("CONTENT_LENGTH", std::to_string(body.size()));
    Body b(body);  // written before the limit holds
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small;
    getrlimit(RLIMIT_FSIZE, &small);
    const rlim_t before = small.rlim_cur;
    // Sixteen bytes is less than the 100-byte upload, so saving it cannot complete.
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    std::optional<int> status = exit_status([&] { parse_multipart(b.file()); });
    bool gone = !cgitest::fs::exists(saved) && reqctx().uploads.empty();
    // The reader reports the saved path, a colon and the system's text for EFBIG.
    bool said = errors() == saved + ": " + std::strerror(EFBIG) + "\n";
    small.rlim_cur = before;
    setrlimit(RLIMIT_FSIZE, &small);
    // The child exits 0 only if the reader exited 1, left no file or record, and wrote that one
    // message. _exit skips the test framework's teardown in the child.
    _exit(status == 1 && gone && said ? 0 : 3);
  };
  EXPECT_EXIT(upload_under_a_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Multipart, ReadsNoFurtherThanTheLengthAndStopsAtAnEarlyEnd) {
  std::string body = field("a", "1") + kEnd;
  // Bytes past the declared length must stay unread; the offset equal to the body size shows this.
  run(body + "after the body", static_cast<long>(body.size()));
  EXPECT_EQ(position_, static_cast<long>(body.size()));
  // The body ends inside a file part: the incomplete upload is not kept.
  std::string cut = field("a", "1") + file("f", "f.txt", "partial data");
  // Dropping the last six bytes removes "data" and its CRLF, so no delimiter follows. The length
  // of 100000 exceeds the stream, so the reader meets its end inside the upload.
  cut.resize(cut.size() - 6);
  form_entries list = run(cut, 100000);
  EXPECT_EQ(list[0].value, "1");
  EXPECT_EQ(list[2].name, "f");
  EXPECT_EQ(list[2].value, std::nullopt);
  EXPECT_FALSE(cgitest::fs::exists(tmp("f")));
}

TEST_F(Multipart, MissingVariables) {
  // The checks run in order: CONTENT_LENGTH first, then CONTENT_TYPE. Each failure exits 1 with
  // one error line.
  Body b("");
  EXPECT_EQ(exit_status([&] { parse_multipart(b.file()); }), 1);
  EXPECT_EQ(errors(), "No CONTENT_LENGTH\n");
  clear_output();
  set("CONTENT_LENGTH", "0");
  EXPECT_EQ(exit_status([&] { parse_multipart(b.file()); }), 1);
  EXPECT_EQ(errors(), "No CONTENT_TYPE\n");
  clear_output();
  // A negative value, trailing junk and a value too large are each refused.
  for (const char* bad : {"-1", "12x", "99999999999"}) {
    set("CONTENT_TYPE", "multipart/form-data; boundary=B");
    set("CONTENT_LENGTH", bad);
    EXPECT_EQ(exit_status([&] { parse_multipart(b.file()); }), 1) << bad;
  }
  EXPECT_EQ(errors(), "Bad CONTENT_LENGTH\nBad CONTENT_LENGTH\nBad CONTENT_LENGTH\n");
  // A type without a boundary has no parts.
  set("CONTENT_TYPE", "text/plain");
  set("CONTENT_LENGTH", "3");
  Body c("a=1");
  EXPECT_EQ(pairs(parse_multipart(c.file())), (Pairs{{std::nullopt, std::nullopt}}));
}

TEST_F(Multipart, UploadsWithoutAHomeGoToTmp) {
  set("NVHOME", "");
  reqctx().nvhome.clear();
  form_entries list = run(file("nohome", "n", "z") + kEnd);
  std::string expect = "/tmp/nohome." + std::to_string(getpid());
  // value_or guards a null value, so a failed upload gives a plain mismatch.
  EXPECT_EQ(list[1].value.value_or("").substr(0, expect.size()), expect);
  remove_saved_uploads();
}

// ---- header lines ----

TEST(HeaderParser, StructuredGroupsAndAttributes) {
  // Groups split at commas and attributes at semicolons; quoted strings drop their backslash
  // escapes. Parenthesised comments, nested ones too, vanish. The unquoted word after x.txt adds
  // no attribute, and the CR LF ends the header.
  header_groups g = header_structured(
      "form-data; name=\"a;\\\"b\"; filename=x.txt junk, second (a (nested) comment) ; k\r\nignored");
  ASSERT_EQ(g.size(), 2u);
  ASSERT_EQ(g[0].size(), 3u);
  EXPECT_EQ(g[0][0].token, "form-data");
  EXPECT_EQ(g[0][0].value, std::nullopt);
  EXPECT_EQ(g[0][1].value, "a;\"b");
  EXPECT_EQ(g[0][2].value, "x.txt");
  ASSERT_EQ(g[1].size(), 2u);
  EXPECT_EQ(g[1][0].token, "second");
  EXPECT_EQ(g[1][1].token, "k");
  // The lookup ignores case and searches the first group only. A token without a value gives "",
  // and no match or no groups gives nullopt.
  EXPECT_EQ(header_attribute(g, "FILENAME"), "x.txt");
  EXPECT_EQ(header_attribute(g, "form-data"), "");
  EXPECT_EQ(header_attribute(g, "k"), std::nullopt);  // first group only
  EXPECT_EQ(header_attribute({}, "k"), std::nullopt);
  // Blanks around the equals sign are allowed.
  EXPECT_EQ(header_attribute(header_structured("text/plain; charset = us-ascii"), "charset"),
            "us-ascii");
}

TEST(HeaderParser, TokenEnds) {
  // eoa is 1 for characters that end a token: NUL, blanks, separators and bytes from 0x80 up.
  // Letters, digits and the marks in the second list give 0.
  for (int c : std::initializer_list<int>{0, ' ', '\t', ',', ';', '=', '?', '@', '<', '>', '(', ')', '[', ']', 0x80, 0xFF})
    EXPECT_EQ(eoa(c), 1) << c;
  for (int c : std::initializer_list<int>{'a', 'Z', '0', '-', '/', '.', '"', '!'}) EXPECT_EQ(eoa(c), 0) << c;
}

TEST(HeaderParser, KindsAndAddresses) {
  // The first argument picks the kind: 1 gives structured groups, 0 the text after the colon and
  // blanks, and 3 an address. A blank value gives neither groups nor text.
  parsed_header s = header_parse(1, "Content-Disposition:   form-data; name=x");
  EXPECT_EQ(s.name, "Content-Disposition");
  ASSERT_TRUE(s.groups);
  EXPECT_EQ(header_attribute(*s.groups, "name"), "x");
  EXPECT_EQ(header_parse(0, "Subject: hello there").text, "hello there");
  EXPECT_EQ(header_parse(3, "From: \"Ann Lee\" <ann@example.org>").text, "ann@example.org");
  parsed_header empty = header_parse(1, "X-Empty:   ");
  EXPECT_FALSE(empty.groups);
  EXPECT_FALSE(empty.text);
  // An address inside angle brackets wins, with blanks inside them trimmed. Otherwise the first
  // word is taken, and comments and trailing words are ignored.
  EXPECT_EQ(header_address("bob@example.org (Bob)"), "bob@example.org");
  EXPECT_EQ(header_address("  carl@example.org  trailing"), "carl@example.org");
  EXPECT_EQ(header_address("Ann Lee <ann@example.org>"), "ann@example.org");
  EXPECT_EQ(header_address("Dan (work) < dan@example.org >"), "dan@example.org");
  std::string name = s.name;
  header_groups groups = *s.groups;
  // header_free empties both the name and the groups it is given.
  header_free(name, groups);
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(groups.empty());
}

// trans keeps what follows the last \, / or colon, trims blanks and CR LF, and turns blanks and
// the listed marks into underscores. An empty name stays empty.
TEST(FileNames, Trans) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\Documents\\my file&x.txt", "my_file_x.txt"},
               {"  /home/ann/report.pdf \r\n", "report.pdf"},
               {"D:name", "name"},
               {"a%?*)(}{^#!'&~b", "a_____________b"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(trans(c.in), c.out) << c.in;
}

// Only a quoted, lowercase filename= yields a name; an unquoted or uppercase one gives "Noname".
// An unclosed quote takes the rest of the line, its CR LF included.
TEST(FileNames, Getnamefromline) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {{"Content-Disposition: form-data; name=\"f\"; filename=\"a b.txt\"\r\n", "a b.txt"},
               {"Content-Disposition: form-data; name=\"f\"\r\n", "Noname"},
               {"Content-Disposition: form-data; filename=plain\r\n", "Noname"},
               {"Content-Disposition: form-data; filename=\"open.txt\r\n", "open.txt\r\n"},
               {"Content-Disposition: form-data; FILENAME=\"x\"", "Noname"}};
  for (const Case& c : cases) EXPECT_EQ(getnamefromline(c.line), c.name) << c.line;
}
