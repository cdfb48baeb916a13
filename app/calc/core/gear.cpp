/*
 * Computes spur-gear dimensions with DIN 867 tooth proportions from module and tooth count,
 * rounded for output. The two backward entry points derive the module from a diameter and call
 * gear with no profile shift; center_distance works on a pair.
 */
#include "calc/core/gear.hpp"

#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::gear {

using num::round_to;

Result gear(double module, int teeth, double alpha_deg, double profile_shift, std::optional<double> face_width) {
  if (!(module > 0)) throw ValueError("Modul muss > 0 sein");
  if (teeth < 7) throw ValueError("Zähnezahl sollte ≥ 7 sein (Unterschnitt!)");
  const double m = module, z = teeth, x = profile_shift;
  const double d = m * z;
  Result r;
  r["module"] = module;
  r["teeth"] = teeth;
  r["alpha_deg"] = alpha_deg;
  r["profile_shift"] = profile_shift;
  r["pitch_diameter"] = round_to(d, 3);
  // Example m = 2, z = 20, x = 0, α = 20°: pitch 40, tip 2·(20 + 2) = 44, root 2·(20 − 2.5) = 35,
  // base 40·cos 20° = 37.588.
  r["tip_diameter"] = round_to(m * (z + 2 * (1 + x)), 3);
  r["root_diameter"] = round_to(m * (z - 2.5 + 2 * x), 3);
  r["base_diameter"] = round_to(d * std::cos(alpha_deg * (M_PI / 180.0)), 3);
  r["circular_pitch"] = round_to(m * M_PI, 4);
  r["addendum"] = round_to(m * (1 + x), 3);
  r["dedendum"] = round_to(m * (1.25 - x), 3);
  r["tooth_height"] = round_to(2.25 * m, 3);
  // A given face width passes unrounded; otherwise it is 10·m, e.g. 20 for m = 2.
  r["face_width"] = face_width ? *face_width : round_to(10 * m, 2);
  r["notes"] = "DIN 867, geradverzahnt, Eingriffswinkel 20°. Richtwerte.";
  return r;
}

Result from_pitch_and_count(double pitch_diameter, int teeth, double alpha_deg) {
  if (!(pitch_diameter > 0) || teeth <= 0) throw ValueError("Teilkreis-Ø und Zähnezahl müssen > 0 sein");
  return gear(pitch_diameter / teeth, teeth, alpha_deg);
}

Result from_tip_and_count(double tip_diameter, int teeth, double alpha_deg) {
  if (!(tip_diameter > 0) || teeth <= 0) throw ValueError("Kopfkreis-Ø und Zähnezahl müssen > 0 sein");
  // The tip diameter without shift is m·(z + 2), so tip 44 with 20 teeth gives m = 2; counts from
  // 1 to 6 pass this check and are then refused by gear.
  return gear(tip_diameter / (static_cast<double>(teeth) + 2), teeth, alpha_deg);
}

Result center_distance(double module, int z1, int z2) {
  if (!(module > 0) || z1 <= 0 || z2 <= 0) throw ValueError("Modul und Zähnezahlen müssen > 0 sein");
  Result r;
  r["module"] = module;
  r["z1"] = z1;
  r["z2"] = z2;
  r["center_distance"] = round_to(module * (static_cast<double>(z1) + z2) / 2, 3);
  r["ratio"] = round_to(static_cast<double>(z2) / z1, 4);
  r["d1"] = round_to(module * z1, 3);
  r["d2"] = round_to(module * z2, 3);
  r["notes"] = "Null-Räder (kein Profilverschiebungs-Korrekturanteil).";
  return r;
}

}  // namespace werkkalk::gear
