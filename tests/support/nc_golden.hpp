#pragma once
// Test helper for NC writers: golden programs under tests/data/cycles and single lines.
#include <string>
#include <vector>

#include "support/tsv.hpp"

namespace werkkalk::tdata {

inline std::string golden(const std::string& name) { return read_file(data_path("cycles/" + name)); }

/// The program's lines, split at line feeds only (a "\r" would show up inside a line).
inline std::vector<std::string> nc_lines(const std::string& program) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = program.find('\n', start);
    out.push_back(program.substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

}  // namespace werkkalk::tdata
