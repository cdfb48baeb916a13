#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_bore.hpp"
#include "calc/nc/cadnc_chain.hpp"
#include "calc/nc/cadnc_check.hpp"
#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_fit.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_leads.hpp"
#include "calc/nc/cadnc_messages.hpp"
#include "calc/nc/cadnc_outlines.hpp"
#include "calc/nc/cadnc_reach.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {

// Coordinates, Z, I/J, feeds and the peck keep a point on whole numbers and the sign of a
// negative zero ("-0.").
std::string fnum(double v) { return ncwords::word(v, {4, true, true}); }
// "X.. Y.." of a point; one no control takes is refused.
std::string xy(double x, double y) {
  check_position(x, y);
  std::string w = "X";
  w += fnum(x);
  w += " Y";
  w += fnum(y);
  return w;
}
// The diameters in comments.
std::string n(double v) { return ncwords::word(v, {4, true, false}); }

// Layers go down in full steps; the last one is shorter.
std::vector<double> layers(double depth, double ap) {
  const double step = ap != 0 ? ap : depth;
  const double count = std::ceil(depth / step - 1e-9);
  if (!(count <= MAX_LAYERS)) throw ValueError(too_many_layers_message(MAX_LAYERS));
  std::vector<double> out;
  double z = 0;
  while (z < depth - 1e-9 && out.size() <= static_cast<std::size_t>(MAX_LAYERS)) {
    z = std::min(depth, z + step);
    out.push_back(num::round_to(-z, 4));
  }
  if (out.empty()) out.push_back(-0.0);
  return out;
}

// "S.. M3": the spindle on at its speed.
std::string spindle_on(std::int64_t speed) {
  std::string block = "S";
  block += std::to_string(speed);
  block += " M3";
  return block;
}

std::string arc_block(const char* g, const Entity& e, const std::string& f) {
  return std::string(g) + " " + xy(e.x2, e.y2) + " I" + fnum(centre_offset(e, true)) + " J" +
         fnum(centre_offset(e, false)) + f;
}

// The clearance height, where the length offset goes on, every lift ends and drilling starts.
const std::string& safe_z() {
  static const std::string z = fnum(SAFE_Z);
  return z;
}
const std::string& lift() {
  static const std::string block = "G0 Z" + safe_z();
  return block;
}

// The drawing's outlines in drawing order, each from where it starts, with the index of its
// first drawn entity.
struct Outlines {
  std::vector<Outline> list;
  std::vector<std::size_t> firsts;
};

Outlines outlines_of(const std::vector<Entity>& entities) {
  Outlines o;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i == 0 || separate(entities[i - 1], entities[i])) o.list.push_back({}), o.firsts.push_back(i);
    o.list.back().path.push_back(entities[i]);
  }
  return o;
}

// Compensated outline k as the tool runs along it, its nearly tangent runs fitted where the
// control's straight joins would cut past, and its leads; `reach` gathers what the path leaves out.
// `along`: an outline no other lead fits is led in and out along the offset of a straight piece.
void plan_outline(Outlines& o, std::size_t k, const std::vector<Entity>& entities, double side, double r, Reach& reach,
                  double& budget, bool along) {
  Outline& outline = o.list[k];
  outline.path = readable_words(fit_arcs(reachable(outline.path, o.firsts[k], entities, side, r, reach), side, r));
  outline.path = split_straight_joins(std::move(outline.path), closed(outline.path), side, r);
  if (plan(outline, entities, side, r, budget)) return;
  // A pocket too small for a lead beside the wall is entered from its middle.
  const bool pocket = closed(outline.path) && side * area2(outline.path) > 0;
  const Pocket found = pocket ? plan_pocket(outline, entities, side, r, budget) : Pocket::TOO_TIGHT;
  if (found == Pocket::FOUND) return;
  if (along && plan_along(outline, entities, side, r, budget)) return;
  const std::string name = element_name({o.firsts[k], o.firsts[k]});
  const Entity& first = entities[o.firsts[k]];
  // An element left out that the tool does not form is what stops it, not the leads.
  if (reach.unformed) throw Refused(*reach.refusal);
  // A round bore no lead above fits is entered on a lead arc from its middle.
  const BorePlan bore = plan_bore(outline, entities, o.firsts[k], side, r, budget);
  if (bore.got == BorePlan::FOUND) return;
  if (bore.got == BorePlan::TOO_LARGE) throw Refused(smaller_than_tool_message(name, first, 2 * r, bore.largest));
  if (const auto fits = pocket ? smaller_than_tool(outline.path, side, r) : std::nullopt) {
    throw Refused(smaller_than_tool_message(name, first, 2 * r, *fits));
  }
  if (found == Pocket::GAVE_UP) throw ValueError(gave_up_message(name, first));
  throw ValueError(too_tight_message(name, first));
}

// Each compensated outline planned; a refusal names the outline it came from to the rim's ways.
void plan_compensated(Outlines& o, const std::vector<Entity>& entities, double side, double r, Reach& reach,
                      bool along) {
  double budget = CLEARANCE_BUDGET;
  for (std::size_t k = 0; k < o.list.size(); ++k) {
    if (reach.by_rim) reach.by_rim->outline = k;
    try {
      plan_outline(o, k, entities, side, r, reach, budget, along);
    } catch (const ValueError&) {
      if (reach.by_rim) reach.by_rim->refused = k;
      throw;
    }
  }
}

// The contour part: the outlines milled layer by layer with tool 1, the first compensated layer
// checked as a control runs it. `ran`, where given, receives the outlines as written.
void write_contour(std::vector<std::string>& out, const Params& p, const std::vector<Entity>& entities,
                   std::size_t holes, Reach::RimWays* by_rim, bool along, Ran* ran) {
  const auto zs = layers(p.depth, p.ap);
  const char* g = p.comp == Comp::LEFT ? "G41" : p.comp == Comp::RIGHT ? "G42" : nullptr;
  const double side = p.comp == Comp::LEFT ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
  const char* lead_g = side > 0 ? "G3" : "G2";
  const double r = std::fabs(p.tool_dia) / 2;
  Outlines outlines = outlines_of(entities);
  Reach reach;
  reach.by_rim = by_rim;
  if (g) {
    plan_compensated(outlines, entities, side, r, reach, along);
  } else {
    for (Outline& o : outlines.list) {
      o.path = readable_words(std::move(o.path));
      o.leads.plunge = {o.path.front().x1, o.path.front().y1};
    }
  }
  double lines_per_layer = 0;
  for (const Outline& o : outlines.list)
    lines_per_layer += static_cast<double>(o.path.size()) + (g ? 7 : 3) + (o.leads.feed_to ? 1 : 0);
  if (static_cast<double>(zs.size()) * lines_per_layer + static_cast<double>(holes) + 40 > MAX_LINES) {
    throw ValueError(too_long_message(MAX_LINES));
  }
  out.push_back(g ? std::string("(KONTUR ") + g + ")" : "(KONTUR MITTIG)");
  out.insert(out.end(), {"G91 G28 Z0.", "G90"});  // the first tool part: to the tool-change height
  out.push_back("T1 M6 (VHM SCHAFTFRAESER D" + n(p.tool_dia) + ")");
  out.push_back(spindle_on(p.s));
  const Vec first_plunge = outlines.list[0].leads.plunge;
  out.push_back("G90 G0 " + xy(first_plunge.x, first_plunge.y));
  out.push_back("G0 G43 H1 Z" + safe_z() + " M8");
  const std::string plunge_f = " F" + fnum(num::round_to(p.f / 3, 1));
  const std::string f = " F" + fnum(p.f);
  for (std::size_t layer = 0; layer < zs.size(); ++layer) {
    const std::size_t layer_start = out.size();
    for (const Outline& o : outlines.list) {
      // Never feed through the part to the next outline: lift, move rapid, plunge again.
      const Leads& l = o.leads;
      out.push_back(lift());
      out.push_back("G0 " + xy(l.plunge.x, l.plunge.y));
      const std::string comp_on = g ? std::string("G1 ") + g + " D1 " + xy(l.start.x, l.start.y) + f : "";
      if (l.above) out.push_back(comp_on);
      out.push_back("G1 Z" + fnum(zs[layer]) + plunge_f);
      if (l.feed_to) out.push_back("G1 " + xy(l.feed_to->x, l.feed_to->y) + f);
      if (g) {
        if (!l.above) out.push_back(comp_on);
        const Entity& first = o.path.front();
        if (!l.along)
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, l.start.x, l.start.y, first.x1, first.y1,
                                                  l.in_centre.x, l.in_centre.y}, f)
                             : "G1 " + xy(first.x1, first.y1) + f);
      }
      for (const Entity& e : o.path) out.push_back(e.line ? "G1 " + xy(e.x2, e.y2) + f : arc_block(e.cw ? "G2" : "G3", e, f));
      if (g) {
        const Entity& last = o.path.back();
        if (!l.along)
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, last.x2, last.y2, l.end.x, l.end.y,
                                                  l.out_centre.x, l.out_centre.y}, f)
                             : "G1 " + xy(l.end.x, l.end.y) + f);
        out.push_back("G1 G40 " + xy(l.leave.x, l.leave.y));
      }
    }
    if (g && layer == 0) {
      // Every layer runs the same path: the first is replayed as a control runs it.
      std::string text;
      for (std::size_t i = layer_start; i < out.size(); ++i) text += out[i] + "\n";
      check_layer(text, entities, outlines.firsts, r, reach);
    }
  }
  out.insert(out.end(), {lift(), "M5 M9", "G91 G28 Z0.", "G90"});
  if (ran) ran->firsts = outlines.firsts, ran->outlines = outlines.list;
}

// The drilling part with tool 2: G81, or G83 with a peck. `first`: no tool part before it has
// ended at the tool-change height.
void write_drilling(std::vector<std::string>& out, const Params& p, const std::vector<std::pair<double, double>>& holes,
                    bool first) {
  out.push_back("(BOHREN D" + n(p.drill_d) + " - " + std::to_string(holes.size()) + " LOECHER)");
  if (first) out.insert(out.end(), {"G91 G28 Z0.", "G90"});
  out.push_back("T2 M6 (BOHRER D" + n(p.drill_d) + ")");
  out.push_back(spindle_on(p.drill_s));
  out.push_back("G0 G43 H2 Z" + safe_z() + " M8");
  out.push_back("G90");
  out.push_back("G0 " + xy(holes[0].first, holes[0].second));
  const std::string zd = fnum(-p.drill_depth);
  if (p.peck > 0) {
    out.push_back("G83 Z" + zd + " R" + safe_z() + " Q" + fnum(p.peck) + " F" + fnum(p.drill_f));
  } else {
    out.push_back("G81 Z" + zd + " R" + safe_z() + " F" + fnum(p.drill_f));
  }
  for (std::size_t i = 1; i < holes.size(); ++i) out.push_back(xy(holes[i].first, holes[i].second));
  out.insert(out.end(), {"G80", lift(), "M5 M9", "G91 G28 Z0.", "G90"});
}

}  // namespace

namespace {

// `by_rim`: the compensated outlines follow the rim of the tool's reach (see Reach); `along`: see
// plan_compensated; `ran`: see write_contour.
std::string program_of(const Result& job, Reach::RimWays* by_rim, bool along, Ran* ran = nullptr) {
  if (!job.is_object()) throw ValueError(invalid_job_message());
  const Params p = read_params(job);
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  const std::vector<Entity> sent = read_contour(contour);
  // The compensated tool runs each outline as one path, whatever order the pieces were drawn in;
  // refusals still name them as drawn.
  std::vector<std::size_t> drawn;
  const std::vector<Entity> entities = p.comp != Comp::NONE ? chain_pieces(sent, std::fabs(p.tool_dia), &drawn) : sent;
  const DrawnNumbers numbers(drawn, entities, sent);
  std::vector<std::pair<double, double>> holes;
  for (const auto& d : drills) holes.emplace_back(coord(d, "x", "?"), coord(d, "y", "?"));

  std::vector<std::string> out = {"%", "O1000 (WERKKALK)"};
  // A control may be left in inches, another plane, incremental, feed per revolution or another
  // work offset. Each tool part changes its tool at, and ends at, the tool-change height.
  if (!entities.empty() || !holes.empty()) out.push_back(ncprogram::FANUC_MILL_MODES);
  if (!entities.empty()) write_contour(out, p, entities, holes.size(), by_rim, along, ran);
  if (!holes.empty()) write_drilling(out, p, holes, entities.empty());
  out.push_back("M30");
  out.push_back("%");
  if (ran) {
    ran->pieces = entities;
    ran->drawn = drawn;
    if (p.comp == Comp::NONE)
      for (std::size_t i = 0; i < entities.size(); ++i) ran->drawn.push_back(i);
  }
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  return text;
}

// Most programs tried along the rim of the tool's reach.
constexpr int MOST_RIM_PROGRAMS = 8;

// The work a refusal may spend on finding a cutter that writes the drawing, in programs tried
// times the drawing's pieces: forty programs of a thousand-piece drawing.
constexpr double SEARCH_WORK = 40000;

// The search for a cutter ran out of its work before it knew.
struct SearchSpent {};

// The programs built from the reach, and the search for a cutter, are tried on drawings of up to
// this many pieces: each offsets the outline by the tool, which for a loop of many chords and a
// cutter about its size takes minutes rather than seconds.
constexpr std::size_t MOST_TRIED_PIECES = 2000;

std::size_t pieces_of(const Result& job) {
  const Result* contour = job.is_object() && job.contains("contour") ? &job["contour"] : nullptr;
  return contour && contour->is_array() ? contour->size() : 0;
}

// The outlines as drawn; where that does not make them, as the rim of the tool's reach runs; where
// neither does, the same again with leads along the offset, and last the refusal of the first.
// Each program tried takes the drawing's pieces from `work`, where one is given; SearchSpent
// where it has not that much left. `ran`: see write_contour.
std::string written(const Result& job, double* work = nullptr, Ran* ran = nullptr) {
  const auto charge = [&] {
    if (!work) return;
    const double pieces = std::max<double>(1, static_cast<double>(pieces_of(job)));
    if (*work < pieces) throw SearchSpent{};
    *work -= pieces;
  };
  try {
    charge();
    return program_of(job, nullptr, false, ran);
  } catch (const ValueError&) {
    const Result* params = job.is_object() && job.contains("params") ? &job["params"] : nullptr;
    if (!params || !params->is_object() || read_params(job).comp == Comp::NONE) throw;
    if (pieces_of(job) > MOST_TRIED_PIECES) throw;
    for (const bool along : {false, true}) {
      if (along) {
        try {
          charge();
          return program_of(job, nullptr, true, ran);
        } catch (const ValueError&) {
        }
      }
      // A way of the rim the program as a whole does not hold is passed over for the next.
      Reach::RimWays rim;
      for (int tries = 0; tries < MOST_RIM_PROGRAMS; ++tries) {
        rim.start();
        try {
          charge();
          return program_of(job, &rim, along, ran);
        } catch (const ValueError&) {
        }
        if (!rim.pass_over()) break;
      }
    }
    throw;
  }
}

enum class Tried { WRITES, REFUSED, UNKNOWN };

// Whether the drawing writes with a cutter of `hundredths`; UNKNOWN where the work ran out first.
Tried writes_with(Result job, long hundredths, double& work) {
  job["params"]["tool_dia"] = hundredths / 100.0;
  try {
    written(job, &work);
    return Tried::WRITES;
  } catch (const ValueError&) {
    return Tried::REFUSED;
  } catch (const SearchSpent&) {
    return Tried::UNKNOWN;
  }
}

// The refusal's text with its named cutter ("bis Ø…" that cutter, "unter Ø…" a hundredth less)
// tried: where it does not write, the largest hundredth below it found to write is named instead,
// bisected while the work lasts. A cutter not found to write is not named.
std::string with_cutter_that_writes(const Result& job, const RefusalText& refusal) {
  const long most = refusal.cutter();
  if (most < 1 || pieces_of(job) > MOST_TRIED_PIECES) return refusal.text(0);
  double work = SEARCH_WORK;
  const Tried named = writes_with(job, most, work);
  if (named == Tried::WRITES) {
    // "unter Ø…" names the drawing's size rounded down to the hundredth: where that size itself
    // writes, it is the one named ("bis" names a round's own size, which is exact).
    const double refused = std::fabs(read_params(job).tool_dia) * 100;
    const bool more = refusal.under && static_cast<double>(most + 1) < refused - 1e-6 &&
                      writes_with(job, most + 1, work) == Tried::WRITES;
    return refusal.text(more ? most + 1 : most);
  }
  if (named == Tried::UNKNOWN) return refusal.text(0);
  long good = 0, bad = most;  // in hundredths of a millimetre
  while (bad - good > 1) {
    const long mid = good + (bad - good) / 2;
    const Tried got = writes_with(job, mid, work);
    if (got == Tried::UNKNOWN) break;
    (got == Tried::WRITES ? good : bad) = mid;
  }
  return refusal.text(good);
}

}  // namespace

std::string generate(const Result& job) {
  const PlanningKept kept;
  try {
    return written(job);
  } catch (const Refused& e) {
    throw ValueError(with_cutter_that_writes(job, e.refusal()));
  }
}

std::string written_program(const Result& job, Ran& ran) {
  const PlanningKept kept;
  return written(job, nullptr, &ran);
}

}  // namespace werkkalk::cadnc
