// The search criterion that matches one text alone (see criterion.h).
#include "toolkit/text/criterion.h"

#include "toolkit/text/rowcol.h"

namespace kiv {

std::optional<std::string> literal_criterion(std::string_view text) {
  if (text.find(kColSep) != std::string_view::npos || text.find(kRowEnd) != std::string_view::npos)
    return std::nullopt;
  std::string out = "==";
  out.reserve(2 + 2 * text.size());
  for (char c : text) {
    if (c == '^' || c == ',' || c == '-') out += '^';
    out += c;
  }
  return out;
}

}  // namespace kiv
