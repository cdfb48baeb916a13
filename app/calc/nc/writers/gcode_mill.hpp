#pragma once
// Thread milling (Fanuc helix, SINUMERIK CYCLE70, Heidenhain 262/267) and straight keyway
// milling in depth layers, with the keyway drawing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/svg.hpp"

namespace werkkalk::gcode_mill {

struct ThreadParams {
  double x = 0, y = 0;   // mm, thread centre
  double thread_d = 0;   // mm, nominal diameter
  double mill_d = 0;     // mm, thread mill diameter
  double pitch = 0;      // mm
  double z_top = 0;      // mm, safe height
  double z_depth = 0;    // mm, Z of the thread bottom
  double feed = 0;       // mm/min
  double rpm = 0;        // 1/min
  std::int64_t tool = 1;
  bool internal = true;
  bool right_hand = true;
  std::optional<std::int64_t> program_no;   // Fanuc, O0002 when absent
  std::optional<std::string> program_name;  // "GEWFRAES" when absent
};

struct KeywayParams {
  double x_start = 0, x_end = 0;  // mm, end points of the slot's centre line
  double y = 0;                   // mm
  double width = 0;               // mm, keyway width = cutter diameter
  double depth = 0;               // mm
  double z_top = 0;               // mm, safe height
  double step = 0;                // mm per layer
  double feed = 0;                // mm/min
  double rpm = 0;                 // 1/min
  std::int64_t tool = 1;
  std::optional<std::int64_t> program_no;   // Fanuc, O0003 when absent
  std::optional<std::string> program_name;  // "KEILNUT" when absent
};

/// Throws ValueError for an unknown dialect, a pitch, diameter or feed ≤ 0, an internal thread
/// whose mill is not smaller than the thread, an external thread whose pitch leaves no core, or a
/// number not finite or over ncprogram::MAX_VALUE.
std::string threadmill(std::string_view dialect, const ThreadParams& p);

/// Throws ValueError for an unknown dialect, a depth, step or feed ≤ 0, too many layers or a
/// number not finite or over ncprogram::MAX_VALUE.
std::string keyway(std::string_view dialect, const KeywayParams& p);

/// Plan and side view of the keyway. Never fails.
std::string keyway_svg(double x_start, double x_end, double y, double width_mm, double depth, double width = 360,
                       double height = 220, std::string_view stroke = svg::SCHEMA_STROKE,
                       std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::gcode_mill
