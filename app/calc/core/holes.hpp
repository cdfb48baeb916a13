#pragma once
// Hole patterns: bolt circle and rectangular grid as plain lists of hole coordinates, which the
// hole-pattern page shows and the drilling, tapping and DXF writers read (only x and y).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::holes {

/// No pattern ever holds more holes than this; it bounds every list, drawing and program made from one.
inline constexpr std::int64_t MAX_HOLES = 5000;

/// One hole. Bolt circles carry `angle`, grids `col` and `row` (both from 1).
struct HolePoint {
  int n = 0;                    // running number from 1
  std::optional<double> angle;  // degrees in [0, 360), 4 decimals; bolt circle only
  std::optional<int> col;       // 1 = first in X; grid only
  std::optional<int> row;       // 1 = first in Y; grid only
  double x = 0.0;               // mm, 4 decimals
  double y = 0.0;               // mm, 4 decimals
};

/// The page's view of a hole: n, angle, x, y (bolt circle) or n, col, row, x, y (grid).
Result to_result(const HolePoint& p);
Result to_result(const std::vector<HolePoint>& points);

/// Holes evenly spaced on a circle of `diameter` about (cx, cy), the first at `start_angle_deg`.
/// Throws ValueError when count <= 0, diameter <= 0 or count > MAX_HOLES.
std::vector<HolePoint> bolt_circle(double diameter, std::int64_t count, double start_angle_deg = 0.0,
                                   double cx = 0.0, double cy = 0.0);

/// nx columns by ny rows at pitches dx, dy (any sign), first hole at (x0, y0), row by row.
/// Throws ValueError when nx or ny <= 0 or nx·ny > MAX_HOLES.
std::vector<HolePoint> grid(std::int64_t nx, std::int64_t ny, double dx, double dy, double x0 = 0.0,
                            double y0 = 0.0);

/// Scaled drawing of a computed bolt circle. Never fails.
std::string bolt_circle_svg(const std::vector<HolePoint>& points, double diameter, double hole_diameter = 5.0,
                            double start_angle_deg = 0.0, int width = 320, int height = 240,
                            std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

/// Scaled drawing of a computed grid; negative pitches are drawn inside the frame too. Never fails.
std::string grid_svg(const std::vector<HolePoint>& points, std::int64_t nx, std::int64_t ny, double dx, double dy,
                     double hole_diameter = 5.0, int width = 320, int height = 240,
                     std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

/// Fixed explanatory pictures without values, shown above the form.
std::string bolt_circle_label_svg(int width = 380, int height = 240, std::string_view stroke = svg::DRAWING_STROKE,
                                  std::string_view helper = svg::DRAWING_SECONDARY);
std::string grid_label_svg(int width = 380, int height = 240, std::string_view stroke = svg::DRAWING_STROKE,
                           std::string_view helper = svg::DRAWING_SECONDARY);

}  // namespace werkkalk::holes
