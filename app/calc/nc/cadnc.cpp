#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_leads.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {


// Coordinates, Z, I/J, feeds and the peck keep a point on whole numbers and the sign of a
// negative zero ("-0.").
std::string fnum(double v) { return ncwords::word(v, {4, true, true}); }
// "X.. Y.." of a point.
std::string xy(double x, double y) {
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
  if (!(count <= MAX_LAYERS)) {
    throw ValueError("Zu viele Zustelllagen (mehr als " + num::fmt_int(MAX_LAYERS) + ") — Zustellung ap vergrößern.");
  }
  std::vector<double> out;
  double z = 0;
  while (z < depth - 1e-9 && out.size() <= static_cast<std::size_t>(MAX_LAYERS)) {
    z = std::min(depth, z + step);
    out.push_back(num::round_to(-z, 4));
  }
  if (out.empty()) out.push_back(-0.0);
  return out;
}

std::string arc_block(const char* g, const Entity& e, const std::string& f) {
  return std::string(g) + " " + xy(e.x2, e.y2) + " I" + fnum(e.cx - e.x1) + " J" + fnum(e.cy - e.y1) + f;
}

}  // namespace

std::string generate(const Result& job) {
  if (!job.is_object()) throw ValueError("Ungültiger Auftrag: JSON-Objekt erwartet.");
  const Params p = read_params(job);
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  std::vector<Entity> entities;
  entities.reserve(contour.size());
  if (!contour.empty()) {
    const std::string type = type_of(contour[0]);
    coord(contour[0], "x1", type);  // the start point is written first
    coord(contour[0], "y1", type);
  }
  for (const auto& e : contour) entities.push_back(read_entity(e));
  std::vector<std::pair<double, double>> holes;
  for (const auto& d : drills) holes.emplace_back(coord(d, "x", "?"), coord(d, "y", "?"));

  std::vector<std::string> out = {"%", "O1000 (WERKKALK)"};
  // A control may be left in inches, another plane, incremental, feed per revolution or another
  // work offset.
  if (!entities.empty() || !holes.empty()) out.push_back(ncprogram::FANUC_MILL_MODES);
  bool at_change_height = false;  // each tool part ends at the tool-change height
  const auto tool_change = [&](const std::string& block) {
    if (!at_change_height) out.insert(out.end(), {"G91 G28 Z0.", "G90"});
    out.push_back(block);
  };
  if (!entities.empty()) {
    const auto zs = layers(p.depth, p.ap);
    const char* g = p.comp == "left" ? "G41" : p.comp == "right" ? "G42" : nullptr;
    const double side = p.comp == "left" ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
    const char* lead_g = side > 0 ? "G3" : "G2";
    for (std::size_t i = 1; i < entities.size(); ++i) {
      if (!entities[i].has_start) entities[i].x1 = entities[i - 1].x2, entities[i].y1 = entities[i - 1].y2;
    }
    // Outlines in drawing order; with compensation each gets its leads.
    std::vector<Outline> outlines;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (i == 0 || separate(entities[i - 1], entities[i])) outlines.push_back({});
      outlines.back().path.push_back(entities[i]);
    }
    double lines_per_layer = 0;
    const double r = std::fabs(p.tool_dia) / 2;
    double budget = CLEARANCE_BUDGET;
    for (Outline& o : outlines) {
      if (g) {
        // A pocket too small for a lead beside the wall is entered from its middle.
        const bool pocket = closed(o.path) && side * area2(o.path) > 0;
        if (!plan(o, entities, side, r, budget) && !(pocket && plan_pocket(o, entities, side, r, budget))) {
          throw ValueError(TOO_TIGHT);
        }
      } else {
        o.leads.plunge = {o.path.front().x1, o.path.front().y1};
      }
      lines_per_layer += static_cast<double>(o.path.size()) + (g ? 7 : 3) + (o.leads.feed_to ? 1 : 0);
    }
    if (static_cast<double>(zs.size()) * lines_per_layer + static_cast<double>(holes.size()) + 40 > MAX_LINES) {
      throw ValueError("Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
    }
    out.push_back(g ? std::string("(KONTUR ") + g + ")" : "(KONTUR MITTIG)");
    tool_change("T1 M6 (VHM SCHAFTFRAESER D" + n(p.tool_dia) + ")");
    out.push_back("S" + std::to_string(p.s) + " M3");
    out.push_back("G90 G0 " + xy(outlines[0].leads.plunge.x, outlines[0].leads.plunge.y));
    out.push_back("G0 G43 H1 Z5. M8");
    const std::string plunge_f = " F" + fnum(num::round_to(p.f / 3, 1));
    const std::string f = " F" + fnum(p.f);
    for (const double z : zs) {
      for (const Outline& o : outlines) {
        // Never feed through the part to the next outline: lift, move rapid, plunge again.
        const Leads& l = o.leads;
        out.push_back("G0 Z5.");
        out.push_back("G0 " + xy(l.plunge.x, l.plunge.y));
        out.push_back("G1 Z" + fnum(z) + plunge_f);
        if (l.feed_to) out.push_back("G1 " + xy(l.feed_to->x, l.feed_to->y) + f);
        if (g) {
          out.push_back(std::string("G1 ") + g + " D1 " + xy(l.start.x, l.start.y) + f);
          const Entity& first = o.path.front();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, l.start.x, l.start.y, first.x1, first.y1,
                                                    l.in_centre.x, l.in_centre.y}, f)
                               : "G1 " + xy(first.x1, first.y1) + f);
        }
        for (const Entity& e : o.path) {
          out.push_back(e.line ? "G1 " + xy(e.x2, e.y2) + f : arc_block(e.cw ? "G2" : "G3", e, f));
        }
        if (g) {
          const Entity& last = o.path.back();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, last.x2, last.y2, l.end.x, l.end.y,
                                                    l.out_centre.x, l.out_centre.y}, f)
                               : "G1 " + xy(l.end.x, l.end.y) + f);
          out.push_back("G1 G40 " + xy(l.leave.x, l.leave.y));
        }
      }
    }
    out.insert(out.end(), {"G0 Z5.", "M5 M9", "G91 G28 Z0.", "G90"});
    at_change_height = true;
  }
  if (!holes.empty()) {
    out.push_back("(BOHREN D" + n(p.drill_d) + " - " + std::to_string(holes.size()) + " LOECHER)");
    tool_change("T2 M6 (BOHRER D" + n(p.drill_d) + ")");
    out.push_back("S" + std::to_string(p.drill_s) + " M3");
    out.push_back("G0 G43 H2 Z5. M8");
    out.push_back("G90");
    out.push_back("G0 " + xy(holes[0].first, holes[0].second));
    const std::string zd = fnum(-p.drill_depth);
    if (p.peck > 0) {
      out.push_back("G83 Z" + zd + " R5. Q" + fnum(p.peck) + " F" + fnum(p.drill_f));
    } else {
      out.push_back("G81 Z" + zd + " R5. F" + fnum(p.drill_f));
    }
    for (std::size_t i = 1; i < holes.size(); ++i) {
      out.push_back(xy(holes[i].first, holes[i].second));
    }
    out.insert(out.end(), {"G80", "G0 Z5.", "M5 M9", "G91 G28 Z0.", "G90"});
  }
  out.push_back("M30");
  out.push_back("%");
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace werkkalk::cadnc
