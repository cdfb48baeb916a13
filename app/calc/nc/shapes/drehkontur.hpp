#pragma once
// Turning contour builder: target points with chamfers and fillets become contour elements
// for the lathe posts, a side view and a roughing simulation model for the turning page.
// Inside this module a point is (z, x RADIUS); at every interface to users and NC text X is a diameter.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::drehkontur {

struct Point {
  double z;  // mm, 0 at the face, negative towards the chuck
  double x;  // mm, radius
};

/// A line (start, end) or an arc (start, end, centre, radius as entered, ccw = G3 in the G18 view).
struct ContourElement {
  enum class Kind { line, arc };
  Kind kind = Kind::line;
  Point start{};
  Point end{};
  Point centre{};  // arcs only
  double r = 0;    // arcs only
  bool ccw = false;

  static ContourElement line(Point a, Point b) { return {Kind::line, a, b, {}, 0, false}; }
  static ContourElement arc(Point a, Point b, Point c, double r, bool ccw) { return {Kind::arc, a, b, c, r, ccw}; }
};

/// Corner entry at a point: kind "fase" (chamfer leg b) or "radius" (fillet r), value in mm.
struct Corner {
  std::string kind;
  double value = 0;
};

struct Contour {
  std::vector<ContourElement> segments;
  std::vector<std::string> warnings;  // German, in the order they arose
};

/// Points are (X diameter, Z) in programming order; corners run parallel (may be shorter).
/// Throws ValueError for fewer than 2 points, identical neighbours, or corners longer than a leg.
Contour build_contour(const std::vector<std::pair<double, double>>& points,
                      const std::vector<std::optional<Corner>>& corners);

/// The whole contour as one polyline of (z, x radius) points; arcs sampled in ≤ 5° steps.
std::vector<Point> sample_polyline(const std::vector<ContourElement>& segments);

/// Passes are refused beyond this many, so a tiny infeed on a huge stock cannot run away.
inline constexpr int MAX_SIM_PASSES = 10000;

/// Roughing model {passes [{r, z_lim}], contour [[z, x]], r_stock, l0}. Throws ValueError for
/// ap ≤ 0 or more than MAX_SIM_PASSES passes.
Result sim_model(const std::vector<ContourElement>& segments, double d0, double l0, double ap, double aufx,
                 double aufz);

/// Side view of the part, mirrored about the axis; empty text for no segments.
std::string svg(const std::vector<ContourElement>& segments, double d0, double l0, int width = 720);

/// The NC number word of the posts: three decimals, trailing zeros and point cut, "0" for zero.
std::string _num(double x);

/// One motion block per element, X as a diameter; style "siemens" writes the arc radius as CR=,
/// any other style is ISO with a point on whole values.
std::vector<std::string> _contour_blocks(const std::vector<ContourElement>& segments, std::string_view style);

}  // namespace werkkalk::drehkontur
