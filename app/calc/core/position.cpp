/*
 * Checks a measured feature position against its tolerance. true_position turns the x/y deviation
 * into a diameter, and bonus_tolerance adds the size gain at MMC only when both sizes are known.
 * evaluate adds the stated tolerance and the bonus, then compares the deviation with the sum.
 */
#include "calc/core/position.hpp"

#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::position {

double true_position(double dx, double dy) { return 2.0 * std::hypot(dx, dy); }

double bonus_tolerance(std::optional<double> actual, std::optional<double> mmc, std::string_view feature) {
  if (!actual || !mmc) return 0.0;
  double bonus;
  if (feature == "internal") {
    bonus = *actual - *mmc;
  } else if (feature == "external") {
    bonus = *mmc - *actual;
  } else {
    throw ValueError("feature muss 'internal' oder 'external' sein");
  }
  return bonus < 0 ? 0.0 : bonus;
}

Result evaluate(double dx, double dy, double stated_tol, std::optional<double> actual, std::optional<double> mmc,
                std::string_view feature) {
  const double tp = true_position(dx, dy);
  const double bonus = bonus_tolerance(actual, mmc, feature);
  const double allowed = stated_tol + bonus;
  Result r;
  r["true_position"] = num::round_to(tp, 5);
  r["stated_tol"] = stated_tol;
  r["bonus"] = num::round_to(bonus, 5);
  r["allowed_tol"] = num::round_to(allowed, 5);
  // The 1e-9 slack lets a deviation equal to the allowed value pass despite rounding. For example,
  // dx = 0.03 and dy = 0.04 give tp = 0.1, which passes a stated 0.1.
  r["within_tolerance"] = tp <= allowed + 1e-9;
  return r;
}

}  // namespace werkkalk::position
