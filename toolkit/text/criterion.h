// The search criterion that matches one text alone. The criteria language of
// the search forms (data/sql_pars.h, parse) reads "," as an alternative,
// "--" as a range and a caret as an escape; a link that names one record
// (the case tree's leaves, a page's QCB column) writes its value in this
// form, so that a case number holding any of them opens that case only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The criterion that matches exactly `text` and nothing else: "==", then the
// text with a caret in front of each "^", "," and "-", so that parse reads
// no alternative, range or escape in it ("a,b" and "x--" match only
// themselves, "^y" only itself). None when the text holds "^@" or "^$",
// which no row/column text can carry. As in every criterion, blanks at the
// ends are cut and runs of blanks inside folded, and ==\"\" stays the
// match of a NULL column.
std::optional<std::string> literal_criterion(std::string_view text);

}  // namespace kiv
