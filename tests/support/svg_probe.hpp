#pragma once
// Test helper: reads the elements of a drawing back as numbers and texts, so tests check what a
// drawing carries instead of comparing whole SVG strings.
#include <cstdlib>
#include <string>
#include <vector>

namespace werkkalk::tsvg {

struct Element {
  std::string tag;
  std::string open;     // the whole start tag
  std::string content;  // text content (texts only)

  /// Attribute value as written, or "" when absent.
  std::string attr(const std::string& name) const {
    const std::string key = " " + name + "=\"";
    const auto p = open.find(key);
    if (p == std::string::npos) return "";
    const auto s = p + key.size();
    return open.substr(s, open.find('"', s) - s);
  }
  double num(const std::string& name) const { return std::strtod(attr(name).c_str(), nullptr); }
};

/// Every element below the root, in document order.
inline std::vector<Element> elements(const std::string& svg) {
  std::vector<Element> out;
  std::size_t pos = svg.find('>');  // skip the root
  while (pos != std::string::npos) {
    const auto lt = svg.find('<', pos);
    if (lt == std::string::npos || svg.compare(lt, 2, "</") == 0) {
      pos = lt == std::string::npos ? lt : svg.find('>', lt);
      if (pos != std::string::npos) ++pos;
      continue;
    }
    const auto gt = svg.find('>', lt);
    Element e;
    e.open = svg.substr(lt, gt - lt + 1);
    const auto name_end = e.open.find_first_of(" />", 1);
    e.tag = e.open.substr(1, name_end - 1);
    if (e.tag == "text") {
      const auto close = svg.find("</text>", gt);
      e.content = svg.substr(gt + 1, close - gt - 1);
    }
    out.push_back(e);
    pos = gt + 1;
  }
  return out;
}

inline std::vector<Element> of_tag(const std::string& svg, const std::string& tag) {
  std::vector<Element> out;
  for (auto& e : elements(svg)) {
    if (e.tag == tag) out.push_back(e);
  }
  return out;
}

inline std::vector<std::string> texts(const std::string& svg) {
  std::vector<std::string> out;
  for (auto& e : of_tag(svg, "text")) out.push_back(e.content);
  return out;
}

}  // namespace werkkalk::tsvg
