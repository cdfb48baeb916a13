#pragma once
// Reading numbers and captions back out of a drawing, so tests check what is drawn rather than
// comparing whole SVG strings.
#include <string>
#include <vector>

namespace werkkalk::tdata {

/// The value of attribute `name` of the n-th element `<tag ` in `svg` (empty when absent).
inline std::string attr(const std::string& svg, const std::string& tag, int n, const std::string& name) {
  std::size_t pos = 0;
  for (int i = 0; i <= n; ++i) {
    pos = svg.find("<" + tag + " ", pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  const auto end = svg.find('>', pos);
  const auto at = svg.find(" " + name + "=\"", pos);
  if (at == std::string::npos || at > end) return {};
  const auto start = at + name.size() + 3;
  return svg.substr(start, svg.find('"', start) - start);
}

/// The texts of all <text> elements in order.
inline std::vector<std::string> labels(const std::string& svg) {
  std::vector<std::string> out;
  for (std::size_t pos = svg.find("<text "); pos != std::string::npos; pos = svg.find("<text ", pos + 1)) {
    const auto start = svg.find('>', pos) + 1;
    out.push_back(svg.substr(start, svg.find("</text>", start) - start));
  }
  return out;
}

/// How many elements `<tag ` the drawing holds.
inline int count_tags(const std::string& svg, const std::string& tag) {
  int n = 0;
  for (std::size_t pos = svg.find("<" + tag + " "); pos != std::string::npos; pos = svg.find("<" + tag + " ", pos + 1)) ++n;
  return n;
}

}  // namespace werkkalk::tdata
