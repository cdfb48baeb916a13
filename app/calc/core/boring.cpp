/*
 * Works out boring-bar deflection as a cantilever loaded at its tip, taking the force either as
 * given or as kc·aₚ·f, and checks the bar's L/D against a per-material limit. It also converts
 * C-axis feed between mm/min at a diameter and degrees per minute. Each result is a Result map of
 * rounded values.
 */
#include "calc/core/boring.hpp"

#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::boring {

using num::round_to;
constexpr double PI = std::numbers::pi;

// Each entry holds a key, a label, the E-modulus in MPa and the largest L/D allowed; the table is
// built once, on first use.
const std::vector<ShankMaterial>& SHANK_MATERIALS() {
  static const std::vector<ShankMaterial> table = {
      {"stahl", "Stahl", 210000, 4.0},
      {"hartmetall", "Hartmetall (VHM)", 580000, 8.0},
      {"schwermetall", "Schwermetall (W-Cu)", 360000, 6.0},
      {"stahl-damped", "Stahl, gedämpft", 210000, 6.0},
      {"cbn", "CBN-Stahlkern", 250000, 5.0},
  };
  return table;
}

Result deflection(double d_mm, double length_mm, double force_n, double e_mpa) {
  if (d_mm <= 0) throw ValueError("Stangen-Ø muss > 0 sein");
  if (length_mm <= 0) throw ValueError("Länge muss > 0 sein");
  if (e_mpa <= 0) throw ValueError("E-Modul muss > 0 sein");
  // Second moment of area of a solid round bar, π·d⁴/64: for d = 20 it is 7853.98 mm⁴.
  const double i_mm4 = PI * std::pow(d_mm, 4) / 64;
  // Tip deflection F·L³/(3·E·I): with F = 500, L = 100, E = 210000 and I = 7853.98 this gives
  // about 0.101 mm.
  const double y = force_n * std::pow(length_mm, 3) / (3 * e_mpa * i_mm4);
  Result r;
  r["deflection_mm"] = round_to(y, 4);
  r["deflection_um"] = round_to(y * 1000, 1);
  r["I_mm4"] = round_to(i_mm4, 2);
  r["force_n"] = round_to(force_n, 1);
  return r;
}

// Force is the chip section aₚ·f times kc: kc 2000, aₚ 1, f 0.2 gives 400 N.
double estimate_force(double kc_n_mm2, double ap_mm, double f_mm) {
  if (kc_n_mm2 <= 0 || ap_mm <= 0 || f_mm <= 0) throw ValueError("kc, aₚ, f müssen > 0 sein");
  return kc_n_mm2 * ap_mm * f_mm;
}

Result full_analysis(double d_mm, double length_mm, std::string_view material, std::optional<double> kc_n_mm2,
                     std::optional<double> ap_mm, std::optional<double> f_mm, std::optional<double> force_n) {
  const ShankMaterial* mat = nullptr;
  for (const auto& m : SHANK_MATERIALS()) {
    if (m.key == material) mat = &m;
  }
  if (mat == nullptr) throw ValueError("Unbekanntes Bohrstangenmaterial: " + text::quote(material));
  double force = 0;
  // A given force wins, and kc, aₚ and f are then ignored.
  if (force_n) {
    force = *force_n;
  } else {
    if (!kc_n_mm2 || !ap_mm || !f_mm) throw ValueError("Entweder Kraft direkt oder kc + aₚ + f angeben");
    force = estimate_force(*kc_n_mm2, *ap_mm, *f_mm);
  }
  // deflection throws for d ≤ 0 before the L/D division below is reached.
  Result r = deflection(d_mm, length_mm, force, mat->e_mpa);
  const double ld = length_mm / d_mm;
  r["L_over_D"] = round_to(ld, 2);
  r["L_over_D_max"] = mat->ld_max;
  r["material"] = mat->key;
  r["material_label"] = mat->label;
  r["e_mpa"] = mat->e_mpa;
  // The key is always set and stays null unless L/D exceeds the material's limit.
  r["warning"] = nullptr;
  if (ld > mat->ld_max) {
    r["warning"] =
        "Über L/D-Grenze — Vibrationsgefahr, kürzere Stange oder schwingungsgedämpfte Halter "
        "(z. B. Stahl-Damped, Schwermetall) wählen.";
  }
  return r;
}

Result caxis_dpm(double linear_feed_mm_min, double diameter_mm) {
  if (diameter_mm <= 0) throw ValueError("Durchmesser muss > 0 sein");
  if (linear_feed_mm_min <= 0) throw ValueError("Vorschub muss > 0 sein");
  // Feed over the circumference times 360: 100 mm/min at Ø50 gives about 229.183°/min.
  const double dpm = linear_feed_mm_min * 360 / (PI * diameter_mm);
  Result r;
  r["dpm_grad_min"] = round_to(dpm, 3);
  r["linear_mm_min"] = round_to(linear_feed_mm_min, 3);
  r["diameter_mm"] = diameter_mm;
  r["umfang_mm"] = round_to(PI * diameter_mm, 3);
  return r;
}

Result caxis_linear(double dpm_grad_min, double diameter_mm) {
  if (diameter_mm <= 0) throw ValueError("Durchmesser muss > 0 sein");
  if (dpm_grad_min <= 0) throw ValueError("Grad/min muss > 0 sein");
  // The inverse of caxis_dpm.
  const double feed = dpm_grad_min * PI * diameter_mm / 360;
  Result r;
  r["linear_mm_min"] = round_to(feed, 3);
  r["dpm_grad_min"] = round_to(dpm_grad_min, 3);
  r["diameter_mm"] = diameter_mm;
  r["umfang_mm"] = round_to(PI * diameter_mm, 3);
  return r;
}

}  // namespace werkkalk::boring
