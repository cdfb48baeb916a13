#pragma once
// Main machining times (the time the tool is cutting) and two small process pictures.
// Every result starts with vf_mm_min, time_min and time_s, then the calculator's own keys.
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::machtime {

/// Longitudinal turning; with d_start, d_end and ap all given the pass count follows from the
/// radial stock and replaces `passes`. Throws ValueError on bad feed, speed, length or diameters.
Result turning(double length_mm, double feed_per_rev, double rpm, int passes = 1,
               std::optional<double> d_start = std::nullopt, std::optional<double> d_end = std::nullopt,
               std::optional<double> ap = std::nullopt);

/// Facing or parting off to d_inner (missing or 0: to the centre). Throws ValueError on bad input.
Result facing(double diameter_mm, double feed_per_rev, double rpm, int passes = 1,
              std::optional<double> d_inner = std::nullopt);

/// Drilling with an approach length. Throws ValueError on feed, speed or depth ≤ 0.
Result drilling(double depth_mm, double feed_per_rev, double rpm, double approach_mm = 0.0);

/// Milling a path of given length. Throws ValueError on feed rate or length ≤ 0.
Result milling(double length_mm, double feed_per_min, int passes = 1);

/// Rectangular pocket cleared in layers. Throws ValueError on bad cutting data or geometry.
Result pocket(double length_mm, double width_mm, double depth_mm, double tool_d, double ae, double ap,
              double feed_per_min, std::optional<double> plunge_feed = std::nullopt);

/// Circular pocket cleared by a spiral per layer. Throws ValueError on bad cutting data or geometry.
Result circ_pocket(double diameter_mm, double depth_mm, double tool_d, double ae, double ap, double feed_per_min,
                   std::optional<double> plunge_feed = std::nullopt);

/// Helical boring plus one bottom circle. Throws ValueError on bad feed, pitch or geometry.
Result helix_bore(double diameter_mm, double depth_mm, double tool_d, double pitch, double feed_per_min);

/// Band sawing through a cut length. Throws ValueError on feed rate or length ≤ 0.
Result sawing(double length_mm, double feed_mm_min);

/// Stepped shaft for roughing, as SVG text. Never fails.
std::string turning_svg(double d_start, double d_end, double length_mm, double width = 380, double height = 170,
                        std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER,
                        std::string_view tool = svg::SCHEMA_HELPER);

/// Cylinder with a groove and the grooving tool, as SVG text; d_inner 0 parts off. Never fails.
std::string grooving_svg(double d_outer, double d_inner, double width = 380, double height = 200,
                         std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER,
                         std::string_view tool = svg::SCHEMA_HELPER);

}  // namespace werkkalk::machtime
