/*
 * Answers drilling questions at the machine from formulas and two fixed tables. The tables are the
 * DIN 333 form A centre drills and the DIN 338 drill series; the series is built once and shared
 * by the lookup and the listing. Each public function validates its input, throws ValueError on
 * bad values and returns a Result with the inputs, rounded values and a German note.
 */
#include "calc/core/drilling.hpp"

#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::drilling {

using num::round_to;

namespace {

struct CentreDrill {
  double d1, d2, d3, length, tip_length;  // mm
};

constexpr CentreDrill DIN333_A[] = {
    {0.5, 1.6, 3.15, 31.5, 0.7},    {1.0, 3.15, 4.0, 35.5, 1.3},   {1.6, 4.0, 5.0, 40.0, 2.1},
    {2.0, 5.0, 6.3, 45.0, 2.5},     {2.5, 6.3, 8.0, 50.0, 3.1},    {3.15, 8.0, 10.0, 56.0, 3.9},
    {4.0, 10.0, 12.5, 63.0, 5.0},   {5.0, 12.5, 16.0, 71.0, 6.3},  {6.3, 16.0, 18.0, 80.0, 8.0},
    {8.0, 20.0, 20.0, 90.0, 10.1},  {10.0, 25.0, 25.0, 100.0, 12.8},
};

// Assembled in ascending order: 0.3..8.0 in steps of 0.1 (78 sizes), twelve sizes 8.2..11.0,
// 11.5..20.0 in steps of 0.5 (18), then 21..30 (10) and 32, 35, 40. That makes 121 in all; the
// last two groups are stored as integers.
Result make_din338() {
  Result sizes = Result::array();
  // i / 10.0 is the correctly rounded decimal, the same double as the literal 0.3, 0.4, …
  for (int i = 3; i <= 80; ++i) sizes.push_back(i / 10.0);
  for (double d : {8.2, 8.5, 8.8, 9.0, 9.2, 9.5, 9.8, 10.0, 10.2, 10.5, 10.8, 11.0}) sizes.push_back(d);
  for (int i = 23; i <= 40; ++i) sizes.push_back(i / 2.0);
  for (int i = 21; i <= 30; ++i) sizes.push_back(i);
  for (int d : {32, 35, 40}) sizes.push_back(d);
  return sizes;
}

}  // namespace

const Result& DIN338_SIZES() {
  // Built on the first call; initialisation of a function-local static runs once even with several
  // threads.
  static const Result sizes = make_din338();
  return sizes;
}

Result point_depth(double diameter, double point_angle) {
  if (diameter <= 0) throw ValueError("Durchmesser muss > 0 sein");
  if (!(point_angle > 0 && point_angle < 180)) throw ValueError("Spitzenwinkel muss zwischen 0° und 180° liegen");
  // h = (D/2)/tan(angle/2): D 10 at 118° gives 5/tan 59° ≈ 3.004 mm.
  const double h = (diameter / 2) / std::tan(point_angle / 2 * (std::numbers::pi / 180));
  Result r;
  r["diameter"] = diameter;
  r["point_angle"] = point_angle;
  r["point_depth_mm"] = round_to(h, 3);
  r["notes"] = "Durchgangsbohrung: Bohrtiefe = Materialdicke + Anschnitt.";
  return r;
}

Result reaming_allowance(double diameter) {
  if (diameter <= 0) throw ValueError("Durchmesser muss > 0 sein");
  // Steps by diameter: 0.1 up to 4 mm, 0.2 up to 12 mm, 0.3 up to 25 mm and 0.4 above; D 10 gives
  // a 9.8 mm pre-drill.
  const double allowance = diameter <= 4 ? 0.1 : diameter <= 12 ? 0.2 : diameter <= 25 ? 0.3 : 0.4;
  Result r;
  r["diameter"] = diameter;
  r["allowance_mm"] = allowance;
  r["predrill_mm"] = round_to(diameter - allowance, 3);
  r["notes"] = "Aufmaß am Ø; Vorbohr-Ø = Reib-Ø − Aufmaß. Richtwert.";
  return r;
}

Result din333_table() {
  Result rows = Result::array();
  for (const auto& c : DIN333_A) {
    Result row;
    row["d1"] = c.d1;
    row["d2"] = c.d2;
    row["d3"] = c.d3;
    row["length"] = c.length;
    row["tip_length"] = c.tip_length;
    row["designation"] = "A " + num::fmt_g(c.d1) + "/" + num::fmt_g(c.d2);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result din338_nearest(double diameter) {
  if (diameter <= 0) throw ValueError("Durchmesser muss > 0 sein");
  Result smaller = nullptr;
  Result larger = nullptr;
  // The series is ascending, so smaller ends up as the last size ≤ D and larger is the first size
  // ≥ D. D 8.3 gives 8.2 and 8.5. Above 40 larger stays null, and below 0.3 smaller does.
  for (const auto& size : DIN338_SIZES()) {
    const double s = size.get<double>();
    if (s <= diameter) smaller = size;
    if (s >= diameter && larger.is_null()) larger = size;
  }
  Result r;
  r["requested"] = diameter;
  r["next_smaller"] = smaller;
  r["next_larger"] = larger;
  // Exact comparison works because the stored sizes are the same doubles as the typed literals.
  r["exact_match"] = !smaller.is_null() && smaller.get<double>() == diameter;
  r["notes"] = "DIN 338 Standardbohrer — " + std::to_string(DIN338_SIZES().size()) + " Größen Ø 0,3…40 mm.";
  return r;
}

Result din338_table() { return DIN338_SIZES(); }

Result pecking(double depth, double diameter, double peck_factor) {
  if (depth <= 0 || diameter <= 0) throw ValueError("Tiefe und Durchmesser müssen > 0 sein");
  if (peck_factor <= 0) throw ValueError("Peck-Faktor muss > 0 sein");
  // E.g. depth 50, D 5, factor 3: peck 15, ratio 10, ceil(50/15) = 4 pecks, and a deep hole since
  // the ratio is > 5.
  const double peck = peck_factor * diameter;
  const double ratio = depth / diameter;
  Result r;
  r["depth"] = depth;
  r["diameter"] = diameter;
  r["ratio_ld"] = round_to(ratio, 1);
  r["peck_depth_mm"] = round_to(peck, 2);
  r["pecks"] = num::ceil_int(depth / peck);
  r["deep_hole"] = ratio > 5;
  r["notes"] = "Ab l/D > 3 Spanbrechen, ab > 10 Tiefloch-/Gun-Drill.";
  return r;
}

}  // namespace werkkalk::drilling
