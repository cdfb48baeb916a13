#pragma once
// Cycle-time estimate of an ISO program: feed paths over the feed, rapid paths over a rapid
// rate, tool changes and dwells. Purely kinematic: no acceleration, no look-ahead, no spindle
// run-up, fixed cycles not expanded.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::nc_time {

struct TimeEstimate {
  double cut_min = 0;    // feed moves and arcs, minutes (3 decimals)
  double rapid_min = 0;  // rapid moves, minutes (3 decimals)
  double aux_min = 0;    // tool changes and dwells, minutes (3 decimals)
  double total_min = 0;  // sum of the unrounded times (3 decimals)
  long long tool_changes = 0;
  double dwell_s = 0;    // seconds (1 decimal)
  double cut_mm = 0;     // mm (1 decimal)
  double rapid_mm = 0;   // mm (1 decimal)
  long long feed_missing = 0;  // feed moves met while no feed > 0 was set
  std::vector<std::string> warnings;  // German; words and moves past the double range skipped
  // Fixed cycles met and not expanded, in order of first use, with how often each runs: their
  // time holds only the moves to their start points.
  std::vector<std::pair<std::string, long long>> unexpanded;
};

/// Estimates the time of `code` with the rapid rate (mm/min) and the tool-change time (s), its
/// lines run as the control runs them (gcode_words::ProgramRun: a called program on every call).
/// Never fails; rapid_rate <= 0 times rapids as zero.
TimeEstimate estimate(std::string_view code, double rapid_rate = 10000.0, double toolchange_s = 6.0);

/// "Nicht aufgelöst: G71 ×1, G81 ×6 — die Zeit enthält nur ihre Startpunkte", or "" when the
/// program holds no cycle the estimate leaves unexpanded.
std::string unexpanded_note(const TimeEstimate& t);

/// The mapping cut_min … feed_missing in that order; "warnings" is added only when there are
/// any, then "unexpanded" (unexpanded_note) only when there is one.
Result to_json(const TimeEstimate& t);

/// Minutes as a clock text: "1:30:30" for 90.5, "2:30" for 2.5; "—" for a time no clock shows.
std::string fmt_hms(double total_min);

}  // namespace werkkalk::nc_time
