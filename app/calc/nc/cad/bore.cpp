// Round bores of the CAD writer.
#include "calc/nc/cad/bore.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/replay.hpp"

namespace werkkalk::cadnc {

namespace {

// How far a piece's ends may lie off the bore's circle, and an arc's centre off the bore's.
constexpr double ON_CIRCLE = 1e-3;
// Pieces that come within this of the nearest to the centre are as near: the first of them is
// where the lead meets the wall, so a bore drawn in equal chords starts in its first.
constexpr double AS_NEAR = 1e-4;
// Most halvings of the room a lead has at the wall.
constexpr int ROOM_STEPS = 40;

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
  const double area = path.empty() || !closed(path) ? 0.0 : area2(path);
  if (!(std::fabs(area) > 0)) return std::nullopt;
  const double way = area > 0 ? 1.0 : -1.0;  // counter-clockwise round the centre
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
      const double cross = way * (ax * by - ay * bx), len = length(e);
      if (!(cross > 0) || !(len > 0)) return std::nullopt;
      rooms[i] = cross / len;
      if (!(radius - rooms[i] <= MOST_STOCK)) return std::nullopt;
      turned += std::atan2(cross, ax * bx + ay * by);
    } else {
      const double off = std::hypot(e.cx - c.x, e.cy - c.y);
      if (!(off <= ON_CIRCLE) || e.cw != (way < 0)) return std::nullopt;
      rooms[i] = std::hypot(e.x1 - e.cx, e.y1 - e.cy) - off;
      turned += std::fabs(sweep_of(e));
    }
  }
  // Once round, not twice.
  if (!(std::fabs(turned - TWO_PI) <= 1e-6)) return std::nullopt;
  Bore b{c, *std::min_element(rooms.begin(), rooms.end()), 0, side * way > 0};
  while (rooms[b.nearest] > b.room + AS_NEAR) ++b.nearest;
  return b;
}

namespace {

// Whether a control's compensation runs the moves, their words rounded as written, without
// refusing a block.
bool control_runs(const std::vector<Entity>& moves, double side, double r) {
  std::vector<Piece> pieces;
  for (Entity e : moves) {
    for (double* v : {&e.x1, &e.y1, &e.x2, &e.y2, &e.cx, &e.cy}) *v = num::round_to(*v, 4);
    pieces.push_back(piece_of(e));
    pieces.back().z = -1;
  }
  return centre_path(pieces, side > 0 ? 1 : -1, r).has_value();
}

// The room a lead onto a bore's wall at s (the tool on the wall's normal `ns`, towards the centre)
// has: the radius of the largest circle touching the wall there clear of the whole drawing, up to
// `most`. Nothing else drawn in the bore leaves it `most`; an island in it less.
// `reads`: counts the times the drawing is read.
double room_at(Vec s, Vec ns, double most, const std::vector<Entity>& drawing, int& reads) {
  const auto clear = [&](double rho) { return ++reads, clearance(drawing, along(s, ns, rho)) >= rho - LEAD_SLACK; };
  if (clear(most)) return most;
  double lo = 0, hi = most;  // clearance less the radius falls as the circle grows
  for (int i = 0; i < ROOM_STEPS && hi - lo > 1e-6; ++i) (clear((lo + hi) / 2) ? lo : hi) = (lo + hi) / 2;
  return lo;
}

// Leads into the bore whose outline `path` starts where the lead meets the wall, with `rho` of
// room there (room_at): false where the words or the drawing do not let them.
bool lead_into(Outline& o, std::vector<Entity> path, double rho, const std::vector<Entity>& drawing, double side,
               double r, int& reads) {
  const Entity& first = path.front();
  const Vec s{first.x1, first.y1};
  const auto ds = direction(first, false);
  if (!ds) return false;
  const Vec ns = normal(*ds, side);  // towards the centre
  const double lead = (r + rho) / 2;
  Leads l;
  l.arcs = true;
  l.above = true;
  l.in_centre = l.out_centre = along(s, ns, lead);
  // The lead arcs are the two halves of one circle: in from its far side, out back to it.
  l.start = l.end = along(s, ns, 2 * lead);
  // Where the tool stands on that far side: the bore's centre, or halfway across where an island
  // leaves less room.
  l.leave = along(s, ns, 2 * lead - r);
  // A point a hair off an axis (the bore's centre) is written 0, not -0.
  for (double* v : {&l.leave.x, &l.leave.y}) *v = as_word(*v) == 0 ? 0.0 : *v;
  // The move that switches compensation on runs onto the lead arc's tangent, longer than r.
  const Vec on = along(l.start, *ds, r + 1);
  l.plunge = {as_word(on.x), as_word(on.y)};
  if (!readable_centre({false, side < 0, true, l.start.x, l.start.y, s.x, s.y, l.in_centre.x, l.in_centre.y})) {
    return false;
  }
  // On the way down and onto the wall the tool sweeps the lead circle's disc: nothing else of the
  // drawing lies in it, not even an island it would stand inside of, clear of its edge.
  if (++reads, clearance(drawing, l.in_centre) < lead - LEAD_SLACK) return false;
  // Where the lead meets a chord, the corners of the chords beside it may swallow one.
  std::vector<Entity> run = {{false, side < 0, true, l.start.x, l.start.y, s.x, s.y, l.in_centre.x, l.in_centre.y}};
  run.insert(run.end(), path.begin(), path.end());
  const Entity& last = path.back();
  run.push_back({false, side < 0, true, last.x2, last.y2, l.end.x, l.end.y, l.out_centre.x, l.out_centre.y});
  if (!control_runs(run, side, r)) return false;
  o.path = std::move(path);
  o.leads = l;
  return true;
}

// The circle the bore's pieces hold, about its centre, from where it touches the nearest piece:
// within MOST_STOCK of every chord and past none, so a cutter the chords' own corners would
// swallow, or whose lead a chord's rounded words turn, still runs it. Written as two halves: a
// control that moves the start of a full circle by the words' rounding at the lead's joint
// (rs274 does) runs it as an arc of almost nothing.
std::vector<Entity> held_circle(const std::vector<Entity>& outline, const Bore& b, double side) {
  Vec s;
  bool cw = side < 0;
  if (!b.inside) {
    // Round a boss, the circle through the chords' ends: the tool outside it cuts none of them.
    s = {outline.front().x1, outline.front().y1};
    cw = side > 0;
  } else {
    const Entity& e = outline[b.nearest];
    const Vec at = e.line ? [&] {
      const double t = foot(e, b.centre);
      return Vec{e.x1 + t * (e.x2 - e.x1), e.y1 + t * (e.y2 - e.y1)};
    }()
                          : Vec{e.x1, e.y1};
    const double dx = at.x - b.centre.x, dy = at.y - b.centre.y, d = std::hypot(dx, dy);
    s = along(b.centre, {dx / d, dy / d}, b.room);
  }
  const Vec half{2 * b.centre.x - s.x, 2 * b.centre.y - s.y};
  return {{false, cw, true, s.x, s.y, half.x, half.y, b.centre.x, b.centre.y},
          {false, cw, true, half.x, half.y, s.x, s.y, b.centre.x, b.centre.y}};
}

}  // namespace

bool runs_round(const std::vector<Entity>& path, double side, double r) {
  std::vector<Entity> run = path;
  // Once more the first piece, so that the corner where the loop closes is run too.
  if (!path.empty()) run.push_back(path.front());
  return control_runs(run, side, r);
}

double largest_bore_cutter(const Bore& bore) {
  return static_cast<double>(std::lround(std::max(0.0, std::floor((2 * bore.room - BORE_ROOM) * 100 + 1e-6)))) / 100;
}

namespace {

// The outline that starts at `first_drawn`, as drawn: the drawing itself where it is that outline
// alone, else a copy made in `copy`.
const std::vector<Entity>& drawn_outline(const std::vector<Entity>& drawing, std::size_t first_drawn,
                                         std::vector<Entity>& copy) {
  std::size_t end = first_drawn + 1;
  while (end < drawing.size() && !separate(drawing[end - 1], drawing[end])) ++end;
  if (first_drawn == 0 && end == drawing.size()) return drawing;
  copy.assign(drawing.begin() + static_cast<std::ptrdiff_t>(first_drawn), drawing.begin() + static_cast<std::ptrdiff_t>(end));
  return copy;
}

}  // namespace

BorePlan plan_bore_first(Outline& o, const std::vector<Entity>& drawing, std::size_t first_drawn, double side,
                         double r, LeadBudget& budget, Reach& reach, const ReachBefore& before) {
  std::vector<Entity> copy;
  const std::vector<Entity>& drawn = drawn_outline(drawing, first_drawn, copy);
  const auto bore = bore_of(drawn, side);
  if (!bore || !bore->inside) return {};
  bool joined_straight = 2 * r >= CIRCLE_PART * 2 * bore->room;
  for (std::size_t i = 0; joined_straight && i < drawn.size(); ++i) {
    const auto turn = turn_between(drawn[i], drawn[(i + 1) % drawn.size()]);
    joined_straight = drawn[i].line && turn && std::fabs(*turn) < NEARLY_TANGENT;
  }
  if (!joined_straight && !(2 * r > largest_bore_cutter(*bore) + 1e-9)) return {};
  return plan_bore(o, drawing, first_drawn, side, r, budget, reach, before, false);
}

BorePlan plan_bore(Outline& o, const std::vector<Entity>& drawing, std::size_t first_drawn, double side, double r,
                   LeadBudget& budget, Reach& reach, const ReachBefore& before, bool as_planned) {
  std::vector<Entity> copy;
  const std::vector<Entity>& drawn = drawn_outline(drawing, first_drawn, copy);
  auto as_drawn = bore_of(drawn, side);
  if (!as_drawn) return {};
  // The room at the wall reads the drawing up to ROOM_STEPS + 1 times, each lead tried once more;
  // past the budget for that, the bore's own pieces and those near it, as every other lead of a
  // drawing of many outlines: what lies in a bore (nothing outside it is nearer to a point in it
  // than its wall), or within 5r + 4 of a boss, where its lead's room is measured. What is read
  // is charged.
  const double size = static_cast<double>(drawing.size());
  const bool whole = budget.left >= (ROOM_STEPS + 3) * size;
  int reads = 0;
  const struct Charged {
    double& budget;
    const int& reads;
    double size;
    ~Charged() { budget -= reads * size; }
  } charged{budget.left, reads, whole ? size : 0.0};
  const std::vector<Entity>& walls =
      whole ? drawing : budget.near(drawn, bounds_of(drawn).grown(as_drawn->inside ? 0 : 5 * r + 4));
  // Where the lead meets the wall, the room an island in the bore leaves.
  const std::vector<Entity> circle = held_circle(drawn, *as_drawn, side);
  const auto ds = direction(circle.front(), false);
  if (!ds) return {};
  // Round a boss, the lead's room is what the drawing about it leaves, up to a lead well larger
  // than the tool.
  const double drawn_room = as_drawn->inside ? as_drawn->room : 2 * r + 2;
  as_drawn->room = room_at({circle.front().x1, circle.front().y1}, normal(*ds, side), drawn_room, walls, reads);
  const bool island = as_drawn->room < drawn_room;
  // The outline as planned, led in where its own pieces give the lead room: where the lead meets a
  // chord, the words' rounding may turn its tangent joints towards the tool, and a control finds
  // no corner between a line's offset and a lead arc's of a few hundredths (rs274 refuses a Ø50
  // bore in 72 chords with Ø49.85 to Ø49.92): there the lead keeps CHORD_ROOM.
  const double keep = drawn[as_drawn->nearest].line ? CHORD_ROOM : BORE_ROOM;
  if (const auto bore = as_planned && as_drawn->inside ? bore_of(o.path, side) : std::nullopt;
      bore && 2 * r <= std::floor((2 * as_drawn->room - keep) * 100 + 1e-6) / 100 + 1e-9 &&
      lead_into(o, from_wall(o.path, *bore), island ? std::min(bore->room, as_drawn->room) : bore->room, walls,
                side, r, reads)) {
    return {BorePlan::FOUND};
  }
  // Else the circle the drawing holds, up to a hair under it.
  const double largest = largest_bore_cutter(*as_drawn);
  if (2 * r > largest + 1e-9) return {BorePlan::TOO_LARGE, largest};
  if (!lead_into(o, circle, as_drawn->room, walls, side, r, reads)) return {};
  before.restore(reach);
  return {BorePlan::FOUND};
}

}  // namespace werkkalk::cadnc
