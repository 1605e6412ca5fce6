// The shape of statements from objects: join_func, sql_control,
// primary_func, getsortlist and the title a sort menu holds.
#include "engine/upcommon_query.h"

#include "engine/upobjdb.h"
#include "platform/flavour.h"
#include "toolkit/base/kivcgitrace.h"
#include "toolkit/base/kivsettings.h"
#include "toolkit/objects/kivobj.h"
#include "toolkit/text/rowcol.h"

namespace kiv {

// Copies the join and distinct conditions into the shape without changing the objects.
void join_func(const objlist& list, QueryShape& shape) {
  shape.join = getvalfromlist(list, "join_condition.VALUE");
  shape.distinct = getvalfromlist(list, "distinct_condition.VALUE");
}

int sql_control(objlist& list) {
  std::string q = objtext(list, "sql_control", "VALUE");
  if (q.empty()) {
    kivtrace("sql_control: no name found");
    return 0;
  }
  kivtrace("sql_control:name=%s", q);
  // The named object's VALUE, CONTROL and TITLE feed the join, the table and the sort; each is
  // applied only when non-empty, so an empty attribute keeps what was there.
  std::string join = objtext(list, q, "VALUE");
  if (!join.empty()) {
    kivtrace("sql_control: joint condition is jcdond='%s'", join);
    adduniqobj(list, "join_condition.VALUE", join);
  } else {
    kivtrace("sql_control: joint condition is null");
  }
  std::string table = objtext(list, q, "CONTROL");
  if (!table.empty()) {
    kivtrace("sql_control: table='%s'", table);
    adduniqobj(list, "db_table_name.VALUE", table);
  } else {
    kivtrace("sql_control: table is null");
  }
  std::string sort = objtext(list, q, "TITLE");
  if (!sort.empty())
    settings().sql_control_sort = sort;
  else
    kivtrace("sql_control: sort is null ");
  return 0;
}

std::optional<std::string> row_number_of(const objlist& list) { return getvalfromlist(list, "row_number.VALUE"); }

QueryShape primary_func(const objlist& list) {
  QueryShape shape;
  shape.row_number = row_number_of(list);
  // The value is looked up through the column name, e.g. row_number "ticket" reads ticket.VALUE.
  if (shape.row_number) shape.row_number_value = getvalfromlist(list, *shape.row_number + ".VALUE");
  return shape;
}

QueryShape find_shape(const objlist& list) {
  QueryShape shape = primary_func(list);
  join_func(list, shape);
  return shape;
}

std::string sortmenu_title(const objlist& list, int menu) {
  std::string value = objtext(list, sformat("sort_titles%d_menu", menu), "VALUE");
  // A VALUE with no column or row separator is already the title; otherwise it still holds the
  // item list and column 1 is taken.
  if (value.find(kColSep) == std::string::npos && value.find(kRowEnd) == std::string::npos) return value;
  return getcol_or_empty(value, 1);
}

std::optional<std::string> getsortlist(const objlist& list) {
  const Settings& s = settings();
  if (s.sql_control_sort && !s.sql_control_sort->empty()) return *s.sql_control_sort;
  // The Linux flavour reads only sort_titles1_menu.
  const int menus = platform() == Platform::linux ? 1 : 4;
  std::string order;
  for (int m = 1; m <= menus; ++m) {
    std::string title = sortmenu_title(list, m);
    // Stops at the first gap: with menus 1 and 3 set and menu 2 empty, only menu 1's column is
    // used.
    if (title.empty()) break;
    std::optional<std::string> column = getsortkey(list, title);
    if (!column || column->empty()) break;
    if (!order.empty()) order += ", ";
    order += *column;
  }
  // Gives none rather than an empty order so callers can tell that no sort was chosen.
  if (order.empty()) return std::nullopt;
  return order;
}

}  // namespace kiv
