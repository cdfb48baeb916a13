// Contour geometry of the CAD writer.
#include "calc/nc/cadnc_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace werkkalk::cadnc {

std::optional<Vec> unit(double x, double y) {
  const double l = std::hypot(x, y);
  if (!(l > 1e-12) || !std::isfinite(l)) return std::nullopt;
  return Vec{x / l, y / l};
}

// Direction of travel where the entity starts (at_end false) or ends; none for a point.
std::optional<Vec> direction(const Entity& e, bool at_end) {
  if (!e.line) {
    const double rx = (at_end ? e.x2 : e.x1) - e.cx, ry = (at_end ? e.y2 : e.y1) - e.cy;
    if (auto t = e.cw ? unit(ry, -rx) : unit(-ry, rx)) return t;
  }
  return unit(e.x2 - e.x1, e.y2 - e.y1);
}

Vec start_direction(const std::vector<Entity>& path) {
  for (const Entity& e : path)
    if (auto d = direction(e, false)) return *d;
  return {1, 0};
}

Vec end_direction(const std::vector<Entity>& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (auto d = direction(*it, true)) return *d;
  return {1, 0};
}

// Signed sweep of an arc from its start angle: negative clockwise, a full circle when the ends meet.
double sweep_of(const Entity& e) {
  double sweep = std::atan2(e.y2 - e.cy, e.x2 - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  if (e.cw) {
    while (sweep >= 0) sweep -= TWO_PI;
  } else {
    while (sweep <= 0) sweep += TWO_PI;
  }
  return sweep;
}

double length(const Entity& e) {
  if (e.line) return std::hypot(e.x2 - e.x1, e.y2 - e.y1);
  return std::hypot(e.x1 - e.cx, e.y1 - e.cy) * std::fabs(sweep_of(e));
}

// The entity cut at a fraction of its length: the piece before and the piece after.
std::pair<Entity, Entity> split(const Entity& e, double at) {
  double mx = e.x1 + at * (e.x2 - e.x1), my = e.y1 + at * (e.y2 - e.y1);
  if (!e.line) {
    const double r = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    const double a = std::atan2(e.y1 - e.cy, e.x1 - e.cx) + sweep_of(e) * at;
    mx = e.cx + r * std::cos(a);
    my = e.cy + r * std::sin(a);
  }
  Entity first = e, second = e;
  first.x2 = second.x1 = mx;
  first.y2 = second.y1 = my;
  second.has_start = true;
  return {first, second};
}

double distance(const Entity& e, Vec p) {
  const double to_ends = std::min(std::hypot(p.x - e.x1, p.y - e.y1), std::hypot(p.x - e.x2, p.y - e.y2));
  if (e.line) {
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return to_ends;
    const double t = std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - e.x1 - t * dx, p.y - e.y1 - t * dy);
  }
  const double sweep = sweep_of(e);
  double rel = std::atan2(p.y - e.cy, p.x - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  if (sweep < 0) {
    while (rel > 0) rel -= TWO_PI;
    while (rel <= -TWO_PI) rel += TWO_PI;
  } else {
    while (rel < 0) rel += TWO_PI;
    while (rel >= TWO_PI) rel -= TWO_PI;
  }
  if (std::fabs(rel) > std::fabs(sweep)) return to_ends;
  return std::fabs(std::hypot(p.x - e.cx, p.y - e.cy) - std::hypot(e.x1 - e.cx, e.y1 - e.cy));
}

bool closed(const std::vector<Entity>& path) {
  return std::hypot(path.back().x2 - path.front().x1, path.back().y2 - path.front().y1) <= 1e-3;
}

// Twice the area the closed outline encloses, positive counter-clockwise: the polygon of its
// chords, and each arc's segment beyond its chord.
double area2(const std::vector<Entity>& path) {
  double a = 0;
  for (const Entity& e : path) {
    a += e.x1 * e.y2 - e.x2 * e.y1;
    if (!e.line) {
      const double s = sweep_of(e), rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      a += rr * rr * (s - std::sin(s));
    }
  }
  return a;
}

namespace {

// The closed outline as a polygon, arcs in steps of 5°, to tell inside from outside.
std::vector<Vec> polygon(const std::vector<Entity>& path) {
  std::vector<Vec> out;
  for (const Entity& e : path) {
    out.push_back({e.x1, e.y1});
    if (e.line) continue;
    const double s = sweep_of(e), rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy), a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    const int steps = static_cast<int>(std::ceil(std::fabs(s) / (std::numbers::pi / 36)));
    for (int i = 1; i < steps; ++i) {
      const double a = a0 + s * i / steps;
      out.push_back({e.cx + rr * std::cos(a), e.cy + rr * std::sin(a)});
    }
  }
  return out;
}

bool inside(const std::vector<Vec>& poly, Vec p) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vec a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

}  // namespace

double clearance(const std::vector<Entity>& walls, Vec p) {
  double d = std::numeric_limits<double>::infinity();
  for (const Entity& e : walls) d = std::min(d, distance(e, p));
  return d;
}

// The largest circle inside the closed outline and clear of `walls`: square cells, split where
// a larger circle may still lie, to a tenth of a micron. Nothing when the outline encloses no room.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls) {
  const auto poly = polygon(path);
  double x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
  for (const Vec& p : poly) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  const double size = std::min(x1 - x0, y1 - y0);
  if (!(size > 1e-6)) return std::nullopt;
  struct Cell {
    Vec c;
    double half, clear, best;  // best: the most clearance a point of the cell can have
  };
  const int most = static_cast<int>(std::clamp(CIRCLE_COST / static_cast<double>(walls.size() + poly.size()), 200.0,
                                               static_cast<double>(CIRCLE_PROBES)));
  int probes = 0;
  const auto cell = [&](Vec c, double half) {
    ++probes;
    const double d = clearance(walls, c);
    const double clear = inside(poly, c) ? d : -d;
    return Cell{c, half, clear, clear + half * std::numbers::sqrt2};
  };
  const auto lower = [](const Cell& a, const Cell& b) { return a.best < b.best; };
  std::vector<Cell> heap;
  for (double x = x0; x < x1 && probes < most; x += size)
    for (double y = y0; y < y1 && probes < most; y += size) heap.push_back(cell({x + size / 2, y + size / 2}, size / 2));
  std::make_heap(heap.begin(), heap.end(), lower);
  Cell found = cell({(x0 + x1) / 2, (y0 + y1) / 2}, 0);
  while (!heap.empty() && probes < most) {
    std::pop_heap(heap.begin(), heap.end(), lower);
    const Cell c = heap.back();
    heap.pop_back();
    if (c.clear > found.clear) found = c;
    if (c.best - found.clear <= 1e-4) break;
    const double h = c.half / 2;
    for (const Vec d : {Vec{-h, -h}, Vec{h, -h}, Vec{-h, h}, Vec{h, h}}) {
      heap.push_back(cell({c.c.x + d.x, c.c.y + d.y}, h));
      std::push_heap(heap.begin(), heap.end(), lower);
    }
  }
  if (!(found.clear > 0)) return std::nullopt;
  return Circle{found.c, found.clear};
}

// Where on the entity the point nearest to p lies, as a fraction of its length.
double foot(const Entity& e, Vec p) {
  if (e.line) {
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
    return len2 > 0 ? std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0) : 0.0;
  }
  const double sweep = sweep_of(e);
  double rel = std::atan2(p.y - e.cy, p.x - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  rel = sweep > 0 ? rel - TWO_PI * std::floor(rel / TWO_PI) : rel - TWO_PI * std::ceil(rel / TWO_PI);
  if (std::fabs(rel) <= std::fabs(sweep)) return rel / sweep;
  const double to_start = std::hypot(p.x - e.x1, p.y - e.y1), to_end = std::hypot(p.x - e.x2, p.y - e.y2);
  return to_start <= to_end ? 0.0 : 1.0;
}

// Whether the tool, compensated, still runs along every entity: where the outline turns towards
// the tool, the offsets of the two entities meet r·tan(half the turn) short of the corner; an
// entity shorter beside the tool than its corners take is skipped by the control, or refused.
bool every_entity_kept(const std::vector<Entity>& path, double side, double r) {
  std::vector<double> taken(path.size(), 0.0);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto in = direction(path[i], true), out = direction(path[i + 1], false);
    if (!in || !out) continue;
    const double turn = in->x * out->y - in->y * out->x;
    if (side * turn <= 1e-9) continue;  // away from the tool: the tool rolls round the corner
    const double take = r * std::tan(std::atan2(std::fabs(turn), in->x * out->x + in->y * out->y) / 2);
    taken[i] += take;
    taken[i + 1] += take;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Entity& e = path[i];
    double beside = length(e);
    if (!e.line) {
      const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      beside *= (radius + ((e.cw ? -1.0 : 1.0) == side ? -r : r)) / radius;
    }
    if (taken[i] > 0 && beside <= taken[i] + 1e-3) return false;
  }
  return true;
}

Vec normal(Vec d, double side) { return {-side * d.y, side * d.x}; }
Vec along(Vec p, Vec d, double by) { return {p.x + by * d.x, p.y + by * d.y}; }

}  // namespace werkkalk::cadnc
