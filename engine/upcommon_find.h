// Finding cases: the find of the search form or of one record's text, its
// pre- and post-steps, and the removal of the scratch file a find filed.
#pragma once

#include <string>
#include <string_view>

#include "data/webhandle_db_ops.h"
#include "toolkit/objects/kivobj.h"

namespace kiv {

// How a find runs, as the command that asks for it says.
struct FindOptions {
  // The chart command's find: the order list is the chart key (none stops
  // the find with "No Chart Key define." and 1), and post_find files a chart
  // of that column instead of the rows.
  bool chart = false;
  // The command shows an error page of its own when nothing is found:
  // post_find leaves its "No record to display\n" out.
  bool own_error_page = false;
  // A find that finds nothing is no error to the command (the calendar's
  // month without cases): post_find leaves its message out too.
  bool quiet = false;
};

// How a find that gave 1 ended: `ran_not` when the database did not run it
// (handle_find failed), else it ran and found nothing; `unreachable` when
// it did not run because the database could not be reached.
struct FindFailure {
  bool ran_not = false;
  bool unreachable = false;
};

// Finds the cases the search form describes (on the users' road only the
// request's own cases: own_cases_criteria, keep_own_rows in uprole.h; a
// find that may not run there ends as one that found nothing): the
// connection objects (-1);
// the order (getsortlist; with options.chart no order stops the find with
// "No Chart Key define." and 1; no order means " ", no ordering); pre_find
// (1 after "Pre find failed\n"); every DBKEY object of the form as a
// criterion (obj2db, "^^" meaning none); handle_find in find_shape's shape
// (1 after "Find operation failed\n"); then post_find's result with the
// options (and the order as the chart key in chart mode).
// `failure` (when given) tells a find the database did not run from one
// that ran and found nothing, which both give 1. Ends the process with
// status -1 when the driver's scratch file cannot be made
// ("Cannot open tmp file '%s'. errno=%d\n", kivodbcexec).
int find(objlist& list, const FindOptions& options = {}, FindFailure* failure = nullptr);

// As find, for the one record of a two-row record text (names, then values)
// as criteria instead of the form, and never in chart mode: 1 after
// "row2formfind Bad record format \n" when the text has not exactly 2 rows.
// Ends the process where find does.
int row2formfind(objlist& list, std::string_view record, const FindOptions& options = {});

// The hook point before a find. 0.
int pre_find(objlist& list);

// Files what a find found. No rows (or no column names): "No record to
// display\n" unless options.own_error_page or options.quiet, 1. In chart
// mode (options.chart): findresultnum.VALUE := the number of rows, a new
// chart file (gen_chartfile) gets the chart of the `chart_key` column
// (producechartdata), and chartfile.VALUE := its path, unless the key names
// no date column and chart_sort_by_value.VALUE is "ON", when
// sortchartbyvalue reorders the file and sets it; -1 after "Cannot open file
// <%s> errno=%d \n" when the file cannot be made, or "Cannot write file
// <%s> errno=%d \n" when it does not take the chart whole. Otherwise the
// names row and the rows go into a new scratch data file (gen_tmpdatafile),
// -1 after "Cannot write file <%s> errno=%d \n" when it cannot be written
// (and no file is left); then findresult.VALUE := that text,
// hidedatafile.VALUE := the file's path relative to the home
// (hidedatafile_value) and findresultnum.VALUE := the number of rows. 0
// done.
int post_find(findhandle& handle, const findreply& reply, objlist& list, const FindOptions& options = {},
              std::string_view chart_key = {});

// The statuses of open cases when nonclosed_states.VALUE (the
// administration's "Statuses of open cases") holds none.
inline constexpr std::string_view kDefaultNonClosedStates = "Assigned,Open,Pending";

// The value of an export's filter word (up_find's export, dumprow) that
// stands for every status of an open case.
inline constexpr std::string_view kOpenStatuses = "OPEN_STATUSES";

// The criterion that finds the cases of every open status: each status of
// nonclosed_states.VALUE (separated by commas, blanks around them cut;
// kDefaultNonClosedStates when it holds none), the open status (open_state)
// and the assignment's status (assigned_state.VALUE, "Assigned" without
// one), each once, as exact matches (literal_criterion) joined as
// alternatives.
std::string open_statuses_criterion(const objlist& list);

// A filter word's value as the find gets it: kOpenStatuses (exactly, with
// its case) becomes open_statuses_criterion; any other value stays.
std::string export_filter_value(const objlist& list, std::string_view value);

// Removes the scratch data file (and its owner file) a find filed in
// hidedatafile.VALUE, for a run that shows no next page (a console run, an
// export), and clears hidedatafile. A value that names no scratch data file
// of the home (hidedatafile_path) is only cleared.
void remove_find_file(objlist& list);

}  // namespace kiv
