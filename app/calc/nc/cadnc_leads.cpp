// Lead planning of the CAD writer.
#include "calc/nc/cadnc_leads.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <utility>

#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_reach.hpp"

namespace werkkalk::cadnc {

namespace {

// A closed outline whose closing corner turns towards the tool: the compensated tool cannot
// reach that corner, so it starts in the middle of the first entity instead.
bool starts_in_corner(const std::vector<Entity>& path, double side) {
  const Vec in = end_direction(path), out = start_direction(path);
  return side * (in.x * out.y - in.y * out.x) > 1e-9;
}

// The closed outline started in its entity `at`, at a fraction of its length (the middle).
std::vector<Entity> from_middle(const std::vector<Entity>& path, std::size_t at, double fraction = 0.5) {
  auto [head, tail] = split(path[at], fraction);
  std::vector<Entity> out = {tail};
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(at) + 1, path.end());
  out.insert(out.end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at));
  out.push_back(head);
  return out;
}

// The closed outline started halfway along its longest side: the longest run of entities that
// meet without a corner. A side drawn in many short pieces (a split polyline) has no entity long
// enough for a lead, however much room the side itself leaves. Nothing when that side is one
// entity: the start from its middle has been tried already.
std::optional<std::vector<Entity>> from_longest_side(const std::vector<Entity>& path) {
  const std::size_t n = path.size();
  const auto corner = [&](std::size_t i) {  // entity i starts a new side
    const auto turn = turn_between(path[(i + n - 1) % n], path[i]);
    return !turn || std::fabs(*turn) > NEARLY_TANGENT;
  };
  std::size_t first = 0;
  while (first < n && !corner(first)) ++first;
  if (first == n) first = 0;  // a smooth loop is one side
  std::size_t best = first, best_count = 0, at = first;
  double best_len = -1;
  for (std::size_t done = 0; done < n;) {
    std::size_t count = 0;
    double len = 0;
    do {
      len += length(path[(at + count) % n]);
      ++count;
    } while (done + count < n && !corner((at + count) % n));
    if (len > best_len) best = at, best_count = count, best_len = len;
    done += count;
    at = (at + count) % n;
  }
  if (best_count == 1) return std::nullopt;
  double rest = best_len / 2;
  for (std::size_t k = 0; k < best_count; ++k) {
    const std::size_t i = (best + k) % n;
    const double len = length(path[i]);
    if (rest < len - 1e-6) return from_middle(path, i, rest / len);
    rest -= len;
    if (rest <= 1e-6) {  // halfway falls where two pieces meet: start with the next one, unsplit
      std::vector<Entity> out;
      std::rotate_copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>((i + 1) % n), path.end(),
                       std::back_inserter(out));
      return out;
    }
  }
  return path;
}

// A closed outline runs on past its start along its first entity, so the tool leaves a wall it
// has already cut instead of the spot where it came in.
void overlap(std::vector<Entity>& path, double by) {
  const double len = length(path.front());
  if (!(len > 1e-6)) return;
  path.push_back(split(path.front(), std::min(1.0, by / len)).first);
}


// `lead` 0 is the straight form; `approach` is the length of the straight moves, which in the
// straight form runs in line with the contour as far as it runs towards it.
Leads leads(const std::vector<Entity>& path, double side, double lead, double approach) {
  const Vec s{path.front().x1, path.front().y1}, e{path.back().x2, path.back().y2};
  const Vec ds = start_direction(path), de = end_direction(path);
  const Vec ns = normal(ds, side), ne = normal(de, side);  // towards the tool
  Leads l;
  l.arcs = lead > 0;
  if (l.arcs) {
    l.in_centre = along(s, ns, lead);
    l.start = along(l.in_centre, ds, -lead);
    l.plunge = along(l.start, ns, approach);
    l.out_centre = along(e, ne, lead);
    l.end = along(l.out_centre, de, lead);
    l.leave = along(l.end, ne, approach);
  } else {
    l.start = along(s, ds, -approach);
    l.plunge = along(l.start, ns, approach);
    l.end = along(e, de, approach);
    l.leave = along(l.end, ne, approach);
  }
  return l;
}

// Where the compensated tool centre runs along the leads, sampled.
std::vector<Vec> lead_centres(const Leads& l, const std::vector<Entity>& path, double side, double r, double lead) {
  constexpr int STEPS = 12;
  const Vec ds = start_direction(path), de = end_direction(path);
  std::vector<Vec> out;
  const auto straight = [&](Vec from, Vec to) {
    for (int i = 0; i <= STEPS; ++i) {
      const double t = static_cast<double>(i) / STEPS;
      out.push_back({from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)});
    }
  };
  const auto quarter = [&](Vec centre, Vec from) {  // a quarter turn from `from` towards the tool's side
    for (int i = 0; i <= STEPS; ++i) {
      const double a = side * (std::numbers::pi / 2) * i / STEPS, c = std::cos(a), sn = std::sin(a);
      out.push_back(along(centre, {c * from.x - sn * from.y, sn * from.x + c * from.y}, lead - r));
    }
  };
  if (l.arcs) {
    // The straight moves run onto the arcs' ends as the control offsets them.
    straight(l.plunge, along(l.start, ds, r));
    quarter(l.in_centre, {-ds.x, -ds.y});
    const Vec ne = normal(de, side);
    quarter(l.out_centre, {-ne.x, -ne.y});
    straight(along(l.end, de, -r), l.leave);
  } else {
    const Vec ns = normal(ds, side), ne = normal(de, side);
    straight(l.plunge, along(l.start, ns, r));
    straight(along(l.start, ns, r), {path.front().x1 + r * ns.x, path.front().y1 + r * ns.y});
    straight({path.back().x2 + r * ne.x, path.back().y2 + r * ne.y}, along(l.end, ne, r));
    straight(along(l.end, ne, r), l.leave);
  }
  return out;
}

}  // namespace

// Leads for a compensated outline: the first start and lead radius, larger ones first, whose
// leads keep the tool clear of the whole drawing. False where none does.
bool plan(Outline& o, const std::vector<Entity>& drawing, double side, double r, double& budget) {
  const bool loop = closed(o.path);
  std::vector<std::vector<Entity>> starts;
  if (!loop || !starts_in_corner(o.path, side)) starts.push_back(o.path);
  std::size_t longest = 0;
  if (loop) {
    // Else from the middle of the first entity, or of the longest, where leads find most room.
    starts.push_back(from_middle(o.path, 0));
    for (std::size_t i = 1; i < o.path.size(); ++i)
      if (length(o.path[i]) > length(o.path[longest]) + 1e-9) longest = i;
    if (longest != 0) starts.push_back(from_middle(o.path, longest));
  }
  // Arcs of a radius above the tool's first, larger ones first; in line with the contour where
  // no arc fits, as in a slot barely wider than the tool.
  const double grow = std::max(r / 2, 1.0);
  // Last, leads that only just clear the tool, for a bore or pocket barely larger than it; the
  // moves that switch compensation stay longer than the tool radius.
  using Sizes = std::pair<double, double>;
  const Sizes arcs[] = {{r + grow, r + 1}, {r + grow / 2, r + 0.5}, {r + grow / 5, r + 0.2}};
  const Sizes lines[] = {{0, r + 1}, {0, r + 0.5}};
  const Sizes close[] = {{r + grow / 10, r + 0.1}, {r + grow / 20, r + 0.05}, {0, r + 0.2}, {0, r + 0.05}};
  for (auto& path : starts) {
    if (loop) overlap(path, 1.0);
  }
  const auto fits = [&](const std::vector<Entity>& path, double lead, double approach) {
    const Leads l = leads(path, side, lead, approach);
    const auto centres = lead_centres(l, path, side, r, lead);
    const double cost = static_cast<double>(centres.size()) * static_cast<double>(drawing.size());
    const bool whole = budget >= cost;
    if (whole) budget -= cost;
    for (const Vec& c : centres)
      for (const Entity& e : whole ? drawing : path)
        if (nearer(e, c, r - LEAD_SLACK)) return false;
    o.leads = l, o.path = path;
    return true;
  };
  const auto sizes = {std::span<const Sizes>(arcs), std::span<const Sizes>(lines), std::span<const Sizes>(close)};
  const auto try_all = [&](const std::vector<Entity>& path, std::span<const Sizes> group) {
    for (const auto& [lead, approach] : group)
      if (fits(path, lead, approach)) return true;
    return false;
  };
  for (const auto group : sizes)
    for (const auto& path : starts)
      if (try_all(path, group)) return true;
  if (loop) {
    // Then halfway along the longest side, where a side drawn in pieces still leaves room.
    if (auto path = from_longest_side(o.path)) {
      overlap(*path, 1.0);
      for (const auto group : sizes)
        if (try_all(*path, group)) return true;
    }
    // Last, the plain rule: from the middle of the longest straight, or of the gentlest arc.
    std::optional<std::size_t> plain;
    const auto gentler = [&](std::size_t i, std::size_t than) {
      const Entity &a = o.path[i], &b = o.path[than];
      if (a.line != b.line) return a.line;
      return a.line ? length(a) > length(b) + 1e-9
                    : std::hypot(a.x1 - a.cx, a.y1 - a.cy) > std::hypot(b.x1 - b.cx, b.y1 - b.cy) + 1e-9;
    };
    for (std::size_t i = 0; i < o.path.size(); ++i)
      if (!plain || gentler(i, *plain)) plain = i;
    if (plain && *plain != 0 && *plain != longest) {
      auto path = from_middle(o.path, *plain);
      overlap(path, 1.0);
      for (const auto group : sizes)
        if (try_all(path, group)) return true;
    }
  }
  return false;
}

namespace {

// A closed outline with the tool inside it (a pocket or bore) may be too small for the leads
// above, which start beside the wall. It is entered from the centre of the largest circle inside
// it: the tool plunges there, clear of every wall, feeds to where the compensated move starts if
// that is elsewhere, switches compensation on over a move longer than its radius on the tangent
// of a lead arc, and the arc turns onto the wall where that circle touches it. Leaving mirrors it.

// Room the tool needs beside it at the plunge point, as a share of its radius: the compensated
// move is longer than the radius, and its offset, which the tool centre ends on, lies a radius
// off where the tool started, so the circle the tool centre may move in is wider than the radius.
constexpr double POCKET_ROOM = 0.5;

// A lead onto the wall, drawn in the frame of the point where it meets the wall: u along the
// direction of travel, v towards the tool. The lead arc of radius `rho` (above the tool's) ends
// there on the wall's tangent after turning through `turn`; the compensated move of length
// `run` runs onto the arc on its tangent, or turned `bend` away from the tool, so that it meets
// the arc in an inner corner. A lead-out is the mirror image, u turned round.
struct LeadShape {
  double turn, rho, run, bend = 0;
  Vec arc_start() const { return {-rho * std::sin(turn), rho * (1 - std::cos(turn))}; }
  Vec run_direction() const { return {std::cos(turn + bend), -std::sin(turn + bend)}; }
  Vec run_start() const {
    const Vec q = arc_start(), d = run_direction();
    return {q.x - run * d.x, q.y - run * d.y};
  }
  // Where, as a turn before the wall, the tool coming along the compensated move joins the arc:
  // at the arc's start on its tangent; in an inner corner where the move's offset crosses the
  // arc's, nearest the offset of the corner, as a control cuts it. Nothing where they cross off
  // the arc: a tool that comes in from there is never where the replay puts it.
  std::optional<double> joins(double r) const {
    if (bend == 0) return turn;
    const Vec d = run_direction(), n{-d.y, d.x}, s = run_start(), q = arc_start();
    // The offset from the arc's centre, and the corner's offset.
    const Vec from{s.x + r * n.x, s.y + r * n.y - rho}, corner{q.x + r * n.x, q.y + r * n.y};
    const double small = rho - r, b = from.x * d.x + from.y * d.y, disc = b * b - (from.x * from.x + from.y * from.y - small * small);
    if (disc < 0) return std::nullopt;
    std::optional<Vec> best;
    for (const double t : {-b - std::sqrt(disc), -b + std::sqrt(disc)}) {
      const Vec x{s.x + r * n.x + t * d.x, s.y + r * n.y + t * d.y};
      if (!best || std::hypot(x.x - corner.x, x.y - corner.y) < std::hypot(best->x - corner.x, best->y - corner.y)) best = x;
    }
    const double at = std::atan2(-best->x, rho - best->y);
    if (!(at > 1e-3 && at <= turn + 1e-9)) return std::nullopt;
    return at;
  }
};

// Samples along a stretch `steps` long, at least `least`, at most 2000, also for a stretch that
// is not finite.
int samples(double steps, int least) {
  return steps >= least ? static_cast<int>(std::ceil(std::min(steps, 2000.0))) : least;
}

// The tool centre along a lead, in the frame of its point: from where the compensated move
// starts, across to where it joins the arc (`join`, a turn before the wall), round it to the
// wall; `step` at most apart. Leaving, the tool runs the same points backwards from the arc's end.
std::vector<Vec> shape_centres(const LeadShape& s, double join, double r, double step) {
  std::vector<Vec> out;
  const double small = s.rho - r;
  const Vec from = s.run_start(), to{-small * std::sin(join), s.rho - small * std::cos(join)};
  const int n = samples(std::hypot(to.x - from.x, to.y - from.y) / step, 1);
  for (int i = 0; i < n; ++i) out.push_back({from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n});
  const int m = samples(small * join / step, 4);
  for (int i = 0; i <= m; ++i) {
    const double a = join * (m - i) / m;
    out.push_back({-small * std::sin(a), s.rho - small * std::cos(a)});
  }
  return out;
}

// Lead shapes whose tool centre stays inside the circle about k of radius `room` (where the
// tool is clear of every wall), the compensated move starting at least `keep` inside it; where
// the lead meets the wall, the tool may stand a little outside that circle. Through k itself
// first, where that fits: the tool then starts where it plunged. Larger arcs and moves first,
// on the arc's tangent first. The first that `accept` takes, or nothing. `entering`: the tool
// comes along the move onto the arc, else it leaves along the arc onto the move.
template <class Accept>
std::optional<LeadShape> lead_shape(Vec k, double room, double r, double keep, bool entering, Accept accept) {
  constexpr double DEG = std::numbers::pi / 180;
  int tries = 0;
  const auto take = [&](const LeadShape& s) { return ++tries <= 8 && accept(s); };
  if (std::fabs(k.x) < 1e-9) {
    // Through k on the wall's normal, at distance R: arc and move both R·sin45°/(1 + sin45°).
    const double reach = k.y * std::sin(45 * DEG) / (1 + std::sin(45 * DEG));
    const LeadShape s{135 * DEG, reach, reach};
    if (reach - r > std::max(0.01 * r, 1e-3) && take(s)) return s;
  }
  const double at_wall = std::hypot(k.x, r - k.y);
  const auto within = [&](Vec p, double limit) { return std::hypot(p.x - k.x, p.y - k.y) <= limit; };
  const auto search = [&](double bend) -> std::optional<LeadShape> {
    for (const double arc : {0.5, 0.25, 0.125, 1.0 / 16, 1.0 / 32}) {
      for (const double longer : {1.0, 0.5, 0.25, 0.125, 1.0 / 40}) {
        for (int k_deg = 0; k_deg < 180; ++k_deg) {
          const int deg = 90 + (k_deg % 2 ? -(k_deg + 1) / 2 : k_deg / 2);  // 90, 89, 91, 88, ...
          if (deg <= 0 || deg > 180) continue;
          const LeadShape s{deg * DEG, r + arc * room, r + longer * room, bend};
          if (!within(s.run_start(), room - keep)) continue;
          const auto join = entering ? s.joins(r) : std::optional<double>(s.turn);
          if (!join) continue;
          bool in = true;
          for (const Vec& p : shape_centres(s, *join, r, room / 4)) in = in && within(p, std::max(room, at_wall) + 1e-9);
          if (in && take(s)) return s;
        }
      }
    }
    return std::nullopt;
  };
  if (auto s = search(0)) return s;
  // A bore or pocket less than 1.7 tool radii across has no room for a move longer than the
  // radius onto the arc's tangent: the move comes in turned away from the tool, and its offset
  // meets the arc's inside the room.
  tries = 0;
  for (const int bend : {40, 30, 50, 20, 60, 10})
    if (auto s = search(bend * DEG)) return s;
  return std::nullopt;
}

}  // namespace

// Leads for a closed outline with the tool inside, from the centre of the largest circle in it.
// False where the tool does not fit with the room it needs, or no lead keeps it off the walls.
Pocket plan_pocket(Outline& o, const std::vector<Entity>& drawing, double side, double r, double& budget) {
  const double cost = std::min(CIRCLE_COST, static_cast<double>(drawing.size()) * CIRCLE_PROBES);
  const bool whole = budget >= cost;
  if (whole) budget -= cost;
  const std::vector<Entity>& walls = whole ? drawing : o.path;
  const auto circle = largest_circle_kept(o.path, walls);
  const auto room_for = [&](double radius) { return radius - r >= POCKET_ROOM * r - 1e-3; };
  if (!circle || !room_for(circle->radius)) return circle && room_for(circle->bound) ? Pocket::GAVE_UP : Pocket::TOO_TIGHT;
  const Vec c = circle->centre;
  const double room = circle->radius - r, keep = 0.02 * r;
  // Where the circle touches the wall: the entities nearest its centre, within their length.
  std::vector<std::pair<double, std::size_t>> nearest;
  for (std::size_t i = 0; i < o.path.size(); ++i) nearest.emplace_back(distance(o.path[i], c), i);
  std::sort(nearest.begin(), nearest.end());
  const auto clear = [&](const std::vector<Vec>& centres) {
    for (const Vec& p : centres)
      if (clearance(walls, p) - r < -LEAD_SLACK) return false;
    return true;
  };
  int tried = 0;
  for (const auto& [d, i] : nearest) {
    const std::size_t n = o.path.size();
    double at = foot(o.path[i], c);
    std::vector<Entity> path;
    if (const Entity half = split(o.path[i], 0.5).first;
        (at <= 1e-6 || at >= 1 - 1e-6) && std::fabs(std::hypot(half.x2 - c.x, half.y2 - c.y) - d) <= 1e-6) {
      at = 0.5;  // an arc about the centre touches it everywhere: from its middle
    }
    if (at > 1e-6 && at < 1 - 1e-6) {
      path = from_middle(o.path, i, at);
    } else {
      // Where two pieces of one side meet: from there, unless they meet in a corner.
      const std::size_t next = at <= 1e-6 ? i : (i + 1) % n;
      const auto turn = turn_between(o.path[(next + n - 1) % n], o.path[next]);
      if (!turn || std::fabs(*turn) > NEARLY_TANGENT) continue;
      std::rotate_copy(o.path.begin(), o.path.begin() + static_cast<std::ptrdiff_t>(next), o.path.end(),
                       std::back_inserter(path));
    }
    if (++tried > 4) break;
    if (!every_entity_kept(path, side, r)) continue;
    // Overlapped a little, so that the tool leaves away from the next corner; a tool that stands
    // in a corner cannot touch the wall there. A short first piece (a curve drawn in many) is
    // also tried run again whole: a part of it, its ends rounded to the written words, may turn
    // the lead-out off the wall's tangent.
    const double first = length(path.front());
    std::vector<double> overlaps = {std::min({1.0, r / 4, first / 4})};
    if (first < 0.4) overlaps.push_back(first);
    // Then by a share of the tool's radius, so that the room a pocket needs is the same at every
    // size: a millimetre is a large part of a small tool's room.
    if (const double share = std::min(r, first) / 10; share < overlaps.front() - 1e-9) overlaps.push_back(share);
    std::optional<LeadShape> lead_in;
    for (const double by : overlaps) {
      std::vector<Entity> run = path;
      overlap(run, by);
      // The leads meet the wall on its tangent as written: a short piece turns by its rounding.
      for (Entity& e : run)
        for (double* v : {&e.x1, &e.y1, &e.x2, &e.y2, &e.cx, &e.cy}) *v = num::round_to(*v, 4);
      // A lead in the frame of a point of the outline, running along t; `mirror` for the lead-out.
      struct Frame {
        Vec p, t, n;
        double mirror;
        Vec to(Vec v) const { return {p.x + mirror * v.x * t.x + v.y * n.x, p.y + mirror * v.x * t.y + v.y * n.y}; }
        Vec from(Vec g) const {
          const double dx = g.x - p.x, dy = g.y - p.y;
          return {mirror * (dx * t.x + dy * t.y), dx * n.x + dy * n.y};
        }
      };
      const Vec ds = start_direction(run), de = end_direction(run);
      const Frame in{{run.front().x1, run.front().y1}, ds, normal(ds, side), 1};
      const Frame out{{run.back().x2, run.back().y2}, de, normal(de, side), -1};
      const auto fits = [&](const Frame& f, bool from_centre) {
        return [&, f, from_centre](const LeadShape& s) {
          std::vector<Vec> centres;
          if (from_centre) {
            const Vec start = f.to(s.run_start());
            const double len = std::hypot(start.x - c.x, start.y - c.y);
            const int n = samples(len / (r / 8), 1);
            for (int k = 0; k < n; ++k) centres.push_back({c.x + (start.x - c.x) * k / n, c.y + (start.y - c.y) * k / n});
          }
          const auto join = from_centre ? s.joins(r) : std::optional<double>(s.turn);
          for (const Vec& p : shape_centres(s, *join, r, r / 8)) centres.push_back(f.to(p));
          return clear(centres);
        };
      };
      // The run's first piece is the same whatever the overlap: the lead-in is searched once.
      if (!lead_in) lead_in = lead_shape(in.from(c), room, r, keep, true, fits(in, true));
      if (!lead_in) break;
      const auto lead_out = lead_shape(out.from(c), room, r, keep, false, fits(out, false));
      if (!lead_out) continue;
      Leads l;
      l.arcs = true;
      l.plunge = c;
      const Vec run_from = in.to(lead_in->run_start());
      if (std::hypot(run_from.x - c.x, run_from.y - c.y) > 1e-4) l.feed_to = run_from;
      l.start = in.to(lead_in->arc_start());
      l.in_centre = in.to({0, lead_in->rho});
      l.out_centre = out.to({0, lead_out->rho});
      l.end = out.to(lead_out->arc_start());
      l.leave = out.to(lead_out->run_start());
      o.path = std::move(run);
      o.leads = l;
      return Pocket::FOUND;
    }
  }
  return Pocket::TOO_TIGHT;
}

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
      const bool whole = budget >= cost;
      if (whole) budget -= cost;
      const std::vector<Entity>& walls = whole ? drawing : o.path;
      if (clearance(walls, from) < r + h / 2) continue;
      bool clear = true;
      for (int k = 1; clear && k < steps; ++k)
        clear = clearance(walls, {from.x + (p.x - from.x) * k / steps, from.y + (p.y - from.y) * k / steps}) >= r - LEAD_SLACK;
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
