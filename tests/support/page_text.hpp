#pragma once
// Test helpers that read rendered pages as text: pieces between markers, entities undone,
// the items of a list.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace werkkalk::tdata {

inline bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

/// The text between `open` and the next `close`, or "" when `open` is absent.
inline std::string between(const std::string& hay, const std::string& open, const std::string& close) {
  const std::size_t a = hay.find(open);
  if (a == std::string::npos) return "";
  const std::size_t b = hay.find(close, a + open.size());
  return hay.substr(a + open.size(), b - a - open.size());
}

/// Undoes the entities the template escaper writes.
inline std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::string(from).size(), to);
  }
  return s;
}

/// The texts of the <li> items of the list that starts with `open`, unescaped.
inline std::vector<std::string> list_items(const std::string& page, const std::string& open) {
  std::vector<std::string> out;
  const std::string list = between(page, open, "</ul>");
  for (std::size_t at = list.find("<li>"); at != std::string::npos; at = list.find("<li>", at + 4))
    out.push_back(unescape(list.substr(at + 4, list.find("</li>", at) - at - 4)));
  return out;
}

}  // namespace werkkalk::tdata
