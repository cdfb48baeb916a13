/*
 * Rounds the number of teeth that fit around the nominal circumference to a whole number, then
 * computes back the blank diameter whose circumference is exactly teeth × pitch. For example, D 20
 * with pitch 1 gives π·20 ≈ 62.83, so 63 teeth, a corrected diameter of 63/π ≈ 20.0535 and a
 * difference of +0.0535 mm.
 */
#include "calc/core/knurl.hpp"

#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::knurl {

Result knurl(double nominal_d, double pitch) {
  if (nominal_d <= 0 || pitch <= 0) throw ValueError("Durchmesser und Teilung müssen > 0 sein");
  constexpr double PI = std::numbers::pi;
  const std::int64_t teeth = num::round_int(PI * nominal_d / pitch);
  const double corrected = static_cast<double>(teeth) * pitch / PI;
  Result r;
  r["nominal_d"] = nominal_d;
  r["pitch"] = pitch;
  r["teeth"] = teeth;
  r["corrected_d"] = num::round_to(corrected, 4);
  r["diff_mm"] = num::round_to(corrected - nominal_d, 4);
  r["notes"] = "Umfang = Zähnezahl · Teilung. Roh-Ø leicht anpassen.";
  return r;
}

}  // namespace werkkalk::knurl
