// What a round tool reaches of a closed outline, by offsetting with Clipper: integer
// coordinates, so the offset of a run of nearly collinear chords never falls apart as floating
// point offsets of it can.
#include "calc/nc/cad/tool_reach.hpp"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/planning_kept.hpp"

namespace werkkalk::cadnc {

namespace {

// Clipper units per mm: coordinates to 0.01 µm.
constexpr double SCALE = 1e5;
// Most a drawn arc's chords and the offset's round joins lie off the true curve, mm.
constexpr double ARC_TOLERANCE = 2e-4;
// Most chords an arc is drawn in for the offset: a finer arc is within a micrometre anyway.
constexpr double MOST_ARC_CHORDS = 4096;
// Most crossings of its pieces (crossings_of) an offset the planning may do without needing it
// sorts: about a quarter of a second.
constexpr double MOST_OFFSET_CROSSINGS = 4e5;
// Planning work charged for each point of a loop offset: a loop of thousands of chords takes the
// offset some tens of milliseconds, as much as a few million points of leads measured.
constexpr double OFFSET_WORK_PER_POINT = 300;
// Largest coordinate and tool radius, mm: beyond it the drawing or its offset by the tool leaves
// the integer grid.
constexpr double MOST_COORDINATE = 1e9;

// The chords an arc of this radius and sweep is drawn in for the offset.
double arc_chords(double radius, double sweep) {
  const double step = radius > ARC_TOLERANCE ? 2 * std::acos(1 - ARC_TOLERANCE / radius) : sweep;
  return std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, MOST_ARC_CHORDS);
}

ClipperLib::IntPoint grid(double x, double y) {
  return {static_cast<ClipperLib::cInt>(std::llround(x * SCALE)), static_cast<ClipperLib::cInt>(std::llround(y * SCALE))};
}

// Most a corner of the offset's polygon turns, radians, where it stands for a round the tool
// cannot run along: beyond it the lines that meet there turn too far to cross ahead.
constexpr double MOST_CORNER_TURN = 2.0;

// The corner where the line through a, b meets the line through c, d, ahead of b.
std::optional<Vec> meeting(Vec a, Vec b, Vec c, Vec d) {
  const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
  const double det = ux * vy - uy * vx;
  if (det == 0) return std::nullopt;
  const double t = ((c.x - a.x) * vy - (c.y - a.y) * vx) / det;
  if (!(t >= 1)) return std::nullopt;
  return Vec{a.x + t * ux, a.y + t * uy};
}

// The radius of the circle through three points; infinite where they lie on a line.
double circumradius(Vec p, Vec q, Vec s) {
  const double a = std::hypot(q.x - p.x, q.y - p.y), b = std::hypot(s.x - q.x, s.y - q.y), c = std::hypot(s.x - p.x, s.y - p.y);
  const double cross = std::fabs((q.x - p.x) * (s.y - p.y) - (q.y - p.y) * (s.x - p.x));
  return cross > 0 ? a * b * c / (2 * cross) : INFINITY;
}

// The outline as a polygon for the offset by r with the tool on `side`: arcs in chords within
// ARC_TOLERANCE. A round curving towards the tool no larger than it leaves the tool where the
// pieces beside it, run on, would: its offsets only cross each other (for a round of thousands of
// chords, offset by about its radius, the offset takes minutes to sort them). So it goes in as
// corners where its tangents meet (an arc) or where its end chords, run on, meet (chords), which
// the tool reaches no differently.
std::vector<Vec> polygon_of(const std::vector<Entity>& outline, double side, double r) {
  std::vector<Vec> points;
  for (const Entity& e : outline) {
    points.push_back({e.x1, e.y1});
    if (e.line) continue;
    const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy), sweep = sweep_of(e);
    const double a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    if ((e.cw ? -1.0 : 1.0) == side && radius <= r + ARC_TOLERANCE) {
      const double parts = std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9);
      const double half = sweep / parts / 2, out = radius / std::cos(half);
      for (double k = 0; k < parts; ++k) {
        const double a = a0 + sweep * k / parts + half;
        points.push_back({e.cx + out * std::cos(a), e.cy + out * std::sin(a)});
        if (k + 1 < parts) points.push_back({e.cx + radius * std::cos(a + half), e.cy + radius * std::sin(a + half)});
      }
      continue;
    }
    const double chords = arc_chords(radius, sweep);
    for (double k = 1; k < chords; ++k) {
      const double a = a0 + sweep * k / chords;
      points.push_back({e.cx + radius * std::cos(a), e.cy + radius * std::sin(a)});
    }
  }
  // Runs of corners turning towards the tool on a circle no larger than it: each run's chords
  // give way to where its end chords meet, turning by no more than MOST_CORNER_TURN at a time.
  const std::size_t n = points.size();
  if (n < 4) return points;
  const auto at = [&](std::size_t i) { return points[i % n]; };
  std::vector<char> tight(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec p = at(i + n - 1), q = at(i), s = at(i + 1);
    const double cross = (q.x - p.x) * (s.y - q.y) - (q.y - p.y) * (s.x - q.x);
    tight[i] = cross * side > 0 && circumradius(p, q, s) <= 1.05 * r + ARC_TOLERANCE;
  }
  // Whether the tool in the corner `m` where the chords into and out of the run meet stays off
  // the run, its chords included: the corner adds nothing the tool reaches.
  const auto corner_holds_no_more = [&](Vec m, std::size_t i, std::size_t count) {
    const auto unit = [](Vec a, Vec b) {
      const double l = std::hypot(b.x - a.x, b.y - a.y);
      return Vec{(b.x - a.x) / l, (b.y - a.y) / l};
    };
    const Vec in = unit(at(i + n - 1), at(i)), out = unit(at(i + count - 1), at(i + count));
    const Vec b = unit({0, 0}, {out.x - in.x, out.y - in.y});
    const double half = std::fabs(in.x * b.y - in.y * b.x);
    if (!(half > 0.1)) return false;
    const Vec q{m.x + b.x * r / half, m.y + b.y * r / half};
    for (std::size_t k = 0; k <= count; ++k) {
      const Vec v = at(i + k + n - 1), w = at(i + k);
      const double chord = std::hypot(w.x - v.x, w.y - v.y);
      if (std::hypot(v.x - q.x, v.y - q.y) < r - ARC_TOLERANCE + chord * chord / (8 * r)) return false;
    }
    const Vec last = at(i + count);
    return std::hypot(last.x - q.x, last.y - q.y) >= r - ARC_TOLERANCE;
  };
  std::size_t from = 0;
  while (from < n && tight[from]) ++from;
  if (from == n) return points;
  std::vector<Vec> out;
  for (std::size_t s = 0; s < n;) {
    const std::size_t i = (from + s) % n;
    if (!tight[i]) {
      out.push_back(points[i]);
      ++s;
      continue;
    }
    // The run i .. i + count - 1, between the chord into it and the chord out of it.
    std::size_t count = 0;
    double turned = 0;
    while (s + count < n && tight[(i + count) % n]) {
      const Vec p = at(i + count + n - 1), q = at(i + count), t = at(i + count + 1);
      const double turn = std::fabs(std::atan2((q.x - p.x) * (t.y - q.y) - (q.y - p.y) * (t.x - q.x),
                                               (q.x - p.x) * (t.x - q.x) + (q.y - p.y) * (t.y - q.y)));
      if (count > 0 && turned + turn > MOST_CORNER_TURN) break;
      turned += turn;
      ++count;
    }
    const auto corner = meeting(at(i + n - 1), at(i), at(i + count - 1), at(i + count));
    if (count > 1 && corner && corner_holds_no_more(*corner, i, count)) {
      out.push_back(*corner);
    } else {
      for (std::size_t k = 0; k < count; ++k) out.push_back(at(i + k));
    }
    s += count;
  }
  return out;
}

// The crossings of its pieces the offset sorts, about: the offset pieces at a corner turning
// towards the tool, on a circle of radius ρ through it and its neighbours, overlap those of about
// ρ / (ρ − r) corners beside it (all of them where ρ is r); where ρ is below r they fold back over
// every other such corner, and sorting those takes about four times as long.
double crossings_of(const std::vector<Vec>& points, double side, double r) {
  const std::size_t n = points.size();
  double crossings = 0, folded = 0;
  for (std::size_t i = 0; n >= 3 && i < n; ++i) {
    const Vec p = points[(i + n - 1) % n], q = points[i], s = points[(i + 1) % n];
    const double cross = (q.x - p.x) * (s.y - q.y) - (q.y - p.y) * (s.x - q.x);
    if (!(cross * side > 0)) continue;
    const double rho = circumradius(p, q, s), gap = std::fabs(rho - r);
    if (rho < r) {
      ++folded;
    } else {
      crossings += gap * static_cast<double>(n) > rho ? rho / gap : static_cast<double>(n);
    }
  }
  return crossings + 4 * folded * folded;
}

ClipperLib::Path grid_path(const std::vector<Vec>& points) {
  ClipperLib::Path path;
  path.reserve(points.size());
  for (const Vec& p : points) path.push_back(grid(p.x, p.y));
  return path;
}

}  // namespace

double offset_pieces(const std::vector<Entity>& drawing) {
  double pieces = 0;
  for (const Entity& e : drawing) pieces += e.line ? 1.0 : arc_chords(std::hypot(e.x1 - e.cx, e.y1 - e.cy), sweep_of(e));
  return pieces;
}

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
  const std::vector<Vec> polygon = polygon_of(outline, side, r);
  // The offset is planning work of the request as the leads are: hundreds of rings whose arcs are
  // offset in thousands of chords each are refused as too large, not after many seconds.
  spend_planning(OFFSET_WORK_PER_POINT * static_cast<double>(polygon.size()));
  ClipperLib::ClipperOffset offset(2.0, ARC_TOLERANCE * SCALE);
  offset.AddPath(grid_path(polygon), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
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

bool ToolReach::sorted_in_time() const {
  if (!sorted_in_time_) sorted_in_time_ = crossings_of(polygon_of(outline_, side_, r_), side_, r_) <= MOST_OFFSET_CROSSINGS;
  return *sorted_in_time_;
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
