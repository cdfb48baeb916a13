#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_leads.hpp"
#include "calc/nc/cadnc_replay.hpp"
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

// Deepest cut past the drawing, or stock left on an entity taken out of the path, that a
// program may keep: the program's own rounding and the replay's sampling stay below it.
constexpr double MOST_FAULT = 0.005;
// Points the check of one compensated layer may test: a second or two of work. A larger drawing
// is refused rather than checked for minutes.
constexpr double MOST_SAMPLES = 2e7;
// Most entities taken out of one drawing's paths before it is refused.
constexpr std::size_t MOST_DROPS = 100;

// A drawn entity or run of joined entities as the page counts them, from 1: "3", "3–5".
std::string element_name(std::pair<std::size_t, std::size_t> drawn) {
  std::string name = std::to_string(drawn.first + 1);
  if (drawn.second != drawn.first) name += "–" + std::to_string(drawn.second + 1);
  return name;
}

std::string swallowed_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + " ist kürzer, als die Innenecke beim Fräserradius " + ncwords::word(r) +
         " mm wegnimmt — der Fräser erreicht es nicht; kleineren Fräser wählen.";
}

std::string small_arc_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + ": Innenbogen R" + ncwords::word(std::hypot(e.x1 - e.cx, e.y1 - e.cy)) +
         " ist nicht größer als der Fräserradius " + ncwords::word(r) + " mm — kleineren Fräser wählen.";
}

std::string too_tight_message(const std::string& element, const Entity& e) {
  return "Kontur ab Element " + element + at_text(e) +
         " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur — kleineren Fräser "
         "wählen.";
}

std::string fault_message(const std::string& element, const Entity& e, double r) {
  return "Element " + element + at_text(e) + ": die Radiuskorrektur mit Fräserradius " + ncwords::word(r) +
         " mm verletzt dort die Kontur — kleineren Fräser wählen.";
}

// The entities a compensated path leaves out because the tool cannot run along them, and the
// refusal the first of them gives where the program without them does not hold.
struct Unreached {
  std::vector<Entity> drawn;
  std::optional<std::string> refusal;
};

// The outline (its first entity the drawing's `first`) with pieces on one line or circle joined
// and the entities the tool cannot run along taken out, its neighbours run on to where they meet.
// Throws the refusal where an entity cannot be taken out.
std::vector<Entity> reachable(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                              double side, double r, Unreached& unreached) {
  Joined j = join(outline, first);
  const bool loop = closed(j.path);
  for (std::size_t drops = 0;; ++drops) {
    const auto u = unreachable(j.path, loop, side, r);
    if (!u) break;
    const auto [from, to] = j.drawn[u->index];
    const Entity& e = drawing[from];
    const std::string name = element_name(j.drawn[u->index]);
    const std::string refusal = u->arc ? small_arc_message(name, e, r) : swallowed_message(name, e, r);
    if (!unreached.refusal) unreached.refusal = refusal;
    for (std::size_t i = from;; i = i + 1 < first + outline.size() ? i + 1 : first) {  // a run may close the loop
      unreached.drawn.push_back(drawing[i]);
      if (i == to) break;
    }
    if (drops >= MOST_DROPS || !drop(j.path, u->index, loop)) throw ValueError(refusal);
    j.drawn.erase(j.drawn.begin() + static_cast<std::ptrdiff_t>(u->index));
  }
  return j.path;
}

// A compensated layer is handed out only when a control runs every block of it, cuts nowhere
// more than MOST_FAULT past the drawing, and cuts the entities the path leaves out anyway.
void check_replay(const std::string& layer, const std::vector<Entity>& drawing, double r, const Unreached& unreached) {
  const Replay run = replay(layer, r);
  std::vector<Piece> pieces;
  pieces.reserve(drawing.size());
  for (const Entity& e : drawing) pieces.push_back(piece_of(e));
  const auto refuse = [&](Vec at, std::optional<std::size_t> hit, Refusal::Kind kind) {
    if (unreached.refusal) throw ValueError(*unreached.refusal);
    std::size_t i = 0;
    if (hit) {
      i = *hit;
    } else {
      for (std::size_t k = 1; k < drawing.size(); ++k)
        if (distance(drawing[k], at) < distance(drawing[i], at)) i = k;
    }
    const std::string name = element_name({i, i});
    if (kind == Refusal::SMALL_ARC) throw ValueError(small_arc_message(name, drawing[i], r));
    if (kind == Refusal::SWALLOWED) throw ValueError(swallowed_message(name, drawing[i], r));
    throw ValueError(fault_message(name, drawing[i], r));
  };
  if (!run.refusals.empty()) refuse(run.refusals.front().at, std::nullopt, run.refusals.front().kind);
  std::vector<Piece> left_out;
  for (const Entity& e : unreached.drawn) left_out.push_back(piece_of(e));
  double work = 0;
  for (const Piece& p : run.path)
    if (p.z < 0) work += samples(p);
  for (const Piece& p : left_out) work += samples(p);
  if (work > MOST_SAMPLES) throw ValueError(TOO_LARGE_TO_CHECK);
  const Gouge cut = gouge(pieces, run.path, r);
  if (cut.depth > MOST_FAULT) refuse(cut.at, cut.piece, Refusal::NEVER_MEET);
  if (stock_on(left_out, run.path, r) > MOST_FAULT) throw ValueError(*unreached.refusal);
}

}  // namespace

std::string generate(const Result& job) {
  if (!job.is_object()) throw ValueError("Ungültiger Auftrag: JSON-Objekt erwartet.");
  const Params p = read_params(job);
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  std::vector<Entity> entities = read_contour(contour);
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
    // Outlines in drawing order; with compensation each gets its leads.
    std::vector<Outline> outlines;
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (i == 0 || separate(entities[i - 1], entities[i])) outlines.push_back({}), firsts.push_back(i);
      outlines.back().path.push_back(entities[i]);
    }
    double lines_per_layer = 0;
    const double r = std::fabs(p.tool_dia) / 2;
    double budget = CLEARANCE_BUDGET;
    Unreached unreached;
    for (std::size_t k = 0; k < outlines.size(); ++k) {
      Outline& o = outlines[k];
      if (g) {
        o.path = reachable(o.path, firsts[k], entities, side, r, unreached);
        // A pocket too small for a lead beside the wall is entered from its middle.
        const bool pocket = closed(o.path) && side * area2(o.path) > 0;
        if (!plan(o, entities, side, r, budget) && !(pocket && plan_pocket(o, entities, side, r, budget))) {
          throw ValueError(too_tight_message(element_name({firsts[k], firsts[k]}), entities[firsts[k]]));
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
    for (std::size_t layer = 0; layer < zs.size(); ++layer) {
      const double z = zs[layer];
      const std::size_t layer_start = out.size();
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
      if (g && layer == 0) {
        // Every layer runs the same path: the first is replayed as a control runs it.
        std::string layer;
        for (std::size_t i = layer_start; i < out.size(); ++i) layer += out[i] + "\n";
        check_replay(layer, entities, r, unreached);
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
