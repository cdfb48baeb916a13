#pragma once
// Surface finish: theoretical roughness of turning, ball-end scallops, roughness conversion
// and the ISO 1302 N grades. Lengths mm, roughness µm unless a name says µin.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::surface {

/// ISO 1302 grades in order: grade and upper Ra limit in µm.
const std::vector<std::pair<std::string, double>>& ISO_N_GRADES();

/// Ra in µm from feed f (mm/rev) and corner radius. Throws ValueError on radius ≤ 0.
double ra_from_feed_turning(double f, double corner_radius);
/// Rz in µm from feed f and corner radius. Throws ValueError on radius ≤ 0.
double rz_from_feed_turning(double f, double corner_radius);
/// Feed in mm/rev for a target Ra. Throws ValueError on Ra or radius ≤ 0.
double feed_from_ra_turning(double ra_um, double corner_radius);

/// Scallop height in mm of ball-end milling. Throws ValueError on R ≤ 0 or a stepover too large.
double scallop_from_stepover(double ball_radius, double stepover);
/// Stepover in mm for a scallop height. Throws ValueError on R or h ≤ 0 or h ≥ R.
double stepover_from_scallop(double ball_radius, double scallop);

/// One roughness value (Ra, Rz, Rt or RMS; unit "um" or µin otherwise) in all four parameters
/// and both units, with its N grade. Throws ValueError on a negative value or unknown parameter.
Result full_roughness_conversion(double value, std::string_view from_param = "Ra", std::string_view unit = "um");

/// The first grade whose limit holds Ra (with 0.01 % slack), "> N12" beyond. Never fails.
std::string ra_to_n_grade(double ra_um);

}  // namespace werkkalk::surface
