#pragma once
// Measuring at the inspection bench: sine bar, countersink/cone measures and the height of a
// measuring ball over a countersink, each with a dimensioned drawing.
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::measure {

using Opt = std::optional<double>;

/// Stack height H = L·sin α for an angle, or the angle of a height (exactly one of them).
/// Throws ValueError for L <= 0, both or neither given, or a value out of range.
Result sine_bar(Opt length, Opt angle_deg = std::nullopt, Opt height = std::nullopt);

/// The missing one of top diameter, bottom diameter and depth for an included angle (exactly two given).
/// Throws ValueError for an angle outside (0, 180), not two measures, or a negative result.
Result countersink(double angle_deg, Opt d_top = std::nullopt, Opt d_bottom = std::nullopt, Opt depth = std::nullopt);

/// Contact circle and height of a ball's top over the face of a countersink (negative: below).
/// Throws ValueError for diameters <= 0, an angle outside (0, 180) or a ball too large.
Result ball_in_countersink(double ball_d, double cs_angle_deg, double cs_diameter);

/// The dimensioned drawings; missing values give placeholder letters. Never fail.
std::string ball_in_countersink_svg(Opt d_top = std::nullopt, Opt ball_d = std::nullopt, Opt angle_deg = std::nullopt,
                                    Opt height_over = std::nullopt, int width = 380, int height = 260,
                                    std::string_view stroke = svg::DRAWING_STROKE,
                                    std::string_view highlight = svg::SCHEMA_STROKE);
std::string countersink_svg(Opt angle_deg = std::nullopt, Opt d_top = std::nullopt, Opt d_bottom = std::nullopt,
                            Opt depth = std::nullopt, int width = 380, int height = 240,
                            std::string_view stroke = svg::DRAWING_STROKE,
                            std::string_view highlight = svg::SCHEMA_STROKE);
std::string sine_bar_svg(Opt length = std::nullopt, Opt angle_deg = std::nullopt, Opt stack_height = std::nullopt,
                         int width = 380, int height = 220, std::string_view stroke = svg::DRAWING_STROKE,
                         std::string_view highlight = svg::SCHEMA_STROKE);

}  // namespace werkkalk::measure
