#pragma once
// Drilling at the machine: point length, reaming allowance, centre drills, standard drill sizes
// and peck drilling.
#include "calc/common/result.hpp"

namespace werkkalk::drilling {

/// DIN 338 standard drill diameters in mm, ascending (121 sizes): decimals up to 20.0, whole
/// numbers from 21 on, as the series is written.
const Result& DIN338_SIZES();

/// Length of the drill point. Throws ValueError on D ≤ 0 or an angle outside (0°, 180°).
Result point_depth(double diameter, double point_angle = 118.0);

/// Reaming allowance on the diameter and the pre-drill size. Throws ValueError on D ≤ 0.
Result reaming_allowance(double diameter);

/// DIN 333 form A centre drills, one row mapping each. Never fails.
Result din333_table();

/// Nearest DIN 338 sizes around D (null where none exists). Throws ValueError on D ≤ 0.
Result din338_nearest(double diameter);

/// A fresh copy of the DIN 338 series. Never fails.
Result din338_table();

/// Peck depth and count. Throws ValueError on depth, D or factor ≤ 0, or a count too large
/// to represent.
Result pecking(double depth, double diameter, double peck_factor = 3.0);

}  // namespace werkkalk::drilling
