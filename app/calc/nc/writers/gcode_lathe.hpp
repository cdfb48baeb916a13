#pragma once
// Lathe thread (Fanuc G76 two-block form, SINUMERIK CYCLE99) and taper finishing programs, with
// the taper angle and its side view. X values are diameters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::gcode_lathe {

struct ThreadParams {
  double major_d = 0;  // mm
  double length = 0;   // mm in Z
  double pitch = 0;    // mm
  double z_start = 2.0;  // Z of the thread start; in front of the face (> 0) it is run-in
  double rpm = 800;
  std::int64_t first_cut_um = 200;  // Fanuc only
  std::int64_t min_cut_um = 50;     // Fanuc only
  std::int64_t finish_um = 50;
  std::int64_t angle_deg = 60;  // Fanuc only
  std::int64_t tool = 1;
  bool external = true;
  std::optional<std::int64_t> program_no;   // Fanuc, O0010 when absent
  std::optional<std::string> program_name;  // "DREHGEW" when absent
};

struct TaperParams {
  double x1 = 0, z1 = 0;  // P1, X as diameter
  double x2 = 0, z2 = 0;  // P2
  double feed = 0.2;      // mm/rev
  double rpm = 1500;      // 1/min, or m/min with constant cutting speed
  bool css = true;
  double approach = 2.0;  // mm
  std::int64_t tool = 1;
  std::optional<std::int64_t> program_no;   // Fanuc, O0011 when absent
  std::optional<std::string> program_name;  // "DREHKEGEL" when absent
};

/// The thread starts at z_start, or farther out when its speed and pitch need a longer run-in
/// (postproc::thread_run_in) to reach the lead before the thread begins.
/// Throws ValueError for a dialect other than fanuc/siemens, a pitch (or Fanuc diameter) ≤ 0, an
/// internal thread whose core diameter is 1 mm or less, or a number not finite or over
/// ncprogram::MAX_VALUE.
std::string lathe_thread(std::string_view dialect, const ThreadParams& p);

/// Z where lathe_thread starts the thread: z_start, or the run-in in front of the thread's start
/// when that lies farther out. Throws ValueError as lathe_thread does for the inputs it reads.
double thread_approach_z(const ThreadParams& p);

/// Throws ValueError for a dialect other than fanuc/siemens, a feed ≤ 0 or a number not finite
/// or over ncprogram::MAX_VALUE.
std::string lathe_taper(std::string_view dialect, const TaperParams& p);

/// {half_angle_deg, included_angle_deg, taper_ratio, notes}. Throws ValueError when z1 == z2.
Result taper_angle(double x1, double z1, double x2, double z2);

/// Side view of the taper. Never fails.
std::string taper_svg(double x1, double z1, double x2, double z2, double width = 360, double height = 200,
                      std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::gcode_lathe
