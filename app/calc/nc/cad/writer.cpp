#include "calc/nc/cad/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cad/bore.hpp"
#include "calc/nc/cad/chain.hpp"
#include "calc/nc/cad/check.hpp"
#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/leads.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/outlines.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/plans.hpp"
#include "calc/nc/cad/reach.hpp"
#include "calc/nc/cad/tool_asks.hpp"
#include "calc/nc/cad/tool_reach.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/ncprogram.hpp"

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

// Whether two paths are the same to the bit.
bool same_path(const std::vector<Entity>& a, const std::vector<Entity>& b) {
  const auto bits = [](const Entity& e) {
    return std::array<std::uint64_t, 7>{std::bit_cast<std::uint64_t>(e.x1), std::bit_cast<std::uint64_t>(e.y1),
                                        std::bit_cast<std::uint64_t>(e.x2), std::bit_cast<std::uint64_t>(e.y2),
                                        std::bit_cast<std::uint64_t>(e.cx), std::bit_cast<std::uint64_t>(e.cy),
                                        std::uint64_t{e.line} | std::uint64_t{e.cw} << 1 | std::uint64_t{e.has_start} << 2};
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Entity& p, const Entity& q) { return bits(p) == bits(q); });
}

// Leads beside the wall, else from the middle of a pocket, for outline k: as found before where the
// same outline was planned for the same tool with the same budget left.
bool leads_of(Outline& outline, std::size_t k, const std::vector<Entity>& entities, double side, double r,
              LeadBudget& budget, Trial& trial, Pocket& pocket) {
  std::vector<LeadsFound>* kept = nullptr;
  if (trial.leads) {
    if (trial.leads->size() <= k) trial.leads->resize(k + 1);
    kept = &(*trial.leads)[k];
    for (const LeadsFound& l : *kept) {
      if (l.side == side && l.r == r && l.budget_before == budget.left && same_path(l.path, outline.path)) {
        outline = l.planned, budget.left = l.budget_after, pocket = l.pocket;
        return l.found;
      }
    }
  }
  const double before = budget.left;
  const std::vector<Entity> from = kept ? outline.path : std::vector<Entity>{};
  bool found = plan(outline, entities, side, r, budget);
  // A pocket too small for a lead beside the wall is entered from its middle.
  const bool in_pocket = closed(outline.path) && side * area2(outline.path) > 0;
  pocket = found ? Pocket::FOUND : in_pocket ? plan_pocket(outline, entities, side, r, budget) : Pocket::TOO_TIGHT;
  found = found || pocket == Pocket::FOUND;
  if (kept) kept->push_back({side, r, before, from, outline, budget.left, found, pocket});
  return found;
}

// A program along the rim that has come to where the program without it was refused, without
// taking a way of the rim, is that program: refused as it was.
void same_as_before(Trial& trial, const Plan& plan, std::size_t stage) {
  if (!plan.rim || !trial.same || trial.same->stage != stage || plan.rim->taken()) return;
  trial.leads_out = trial.leads_out || trial.same->leads_out;
  std::rethrow_exception(trial.same->refusal);
}

// Compensated outline k as the tool runs along it, its nearly tangent runs fitted where the
// control's straight joins would cut past, and its leads; `reach` gathers what the path leaves out.
void plan_outline(Outlines& o, std::size_t k, const std::vector<Entity>& entities, double side, double r, Reach& reach,
                  LeadBudget& budget, const Plan& how, Trial& trial) {
  Outline& outline = o.list[k];
  const ReachBefore before(reach);
  const std::string name = element_name({o.firsts[k], o.firsts[k]});
  const Entity& first = entities[o.firsts[k]];
  if (const BorePlan bore = plan_bore_first(outline, entities, o.firsts[k], side, r, budget, reach, before);
      bore.got != BorePlan::NONE) {
    if (bore.got == BorePlan::FOUND) return;
    throw Refused(smaller_than_tool_message(name, first, 2 * r, bore.largest));
  }
  const std::size_t curves_before = reach.curves.size();
  std::vector<Entity> reached;
  try {
    reached = reachable(outline.path, o.firsts[k], entities, side, r, reach);
    outline.path = readable_words(fit_arcs(reached, side, r));
  } catch (const ValueError& e) {
    // Out of planning work: too large however this outline is planned.
    if (dynamic_cast<const PlanningSpent*>(&e)) throw;
    // A bore whose short chords the tool's corners swallow, or whose fitted words refuse, is milled
    // on the circle they hold.
    if (plan_bore(outline, entities, o.firsts[k], side, r, budget, reach, before, false).got == BorePlan::FOUND) return;
    if (dynamic_cast<const Unformed*>(&e)) trial.certain = true;
    throw;
  }
  same_as_before(trial, how, k);
  outline.path = split_straight_joins(std::move(outline.path), closed(outline.path), side, r);
  if (closed(outline.path) && !runs_round(outline.path, side, r) &&
      plan_bore(outline, entities, o.firsts[k], side, r, budget, reach, before, false).got == BorePlan::FOUND) {
    return;
  }
  // A round smaller than the tool left out and not formed by the path beside it: no lead changes
  // that the check refuses the program for it.
  if (reach.unformed && reach.refusal && unformed_round(reach, before.left_out, curves_before, side, r)) {
    trial.certain = true;
    throw Refused(*reach.refusal);
  }
  Pocket found = Pocket::TOO_TIGHT;
  if (leads_of(outline, k, entities, side, r, budget, trial, found)) return;
  const bool pocket = closed(outline.path) && side * area2(outline.path) > 0;
  trial.leads_out = true;
  if (how.along && plan_along(outline, entities, side, r, budget)) return;
  // A round bore no lead above fits is entered on a lead arc from its middle.
  const BorePlan bore = plan_bore(outline, entities, o.firsts[k], side, r, budget, reach, before);
  if (bore.got == BorePlan::FOUND) return;
  if (bore.got == BorePlan::TOO_LARGE) throw Refused(smaller_than_tool_message(name, first, 2 * r, bore.largest));
  // An element left out that the tool does not form is what stops it, not the leads.
  if (reach.unformed) throw Refused(*reach.refusal);
  if (const auto fits = pocket ? smaller_than_tool(outline.path, side, r) : std::nullopt) {
    throw Refused(smaller_than_tool_message(name, first, 2 * r, *fits));
  }
  if (found == Pocket::GAVE_UP) throw ValueError(gave_up_message(name, first));
  throw Refused(too_tight_message(name, first, 2 * r));
}

// Each compensated outline planned; a refusal is for the outline it came from.
void plan_compensated(Outlines& o, const std::vector<Entity>& entities, double side, double r, Reach& reach,
                      const Plan& how, Trial& trial) {
  LeadBudget budget(entities);
  for (std::size_t k = 0; k < o.list.size(); ++k) {
    budget.outline(o.firsts[k], k + 1 < o.firsts.size() ? o.firsts[k + 1] : entities.size());
    if (how.rim) how.rim->outline = k;
    trial.stage = k;
    const std::size_t left_before = reach.left_out.size(), curves_before = reach.curves.size();
    try {
      plan_outline(o, k, entities, side, r, reach, budget, how, trial);
    } catch (const ValueError&) {
      trial.outline = k;
      throw;
    }
    // A round smaller than the tool left out, and not formed by the path beside it: no path of the
    // tool forms it, so the check refuses the program for it however the outlines after it are
    // planned.
    if (reach.unformed && reach.refusal && unformed_round(reach, left_before, curves_before, side, r)) {
      trial.certain = true;
      throw Refused(*reach.refusal);
    }
  }
  trial.stage = o.list.size();
}

// The contour part: the outlines milled layer by layer with tool 1, the first compensated layer
// checked as a control runs it. `trial.ran`, where given, receives the outlines as written.
void write_contour(std::vector<std::string>& out, const Params& p, const std::vector<Entity>& entities,
                   std::size_t holes, const Plan& how, Trial& trial) {
  const auto zs = layers(p.depth, p.ap);
  const char* g = p.comp == Comp::LEFT ? "G41" : p.comp == Comp::RIGHT ? "G42" : nullptr;
  const double side = p.comp == Comp::LEFT ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
  const char* lead_g = side > 0 ? "G3" : "G2";
  const double r = std::fabs(p.tool_dia) / 2;
  Outlines outlines = outlines_of(entities);
  Reach reach;
  reach.by_rim = how.rim;
  if (g) {
    plan_compensated(outlines, entities, side, r, reach, how, trial);
    same_as_before(trial, how, outlines.list.size());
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
  if (g) judge_check_work(outlines.list, entities, side, r);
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
      if (const LayerFault fault = check_layer(text, entities, outlines.firsts, r, reach); fault.refusal) {
        trial.outline = fault.outline;
        // Another plan leads in or runs round a piece otherwise, but mills the same outlines: too
        // large to check again, after as long again.
        trial.certain = trial.certain || fault.too_large;
        std::rethrow_exception(fault.refusal);
      }
    }
  }
  out.insert(out.end(), {lift(), "M5 M9", "G91 G28 Z0.", "G90"});
  if (Ran* ran = trial.ran) ran->firsts = outlines.firsts, ran->outlines = outlines.list;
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

std::string program_of(const Result& job, const Plan& plan, Trial& trial) {
  if (!job.is_object()) throw ValueError(invalid_job_message());
  Params p = read_params(job);
  if (plan.tool_dia > 0) p.tool_dia = plan.tool_dia;
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  std::vector<Entity> read;
  const std::vector<Entity>& sent = plan.sent ? *plan.sent : (read = read_contour(contour));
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
  if (!entities.empty()) write_contour(out, p, entities, holes.size(), plan, trial);
  if (!holes.empty()) write_drilling(out, p, holes, entities.empty());
  out.push_back("M30");
  out.push_back("%");
  if (Ran* ran = trial.ran) {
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

}  // namespace werkkalk::cadnc
