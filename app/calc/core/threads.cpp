/*
 * Provides thread formulas and reference tables. The free functions compute tap drills, minor
 * diameters, thread heights and wire measurements from major diameter and pitch in mm. The table
 * functions walk the stored series, convert inch sizes with 25.4 and fill each row through those
 * same formulas, so changing a formula changes every table that uses it. The drill functions check
 * their input with check_major_pitch, and every angle-based measurement goes through half_angle.
 */
#include "calc/core/threads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/threads_data.hpp"

namespace werkkalk::threads {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr const char* kSizeMessage = "Außendurchmesser und Steigung müssen > 0 sein";
constexpr const char* kAngleMessage = "Profilwinkel ungültig: bei 0°, 180° oder 360° teilt die Formel durch null";

using num::fmt_g;
using num::round_to;

void check_major_pitch(double major, double pitch) {
  // Written as !(x > 0) so NaN is refused along with zero and negatives.
  if (!(major > 0) || !(pitch > 0)) throw ValueError(kSizeMessage);
}

// Sine and cosine of the half profile angle. At 0°, 180° and 360° one of them vanishes and the
// measurement formulas divide by zero; rounding leaves ~1e-16 there, so compare with a margin.
struct HalfAngle {
  double sin, cos, tan;
};
HalfAngle half_angle(double profile_angle_deg) {
  const double beta = profile_angle_deg / 2 * (M_PI / 180.0);
  const double s = std::sin(beta), c = std::cos(beta);
  // The negated comparisons also refuse a NaN angle, since any comparison with NaN is false. A 60°
  // profile passes with sin 0.5 and cos 0.866.
  if (!(std::fabs(s) >= 1e-9) || !(std::fabs(c) >= 1e-9)) throw ValueError(kAngleMessage);
  return {s, c, std::tan(beta)};
}

Result inch_row(const char* designation, double major_in, Result tpi, double tpi_value) {
  // Pitch in mm is 25.4 divided by TPI, so 20 TPI gives 1.27 mm. tpi arrives twice: as the stored
  // Result shown in the row and as a number for the arithmetic.
  const double d = major_in * kMmPerInch, p = kMmPerInch / tpi_value;
  Result r;
  r["thread"] = designation;
  r["major_in"] = major_in;
  r["tpi"] = std::move(tpi);
  r["major_mm"] = round_to(d, 3);
  r["pitch_mm"] = round_to(p, 4);
  return r;
}

Result metric_row(const data::MetricSize& m, bool fine) {
  const double d = m.d.value, p = m.pitch.value;
  Result r;
  // Fine threads are named with their pitch, such as "M10×1.25", while coarse ones carry only the
  // diameter.
  r["thread"] = fine ? fmt::format("M{}×{}", fmt_g(d), fmt_g(p)) : fmt::format("M{}", fmt_g(d));
  r["major"] = to_result(m.d);
  r["pitch"] = to_result(m.pitch);
  r["tap_drill_75"] = round_to(tap_drill(d, p, 75.0), 2);
  r["minor"] = round_to(minor_diameter(d, p), 3);
  return r;
}

}  // namespace

double tap_drill(double major, double pitch, double pct) {
  check_major_pitch(major, pitch);
  // Example M10×1.5 at 75 %: 10 − (75/76.98)·1.5 ≈ 8.539 mm. At 100 % the result is 10 − 1.949 =
  // 8.051 mm.
  return major - (pct / 76.98) * pitch;
}

double tap_drill_forming(double major, double pitch, double pct) {
  check_major_pitch(major, pitch);
  // Example M10×1.5 at 60 %: 10 − 0.6·0.54·1.5 = 9.514 mm.
  return major - (pct / 100) * 0.54 * pitch;
}

// These helpers check nothing. minor_diameter(10, 1.5) is 10 − 1.624 = 8.376 mm.
double minor_diameter(double major, double pitch) { return major - 1.0825 * pitch; }
double external_minor_diameter(double major, double pitch) { return major - 2 * (0.61343 * pitch); }
double thread_height(double pitch) { return 0.5413 * pitch; }
double whit_minor_diameter(double major, double pitch) { return major - 1.2806 * pitch; }

double whit_tap_drill(double major, double pitch, double pct) {
  check_major_pitch(major, pitch);
  // Takes a percentage of the 1.2806·P depth, so at 100 % it equals whit_minor_diameter.
  return major - (pct / 100) * 1.2806 * pitch;
}

double acme_minor_diameter(double major, double pitch) { return major - pitch; }
double stub_acme_thread_height(double pitch) { return 0.3 * pitch; }

double best_wire_diameter(double pitch, double profile_angle_deg) {
  if (!(pitch > 0)) throw ValueError("Steigung muss > 0 sein");
  // For 60° and P = 1.5 the best wire is 1.5/(2·0.866) ≈ 0.866 mm.
  return pitch / (2 * half_angle(profile_angle_deg).cos);
}

Result compute(double major, double pitch, double thread_pct) {
  // tap_drill runs first, so a bad size throws before any field is written. Only the cutting drill
  // uses the caller's thread_pct; the forming drill always uses RECOMMENDED_FORMING.
  const double cutting = tap_drill(major, pitch, thread_pct);
  Result r;
  r["major"] = major;
  r["pitch"] = pitch;
  r["thread_pct"] = thread_pct;
  r["tap_drill_cutting"] = round_to(cutting, 3);
  r["tap_drill_forming"] = round_to(tap_drill_forming(major, pitch, RECOMMENDED_FORMING), 3);
  r["minor_diameter"] = round_to(minor_diameter(major, pitch), 3);
  r["thread_height_h1"] = round_to(thread_height(pitch), 3);
  r["recommended_cutting_pct"] = RECOMMENDED_CUTTING;
  r["recommended_forming_pct"] = RECOMMENDED_FORMING;
  r["notes"] = "Kernloch nach Tabellenkonvention (76.98). Richtwerte.";
  return r;
}

Result metric_table(bool fine) {
  std::vector<data::MetricSize> sizes;
  if (fine) {
    sizes.assign(std::begin(data::METRIC_FINE), std::end(data::METRIC_FINE));
  } else {
    sizes.assign(std::begin(data::METRIC_COARSE), std::end(data::METRIC_COARSE));
  }
  // stable_sort orders by diameter and keeps entries of equal diameter in their stored order.
  std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.d.value < b.d.value; });
  Result out = Result::array();
  for (const auto& m : sizes) out.push_back(metric_row(m, fine));
  return out;
}

namespace {
Result inch_table(const data::InchThread* begin, const data::InchThread* end, std::string_view series, bool whit) {
  Result out = Result::array();
  for (auto t = begin; t != end; ++t) {
    // The series is compared as text with each stored series, so an unknown series gives an empty
    // array rather than an error.
    if (series != t->series) continue;
    Result r = inch_row(t->designation, t->major_in, t->tpi, t->tpi);
    const double d = t->major_in * kMmPerInch, p = kMmPerInch / t->tpi;
    // Whitworth rows use the Whitworth drill and minor formulas, while UN rows use tap_drill and
    // minor_diameter, both at 75 %.
    r["tap_drill_75"] = round_to(whit ? whit_tap_drill(d, p, 75.0) : tap_drill(d, p, 75.0), 2);
    r["minor"] = round_to(whit ? whit_minor_diameter(d, p) : minor_diameter(d, p), 3);
    out.push_back(std::move(r));
  }
  return out;
}
}  // namespace

Result un_table(std::string_view series) {
  return inch_table(std::begin(data::UN_THREADS), std::end(data::UN_THREADS), series, false);
}

Result whit_table(std::string_view series) {
  return inch_table(std::begin(data::WHIT_THREADS), std::end(data::WHIT_THREADS), series, true);
}

Result npt_table() {
  Result out = Result::array();
  for (const auto& t : data::NPT_THREADS) {
    Result r = inch_row(t.designation, t.major_in, t.tpi, t.tpi);
    r["tap_drill_75"] = t.tap_drill;
    // The NPT drill is used as stored; only the minor is computed, with the same constant as
    // minor_diameter.
    r["minor"] = round_to(t.major_in * kMmPerInch - 1.0825 * (kMmPerInch / t.tpi), 3);
    out.push_back(std::move(r));
  }
  return out;
}

Result bspp_table() {
  Result out = Result::array();
  for (const auto& t : data::BSPP_THREADS) {
    const double d = t.major_mm, p = t.pitch_mm;
    Result r;
    r["thread"] = t.designation;
    r["major_in"] = round_to(d / kMmPerInch, 4);
    r["tpi"] = t.tpi;
    r["major_mm"] = d;
    r["pitch_mm"] = p;
    // The drill uses the depth 1.2806·P at a fixed 75 %, and the minor comes from the stored data.
    r["tap_drill_75"] = round_to(d - 1.2806 * p * 0.75, 2);
    r["minor"] = t.minor_mm;
    out.push_back(std::move(r));
  }
  return out;
}

Result acme_table(std::string_view series) {
  Result out = Result::array();
  // Any series other than "ACME" or "Tr" gives an empty array.
  if (series == "ACME") {
    for (const auto& t : data::ACME_THREADS) {
      Result r = inch_row(t.designation, t.major_in, t.tpi, t.tpi);
      const double d = t.major_in * kMmPerInch, p = kMmPerInch / t.tpi;
      r["tap_drill_75"] = round_to(acme_minor_diameter(d, p), 2);
      r["minor"] = round_to(acme_minor_diameter(d, p), 3);
      out.push_back(std::move(r));
    }
  } else if (series == "Tr") {
    for (const auto& t : data::TRAPEZ_THREADS) {
      const double d = t.d.value, p = t.pitch.value;
      Result r;
      r["thread"] = "Tr " + fmt_g(d) + "×" + fmt_g(p);
      r["major_in"] = round_to(d / kMmPerInch, 4);
      // The TPI column is derived from the metric pitch, so Tr 10×2 shows 12.7.
      r["tpi"] = round_to(kMmPerInch / p, 1);
      r["major_mm"] = to_result(t.d);
      r["pitch_mm"] = to_result(t.pitch);
      r["tap_drill_75"] = round_to(acme_minor_diameter(d, p), 2);
      r["minor"] = round_to(acme_minor_diameter(d, p), 3);
      out.push_back(std::move(r));
    }
  }
  return out;
}

Result sti_table() {
  Result out = Result::array();
  for (const auto& m : data::METRIC_COARSE) {
    const double d = m.d.value, p = m.pitch.value;
    const double major = d + 0.5 * p;  // the insert's tapped hole
    Result r;
    r["thread"] = fmt::format("M{} STI", fmt_g(d));
    r["nominal_d"] = to_result(m.d);
    r["pitch_mm"] = to_result(m.pitch);
    r["major_mm"] = round_to(major, 3);
    // Example M10 STI: major 10.75, tap drill 10.75 − 1.461 ≈ 9.29.
    r["tap_drill_75"] = round_to(tap_drill(major, p, 75.0), 2);
    r["minor"] = round_to(minor_diameter(major, p), 3);
    out.push_back(std::move(r));
  }
  return out;
}

Result stub_acme_table() {
  Result out = Result::array();
  for (const auto& t : data::STUB_ACME_THREADS) {
    Result r = inch_row(t.designation, t.major_in, t.tpi, t.tpi);
    // For a 1 inch, 10 TPI entry: P = 2.54 and h = 0.762, so the minor is 25.4 − 1.524 = 23.876
    // and the drill is 25.4 − 1.143 = 24.257.
    const double d = t.major_in * kMmPerInch, h = stub_acme_thread_height(kMmPerInch / t.tpi);
    r["height"] = round_to(h, 4);
    r["minor"] = round_to(d - 2 * h, 3);
    r["tap_drill_75"] = round_to(d - 1.5 * h, 3);
    out.push_back(std::move(r));
  }
  return out;
}

Result un_with_plating(double major_in, int tpi, double plating_um, std::string_view feature) {
  if (!(plating_um >= 0)) throw ValueError("Schichtdicke darf nicht negativ sein");
  if (feature != "external" && feature != "internal") throw ValueError("feature: 'external' oder 'internal'");
  // TPI is the divisor of the pitch below, so zero must be refused here.
  if (tpi == 0) throw ValueError("Gänge pro Zoll (TPI) dürfen nicht 0 sein");
  const double d = major_in * kMmPerInch, p = kMmPerInch / tpi;
  const double d2 = d - 0.6495 * p, d1 = d - 1.0825 * p;
  // The coat adds its thickness on both sides of a diameter, so a diameter changes by twice it: 12
  // µm gives 0.024 mm.
  const double delta = 2 * plating_um / 1000;
  // A bolt grows with its coat and is made smaller; a nut shrinks and is made larger.
  const double sign = feature == "external" ? -1.0 : 1.0;
  Result r;
  r["thread"] = fmt_g(major_in) + "\"-" + std::to_string(tpi) + " UN";
  r["feature"] = feature == "external" ? "Bolzen (außen)" : "Mutter (innen)";
  r["plating_um"] = plating_um;
  r["major_finished_mm"] = round_to(d, 4);
  // Example external 1/2"-13 with 5 µm: the major is 12.7 mm finished and 12.69 mm before coating.
  r["major_premachining_mm"] = round_to(d + sign * delta, 4);
  r["pitch_d_finished_mm"] = round_to(d2, 4);
  r["pitch_d_premachining_mm"] = round_to(d2 + sign * delta, 4);
  r["minor_finished_mm"] = round_to(d1, 4);
  r["minor_premachining_mm"] = round_to(d1 + sign * delta, 4);
  r["delta_total_mm"] = round_to(delta, 4);
  return r;
}

Result standard_thread_list() {
  Result out = Result::array();
  // add appends one row to out, which it captures by reference. major and pitch are Results, so
  // stored values keep their written form while UN rows carry rounded mm.
  auto add = [&](std::string label, const char* kind, Result major, Result pitch) {
    Result r;
    r["label"] = std::move(label);
    r["kind"] = kind;
    r["major_mm"] = std::move(major);
    r["pitch_mm"] = std::move(pitch);
    out.push_back(std::move(r));
  };
  for (const auto& m : data::METRIC_COARSE) {
    add(fmt::format("M{} × {}", fmt_g(m.d.value), fmt_g(m.pitch.value)), "metrisch", to_result(m.d), to_result(m.pitch));
  }
  // The fine M36 is not offered.
  for (int d : {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 27, 30}) {
    for (const auto& m : data::METRIC_FINE) {
      // Comparing the stored double with the whole number d is exact, and every fine pitch stored
      // at that diameter gets a row.
      if (m.d.value != d) continue;
      // The major is the loop's int d, so fine rows always show a whole diameter.
      add(fmt::format("M{} × {} (fein)", d, fmt_g(m.pitch.value)), "metrisch", d, to_result(m.pitch));
    }
  }
  // All UNC rows come before all UNF rows, each series in stored order.
  for (const char* series : {"UNC", "UNF"}) {
    for (const auto& t : data::UN_THREADS) {
      if (std::string_view(t.series) != series) continue;
      add(std::string(t.designation) + " " + series, "un", round_to(t.major_in * kMmPerInch, 3),
          round_to(kMmPerInch / t.tpi, 4));
    }
  }
  return out;
}

Result three_wire_measurement(double pitch_diameter, double pitch, double wire_d, double profile_angle_deg) {
  if (!(pitch_diameter > 0) || !(pitch > 0) || !(wire_d > 0)) {
    throw ValueError("Flanken-Ø, Steigung und Draht-Ø müssen > 0 sein");
  }
  const auto b = half_angle(profile_angle_deg);
  // Example 60° with d2 = 9.026, P = 1.5 and wire 0.866: M = 9.026 + 0.866·3 − 1.5/(2·0.5774) ≈
  // 10.325.
  const double m = pitch_diameter + wire_d * (1 + 1 / b.sin) - pitch / (2 * b.tan);
  const double best = pitch / (2 * b.cos);
  Result r;
  r["pitch_diameter"] = pitch_diameter;
  r["pitch"] = pitch;
  r["wire_d"] = wire_d;
  r["profile_angle_deg"] = profile_angle_deg;
  r["measure_over_wires"] = round_to(m, 4);
  r["best_wire_d"] = round_to(best, 4);
  // A wire within 0.01 mm of the best wire size counts as a best wire.
  r["uses_best_wire"] = std::fabs(wire_d - best) < 0.01;
  r["notes"] = "M = d2 + d_w·(1+1/sin(α/2)) − P·cot(α/2)/2. Best Wire: P/(2·cos(α/2)).";
  return r;
}

Result pitch_diameter_from_measurement(double measure_m, double pitch, double wire_d, double profile_angle_deg) {
  if (!(measure_m > 0) || !(pitch > 0) || !(wire_d > 0)) {
    throw ValueError("Maß, Steigung und Draht-Ø müssen > 0 sein");
  }
  // A 180° profile has no flanks for the wires to rest on: refused like the forward direction.
  const auto b = half_angle(profile_angle_deg);
  // Inverse of the forward formula: M = 10.325 with the same inputs returns d2 ≈ 9.026.
  const double d2 = measure_m - wire_d * (1 + 1 / b.sin) + pitch / (2 * b.tan);
  Result r;
  r["measure_m"] = measure_m;
  r["pitch"] = pitch;
  r["wire_d"] = wire_d;
  r["profile_angle_deg"] = profile_angle_deg;
  r["pitch_diameter"] = round_to(d2, 4);
  r["notes"] = "d2 = M − d_w·(1+1/sin(α/2)) + P·cot(α/2)/2.";
  return r;
}

}  // namespace werkkalk::threads
