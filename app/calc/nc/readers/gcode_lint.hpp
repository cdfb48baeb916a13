#pragma once
// Checks ISO G-code line by line before it goes to the machine and answers German
// diagnostics: broken or ambiguous blocks, risky values, codes it does not check.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::gcode_lint {

struct LintDiag {
  std::size_t line = 1;  // 1-based; diagnostics about the whole program carry 1
  std::string level;     // "error", "warning" or "info"
  std::string msg;       // German
};

/// Diagnostics in the order they arose, the first 300 of them; when there are more, a last
/// "info" (at the line of the first one left out) says how many: "{n} weitere Befunde nicht
/// aufgeführt.". Never fails on any text; a number past the double range is reported and its
/// word skipped.
std::vector<LintDiag> lint(std::string_view code);

/// {"line", "level", "msg"} per diagnostic, as a list.
Result to_json(const std::vector<LintDiag>& diags);

}  // namespace werkkalk::gcode_lint
