#pragma once
// Straight spur gears after DIN 867 (addendum 1·m, dedendum 1.25·m) from module and tooth count,
// backwards from the pitch or tip diameter, and the centre distance of a pair without profile shift.
#include <optional>

#include "calc/common/result.hpp"

namespace werkkalk::gear {

/// Throws ValueError for m <= 0 or fewer than 7 teeth.
Result gear(double module, int teeth, double alpha_deg = 20.0, double profile_shift = 0.0,
            std::optional<double> face_width = std::nullopt);

/// The gear of m = pitch diameter / z, or m = tip diameter / (z + 2); no profile shift.
Result from_pitch_and_count(double pitch_diameter, int teeth, double alpha_deg = 20.0);
Result from_tip_and_count(double tip_diameter, int teeth, double alpha_deg = 20.0);

/// a = m·(z1 + z2)/2. Throws ValueError when any value is <= 0.
Result center_distance(double module, int z1, int z2);

}  // namespace werkkalk::gear
