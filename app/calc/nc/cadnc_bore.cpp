// Round bores of the CAD writer.
#include "calc/nc/cadnc_bore.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_fit.hpp"

namespace werkkalk::cadnc {

namespace {

// How far a piece's ends may lie off the bore's circle, and an arc's centre off the bore's.
constexpr double ON_CIRCLE = 1e-3;
// Pieces that come within this of the nearest to the centre are as near: the first of them is
// where the lead meets the wall, so a bore drawn in equal chords starts in its first.
constexpr double AS_NEAR = 1e-4;

// The closed outline started where the lead meets the wall: at the start of the nearest arc, or
// where the nearest chord comes closest to the centre.
std::vector<Entity> from_wall(const std::vector<Entity>& path, const Bore& b) {
  const std::size_t n = path.size(), k = b.nearest;
  const Entity& e = path[k];
  const double at = e.line ? foot(e, b.centre) : 0.0;
  std::vector<Entity> out;
  const bool cut = at > 1e-6 && at < 1 - 1e-6;
  const std::size_t first = at >= 1 - 1e-6 ? (k + 1) % n : k;
  if (cut) out.push_back(split(e, at).second);
  for (std::size_t i = cut ? 1 : 0; i < n; ++i) out.push_back(path[(first + i) % n]);
  if (cut) out.push_back(split(e, at).first);
  return out;
}

// The value rounded so that its word has at most 8 digits: a point the writer chooses far off a
// large drawing gives up decimals rather than being a word no control takes.
double as_word(double v) {
  int places = 4;
  for (double most = 1e4; places > 0 && std::fabs(v) >= most; most *= 10) --places;
  return num::round_to(v, places);
}

}  // namespace

std::optional<Bore> bore_of(const std::vector<Entity>& path, double side) {
  if (path.empty() || !closed(path) || !(side * area2(path) > 0)) return std::nullopt;
  std::optional<Vec> centre;
  for (const Entity& e : path) {
    if (!e.line) {
      centre = Vec{e.cx, e.cy};
      break;
    }
  }
  const std::size_t n = path.size();
  const auto start = [&](std::size_t i) { return Vec{path[i].x1, path[i].y1}; };
  if (!centre && n >= 3) centre = circumcentre(start(0), start(n / 3), start(2 * n / 3));
  if (!centre) return std::nullopt;
  const Vec c = *centre;
  const double radius = std::hypot(path[0].x1 - c.x, path[0].y1 - c.y);
  std::vector<double> rooms(n);
  double turned = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Entity& e = path[i];
    for (const Vec p : {Vec{e.x1, e.y1}, Vec{e.x2, e.y2}})
      if (!(std::fabs(std::hypot(p.x - c.x, p.y - c.y) - radius) <= ON_CIRCLE)) return std::nullopt;
    if (e.line) {
      // A chord runs round the centre the outline's way, and keeps within MOST_STOCK of the circle.
      const double ax = e.x1 - c.x, ay = e.y1 - c.y, bx = e.x2 - c.x, by = e.y2 - c.y;
      const double cross = side * (ax * by - ay * bx), len = length(e);
      if (!(cross > 0) || !(len > 0)) return std::nullopt;
      rooms[i] = cross / len;
      if (!(radius - rooms[i] <= MOST_STOCK)) return std::nullopt;
      turned += std::atan2(cross, ax * bx + ay * by);
    } else {
      const double off = std::hypot(e.cx - c.x, e.cy - c.y);
      if (!(off <= ON_CIRCLE) || e.cw != (side < 0)) return std::nullopt;
      rooms[i] = std::hypot(e.x1 - e.cx, e.y1 - e.cy) - off;
      turned += std::fabs(sweep_of(e));
    }
  }
  // Once round, not twice.
  if (!(std::fabs(turned - TWO_PI) <= 1e-6)) return std::nullopt;
  Bore b{c, *std::min_element(rooms.begin(), rooms.end()), 0};
  while (rooms[b.nearest] > b.room + AS_NEAR) ++b.nearest;
  return b;
}

double largest_bore_cutter(const std::vector<Entity>& outline, const Bore& bore, double side) {
  // Where the lead meets a chord, the words' rounding may turn its tangent joints towards the tool,
  // and a control finds no corner between a line's offset and a lead arc's of a few hundredths
  // (rs274 refuses a Ø50 bore in 72 chords with Ø49.85 to Ø49.92): such a bore keeps CHORD_ROOM.
  const double room = outline[bore.nearest].line ? CHORD_ROOM : BORE_ROOM;
  long most = std::lround(std::max(0.0, std::floor((2 * bore.room - room) * 100 + 1e-6)));
  // A chord shorter beside the tool than its inner corners take is left out by the reach, and the
  // outline is then no bore: the largest cutter that keeps every chord, bisected in hundredths.
  if (most >= 1 && unreachable(outline, true, side, most / 200.0)) {
    long good = 0, bad = most;
    while (bad - good > 1) {
      const long mid = good + (bad - good) / 2;
      (unreachable(outline, true, side, mid / 200.0) ? bad : good) = mid;
    }
    most = good;
  }
  return static_cast<double>(most) / 100;
}

BorePlan plan_bore(Outline& o, const std::vector<Entity>& drawing, std::size_t first_drawn, double side, double r,
                   double& budget) {
  // The outline as drawn names the largest cutter, whatever the planning made of it for this one.
  std::size_t end = first_drawn + 1;
  while (end < drawing.size() && !separate(drawing[end - 1], drawing[end])) ++end;
  const std::vector<Entity> drawn(drawing.begin() + static_cast<std::ptrdiff_t>(first_drawn),
                                  drawing.begin() + static_cast<std::ptrdiff_t>(end));
  const auto as_drawn = bore_of(drawn, side);
  if (!as_drawn) return {};
  const double largest = largest_bore_cutter(drawn, *as_drawn, side);
  if (2 * r > largest + 1e-9) return {BorePlan::TOO_LARGE, largest};
  const auto bore = bore_of(o.path, side);
  if (!bore) return {};
  std::vector<Entity> path = from_wall(o.path, *bore);
  const Entity& first = path.front();
  const Vec s{first.x1, first.y1};
  const auto ds = direction(first, false);
  if (!ds) return {};
  const Vec ns = normal(*ds, side);  // towards the centre
  const double lead = (r + bore->room) / 2;
  Leads l;
  l.arcs = true;
  l.above = true;
  l.in_centre = l.out_centre = along(s, ns, lead);
  // The lead arcs are the two halves of one circle: in from its far side, out back to it.
  l.start = l.end = along(s, ns, 2 * lead);
  // Where the tool stands on that far side: the bore's centre.
  l.leave = along(s, ns, 2 * lead - r);
  // The move that switches compensation on runs onto the lead arc's tangent, longer than r.
  const Vec on = along(l.start, *ds, r + 1);
  l.plunge = {as_word(on.x), as_word(on.y)};
  if (!readable_centre({false, side < 0, true, l.start.x, l.start.y, s.x, s.y, l.in_centre.x, l.in_centre.y})) {
    return {};
  }
  // On the way down and onto the wall the tool sweeps the lead circle's disc: nothing else of the
  // drawing lies in it, not even an island it would stand inside of, clear of its edge.
  const double cost = static_cast<double>(drawing.size());
  if (budget < cost) return {};
  budget -= cost;
  if (clearance(drawing, l.in_centre) < lead - LEAD_SLACK) return {};
  o.path = std::move(path);
  o.leads = l;
  return {BorePlan::FOUND};
}

}  // namespace werkkalk::cadnc
