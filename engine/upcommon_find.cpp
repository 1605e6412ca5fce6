// The find of cases by the search form, the fetch of one shown record, and
// the filing of what they found: a scratch data file for the next page, or
// in chart mode a chart file of the chart key's values.
#include "engine/upcommon_find.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/upcommon_chart.h"
#include "engine/upcommon_ops.h"
#include "engine/upcommon_query.h"
#include "engine/upfile.h"
#include "engine/upobjdb.h"
#include "engine/uprole.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivsettings.h"
#include "toolkit/objects/kivobj.h"
#include "toolkit/text/criterion.h"
#include "toolkit/text/kivtext.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

namespace {

// The steps find and row2formfind share once their criteria are built. No
// order is passed on as " ", no ordering. On the users' road the criteria
// and the rows are the request's own cases only (uprole.h); a find that may
// not run there ends as one that found nothing. `failure` (when given) says
// when the database did not run the find, and whether it was out of reach.
int run_find(objlist& list, const dbconnection& c, packet criteria, const std::string& order,
             const FindOptions& options, FindFailure* failure = nullptr) {
  const std::string_view chart_key = options.chart ? std::string_view(order) : std::string_view();
  findhandle h;
  set_connection(h, c);
  h.shape = find_shape(list);
  if (!own_cases_criteria(list, criteria)) return post_find(h, findreply{}, list, options, chart_key);
  h.rec = &criteria;
  h.order = order.empty() ? std::string(" ") : order;
  findreply reply = handle_find(h);
  if (reply.errflag) {
    errmsg("Find operation failed\n");
    if (failure) *failure = FindFailure{.ran_not = true, .unreachable = reply.unreachable};
    return 1;
  }
  keep_own_rows(list, reply);
  return post_find(h, reply, list, options, chart_key);
}

// The chart of the found rows' `key` column into a new chart file.
int chart_result(const findreply& reply, objlist& list, std::string_view key) {
  chartfile chart = gen_chartfile();
  if (!chart.file) {
    errmsg("Cannot open file <%s> errno=%d \n", chart.path, errno);
    return -1;
  }
  if (producechartdata(chart.file.get(), *reply.data, *reply.keys, key) != 0)
    kivtrace("post_find: no chart of '%s' written", key);
  const bool failed = std::ferror(chart.file.get()) != 0;
  std::FILE* f = chart.file.release();
  const int closed = std::fclose(f);
  if (failed || closed != 0) {
    const int e = errno;
    std::remove(chart.path.c_str());
    errmsg("Cannot write file <%s> errno=%d \n", chart.path, e);
    return -1;
  }
  if (key.find("date") == std::string::npos && objtext(list, "chart_sort_by_value.VALUE") == "ON") {
    sortchartbyvalue(list, chart.path);
  } else {
    adduniqobj(list, "chartfile.VALUE", chart.path);
  }
  return 0;
}

}  // namespace

int pre_find(objlist&) { return 0; }

int find(objlist& list, const FindOptions& options, FindFailure* failure) {
  if (failure) *failure = FindFailure{};
  std::optional<dbconnection> c = connection_objects(list);
  if (!c) return -1;
  const std::string order = getsortlist_or_empty(list);
  if (options.chart && order.empty()) {
    errmsg("No Chart Key define.");
    return 1;
  }
  if (pre_find(list) != 0) {
    errmsg("Pre find failed\n");
    return 1;
  }
  const std::unique_ptr<packet> criteria = obj2db(list);
  return run_find(list, *c, *criteria, order, options, failure);
}

int row2formfind(objlist& list, std::string_view record, const FindOptions& options) {
  std::optional<dbconnection> c = connection_objects(list);
  if (!c) return -1;
  const std::string order = getsortlist_or_empty(list);
  if (pre_find(list) != 0) {
    errmsg("Pre find failed\n");
    return 1;
  }
  if (getrowcount(record) != 2) {
    errmsg("row2formfind Bad record format \n");
    return 1;
  }
  packet criteria;
  criteria.keys = getrow_or_empty(record, 1);
  criteria.data = getrow_or_empty(record, 2);
  // One record's find draws no chart.
  FindOptions fetch = options;
  fetch.chart = false;
  return run_find(list, *c, std::move(criteria), order, fetch);
}

int post_find(findhandle& handle, const findreply& reply, objlist& list, const FindOptions& options,
              std::string_view chart_key) {
  kivtrace("post_find: table '%s'\n", handle.table);
  if (!reply.data || !reply.keys || reply.data->empty() || reply.keys->empty()) {
    if (!options.own_error_page && !options.quiet) errmsg("No record to display\n");
    return 1;
  }
  const std::string count = std::to_string(getrowcount(*reply.data));
  if (options.chart) {
    adduniqobj(list, "findresultnum.VALUE", count);
    return chart_result(reply, list, chart_key);
  }
  const std::string result = *reply.keys + *reply.data;
  const written_file file = write_tmpdatafile(result);
  if (!file.written) {
    errmsg("Cannot write file <%s> errno=%d \n", file.path, errno);
    return -1;
  }
  adduniqobj(list, "findresult.VALUE", result, Origin::record);
  adduniqobj(list, "hidedatafile.VALUE", hidedatafile_value(file.path));
  adduniqobj(list, "findresultnum.VALUE", count);
  return 0;
}

void remove_find_file(objlist& list) {
  remove_tmpdatafile(objtext(list, "hidedatafile.VALUE"));
  setobjvalue(list, "hidedatafile", "", Origin::config);
}

namespace {

// Adds a status to the list unless it is empty or there already.
void add_status(std::vector<std::string>& statuses, std::string_view status) {
  status = trim_blanks(status);
  if (status.empty()) return;
  for (const std::string& s : statuses)
    if (s == status) return;
  statuses.emplace_back(status);
}

}  // namespace

std::string open_statuses_criterion(const objlist& list) {
  std::string nonclosed = objtext(list, "nonclosed_states.VALUE");
  if (trim_blanks(nonclosed).empty()) nonclosed = kDefaultNonClosedStates;
  std::vector<std::string> statuses;
  for (size_t start = 0;;) {
    const size_t comma = nonclosed.find(',', start);
    add_status(statuses, std::string_view(nonclosed).substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  add_status(statuses, settings().openstate);
  const std::string assigned = objtext(list, "assigned_state.VALUE");
  add_status(statuses, assigned.empty() ? "Assigned" : assigned);
  std::string criterion;
  for (const std::string& status : statuses) {
    const std::optional<std::string> exact = literal_criterion(status);
    if (!exact) continue;
    if (!criterion.empty()) criterion += ",";
    criterion += *exact;
  }
  return criterion;
}

std::string export_filter_value(const objlist& list, std::string_view value) {
  if (value == kOpenStatuses) return open_statuses_criterion(list);
  return std::string(value);
}

}  // namespace kiv
