/*
 * Generates programs that cut a keyway into a bore with a tool that does not turn: the spindle is
 * oriented once, and each stroke feeds the edge down through the part at a deeper X, backs off,
 * then rapids up. strokes() checks the parameters and builds a Plan; plan() turns it into travel
 * and time figures, and the Fanuc, Siemens and Heidenhain writers emit the same moves in each
 * dialect's syntax. schema_svg draws a cross-section from the sizes alone, without a Plan.
 */
#include "calc/nc/writers/broach.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::broach {

namespace {

// This module's number word: three decimals.
std::string w(double x) { return ncwords::word(x, ncwords::Style{3}); }
// Three-decimal ISO words with a point on whole values, for the Fanuc lines.
std::string iso(double x) { return ncwords::iso_word(x, 3); }
// Three-decimal words that always carry a sign, as the Heidenhain lines use.
std::string plus(double x) { return ncwords::signed_word(x, 3); }

// The tool must not turn: its edge is set to face +X, the keyway's side of the bore, with the
// spindle stopped at this angle.
constexpr char EDGE_NOTE[] = "SCHNEIDE ZEIGT NACH +X - SPINDEL AUF 0 GRAD ORIENTIERT, DREHT NICHT";
constexpr char ORIENT_NOTE[] = "SPINDEL AUF 0 GRAD ORIENTIEREN";

// The control places the spindle axis at X, the edge stands off it. The head says exactly where
// the work offset goes so the first stroke takes one chip: on the bore centre when the edge's
// distance is known (X is then the spindle axis), else that distance behind the centre toward
// -X (X is then the edge). `datum` names the offset, `num` writes the dialect's numbers.
std::vector<std::string> offset_notes(const Params& p, double wall_x, const std::string& datum,
                                      std::string (*num)(double)) {
  // The wall X is written with the caller's number function, so the note matches the dialect of
  // the program around it.
  if (p.edge_r) {
    return {datum + ": X0 Y0 = BOHRUNGSMITTE, X = SPINDELACHSE",
            "SCHNEIDE " + w(*p.edge_r) + " MM VOR DER SPINDELACHSE: BEI X" + num(wall_x) +
                " LIEGT SIE AN DER BOHRUNGSWAND"};
  }
  return {datum + ": Y0 = BOHRUNGSMITTE, X0 = BOHRUNGSMITTE MINUS ABSTAND SCHNEIDE-SPINDELACHSE",
          "DANN IST X DIE SCHNEIDKANTE: BEI X" + num(wall_x) + " LIEGT SIE AN DER BOHRUNGSWAND"};
}

// One cutting stroke: its 1-based number, the keyway depth it reaches and the X it runs at.
struct Stroke {
  std::int64_t i;
  double depth;
  double x;
};

// The pass count, the strokes in order, the X where the edge meets the wall, the stroke's start
// and end Z, the X it backs off to and the Z it rapids to.
struct Plan {
  std::int64_t n;
  std::vector<Stroke> strokes;
  double wall_x, z_start, z_end, free_x, safe_z;
};

void check(const Params& p) {
  // edge_r enters the list as 0 when it is not given.
  ncprogram::require_values({p.bore_d, p.keyway_w, p.keyway_depth, p.workpiece_length, p.stock_per_pass, p.approach,
                             p.retract, p.feed_cut, p.edge_r.value_or(0)});
}

Plan strokes(const Params& p) {
  check(p);
  Plan s;
  // The pass count is taken before the feed test, so a bad depth or stock is reported first.
  s.n = calc_passes(p.keyway_depth, p.stock_per_pass);
  if (!(p.feed_cut > 0)) throw ValueError("Vorschub muss > 0 sein");
  // The spindle axis stays inside the bore at every stroke, so the holder can enter it.
  if (p.edge_r && !(*p.edge_r > p.keyway_depth && *p.edge_r < p.bore_d)) {
    throw ValueError(
        "Abstand der Schneide zur Spindelachse muss größer als die Nuttiefe und kleiner als der Bohrungs-Ø sein.");
  }
  // X of the edge at the bore wall: the spindle axis that far behind it when the edge's
  // distance is known, the edge itself otherwise.
  const double behind = p.edge_r.value_or(0);
  // Bore 30 with edge_r 20 gives wall_x = 15 - 20 = -5; without edge_r it is 15.
  s.wall_x = p.bore_d / 2 - behind;
  for (std::int64_t i = 1; i <= s.n; ++i) {
    const double depth = ncprogram::pass_depth(i, s.n, p.stock_per_pass, p.keyway_depth);
    // Each stroke's X is the wall X plus the depth that pass reaches: a 2 mm pass in a 30 mm bore
    // without edge_r runs at X17.
    s.strokes.push_back({i, depth, s.wall_x + depth});
  }
  s.z_start = p.approach;
  // Length 40 and retract 2 give a stroke end at Z-42.
  s.z_end = -(p.workpiece_length + p.retract);
  // Off the wall toward the bore's centre for the way back: 1 mm, but never past the centre's
  // near half in a tiny bore. The edge clears at feed: it is below the part's top, where no
  // rapid goes sideways.
  s.free_x = s.wall_x - std::min(1.0, p.bore_d / 4);
  // The rapid level sits 20 mm above the stroke start.
  s.safe_z = s.z_start + 20;
  return s;
}

}  // namespace

std::int64_t calc_passes(double keyway_depth, double stock_per_pass) {
  return ncprogram::pass_count(keyway_depth, stock_per_pass, "Tiefe und Spanabtrag müssen > 0 sein");
}

Result plan(const Params& p) {
  const Plan s = strokes(p);
  const double n = static_cast<double>(s.n);
  const double travel = p.workpiece_length + p.approach + p.retract;
  // Each stroke cuts length plus approach at the feed in mm/min: length 40, approach 5, 4 passes
  // at 100 give 45 * 4 / 100 * 60 = 108 s.
  const double cut_s = (p.workpiece_length + p.approach) * n / p.feed_cut * 60;
  const double return_s = (p.workpiece_length + p.retract) * n / 2000 * 60;  // return at a fixed 2000 mm/min
  const double total_s = cut_s + return_s;
  Result r;
  r["passes"] = s.n;
  r["actual_depth"] = num::round_to(s.strokes.back().depth, 4);
  r["travel_per_pass_mm"] = num::round_to(travel, 2);
  // Each pass counts its travel twice, down and back.
  r["total_travel_mm"] = num::round_to(travel * n * 2, 1);
  r["estimated_time_s"] = num::round_to(total_s, 1);
  r["estimated_time_min"] = num::round_to(total_s / 60, 2);
  r["feed_cut"] = p.feed_cut;
  return r;
}

std::string fanuc(const Params& p) {
  const Plan s = strokes(p);
  ncprogram::Lines out;
  // The tool number serves as both the T word and the H length offset.
  const std::string t = std::to_string(p.tool);
  ncprogram::fanuc_begin(out, ncprogram::o_number(p.program_no, 1),
                         "KEILNUT-RAEUMEN B" + w(p.bore_d) + " W" + w(p.keyway_w));
  out.push(std::string("(") + EDGE_NOTE + ")");
  for (const auto& note : offset_notes(p, s.wall_x, "G54", iso)) out.push("(" + note + ")");
  out.push("G21 G90 G94 G54 G17");
  ncprogram::fanuc_tool_change(out, "T" + t + " M06 (KEILNUT-RAEUMWERKZEUG)");
  // The spindle is oriented before any move into the bore, so the edge faces +X on every stroke.
  out.push(std::string("M19 R0. (") + ORIENT_NOTE + ")");
  out.append({"G00 X0. Y0.", "G00 G43 H" + t + " Z" + iso(s.safe_z), "M08 (KUEHLUNG AN)"});
  for (const auto& k : s.strokes) {
    out.push(fmt::format("(PASS {}/{}  TIEFE {} mm)", k.i, s.n, w(k.depth)));
    // Per stroke: rapid to the stroke's X above the part, feed through to z_end, feed off the wall
    // to free_x, rapid up to safe_z.
    out.push("G00 X" + iso(k.x) + " Z" + iso(s.z_start));
    out.push("G01 Z" + iso(s.z_end) + " F" + iso(p.feed_cut));
    out.push("G01 X" + iso(s.free_x) + " (FREI)");
    out.push("G00 Z" + iso(s.safe_z) + " (RUECKZUG)");
  }
  out.append({"M09 (KUEHLUNG AUS)", "G00 Z100. (PARK)", "M05"});
  ncprogram::fanuc_end(out);
  return out.join();
}

std::string siemens(const Params& p) {
  const Plan s = strokes(p);
  ncprogram::Lines out;
  ncprogram::siemens_begin(out, p.program_name.value_or("RAEUMEN"), "KEILNUT-RAEUMEN");
  out.append({"; BORE=" + w(p.bore_d) + " KEYWAY_W=" + w(p.keyway_w) + " DEPTH=" + w(p.keyway_depth),
              std::string("; ") + EDGE_NOTE});
  for (const auto& note : offset_notes(p, s.wall_x, "G54", w)) out.push("; " + note);
  out.push("G54 G90 G17 G710 G94");
  // D1 selects the tool's first cutting edge offset.
  ncprogram::siemens_tool_change(out, fmt::format("T{} D1 M6", p.tool));
  out.push(std::string("SPOS=0 ; ") + ORIENT_NOTE);
  out.append({"G0 X0 Y0 Z" + w(s.safe_z), "M08"});
  for (const auto& k : s.strokes) {
    out.push(fmt::format("; PASS {}/{}", k.i, s.n));
    out.push("G0 X" + w(k.x) + " Z" + w(s.z_start));
    out.push("G1 Z" + w(s.z_end) + " F" + w(p.feed_cut));
    out.push("G1 X" + w(s.free_x));
    out.push("G0 Z" + w(s.safe_z));
  }
  out.append({"M09", "G0 Z100", "M05", "M30"});
  return out.join();
}

std::string heidenhain(const Params& p) {
  const Plan s = strokes(p);
  ncprogram::Lines out;
  ncprogram::Heidenhain h(out);
  h.begin(p.program_name.value_or("RAEUMEN"), "RAEUMEN");
  // The blank spans X and Y from -50 to +50 and Z from -50 up to the rapid level, whatever the
  // bore size.
  h.line("BLK FORM 0.1 Z X-50 Y-50 Z-50");
  h.line("BLK FORM 0.2 X+50 Y+50 Z" + plus(s.safe_z));
  h.line("; KEILNUT RAEUMEN  BORE=" + w(p.bore_d) + "  W=" + w(p.keyway_w));
  h.line(std::string("; ") + EDGE_NOTE);
  for (const auto& note : offset_notes(p, s.wall_x, "BEZUGSPUNKT", plus)) h.line("; " + note);
  h.line("TOOL CALL " + std::to_string(p.tool) + " Z");
  h.line("CYCL DEF 13.0 ORIENTIERUNG");
  h.line("CYCL DEF 13.1 WINKEL 0");
  // Cycle 13 sets the angle, and M19 turns the spindle to it on this first move.
  h.line("L X+0 Y+0 R0 FMAX M19");
  h.line("L Z" + plus(s.safe_z) + " R0 FMAX M8");
  for (const auto& k : s.strokes) {
    h.line(fmt::format("; PASS {}/{}", k.i, s.n));
    h.line("L X" + plus(k.x) + " R0 FMAX");
    h.line("L Z" + plus(s.z_start) + " R0 FMAX");
    h.line("L Z" + plus(s.z_end) + " R0 F" + w(p.feed_cut));
    h.line("L X" + plus(s.free_x) + " R0 F" + w(p.feed_cut));
    h.line("L Z" + plus(s.safe_z) + " R0 FMAX");
  }
  h.line("L Z+100 R0 FMAX M5 M9");
  h.end();
  return out.join();
}

std::string schema_svg(std::optional<double> bore_d, std::optional<double> keyway_w, std::optional<double> keyway_depth) {
  const auto size = [](std::optional<double> v, double fallback) {
    // Missing, non-finite or non-positive sizes fall back to 30, 8 and 4, so a sketch always
    // renders.
    return v && std::isfinite(*v) && *v > 0 ? *v : fallback;
  };
  const double bore = size(bore_d, 30), width = size(keyway_w, 8), depth = size(keyway_depth, 4);
  // The bore is always drawn 130 units across, so r is 65 and the circle's top is at y 65; bore 30
  // with keyway 8 gives scale 4.33 and a keyway 34.7 wide.
  const double scale = 130 / bore;
  const double r = bore / 2 * scale;
  const double kw = width * scale, kd = depth * scale;
  const auto f = [](double v) { return num::fmt_fixed(v, 1); };
  const double top = 130 - r;
  // The keyway is centred on the circle's x 190 and rises from its top toward smaller y.
  const double xl = 190 - kw / 2, xr = 190 + kw / 2;
  const std::string font = R"(font-family="ui-monospace,monospace")";
  const std::string arrows = R"~(marker-start="url(#arrEndS)" marker-end="url(#arrEndS)")~";
  std::string o =
      R"(<svg viewBox="0 0 380 260" xmlns="http://www.w3.org/2000/svg" style="background:#1a1f2e;border-radius:8px;max-width:100%;height:auto">)";
  o += R"(<defs><marker id="arrEndS" markerWidth="10" markerHeight="10" refX="9" refY="5" orient="auto">)"
       R"(<path d="M0,1 L9,5 L0,9 z" fill="#356692"/></marker></defs>)";
  o += "<!-- Bohrung -->";
  o += fmt::format(R"(<circle cx="190" cy="130" r="{}" fill="none" stroke="#fff" stroke-width="2"/>)", f(r));
  o += "<!-- Keilnut oben in der Bohrung -->";
  o += fmt::format(R"~(<path d="M{0},{1} L{0},{2} L{3},{2} L{3},{1}" fill="rgba(242,88,27,.15)" stroke="#f2581b" stroke-width="2"/>)~",
                   f(xl), f(top), f(top - kd), f(xr));
  o += "<!-- Mittellinien -->";
  o += R"(<line x1="190" y1="20" x2="190" y2="240" stroke="#356692" stroke-width="0.5" stroke-dasharray="6 3"/>)";
  o += R"(<line x1="40" y1="130" x2="340" y2="130" stroke="#356692" stroke-width="0.5" stroke-dasharray="6 3"/>)";
  o += "<!-- Bemaßung Ø Bohrung -->";
  o += fmt::format(R"(<line x1="{}" y1="230" x2="{}" y2="230" stroke="#356692" stroke-width="1" {}/>)", f(190 - r),
                   f(190 + r), arrows);
  o += fmt::format(R"(<text x="190" y="248" text-anchor="middle" fill="#fff" font-size="13" {}>ØA = {} mm</text>)", font,
                   w(bore));
  o += "<!-- Bemaßung Keilnut Breite -->";
  // The width label sits 8 units beyond the keyway's far end.
  o += fmt::format(R"(<text x="190" y="{}" text-anchor="middle" fill="#f2581b" font-size="12" {}>B = {}</text>)",
                   f(top - kd - 8), font, w(width));
  o += "<!-- Bemaßung Tiefe -->";
  o += fmt::format(R"(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" stroke="#356692" stroke-width="1" {3}/>)", f(xr + 14),
                   f(top), f(top - kd), arrows);
  o += fmt::format(R"(<text x="{}" y="{}" fill="#fff" font-size="12" {}>T = {}</text>)", f(xr + 22),
                   f(top - kd / 2 + 4), font, w(depth));
  o += "<!-- Beschriftung -->";
  o += fmt::format(R"(<text x="30" y="30" fill="#aaa" font-size="11" {}>KEILNUT</text>)", font);
  o += fmt::format(R"(<text x="30" y="45" fill="#aaa" font-size="11" {}>QUERSCHNITT</text>)", font);
  o += "</svg>";
  return o;
}

}  // namespace werkkalk::broach
