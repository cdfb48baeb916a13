#pragma once
// Test helper: what the product's own check says against a program it wrote. A program a page
// writes must run on a control left in any mode, so every warning and error counts.
#include <string>
#include <string_view>

#include "calc/nc/readers/gcode_lint.hpp"
#include "support/nc_golden.hpp"

namespace werkkalk::tdata {

/// "" when the check finds nothing above "info"; else one line per finding with the block it names.
inline std::string lint_problems(std::string_view program) {
  const auto lines = nc_lines(std::string(program));
  std::string out;
  for (const auto& d : gcode_lint::lint(program)) {
    if (d.level == "info") continue;
    out += "line " + std::to_string(d.line) + " " + d.level + ": " + d.msg;
    if (d.line >= 1 && d.line <= lines.size()) out += "  | " + lines[d.line - 1];
    out += '\n';
  }
  return out;
}

}  // namespace werkkalk::tdata
