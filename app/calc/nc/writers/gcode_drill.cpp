/*
 * Writes a drilling program for a list of hole positions in one of three dialects: Fanuc canned
 * cycles, SINUMERIK modal MCALL cycles, or Heidenhain CYCL DEF cycles with Q parameters. generate
 * picks the dialect's writer and, if no cycle is given, that dialect's first listed cycle. Each
 * writer checks its cycle name and the inputs, then runs the shared height check in detail. It
 * then builds the cycle words and hands them to the matching detail::*_program routine, which lays
 * out tool change, approach, one cycle position per hole and retract. counterpart and holds_dwell
 * map a cycle between dialects and tell which cycles carry a dwell.
 */
#include "calc/nc/writers/gcode_drill.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "calc/common/errors.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::gcode_drill {

// The first entry of each list is the cycle generate uses when Params::cycle is empty.
const std::map<std::string, std::vector<std::string>, std::less<>> CYCLES = {
    {"fanuc", {"G81", "G82", "G83"}},
    {"siemens", {"CYCLE81", "CYCLE82", "CYCLE83"}},
    {"heidenhain", {"BOHREN", "TIEFLOCH"}},
};

// Each row holds one cycle in all three dialects, in the column order of COUNTERPART_DIALECTS.
const std::array<std::array<std::string_view, 3>, 3> COUNTERPARTS = {{
    {"G81", "CYCLE81", "BOHREN"},
    {"G82", "CYCLE82", "BOHREN"},
    {"G83", "CYCLE83", "TIEFLOCH"},
}};

// Returns nullopt for a cycle found in no row. A dialect not in COUNTERPART_DIALECTS leaves column
// 0.
std::optional<std::string> counterpart(std::string_view dialect, std::string_view cycle, bool dwell) {
  std::size_t column = 0;
  for (std::size_t c = 0; c < COUNTERPART_DIALECTS.size(); ++c)
    if (COUNTERPART_DIALECTS[c] == dialect) column = c;
  std::optional<std::string> found;
  for (const auto& row : COUNTERPARTS) {
    if (std::find(row.begin(), row.end(), cycle) == row.end()) continue;
    // BOHREN stands in two rows: the first drills through, the second dwells.
    if (!found || dwell) found = std::string(row[column]);
  }
  return found;
}

// True for every name except G81, G83 and CYCLE81, so both Heidenhain cycles and CYCLE83 count as
// dwelling. They write a bottom dwell (Q211, the CYCLE83 dwell argument).
bool holds_dwell(std::string_view cycle) { return cycle != "G81" && cycle != "G83" && cycle != "CYCLE81"; }

namespace {

using ncprogram::Lines;
using ncwords::int_word;

std::string xy(double x, double y) { return ncwords::pair('X', x, 'Y', y); }
std::string hxy(double x, double y) { return ncwords::signed_pair('X', x, 'Y', y); }

// `pecking`: a cycle whose infeed the control reads from `peck`.
void check(const Params& p, bool pecking) {
  // The program writers take points.front() for the approach, so an empty list must stop here.
  if (p.points.empty()) throw ValueError("Keine Bohrungen angegeben");
  ncprogram::require_values({p.z_top, p.z_depth, p.r_plane, p.feed, p.rpm, p.peck, p.dwell_s});
  for (const auto& h : p.points) ncprogram::require_values({h.x, h.y});
  if (!(p.feed > 0)) throw ValueError("Vorschub muss > 0 sein");
  // The peck is checked only for a pecking cycle; other cycles ignore it.
  if (pecking && !(p.peck > 0)) throw ValueError(NO_PECK);
}

detail::Pattern pattern(const Params& p) { return {p.points, p.z_top, p.r_plane, p.rpm, p.tool}; }

std::string fanuc(const Params& p, const std::string& cycle) {
  if (cycle != "G81" && cycle != "G82" && cycle != "G83") throw ValueError("Zyklus: G81 / G82 / G83");
  check(p, cycle == "G83");
  detail::check_heights("fanuc", pattern(p), p.z_depth, p.dwell_s);
  using ncwords::iso_word;
  std::string words;
  // G82's P word is the dwell in milliseconds: 0.5 s gives P500.
  if (cycle == "G81") words = fmt::format("Z{} R{} F{}", iso_word(p.z_depth), iso_word(p.r_plane), iso_word(p.feed));
  else if (cycle == "G82")
    words = fmt::format("Z{} R{} P{} F{}", iso_word(p.z_depth), iso_word(p.r_plane), int_word(p.dwell_s * 1000),
                        iso_word(p.feed));
  else
    words = fmt::format("Z{} Q{} R{} F{}", iso_word(p.z_depth), iso_word(p.peck), iso_word(p.r_plane),
                        iso_word(p.feed));
  return detail::fanuc_program(pattern(p), ncprogram::o_number(p.program_no, 1), "BOHREN BHC", cycle, words);
}

std::string siemens(const Params& p, const std::string& cycle) {
  if (cycle != "CYCLE81" && cycle != "CYCLE82" && cycle != "CYCLE83")
    throw ValueError("Zyklus: CYCLE81 / CYCLE82 / CYCLE83");
  // The cycle depth stays absolute while the surface argument is this fixed reference. The R plane
  // turns into a safety distance above or below it.
  constexpr double reference = detail::SIEMENS_SURFACE;
  const double distance = detail::siemens_distance(p.r_plane);
  check(p, cycle == "CYCLE83");
  detail::check_heights("siemens", pattern(p), p.z_depth, p.dwell_s);
  const std::string head =
      fmt::format("{}, {}, {}, {}, 0", _fmt(p.z_top), _fmt(reference), _fmt(distance), _fmt(p.z_depth));
  std::string call;
  if (cycle == "CYCLE81") call = fmt::format("MCALL CYCLE81({})", head);
  else if (cycle == "CYCLE82") call = fmt::format("MCALL CYCLE82({}, {})", head, _fmt(p.dwell_s));
  else {
    // The first infeed is an absolute depth measured from the reference plane.
    const double first_depth = p.z_depth < reference ? reference - p.peck : reference + p.peck;
    call = fmt::format("MCALL CYCLE83({}, {}, 0, {}, {}, 0.5, 1, 1)", head, _fmt(first_depth), _fmt(p.peck),
                       _fmt(p.dwell_s));
  }
  return detail::siemens_program(pattern(p), p.program_name.value_or("BOHREN"), "BOHREN BHC", call,
                                 fmt::format("F{}", _fmt(p.feed)));
}

std::string heidenhain(const Params& p, const std::string& cycle) {
  if (cycle != "BOHREN" && cycle != "TIEFLOCH") throw ValueError("Zyklus: BOHREN (200) / TIEFLOCH (203)");
  const bool deep = cycle == "TIEFLOCH";
  check(p, deep);
  detail::check_heights("heidenhain", pattern(p), p.z_depth, p.dwell_s);
  // BOHREN gets the full depth as its infeed, so it plunges once. A depth of −12 gives Q202 12.
  const std::string infeed = deep ? _fmt(p.peck) : _fmt(std::fabs(p.z_depth));
  std::vector<ncprogram::QParam> q = {
      {"Q200", _fmt_signed(p.r_plane), "SICHERHEITS-ABST."},
      {"Q201", _fmt_signed(p.z_depth), "TIEFE"},
      {"Q206", _fmt(p.feed), "VORSCHUB TIEFENZUST."},
      {"Q202", infeed, "ZUSTELL-TIEFE"},
      {"Q210", "0", "VERWEILZEIT OBEN"},
      {"Q203", "+0", "KOOR. OBERFLAECHE"},
      {"Q204", _fmt_signed(p.z_top), "2. SICHERHEITS-ABST."},
  };
  if (deep) {
    q.push_back({"Q212", "0", "ABNAHME"});
    q.push_back({"Q213", "0", "ANZ. SPANBRUECHE"});
    // The three extra 203 parameters are all zero.
    q.push_back({"Q205", "0", "MIN. ZUSTELL-TIEFE"});
  }
  q.push_back({"Q211", _fmt(p.dwell_s), "VERWEILZEIT UNTEN"});
  return detail::heidenhain_program(pattern(p), p.program_name.value_or("BOHREN"), "BOHREN",
                                    deep ? "CYCL DEF 203 UNIVERSAL-BOHREN" : "CYCL DEF 200 BOHREN", q);
}

}  // namespace

std::string generate(std::string_view dialect, const Params& p) {
  const auto it = CYCLES.find(dialect);
  if (it == CYCLES.end()) throw ValueError("Unbekannter Dialekt: " + std::string(dialect));
  // The cycle is not checked against the list here; each writer refuses names outside its own
  // dialect.
  const std::string cycle = p.cycle.empty() ? it->second.front() : p.cycle;
  if (dialect == "fanuc") return fanuc(p, cycle);
  if (dialect == "siemens") return siemens(p, cycle);
  // Only heidenhain is left, since the map lookup above already refused other dialects.
  return heidenhain(p, cycle);
}

namespace detail {

// A negative or NaN dwell fails the first test.
void check_heights(std::string_view dialect, const Pattern& p, double z_depth, double dwell_s,
                   std::string_view bottom_above_r) {
  if (!(dwell_s >= 0)) throw ValueError(NEGATIVE_DWELL);
  // Down from the R plane: the bottom below it, the safe height not below it.
  double bottom_under = p.r_plane, top_over = p.r_plane;
  if (dialect == "siemens") {
    constexpr double reference = SIEMENS_SURFACE;
    const double distance = siemens_distance(p.r_plane);
    // A depth above the surface works upward, from a retract plane below the part.
    if (z_depth > reference) {
      // Going upward, the safe height must lie at or below the retract plane, reference −
      // distance. It is refused with the bottom message.
      if (p.z_top > reference - distance) throw ValueError(std::string(bottom_above_r));
      return;
    }
    bottom_under = reference;
    top_over = reference + distance;
  }
  // A depth equal to the lower limit is refused as well.
  if (!(z_depth < bottom_under)) throw ValueError(std::string(bottom_above_r));
  if (p.z_top < top_over) throw ValueError(SAFE_BELOW_R);
}

// The caller must pass at least one point.
std::string fanuc_program(const Pattern& p, const std::string& o_word, std::string_view title, std::string_view cycle,
                          std::string_view words) {
  Lines out;
  const auto& first = p.points.front();
  const std::string t = std::to_string(p.tool);
  const auto at = [](const holes::HolePoint& h) { return ncwords::iso_pair('X', h.x, 'Y', h.y); };
  const std::string z_top = ncwords::iso_word(p.z_top);
  ncprogram::fanuc_begin(out, o_word, title);
  out.push(ncprogram::FANUC_MILL_MODES);
  ncprogram::fanuc_tool_change(out, "T" + t + " M06");
  // Down to the safe height first: the rapid from the change height must not pass clamps on the
  // way to R. The cycle goes on from there to R at the first hole.
  out.append({"G00 " + at(first), fmt::format("S{} M03", int_word(p.rpm)), "G00 G43 H" + t + " Z" + z_top, "M08"});
  // G99 returns to R between holes. Later holes need only X/Y, because the cycle and its words
  // stay modal until G80.
  out.push(fmt::format("G99 {} {} {}", cycle, at(first), words));
  for (std::size_t k = 1; k < p.points.size(); ++k) out.push(at(p.points[k]));
  out.append({"G80", "M09", "G00 Z" + z_top, "M05"});
  ncprogram::fanuc_end(out);
  return out.join();
}

std::string siemens_program(const Pattern& p, std::string_view name, std::string_view title, std::string mcall,
                            std::string feed) {
  Lines out;
  const auto& first = p.points.front();
  ncprogram::siemens_begin(out, name, title);
  out.push(ncprogram::SIEMENS_MILL_MODES);
  ncprogram::siemens_tool_change(out, fmt::format("T{} D1 M6", p.tool));
  out.append({fmt::format("S{} M3", int_word(p.rpm)), "G0 " + xy(first.x, first.y), "G0 Z" + _fmt(p.z_top), "M8"});
  if (!feed.empty()) out.push(std::move(feed));
  out.push(std::move(mcall));
  // Unlike Fanuc, the first hole is listed again: the MCALL line only arms the cycle, which then
  // runs at each position that follows. A bare MCALL after the loop switches it off.
  for (const auto& h : p.points) out.push(xy(h.x, h.y));
  out.append({"MCALL", "M9", "G0 Z" + _fmt(p.z_top), "M5", "M30"});
  return out.join();
}

std::string heidenhain_program(const Pattern& p, std::string_view name, std::string_view fallback,
                               std::string_view cycle, const std::vector<ncprogram::QParam>& q) {
  Lines out;
  ncprogram::Heidenhain h(out);
  const auto& first = p.points.front();
  h.begin(name, fallback);
  h.line(fmt::format("TOOL CALL {} Z S{}", p.tool, int_word(p.rpm)));
  // Z goes to the safe height before the first X/Y move.
  h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M3");
  h.line("L " + hxy(first.x, first.y) + " R0 FMAX M8");
  h.cycle(cycle, q);
  // M99 calls the cycle defined just above at each hole, the first included.
  for (const auto& pt : p.points) h.line("L " + hxy(pt.x, pt.y) + " R0 FMAX M99");
  h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M5 M9");
  h.end();
  return out.join();
}

}  // namespace detail

}  // namespace werkkalk::gcode_drill
