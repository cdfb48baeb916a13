/*
 * Builds lathe NC programs as text: a thread in Fanuc G76 or SINUMERIK CYCLE99 form and a taper
 * finishing pass, plus the taper's angles and an SVG side view. lathe_thread and thread_approach_z
 * share one geometry step that turns the parameters into Z bounds, a run-in start and the
 * approach, target and retract diameters. Each dialect branch then wraps its blocks in the
 * ncprogram begin/end frame and joins the lines. Both program writers check the dialect and the
 * numbers before building any line, so bad input throws ValueError instead of returning a program.
 */
#include "calc/nc/writers/gcode_lathe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/ncprogram.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace werkkalk::gcode_lathe {

namespace {

using gcode_drill::_fmt;
using ncprogram::Lines;
using ncwords::int_word;

// The start block states plane, units and feed per revolution so nothing rests on the control's
// left-over modes. A Fanuc lathe (G-code system A) reads G90 and G94 as turning cycles and G95 not
// at all: absolute is the X/Z address there and G99 the feed per revolution.
constexpr char FANUC_START[] = "G18 G21 G54 G99";

// t is the 60° thread depth per side; mode is written unchanged as CYCLE99's VARI: 1 for external,
// 2 for internal.
struct ThreadGeometry {
  double t, z_begin, z_end, z_approach, target_d, approach_d, retract_d;
  int mode;
};

// Example: z_start 2 and length 20 give z_begin 0 and z_end -20; z_start -5 gives z_begin -5 and
// z_end -25. z_approach is z_start unless the run-in from z_begin reaches farther out.
ThreadGeometry geometry(const ThreadParams& p) {
  ThreadGeometry g{};
  g.t = postproc::_thread_depth_60(p.pitch);
  // The length is the thread in the part: a start in front of the face (Z > 0) is run-in, so the
  // length counts from the face.
  g.z_begin = std::min(p.z_start, 0.0);
  g.z_end = g.z_begin - p.length;
  // A start nearer than the run-in the speed and pitch need moves out to it.
  g.z_approach = std::max(p.z_start, g.z_begin + postproc::thread_run_in(p.rpm, p.pitch));
  // External: the cut goes down to the root diameter; the tool waits 2 mm per side outside the
  // crest and retracts 5 mm per side outside it.
  if (p.external) {
    g.target_d = p.major_d - 2 * g.t;
    g.approach_d = p.major_d + 4;
    g.retract_d = p.major_d + 10;
    g.mode = 1;
  } else {
    // Internal: the tool waits and retracts 0.5 mm per side inside the core, so the core must
    // exceed 1 mm to leave that diameter positive.
    const double core = p.major_d - 2 * g.t;
    if (core <= 1.0)
      throw ValueError(
          "Innengewinde: Gewinde-Ø ist für diese Steigung zu klein. Bitte größeren Gewinde-Ø oder feinere Steigung "
          "eingeben.");
    g.target_d = p.major_d;
    g.approach_d = core - 1;  // inside the bore
    g.retract_d = core - 1;
    g.mode = 2;
  }
  return g;
}

// Fanuc lathe tool word: number and offset, "T101", "T1212".
std::string tool_word(std::int64_t tool) { return fmt::format("T{}{}", tool, ncwords::padded_int_word(tool, 2)); }

// xz writes the SINUMERIK words, iso_xz the ISO form used in every Fanuc block.
std::string xz(double x, double z) { return ncwords::pair('X', x, 'Z', z); }
std::string iso_xz(double x, double z) { return ncwords::iso_pair('X', x, 'Z', z); }

// Signed half angle in degrees: positive when the diameter grows from P1 to P2, whichever way Z runs.
double half_angle(double x1, double z1, double x2, double z2) {
  // The Z length is taken unsigned, so only the diameter change sets the sign. Example: X20 to X30
  // over 10 mm gives atan(5/10) = 26.5651°. Callers must exclude z1 == z2, which divides by zero.
  return std::atan((x2 - x1) / 2 / std::fabs(z2 - z1)) * 180 / std::numbers::pi;
}

}  // namespace

std::string lathe_thread(std::string_view dialect, const ThreadParams& p) {
  if (dialect != "fanuc" && dialect != "siemens")
    throw ValueError("Drehgewinde nicht unterstützt: " + std::string(dialect));
  // Runs before any dialect check on pitch, so non-finite or oversized values fail first with the
  // shared message.
  ncprogram::require_values({p.major_d, p.length, p.pitch, p.z_start, p.rpm});
  Lines out;
  if (dialect == "fanuc") {
    // Only Fanuc also rejects a diameter ≤ 0; the SINUMERIK branch checks the pitch alone.
    if (!(p.pitch > 0) || !(p.major_d > 0)) throw ValueError("Steigung und Außen-Ø müssen > 0 sein");
    const ThreadGeometry g = geometry(p);
    ncprogram::fanuc_begin(out, ncprogram::o_number(p.program_no, 10), "DREHGEWINDE G76");
    // G50 S3000 caps the spindle speed. In the first G76 block, P holds two finishing passes, no
    // chamfer and the flank angle; Q is the minimum cut in µm and R the finish allowance in mm. In
    // the second, P is the thread depth in µm, Q the first cut in µm, and R0 keeps the thread
    // straight.
    out.append({FANUC_START, postproc::FANUC_LATHE_TOOL_CHANGE, tool_word(p.tool), "G50 S3000",
                "G97 S" + int_word(p.rpm) + " M03", "G00 " + iso_xz(g.approach_d, g.z_approach) + " M08",
                "G76 P0200" + ncwords::padded_int_word(p.angle_deg, 2) + " Q" + std::to_string(p.min_cut_um) + " R" +
                    _fmt(static_cast<double>(p.finish_um) / 1000),
                "G76 " + iso_xz(g.target_d, g.z_end) + " R0 P" + int_word(g.t * 1000) + " Q" +
                    std::to_string(p.first_cut_um) + " F" + ncwords::iso_word(p.pitch),
                "G00 " + iso_xz(g.retract_d, g.z_approach + 2) + " M09", "M05"});
    ncprogram::fanuc_end(out);
    return out.join();
  }
  if (!(p.pitch > 0)) throw ValueError("Steigung muss > 0 sein");
  const ThreadGeometry g = geometry(p);
  ncprogram::siemens_begin(out, p.program_name.value_or("DREHGEW"), "DREHGEWINDE");
  out.push(postproc::SIEMENS_LATHE_CHANGE_NOTE);
  postproc::Cycle99 cy;
  cy.z_start = g.z_begin;
  // CYCLE99 takes the nominal diameter for either kind and cuts the depth from it: inward on an
  // external thread, outward from the core on an internal one, out to the major diameter as G76
  // does. Given the core diameter, an internal thread would end where it begins.
  cy.d_start = cy.d_end = p.major_d;
  cy.z_end = g.z_end;
  // CYCLE99 gets the run-in as a length from the thread start, e.g. z_approach 5 and z_begin 0
  // give 5 mm.
  cy.run_in = g.z_approach - g.z_begin;
  cy.depth = g.t;
  cy.finish = static_cast<double>(p.finish_um) / 1000;
  // The number of roughing cuts is fixed; only the finish allowance comes from the parameters.
  cy.roughing_cuts = 5;
  cy.pitch = p.pitch;
  cy.vari = g.mode;
  out.append({postproc::SIEMENS_LATHE_START, postproc::SIEMENS_LATHE_TOOL_CHANGE, fmt::format("T{} D1", p.tool),
              "G97 S" + int_word(p.rpm) + " M3", "G0 " + xz(g.approach_d, g.z_approach) + " M8", postproc::cycle99(cy),
              "G0 " + xz(g.retract_d, g.z_approach + 2) + " M9", "M5", "M30"});
  return out.join();
}

// Goes through geometry alone, so the small-core check applies but require_values does not run
// here.
double thread_approach_z(const ThreadParams& p) { return geometry(p).z_approach; }

std::string lathe_taper(std::string_view dialect, const TaperParams& p) {
  if (dialect != "fanuc" && dialect != "siemens")
    throw ValueError("Drehkegel nicht unterstützt: " + std::string(dialect));
  ncprogram::require_values({p.x1, p.z1, p.x2, p.z2, p.feed, p.rpm, p.approach});
  if (!(p.feed > 0)) throw ValueError("Vorschub muss > 0 sein");
  const bool fanuc = dialect == "fanuc";
  const auto at = fanuc ? iso_xz : xz;
  // The approach points lie outward from P1 and P2 by `approach` radially and axially: x1 20, z1 0
  // and approach 2 give X24 Z2.
  const std::string start = at(p.x1 + 2 * p.approach, p.z1 + p.approach);
  const std::string end = at(p.x2 + 2 * p.approach, p.z2 + p.approach);
  const std::string s = int_word(p.rpm);
  Lines out;
  if (fanuc) {
    ncprogram::fanuc_begin(out, ncprogram::o_number(p.program_no, 11), "DREHKEGEL P1->P2");
    out.append({FANUC_START, postproc::FANUC_LATHE_TOOL_CHANGE, tool_word(p.tool)});
    // With constant cutting speed, rpm is read as m/min, and the 3000 cap keeps the spindle from
    // racing as the diameter shrinks.
    if (p.css) out.push("G50 S3000");
    out.push((p.css ? "G96 S" : "G97 S") + s + " M03");
    // Rapid to the offset start, rapid onto P1, one feed move to P2, then rapid out to the offset
    // end.
    out.append({"G00 " + start + " M08", "G00 " + at(p.x1, p.z1),
                "G01 " + at(p.x2, p.z2) + " F" + ncwords::iso_word(p.feed), "G00 " + end + " M09", "M05"});
    ncprogram::fanuc_end(out);
    return out.join();
  }
  ncprogram::siemens_begin(out, p.program_name.value_or("DREHKEGEL"), "DREHKEGEL P1->P2");
  out.append({postproc::SIEMENS_LATHE_CHANGE_NOTE, postproc::SIEMENS_LATHE_START, postproc::SIEMENS_LATHE_TOOL_CHANGE,
              fmt::format("T{} D1", p.tool)});
  if (p.css) out.append({"LIMS=3000", "G96 S" + s + " M3"});
  else out.push("G97 S" + s + " M3");
  out.append({"G0 " + start + " M8", "G0 " + xz(p.x1, p.z1), "G1 " + xz(p.x2, p.z2) + " F" + _fmt(p.feed),
              "G0 " + end + " M9", "M5", "M30"});
  return out.join();
}

// Example: X20 Z0 to X30 Z-10 gives half angle 26.5651, included angle 53.1301 and taper ratio -1.
// The ratio carries the sign of dz, while the half angle does not.
Result taper_angle(double x1, double z1, double x2, double z2) {
  ncprogram::require_finite({x1, z1, x2, z2});
  const double dr = (x2 - x1) / 2;
  const double dz = z2 - z1;
  // Must come before half_angle, which divides by |dz|.
  if (dz == 0) throw ValueError("Z-Differenz darf nicht 0 sein");
  const double half = half_angle(x1, z1, x2, z2);
  Result r;
  r["half_angle_deg"] = num::round_to(half, 4);
  r["included_angle_deg"] = num::round_to(2 * std::fabs(half), 4);
  r["taper_ratio"] = num::round_to(2 * dr / dz, 4);
  r["notes"] = "Halbwinkel zwischen Werkstückachse und Mantel.";
  return r;
}

std::string taper_svg(double x1, double z1, double x2, double z2, double width, double height,
                      std::string_view stroke, std::string_view helper) {
  using svg::coord;
  const double r1 = x1 / 2, r2 = x2 / 2;
  const double z_min = std::min(z1, z2);
  // The minimum span and the radius floor of 1 keep the scale finite when z1 == z2 or both
  // diameters are tiny.
  const double span = std::max(std::max(z1, z2) - z_min, 0.001);
  const double r_max = std::max({r1, r2, 1.0});
  // The scale fits both the Z span (38 px margin per side) and the radius (32 px above the axis).
  // For width 360, height 200, span 10 and r_max 15: min(28.4, 4.533) = 4.533.
  const double scale = std::min((width - 76) / span, (height / 2 - 32) / r_max);
  const double cy = height / 2;
  const auto zx = [&](double z) { return 38 + (z - z_min) * scale; };
  const double p1 = zx(z1), p2 = zx(z2);
  const auto up = [&](double r) { return cy - r * scale; };
  const auto down = [&](double r) { return cy + r * scale; };
  // Both colours go into attribute values, hence escaped.
  const std::string st = svg::esc(stroke);
  const std::string he = svg::esc(helper);
  const std::string body = fmt::format(R"~(fill="rgba(242,88,27,.15)" stroke="{}" stroke-width="2")~", st);
  // Each polygon runs from the axis up or down to the profile at P1 and P2; drawn twice, mirrored,
  // they show the full section.
  const auto polygon = [&](double a, double b) {
    return fmt::format(R"(<polygon points="{},{} {},{} {},{} {},{}" {}/>)", coord(p1), coord(cy), coord(p1), coord(a),
                       coord(p2), coord(b), coord(p2), coord(cy), body);
  };
  auto b = svg::Builder::result(width, height);
  b.line(38, cy, width - 38, cy, R"~(stroke="rgba(255,255,255,.45)" stroke-width="1" stroke-dasharray="6,3,1,3")~");
  b.raw(polygon(up(r1), up(r2)));
  b.raw(polygon(down(r1), down(r2)));
  const std::string dia = fmt::format(R"(stroke="{}" stroke-width="1.2")", he);
  b.line(p1 - 10, up(r1), p1 - 10, down(r1), dia);
  b.line(p2 + 10, up(r2), p2 + 10, down(r2), dia);
  const std::string label = fmt::format(R"(fill="{}" font-size="11")", he);
  b.text(p1 - 14, cy + 4, "Ø " + num::fmt_g(x1), label + R"( text-anchor="end")");
  b.text(p2 + 14, cy + 4, "Ø " + num::fmt_g(x2), label + R"( text-anchor="start")");
  const std::string point = R"~(fill="rgba(255,255,255,.7)" font-size="10" text-anchor="middle")~";
  b.text(p1, up(r1) - 6, "P1 ·Z " + num::fmt_g(z1), point);
  b.text(p2, up(r2) - 6, "P2 ·Z " + num::fmt_g(z2), point);
  // Omitted when the points share a Z, where half_angle would divide by zero.
  if (std::fabs(z2 - z1) > 1e-9) {
    b.text(width / 2, height - 8, "Halbwinkel = " + num::fmt_fixed(std::fabs(half_angle(x1, z1, x2, z2)), 3) + "°",
           fmt::format(R"(fill="{}" font-size="11" text-anchor="middle")", st));
  }
  return b.finish();
}

}  // namespace werkkalk::gcode_lathe
