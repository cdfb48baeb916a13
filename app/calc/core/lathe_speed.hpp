#pragma once
// Spindle-speed calculator: the material's guide speed scaled by tool material, coating,
// coolant and hardness, with an optional speed cap; and four inch conversions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::lathe_speed {

struct Choice {
  std::string_view key;
  std::string_view label;  // German text of the choice
  double factor;
  std::string_view base;  // tool materials only: "hss" or "carbide"
};

/// Choice tables in display order.
extern const std::vector<Choice> TOOL_MATERIALS;
extern const std::vector<Choice> COATINGS;
extern const std::vector<Choice> COOLANTS;

struct ComputeInput {
  std::string material_id;
  double diameter_mm = 0;
  std::string tool_material = "vhm";
  std::string coating = "blank";
  std::string coolant = "wet";
  std::optional<double> hardness_hb;  // Brinell; used only within 30…700
  std::optional<double> max_rpm;      // 1/min; 0 means no limit
};

/// Throws ValueError for an unknown material, tool material, coating or coolant and a diameter ≤ 0.
Result compute(const ComputeInput& in);

/// Rockwell B from Brinell: max(0, 165 − 10000 / max(hb, 60)). Never fails.
double hb_to_hrb(double hb);

/// Throws ValueError "Ø muss > 0 sein" for d_in ≤ 0.
double rpm_from_sfm(double sfm, double d_in);
double sfm_from_rpm(double rpm, double d_in);
double ipm_from_ipr(double ipr, double rpm);
/// Throws ValueError "Drehzahl muss > 0 sein" for rpm ≤ 0.
double ipr_from_ipm(double ipm, double rpm);

/// A choice table as an ordered mapping key -> {label, factor[, base]} for the pages.
Result choices_to_result(const std::vector<Choice>& table);

}  // namespace werkkalk::lathe_speed
