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

bool arc_beyond(const Entity& e, Vec p, const ArcShape& arc, double d) { return arc_beyond(Vec{e.cx, e.cy}, p, arc, d); }

bool arc_beyond(Vec centre, Vec p, const ArcShape& arc, double d) {
  // Off its circle by more than d, and its end (which may lie a little off that circle) too:
  // told without an angle, well beyond the rounding of either distance.
  // A root without hypot's care: the margin below is far wider than its rounding.
  const double dx = p.x - centre.x, dy = p.y - centre.y, from_centre = std::sqrt(dx * dx + dy * dy);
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
