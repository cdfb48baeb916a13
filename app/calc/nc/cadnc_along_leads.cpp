// Leads along the offset of the CAD writer, for an outline whose tool-centre region is a sliver.
#include "calc/nc/cadnc_leads.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace werkkalk::cadnc {

namespace {

// The move that switches compensation on is at least this much longer than the tool radius, mm:
// rs274 refuses one that is not longer, and the written words are rounded.
constexpr double SWITCH_ROOM = 0.005;
// How finely a piece's offset is tested clear of the drawing, mm; the tool on it keeps twice
// that from where it stops being clear.
constexpr double ALONG_STEP = 0.05;

}  // namespace

bool plan_along(Outline& o, const std::vector<Entity>& drawing, double side, double r, double& budget) {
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
  for (std::size_t i = 0; i < o.path.size(); ++i) {
    const Entity& e = o.path[i];
    const double len = length(e);
    if (!e.line || !(len > 2 * (least + margin))) continue;
    const auto [t, a] = frame(e);
    const int steps = samples(len / ALONG_STEP, 2);
    const double cost = (steps + 1.0) * static_cast<double>(drawing.size());
    const bool whole = budget >= cost;
    if (whole) budget -= cost;
    const std::vector<Entity>& walls = whole ? drawing : o.path;
    std::optional<double> from;
    for (int k = 0; k <= steps; ++k) {
      const double s = len * k / steps;
      const bool clear = clearance(walls, along(a, t, s)) >= r - LEAD_SLACK;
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
  const double d = std::min((room - by) / 2, std::sqrt(std::max(0.0, std::pow(room - 2 * SWITCH_ROOM, 2) - r * r)));
  double plunge = lo, at = lo + d, leave = hi;
  if (!fits(plunge, at, leave, by)) return false;
  const Entity& e = o.path[best->piece];
  const auto [t, a] = frame(e);
  // On hundredths of the coordinate along the piece where that still fits: shorter words on a
  // piece drawn along an axis.
  const double base = a.x * t.x + a.y * t.y;
  const auto hundredths = [&](double s, double (*round)(double)) { return round((base + s) * 100) / 100 - base; };
  const double p100 = hundredths(plunge, std::ceil), l100 = hundredths(leave, std::floor);
  const double a100 = hundredths(p100 + d, std::floor);
  if (fits(p100, a100, l100, by)) plunge = p100, leave = l100, at = a100;
  std::vector<Entity> path = from_middle(o.path, best->piece, at / length(e));
  if (by > 0) overlap(path, by);
  Leads l;
  l.along = true;
  l.plunge = along(a, t, plunge);
  l.start = {path.front().x1, path.front().y1};
  l.end = {path.back().x2, path.back().y2};
  l.leave = along(a, t, leave);
  o.path = std::move(path);
  o.leads = l;
  return true;
}

}  // namespace werkkalk::cadnc
