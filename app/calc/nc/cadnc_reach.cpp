// What the compensated tool of the CAD writer can run along.
#include "calc/nc/cadnc_reach.hpp"

#include <algorithm>
#include <bit>
#include <exception>
#include <cmath>
#include <limits>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_fit.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_messages.hpp"
#include "calc/nc/cadnc_replay.hpp"

namespace werkkalk::cadnc {

namespace {

// Chord runs about the lines of one path: chords_of_arc about each line, once found.
struct Runs {
  std::vector<Entity> path;
  bool loop;
  std::vector<std::optional<std::optional<ChordArc>>> about;
};

// The reach of one tool on one outline.
struct Reached {
  std::vector<Entity> outline;
  double side, r;
  std::shared_ptr<const ToolReach> tool;
};

}  // namespace

// What the pieces as drawn leave of one outline for one tool: the path, what it adds to the
// Reach, or the refusal it gave. Of the drawing only the outline's own pieces (from `first`) are
// read, and kept where they are not the outline itself: a copy of the whole drawing for each of
// thousands of outlines costs more than planning them.
struct Dropped {
  std::vector<Entity> outline, drawn;
  bool drawn_is_outline;
  std::size_t first;
  double side, r;
  std::vector<Entity> path;
  std::vector<Entity> left_out;
  std::vector<bool> formed;
  std::vector<Reach::Curve> curves;
  std::optional<RefusalText> refusal;
  bool unformed = false;
  std::exception_ptr refused;
};

// The largest circle of one outline among its walls.
struct Room {
  std::vector<Entity> path, walls;
  std::optional<Circle> circle;
};

struct PlanningKept::Store {
  std::vector<Runs> runs;
  std::vector<Reached> reached;
  std::vector<Dropped> dropped;
  std::vector<Room> rooms;
};

namespace {

thread_local PlanningKept::Store* kept = nullptr;

// Most outlines of each kind kept at once.
constexpr std::size_t MOST_KEPT = 16;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

template <typename It, typename Other>
bool same_pieces(It a, It a_end, Other b, Other b_end) {
  return std::equal(a, a_end, b, b_end, [](const Entity& p, const Entity& q) {
    return p.line == q.line && p.cw == q.cw && p.has_start == q.has_start && same_bits(p.x1, q.x1) &&
           same_bits(p.y1, q.y1) && same_bits(p.x2, q.x2) && same_bits(p.y2, q.y2) && same_bits(p.cx, q.cx) &&
           same_bits(p.cy, q.cy);
  });
}

bool same_path(const std::vector<Entity>& a, const std::vector<Entity>& b) {
  return same_pieces(a.begin(), a.end(), b.begin(), b.end());
}

// The entry `found` picks out of `list`, or `made()` added to it as the newest.
template <typename T, typename Found, typename Made>
T& kept_in(std::vector<T>& list, const Found& found, const Made& made) {
  for (T& t : list)
    if (found(t)) return t;
  if (list.size() >= MOST_KEPT) list.erase(list.begin());
  list.push_back(made());
  return list.back();
}

// The chord runs of `path` as kept; nothing where nothing is kept.
Runs* runs_of(const std::vector<Entity>& path, bool loop) {
  if (!kept) return nullptr;
  return &kept_in(
      kept->runs, [&](const Runs& r) { return r.loop == loop && same_path(r.path, path); },
      [&] { return Runs{path, loop, std::vector<std::optional<std::optional<ChordArc>>>(path.size())}; });
}

// The reach of a tool of radius r on `side` of the outline, as kept where it is.
std::shared_ptr<const ToolReach> reach_of(const std::vector<Entity>& outline, double side, double r) {
  if (!kept) return std::make_shared<const ToolReach>(outline, side, r);
  return kept_in(
             kept->reached,
             [&](const Reached& t) { return same_bits(t.side, side) && same_bits(t.r, r) && same_path(t.outline, outline); },
             [&] { return Reached{outline, side, r, std::make_shared<const ToolReach>(outline, side, r)}; })
      .tool;
}

// What `drop_part` leaves of the outline, and adds to `reach`, as kept where the same outline was
// planned for the same tool before (a program planned another way, or led in another way, leaves
// the same pieces out): each plan of a drawing pays for it once.
template <typename DropPart>
std::vector<Entity> kept_drops(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                               double side, double r, Reach& reach, const DropPart& drop_part) {
  // What an outline adds depends on what came before it only where a refusal is already known.
  if (!kept || reach.refusal) return drop_part();
  const auto from = drawing.begin() + static_cast<std::ptrdiff_t>(std::min(first, drawing.size()));
  const auto to = from + static_cast<std::ptrdiff_t>(std::min(outline.size(), drawing.size() - std::min(first, drawing.size())));
  const auto same = [&](const Dropped& d) {
    return d.first == first && same_bits(d.side, side) && same_bits(d.r, r) && same_path(d.outline, outline) &&
           (d.drawn_is_outline ? same_pieces(outline.begin(), outline.end(), from, to)
                               : same_pieces(d.drawn.begin(), d.drawn.end(), from, to));
  };
  const std::size_t tool = reach.tools.size() - 1;
  for (const Dropped& d : kept->dropped) {
    if (!same(d)) continue;
    if (d.refused) std::rethrow_exception(d.refused);
    for (std::size_t i = 0; i < d.left_out.size(); ++i) {
      reach.left_out.push_back(d.left_out[i]);
      reach.left_out_in.push_back(d.formed[i] ? Reach::FORMED : tool);
    }
    reach.curves.insert(reach.curves.end(), d.curves.begin(), d.curves.end());
    reach.refusal = d.refusal;
    reach.unformed = d.unformed;
    return d.path;
  }
  const std::size_t left_from = reach.left_out.size(), curves_from = reach.curves.size();
  const bool drawn_is_outline = same_pieces(outline.begin(), outline.end(), from, to);
  Dropped d{outline, {}, drawn_is_outline, first, side, r, {}, {}, {}, {}, {}, false, nullptr};
  if (!drawn_is_outline) d.drawn.assign(from, to);
  try {
    d.path = drop_part();
  } catch (const ValueError&) {
    d.refused = std::current_exception();
  }
  for (std::size_t i = left_from; i < reach.left_out.size(); ++i) {
    d.left_out.push_back(reach.left_out[i]);
    d.formed.push_back(reach.left_out_in[i] == Reach::FORMED);
  }
  d.curves.assign(reach.curves.begin() + static_cast<std::ptrdiff_t>(curves_from), reach.curves.end());
  d.refusal = reach.refusal;
  d.unformed = reach.unformed;
  if (kept->dropped.size() >= MOST_KEPT) kept->dropped.erase(kept->dropped.begin());
  kept->dropped.push_back(std::move(d));
  if (kept->dropped.back().refused) std::rethrow_exception(kept->dropped.back().refused);
  return kept->dropped.back().path;
}

}  // namespace

namespace {

// Most entities taken out of one drawing's paths, or chords taken as arcs, before it is refused.
constexpr std::size_t MOST_DROPS = 100;
// Most entities of an outline whose straight joins are searched for chords of an arc: a finer
// curve turns too little at each corner for a join to cut past.
constexpr std::size_t MOST_CHORD_SCAN = 5000;
// Most entities of an outline whose nearly tangent inner corners are searched for chords of a
// round no larger than the tool. Each search of a chord run about one line reads the loop's
// lines a few dozen times over, where a smooth loop is one run (a circle of thousands of chords):
// past this the search costs more than the rest of the program. The rounds such a search finds
// are corners of a few dozen chords in a shorter outline.
constexpr std::size_t MOST_TANGENT_SCAN = 1000;

// A corner turning away from the tool by more than this (radians) is the lip of a notch.
constexpr double LIP_TURN = 0.5;

// Most neighbouring entities left out together.
constexpr std::size_t MOST_RUN = 8;

// How the tool, compensated along `kept`, leaves the entities `gone`: the deepest it cuts past
// them where its neighbours, run on, cross beyond them, with the most stock it leaves on them
// anywhere (`formed`: the program without them still forms them) or only where it reaches them
// (`reached`: it leaves no more than MOST_STOCK there, counted 0). Within MOST_FAULT it holds.
struct Left {
  double formed, reached;
};
Left fault_left(const std::vector<Entity>& kept, const std::vector<Entity>& gone, double side, double r,
                const ToolReach& tool) {
  std::vector<Piece> moves, left_out;
  for (const Entity& e : kept) {
    moves.push_back(piece_of(e));
    moves.back().z = -1;
  }
  for (const Entity& e : gone) left_out.push_back(piece_of(e));
  const auto path = centre_path(moves, side > 0 ? 1 : -1, r);
  constexpr double never = std::numeric_limits<double>::infinity();
  if (!path) return {never, never};
  const double past = gouge(left_out, *path, r).depth;
  const auto [anywhere, reached] = stock_on_both(left_out, *path, r, [&](std::size_t, Vec q) { return tool.reaches(q); });
  return {std::max(anywhere, past), std::max(reached > MOST_STOCK ? reached : 0.0, past)};
}

// The largest tool radius that runs along each of the `count` entities from `at` (round the end of
// a loop), its inner corners with the entities about it included.
double largest_radius(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop, double side) {
  const std::size_t n = path.size();
  double most = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (at + k) % n;
    // tan of half the turn of each inner corner at its ends, as the corner takes for a radius of 1
    double tans = 0;
    if (loop || i > 0) tans += corner_take(path[(i + n - 1) % n], path[i], side, 1);
    if (loop || i + 1 < n) tans += corner_take(path[i], path[(i + 1) % n], side, 1);
    const Entity& e = path[i];
    const double len = length(e) - 1e-3;  // the slack the reach test allows
    if (e.line) {
      if (tans > 0) most = std::min(most, len / tans);
      continue;
    }
    // Beside the tool an arc is (R ∓ r)/R as long as drawn, towards the tool or away from it.
    const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    if ((e.cw ? -1.0 : 1.0) == side) {
      most = std::min({most, radius - 1e-3, len / (tans + length(e) / radius)});
    } else if (tans > length(e) / radius) {
      most = std::min(most, len / (tans - length(e) / radius));
    }
  }
  return std::max(0.0, most);
}

// The chords of the tightest inner round (a DXF arc as the reader gives it, turning towards the
// tool) that one of the `count` entities from `at` belongs to; the tool may take them a few at a
// time.
std::optional<ChordArc> inner_round(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop,
                                    double side) {
  std::optional<ChordArc> tightest;
  const auto radius = [](const ChordArc& c) { return std::hypot(c.arc.x1 - c.arc.cx, c.arc.y1 - c.arc.cy); };
  const std::size_t n = path.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (at + k) % n;
    if (!path[i].line) continue;
    const auto chords = chords_of_arc(path, i, loop);
    if (chords && (chords->arc.cw ? -1.0 : 1.0) == side && (!tightest || radius(*chords) < radius(*tightest))) {
      tightest = chords;
    }
    // The lines of the run found each find the same run: on past its end.
    if (const std::size_t past = chords ? (chords->at + chords->count + n - i) % n : 0; past > 1) k += past - 1;
  }
  return tightest;
}

// Whether the arc curves towards the tool with a radius not above the tool's: it has no offset.
bool no_offset(const Entity& e, double side, double r) {
  return !e.line && (e.cw ? -1.0 : 1.0) == side && std::hypot(e.x1 - e.cx, e.y1 - e.cy) <= r + 1e-3;
}

// Whether the `count` entities from `at` draw what the tool cannot make: an inner arc not larger
// than the tool, chords of a smaller one, or a notch or neck (a corner in the run or at its ends
// turning away from the tool). A corner merely sharper than the tool asks nothing of it: the
// tool leaves its radius there.
bool asks_whole(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop, double side, double r) {
  const std::size_t n = path.size();
  for (std::size_t k = 0; k < count; ++k)
    if (no_offset(path[(at + k) % n], side, r)) return true;
  for (std::size_t k = 0; k <= count; ++k) {
    if (!loop && (at + k == 0 || at + k >= n)) continue;
    const auto turn = turn_between(path[(at + k + n - 1) % n], path[(at + k) % n]);
    if (turn && *turn * side < -LIP_TURN) return true;
  }
  const auto round = inner_round(path, at, count, loop, side);
  return round && std::hypot(round->arc.x1 - round->arc.cx, round->arc.y1 - round->arc.cy) < r - MOST_FAULT;
}

// The chords replaced by their arc in the joined outline, and remembered as what they draw.
void take_as_arc(Joined& j, const ChordArc& chords, Reach& reach) {
  const std::size_t n = j.path.size();
  if (chords.at + chords.count > n) {  // round the end of a loop: the outline starts with the chords
    std::rotate(j.path.begin(), j.path.begin() + static_cast<std::ptrdiff_t>(chords.at), j.path.end());
    std::rotate(j.drawn.begin(), j.drawn.begin() + static_cast<std::ptrdiff_t>(chords.at), j.drawn.end());
    take_as_arc(j, {0, chords.count, chords.arc}, reach);
    return;
  }
  const auto from = j.path.begin() + static_cast<std::ptrdiff_t>(chords.at);
  const std::pair<std::size_t, std::size_t> drawn{j.drawn[chords.at].first, j.drawn[chords.at + chords.count - 1].second};
  *from = chords.arc;
  j.path.erase(from + 1, from + static_cast<std::ptrdiff_t>(chords.count));
  const auto at = j.drawn.begin() + static_cast<std::ptrdiff_t>(chords.at);
  *at = drawn;
  j.drawn.erase(at + 1, at + static_cast<std::ptrdiff_t>(chords.count));
  reach.curves.push_back({drawn, chords.arc});
}

// A short line between two corners of a curve drawn in chords (both turning the same way by at
// most 45°) merged into the neighbour it leaves within MOST_JOIN_PAST of: the curve loses one
// corner, not a piece. False where it is no such line.
bool merge_into_neighbour(Joined& j, std::size_t k, bool loop) {
  const std::size_t n = j.path.size();
  if (n < 4 || !j.path[k].line || (!loop && (k == 0 || k + 1 == n))) return false;
  const std::size_t prev = (k + n - 1) % n, next = (k + 1) % n;
  Entity &a = j.path[prev], &e = j.path[k], &b = j.path[next];
  const auto in = turn_between(a, e), out = turn_between(e, b);
  if (!a.line || !b.line || !in || !out || (*in > 0) != (*out > 0) || std::fabs(*in) > std::numbers::pi / 4 ||
      std::fabs(*out) > std::numbers::pi / 4) {
    return false;
  }
  // The corner each way leaves off the merged line.
  const Entity into_prev{true, false, true, a.x1, a.y1, e.x2, e.y2, 0, 0};
  const Entity into_next{true, false, true, e.x1, e.y1, b.x2, b.y2, 0, 0};
  const double off_prev = distance(into_prev, {e.x1, e.y1}), off_next = distance(into_next, {e.x2, e.y2});
  if (std::min(off_prev, off_next) > MOST_JOIN_PAST) return false;
  const std::size_t into = off_prev <= off_next ? prev : next;
  j.path[into] = into == prev ? into_prev : into_next;
  if (into == prev) {
    j.drawn[prev].second = j.drawn[k].second;
  } else {
    j.drawn[next].first = j.drawn[k].first;
  }
  j.path.erase(j.path.begin() + static_cast<std::ptrdiff_t>(k));
  j.drawn.erase(j.drawn.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

// The cutter of a round's own size, in hundredths below it; chords on its circle within
// CHORD_ON_ARC count as of the size drawn (R10 takes Ø20, not Ø19.99).
double cutter_of(double radius) { return std::floor((radius + CHORD_ON_ARC) * 200) / 100; }

// Within this of the tool radius the rim touches a drawn piece, mm: the offset's own grid.
constexpr double TOUCH = 2e-4;
// Most rim points times drawn pieces measured for the contact of the rim with the drawing.
constexpr double MOST_RIM_WORK = 2e7;
// Pieces the rim touches along less than this are left out as well, in turn (mm): the control's
// compensation of so short a contact is fragile.
constexpr double LEAST_CONTACT[] = {0, 1e-3, 1e-2, 5e-2};
// Pieces touched along less than this are thinned out where leaving all of them out cuts past.
constexpr double SURE_CONTACT = 0.02;

// The outline as the rim of the tool's reach runs along it: the pieces the rim touches kept, each
// run of others left out and its neighbours run on to meet, so that the control's compensation
// puts the tool where the rim turns. The first from the outline's way `tried.from_of` on that cuts nowhere past
// the drawing and leaves no more than MOST_STOCK where the tool reaches is taken (a round or notch
// the tool cannot make left out must be formed whole); `gone` gets the drawn entities it leaves
// out. The outline's drawn entities are `first` and the `size` - 1 after it.
std::optional<Joined> along_rim(const Joined& j, bool loop, double side, double r, const ToolReach& tool,
                                const std::vector<Entity>& drawing, std::size_t first, std::size_t size,
                                Reach::RimWays& tried, std::vector<std::size_t>& gone) {
  // The next drawn entity of the outline, round the end of a loop.
  const std::size_t end = first + size;
  const auto next = [&](std::size_t i) { return i + 1 < end ? i + 1 : first; };
  const std::vector<Piece>& rim = tool.rim();
  const std::size_t n = j.path.size();
  if (rim.empty() || static_cast<double>(rim.size()) * static_cast<double>(n) > MOST_RIM_WORK) return std::nullopt;
  // How far along each piece the rim touches it.
  std::vector<double> lo(n, std::numeric_limits<double>::infinity()), hi(n, -lo[0]);
  for (const Piece& p : rim) {
    for (std::size_t k = 0; k < n; ++k) {
      if (distance(j.path[k], p.a) > r + TOUCH) continue;
      const double at = foot(j.path[k], p.a) * length(j.path[k]);
      lo[k] = std::min(lo[k], at), hi[k] = std::max(hi[k], at);
    }
  }
  std::vector<Piece> drawn;
  for (const auto& [a, b] : j.drawn)
    for (std::size_t i = a;; i = next(i)) {
      drawn.push_back(piece_of(drawing[i]));
      if (i == b) break;
    }
  // The ways tried, each as the drawn entities it leaves out (by the first drawn entity of what
  // holds them): the pieces touched along less than each of LEAST_CONTACT; then, of each run of
  // pieces touched along less than SURE_CONTACT, all but every second, fourth or eighth, where
  // their rim turns too little at each to be run piece by piece.
  std::vector<std::vector<std::size_t>> ways;
  for (const double least : LEAST_CONTACT) {
    ways.emplace_back();
    for (std::size_t k = 0; k < n; ++k)
      if (!(hi[k] - lo[k] >= least)) ways.back().push_back(j.drawn[k].first);
  }
  const auto touched = [&](std::size_t k) { return hi[k] >= lo[k]; };
  const auto scant = [&](std::size_t k) { return touched(k) && hi[k] - lo[k] < SURE_CONTACT; };
  for (const std::size_t every : {2, 4, 8}) {
    ways.emplace_back();
    std::size_t in_run = 0;
    // A loop is walked from a piece that is not scant, so that no run is cut at its end.
    std::size_t from = 0;
    while (loop && from < n && scant(from)) ++from;
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t k = (from + s) % n;
      in_run = scant(k) ? in_run + 1 : 0;
      if (!touched(k) || (scant(k) && in_run % every != every / 2)) ways.back().push_back(j.drawn[k].first);
    }
  }
  // Last, the pieces touched along less than the control skips where it joins a nearly tangent
  // inner corner at either end straight (r · sin turn): it never runs along that contact.
  ways.emplace_back();
  for (std::size_t k = 0; k < n; ++k) {
    double skipped = 0;
    for (const std::size_t at : {k, k + 1}) {
      if (!loop && (at == 0 || at == n)) continue;
      const auto turn = turn_between(j.path[(at + n - 1) % n], j.path[at % n]);
      if (turn && side * *turn > 0 && std::fabs(*turn) < NEARLY_TANGENT) skipped = std::max(skipped, r * std::sin(std::fabs(*turn)));
    }
    if (!(hi[k] - lo[k] >= skipped)) ways.back().push_back(j.drawn[k].first);
  }
  for (std::size_t way = tried.from_of(tried.outline); way < ways.size(); ++way) {
    std::vector<std::size_t>& out = ways[way];
    if (out.empty() || out.size() + 3 > n) continue;
    std::sort(out.begin(), out.end());
    Joined c = j;
    const auto left_out = [&](std::size_t k) { return std::binary_search(out.begin(), out.end(), c.drawn[k].first); };
    std::vector<std::size_t> dropped;
    bool asked = false, made = true;
    for (;;) {
      const std::size_t m = c.path.size();
      std::size_t at = 0;
      while (at < m && !left_out(at)) ++at;
      if (at == m) break;
      // The whole run: back round the end of a loop, then on.
      if (loop && at == 0)
        while (left_out((at + m - 1) % m)) at = (at + m - 1) % m;
      std::size_t count = 0;
      while (count < m && left_out((at + count) % m)) ++count;
      for (std::size_t k = 0; k < count; ++k)
        for (std::size_t i = c.drawn[(at + k) % m].first;; i = next(i)) {
          dropped.push_back(i);
          if (i == c.drawn[(at + k) % m].second) break;
        }
      asked = asked || asks_whole(c.path, at, count, loop, side, r);
      if (!drop(c, at, count, loop)) {
        made = false;
        break;
      }
    }
    if (!made) continue;
    std::vector<Piece> moves, left;
    // Judged as it is written: arcs fitted, straight joins cut; a loop from the middle of its
    // longest piece, where no corner lies.
    std::vector<Entity> written = split_straight_joins(readable_words(fit_arcs(c.path, side, r)), loop, side, r);
    if (loop) {
      const auto longest = std::max_element(written.begin(), written.end(),
                                            [](const Entity& a, const Entity& b) { return length(a) < length(b); });
      const auto [head, tail] = split(*longest, 0.5);
      *longest = tail;
      std::rotate(written.begin(), longest, written.end());
      written.push_back(head);
    }
    for (const Entity& e : written) {
      moves.push_back(piece_of(e));
      moves.back().z = -1;
    }
    for (const std::size_t i : dropped) left.push_back(piece_of(drawing[i]));
    const auto path = centre_path(moves, side > 0 ? 1 : -1, r);
    if (!path || gouge(drawn, *path, r).depth > MOST_FAULT) continue;
    const double stock = asked ? stock_on(left, *path, r)
                               : stock_on(left, *path, r, [&](std::size_t, Vec q) { return tool.reaches(q); });
    if (stock > (asked ? MOST_FAULT : MOST_STOCK)) continue;
    gone = std::move(dropped);
    tried.took(way);
    return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Circle> largest_circle_kept(const std::vector<Entity>& path, const std::vector<Entity>& walls) {
  if (!kept) return largest_circle(path, walls);
  return kept_in(
             kept->rooms, [&](const Room& room) { return same_path(room.path, path) && same_path(room.walls, walls); },
             [&] { return Room{path, walls, largest_circle(path, walls)}; })
      .circle;
}

PlanningKept::PlanningKept() : before_(kept), kept_(std::make_unique<Store>()) { kept = kept_.get(); }
PlanningKept::~PlanningKept() { kept = before_; }

void Reach::RimWays::took(std::size_t way) {
  if (next.size() <= outline) next.resize(outline + 1, 0);
  next[outline] = std::max(next[outline], way + 1);
}

void Reach::RimWays::start() {
  next = from;
  refused.reset();
}

bool Reach::RimWays::pass_over() {
  const auto moves = [&](std::size_t k) { return k < next.size() && next[k] > from_of(k); };
  if (from.size() < next.size()) from.resize(next.size(), 0);
  if (refused && moves(*refused)) {
    from[*refused] = next[*refused];
    return true;
  }
  bool any = false;
  for (std::size_t k = 0; k < next.size(); ++k) {
    if (moves(k)) from[k] = next[k], any = true;
  }
  return any;
}

std::optional<double> smaller_than_tool(const std::vector<Entity>& path, double side, double r) {
  if (!closed(path) || !(side * area2(path) > 0)) return std::nullopt;
  const auto circle = largest_circle(path, path);
  if (circle && circle->radius >= r + 1e-3) return std::nullopt;
  return circle ? std::max(0.0, std::floor(2 * circle->radius * 100 + 1e-6) / 100) : 0.0;
}

// Pieces on one line or circle are joined; chords of an arc the tool cannot run along as drawn
// are taken as that arc; the entities the tool cannot run along are taken out, their neighbours
// run on to where they meet: the shortest run of neighbouring entities whose leaving out still
// cuts them within MOST_FAULT, else the one that cuts nearest (the refusal then names both ways
// out), else the first that can be taken out at all.
std::vector<Entity> reachable(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                              double side, double r, Reach& reach) {
  for (std::size_t i = 1; i <= outline.size(); ++i) {
    const std::size_t k = i % outline.size();
    if ((k != 0 || closed(outline)) && runs_back(outline[i - 1], outline[k])) {
      throw ValueError(runs_back_message(element_name({first + k, first + k}), outline[k]));
    }
  }
  Joined j = join(outline, first);
  const bool loop = closed(j.path);
  // What the tool reaches of the outline as drawn: stock counts only there.
  reach.tools.push_back(reach_of(outline, side, r));
  const ToolReach& tool = *reach.tools.back();
  // Where the outline as drawn is not made, the rim of the reach decides what is kept.
  if (reach.by_rim) {
    std::vector<std::size_t> gone;
    if (auto rimmed = along_rim(j, loop, side, r, tool, drawing, first, outline.size(), *reach.by_rim, gone)) {
      for (const std::size_t i : gone) {
        reach.left_out.push_back(drawing[i]);
        reach.left_out_in.push_back(reach.tools.size() - 1);
      }
      if (!gone.empty() && !reach.refusal) {
        reach.refusal = swallowed_message(element_name({gone.front(), gone.front()}), drawing[gone.front()], r);
      }
      return rimmed->path;
    }
  }
  return kept_drops(outline, first, drawing, side, r, reach, [&]() -> std::vector<Entity> {
  // An inner arc not larger than the tool is named itself, as in a slot narrower than the tool.
  const auto refuse = [&](const RefusalText& refusal, bool arc) {
    if (const auto fits = arc ? std::nullopt : smaller_than_tool(j.path, side, r)) {
      throw Refused(smaller_than_tool_message(element_name({first, first}), drawing[first], 2 * r, *fits));
    }
    throw Refused(refusal);
  };
  // Each drawn entity of a range, which may run round the end of the loop.
  const auto each_drawn = [&](std::pair<std::size_t, std::size_t> range, const auto& visit) {
    for (std::size_t i = range.first;; i = i + 1 < first + outline.size() ? i + 1 : first) {
      visit(i);
      if (i == range.second) break;
    }
  };
  // An arc of the path taken for the chords drawn: named as the round it is.
  const auto curve_of = [&](std::size_t k) -> const Reach::Curve* {
    if (j.path[k].line || !drawing[j.drawn[k].first].line) return nullptr;
    for (const Reach::Curve& c : reach.curves)
      if (c.drawn == j.drawn[k]) return &c;
    return nullptr;
  };
  // A chord of a curve is judged as the curve it draws: the chords about the line `k` taken as
  // their arc where they stand for it.
  // `within_tool`: only chords of a round not larger than the tool, which it forms standing still.
  // `runs`: the chord runs of the path as it stands, where kept.
  const auto as_arc = [&](std::size_t k, bool within_tool = false, Runs* runs = nullptr) {
    std::optional<ChordArc> found;
    if (runs) {
      if (!runs->about[k]) runs->about[k] = chords_of_arc(j.path, k, loop);
      found = *runs->about[k];
    } else {
      found = chords_of_arc(j.path, k, loop);
    }
    const auto& chords = found;
    if (!chords || !stands_for_arc(*chords, j.path, side)) return false;
    const Entity& a = chords->arc;
    if (within_tool && !no_offset(a, side, r)) return false;
    take_as_arc(j, *chords, reach);
    return true;
  };
  // The line at a corner the control joins straight past the drawing, where it is a chord; or a
  // chord of a round no larger than the tool, whose offsets fold over each other.
  const auto joined_past = [&] {
    const std::size_t n = j.path.size();
    Runs* runs = runs_of(j.path, loop);
    for (std::size_t k = 0; k < n && (loop || k + 1 < n); ++k) {
      const auto turn = turn_between(j.path[k], j.path[(k + 1) % n]);
      if (!turn) continue;
      const bool past = straight_join_past(*turn, r) > MOST_JOIN_PAST;
      if (!past && !(side * *turn > 0 && std::fabs(*turn) < NEARLY_TANGENT && n <= MOST_TANGENT_SCAN)) continue;
      for (const std::size_t i : {k, (k + 1) % n})
        if (j.path[i].line && as_arc(i, !past, runs)) return true;
    }
    return false;
  };
  for (std::size_t drops = 0;; ++drops) {
    const auto u = unreachable(j.path, loop, side, r);
    if (!u) {
      if (drops < MOST_DROPS && j.path.size() <= MOST_CHORD_SCAN && joined_past()) continue;
      break;
    }
    const std::size_t n = j.path.size();
    if (!u->arc && drops < MOST_DROPS && as_arc(u->index)) continue;
    if (!u->arc && drops < MOST_DROPS && merge_into_neighbour(j, u->index, loop)) continue;
    const std::string name = element_name(j.drawn[u->index]);
    const Entity& e = drawing[j.drawn[u->index].first];
    const auto taken_round = [&](const Reach::Curve& c) {
      const double radius = std::hypot(c.arc.x1 - c.arc.cx, c.arc.y1 - c.arc.cy);
      return chord_corner_message(name, e, num::round_to(radius, 3), r, cutter_of(radius));
    };
    const Reach::Curve* curve = u->arc ? curve_of(u->index) : nullptr;
    const RefusalText refusal = curve      ? taken_round(*curve)
                                : u->arc ? small_arc_message(name, e, r)
                                         : RefusalText(swallowed_message(name, e, r));
    if (drops >= MOST_DROPS) refuse(refusal, u->arc);
    // Runs holding the unreachable entity, shorter ones first, each tried on a copy of the
    // entities about it.
    // Where none forms, the one that cuts nearest the drawing: the run the outline is broken by.
    std::optional<std::pair<std::size_t, std::size_t>> chosen, droppable;
    bool forms = false, one_line = false, asks = false;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t count = 1; count <= MOST_RUN && !forms && count + (loop ? 3 : 2) <= n; ++count) {
      for (std::size_t back = 0; back < count && !forms; ++back) {
        if (!loop && u->index < back) break;
        const std::size_t at = (u->index + n - back) % n;
        if (!loop && (at == 0 || at + count >= n)) continue;
        const std::size_t room = n - count;
        std::size_t before = loop ? std::min<std::size_t>(2, room / 2) : std::min<std::size_t>(2, at);
        std::size_t after = loop ? std::min<std::size_t>(2, room - before) : std::min<std::size_t>(2, n - at - count);
        // The window ends short of an arc beyond the neighbours that no tool offset runs along.
        if (before == 2 && no_offset(j.path[(at + n - 2) % n], side, r)) before = 1;
        if (after == 2 && no_offset(j.path[(at + count + 1) % n], side, r)) after = 1;
        Joined window;
        std::vector<Entity> gone;
        for (std::size_t k = 0; k < before + count + after; ++k) {
          const Entity& w = j.path[(at + n - before + k) % n];
          window.path.push_back(w);
          window.drawn.emplace_back(k, k);
          if (k >= before && k < before + count) gone.push_back(w);
        }
        const std::size_t size = window.path.size();
        if (!drop(window, before, count, false)) continue;
        if (!droppable) droppable = {at, count};
        // A notch (its neighbours joined into one) or a round the tool cannot make must still be
        // formed; pieces a sharp corner swallows need only be cut where the tool reaches them.
        const bool notch = window.path.size() + count + 1 == size;
        const bool asked = notch || asks_whole(j.path, at, count, loop, side, r);
        const Left got = fault_left(window.path, gone, side, r, tool);
        const double left = asked ? got.formed : got.reached;
        if (left <= MOST_FAULT) {
          chosen = {at, count}, forms = true, one_line = notch, asks = asked;
        } else if (left < least) {
          chosen = {at, count}, least = left, one_line = notch, asks = asked;
        }
      }
    }
    if (!chosen) chosen = droppable;
    if (!chosen) refuse(refusal, u->arc);
    const auto [at, count] = *chosen;
    const std::pair<std::size_t, std::size_t> run{j.drawn[at].first, j.drawn[(at + count - 1) % n].second};
    if (!reach.refusal) {
      // A round in chords and a notch are named whole, with the cutter that runs along them.
      const auto under = [&](std::size_t from, std::size_t k) {
        return std::floor(2 * largest_radius(j.path, from, k, loop, side) * 100) / 100;
      };
      const auto round = forms || curve ? std::nullopt : inner_round(j.path, at, count, loop, side);
      const std::string name_run = element_name(run);
      const Entity& first_drawn = drawing[run.first];
      reach.unformed = !forms;
      if (forms) {
        reach.refusal = refusal;
      } else if (curve) {
        reach.refusal = refusal;
      } else if (round && under(round->at, round->count) >= 0.01) {
        const std::pair<std::size_t, std::size_t> whole{j.drawn[round->at].first,
                                                        j.drawn[(round->at + round->count - 1) % n].second};
        const Entity& a = round->arc;
        const double radius = std::hypot(a.x1 - a.cx, a.y1 - a.cy);
        // A round smaller than the tool is made by a cutter of its own size, whatever its chords.
        reach.refusal = chord_corner_message(element_name(whole), drawing[whole.first], num::round_to(radius, 3), r,
                                             radius <= r ? cutter_of(radius) : under(round->at, round->count));
      } else if (one_line && under(at, count) >= 0.01) {
        reach.refusal = narrow_run_message(name_run, first_drawn, r, under(at, count));
      } else {
        reach.refusal = corner_message(u->arc && count == 1 ? refusal : swallowed_message(name_run, first_drawn, r), r);
      }
    }
    // What is left out, as drawn.
    for (std::size_t k = 0; k < count; ++k) {
      each_drawn(j.drawn[(at + k) % n], [&](std::size_t i) {
        reach.left_out.push_back(drawing[i]);
        reach.left_out_in.push_back(asks ? Reach::FORMED : reach.tools.size() - 1);
      });
    }
    if (!drop(j, at, count, loop)) refuse(refusal, u->arc);
  }
  return j.path;
  });
}

}  // namespace werkkalk::cadnc
