#pragma once
// Hole pattern to rigid tapping program: Fanuc G84, SINUMERIK CYCLE84, Heidenhain cycle 207.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/core/holes.hpp"

namespace werkkalk::gcode_tap {

struct Params {
  std::vector<holes::HolePoint> points;  // only x, y read
  double z_top = 0;    // mm
  double z_depth = 0;  // mm
  double r_plane = 0;  // mm
  double pitch = 0;    // mm
  double rpm = 0;      // 1/min
  std::int64_t tool = 1;
  double dwell_s = 0;  // s; written by Fanuc and SINUMERIK, checked for every dialect
  std::optional<std::int64_t> program_no;
  std::optional<std::string> program_name;  // "GEWBOHR" when absent
};

/// The program, lines joined by "\n". Throws ValueError for an unknown dialect, a pitch or speed
/// ≤ 0, no holes, the refused heights or dwell of the Fanuc drilling program
/// (gcode_drill::detail::check_heights, with TAP_BOTTOM_ABOVE_R) in every dialect and those of
/// the dialect's own drilling program, a number not finite or over ncprogram::MAX_VALUE, or a
/// program over the line cap.
std::string generate(std::string_view dialect, const Params& p);

}  // namespace werkkalk::gcode_tap
