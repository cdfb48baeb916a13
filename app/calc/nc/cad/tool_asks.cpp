// What a run of an outline asks of the tool: an arc it has no offset along, the tightest inner
// round drawn in chords, a notch it must form whole.
#include "calc/nc/cad/tool_asks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/reach.hpp"
#include "calc/nc/cad/replay.hpp"

namespace werkkalk::cadnc {

namespace {

// A corner turning away from the tool by more than this (radians) is the lip of a notch.
constexpr double LIP_TURN = 0.5;

}  // namespace

std::optional<ChordArc> inner_round(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop,
                                    double side) {
  std::optional<ChordArc> tightest;
  const auto radius = [](const ChordArc& c) { return std::hypot(c.arc.x1 - c.arc.cx, c.arc.y1 - c.arc.cy); };
  const std::size_t n = path.size();
  // Every run tried about an entity asks again of the same lines: their chord runs as kept.
  Runs* runs = runs_of(path, loop);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (at + k) % n;
    if (!path[i].line) continue;
    if (runs && !runs->about[i]) runs->about[i] = chords_of_arc(path, i, loop);
    const auto chords = runs ? *runs->about[i] : chords_of_arc(path, i, loop);
    if (chords && (chords->arc.cw ? -1.0 : 1.0) == side && (!tightest || radius(*chords) < radius(*tightest))) {
      tightest = chords;
    }
    // The lines of the run found each find the same run: on past its end.
    if (const std::size_t past = chords ? (chords->at + chords->count + n - i) % n : 0; past > 1) k += past - 1;
  }
  return tightest;
}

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

bool no_offset(const Entity& e, double side, double r) {
  return !e.line && (e.cw ? -1.0 : 1.0) == side && std::hypot(e.x1 - e.cx, e.y1 - e.cy) <= r + 1e-3;
}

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

bool unformed_round(const Reach& reach, std::size_t left, std::size_t curves, double side, double r) {
  std::vector<Entity> chords;  // the lines left out to be formed, as drawn
  for (std::size_t i = left; i < reach.left_out.size(); ++i) {
    if (reach.left_out_in[i] != Reach::FORMED) continue;
    const Entity& e = reach.left_out[i];
    if (no_offset(e, side, r)) return true;
    if (e.line) chords.push_back(e);
  }
  for (std::size_t i = curves; i < reach.curves.size(); ++i)
    if (no_offset(reach.curves[i].arc, side, r)) return true;
  // Chords of a round smaller than the tool by more than the check lets it leave.
  const auto round = inner_round(chords, 0, chords.size(), false, side);
  return round && std::hypot(round->arc.x1 - round->arc.cx, round->arc.y1 - round->arc.cy) < r - MOST_FAULT;
}

double fault_left(const std::vector<Entity>& kept, const std::vector<Entity>& gone, double side, double r,
                  const ToolReach& tool, bool formed, double above) {
  std::vector<Piece> moves, left_out;
  for (const Entity& e : kept) {
    moves.push_back(piece_of(e));
    moves.back().z = -1;
  }
  for (const Entity& e : gone) left_out.push_back(piece_of(e));
  const auto path = centre_path(moves, side > 0 ? 1 : -1, r);
  if (!path) return std::numeric_limits<double>::infinity();
  const double past = gouge(left_out, *path, r, above).depth;
  // Past the bound already: the stock adds nothing, its walk stops at its first point.
  const double stock_above = past > above ? -std::numeric_limits<double>::infinity() : above;
  // Formed asks nothing of the tool's reach: the same walk without asking it.
  if (formed) return std::max(stock_on(left_out, *path, r, {}, stock_above), past);
  // Stock up to MOST_STOCK counts 0: the walk goes on past a bound below it.
  const double reached =
      stock_on_both(left_out, *path, r, [&](std::size_t, Vec q) { return tool.reaches(q); }, std::max(stock_above, MOST_STOCK))
          .second;
  return std::max(reached > MOST_STOCK ? reached : 0.0, past);
}

}  // namespace werkkalk::cadnc
