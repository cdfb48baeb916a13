#pragma once
// Two NC programs side by side, line by line: lines compared in a normalised form (block
// numbers, case, white space and optionally comments do not count), rows showing the lines as
// written, changed lines marked word by word.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::nc_diff {

struct Switches {
  bool ignore_blocks = true;
  bool ignore_comments = false;
  bool ignore_case = true;
  bool ignore_ws = true;
};

struct WordSegment {
  bool changed;
  std::string_view text;  // a stretch of the row's line
  bool operator==(const WordSegment&) const = default;
};

// Rows view the two texts given to diff() (lines and segments are never copied): keep the
// texts alive as long as the rows.
struct DiffRow {
  std::string_view tag;            // "equal", "change", "del", "ins" or "skip"
  std::optional<std::size_t> ln;   // 1-based left line; none for "ins"
  std::string_view l;              // left line as written
  std::optional<std::size_t> rn;   // 1-based right line; none for "del"
  std::string_view r;              // right line as written
  std::vector<WordSegment> lseg, rseg;  // "change" rows only
  std::size_t n = 0;               // "skip" rows: rows folded
};

struct Summary {
  std::size_t same = 0, changed = 0, added = 0, removed = 0;
  bool identical = true;
  bool only_blocks = false;  // identical, yet the texts differ in what the switches ignore
  std::size_t a_lines = 0, b_lines = 0;
};

struct Comparison {
  std::vector<DiffRow> rows;
  Summary summary;
};

/// Work the matcher may do for one comparison (inner steps of the block search).
inline constexpr std::uint64_t WORK_BUDGET = 200'000'000;

/// Compares two programs; the rows view `a_text` and `b_text`. Throws ValueError with a German message when the comparison would
/// need more than WORK_BUDGET steps (e.g. thousands of equal retract lines on both sides).
Comparison diff(std::string_view a_text, std::string_view b_text, const Switches& sw = {});

/// Keeps rows within `context` rows of a change; every other run becomes one "skip" row.
std::vector<DiffRow> collapse(const std::vector<DiffRow>& rows, std::size_t context = 3);

/// The comparable form of one line: the plain reference that every fast path of diff() equals.
std::string normalize(std::string_view line, const Switches& sw = {});

Result to_json(const std::vector<DiffRow>& rows);
Result to_json(const Comparison& c);

namespace detail {
/// diff()'s cut of a text into lines, each with a note whether it can keep its form under the
/// switches; by the scan this build uses, or (`portable`) by the one for machines without SSE2.
/// For tests.
void scan_lines(std::string_view text, const Switches& sw, bool portable, std::vector<std::string_view>& lines,
                std::vector<char>& plain);
}  // namespace detail

}  // namespace werkkalk::nc_diff
