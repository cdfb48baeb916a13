/*
 * Three separate grinding calculations, each returning a Result with its inputs, the rounded
 * outcome and a German note. Bad input throws ValueError before any result is built.
 */
#include "calc/core/grinding.hpp"

#include <numbers>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::grinding {

using num::round_to;
constexpr double PI = std::numbers::pi;

Result equivalent_diameter(double wheel_d, double work_d, std::string_view mode) {
  if (wheel_d <= 0) throw ValueError("Scheiben-Ø muss > 0 sein");
  double d_eq = 0;
  // "plan" keeps the wheel diameter. "aussen" takes product over sum, for example 400 and 100 give
  // 40000/500 = 80. "innen" takes product over difference, for example wheel 40 in bore 100 gives
  // 4000/60 ≈ 66.667. For "plan", work_d is stored but not checked.
  if (mode == "plan") {
    d_eq = wheel_d;
  } else if (mode == "aussen") {
    if (work_d <= 0) throw ValueError("Werkstück-Ø muss > 0 sein");
    d_eq = work_d * wheel_d / (work_d + wheel_d);
  } else if (mode == "innen") {
    if (work_d <= wheel_d) throw ValueError("Werkstück-Ø muss größer als der Scheiben-Ø sein (Innenschleifen)");
    d_eq = wheel_d * work_d / (work_d - wheel_d);
  } else {
    throw ValueError("Modus: aussen / innen / plan");
  }
  Result r;
  r["wheel_d"] = wheel_d;
  r["work_d"] = work_d;
  r["mode"] = std::string(mode);
  r["d_eq"] = round_to(d_eq, 3);
  r["notes"] = "De bestimmt die Kontaktlänge.";
  return r;
}

Result wheel_speed(double diameter, double rpm) {
  if (diameter <= 0 || rpm <= 0) throw ValueError("Scheiben-Ø und Drehzahl müssen > 0 sein");
  // Diameter in mm and speed in 1/min; dividing by 60000 turns mm/min into m/s. Example: 400 mm at
  // 1500 rpm gives ≈ 31.42 m/s.
  const double vc = PI * diameter * rpm / 60000;
  Result r;
  r["diameter"] = diameter;
  r["rpm"] = rpm;
  r["vc_ms"] = round_to(vc, 2);
  // Solves the same formula for 35 m/s: 35·60000 = 2100000. For 400 mm this gives ≈ 1671 rpm.
  r["rpm_for_35"] = num::round_int(2100000 / (PI * diameter));
  r["notes"] = "Schleifen: Umfangsgeschwindigkeit typ. 30–45 m/s.";
  return r;
}

Result grit_to_micron(double mesh) {
  if (mesh <= 0) throw ValueError("Mesh muss > 0 sein");
  Result r;
  r["mesh"] = mesh;
  // Example: mesh 100 gives 152.0 µm.
  r["micron"] = round_to(15200 / mesh, 1);
  r["notes"] = "Richtwert (≈15200/Mesh); FEPA-/Hersteller-Tabelle maßgeblich.";
  return r;
}

}  // namespace werkkalk::grinding
