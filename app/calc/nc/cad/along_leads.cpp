// Leads along the offset of the CAD writer, for an outline whose tool-centre region is a sliver.
#include "calc/nc/cad/leads.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "calc/nc/cad/clearance.hpp"

namespace werkkalk::cadnc {

namespace {

// The move that switches compensation on is at least this much longer than the tool radius, mm:
// rs274 refuses one that is not longer, and the written words are rounded.
constexpr double SWITCH_ROOM = 0.005;
// How finely a piece's offset is tested clear of the drawing, mm; the tool on it keeps twice
// that from where it stops being clear.
constexpr double ALONG_STEP = 0.05;
// How far off the offset the tool may go down, mm, farther first, and how many places along it
// are tried for each.
constexpr double APPROACH_OFF[] = {2, 1, 0.5, 0.25, 0.1, 0.05};
constexpr double APPROACH_TRIES = 40;

}  // namespace

bool plan_along(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget) {
  if (!closed(o.path)) return false;
  const double least = std::sqrt(2 * r * SWITCH_ROOM + SWITCH_ROOM * SWITCH_ROOM);  // d for a move r + SWITCH_ROOM long
  const double margin = 2 * ALONG_STEP;
  // The longest stretch of a straight piece's offset where the tool stands clear of the drawing.
  struct Stretch {
    std::size_t piece;
    double from, to;  // along the piece, mm
  };
  std::optional<Stretch> best;
  const auto frame = [&](const Entity& e) {
    const double len = length(e);
    const Vec t{(e.x2 - e.x1) / len, (e.y2 - e.y1) / len};
    return std::pair{t, along({e.x1, e.y1}, normal(t, side), r)};
  };
  // Each measured against where it is asked: the drawing of many outlines only within the budget,
  // past it the outline and what lies near it (the tool goes down within r + 3 of the offset).
  std::vector<Entity> near;
  std::optional<Walls> drawn, own;
  const auto walls_of = [&](bool whole) -> const Walls& {
    std::optional<Walls>& w = whole ? drawn : own;
    if (!w && !whole) near = budget.near(o.path, bounds_of(o.path).grown(2 * r + 4));
    if (!w) w.emplace(whole ? drawing : near);
    return *w;
  };
  for (std::size_t i = 0; i < o.path.size(); ++i) {
    const Entity& e = o.path[i];
    const double len = length(e);
    if (!e.line || !(len > 2 * (least + margin))) continue;
    const auto [t, a] = frame(e);
    const int steps = samples(len / ALONG_STEP, 2);
    const double cost = (steps + 1.0) * static_cast<double>(drawing.size());
    const bool whole = budget.take(cost);
    const Walls& walls = walls_of(whole);
    std::optional<double> from;
    for (int k = 0; k <= steps; ++k) {
      const double s = len * k / steps;
      const bool clear = walls.clearance(along(a, t, s)) >= r - LEAD_SLACK;
      if (clear && !from) from = s;
      if (from && (!clear || k == steps)) {
        const double to = clear ? s : len * (k - 1) / steps;
        if (!best || to - *from > best->to - best->from) best = Stretch{i, *from, to};
        from.reset();
      }
    }
  }
  if (!best) return false;
  // The control ends the move that switches compensation on where its offset crosses the first
  // move's: hypot(d, r) past the plunge point along the offset, which must still be clear.
  const double lo = best->from + margin, hi = best->to - margin, room = hi - lo;
  const auto fits = [&](double plunge, double at, double leave, double by) {
    return plunge >= lo && leave <= hi && at - plunge >= least && leave - at - by >= least &&
           plunge + std::hypot(at - plunge, r) <= hi - SWITCH_ROOM;
  };
  if (!(room >= 2 * least)) return false;
  // Overlapped as the other leads are, where the stretch leaves room for it.
  const double by = std::min(1.0, (room - 2 * least) / 3);
  const Entity& e = o.path[best->piece];
  const auto [t, a] = frame(e);
  // On hundredths of the coordinate along the piece where that still fits: shorter words on a
  // piece drawn along an axis.
  const double base = a.x * t.x + a.y * t.y;
  const auto hundredths = [&](double s, double (*round)(double)) { return round((base + s) * 100) / 100 - base; };
  // Plunge, compensated move and leave for a plunge at `from` along the offset.
  struct Layout {
    double plunge, at, leave;
  };
  const auto layout = [&](double from) -> std::optional<Layout> {
    const double rest = hi - from;
    const double d = std::min((rest - by) / 2, std::sqrt(std::max(0.0, std::pow(rest - 2 * SWITCH_ROOM, 2) - r * r)));
    const double p100 = hundredths(from, std::ceil), l100 = hundredths(hi, std::floor);
    if (const double a100 = hundredths(p100 + d, std::floor); fits(p100, a100, l100, by)) return Layout{p100, a100, l100};
    if (fits(from, from + d, hi, by)) return Layout{from, from + d, hi};
    return std::nullopt;
  };
  auto chosen = layout(lo);
  if (!chosen) return false;
  // The offset runs along a finished wall: a tool that went down on it would leave its mark
  // there. It goes down clear of every wall instead and is fed onto the offset at 45° in the way
  // it runs, as far off as the room allows.
  std::optional<Vec> down;
  const Vec n = normal(t, side);
  const double span = hi - lo, step = std::max(ALONG_STEP, span / APPROACH_TRIES);
  for (const double h : APPROACH_OFF) {
    for (double u = lo; !down && u + h <= hi; u += step) {
      const auto got = layout(u + h);
      if (!got) break;
      const Vec p = along(a, t, got->plunge), from = along(along(p, t, -h), n, h);
      const int steps = samples(h * std::numbers::sqrt2 / ALONG_STEP, 2);
      const double cost = (steps + 1.0) * static_cast<double>(drawing.size());
      const bool whole = budget.take(cost);
      const Walls& walls = walls_of(whole);
      if (walls.clearance(from) < r + h / 2) continue;
      bool clear = true;
      for (int k = 1; clear && k < steps; ++k)
        clear = walls.clearance({from.x + (p.x - from.x) * k / steps, from.y + (p.y - from.y) * k / steps}) >= r - LEAD_SLACK;
      if (clear) chosen = got, down = from;
    }
    if (down) break;
  }
  const auto [plunge, at, leave] = *chosen;
  std::vector<Entity> path = from_middle(o.path, best->piece, at / length(e));
  if (by > 0) overlap(path, by);
  Leads l;
  l.along = true;
  l.plunge = along(a, t, plunge);
  if (down) l.feed_to = l.plunge, l.plunge = *down;
  l.start = {path.front().x1, path.front().y1};
  l.end = {path.back().x2, path.back().y2};
  l.leave = along(a, t, leave);
  o.path = std::move(path);
  o.leads = l;
  return true;
}

}  // namespace werkkalk::cadnc
