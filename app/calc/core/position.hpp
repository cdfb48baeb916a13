#pragma once
// True position of a feature (ASME Y14.5 / ISO 1101) with the bonus tolerance at MMC.
#include <optional>
#include <string_view>

#include "calc/common/result.hpp"

namespace werkkalk::position {

/// Diameter of the position deviation: 2·hypot(dx, dy), without intermediate overflow. Never fails.
double true_position(double dx, double dy);

/// Bonus at MMC: actual − MMC for an "internal" feature, MMC − actual for "external", never below 0;
/// 0 unless both sizes are given. Throws ValueError for another feature text when both are given.
double bonus_tolerance(std::optional<double> actual, std::optional<double> mmc, std::string_view feature);

/// {true_position, stated_tol, bonus, allowed_tol, within_tolerance}. Throws as bonus_tolerance.
Result evaluate(double dx, double dy, double stated_tol, std::optional<double> actual = std::nullopt,
                std::optional<double> mmc = std::nullopt, std::string_view feature = "internal");

}  // namespace werkkalk::position
