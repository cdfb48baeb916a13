#pragma once
// Thermal expansion of a part: ΔL = α · L · ΔT, with guide values of α in 10⁻⁶/K.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::thermal {

/// Expansion coefficients in 10⁻⁶/K, material name → α, in the listed order.
const std::vector<std::pair<std::string, double>>& ALPHA();

/// The material names of ALPHA in order. Never fails.
std::vector<std::string> materials();

/// Change in length. Throws ValueError on a missing or non-positive length.
Result delta_length(std::optional<double> length_mm, double alpha_e6, double delta_t);

/// Change in length with α given or looked up by material; appends `material`.
/// Throws ValueError when neither α nor a known material is given, or on a bad length.
Result compute(std::optional<double> length_mm, double delta_t, std::optional<double> alpha_e6 = std::nullopt,
               std::optional<std::string> material = std::nullopt);

}  // namespace werkkalk::thermal
