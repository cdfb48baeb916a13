/*
 * Solves right and general triangles, circular arcs and regular polygons from whichever optional
 * inputs are present. Each function checks the given values' count, signs and ranges, picks one
 * case by which inputs are set, computes the missing quantities and returns them all rounded.
 * finite and the checked helpers turn an out-of-domain argument or a non-finite result into
 * ValueError instead of nan. Angles are in degrees at the interface; right_triangle and arc_full
 * work in radians inside.
 */
#include "calc/core/geometry.hpp"

#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::geometry {

using num::round_to;

namespace {

constexpr double PI = std::numbers::pi;
constexpr const char* NO_SOLUTION = "Eingaben ergeben keine gültige Geometrie";
constexpr const char* ARC_ANGLE = "Mittelpunktswinkel muss zwischen 0° und 360° liegen";

double rad(double deg) { return deg * (PI / 180.0); }
double deg(double rad) { return rad * (180.0 / PI); }

// The formulas have no value outside their domain; such input is refused, not returned as nan.
double finite(double x) {
  if (!std::isfinite(x)) throw ValueError(NO_SOLUTION);
  return x;
}
double checked_sqrt(double x) {
  // The negated test also refuses nan, which fails every comparison.
  if (!(x >= 0)) throw ValueError(NO_SOLUTION);
  return std::sqrt(x);
}
double checked_acos(double x) {
  // Negated range test, so nan is refused too, and so is a cosine pushed just past ±1 by rounding.
  if (!(x >= -1 && x <= 1)) throw ValueError(NO_SOLUTION);
  return std::acos(x);
}
double checked_asin(double x) {
  if (!(x >= -1 && x <= 1)) throw ValueError(NO_SOLUTION);
  return std::asin(x);
}

int given(std::initializer_list<Opt> values) {
  int n = 0;
  for (const auto& v : values) n += v.has_value();
  return n;
}

// Angle opposite side x in degrees, law of cosines.
double opposite_angle(double x, double y, double z) {
  // Example x = 5, y = 3, z = 4: (9 + 16 − 25)/24 = 0, so the angle is 90°.
  return deg(checked_acos((y * y + z * z - x * x) / (2 * y * z)));
}

// Third side from two sides and the angle between them; 3, 4 and 90° give √25 = 5.
double law_of_cosines(double y, double z, double angle_deg) {
  return checked_sqrt(y * y + z * z - 2 * y * z * std::cos(rad(angle_deg)));
}

}  // namespace

Result right_triangle(Opt a, Opt b, Opt c, Opt alpha_deg) {
  // Exactly two of the four are needed; any two sides, or one side plus α, fix the triangle.
  if (given({a, b, c, alpha_deg}) != 2) throw ValueError("Genau zwei Werte angeben");
  const std::pair<const Opt*, const char*> sides[] = {{&a, "a"}, {&b, "b"}, {&c, "c"}};
  for (const auto& [v, name] : sides) {
    if (*v && **v <= 0) throw ValueError(std::string(name) + " muss > 0 sein");
  }
  if (alpha_deg && !(*alpha_deg > 0 && *alpha_deg < 90))
    throw ValueError("Winkel α muss zwischen 0° und 90° liegen");
  double sa = 0, sb = 0, sc = 0, alpha = 0;  // alpha in radians
  if (a && b) {
    sa = *a, sb = *b;
    sc = std::sqrt(sa * sa + sb * sb);
    // a lies opposite α: a = 3, b = 4 give c = 5, α = atan2(3, 4) = 36.870°, β = 53.130°, area 6,
    // perimeter 12.
    alpha = std::atan2(sa, sb);
  } else if (a && c) {
    // A leg equal to the hypotenuse is refused too, which keeps the root below positive.
    if (*a >= *c) throw ValueError("Kathete a muss kleiner als Hypotenuse c sein");
    sa = *a, sc = *c;
    sb = std::sqrt(sc * sc - sa * sa);
    alpha = std::asin(sa / sc);
  } else if (b && c) {
    if (*b >= *c) throw ValueError("Kathete b muss kleiner als Hypotenuse c sein");
    sb = *b, sc = *c;
    sa = std::sqrt(sc * sc - sb * sb);
    alpha = std::acos(sb / sc);
  } else {
    alpha = rad(*alpha_deg);
    if (a) {
      sa = *a, sb = sa / std::tan(alpha), sc = sa / std::sin(alpha);
    } else if (b) {
      sb = *b, sa = sb * std::tan(alpha), sc = sb / std::cos(alpha);
    } else {
      sc = *c, sa = sc * std::sin(alpha), sb = sc * std::cos(alpha);
    }
  }
  const double alpha_d = deg(alpha);
  Result r;
  r["a"] = round_to(finite(sa), 4);
  r["b"] = round_to(finite(sb), 4);
  r["c"] = round_to(finite(sc), 4);
  r["alpha_deg"] = round_to(alpha_d, 3);
  r["beta_deg"] = round_to(90 - alpha_d, 3);
  r["area"] = round_to(finite(sa * sb / 2), 4);
  r["perimeter"] = round_to(finite(sa + sb + sc), 4);
  return r;
}

Result general_triangle(Opt a, Opt b, Opt c, Opt alpha_deg, Opt beta_deg, Opt gamma_deg) {
  const int n_sides = given({a, b, c});
  const int n_angles = given({alpha_deg, beta_deg, gamma_deg});
  if (n_sides + n_angles != 3) throw ValueError("Genau drei Werte angeben (Seiten und/oder Winkel)");
  // Three angles alone fix only the shape, not the size.
  if (n_sides == 0) throw ValueError("Mindestens eine Seite muss gegeben sein");
  const std::pair<const Opt*, const char*> sides[] = {{&a, "a"}, {&b, "b"}, {&c, "c"}};
  for (const auto& [v, name] : sides) {
    if (*v && **v <= 0) throw ValueError("Seite " + std::string(name) + " muss > 0 sein");
  }
  const std::pair<const Opt*, const char*> angles[] = {{&alpha_deg, "α"}, {&beta_deg, "β"}, {&gamma_deg, "γ"}};
  for (const auto& [v, name] : angles) {
    if (*v && !(**v > 0 && **v < 180))
      throw ValueError("Winkel " + std::string(name) + " muss zwischen 0° und 180° liegen");
  }
  double sa = 0, sb = 0, sc = 0, al = 0, be = 0, ga = 0;  // angles in degrees
  // Three sides: a strict triangle inequality refuses flat triangles; two angles then come from
  // the law of cosines and the third from the 180° sum.
  if (n_sides == 3) {
    sa = *a, sb = *b, sc = *c;
    if (sa + sb <= sc || sb + sc <= sa || sa + sc <= sb) throw ValueError("Dreiecksungleichung verletzt");
    al = opposite_angle(sa, sb, sc);
    be = opposite_angle(sb, sa, sc);
    ga = 180 - al - be;
  } else if (n_sides == 1) {
    al = alpha_deg ? *alpha_deg : 180 - *beta_deg - *gamma_deg;
    be = beta_deg ? *beta_deg : 180 - *alpha_deg - *gamma_deg;
    ga = gamma_deg ? *gamma_deg : 180 - *alpha_deg - *beta_deg;
    // Two given angles summing to 180° or more leave the third at zero or below.
    if (al <= 0 || be <= 0 || ga <= 0) throw ValueError("Winkelsumme > 180° — unmöglich");
    // Law-of-sines ratio from the given side and its opposite angle; for a = 10, α = 30°, β = 60°:
    // γ = 90°, k = 20, b = 17.3205, c = 20.
    const double k = a ? *a / std::sin(rad(al)) : b ? *b / std::sin(rad(be)) : *c / std::sin(rad(ga));
    sa = k * std::sin(rad(al));
    sb = k * std::sin(rad(be));
    sc = k * std::sin(rad(ga));
  } else if (a && b && gamma_deg) {
    sa = *a, sb = *b, ga = *gamma_deg;
    sc = law_of_cosines(sa, sb, ga);
    al = opposite_angle(sa, sb, sc);
    be = 180 - al - ga;
  } else if (a && c && beta_deg) {
    sa = *a, sc = *c, be = *beta_deg;
    sb = law_of_cosines(sa, sc, be);
    al = opposite_angle(sa, sb, sc);
    ga = 180 - al - be;
  } else if (b && c && alpha_deg) {
    sb = *b, sc = *c, al = *alpha_deg;
    sa = law_of_cosines(sb, sc, al);
    be = opposite_angle(sb, sa, sc);
    ga = 180 - al - be;
  } else {
    throw ValueError("SSA-Konstellation nicht eindeutig — Zwischenwinkel angeben");
  }
  // Heron's formula: sides 3, 4, 5 give s = 6 and √(6·3·2·1) = 6; the checked root refuses a
  // product pushed below zero by rounding.
  const double s = (sa + sb + sc) / 2;
  const double area = checked_sqrt(s * (s - sa) * (s - sb) * (s - sc));
  Result r;
  r["a"] = round_to(finite(sa), 4);
  r["b"] = round_to(finite(sb), 4);
  r["c"] = round_to(finite(sc), 4);
  r["alpha_deg"] = round_to(al, 3);
  r["beta_deg"] = round_to(be, 3);
  r["gamma_deg"] = round_to(ga, 3);
  r["area"] = round_to(finite(area), 4);
  r["perimeter"] = round_to(finite(sa + sb + sc), 4);
  return r;
}

// Cases are tried in this order: angle plus one other, then radius plus one, then chord plus
// height; inputs outside the chosen pair are ignored, not checked against it.
Result arc_full(Opt radius, Opt chord, Opt height, Opt angle_deg, Opt arc_length, Opt tangent) {
  double R = 0;
  double theta = 0;  // radians
  // Accepts an angle in (0°, 360°] and stores it in theta in radians.
  const auto check_given_angle = [&] {
    if (!(*angle_deg > 0 && *angle_deg <= 360)) throw ValueError(ARC_ANGLE);
    theta = rad(*angle_deg);
  };
  if (angle_deg && radius) {
    check_given_angle();
    R = *radius;
  } else if (angle_deg && chord) {
    check_given_angle();
    // A full circle has no chord to take a radius from (sin 180° is 0 up to rounding).
    if (*angle_deg >= 360) throw ValueError("Bei 360° ist die Sehne 0 — Radius aus Sehne nicht bestimmbar");
    // s = 2R·sin(θ/2); chord 10 at 60° gives R = 10.
    R = *chord / (2 * std::sin(theta / 2));
  } else if (angle_deg && height) {
    check_given_angle();
    R = *height / (1 - std::cos(theta / 2));
  } else if (angle_deg && arc_length) {
    check_given_angle();
    R = *arc_length / theta;
  } else if (angle_deg && tangent) {
    check_given_angle();
    // The end tangents meet only for arcs below 180°; tan(θ/2) turns negative beyond.
    if (*angle_deg >= 180) throw ValueError("Tangente nur bei Mittelpunktswinkel unter 180° möglich");
    R = *tangent / std::tan(theta / 2);
  } else if (radius && (chord || height || arc_length || tangent)) {
    R = *radius;
    if (chord) {
      if (*chord > 2 * R) throw ValueError("Sehne darf nicht größer als der Durchmesser sein");
      // asin stays within 0°…90°, so a chord always yields the arc of at most 180°.
      theta = 2 * checked_asin(*chord / (2 * R));
    } else if (height) {
      if (*height > 2 * R) throw ValueError("Pfeilhöhe darf nicht größer als der Durchmesser sein");
      // acos covers 0°…180°, so a height above R gives the larger arc: R = 10, h = 15 give
      // acos(−0.5) = 120°, so θ = 240°.
      theta = 2 * checked_acos((R - *height) / R);
    } else if (arc_length) {
      theta = *arc_length / R;
    } else {
      theta = 2 * std::atan(*tangent / R);
    }
    if (R == 0) throw ValueError(NO_SOLUTION);
    // An arc longer than the circumference, for instance, gives θ above 2π and is refused.
    if (!(theta > 0 && theta <= 2 * PI)) throw ValueError(ARC_ANGLE);
  } else if (chord && height) {
    if (*height <= 0) throw ValueError("Pfeilhöhe muss > 0 sein");
    const double h = *height;
    // From (s/2)² = h·(2R − h): chord 8 and height 2 give R = (64 + 16)/16 = 5 and θ = 2·acos(3/5)
    // = 106.26°.
    R = (*chord * *chord + 4 * h * h) / (8 * h);
    theta = 2 * checked_acos((R - h) / R);
    if (!(theta > 0 && theta <= 2 * PI)) throw ValueError(ARC_ANGLE);
  } else {
    throw ValueError(
        "Genug Eingaben: Radius + 1 weitere, oder 2 von {Sehne, Pfeilhöhe, Winkel, Bogen, Tangente}");
  }
  // An infinite or nan radius from one of the quotients above is refused before any output.
  finite(R);
  const double half = theta / 2;
  Result r;
  r["radius"] = round_to(R, 4);
  r["chord"] = round_to(finite(2 * R * std::sin(half)), 4);
  r["height"] = round_to(finite(R * (1 - std::cos(half))), 4);
  r["angle_deg"] = round_to(deg(theta), 4);
  r["arc_length"] = round_to(finite(R * theta), 4);
  // The end tangents meet only when θ is below 180°; otherwise the field is null.
  r["tangent"] = deg(half) < 90 ? Result(round_to(finite(R * std::tan(half)), 4)) : Result(nullptr);
  r["segment_area"] = round_to(finite(0.5 * R * R * (theta - std::sin(theta))), 4);
  r["sector_area"] = round_to(finite(0.5 * R * R * theta), 4);
  return r;
}

Result regular_polygon(Opt n, Opt across_flats, Opt side, Opt across_corners) {
  if (!n || !(*n >= 3)) throw ValueError("Eckenzahl n muss ≥ 3 sein");
  // The drawing writes every corner; an unbounded count would grow it without limit.
  if (*n >= POLYGON_MAX_CORNERS + 1) throw ValueError("Eckenzahl n darf höchstens 1000 sein");
  if (given({across_flats, side, across_corners}) != 1)
    throw ValueError("Genau ein Maß angeben (SW, Seite oder Eckmaß)");
  // Fractional counts are truncated: 6.7 gives 6 corners.
  const std::int64_t corners = num::trunc_int(*n);
  // φ is half the central angle of one side, 30° for a hexagon.
  const double phi = PI / static_cast<double>(corners);
  double rc = 0;
  if (across_corners) {
    if (*across_corners <= 0) throw ValueError("Eckmaß muss > 0 sein");
    rc = *across_corners / 2;
  } else if (across_flats) {
    if (*across_flats <= 0) throw ValueError("Schlüsselweite muss > 0 sein");
    // Across flats = 2·rc·cos φ; a hexagon with 10 across flats has rc = 5/cos 30° = 5.7735,
    // across corners 11.547 and side 5.7735.
    rc = *across_flats / 2 / std::cos(phi);
  } else {
    if (*side <= 0) throw ValueError("Seitenlänge muss > 0 sein");
    rc = *side / (2 * std::sin(phi));
  }
  const double ri = rc * std::cos(phi);
  const double nd = static_cast<double>(corners);
  Result r;
  r["n"] = corners;
  r["side"] = round_to(finite(2 * rc * std::sin(phi)), 4);
  r["across_flats"] = round_to(finite(2 * ri), 4);
  r["across_corners"] = round_to(finite(2 * rc), 4);
  r["circumradius"] = round_to(finite(rc), 4);
  r["inradius"] = round_to(finite(ri), 4);
  // n triangles of ½·rc²·sin 2φ each; the 10 mm hexagon gives 86.6025.
  r["area"] = round_to(finite(0.5 * nd * rc * rc * std::sin(2 * phi)), 4);
  r["interior_angle_deg"] = round_to((nd - 2) * 180 / nd, 3);
  return r;
}

}  // namespace werkkalk::geometry
