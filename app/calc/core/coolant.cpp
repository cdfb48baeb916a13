/*
 * Works out coolant emulsion quantities: a fresh batch from volume and concentration, the
 * concentration from a refractometer reading, and the top-up that moves a batch to a new
 * concentration. Each function checks its inputs first and throws ValueError. It then returns a
 * Result that echoes the inputs beside rounded values and a German note. The functions share no
 * state.
 */
#include "calc/core/coolant.hpp"

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::coolant {

using num::round_to;

Result mix(std::optional<double> target_volume_l, double concentration_pct) {
  if (!target_volume_l || *target_volume_l <= 0) throw ValueError("Zielvolumen muss > 0 sein");
  // Written as a negated range test so that NaN fails as well.
  if (!(concentration_pct > 0 && concentration_pct < 100))
    throw ValueError("Konzentration muss zwischen 0 und 100 % liegen");
  const double volume = *target_volume_l;
  // E.g. 20 l at 5 % gives 1 l concentrate and 19 l water, so the ratio is 19.
  const double concentrate = volume * concentration_pct / 100;
  const double water = volume - concentrate;
  const double ratio = round_to(water / concentrate, 1);
  Result r;
  r["target_volume_l"] = volume;
  r["concentration_pct"] = concentration_pct;
  r["concentrate_l"] = round_to(concentrate, 3);
  r["water_l"] = round_to(water, 3);
  r["ratio"] = "1:" + num::fmt_g(ratio);
  r["notes"] = "Konzentration = Volumenanteil Konzentrat.";
  return r;
}

Result from_refractometer(double brix, double factor) {
  if (brix < 0 || factor <= 0) throw ValueError("Brix ≥ 0 und Faktor > 0 erforderlich");
  Result r;
  r["brix"] = brix;
  r["factor"] = factor;
  r["concentration_pct"] = round_to(brix * factor, 2);
  r["notes"] = "Konzentration = Brix × Faktor (Faktor laut KSS-Datenblatt).";
  return r;
}

Result adjust(std::optional<double> current_volume_l, double current_pct, double target_pct) {
  if (!current_volume_l || *current_volume_l <= 0) throw ValueError("Volumen muss > 0 sein");
  if (!(current_pct >= 0 && current_pct < 100 && target_pct > 0 && target_pct < 100))
    throw ValueError("Konzentrationen müssen zwischen 0 und 100 % liegen");
  const double volume = *current_volume_l;
  const double concentrate = volume * current_pct / 100;
  const double t = target_pct / 100;
  double add = 0.0;
  const char* action = "Wasser zugeben";
  // Raising the concentration adds concentrate x so that (c + x)/(V + x) = t; 100 l at 4 % to 6 %
  // needs 2/0.94 ≈ 2.128 l. Lowering it adds water x so that c/(V + x) = t; 100 l at 6 % to 4 %
  // needs 50 l. A target inside (0, 100) keeps both divisors non-zero, and an equal target adds 0.
  if (target_pct > current_pct) {
    add = (t * volume - concentrate) / (1 - t);
    action = "Konzentrat zugeben";
  } else if (target_pct < current_pct) {
    add = concentrate / t - volume;
  }
  Result r;
  r["current_volume_l"] = volume;
  r["current_pct"] = current_pct;
  r["target_pct"] = target_pct;
  r["action"] = action;
  r["add_l"] = round_to(add, 3);
  r["new_volume_l"] = round_to(volume + add, 3);
  r["notes"] = "Nach Zugabe umwälzen und nachmessen.";
  return r;
}

}  // namespace werkkalk::coolant
