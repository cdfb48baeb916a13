#pragma once
// Cutting-data proposal for turning, milling and drilling from the material table, capped at
// the machine's top speed, and the small formulas it is built from.
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"

namespace werkkalk::cutting {

struct SuggestInput {
  std::string material_id;
  std::string operation;  // "turning", "milling", "drilling"; anything else counts as turning
  double d = 0;           // mm: tool diameter (milling, drilling) or workpiece diameter (turning)
  std::string tool = "carbide";  // "hss" selects the HSS guide speed
  long long z = 4;               // teeth of the milling cutter
  std::optional<double> ap;      // mm, replaces the default when present (zero included)
  std::optional<double> ae;      // mm
  std::optional<double> n_max;   // 1/min, machine's top speed
};

/// Cutting-data proposal. Throws ValueError for an unknown material, d ≤ 0 or n_max ≤ 0.
Result suggest(const SuggestInput& in);

/// n = vc·1000 / (π·d), 1/min. Throws ValueError "Durchmesser muss > 0 sein" for d ≤ 0.
double rpm_from_vc(double vc, double d);
/// vc = π·d·n / 1000, m/min.
double vc_from_rpm(double n, double d);
/// vf = fz·z·n, mm/min.
double milling_feed(double fz, double z, double n);
/// vf = f·n, mm/min.
double turning_feed(double f, double n);
/// Q = ap·f·vc, cm³/min.
double mrr_turning(double ap, double f, double vc);
/// Q = ap·ae·vf / 1000, cm³/min.
double mrr_milling(double ap, double ae, double vf);
/// Q = π/4·d²·vf / 1000, cm³/min.
double mrr_drilling(double d, double vf);
/// {pc_kw, motor_kw, efficiency}; motor_kw = pc_kw when efficiency ≤ 0. Never fails.
Result power_from_mrr(double q, double kc, double efficiency = 0.8);
/// M = pc_kw·9550 / n, N·m. Throws ValueError "n muss > 0 sein" for n ≤ 0.
double torque(double pc_kw, double n);

}  // namespace werkkalk::cutting
