#pragma once
// Grinding: equivalent wheel diameter, wheel surface speed and grain size from the mesh number.
#include <string_view>

#include "calc/common/result.hpp"

namespace werkkalk::grinding {

/// Equivalent diameter De for mode "aussen", "innen" or "plan". Throws ValueError on a bad
/// diameter or an unknown mode.
Result equivalent_diameter(double wheel_d, double work_d = 0.0, std::string_view mode = "aussen");

/// Surface speed in m/s and the speed for 35 m/s. Throws ValueError on D or rpm ≤ 0.
Result wheel_speed(double diameter, double rpm);

/// Approximate grain size in µm. Throws ValueError on mesh ≤ 0.
Result grit_to_micron(double mesh);

}  // namespace werkkalk::grinding
