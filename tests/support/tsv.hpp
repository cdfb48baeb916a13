#pragma once
// Test helpers: reading tab-separated case files from tests/data and Python-style literals.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calc/common/text.hpp"

namespace werkkalk::tdata {

inline std::string data_path(const std::string& relative) {
  return std::string(WERKKALK_TEST_DATA) + "/" + relative;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

/// The tab-separated cells of one line.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cells;
}

/// Rows of a TSV case file; lines starting with '#' are comments.
inline std::vector<std::vector<std::string>> read_tsv(const std::string& relative) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_file(data_path(relative)));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(split_tabs(line));
  }
  return rows;
}

/// Decodes one quoted Python string literal ('a\nb', "it's") starting at `pos`; advances pos.
inline std::string py_literal(const std::string& s, std::size_t& pos) {
  const char q = s.at(pos++);
  std::string out;
  while (pos < s.size() && s[pos] != q) {
    char c = s[pos++];
    if (c != '\\') {
      out += c;
      continue;
    }
    c = s.at(pos++);
    auto hex = [&](int n) {
      const auto v = std::stoul(s.substr(pos, static_cast<std::size_t>(n)), nullptr, 16);
      pos += static_cast<std::size_t>(n);
      text::append_utf8(out, static_cast<char32_t>(v));
    };
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': hex(2); break;
      case 'u': hex(4); break;
      case 'U': hex(8); break;
      default: out += c;
    }
  }
  ++pos;
  return out;
}

/// Decodes a Python list of string literals: ['a', 'b'].
inline std::vector<std::string> py_list(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] == '\'' || s[pos] == '"') {
      out.push_back(py_literal(s, pos));
    } else {
      ++pos;
    }
  }
  return out;
}

}  // namespace werkkalk::tdata
