#pragma once
// Where a text first parts from its golden copy, for failure messages that say where instead
// of merely "differs": the line (1-based), and the expected and actual line clipped around the
// first differing byte.
#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

#include "support/tsv.hpp"

namespace werkkalk::tdata {

namespace detail {

// A line shown readably: control bytes escaped, clipped to about `width` bytes around `col`.
inline std::string shown_line(std::string_view line, std::size_t col, std::size_t width) {
  std::size_t from = col > width / 2 ? col - width / 2 : 0;
  const std::size_t to = std::min(line.size(), from + width);
  std::string out = from > 0 ? "…" : "";
  for (std::size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c == 0x7F) out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  if (to < line.size()) out += "…";
  return out;
}

}  // namespace detail

/// The offset of the first byte where the texts part (the shorter one's length when one
/// begins the other), or npos when they are equal.
inline std::size_t first_differing_byte(std::string_view want, std::string_view got) {
  if (want == got) return std::string_view::npos;
  return static_cast<std::size_t>(
      std::mismatch(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(std::min(want.size(), got.size())), got.begin()).first -
      want.begin());
}

/// "" when the texts are equal, else the first differing line: its number and both versions
/// ("(end of text)" where one text has no such line).
inline std::string first_difference(std::string_view want, std::string_view got, std::size_t width = 100) {
  const std::size_t common = first_differing_byte(want, got);
  if (common == std::string_view::npos) return "";
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < common; ++i) {
    if (want[i] == '\n') ++line, start = i + 1;
  }
  const auto rest_of_line = [&](std::string_view t) -> std::string {
    if (start == t.size() && t.size() == common) return "(end of text)";
    const auto end = t.find('\n', start);
    return "«" + detail::shown_line(t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), common - start, width) + "»";
  };
  return "first difference in line " + std::to_string(line) + ", byte " + std::to_string(common - start + 1) +
         ":\n  expected " + rest_of_line(want) + "\n  actual   " + rest_of_line(got);
}

/// "" when `got` equals the file under tests/data, else where they first part. With `write`
/// the file is written from `got` first: a result changed on purpose.
inline std::string difference_from_file(const std::string& relative, std::string_view got, bool write) {
  const std::string path = data_path(relative);
  if (write) std::ofstream(path, std::ios::binary) << got;
  const std::string want = read_file(path);
  return want == got ? "" : relative + ": " + first_difference(want, got);
}

}  // namespace werkkalk::tdata
