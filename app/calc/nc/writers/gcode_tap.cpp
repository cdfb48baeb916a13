#include "calc/nc/writers/gcode_tap.hpp"

#include <fmt/format.h>

#include "calc/common/errors.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::gcode_tap {

namespace {

using gcode_drill::_fmt;
using gcode_drill::_fmt_signed;
using ncwords::int_word;

void check(const Params& p) {
  ncprogram::require_values({p.z_top, p.z_depth, p.r_plane, p.pitch, p.rpm, p.dwell_s});
  if (!(p.pitch > 0) || !(p.rpm > 0)) throw ValueError("Steigung und Drehzahl müssen > 0 sein");
  if (p.points.empty()) throw ValueError("Keine Bohrungen angegeben");
  for (const auto& h : p.points) ncprogram::require_values({h.x, h.y});
}

gcode_drill::detail::Pattern pattern(const Params& p) { return {p.points, p.z_top, p.r_plane, p.rpm, p.tool}; }

std::string fanuc(const Params& p) {
  return gcode_drill::detail::fanuc_program(
      pattern(p), ncprogram::o_number(p.program_no, 1), "GEWINDEBOHREN BHC", "G84",
      fmt::format("Z{} R{} P{} F{}", ncwords::iso_word(p.z_depth), ncwords::iso_word(p.r_plane),
                  int_word(p.dwell_s * 1000), ncwords::iso_word(p.pitch * p.rpm)));
}

std::string siemens(const Params& p) {
  const std::string s = int_word(p.rpm);
  return gcode_drill::detail::siemens_program(
      pattern(p), p.program_name.value_or("GEWBOHR"), "GEWINDEBOHREN BHC",
      fmt::format("MCALL CYCLE84({}, {}, {}, {}, 0, {}, 3, 0, {}, 90, {}, {})", _fmt(p.z_top),
                  _fmt(gcode_drill::detail::SIEMENS_SURFACE), _fmt(gcode_drill::detail::siemens_distance(p.r_plane)),
                  _fmt(p.z_depth), _fmt(p.dwell_s), _fmt(p.pitch), s, s));
}

std::string heidenhain(const Params& p) {
  return gcode_drill::detail::heidenhain_program(pattern(p), p.program_name.value_or("GEWBOHR"), "GEWBOHR",
                                                 "CYCL DEF 207 GEWINDEBOHREN GS",
                                                 {
                                                     {"Q200", _fmt_signed(p.r_plane), "SICHERHEITS-ABST."},
                                                     {"Q201", _fmt_signed(p.z_depth), "GEWINDE-TIEFE"},
                                                     {"Q239", _fmt_signed(p.pitch), "GEWINDESTEIGUNG"},
                                                     {"Q203", "+0", "KOOR. OBERFLAECHE"},
                                                     {"Q204", _fmt_signed(p.z_top), "2. SICHERHEITS-ABST."},
                                                 });
}

}  // namespace

std::string generate(std::string_view dialect, const Params& p) {
  if (dialect != "fanuc" && dialect != "siemens" && dialect != "heidenhain")
    throw ValueError("Unbekannter Dialekt: " + std::string(dialect));
  check(p);
  // The tap runs the drilling cycles' heights: it must not rapid into the part or retract below
  // the R plane, nor wait a negative time. The R plane as typed holds in every dialect, so no
  // dialect cuts another thread from the same inputs (SINUMERIK would put its safety distance
  // above the surface instead of an R below the bottom); the dwell is checked for Heidenhain too,
  // whose cycle has none to write.
  constexpr char every_dialect[] = "fanuc";
  gcode_drill::detail::check_heights(every_dialect, pattern(p), p.z_depth, p.dwell_s, gcode_drill::TAP_BOTTOM_ABOVE_R);
  gcode_drill::detail::check_heights(dialect, pattern(p), p.z_depth, p.dwell_s, gcode_drill::TAP_BOTTOM_ABOVE_R);
  if (dialect == "fanuc") return fanuc(p);
  if (dialect == "siemens") return siemens(p);
  return heidenhain(p);
}

}  // namespace werkkalk::gcode_tap
