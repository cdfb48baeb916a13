#pragma once
// Spline shafts: involute DIN 5480, ISO 4156 and ANSI B92.1, straight SAE J499a.
#include "calc/common/result.hpp"

namespace werkkalk::spline {

/// The 62 DIN 5480 shafts with their pitch, tip and root diameters.
Result din5480_table();

/// One ISO 4156 row. Throws ValueError for m <= 0, z < 6 or an angle other than 30, 37.5, 45.
Result iso4156_geometry(double module, int teeth, double angle_deg = 30.0);
/// 14 modules × 7 tooth counts at one angle.
Result iso4156_table(double angle_deg = 30.0);

/// One ANSI B92.1 row in inches and mm. Throws ValueError for DP <= 0 or z < 6.
Result ansi_b921_geometry(double dp, int teeth, bool full_depth = true);
/// 13 diametral pitches × 7 tooth counts, full depth.
Result ansi_b921_table();

/// The 22 SAE J499a straight splines in inches and mm.
Result sae_j499a_table();

}  // namespace werkkalk::spline
