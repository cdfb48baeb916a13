#pragma once
// Steel hardness conversion through Vickers by linear interpolation in a comparison table
// (guide values after ISO 18265 / ASTM E140).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::hardness {

/// hv, hrc, hb, hrb, rm (N/mm²), hra, shore_a, shore_d.
extern const std::vector<std::string> SCALES;

/// Value on `scale` -> HV; no value outside the scale's range. Throws ValueError for an unknown scale.
std::optional<double> to_hv(double value, std::string_view scale);
/// HV -> value on `scale`; no value outside its range. Throws ValueError for an unknown scale.
std::optional<double> from_hv(double hv, std::string_view scale);
/// From one scale to another through HV.
std::optional<double> convert(double value, std::string_view from, std::string_view to);

/// {input, from_scale, hv … shore_d}, each rounded to 1 decimal or null. Throws for an unknown scale.
Result convert_all(double value, std::string_view scale);

}  // namespace werkkalk::hardness
