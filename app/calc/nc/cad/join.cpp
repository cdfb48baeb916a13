// Joining the pieces of an outline that lie on one line or circle, and taking entities out of it.
#include "calc/nc/cad/join.hpp"

#include <algorithm>
#include <cmath>

#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

namespace {

// Whether p lies within the join tolerance of the line through the line entity.
bool on_line(const Entity& e, Vec p) {
  const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, l = std::sqrt(dx * dx + dy * dy);
  return l > 1e-9 && std::fabs((p.x - e.x1) * dy - (p.y - e.y1) * dx) / l <= JOIN_TOLERANCE;
}

// Whether `b`, which starts where `a` ends, continues it: on one line in the same direction, or
// on one circle in the same sense, together at most a full turn.
bool continues(const Entity& a, const Entity& b) {
  if (a.line != b.line) return false;
  if (a.line) {
    const double dx = b.x2 - a.x1, dy = b.y2 - a.y1, l = std::hypot(dx, dy);
    if (!(l > 1e-9)) return false;
    const bool ahead = (a.x2 - a.x1) * dx + (a.y2 - a.y1) * dy > 0 && (b.x2 - b.x1) * dx + (b.y2 - b.y1) * dy > 0;
    return ahead && std::fabs((a.x2 - a.x1) * dy - (a.y2 - a.y1) * dx) / l <= JOIN_TOLERANCE;
  }
  const double ra = std::hypot(a.x1 - a.cx, a.y1 - a.cy), rb = std::hypot(b.x1 - b.cx, b.y1 - b.cy);
  return a.cw == b.cw && std::hypot(a.cx - b.cx, a.cy - b.cy) <= JOIN_TOLERANCE && std::fabs(ra - rb) <= JOIN_TOLERANCE &&
         std::fabs(sweep_of(a)) + std::fabs(sweep_of(b)) <= TWO_PI + 1e-9;
}

Entity joined(const Entity& a, const Entity& b) {
  Entity e = a;
  e.x2 = b.x2;
  e.y2 = b.y2;
  return e;
}

// The directions from a line run's start that keep every joint of the run within the tolerance
// of the joined line. Each next piece is checked only against the run so far, so without this
// the many short pieces of a curve would drift into chords that leave it.
struct Cone {
  Vec from{0, 0}, u{1, 0};
  double lo = -M_PI, hi = M_PI;

  static Cone of(const Entity& e) { return {{e.x1, e.y1}, {e.x2 - e.x1, e.y2 - e.y1}}; }
  // Angles against the run's first direction: every joint lies ahead of the start.
  double angle(Vec p, double& d) const {
    const double dx = p.x - from.x, dy = p.y - from.y;
    d = std::hypot(dx, dy);
    return std::atan2(u.x * dy - u.y * dx, u.x * dx + u.y * dy);
  }
  void narrow(Vec joint) {
    double d = 0;
    const double a = angle(joint, d);
    if (d <= JOIN_TOLERANCE) return;
    const double w = std::asin(JOIN_TOLERANCE / d);
    lo = std::max(lo, a - w);
    hi = std::min(hi, a + w);
  }
  bool holds(Vec end) const {
    double d = 0;
    const double a = angle(end, d);
    return d <= JOIN_TOLERANCE || (a >= lo && a <= hi);
  }
};

// Whether every joint of the drawn pieces lies within the tolerance of the line from `s` to `e`.
bool near_chord(const std::vector<Entity>& pieces, Vec s, Vec e) {
  const double dx = e.x - s.x, dy = e.y - s.y, l = std::hypot(dx, dy);
  if (!(l > 1e-9)) return false;
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
    if (std::fabs((pieces[k].x2 - s.x) * dy - (pieces[k].y2 - s.y) * dx) / l > JOIN_TOLERANCE) return false;
  return true;
}

}  // namespace

Joined join(const std::vector<Entity>& outline, std::size_t first) {
  Joined out;
  Cone cone;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Entity& e = outline[i];
    if (!out.path.empty() && continues(out.path.back(), e)) {
      Cone wider = cone;
      if (e.line) wider.narrow({e.x1, e.y1});
      if (!e.line || wider.holds({e.x2, e.y2})) {
        cone = wider;
        out.path.back() = joined(out.path.back(), e);
        out.drawn.back().second = first + i;
        continue;
      }
    }
    if (e.line) cone = Cone::of(e);
    out.path.push_back(e);
    out.drawn.emplace_back(first + i, first + i);
  }
  // A closed outline drawn from the middle of a side: its last piece runs on into its first.
  const auto wraps = [&] {
    const Entity &back = out.path.back(), &front = out.path.front();
    if (!continues(back, front)) return false;
    if (!back.line) return true;
    std::vector<Entity> pieces(outline.begin() + static_cast<std::ptrdiff_t>(out.drawn.back().first - first), outline.end());
    pieces.insert(pieces.end(), outline.begin(),
                  outline.begin() + static_cast<std::ptrdiff_t>(out.drawn.front().second - first + 1));
    return near_chord(pieces, {back.x1, back.y1}, {front.x2, front.y2});
  };
  if (out.path.size() > 1 && closed(out.path) && wraps()) {
    out.path.front() = joined(out.path.back(), out.path.front());
    out.drawn.front().first = out.drawn.back().first;
    out.path.pop_back();
    out.drawn.pop_back();
  }
  return out;
}

bool drop(Joined& j, std::size_t at, std::size_t count, bool loop) {
  std::vector<Entity>& path = j.path;
  const std::size_t n = path.size();
  if (count == 0 || n < count + (loop ? 3 : 2) || (!loop && (at == 0 || at + count >= n))) return false;
  const std::size_t before = (at + n - 1) % n, after = (at + count) % n;
  Entity &prev = path[before], &next = path[after];
  // Taken out from the back, so that the indices still to go stay where they are.
  std::vector<std::size_t> gone;
  for (std::size_t k = 0; k < count; ++k) gone.push_back((at + k) % n);
  if (prev.line && next.line && on_line(prev, {next.x1, next.y1}) && on_line(prev, {next.x2, next.y2}) &&
      (prev.x2 - prev.x1) * (next.x2 - next.x1) + (prev.y2 - prev.y1) * (next.y2 - next.y1) > 0) {
    // Both on one line, the same way: one line from the start of the one to the end of the other.
    prev.x2 = next.x2;
    prev.y2 = next.y2;
    j.drawn[before].second = j.drawn[after].second;
    gone.push_back(after);
  } else {
    const Vec near{(prev.x2 + next.x1) / 2, (prev.y2 + next.y1) / 2};
    const auto x = crossing(prev, next, near);
    if (!x) return false;
    Entity p = prev, q = next;
    p.x2 = q.x1 = x->x;
    p.y2 = q.y1 = x->y;
    // A line keeps its direction; an arc keeps its circle, which the crossing lies on.
    if (p.line && (p.x2 - p.x1) * (prev.x2 - prev.x1) + (p.y2 - p.y1) * (prev.y2 - prev.y1) <= 0) return false;
    if (q.line && (q.x2 - q.x1) * (next.x2 - next.x1) + (q.y2 - q.y1) * (next.y2 - next.y1) <= 0) return false;
    prev = p;
    next = q;
  }
  std::sort(gone.rbegin(), gone.rend());
  for (const std::size_t i : gone) {
    path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
    j.drawn.erase(j.drawn.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return true;
}

bool runs_back(const Entity& prev, const Entity& next) {
  if (!prev.line || !next.line) return false;
  const double dx = prev.x2 - prev.x1, dy = prev.y2 - prev.y1;
  return dx * (next.x2 - next.x1) + dy * (next.y2 - next.y1) < 0 && on_line(prev, {next.x2, next.y2}) &&
         std::sqrt(dx * dx + dy * dy) > JOIN_TOLERANCE;
}

}  // namespace werkkalk::cadnc
