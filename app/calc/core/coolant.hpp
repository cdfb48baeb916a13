#pragma once
// Coolant emulsion: mixing, refractometer reading and topping up. Volumes in litres,
// concentrations in volume percent.
#include <optional>

#include "calc/common/result.hpp"

namespace werkkalk::coolant {

/// Concentrate and water for a target volume. Throws ValueError on a missing or non-positive
/// volume or a concentration outside (0, 100).
Result mix(std::optional<double> target_volume_l, double concentration_pct);

/// Concentration = Brix × factor. Throws ValueError on brix < 0 or factor ≤ 0.
Result from_refractometer(double brix, double factor = 1.0);

/// What to add to reach the target concentration. Throws ValueError on a missing or
/// non-positive volume or concentrations outside the allowed ranges.
Result adjust(std::optional<double> current_volume_l, double current_pct, double target_pct);

}  // namespace werkkalk::coolant
