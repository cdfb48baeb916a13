// What a round tool reaches of a closed outline, by offsetting with Clipper: integer
// coordinates, so the offset of a run of nearly collinear chords never falls apart as floating
// point offsets of it can.
#include "calc/nc/cadnc_region.hpp"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace werkkalk::cadnc {

namespace {

// Clipper units per mm: coordinates to 0.01 µm.
constexpr double SCALE = 1e5;
// Most a drawn arc's chords and the offset's round joins lie off the true curve, mm.
constexpr double ARC_TOLERANCE = 2e-4;
// Most chords an arc is drawn in for the offset: a finer arc is within a micrometre anyway.
constexpr double MOST_ARC_CHORDS = 4096;
// Largest coordinate and tool radius, mm: beyond it the drawing or its offset by the tool leaves
// the integer grid.
constexpr double MOST_COORDINATE = 1e9;

ClipperLib::IntPoint grid(double x, double y) {
  return {static_cast<ClipperLib::cInt>(std::llround(x * SCALE)), static_cast<ClipperLib::cInt>(std::llround(y * SCALE))};
}

// The outline as a polygon: arcs in chords within ARC_TOLERANCE.
ClipperLib::Path polygon_of(const std::vector<Entity>& outline) {
  ClipperLib::Path path;
  for (const Entity& e : outline) {
    path.push_back(grid(e.x1, e.y1));
    if (e.line) continue;
    const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy), sweep = sweep_of(e);
    const double step = radius > ARC_TOLERANCE ? 2 * std::acos(1 - ARC_TOLERANCE / radius) : sweep;
    const double chords = std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, MOST_ARC_CHORDS);
    const double a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    for (double k = 1; k < chords; ++k) {
      const double a = a0 + sweep * k / chords;
      path.push_back(grid(e.cx + radius * std::cos(a), e.cy + radius * std::sin(a)));
    }
  }
  return path;
}

}  // namespace

void ToolReach::offset() const {
  made_ = true;
  const std::vector<Entity>& outline = outline_;
  const double side = side_, r = r_;
  if (outline.empty() || !closed(outline)) return;
  const double area = area2(outline);
  if (area == 0) return;
  if (!(r < MOST_COORDINATE)) return;
  for (const Entity& e : outline) {
    for (const double v : {e.x1, e.y1, e.x2, e.y2, e.line ? 0.0 : e.cx, e.line ? 0.0 : e.cy})
      if (!(std::fabs(v) < MOST_COORDINATE)) return;
  }
  // A tool on the side the outline turns to is inside it.
  const bool inside = side * area > 0;
  // Inside an outline narrower than the tool, with room for the offset's tolerances, the centre
  // has no place: no offset need say so (offsetting a long loop by more than its size crosses
  // every offset piece with every other).
  if (inside) {
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const Entity& e : outline) {
      const double bulge = e.line ? 0.0 : std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      for (const auto& [x, y, out] : {std::tuple{e.x1, e.y1, 0.0}, std::tuple{e.x2, e.y2, 0.0},
                                      std::tuple{e.line ? e.x1 : e.cx, e.line ? e.y1 : e.cy, bulge}}) {
        lo_x = std::min(lo_x, x - out), hi_x = std::max(hi_x, x + out);
        lo_y = std::min(lo_y, y - out), hi_y = std::max(hi_y, y + out);
      }
    }
    // Nor inside one that holds no circle larger than the tool's radius by the offset's own
    // tolerance: offsetting a loop of many chords (an arc is thousands) by its own inner radius
    // crosses every offset piece with every other near one point, which the offset takes minutes
    // to sort, and what it gives there is within its tolerance of nothing.
    const bool narrower = 2 * r > std::min(hi_x - lo_x, hi_y - lo_y) + 4 * ARC_TOLERANCE;
    const auto room = narrower ? std::nullopt : largest_circle(outline, outline, r + ARC_TOLERANCE);
    if (narrower || (room && room->bound < r + ARC_TOLERANCE)) {
      everywhere_ = false;
      nowhere_ = true;
      return;
    }
  }
  ClipperLib::ClipperOffset offset(2.0, ARC_TOLERANCE * SCALE);
  offset.AddPath(polygon_of(outline), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths rims;
  offset.Execute(rims, (inside ? -r : r) * SCALE);
  everywhere_ = false;
  for (const ClipperLib::Path& rim : rims) {
    for (std::size_t k = 0; k < rim.size(); ++k) {
      const ClipperLib::IntPoint &a = rim[k], &b = rim[(k + 1) % rim.size()];
      rim_.push_back({false,
                      {static_cast<double>(a.X) / SCALE, static_cast<double>(a.Y) / SCALE},
                      {static_cast<double>(b.X) / SCALE, static_cast<double>(b.Y) / SCALE},
                      {0, 0},
                      true,
                      0});
    }
  }
  nowhere_ = rim_.empty();
  if (!nowhere_) near_ = std::make_unique<NearPieces>(rim_, r + 1);
}

const std::vector<Piece>& ToolReach::rim() const {
  if (!made_) offset();
  return rim_;
}

// A drawn point is reached where the rim of the centre's region comes within r of it.
bool ToolReach::reaches(Vec p) const {
  if (!made_) offset();
  if (everywhere_) return true;
  if (nowhere_) return false;
  return near_->nearest(p).first <= r_ + REACH_SLACK;
}

}  // namespace werkkalk::cadnc
