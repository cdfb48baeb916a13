#include "calc/nc/writers/gcode_mill.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/threads.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::gcode_mill {

namespace {

using gcode_drill::_fmt;
using gcode_drill::_fmt_signed;
using ncprogram::Lines;
using ncwords::int_word;

std::string iso(double x) { return ncwords::iso_word(x); }

// Safety distance of the thread-milling programs: above the top for the cycles, beside the major
// diameter where the mill goes down outside an external thread.
constexpr double SAFETY = 2;

void check_dialect(std::string_view dialect) {
  if (dialect != "fanuc" && dialect != "siemens" && dialect != "heidenhain")
    throw ValueError("Unbekannter Dialekt: " + std::string(dialect));
}

std::string thread_fanuc(const ThreadParams& p, double radius) {
  Lines out;
  const std::string t = std::to_string(p.tool);
  const std::string arc = p.right_hand ? "G3" : "G2";
  const std::string xy = ncwords::iso_pair('X', p.x, 'Y', p.y);
  const std::string ij = " I" + iso(-radius) + " J0.";
  ncprogram::fanuc_begin(out, ncprogram::o_number(p.program_no, 2), "GEWINDEFRAESEN");
  out.push(ncprogram::FANUC_MILL_MODES);
  ncprogram::fanuc_tool_change(out, "T" + t + " M06");
  out.append({"G00 " + xy, fmt::format("S{} M03", int_word(p.rpm)), "G00 G43 H" + t + " Z" + iso(p.z_top), "M08"});
  // Two turns on the thread's helix, the second to finish. Every point of the path must lie on
  // the helix: a turn at constant Z would sweep the profile as a ring through every flank.
  const std::string helix = arc + ij + " Z" + iso(p.z_depth + p.pitch) + " F" + iso(p.feed);
  const std::string finish = arc + ij + " Z" + iso(p.z_depth + 2 * p.pitch);
  if (p.internal) {
    // Plunged on the path radius, the teeth would cut a groove through every flank of the thread.
    // So the mill goes down in the centre and enters and leaves the helix on half circles of half
    // the path radius, tangent to it. Each climbs as the helix does over the same length: a
    // quarter of the helix's length, so a quarter pitch; steeper, the teeth would nick the lower
    // flank where they meet the core.
    const double rise = p.pitch / 4;
    out.append({"G01 Z" + iso(p.z_depth - rise) + " F" + iso(p.feed),
                arc + " X" + iso(p.x + radius) + " Y" + iso(p.y) + " I" + iso(radius / 2) + " J0. Z" + iso(p.z_depth),
                helix, finish,
                arc + " " + xy + " I" + iso(-radius / 2) + " J0. Z" + iso(p.z_depth + 2 * p.pitch + rise)});
  } else {
    // The radius brings the teeth to the root. Plunged there, they would cut a groove through every
    // flank; so the mill goes down outside the blank, clear of the major diameter by the safety
    // distance, and enters and leaves the helix on half circles that touch it from outside (turning
    // the other way, so they never reach inside the path). Each climbs as the helix does over the
    // same length, so the teeth meet the groove in step where they begin to cut.
    const double clear = (p.thread_d + p.mill_d) / 2 + SAFETY;
    const double lead_in = (clear - radius) / 2;
    const double rise = p.pitch * lead_in / (2 * radius);
    const std::string back = p.right_hand ? "G2" : "G3";
    const std::string outside = ncwords::iso_pair('X', p.x + clear, 'Y', p.y);
    out.append({"G00 " + outside, "G01 Z" + iso(p.z_depth - rise) + " F" + iso(p.feed),
                back + " " + ncwords::iso_pair('X', p.x + radius, 'Y', p.y) + " I" + iso(-lead_in) + " J0. Z" +
                    iso(p.z_depth),
                helix, finish,
                back + " " + outside + " I" + iso(lead_in) + " J0. Z" + iso(p.z_depth + 2 * p.pitch + rise)});
  }
  out.append({"G00 Z" + iso(p.z_top), "M09", "M05"});
  ncprogram::fanuc_end(out);
  return out.join();
}

std::string thread_siemens(const ThreadParams& p) {
  Lines out;
  ncprogram::siemens_begin(out, p.program_name.value_or("GEWFRAES"), "GEWINDEFRAESEN");
  out.push(ncprogram::SIEMENS_MILL_MODES);
  ncprogram::siemens_tool_change(out, fmt::format("T{} D1 M6", p.tool));
  out.append({fmt::format("S{} M3", int_word(p.rpm)), "G0 X" + _fmt(p.x) + " Y" + _fmt(p.y) + " Z" + _fmt(p.z_top),
              "M8"});
  out.push("CYCLE70(" + _fmt(p.z_top) + ", 0, " + _fmt(SAFETY) + ", " + _fmt(p.z_depth) + ", " + _fmt(p.thread_d) +
           ", " + _fmt(p.mill_d) + ", " + _fmt(p.pitch) + ", " + _fmt(p.feed) + ", 2, " + (p.internal ? "1" : "0") +
           ", " + (p.right_hand ? "0" : "1") + ", 0)");
  out.append({"G0 Z" + _fmt(p.z_top), "M9", "M5", "M30"});
  return out.join();
}

std::string thread_heidenhain(const ThreadParams& p) {
  Lines out;
  ncprogram::Heidenhain h(out);
  const std::string xy = ncwords::signed_pair('X', p.x, 'Y', p.y);
  h.begin(p.program_name.value_or("GEWFRAES"), "GEWFRAES");
  h.line("TOOL CALL " + std::to_string(p.tool) + " Z S" + int_word(p.rpm));
  h.line(";FRAESER-D " + _fmt(p.mill_d) + " MM AUS DER WERKZEUGTABELLE");
  h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M3 M8");
  h.line("L " + xy + " R0 FMAX");
  std::vector<ncprogram::QParam> q = {
      {"Q335", _fmt_signed(p.thread_d), "NENNDURCHMESSER"},
      {"Q239", (p.right_hand ? "+" : "-") + _fmt(p.pitch), "GEWINDESTEIGUNG"},
      {"Q201", _fmt_signed(p.z_depth), "GEWINDE-TIEFE"},
      {"Q355", "0", "NACHSETZEN GAENGE"},
      {"Q253", _fmt(p.feed), "VORSCHUB VORPOSITIONIEREN"},
      {"Q351", "+1", "FRAESART"},
      {"Q200", _fmt_signed(SAFETY), "SICHERHEITS-ABST."},
  };
  if (!p.internal) {
    q.push_back({"Q358", "+0", "SENKTIEFE STIRNSEITIG"});
    q.push_back({"Q359", "+0", "VERSATZ SENKEN STIRNSEITIG"});
  }
  q.push_back({"Q203", "+0", "KOOR. OBERFLAECHE"});
  q.push_back({"Q204", _fmt_signed(p.z_top), "2. SICHERHEITS-ABST."});
  q.push_back({"Q207", _fmt(p.feed), "VORSCHUB FRAESEN"});
  h.cycle(p.internal ? "CYCL DEF 262 GEWINDEFRAESEN" : "CYCL DEF 267 AUSSENGEWINDE FRAESEN", q);
  h.line("L " + xy + " R0 FMAX M99");
  h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M5 M9");
  h.end();
  return out.join();
}

}  // namespace

std::string threadmill(std::string_view dialect, const ThreadParams& p) {
  check_dialect(dialect);
  ncprogram::require_values({p.x, p.y, p.thread_d, p.mill_d, p.pitch, p.z_top, p.z_depth, p.feed, p.rpm});
  if (!(p.pitch > 0)) throw ValueError("Steigung muss > 0 sein");
  if (!(p.thread_d > 0) || !(p.mill_d > 0)) throw ValueError("Gewinde-Ø und Fräser-Ø müssen > 0 sein");
  if (p.internal && p.mill_d >= p.thread_d) throw ValueError("Fräser-Ø muss kleiner als Gewinde-Ø sein (innen)");
  // An internal thread's root is its major diameter, an external one's the minor diameter.
  const double root_d = p.internal ? p.thread_d : threads::external_minor_diameter(p.thread_d, p.pitch);
  if (!(root_d > 0))
    throw ValueError(
        "Außengewinde: Gewinde-Ø ist für diese Steigung zu klein. Bitte größeren Gewinde-Ø oder feinere Steigung "
        "eingeben.");
  if (!(p.feed > 0)) throw ValueError("Vorschub muss > 0 sein");
  // The teeth reach the root.
  const double radius = p.internal ? (root_d - p.mill_d) / 2 : (root_d + p.mill_d) / 2;
  if (dialect == "fanuc") return thread_fanuc(p, radius);
  if (dialect == "siemens") return thread_siemens(p);
  return thread_heidenhain(p);
}

std::string keyway(std::string_view dialect, const KeywayParams& p) {
  check_dialect(dialect);
  ncprogram::require_values({p.x_start, p.x_end, p.y, p.width, p.depth, p.z_top, p.step, p.feed, p.rpm});
  const std::int64_t layers = ncprogram::pass_count(p.depth, p.step, "Tiefe und Zustellung müssen > 0 sein");
  if (!(p.feed > 0)) throw ValueError("Vorschub muss > 0 sein");
  std::vector<double> zs;
  for (std::int64_t k = 1; k <= layers; ++k) zs.push_back(-ncprogram::pass_depth(k, layers, p.step, p.depth));

  Lines out;
  const std::string t = std::to_string(p.tool);
  const std::string s = int_word(p.rpm);
  const std::string title = "KEILNUT RAEUMEN B=" + _fmt(p.width);
  if (dialect == "heidenhain") {
    ncprogram::Heidenhain h(out);
    h.begin(p.program_name.value_or("KEILNUT"), "KEILNUT");
    h.line("TOOL CALL " + t + " Z S" + s);
    h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M3 M8");
    h.line("L X" + _fmt_signed(p.x_start) + " Y" + _fmt_signed(p.y) + " R0 FMAX");
    for (const double z : zs) {
      h.line("L Z" + _fmt_signed(z) + " F" + _fmt(p.feed / 2));
      h.line("L X" + _fmt_signed(p.x_end) + " F" + _fmt(p.feed));
      h.line("L X" + _fmt_signed(p.x_start));
    }
    h.line("L Z" + _fmt_signed(p.z_top) + " R0 FMAX M5 M9");
    h.end();
    return out.join();
  }
  const bool fanuc = dialect == "fanuc";
  const std::string g1 = fanuc ? "G01 " : "G1 ";
  const auto w = fanuc ? iso : _fmt;
  if (fanuc) {
    ncprogram::fanuc_begin(out, ncprogram::o_number(p.program_no, 3), title);
    out.push(ncprogram::FANUC_MILL_MODES);
    ncprogram::fanuc_tool_change(out, "T" + t + " M06");
    out.append({"G00 X" + w(p.x_start) + " Y" + w(p.y), fmt::format("S{} M03", s),
                "G00 G43 H" + t + " Z" + w(p.z_top), "M08"});
  } else {
    ncprogram::siemens_begin(out, p.program_name.value_or("KEILNUT"), title);
    out.push(ncprogram::SIEMENS_MILL_MODES);
    ncprogram::siemens_tool_change(out, "T" + t + " D1 M6");
    out.append({fmt::format("S{} M3", s), "G0 X" + w(p.x_start) + " Y" + w(p.y), "G0 Z" + w(p.z_top), "M8"});
  }
  for (const double z : zs) {
    out.push(g1 + "Z" + w(z) + " F" + w(p.feed / 2));
    out.push(g1 + "X" + w(p.x_end) + " F" + w(p.feed));
    out.push(g1 + "X" + w(p.x_start));
  }
  if (fanuc) {
    out.append({"G00 Z" + w(p.z_top), "M09", "M05"});
    ncprogram::fanuc_end(out);
  } else {
    out.append({"G0 Z" + w(p.z_top), "M9", "M5", "M30"});
  }
  return out.join();
}

std::string keyway_svg(double x_start, double x_end, double /*y*/, double width_mm, double depth, double width,
                       double height, std::string_view stroke, std::string_view helper) {
  using svg::coord;
  const double len = std::fabs(x_end - x_start);
  const double view_h = (height - 66) / 2;
  const double span = std::max({len, 2 * width_mm, 1.0});
  const double sx = (width - 60) / span;
  const double plan_sy = view_h / std::max(2 * width_mm, 1.0);
  const double side_sz = view_h / std::max(2.5 * depth, 1.0);
  // X maps from the smaller end, so a slot drawn right to left is the same picture.
  const double xl = 30;
  const double xr = 30 + len * sx;
  const double mid = (xl + xr) / 2;
  const double pcy = 22 + view_h / 2;
  const double hw = width_mm / 2 * plan_sy;
  const double side_bottom = 44 + view_h * 2;
  const double surface = 44 + view_h * 1.5 - view_h / 3;
  const double bottom = surface + depth * side_sz;
  const std::string st = svg::esc(stroke);
  const std::string he = svg::esc(helper);
  const std::string dim = fmt::format(R"(stroke="{}" stroke-width="1")", he);
  const std::string label = fmt::format(R"(fill="{}" font-size="11")", he);
  const std::string title = R"~(fill="rgba(255,255,255,.55)" font-size="9")~";

  auto b = svg::Builder::result(width, height);
  b.rect(22, pcy - hw - 16, width - 44, 2 * (hw + 16),
         R"~(fill="none" stroke="rgba(255,255,255,.18)" stroke-width="1" stroke-dasharray="4,4")~");
  const std::string r = coord(hw);
  b.path(fmt::format("M {} {} L {} {} A {} {} 0 0 1 {} {} L {} {} A {} {} 0 0 1 {} {} Z", coord(xl), coord(pcy - hw),
                     coord(xr), coord(pcy - hw), r, r, coord(xr), coord(pcy + hw), coord(xl), coord(pcy + hw), r, r,
                     coord(xl), coord(pcy - hw)),
         fmt::format(R"~(fill="rgba(242,88,27,.18)" stroke="{}" stroke-width="2")~", st));
  b.line(xl, pcy, xr, pcy, fmt::format(R"(stroke="{}" stroke-width="1.2" stroke-dasharray="3,3")", he));
  b.line(mid, pcy - hw, mid, pcy + hw, dim);
  b.text(mid + 5, pcy + 3, "B = " + num::fmt_g(width_mm), label);
  b.line(xl, pcy - hw - 10, xr, pcy - hw - 10, dim);
  b.text(mid, pcy - hw - 14, "L = " + num::fmt_g(len), label + R"( text-anchor="middle")");
  b.text(24, 26, "DRAUFSICHT (X-Y)", title);
  b.rect(22, surface, width - 44, side_bottom - surface,
         R"~(fill="rgba(255,255,255,.04)" stroke="rgba(255,255,255,.2)" stroke-width="1")~");
  b.line(22, surface, width - 22, surface, R"~(stroke="rgba(255,255,255,.45)" stroke-width="1.2")~");
  b.rect(xl, surface, xr - xl, bottom - surface,
         fmt::format(R"~(fill="rgba(242,88,27,.20)" stroke="{}" stroke-width="2")~", st));
  b.line(xr + 14, surface, xr + 14, bottom, dim);
  b.text(xr + 18, (surface + bottom) / 2 + 4, "T = " + num::fmt_g(depth), label);
  b.text(24, side_bottom - 4, "SEITENANSICHT (X-Z)", title);
  return b.finish();
}

}  // namespace werkkalk::gcode_mill
