// The elapsed-time report: for each case, the times of the stamp lines of
// its problem text, the durations between the first, the second and the
// last of them, and the averages over the cases. A stamp line is a reading
// of the local clock; the durations are differences of real time, so that
// a night on which the clocks go forward or back counts as long as it was.
// The report runs over thousands of cases in one request: its values are
// written digit by digit into the table, with no formatting call each.
#include <cassert>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/upclock.h"
#include "engine/upreport.h"
#include "engine/upreport_date.h"
#include "engine/uprowwalk.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/text/kivtext.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

using report::days_from_civil;
using report::valid_date;

constexpr std::string_view kElapseNames = "r_time^@a_time^@l_time^@rs_time^@rr_time^@rl_time^@";

// Digits at `i`, as a number; false when there is none.
bool digits(std::string_view s, size_t& i, long long& out) {
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  out = v;
  return true;
}

bool skip_blanks(std::string_view s, size_t& i) {
  const size_t from = i;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i > from;
}

// The clock reading "<a>/<b>/<year> <h>:<m>:<s> <word>" at `i` gives, in
// seconds from 1970 as though every day had 86,400 (the wall clock's
// count, no time zone applied): with `dayfirst` a is the day and b the
// month, else the other way round; a year up to 1900 counts from 1900; the
// word PM adds twelve hours but to 12, AM makes 12 hour 0. None when the
// text has not that shape or is no moment of the calendar.
std::optional<long long> moment_at(std::string_view s, size_t i, bool dayfirst) {
  long long a, b, y, h, m, sec;
  if (!digits(s, i, a) || i >= s.size() || s[i++] != '/') return std::nullopt;
  if (!digits(s, i, b) || i >= s.size() || s[i++] != '/') return std::nullopt;
  if (!digits(s, i, y) || !skip_blanks(s, i)) return std::nullopt;
  if (!digits(s, i, h) || i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!digits(s, i, m) || i >= s.size() || s[i++] != ':') return std::nullopt;
  if (!digits(s, i, sec)) return std::nullopt;
  skip_blanks(s, i);
  const size_t word = i;
  while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
  if (i == word) return std::nullopt;
  const std::string_view half = s.substr(word, i - word);
  if (equal_nocase(half, "PM") && h != 12) h += 12;
  if (equal_nocase(half, "AM") && h == 12) h = 0;
  const long long day = dayfirst ? a : b, month = dayfirst ? b : a;
  if (y <= 1900) y += 1900;
  if (month < 1 || month > 12 || !valid_date(y, static_cast<int>(month), static_cast<int>(day))) return std::nullopt;
  if (h > 23 || m > 59 || sec > 60) return std::nullopt;
  return days_from_civil(y, static_cast<int>(month), static_cast<int>(day)) * 86400 + h * 3600 + m * 60 + sec;
}

// The moment of one stamp line. Its date and time stand after the status:
// read where the line's first word ends (the status a word of its own),
// else after the first "- " that the date follows (a status with blanks in
// it, or an empty one). A line without "-" is read after its first word.
std::optional<long long> stamp_moment(std::string_view line, bool dayfirst) {
  size_t i = 0;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  skip_blanks(line, i);
  if (std::optional<long long> t = moment_at(line, i, dayfirst)) return t;
  if (line.find('-') == std::string_view::npos) return std::nullopt;
  for (size_t p = line.find("- "); p != std::string_view::npos; p = line.find("- ", p + 1)) {
    // The line is not folded: blanks after the "- " are one blank.
    size_t at = p + 2;
    while (at < line.size() && line[at] == ' ') ++at;
    if (std::optional<long long> t = moment_at(line, at, dayfirst)) return t;
  }
  return std::nullopt;
}

// A stamp's moment: the real time (seconds from 1970 UTC), and the reading
// of the local clock the report shows for it.
struct Moment {
  long long real = 0;
  long long shown = 0;
};

// The local zone's readings turned into real time. A day's offset from UTC
// is looked up once: most days have one offset all day long, and a day's
// stamps then differ by what their readings differ. Only a day on which
// the clocks change is converted stamp by stamp.
class LocalClock {
 public:
  Moment moment(long long reading) {
    const long long day = floor_div(reading, 86400);
    if (day != last_day_) {
      last_day_ = day;
      auto [at, fresh] = days_.try_emplace(day);
      if (fresh) at->second = whole_day_offset(day);
      last_offset_ = at->second;
    }
    if (last_offset_) return {reading - *last_offset_, reading};
    return changing_day(reading);
  }

 private:
  static long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

  // The offset of a whole day of readings, or none when it changes during
  // the day: the offsets a day before its start and a day after its end (a
  // reading lies within a day of its real time) are the same.
  static std::optional<long> whole_day_offset(long long day) {
    const long before = utc_offset(static_cast<std::time_t>(day * 86400 - 86400));
    const long after = utc_offset(static_cast<std::time_t>(day * 86400 + 2 * 86400));
    if (before != after) return std::nullopt;
    return before;
  }

  // A reading of a day on which the clocks change: the moment whose offset
  // gives that reading, the earlier of two when the clocks went back; a
  // reading the clocks skipped when they went forward is taken with the
  // offset before the change, as mktime takes it, and shown as the clock
  // read at that moment.
  static Moment changing_day(long long reading) {
    const long before = utc_offset(static_cast<std::time_t>(reading - 86400));
    const long after = utc_offset(static_cast<std::time_t>(reading + 86400));
    for (long offset : {before, after}) {
      const long long real = reading - offset;
      if (utc_offset(static_cast<std::time_t>(real)) == offset) return {real, reading};
    }
    const long long real = reading - before;
    return {real, real + utc_offset(static_cast<std::time_t>(real))};
  }

  std::unordered_map<long long, std::optional<long>> days_;
  long long last_day_ = std::numeric_limits<long long>::min();
  std::optional<long> last_offset_;
};

// The line of a text from `start` to its end or the next line end, with
// white space cut at both ends (the stamp readers pass over blanks inside).
std::string_view trimmed_line(std::string_view text, size_t& start) {
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  size_t from = start;
  start = end + 1;
  while (end > from && is_space(text[end - 1])) --end;
  while (from < end && is_space(text[from])) ++from;
  return text.substr(from, end - from);
}

// The moments of a problem text's stamp lines, in their order.
std::vector<Moment> stamp_moments(std::string_view problem, bool dayfirst, LocalClock& clock) {
  std::vector<Moment> times;
  size_t start = 0;
  int stamps = 0;
  while (start <= problem.size() && stamps < kStampsPerCase) {
    const std::string_view line = trimmed_line(problem, start);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    ++stamps;
    if (std::optional<long long> t = stamp_moment(line, dayfirst))
      times.push_back(clock.moment(*t));
    else
      kivtrace("can't convert time\n");
  }
  return times;
}

// Appends a number in decimal, as "%d" writes it.
void append_number(std::string& out, long long n) {
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

// Appends a number of at least two digits, as "%02d" writes one below 100.
void append_two(std::string& out, long long n) {
  if (n >= 0 && n < 10) out += '0';
  append_number(out, n);
}

// Appends a duration in seconds as "%dd:%dh:%dm:%ds".
void append_duration(std::string& out, long long s) {
  append_number(out, s / 86400);
  out += "d:";
  append_number(out, s % 86400 / 3600);
  out += "h:";
  append_number(out, s % 3600 / 60);
  out += "m:";
  append_number(out, s % 60);
  out += 's';
}

std::string duration(long long s) {
  std::string out;
  append_duration(out, s);
  return out;
}

// Appends a clock reading in the form of ctime, without its line end:
// "Www Mmm dd hh:mm:ss yyyy", the day's number padded with a blank.
void append_ctime(std::string& out, long long t) {
  long long days = t / 86400, rest = t % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The date of a day count (the inverse of days_from_civil).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  out += report::kDayNames[report::weekday(days)];
  out += ' ';
  out += kMonthNames[m - 1];
  out += d < 10 ? "  " : " ";
  append_number(out, d);
  out += ' ';
  append_two(out, rest / 3600);
  out += ':';
  append_two(out, rest % 3600 / 60);
  out += ':';
  append_two(out, rest % 60);
  out += ' ';
  append_number(out, y);
}

// The sums of the averages, in 64 bits: a thousand cases of a month each
// pass what 32 bits hold.
struct Sums {
  long long r = 0, a = 0, l = 0;
  long long cases = 0;
};

// The average of `sum` over `cases` (at least one) as a duration.
std::string average(long long sum, long long cases) {
  assert(cases > 0);
  return duration(sum / cases);
}

// Appends the report row of a case whose problem stamps are at the moments
// `t`: its three elapsed times, the three moments ("0" for none) and the
// row; a case with sound times (response and assignment not negative, life
// positive) counts in the sums.
void elapse_row(std::string& table, Sums& sums, std::string_view row, const std::vector<Moment>& t) {
  const size_t n = t.size();
  const bool second = n >= 2 && t[1].real >= t[0].real;
  const bool last = second && t[n - 1].real >= t[1].real;
  long long r = 0, a = 0, l = 0;
  if (last) {
    r = t[1].real - t[0].real;
    a = t[n - 1].real - t[1].real;
    l = t[n - 1].real - t[0].real;
  }
  if (r >= 0 && a >= 0 && l > 0) {
    sums.r += r;
    sums.a += a;
    sums.l += l;
    ++sums.cases;
  }
  append_duration(table, r);
  table += kColSep;
  append_duration(table, a);
  table += kColSep;
  append_duration(table, l);
  table += kColSep;
  const auto moment_or_zero = [&table](bool has, const Moment& m) {
    if (has)
      append_ctime(table, m.shown);
    else
      table += '0';
    table += kColSep;
  };
  moment_or_zero(n > 0, n ? t[0] : Moment{});
  moment_or_zero(second, second ? t[1] : Moment{});
  moment_or_zero(last, last ? t[n - 1] : Moment{});
  table += row;
}

// Column n of a row as getcol reads it, as a view into the row (empty for
// "^^" and for a row without that column).
std::string_view column_view(std::string_view row, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t sep = row.find(kColSep, start);
    if (sep == std::string_view::npos) return {};
    start = sep + kColSep.size();
  }
  size_t end = row.find(kColSep, start);
  if (end == std::string_view::npos) end = row.find(kRowEnd, start);
  if (end == std::string_view::npos) end = row.size();
  const std::string_view col = row.substr(start, end - start);
  return col == kEmptyCol ? std::string_view() : col;
}

}  // namespace

ElapseReport elapsereport(std::string_view data, bool dayfirst) {
  ElapseReport report;
  if (data.empty()) return report;
  RowWalk rows(data);
  const std::string_view header = rows.next().value_or(std::string_view());
  const int problem = getindex(header, "problem");
  report.table.reserve(data.size() + data.size() / 2);
  report.table += kElapseNames;
  report.table += header;
  Sums sums;
  LocalClock clock;
  for (std::optional<std::string_view> row = rows.next(); row; row = rows.next()) {
    const std::string_view text = problem ? column_view(*row, problem) : std::string_view();
    if (text.empty()) {
      kivtrace("Skiping a ticket. no problem field found\n");
      continue;
    }
    elapse_row(report.table, sums, *row, stamp_moments(text, dayfirst, clock));
  }
  if (sums.cases == 0) {
    report.av_r_time = report.av_a_time = report.av_l_time = report.total_recs = "0";
    return report;
  }
  report.av_r_time = average(sums.r, sums.cases);
  report.av_a_time = average(sums.a, sums.cases);
  report.av_l_time = average(sums.l, sums.cases);
  report.total_recs = std::to_string(sums.cases);
  return report;
}

}  // namespace kiv
