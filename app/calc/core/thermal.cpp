/*
 * Computes a part's change in length from its length, temperature change and expansion
 * coefficient. compute picks α, either given directly or looked up by exact material name in
 * ALPHA. It then hands off to delta_length and adds the material name. materials lists the table's
 * names for selection, and the table is a function-local static built on first use.
 */
#include "calc/core/thermal.hpp"

#include <algorithm>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::thermal {

using num::round_to;

const std::vector<std::pair<std::string, double>>& ALPHA() {
  static const std::vector<std::pair<std::string, double>> table = {
      {"Stahl (unlegiert)", 11.5}, {"Stahl (legiert)", 12.0}, {"Edelstahl (austenitisch)", 16.5},
      {"Grauguss", 10.5},          {"Aluminium", 23.0},       {"Messing", 18.5},
      {"Kupfer", 16.5},            {"Bronze", 18.0},          {"Titan", 8.6},
      {"Magnesium", 26.0},         {"Hartmetall", 5.5},       {"Invar", 1.2},
      {"POM (Delrin)", 110.0},     {"PA (Polyamid)", 90.0},   {"PVC", 80.0},
  };
  return table;
}

std::vector<std::string> materials() {
  std::vector<std::string> names;
  for (const auto& [name, alpha] : ALPHA()) names.push_back(name);
  return names;
}

Result delta_length(std::optional<double> length_mm, double alpha_e6, double delta_t) {
  // A missing length is refused like a non-positive one, so compute can pass its optional straight
  // through.
  if (!length_mm || *length_mm <= 0) throw ValueError("Länge muss > 0 sein");
  const double length = *length_mm;
  // α is in 10⁻⁶/K. Example: 100 mm of aluminium (23.0) warmed by 20 K grows 100·23e-6·20 = 0.046
  // mm, that is 46 µm, to 100.046 mm.
  const double dl = length * alpha_e6 * 1e-6 * delta_t;
  Result r;
  r["length_mm"] = length;
  r["alpha_e6"] = alpha_e6;
  r["delta_t"] = delta_t;
  r["delta_length_mm"] = round_to(dl, 5);
  r["delta_length_um"] = round_to(dl * 1000, 2);
  r["new_length_mm"] = round_to(length + dl, 5);
  r["notes"] = "ΔL = α · L · ΔT. α ist ein Richtwert.";
  return r;
}

Result compute(std::optional<double> length_mm, double delta_t, std::optional<double> alpha_e6,
               std::optional<std::string> material) {
  double alpha = 0;
  if (alpha_e6) {
    // A given α wins over material, and the material name is still echoed even when it is not in
    // the table.
    alpha = *alpha_e6;
  } else {
    const auto& table = ALPHA();
    // Names must match exactly, including any part in brackets, such as "POM (Delrin)".
    const auto it = material ? std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == *material; })
                             : table.end();
    if (it == table.end()) throw ValueError("Werkstoff oder α angeben");
    alpha = it->second;
  }
  Result r = delta_length(length_mm, alpha, delta_t);
  r["material"] = material ? Result(*material) : Result(nullptr);
  return r;
}

}  // namespace werkkalk::thermal
