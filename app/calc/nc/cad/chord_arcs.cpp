// Chords of an exported arc: a run of lines whose corners lie on one circle.
#include "calc/nc/cad/chord_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

namespace {

// Most a chord of an exported arc turns from the one before it: a quarter circle in two.
constexpr double MOST_CHORD_TURN = std::numbers::pi / 4 + 1e-9;

// Whether the corner from line a to line b turns as a chord of an exported arc does: by more than
// nothing and at most MOST_CHORD_TURN; +1 to the left, -1 to the right, none where it does not.
// The turn's tangent decides where it lies clearly within or past those bounds, its angle at them.
std::optional<double> chord_turn_of(const Entity& a, const Entity& b) {
  if (!a.line || !b.line) return std::nullopt;
  const auto in = direction(a, true), out = direction(b, false);
  if (!in || !out) return std::nullopt;
  const double cross = in->x * out->y - in->y * out->x, dot = in->x * out->x + in->y * out->y, across = std::fabs(cross);
  const double side = cross > 0 ? 1.0 : -1.0;
  if (dot <= 0) return std::nullopt;
  if (across <= 1e-10 || across >= dot * (1 + 1e-7)) return std::nullopt;
  if (across >= 1e-8 && across <= dot * (1 - 1e-7)) return side;
  const double t = signed_turn(*in, *out);
  if (!(std::fabs(t) > 1e-9 && std::fabs(t) <= MOST_CHORD_TURN)) return std::nullopt;
  return t > 0 ? 1.0 : -1.0;
}

Vec start_of(const Entity& e) { return {e.x1, e.y1}; }
Vec end_of(const Entity& e) { return {e.x2, e.y2}; }
Vec middle_of(const Entity& e) { return {(e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2}; }

}  // namespace

std::optional<ChordArc> chords_of_arc(const std::vector<Entity>& path, std::size_t index, bool loop) {
  const auto n = static_cast<std::ptrdiff_t>(path.size());
  if (n < 3 || !path[index].line) return std::nullopt;
  // The line `o` places after `index` (before it where negative).
  const auto at = [&](std::ptrdiff_t o) -> std::optional<std::size_t> {
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(index) + o;
    if (loop) return static_cast<std::size_t>(((i % n) + n) % n);
    if (i < 0 || i >= n) return std::nullopt;
    return static_cast<std::size_t>(i);
  };
  // The way the line `o` turns into the next (+1 left), where that is a turn of a chord run's.
  const auto chord_turn = [&](std::ptrdiff_t o) -> std::optional<double> {
    const auto a = at(o), b = at(o + 1);
    if (!a || !b) return std::nullopt;
    return chord_turn_of(path[*a], path[*b]);
  };
  std::optional<double> first = chord_turn(0);
  if (!first) first = chord_turn(-1);
  if (!first) return std::nullopt;
  const bool left = *first > 0;
  const auto continues = [&](std::ptrdiff_t o) {
    const auto t = chord_turn(o);
    return t && (*t > 0) == left;
  };
  std::ptrdiff_t ahead = 0, back = 0;
  while (ahead + 1 < n && continues(ahead)) ++ahead;
  while (back + 1 < n && continues(-back - 1)) ++back;
  // How far the line `o` bows off the circle about c of that radius: its middle's distance inside.
  const auto bow = [&](std::ptrdiff_t o, Vec c, double radius) {
    const Vec m = middle_of(path[*at(o)]);
    return radius - std::hypot(m.x - c.x, m.y - c.y);
  };
  // A line whose ends lie on the circle but which bows off it past what the control joins
  // straight, beside chords that draw the circle within that (the flat of a D-hole), draws
  // something else: neither part of the run nor the circle going on round.
  const auto other_than = [&](std::ptrdiff_t o, Vec c, double radius) {
    return bow(o, c, radius) > MOST_JOIN_PAST && bow(0, c, radius) <= MOST_JOIN_PAST;
  };
  // The arc through the corners of the lines -b..a, where every corner lies on it.
  const auto arc_of = [&](std::ptrdiff_t b, std::ptrdiff_t a) -> std::optional<Entity> {
    // The corners: the start of line -b, then the end of each line from -b to a.
    const std::size_t from = *at(-b);
    const auto corner = [&](std::ptrdiff_t i) { return i == 0 ? start_of(path[from]) : end_of(path[*at(i - 1 - b)]); };
    const std::ptrdiff_t corners = a + b + 2;
    const Vec p = corner(0), q = corner(corners - 1);
    const auto c = circumcentre(p, corner(corners / 2), q);
    if (!c) return std::nullopt;
    const Entity arc{false, !left, true, p.x, p.y, q.x, q.y, c->x, c->y};
    // Less than a full turn: the chords' own turns and the one into the first.
    if (std::fabs(sweep_of(arc)) > TWO_PI - 0.1) return std::nullopt;
    const double radius = std::hypot(p.x - c->x, p.y - c->y);
    // Squared distances decide where they lie clearly within or past the band; hypot at its edges.
    const double inner = radius - CHORD_ON_ARC, outer = radius + CHORD_ON_ARC;
    const double within_lo = inner > 0 ? inner * inner * (1 + 1e-9) : 0, within_hi = outer * outer * (1 - 1e-9);
    const double past_lo = inner > 0 ? inner * inner * (1 - 1e-9) : -1, past_hi = outer * outer * (1 + 1e-9);
    for (std::ptrdiff_t i = 0, k = static_cast<std::ptrdiff_t>(from); i < corners; ++i) {
      // Corner i ends line k, the line before it (the first is the start of line `from`).
      const Vec v = i == 0 ? start_of(path[from]) : end_of(path[static_cast<std::size_t>(k)]);
      if (i > 0 && ++k == n) k = 0;
      const double dx = v.x - c->x, dy = v.y - c->y, d2 = dx * dx + dy * dy;
      if (d2 >= within_lo && d2 <= within_hi) continue;
      if (d2 < past_lo || d2 > past_hi) return std::nullopt;
      if (std::fabs(std::hypot(dx, dy) - radius) > CHORD_ON_ARC) return std::nullopt;
    }
    // Squares decide a line's bow where it is clearly within or past what the control joins straight.
    const double inside = radius - MOST_JOIN_PAST;
    if (inside > 0 && bow(0, *c, radius) <= MOST_JOIN_PAST)
      for (std::ptrdiff_t o = -b; o <= a; ++o) {
        const Vec m = middle_of(path[*at(o)]);
        const double dx = m.x - c->x, dy = m.y - c->y, d2 = dx * dx + dy * dy;
        if (d2 > inside * inside * (1 + 1e-9)) continue;
        if (d2 < inside * inside * (1 - 1e-9) || other_than(o, *c, radius)) return std::nullopt;
      }
    return arc;
  };
  // The most lines from `least` to `most` on one side that still lie on one arc.
  const auto grow = [](std::ptrdiff_t least, std::ptrdiff_t most, const auto& holds) {
    if (least > most || !holds(least)) return least - 1;
    std::ptrdiff_t good = least, bad = most + 1;
    for (std::ptrdiff_t step = 1; good < most; step *= 2) {
      const std::ptrdiff_t next = std::min(most, good + step);
      if (!holds(next)) {
        bad = next;
        break;
      }
      good = next;
    }
    while (bad - good > 1) {
      const std::ptrdiff_t mid = good + (bad - good) / 2;
      (holds(mid) ? good : bad) = mid;
    }
    return good;
  };
  // Round a loop the run leaves one entity beside it.
  std::ptrdiff_t b = back, a = ahead;
  if (b + a + 1 > n - 1 || !arc_of(b, a)) {
    a = std::max<std::ptrdiff_t>(0, grow(1, std::min(ahead, n - 2), [&](std::ptrdiff_t k) { return arc_of(0, k).has_value(); }));
    b = std::max<std::ptrdiff_t>(0, grow(1, std::min(back, n - 2 - a), [&](std::ptrdiff_t k) { return arc_of(k, a).has_value(); }));
  }
  if (a + b < 1) return std::nullopt;
  const auto arc = arc_of(b, a);
  if (!arc) return std::nullopt;
  // A chord beside the run on the same circle: the circle goes all round, as a polygon's does.
  const Vec centre{arc->cx, arc->cy};
  const double radius = std::hypot(arc->x1 - arc->cx, arc->y1 - arc->cy);
  const auto on_circle = [&](std::ptrdiff_t o, Vec v) {
    return std::fabs(std::hypot(v.x - centre.x, v.y - centre.y) - radius) <= CHORD_ON_ARC && !other_than(o, centre, radius);
  };
  if ((continues(-b - 1) && on_circle(-b - 1, start_of(path[*at(-b - 1)]))) ||
      (continues(a) && on_circle(a + 1, end_of(path[*at(a + 1)])))) {
    return std::nullopt;
  }
  return ChordArc{*at(-b), static_cast<std::size_t>(a + b + 1), *arc};
}

bool stands_for_arc(const ChordArc& chords, const std::vector<Entity>& path, double side) {
  const Entity& arc = chords.arc;
  if (!readable_centre(arc)) return false;
  // The arc passes the chords' corners and bulges past each by its sagitta, away from its centre:
  // into the material where it curves towards the tool, where the corners beside it still add
  // the control's straight joins, else onto the tool's side. Farther off, the chords are the
  // drawing.
  const double most = (arc.cw ? -1.0 : 1.0) == side ? FIT_PAST : MOST_JOIN_PAST;
  const std::size_t n = path.size();
  const double radius = std::hypot(arc.x1 - arc.cx, arc.y1 - arc.cy);
  for (std::size_t k = 0; k < chords.count; ++k) {
    const Vec m = middle_of(path[(chords.at + k) % n]);
    if (radius - std::hypot(m.x - arc.cx, m.y - arc.cy) > most) return false;
  }
  return true;
}

}  // namespace werkkalk::cadnc
