// What the compensated tool of the CAD writer can run along.
#include "calc/nc/cad/reach.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/bore.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/rim.hpp"
#include "calc/nc/cad/tool_asks.hpp"

namespace werkkalk::cadnc {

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

// Most neighbouring entities left out together.
constexpr std::size_t MOST_RUN = 8;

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

}  // namespace

std::optional<double> smaller_than_tool(const std::vector<Entity>& path, double side, double r) {
  if (!closed(path) || !(side * area2(path) > 0)) return std::nullopt;
  const auto circle = largest_circle_kept(path, path);  // the same for every cutter tried
  if (circle && circle->radius >= r + 1e-3) return std::nullopt;
  double fits = circle ? std::max(0.0, std::floor(2 * circle->radius * 100 + 1e-6) / 100) : 0.0;
  // Nor does a cutter larger than a round curving towards it make that round.
  for (const Entity& e : path)
    if (!e.line && (e.cw ? -1.0 : 1.0) == side) fits = std::min(fits, cutter_of(std::hypot(e.x1 - e.cx, e.y1 - e.cy)));
  return fits;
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
      return with_long_ends(rimmed->path, side, r);
    }
  }
  return with_long_ends(kept_drops(outline, first, drawing, side, r, reach, [&]() -> std::vector<Entity> {
  const std::size_t left_from = reach.left_out.size(), curves_from = reach.curves.size();
  // A round left out that no path of the tool forms refuses the outline whatever is planned after:
  // the first such corner gives the refusal, the corners after it are not tried. Not in a bore,
  // which may still be milled on the circle its pieces hold.
  std::optional<bool> bore;
  const auto no_bore = [&] {
    if (!bore) bore = bore_of(outline, side).has_value();
    return !*bore;
  };
  const auto certain = [&] {
    return reach.unformed && reach.refusal && unformed_round(reach, left_from, curves_from, side, r) && no_bore();
  };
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
  // A round taken from chords, named as drawn: with the chords at its ends that the joining ran
  // into a neighbouring line, where they lie on its circle.
  const auto round_drawn = [&](std::pair<std::size_t, std::size_t> range, const Entity& arc) {
    const std::size_t last = first + outline.size() - 1;
    const double radius = std::hypot(arc.x1 - arc.cx, arc.y1 - arc.cy);
    const auto on_circle = [&](const Entity& c) {
      return c.line && std::fabs(std::hypot(c.x1 - arc.cx, c.y1 - arc.cy) - radius) <= CHORD_ON_ARC &&
             std::fabs(std::hypot(c.x2 - arc.cx, c.y2 - arc.cy) - radius) <= CHORD_ON_ARC;
    };
    // Whether the drawn entity i lies in a joined piece after its first (`back`) or before its last.
    const auto joined_on = [&](std::size_t i, bool back) {
      for (const auto& [a, b] : j.drawn)
        if (a <= b ? i >= a && i <= b : i >= a || i <= b) return back ? i != a : i != b;
      return false;
    };
    for (std::size_t k = 0; k < outline.size(); ++k) {
      const std::size_t i = range.first > first ? range.first - 1 : last;
      if (i == range.second || !joined_on(i, true) || !on_circle(drawing[i])) break;
      range.first = i;
    }
    for (std::size_t k = 0; k < outline.size(); ++k) {
      const std::size_t i = range.second < last ? range.second + 1 : first;
      if (i == range.first || !joined_on(i, false) || !on_circle(drawing[i])) break;
      range.second = i;
    }
    return range;
  };
  // Whether the `count` entities from `at` round or chamfer an inner corner: no corner in the run
  // or at its ends turns away from the tool, so the corner could be drawn sharp instead.
  const auto rounds_corner = [&](std::size_t at, std::size_t count) {
    const std::size_t n = j.path.size();
    for (std::size_t k = 0; k <= count; ++k) {
      if (!loop && (at + k == 0 || at + k >= n)) continue;
      const auto turn = turn_between(j.path[(at + k + n - 1) % n], j.path[(at + k) % n]);
      if (turn && *turn * side < -1e-9) return false;
    }
    return true;
  };
  // Whether the run holds a piece longer than the tool, or one the tool runs along between its
  // corners (the flat of a D-hole): no round it could not form, drawn sharp.
  const auto drawn_sharp = [&](std::size_t at, std::size_t count) {
    const std::size_t n = j.path.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (at + k) % n;
      if (length(j.path[i]) > 2 * r || largest_radius(j.path, i, 1, loop, side) > r) return true;
    }
    return false;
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
    const Reach::Curve* curve = u->arc ? curve_of(u->index) : nullptr;
    const auto named = curve ? round_drawn(j.drawn[u->index], curve->arc) : j.drawn[u->index];
    const std::string name = element_name(named);
    const Entity& e = drawing[named.first];
    const auto taken_round = [&](const Reach::Curve& c) {
      const double radius = std::hypot(c.arc.x1 - c.arc.cx, c.arc.y1 - c.arc.cy);
      return chord_corner_message(name, e, num::round_to(radius, 3), r, cutter_of(radius));
    };
    const RefusalText refusal = curve      ? taken_round(*curve)
                                : u->arc ? small_arc_message(name, e, r)
                                         : RefusalText(swallowed_message(name, e, r));
    if (drops >= MOST_DROPS) refuse(refusal, u->arc);
    // Where the outline is refused for certain unless a run forms (the refusal, and a round taken
    // from chords the tool has no offset along, whichever run is left out), runs are tried only
    // for that.
    const bool formed_or_certain = [&] {
      if (reach.refusal ? !reach.unformed : !curve) return false;
      for (std::size_t c = curves_from; c < reach.curves.size(); ++c)
        if (no_offset(reach.curves[c].arc, side, r)) return no_bore();
      return false;
    }();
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
        const double above = formed_or_certain ? MOST_FAULT
                             : least < std::numeric_limits<double>::infinity() ? std::nextafter(least, 0.0)
                                                                                : least;
        const double left = fault_left(window.path, gone, side, r, tool, asked, above);
        if (left <= MOST_FAULT) {
          chosen = {at, count}, forms = true, one_line = notch, asks = asked;
        } else if (left < least) {
          chosen = {at, count}, least = left, one_line = notch, asks = asked;
        }
      }
    }
    if (!chosen) chosen = droppable;
    // No run to leave out (no more than the piece and its neighbours): a cutter is searched for.
    if (!chosen) refuse(u->arc || curve ? refusal : swallowed_message(name, e, r, 2 * r), u->arc);
    const auto [at, count] = *chosen;
    const std::pair<std::size_t, std::size_t> run{j.drawn[at].first, j.drawn[(at + count - 1) % n].second};
    if (!reach.refusal) {
      // A round in chords and a notch are named whole, with the cutter that runs along them.
      const auto under = [&](std::size_t from, std::size_t k) {
        return std::floor(2 * largest_radius(j.path, from, k, loop, side) * 100) / 100;
      };
      auto round = forms || curve ? std::nullopt : inner_round(j.path, at, count, loop, side);
      // A round the tool runs along away from its ends does not stop it; its corner does (a D-hole).
      if (round && round->count > 2 && under((round->at + 1) % n, round->count - 2) > 2 * r) round.reset();
      const std::string name_run = element_name(run);
      const Entity& first_drawn = drawing[run.first];
      reach.unformed = !forms;
      if (forms) {
        reach.refusal = refusal;
      } else if (curve) {
        reach.refusal = refusal;
      } else if (round && under(round->at, round->count) >= 0.01) {
        const auto whole = round_drawn({j.drawn[round->at].first, j.drawn[(round->at + round->count - 1) % n].second},
                                       round->arc);
        const Entity& a = round->arc;
        const double radius = std::hypot(a.x1 - a.cx, a.y1 - a.cy);
        // A round smaller than the tool is made by a cutter of its own size, whatever its chords.
        reach.refusal = chord_corner_message(element_name(whole), drawing[whole.first], num::round_to(radius, 3), r,
                                             radius <= r ? cutter_of(radius) : under(round->at, round->count));
      } else if (one_line && under(at, count) >= 0.01) {
        reach.refusal = narrow_run_message(name_run, first_drawn, r, under(at, count));
      } else if (rounds_corner(at, count)) {
        reach.refusal = drawn_sharp(at, count)
                            ? swallowed_message(name_run, first_drawn, r, 2 * r)
                            : corner_message(u->arc && count == 1 ? refusal : swallowed_message(name_run, first_drawn, r), r);
      } else if (under(at, count) >= 0.01) {
        // A run that rounds no inner corner (a slot, a step) is not drawn sharp instead: it is
        // named with the cutter that runs along it.
        reach.refusal = narrow_run_message(name_run, first_drawn, r, under(at, count));
      } else {
        reach.refusal = u->arc && count == 1 ? refusal : swallowed_message(name_run, first_drawn, r);
      }
    }
    // What is left out, as drawn.
    for (std::size_t k = 0; k < count; ++k) {
      each_drawn(j.drawn[(at + k) % n], [&](std::size_t i) {
        reach.left_out.push_back(drawing[i]);
        reach.left_out_in.push_back(asks ? Reach::FORMED : reach.tools.size() - 1);
      });
    }
    if (formed_or_certain && !forms) throw Unformed(*reach.refusal);
    if (!drop(j, at, count, loop)) refuse(refusal, u->arc);
    if (certain()) throw Unformed(*reach.refusal);
  }
  return j.path;
  }), side, r);
}

}  // namespace werkkalk::cadnc
