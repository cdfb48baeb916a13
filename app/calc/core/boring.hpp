#pragma once
// Boring bars: deflection of a bar clamped at one end, and the C-axis feed conversion.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::boring {

struct ShankMaterial {
  std::string key;
  std::string label;
  int e_mpa;      // Young's modulus, N/mm²
  double ld_max;  // largest free length / diameter before chatter
};

/// Boring-bar materials in their fixed order.
const std::vector<ShankMaterial>& SHANK_MATERIALS();

/// Static deflection at the free end under `force_n`. Throws ValueError on d, length or E ≤ 0.
Result deflection(double d_mm, double length_mm, double force_n, double e_mpa = 210000);

/// Radial force F = kc·ap·f in N. Throws ValueError when any of them is ≤ 0.
double estimate_force(double kc_n_mm2, double ap_mm, double f_mm);

/// Deflection with the L/D check of the bar material; a given force wins over kc, ap, f.
/// Throws ValueError on an unknown material, missing force data or a bad geometry.
Result full_analysis(double d_mm, double length_mm, std::string_view material,
                     std::optional<double> kc_n_mm2 = std::nullopt, std::optional<double> ap_mm = std::nullopt,
                     std::optional<double> f_mm = std::nullopt, std::optional<double> force_n = std::nullopt);

/// C-axis feed (°/min) from a path feed at diameter D. Throws ValueError on D or feed ≤ 0.
Result caxis_dpm(double linear_feed_mm_min, double diameter_mm);

/// Path feed (mm/min) from a C-axis feed at diameter D. Throws ValueError on D or °/min ≤ 0.
Result caxis_linear(double dpm_grad_min, double diameter_mm);

}  // namespace werkkalk::boring
