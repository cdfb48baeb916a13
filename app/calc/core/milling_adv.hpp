#pragma once
// Milling, drilling and sawing rules of thumb beside the basic cutting data.
// Lengths mm, speeds m/min, feeds per tooth mm, feed rates mm/min.
#include <optional>

#include "calc/common/result.hpp"

namespace werkkalk::milling_adv {

/// Radial chip thinning factor and the corrected fz. Throws ValueError on D or ae ≤ 0 or ae > D.
Result chip_thinning(double diameter, double ae, double fz_nominal);

/// Effective diameter of a ball-nose cutter at depth ap, with vc_eff when rpm is given and not 0.
/// Throws ValueError on D or ap ≤ 0 or ap > D.
Result ball_effective_diameter(double diameter, double ap, std::optional<double> rpm = std::nullopt);

/// Largest and smallest chip load under runout `tir` (mm). Throws ValueError on fz ≤ 0 or tir < 0.
Result runout(double fz, double tir);

/// Spindle speed and feed rate of a slitting saw. Throws ValueError on D, teeth or vc ≤ 0.
Result slitting_saw(double diameter, int teeth, double vc, double fz);

/// Chip volume and spindle power, the efficiency included. Throws ValueError on bad input.
Result spindle_power(double ap, double ae, double vf, double kc, double efficiency = 0.8);

/// Gun drilling speed, feed and coolant pressure. Throws ValueError on D, vc or fz ≤ 0.
Result gun_drill(double diameter, double vc, double fz, std::optional<double> coolant_psi = std::nullopt);

/// Band speed, feed and cut time of a band saw. Throws ValueError when any argument is ≤ 0.
Result bandsaw_cut_time(double diameter_wheel, double vc, double workpiece_height, double feed_per_tooth,
                        double teeth_per_inch);

/// Feed on the tool-centre path of a corner of radius R. Throws ValueError on D, R or vf ≤ 0,
/// or an inside corner no larger than the tool radius.
Result adaptive_corner_feed(double diameter, double radius_feature, double vf_nominal, bool inner = true);

}  // namespace werkkalk::milling_adv
