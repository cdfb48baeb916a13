#pragma once
// Keyway broaching with the tool in the spindle: stroke plan with travel and time, the stroke
// program for Fanuc, SINUMERIK and Heidenhain, and the bore cross-section drawing. The spindle
// never turns: it is oriented so the edge faces +X, the keyway's side. With the edge's distance
// from the spindle axis given, the work offset sits on the bore centre and X is the spindle
// axis, placed so the edge is one chip further into the wall each stroke; without it the head
// says to set the offset that distance behind the bore centre, so X is the edge's position.
#include <cstdint>
#include <optional>
#include <string>

#include "calc/common/result.hpp"

namespace werkkalk::broach {

struct Params {
  double bore_d = 0;            // mm
  double keyway_w = 0;          // mm, written into headers and the drawing only
  double keyway_depth = 0;      // mm
  double workpiece_length = 0;  // mm, length of the bore
  double stock_per_pass = 0;    // mm, radial infeed per stroke
  double approach = 5.0;        // mm in front of the face
  double retract = 10.0;        // mm overrun behind the workpiece
  double feed_cut = 200.0;      // mm/min
  std::optional<double> edge_r;  // mm, the edge's distance from the spindle axis toward +X
  std::int64_t tool = 1;
  std::optional<std::int64_t> program_no;   // Fanuc, O0001 when absent
  std::optional<std::string> program_name;  // "RAEUMEN" when absent
};

/// Strokes to reach the depth. Throws ValueError when depth or chip load is not > 0 or more
/// than ncprogram::MAX_PASSES strokes would be needed.
std::int64_t calc_passes(double keyway_depth, double stock_per_pass);

/// {passes, actual_depth, travel_per_pass_mm, total_travel_mm, estimated_time_s,
/// estimated_time_min, feed_cut}. Throws ValueError as calc_passes, for a feed ≤ 0, for
/// numbers not finite or over ncprogram::MAX_VALUE, and for an edge distance that would put the
/// spindle axis outside the bore (not more than the keyway depth, or not less than the bore).
Result plan(const Params& p);

/// The programs, lines joined by "\n". Throw ValueError as plan.
std::string fanuc(const Params& p);
std::string siemens(const Params& p);
std::string heidenhain(const Params& p);

/// Cross-section of the bore with the keyway; absent or non-positive sizes take 30, 8 and 4.
/// Never fails.
std::string schema_svg(std::optional<double> bore_d = std::nullopt, std::optional<double> keyway_w = std::nullopt,
                       std::optional<double> keyway_depth = std::nullopt);

}  // namespace werkkalk::broach
