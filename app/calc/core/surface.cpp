/*
 * Collects surface finish formulas that share no state. It covers turning roughness from feed and
 * corner radius and its inverse, and the scallop height and stepover of a ball end.
 * full_roughness_conversion works through Ra: it brings the input to µm, divides by its
 * parameter's factor, then multiplies Ra back out into all four parameters. ra_to_n_grade then
 * looks up that Ra in ISO_N_GRADES.
 */
#include "calc/core/surface.hpp"

#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::surface {

using num::round_to;

namespace {
constexpr double UIN_PER_UM = 39.3701;
}

const std::vector<std::pair<std::string, double>>& ISO_N_GRADES() {
  // The function-local static is built once on first call and returned by reference. ra_to_n_grade
  // relies on its rising order of limits.
  static const std::vector<std::pair<std::string, double>> grades = {
      {"N1", 0.025}, {"N2", 0.05}, {"N3", 0.1}, {"N4", 0.2},  {"N5", 0.4},   {"N6", 0.8},
      {"N7", 1.6},   {"N8", 3.2},  {"N9", 6.3}, {"N10", 12.5}, {"N11", 25.0}, {"N12", 50.0},
  };
  return grades;
}

double ra_from_feed_turning(double f, double corner_radius) {
  if (corner_radius <= 0) throw ValueError("Eckenradius muss > 0 sein");
  // Feed is squared, so doubling it quadruples Ra. Example f = 0.2 and r = 0.8: 1000·0.04/24.96 ≈
  // 1.60 µm.
  return 1000 * (f * f) / (31.2 * corner_radius);
}

double rz_from_feed_turning(double f, double corner_radius) {
  if (corner_radius <= 0) throw ValueError("Eckenradius muss > 0 sein");
  // The same inputs, f = 0.2 and r = 0.8, give 1000·0.04/6.4 = 6.25 µm.
  return 1000 * (f * f) / (8 * corner_radius);
}

double feed_from_ra_turning(double ra_um, double corner_radius) {
  if (corner_radius <= 0 || ra_um <= 0) throw ValueError("Ra und Eckenradius müssen > 0 sein");
  // Inverse of ra_from_feed_turning: Ra 1.6 with r 0.8 gives √0.039936 ≈ 0.1998 mm.
  return std::sqrt(ra_um * 31.2 * corner_radius / 1000);
}

double scallop_from_stepover(double ball_radius, double stepover) {
  if (ball_radius <= 0) throw ValueError("Kugelradius muss > 0 sein");
  const double half = stepover / 2;
  if (half >= ball_radius) throw ValueError("Zeilensprung zu groß für diesen Kugelradius");
  const double under_root = ball_radius * ball_radius - half * half;
  // A negative stepover passes the check above but may still exceed the ball in size.
  if (under_root < 0) throw ValueError("Zeilensprung ist größer als der Kugeldurchmesser");
  // Example R = 5 and stepover 1: 5 − √24.75 ≈ 0.0251 mm.
  return ball_radius - std::sqrt(under_root);
}

double stepover_from_scallop(double ball_radius, double scallop) {
  if (ball_radius <= 0 || scallop <= 0) throw ValueError("Kugelradius und Scallop müssen > 0 sein");
  if (scallop >= ball_radius) throw ValueError("Scallop-Höhe muss kleiner als der Kugelradius sein");
  // Inverse of the scallop formula: R = 5 and h = 0.0251 give 2·√(0.251 − 0.00063) ≈ 1.0 mm.
  return 2 * std::sqrt(2 * ball_radius * scallop - scallop * scallop);
}

Result full_roughness_conversion(double value, std::string_view from_param, std::string_view unit) {
  if (value < 0) throw ValueError("Wert muss ≥ 0 sein");
  // Any unit text other than "um" is read as µin and divided by 39.3701 µin per µm.
  const double um = unit == "um" ? value : value / UIN_PER_UM;
  double ra = 0;
  if (from_param == "Ra") {
    ra = um;
  } else if (from_param == "Rz") {
    ra = um / 4.0;
  } else if (from_param == "Rt") {
    ra = um / 5.5;
  } else if (from_param == "RMS") {
    ra = um / 1.11;
  } else {
    throw ValueError("from_param ∈ {'Ra','Rz','Rt','RMS'}");
  }
  // Example Rz 6.4 µm gives Ra 1.6, Rt 8.8 and RMS 1.776, which is grade N7.
  const std::pair<const char*, double> params[] = {{"Ra", ra}, {"Rz", 4.0 * ra}, {"Rt", 5.5 * ra}, {"RMS", 1.11 * ra}};
  Result r;
  for (const auto& [name, v] : params) {
    // A huge value still converts to a finite Ra, but its µin column overflows.
    if (!std::isfinite(v * UIN_PER_UM)) throw ValueError("Wert muss eine endliche Zahl sein");
    r[std::string(name) + "_um"] = round_to(v, 4);
    r[std::string(name) + "_uin"] = round_to(v * UIN_PER_UM, 1);
  }
  // A zero Ra gets a null grade rather than N1.
  r["N_grade"] = ra > 0 ? Result(ra_to_n_grade(ra)) : Result(nullptr);
  return r;
}

std::string ra_to_n_grade(double ra_um) {
  for (const auto& [grade, limit] : ISO_N_GRADES()) {
    // The slack lets a value that rounding leaves a hair above a limit, such as a converted
    // 1.6000001, still take that grade.
    if (limit * 1.0001 >= ra_um) return grade;
  }
  return "> N12";
}

}  // namespace werkkalk::surface
