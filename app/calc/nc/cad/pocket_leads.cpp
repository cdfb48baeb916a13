// Leads for a pocket or bore of the CAD writer, from the centre of the largest circle in it.
#include "calc/nc/cad/leads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <utility>

#include "calc/common/numbers.hpp"
#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/reach.hpp"

namespace werkkalk::cadnc {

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

}  // namespace

int samples(double steps, int least) {
  return steps >= least ? static_cast<int>(std::ceil(std::min(steps, 2000.0))) : least;
}

namespace {

constexpr double DEG = std::numbers::pi / 180;

// The sines and cosines the lead search asks again and again, worked out once as it works them
// out: of each whole turn in degrees and of it with each bend the search tries (10° apart), and
// of each share (m - i) / m of a whole turn for the few points an arc is sampled in.
struct Turns {
  static constexpr int BENDS = 7, LEAST_SHARES = 4, MOST_SHARES = 8;  // an arc is sampled in 4 or more
  std::array<std::array<double, 181>, BENDS> sin_run{}, cos_run{};
  std::array<std::array<std::array<std::array<double, MOST_SHARES + 1>, MOST_SHARES + 1>, 181>, 2> share{};
  Turns() {
    for (int deg = 1; deg <= 180; ++deg) {
      const double turn = deg * DEG;
      for (int b = 0; b < BENDS; ++b) {
        const double bend = b * 10 * DEG;
        sin_run[b][deg] = std::sin(turn + bend), cos_run[b][deg] = std::cos(turn + bend);
      }
      for (int m = LEAST_SHARES; m <= MOST_SHARES; ++m) {
        for (int i = 0; i <= m; ++i) {
          const double a = turn * (m - i) / m;
          share[0][deg][m][i] = std::sin(a), share[1][deg][m][i] = std::cos(a);
        }
      }
    }
  }
};

const Turns& turns() {
  static const Turns t;
  return t;
}

// The tool centre along a lead, in the frame of its point: from where the compensated move
// starts, across to where it joins the arc (`join`, a turn before the wall), round it to the
// wall; `step` at most apart. Leaving, the tool runs the same points backwards from the arc's end.
// As shape_centres, each point given to `visit` in turn, until it returns false; false then.
// `join_deg`: join is that whole turn in degrees (deg * DEG), whose shares are worked out once.
template <typename Visit>
bool each_shape_centre(const LeadShape& s, double join, double r, double step, const Visit& visit, int join_deg = 0) {
  const double small = s.rho - r;
  const double sin_join = join_deg > 0 ? turns().sin_run[0][join_deg] : std::sin(join);
  const double cos_join = join_deg > 0 ? turns().cos_run[0][join_deg] : std::cos(join);
  const Vec from = s.run_start(), to{-small * sin_join, s.rho - small * cos_join};
  const int n = samples(std::hypot(to.x - from.x, to.y - from.y) / step, 1);
  for (int i = 0; i < n; ++i)
    if (!visit(Vec{from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n})) return false;
  const int m = samples(small * join / step, 4);
  const bool known = join_deg > 0 && m >= Turns::LEAST_SHARES && m <= Turns::MOST_SHARES;
  for (int i = 0; i <= m; ++i) {
    const double a = join * (m - i) / m;
    const double sin_a = known ? turns().share[0][join_deg][m][i] : std::sin(a);
    const double cos_a = known ? turns().share[1][join_deg][m][i] : std::cos(a);
    if (!visit(Vec{-small * sin_a, s.rho - small * cos_a})) return false;
  }
  return true;
}

std::vector<Vec> shape_centres(const LeadShape& s, double join, double r, double step) {
  std::vector<Vec> out;
  each_shape_centre(s, join, r, step, [&](Vec p) {
    out.push_back(p);
    return true;
  });
  return out;
}

// Lead shapes whose tool centre stays inside the circle about k of radius `room` (where the
// tool is clear of every wall), the compensated move starting at least `keep` inside it; where
// the lead meets the wall, the tool may stand a little outside that circle. Through k itself
// first, where that fits: the tool then starts where it plunged. Larger arcs and moves first,
// on the arc's tangent first. The first that `accept` takes, or nothing. `entering`: the tool
// comes along the move onto the arc, else it leaves along the arc onto the move.
// `work` counts the shapes tried and the points looked at.
template <class Accept>
std::optional<LeadShape> search_lead_shape(Vec k, double room, double r, double keep, bool entering, Accept accept,
                                           double& work) {
  int tries = 0;
  const auto take = [&](const LeadShape& s) { return ++tries <= 8 && accept(s); };
  if (std::fabs(k.x) < 1e-9) {
    // Through k on the wall's normal, at distance R: arc and move both R·sin45°/(1 + sin45°).
    const double reach = k.y * std::sin(45 * DEG) / (1 + std::sin(45 * DEG));
    const LeadShape s{135 * DEG, reach, reach};
    if (reach - r > std::max(0.01 * r, 1e-3) && take(s)) return s;
  }
  const double at_wall = std::hypot(k.x, r - k.y);
  // hypot(p - k) <= limit, told from the squares where they are clear of the limit by far more
  // than their rounding: most shapes tried lie well off it.
  const auto within = [&](Vec p, double limit) {
    const double dx = p.x - k.x, dy = p.y - k.y, d2 = dx * dx + dy * dy, l2 = limit * limit;
    if (limit >= 0 && d2 < l2 * (1 - 1e-9)) return true;
    if (limit < 0 || d2 > l2 * (1 + 1e-9)) return false;
    return std::hypot(dx, dy) <= limit;
  };
  // The sines and cosines of each turn, and of it with the bend, are the same for every size of
  // arc and move: worked out once (as LeadShape works them out) rather than for each shape.
  const Turns& t = turns();
  const auto& sin_turn = t.sin_run[0];
  const auto& cos_turn = t.cos_run[0];
  const auto search = [&](int bend_deg) -> std::optional<LeadShape> {
    const double bend = bend_deg * DEG;
    const auto& sin_run = t.sin_run[bend_deg / 10];
    const auto& cos_run = t.cos_run[bend_deg / 10];
    const double limit = room - keep, far = limit * limit * (1 + 1e-9);
    for (const double arc : {0.5, 0.25, 0.125, 1.0 / 16, 1.0 / 32}) {
      for (const double longer : {1.0, 0.5, 0.25, 0.125, 1.0 / 40}) {
        // The squared distance of each turn's move start from k, as `within` works it out, all
        // at once: most lie far outside the room and are passed over without a shape.
        const double rho = r + arc * room, run = r + longer * room;
        std::array<double, 181> from_k{};
        for (int deg = 1; deg <= 180; ++deg) {
          const double dx = (-rho * sin_turn[deg] - run * cos_run[deg]) - k.x;
          const double dy = (rho * (1 - cos_turn[deg]) - run * -sin_run[deg]) - k.y;
          from_k[deg] = dx * dx + dy * dy;
        }
        for (int k_deg = 0; k_deg < 180; ++k_deg) {
          // Past the shapes `take` may accept, none is taken.
          if (tries >= 8) return std::nullopt;
          ++work;
          const int deg = 90 + (k_deg % 2 ? -(k_deg + 1) / 2 : k_deg / 2);  // 90, 89, 91, 88, ...
          if (deg <= 0 || deg > 180) continue;
          if (limit < 0 || from_k[deg] > far) continue;  // as `within` tells it
          const LeadShape s{deg * DEG, rho, run, bend};
          // s.run_start()
          const Vec q{-s.rho * sin_turn[deg], s.rho * (1 - cos_turn[deg])}, d{cos_run[deg], -sin_run[deg]};
          if (!within({q.x - s.run * d.x, q.y - s.run * d.y}, room - keep)) continue;
          const auto join = entering ? s.joins(r) : std::optional<double>(s.turn);
          if (!join) continue;
          const bool in = each_shape_centre(
              s, *join, r, room / 4,
              [&](Vec p) {
                ++work;
                return within(p, std::max(room, at_wall) + 1e-9);
              },
              *join == s.turn ? deg : 0);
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
    if (auto s = search(bend)) return s;
  return std::nullopt;
}

// search_lead_shape, its work spent as the request's planning.
template <class Accept>
std::optional<LeadShape> lead_shape(Vec k, double room, double r, double keep, bool entering, Accept accept) {
  double work = 0;
  const auto found = search_lead_shape(k, room, r, keep, entering, accept, work);
  spend_planning(work);
  return found;
}

}  // namespace

// Leads for a closed outline with the tool inside, from the centre of the largest circle in it.
// False where the tool does not fit with the room it needs, or no lead keeps it off the walls.
Pocket plan_pocket(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget) {
  const double cost = std::min(CIRCLE_COST, static_cast<double>(drawing.size()) * CIRCLE_PROBES);
  // Past the budget, the outline and what lies within it: the circle and the leads stay inside.
  const bool whole = budget.take(cost);
  const std::vector<Entity>& walls = whole ? drawing : budget.near(o.path, bounds_of(o.path).grown(r));
  const auto circle = largest_circle_kept(o.path, walls);
  const auto room_for = [&](double radius) { return radius - r >= POCKET_ROOM * r - 1e-3; };
  if (!circle || !room_for(circle->radius)) return circle && room_for(circle->bound) ? Pocket::GAVE_UP : Pocket::TOO_TIGHT;
  const Vec c = circle->centre;
  const double room = circle->radius - r, keep = 0.02 * r;
  // Where the circle touches the wall: the entities nearest its centre, within their length.
  std::vector<std::pair<double, std::size_t>> nearest;
  for (std::size_t i = 0; i < o.path.size(); ++i) nearest.emplace_back(distance(o.path[i], c), i);
  std::sort(nearest.begin(), nearest.end());
  std::optional<Walls> near;
  const auto clear = [&](const std::vector<Vec>& centres) {
    spend_planning(static_cast<double>(centres.size()) * static_cast<double>(walls.size()));
    if (!near) near.emplace(walls);
    for (const Vec& p : centres)
      if (near->clearance(p) - r < -LEAD_SLACK) return false;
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

}  // namespace werkkalk::cadnc
