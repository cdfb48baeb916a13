// Contour geometry of the CAD writer.
#include "calc/nc/cad/geometry.hpp"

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

double signed_turn(Vec in, Vec out) { return std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y); }

std::optional<double> turn_between(const Entity& prev, const Entity& next) {
  const auto in = direction(prev, true), out = direction(next, false);
  if (!in || !out) return std::nullopt;
  return signed_turn(*in, *out);
}

double straight_join_past(double turn, double r) {
  return std::fabs(turn) < NEARLY_TANGENT ? r * (1 - std::cos(turn)) : 0.0;
}

double straight_join_past(const Entity& prev, const Entity& next, double side, double r) {
  const auto turn = turn_between(prev, next);
  if (!turn) return 0;
  const double past = straight_join_past(*turn, r);
  if (next.line || (next.cw ? -1.0 : 1.0) != side) return past;
  const double radius = std::hypot(next.x1 - next.cx, next.y1 - next.cy);
  return radius > r ? past * radius / (radius - r) : past;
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

ArcShape::ArcShape(const Entity& e)
    : start(std::atan2(e.y1 - e.cy, e.x1 - e.cx)),
      sweep(sweep_of(e)),
      radius(std::hypot(e.x1 - e.cx, e.y1 - e.cy)),
      off_radius(std::fabs(std::hypot(e.x2 - e.cx, e.y2 - e.cy) - radius)) {}

double distance(const Entity& e, Vec p) { return e.line ? distance(e, p, ArcShape{}) : distance(e, p, ArcShape(e)); }

double distance(const Entity& e, Vec p, const ArcShape& arc) {
  const double to_ends = std::min(std::hypot(p.x - e.x1, p.y - e.y1), std::hypot(p.x - e.x2, p.y - e.y2));
  if (e.line) {
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return to_ends;
    const double t = std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - e.x1 - t * dx, p.y - e.y1 - t * dy);
  }
  double rel = std::atan2(p.y - e.cy, p.x - e.cx) - arc.start;
  if (arc.sweep < 0) {
    while (rel > 0) rel -= TWO_PI;
    while (rel <= -TWO_PI) rel += TWO_PI;
  } else {
    while (rel < 0) rel += TWO_PI;
    while (rel >= TWO_PI) rel -= TWO_PI;
  }
  if (std::fabs(rel) > std::fabs(arc.sweep)) return to_ends;
  return std::fabs(std::hypot(p.x - e.cx, p.y - e.cy) - arc.radius);
}

bool arc_beyond(const Entity& e, Vec p, const ArcShape& arc, double d) {
  // Off its circle by more than d, and its end (which may lie a little off that circle) too:
  // told without an angle, well beyond the rounding of either distance.
  // A root without hypot's care: the margin below is far wider than its rounding.
  const double dx = p.x - e.cx, dy = p.y - e.cy, from_centre = std::sqrt(dx * dx + dy * dy);
  const double least = std::fabs(from_centre - arc.radius) - arc.off_radius;
  return least > d + 1e-9 * (std::fabs(d) + from_centre + arc.radius) + 1e-12;
}

bool nearer(const Entity& e, Vec p, double d) {
  if (!e.line) {
    // Off the arc's circle and off both its ends by more than d, p is nowhere nearer: most arcs
    // of a drawing are far from a point, and told so without an angle.
    const double far = d + 1e-9 * (std::fabs(d) + std::fabs(p.x - e.cx) + std::fabs(p.y - e.cy) + std::fabs(e.x1 - e.cx) +
                                   std::fabs(e.y1 - e.cy));
    const auto sq = [](double x, double y) { return x * x + y * y; };
    const double from_centre = std::sqrt(sq(p.x - e.cx, p.y - e.cy)), radius = std::sqrt(sq(e.x1 - e.cx, e.y1 - e.cy));
    if (d > 0 && std::fabs(from_centre - radius) >= far && sq(p.x - e.x1, p.y - e.y1) >= far * far &&
        sq(p.x - e.x2, p.y - e.y2) >= far * far) {
      return false;
    }
    return distance(e, p) < d;
  }
  if (!(d > 0)) return false;
  const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0) : 0.0;
  const double ox = p.x - e.x1 - t * dx, oy = p.y - e.y1 - t * dy;
  return ox * ox + oy * oy < d * d;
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

namespace {

// Whether a piece whose box lies `gap2` (squared) from the point is clearly farther than `d`, well
// beyond the rounding of either distance: passing it over leaves the least distance as it is.
bool beyond(double gap2, double d) {
  const double far = d * (1 + 1e-9) + 1e-9;
  return gap2 > far * far;
}

}  // namespace

void Walls::Box::take(double x, double y) {
  x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
}

double Walls::Box::gap2(Vec p) const {
  const double dx = std::max({0.0, x0 - p.x, p.x - x1}), dy = std::max({0.0, y0 - p.y, p.y - y1});
  return dx * dx + dy * dy;
}

Walls::Walls(const std::vector<Entity>& walls) : walls_(walls) {
  constexpr double none = std::numeric_limits<double>::infinity();
  for (const Entity& e : walls) {
    Box b{none, none, -none, -none};
    b.take(e.x1, e.y1);
    b.take(e.x2, e.y2);
    if (!e.line) {
      // The whole circle an arc lies on, as distance() measures it.
      const double rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      b.take(e.cx - rr, e.cy - rr);
      b.take(e.cx + rr, e.cy + rr);
    }
    boxes_.push_back(b);
    arcs_.push_back(e.line ? ArcShape{} : ArcShape(e));
  }
  const auto per = static_cast<std::size_t>(std::max(4.0, std::sqrt(static_cast<double>(walls.size()))));
  for (std::size_t from = 0; from < walls.size(); from += per) {
    Block block{from, std::min(walls.size(), from + per), {none, none, -none, -none}};
    for (std::size_t i = block.from; i < block.to; ++i) {
      block.box.take(boxes_[i].x0, boxes_[i].y0);
      block.box.take(boxes_[i].x1, boxes_[i].y1);
    }
    blocks_.push_back(block);
  }
  gaps_.resize(blocks_.size());
}

double Walls::clearance(Vec p) const {
  std::size_t nearest = 0;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    gaps_[k] = blocks_[k].box.gap2(p);
    if (gaps_[k] < gaps_[nearest]) nearest = k;
  }
  double d = std::numeric_limits<double>::infinity();
  const auto measure = [&](const Block& b) {
    for (std::size_t i = b.from; i < b.to; ++i)
      if (!beyond(boxes_[i].gap2(p), d) && (walls_[i].line || !arc_beyond(walls_[i], p, arcs_[i], d)))
        d = std::min(d, distance(walls_[i], p, arcs_[i]));
  };
  if (!blocks_.empty()) measure(blocks_[nearest]);
  for (std::size_t k = 0; k < blocks_.size(); ++k)
    if (k != nearest && !beyond(gaps_[k], d)) measure(blocks_[k]);
  return d;
}

// The largest circle inside the closed outline and clear of `walls`: square cells, split where
// a larger circle may still lie, to a tenth of a micron. Nothing when the outline encloses no room.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls, double enough,
                                     double* work) {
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
  // A probe measures the walls in blocks and the outline once: about half a distance a piece.
  const struct Counted {
    double* work;
    const int& probes;
    double each;
    ~Counted() {
      if (work) *work += probes * each;
    }
  } counted{work, probes, static_cast<double>(walls.size() + poly.size()) / 2};
  const Walls near(walls);
  const auto cell = [&](Vec c, double half) {
    ++probes;
    const double d = near.clearance(c);
    const double clear = inside(poly, c) ? d : -d;
    return Cell{c, half, clear, clear + half * std::numbers::sqrt2};
  };
  const auto lower = [](const Cell& a, const Cell& b) { return a.best < b.best; };
  std::vector<Cell> heap;
  heap.reserve(static_cast<std::size_t>(most) + 4);
  for (double x = x0; x < x1 && probes < most; x += size)
    for (double y = y0; y < y1 && probes < most; y += size) heap.push_back(cell({x + size / 2, y + size / 2}, size / 2));
  std::make_heap(heap.begin(), heap.end(), lower);
  Cell found = cell({(x0 + x1) / 2, (y0 + y1) / 2}, 0);
  while (!heap.empty() && probes < most) {
    std::pop_heap(heap.begin(), heap.end(), lower);
    const Cell c = heap.back();
    heap.pop_back();
    if (c.clear > found.clear) found = c;
    if (found.clear >= enough) break;
    // The cell taken is the one that may hold the most: none left holds a circle of `enough`.
    if (std::isfinite(enough) && c.best < enough) return Circle{found.c, found.clear, std::max(found.clear, c.best)};
    if (!std::isfinite(enough) && c.best - found.clear <= 1e-4) break;
    const double h = c.half / 2;
    for (const Vec d : {Vec{-h, -h}, Vec{h, -h}, Vec{-h, h}, Vec{h, h}}) {
      heap.push_back(cell({c.c.x + d.x, c.c.y + d.y}, h));
      std::push_heap(heap.begin(), heap.end(), lower);
    }
  }
  // Out of probes before it knew: no bound below `enough`.
  if (std::isfinite(enough) && found.clear < enough) return Circle{found.c, found.clear, enough};
  if (!(found.clear > 0)) return std::nullopt;
  return Circle{found.c, found.clear, heap.empty() ? found.clear : std::max(found.clear, heap.front().best)};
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

double corner_take(const Entity& prev, const Entity& next, double side, double r) {
  const auto turn = turn_between(prev, next);
  // Away from the tool it rolls round the corner; a nearly tangent one the control joins straight.
  if (!turn || side * *turn <= 0 || std::fabs(*turn) < NEARLY_TANGENT) return 0;
  return r * std::tan(std::fabs(*turn) / 2);
}

// Where the tool, compensated, no longer runs along an entity: where the outline turns towards
// the tool, the offsets of the two entities meet r·tan(half the turn) short of the corner; an
// entity shorter beside the tool than its corners take is skipped by the control, or refused.
// An arc curving towards the tool whose radius is not above the tool's has no offset at all.
std::optional<Unreachable> unreachable(const std::vector<Entity>& path, bool loop, double side, double r) {
  const std::size_t n = path.size();
  std::vector<double> taken(n, 0.0);
  for (std::size_t i = 0; i < n && (loop || i + 1 < n); ++i) {
    const std::size_t next = (i + 1) % n;
    const double take = corner_take(path[i], path[next], side, r);
    taken[i] += take;
    taken[next] += take;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Entity& e = path[i];
    double beside = length(e);
    if (!e.line) {
      const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      const bool towards_tool = (e.cw ? -1.0 : 1.0) == side;
      if (towards_tool && radius <= r + 1e-3) return Unreachable{i, true};
      beside *= (radius + (towards_tool ? -r : r)) / radius;
    }
    if (taken[i] > 0 && beside <= taken[i] + 1e-3) return Unreachable{i, false};
  }
  return std::nullopt;
}

bool every_entity_kept(const std::vector<Entity>& path, double side, double r) {
  return !unreachable(path, false, side, r);
}

std::optional<Vec> crossing(const Entity& u, const Entity& v, Vec near) {
  std::vector<Vec> found;
  const auto line_circle = [&](const Entity& l, const Entity& c) {
    const auto d = unit(l.x2 - l.x1, l.y2 - l.y1);
    if (!d) return;
    const double fx = l.x1 - c.cx, fy = l.y1 - c.cy, rr = std::hypot(c.x1 - c.cx, c.y1 - c.cy);
    const double b = fx * d->x + fy * d->y, disc = b * b - (fx * fx + fy * fy - rr * rr);
    if (disc < -1e-9) return;
    const double root = std::sqrt(std::max(0.0, disc));
    for (const double t : {-b - root, -b + root}) found.push_back(along({l.x1, l.y1}, *d, t));
  };
  if (u.line && v.line) {
    const double d1x = u.x2 - u.x1, d1y = u.y2 - u.y1, d2x = v.x2 - v.x1, d2y = v.y2 - v.y1;
    const double den = d1x * d2y - d1y * d2x;
    if (std::fabs(den) > 1e-12) {
      const double t = ((v.x1 - u.x1) * d2y - (v.y1 - u.y1) * d2x) / den;
      found.push_back({u.x1 + t * d1x, u.y1 + t * d1y});
    }
  } else if (u.line || v.line) {
    line_circle(u.line ? u : v, u.line ? v : u);
  } else {
    const double r1 = std::hypot(u.x1 - u.cx, u.y1 - u.cy), r2 = std::hypot(v.x1 - v.cx, v.y1 - v.cy);
    const double dd = std::hypot(v.cx - u.cx, v.cy - u.cy);
    if (dd > 1e-12 && dd <= r1 + r2 + 1e-9 && dd >= std::fabs(r1 - r2) - 1e-9) {
      const double x = (dd * dd + r1 * r1 - r2 * r2) / (2 * dd), h = std::sqrt(std::max(0.0, r1 * r1 - x * x));
      const Vec e{(v.cx - u.cx) / dd, (v.cy - u.cy) / dd}, m = along({u.cx, u.cy}, e, x);
      found.push_back(along(m, {-e.y, e.x}, h));
      found.push_back(along(m, {-e.y, e.x}, -h));
    }
  }
  if (found.empty()) return std::nullopt;
  return *std::min_element(found.begin(), found.end(), [&](Vec a, Vec b) {
    return std::hypot(a.x - near.x, a.y - near.y) < std::hypot(b.x - near.x, b.y - near.y);
  });
}

Vec normal(Vec d, double side) { return {-side * d.y, side * d.x}; }
Vec along(Vec p, Vec d, double by) { return {p.x + by * d.x, p.y + by * d.y}; }

}  // namespace werkkalk::cadnc
