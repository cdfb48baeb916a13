// Where the program enters each outline and which way it runs it.
#include "calc/nc/cad/outlines.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cad/chain.hpp"
#include "calc/nc/cad/chain_paths.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/writer.hpp"

namespace werkkalk::cadnc {

Ran as_chained(const std::vector<Entity>& sent, bool compensated) {
  Ran ran;
  ran.pieces = compensated ? chain_pieces(sent, 0, &ran.drawn) : sent;
  if (!compensated) {
    ran.drawn.resize(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) ran.drawn[i] = i;
  }
  for (std::size_t i = 0; i < ran.pieces.size(); ++i) {
    if (i == 0 || separate(ran.pieces[i - 1], ran.pieces[i])) ran.outlines.push_back({}), ran.firsts.push_back(i);
    ran.outlines.back().path.push_back(ran.pieces[i]);
  }
  return ran;
}

namespace {

// Most pieces of a compensated drawing whose outlines are planned for the marks: a program of
// hundreds of outlines plans each of them (a second or more at 2,000 pieces), on every change.
constexpr std::size_t MOST_PLANNED_PIECES = 500;

}  // namespace

Result outlines(const Result& job) {
  if (!job.is_object()) throw ValueError(invalid_job_message());
  const std::vector<Entity> sent = read_contour(list_of(job, "contour"));
  if (sent.empty()) return Result::array();
  // One layer of the contour alone, planned for the cutter and its side: the marks need no
  // drilling, no feeds or speeds, nor more than one layer.
  Result contour = {{"contour", job["contour"]}, {"params", Result::object()}};
  for (const char* key : {"comp", "tool_dia"})
    if (job.contains("params") && job["params"].is_object() && job["params"].contains(key))
      contour["params"][key] = job["params"][key];
  const Result& params = contour["params"];
  const bool compensated = params.contains("comp") && params["comp"].is_string() &&
                           (params["comp"] == "left" || params["comp"] == "right");
  // The page asks on every change of the drawing: a large compensated drawing is marked as its
  // pieces are chained, not planned as a whole program each time.
  if (compensated && sent.size() > MOST_PLANNED_PIECES) return marks_of(as_chained(sent, true));
  Ran ran;
  try {
    written_program(contour, ran);
  } catch (const ValueError&) {
    ran = as_chained(sent, compensated);
  }
  return marks_of(ran);
}

Result with_ways(const Result& contour, const std::vector<std::size_t>& wayless) {
  if (wayless.empty()) return contour;
  std::vector<Entity> entities;
  try {
    entities = read_contour(contour);
  } catch (const ValueError&) {
    return contour;  // refused by the writer whichever way it runs
  }
  std::vector<char> free(entities.size(), 0);
  for (const std::size_t i : wayless)
    if (i < free.size()) free[i] = 1;
  const std::vector<char> turned = turned_for_ways(entities, free);
  Result out = contour;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (!turned[i]) continue;
    Result& e = out[i];
    std::swap(e["x1"], e["x2"]);
    std::swap(e["y1"], e["y2"]);
    if (!entities[i].line) e["cw"] = !entities[i].cw;
  }
  return out;
}

Result marks_of(const Ran& ran) {
  const auto r4 = [](double v) { return num::round_to(v, 4); };
  Result out = Result::array();
  for (std::size_t k = 0; k < ran.outlines.size(); ++k) {
    const std::vector<Entity>& path = ran.outlines[k].path;
    const std::size_t first = ran.firsts[k], end = k + 1 < ran.firsts.size() ? ran.firsts[k + 1] : ran.pieces.size();
    const std::vector<Entity> pieces(ran.pieces.begin() + static_cast<std::ptrdiff_t>(first),
                                     ran.pieces.begin() + static_cast<std::ptrdiff_t>(end));
    // A closed outline's program runs on past its start: whether it closes is the drawing's, its
    // way the path's.
    const bool loop = pieces.size() > 1 || !pieces.front().line ? closed(pieces) : false;
    const char* way = !loop ? "open" : area2(path) > 0 ? "ccw" : "cw";
    const Vec at{path.front().x1, path.front().y1};
    std::optional<Vec> towards;
    for (const Entity& e : path)
      if ((towards = direction(e, false))) break;
    const Vec d = towards.value_or(Vec{1, 0});
    // The drawn piece the tool enters on: the nearest, of those as near the one starting there.
    std::size_t on = first;
    double best = distance(pieces.front(), at), best_start = std::hypot(pieces.front().x1 - at.x, pieces.front().y1 - at.y);
    for (std::size_t i = first + 1; i < end; ++i) {
      const double near = distance(ran.pieces[i], at), start = std::hypot(ran.pieces[i].x1 - at.x, ran.pieces[i].y1 - at.y);
      if (near < best - 1e-9 || (near <= best + 1e-9 && start < best_start)) on = i, best = near, best_start = start;
    }
    out.push_back({{"element", ran.drawn[on] + 1},
                   {"x", r4(at.x)},
                   {"y", r4(at.y)},
                   {"way", way},
                   {"dx", r4(d.x)},
                   {"dy", r4(d.y)}});
  }
  return out;
}

}  // namespace werkkalk::cadnc
