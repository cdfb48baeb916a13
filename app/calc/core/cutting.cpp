/*
 * Proposes cutting data for one turning, milling or drilling job. suggest looks up the material's
 * guide vc and kc, turns vc into a spindle speed, caps that at the machine maximum and recomputes
 * vc to match. It then picks feed and depth defaults for the operation and derives feed rate,
 * removal rate, power and torque from the stateless formulas below. Units are mm, m/min, 1/min,
 * cm³/min and kW.
 */
#include "calc/core/cutting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/materials.hpp"

namespace werkkalk::cutting {

namespace {

constexpr double PI = std::numbers::pi;
constexpr const char* BASE_NOTE = "Richtwerte — Hersteller-Empfehlung hat Vorrang.";
constexpr const char* DRILL_WARNING =
    "Die hinterlegte vc ist ein Dreh-/Fräs-Richtwert und liegt für Bohren deutlich zu hoch — Drehzahl "
    "entsprechend reduzieren. Maßgeblich ist die vc-Angabe des Bohrerherstellers.";

}  // namespace

double rpm_from_vc(double vc, double d) {
  // Negated test, so NaN is rejected too. E.g. vc 200 at d 50 gives 200000/(π·50) ≈ 1273 1/min.
  if (!(d > 0)) throw ValueError("Durchmesser muss > 0 sein");
  return vc * 1000 / (PI * d);
}

double vc_from_rpm(double n, double d) { return PI * d * n / 1000; }

double milling_feed(double fz, double z, double n) { return fz * z * n; }

double turning_feed(double f, double n) { return f * n; }

double mrr_turning(double ap, double f, double vc) { return ap * f * vc; }

double mrr_milling(double ap, double ae, double vf) { return ap * ae * vf / 1000; }

double mrr_drilling(double d, double vf) { return PI / 4 * (d * d) * vf / 1000; }

Result power_from_mrr(double q, double kc, double efficiency) {
  // Q cm³/min × kc N/mm² equals Q·kc N·m/min, i.e. J/min; dividing by 60 gives W and by 1000 more
  // gives kW.
  const double pc = q * kc / 60000;
  Result r;
  r["pc_kw"] = pc;
  r["motor_kw"] = efficiency > 0 ? pc / efficiency : pc;
  r["efficiency"] = efficiency;
  return r;
}

double torque(double pc_kw, double n) {
  if (!(n > 0)) throw ValueError("n muss > 0 sein");
  // 9550 ≈ 60·1000/(2π), which turns kW at 1/min into N·m.
  return pc_kw * 9550 / n;
}

Result suggest(const SuggestInput& in) {
  const auto* m = materials::get_material(in.material_id);
  if (m == nullptr) throw ValueError("Unbekannter Werkstoff: " + text::quote(in.material_id));
  if (!(in.d > 0)) throw ValueError("Durchmesser muss > 0 sein");
  if (in.n_max && !(*in.n_max > 0)) throw ValueError("Höchstdrehzahl muss > 0 sein");
  const double d = in.d;

  // Any tool other than "hss" takes the carbide speed.
  double vc = in.tool == "hss" ? m->vc_hss : m->vc_carbide;
  const int kc = m->kc;
  double n = rpm_from_vc(vc, d);
  const double vc_wanted = vc;
  const double n_wanted = n;
  // Capped only when n_max is given and exceeded, and vc then follows the capped speed. E.g. vc
  // 200 at d 10 wants about 6366 1/min; with n_max 4000 it drops to about 125.7 m/min.
  const bool limited = in.n_max && n > *in.n_max;
  if (limited) {
    n = *in.n_max;
    vc = vc_from_rpm(n, d);
  }

  Result r;
  r["material"] = m->name;
  r["material_id"] = in.material_id;
  r["operation"] = in.operation;
  r["tool"] = in.tool;
  r["d"] = d;
  r["vc"] = num::round_to(vc, 1);
  r["n"] = num::round_int(n);
  r["kc"] = kc;
  r["notes"] = BASE_NOTE;

  double vf = 0;
  double q = 0;
  if (in.operation == "milling") {
    // fz is 1 % of the diameter held within 0.01..0.25 mm: d 10 gives 0.1 and d 40 gives 0.25. A
    // given ap or ae replaces the 0.5·d and 0.4·d defaults.
    const double fz = num::round_to(std::max(0.01, std::min(0.25, 0.01 * d)), 3);
    const double ap = in.ap ? *in.ap : num::round_to(0.5 * d, 2);
    const double ae = in.ae ? *in.ae : num::round_to(0.4 * d, 2);
    vf = milling_feed(fz, static_cast<double>(in.z), n);
    q = mrr_milling(ap, ae, vf);
    r["z"] = in.z;
    r["fz"] = fz;
    r["ap"] = ap;
    r["ae"] = ae;
  } else if (in.operation == "drilling") {
    // f is 2 % of the diameter held within 0.02..0.4 mm, e.g. d 8 gives 0.16.
    const double f = num::round_to(std::max(0.02, std::min(0.4, 0.02 * d)), 3);
    vf = turning_feed(f, n);
    q = mrr_drilling(d, vf);
    r["f"] = f;
  } else {
    const double f = 0.2;
    const double ap = in.ap ? *in.ap : 1.5;
    vf = turning_feed(f, n);
    q = mrr_turning(ap, f, vc);
    r["f"] = f;
    r["ap"] = ap;
  }
  // Power is taken from the rounded Q, so the shown q, pc and motor power agree with each other.
  // The efficiency is the default 0.8.
  const double q_rounded = num::round_to(q, 2);
  const auto power = power_from_mrr(q_rounded, kc);
  const double pc = power["pc_kw"].get<double>();
  r["vf"] = num::round_int(vf);
  r["q_cm3min"] = q_rounded;
  r["pc_kw"] = num::round_to(pc, 3);
  r["motor_kw"] = num::round_to(power["motor_kw"].get<double>(), 3);
  // torque throws for n ≤ 0, which a zero guide speed would produce; the field is null in that
  // case.
  if (n > 0)
    r["torque_nm"] = num::round_to(torque(pc, n), 2);
  else
    r["torque_nm"] = nullptr;

  // The final notes read drill warning first, then the speed-cap note, then the base note.
  std::string notes = BASE_NOTE;
  if (limited) {
    const std::string note = "Für vc " + num::fmt_int(num::round_int(vc_wanted)) + " m/min wären " +
                             num::fmt_int(num::round_int(n_wanted)) + " 1/min nötig — die Maschine kann " +
                             num::fmt_int(num::round_int(n)) + " 1/min. Gerechnet ist mit der erreichbaren vc " +
                             num::fmt_fixed(vc, 1) +
                             " m/min; Vorschub und Leistung passen dazu. Kleinere Schnittgeschwindigkeit heißt "
                             "kürzere Standzeit-Ausbeute, aber es schneidet.";
    r["rpm_limited"] = true;
    r["vc_wanted"] = num::round_to(vc_wanted, 1);
    r["n_wanted"] = num::round_int(n_wanted);
    r["rpm_note"] = note;
    notes = note + " " + notes;
  }
  if (in.operation == "drilling") {
    r["vc_warning"] = DRILL_WARNING;
    notes = std::string(DRILL_WARNING) + " " + notes;
  }
  r["notes"] = notes;
  return r;
}

}  // namespace werkkalk::cutting
