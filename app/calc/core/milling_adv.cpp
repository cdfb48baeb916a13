/*
 * Stand-alone milling calculators for chip thinning, ball-nose effective diameter, runout,
 * slitting saw, spindle power, gun drilling, band saw cut time and corner feed correction. Each
 * one checks its input, throws ValueError on bad values, computes with unrounded intermediates
 * where noted, and returns a Result that echoes the inputs, adds the rounded outputs and ends with
 * a German note. No state is shared, so the functions can be called in any order.
 */
#include "calc/core/milling_adv.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::milling_adv {

using num::round_to;
constexpr double PI = std::numbers::pi;

Result chip_thinning(double diameter, double ae, double fz_nominal) {
  if (diameter <= 0 || ae <= 0) throw ValueError("Fräser-Ø und ae müssen > 0 sein");
  if (ae > diameter) throw ValueError("ae darf nicht größer als der Fräser-Ø sein");
  // Example: D = 10 and ae = 2 give sqrt(2·8) = 4 and a factor of 10/8 = 1.25, so fz 0.1 becomes
  // 0.125. From ae = D/2 upward the factor stays at 1.
  const double factor = ae >= diameter / 2 ? 1.0 : diameter / (2 * std::sqrt(ae * (diameter - ae)));
  Result r;
  r["diameter"] = diameter;
  r["ae"] = ae;
  r["fz_nominal"] = fz_nominal;
  r["factor"] = round_to(factor, 3);
  r["fz_corrected"] = round_to(fz_nominal * factor, 4);
  r["notes"] = "Bei ae < D/2 fz erhöhen, um die Soll-Spandicke zu halten.";
  return r;
}

Result ball_effective_diameter(double diameter, double ap, std::optional<double> rpm) {
  if (diameter <= 0 || ap <= 0) throw ValueError("Kugel-Ø und ap müssen > 0 sein");
  if (ap > diameter) throw ValueError("ap darf nicht größer als der Kugel-Ø sein");
  // Chord width of the ball at depth ap, e.g. D = 10 and ap = 1 give 2·sqrt(9) = 6; from half the
  // diameter upward it is the full D.
  const double d_eff = ap >= diameter / 2 ? diameter : 2 * std::sqrt(ap * (diameter - ap));
  Result r;
  r["diameter"] = diameter;
  r["ap"] = ap;
  r["d_eff"] = round_to(d_eff, 4);
  r["notes"] = "Für die echte Schnittgeschwindigkeit zählt Deff, nicht D.";
  // Only present when rpm is given and nonzero: vc = π·d·n/1000, e.g. 6 mm at 10000 min⁻¹ gives
  // about 188.5 m/min.
  if (rpm && *rpm != 0) r["vc_eff"] = round_to(PI * d_eff * *rpm / 1000, 1);
  return r;
}

Result runout(double fz, double tir) {
  if (fz <= 0 || tir < 0) throw ValueError("fz > 0 und TIR ≥ 0 erforderlich");
  // The runout is split evenly between the teeth: fz 0.05 with TIR 0.04 gives 0.07 and 0.03, while
  // a TIR of 0.1 gives 0 and flags single_tooth_cut.
  const double fz_min = fz - tir / 2;
  Result r;
  r["fz"] = fz;
  r["tir"] = tir;
  r["fz_max"] = round_to(fz + tir / 2, 4);
  r["fz_min"] = round_to(fz_min, 4);
  r["single_tooth_cut"] = fz_min <= 0;
  r["notes"] = "Bei fz_min ≤ 0 trägt nur eine Schneide — Standzeit/Oberfläche leiden.";
  return r;
}

Result slitting_saw(double diameter, int teeth, double vc, double fz) {
  if (diameter <= 0 || teeth <= 0 || vc <= 0) throw ValueError("Ø, Zähnezahl und vc müssen > 0 sein");
  const double n = vc * 1000 / (PI * diameter);
  Result r;
  r["diameter"] = diameter;
  r["teeth"] = teeth;
  r["vc"] = vc;
  r["fz"] = fz;
  r["rpm"] = num::round_int(n);
  // Uses the unrounded n, so vf can differ slightly from the rounded rpm times fz times teeth.
  r["vf"] = round_to(fz * teeth * n, 1);
  r["notes"] = "Dünnes Blatt → fz niedrig, Späne gut abführen.";
  return r;
}

Result spindle_power(double ap, double ae, double vf, double kc, double efficiency) {
  // std::min over an initializer list rejects the call when any of the four values is ≤ 0.
  if (std::min({ap, ae, vf, kc}) <= 0) throw ValueError("ap, ae, vf, kc müssen > 0 sein");
  if (!(efficiency > 0 && efficiency <= 1)) throw ValueError("Wirkungsgrad muss in (0,1] liegen");
  const double q = ap * ae * vf;
  // mm³/min times N/mm² gives N·mm/min, and dividing by 60000 converts that to W. Example: ap 2,
  // ae 10, vf 1000, kc 2000 and η 0.8 give 20000·2000/48000 ≈ 833 W, i.e. 0.833 kW.
  const double watt = q * kc / (60000 * efficiency);
  const double kw = watt / 1000;
  Result r;
  r["ap"] = ap;
  r["ae"] = ae;
  r["vf"] = vf;
  r["kc"] = kc;
  r["efficiency"] = efficiency;
  r["Q_cm3_min"] = round_to(q / 1000, 2);
  r["Pc_kW"] = round_to(kw, 3);
  r["Pc_HP"] = round_to(kw * 1.341, 3);
  r["notes"] = "η typ. 0,80 für moderne Spindeln. Bei HSC ggf. höher (≈0,90).";
  return r;
}

Result gun_drill(double diameter, double vc, double fz, std::optional<double> coolant_psi) {
  if (diameter <= 0 || vc <= 0 || fz <= 0) throw ValueError("D, vc, fz müssen > 0 sein");
  // rpm is rounded to 0.1 before vf is derived, so vf here is based on the rounded value.
  const double n = round_to(1000 * vc / (PI * diameter), 1);
  // Band edges belong to the larger-diameter band, e.g. D = 3 gives 60–80 bar.
  const char* pressure = diameter < 3 ? "≥ 100 bar" : diameter < 8 ? "60–80 bar" : diameter < 15 ? "40–60 bar" : "≥ 30 bar";
  Result r;
  r["diameter"] = diameter;
  r["vc"] = vc;
  r["fz"] = fz;
  r["rpm"] = n;
  r["vf"] = round_to(fz * n, 1);
  // Only echoed, or null when not given; it plays no part in the calculation.
  r["coolant_psi"] = coolant_psi ? Result(*coolant_psi) : Result(nullptr);
  r["recommended_pressure"] = pressure;
  r["nose_geometry"] = "Einlippenbohrer · 4-Facetten-Anschliff · Hartmetallkopf";
  r["notes"] = "Vorbohrloch ≥ 0,03·D · Kühlmittel-Filtration ≤ 5 µm.";
  return r;
}

Result bandsaw_cut_time(double diameter_wheel, double vc, double workpiece_height, double feed_per_tooth,
                        double teeth_per_inch) {
  if (std::min({diameter_wheel, vc, workpiece_height, feed_per_tooth, teeth_per_inch}) <= 0)
    throw ValueError("alle Parameter müssen > 0 sein");
  const double band_mm_s = vc * 1000 / 60;
  const double pulley_rpm = 1000 * vc / (PI * diameter_wheel);
  const double teeth_per_mm = teeth_per_inch / 25.4;
  // Feed = fz times teeth passing per second. Example: vc 60 gives 1000 mm/s, TPI 6 gives 0.2362
  // teeth/mm and fz 0.005 gives 1.181 mm/s, so a height of 100 takes about 84.7 s.
  const double feed_mm_s = feed_per_tooth * teeth_per_mm * band_mm_s;
  // The floor keeps the divisor strictly positive.
  const double cut_s = workpiece_height / std::max(feed_mm_s, 1e-9);
  Result r;
  r["diameter_wheel"] = diameter_wheel;
  r["vc"] = vc;
  r["workpiece_height"] = workpiece_height;
  r["fz"] = feed_per_tooth;
  r["TPI"] = teeth_per_inch;
  r["rpm_pulley"] = round_to(pulley_rpm, 1);
  r["feed_mm_min"] = round_to(feed_mm_s * 60, 1);
  r["cut_time_s"] = round_to(cut_s, 2);
  r["cut_time_min"] = round_to(cut_s / 60, 2);
  r["notes"] = "TPI-Empfehlung: 3–4 Zähne im Schnitt für stabile Spanbildung.";
  return r;
}

Result adaptive_corner_feed(double diameter, double radius_feature, double vf_nominal, bool inner) {
  if (diameter <= 0 || radius_feature <= 0 || vf_nominal <= 0) throw ValueError("D, R, vf müssen > 0 sein");
  // The check is strict because a radius equal to the tool radius would leave a tool path radius
  // of 0.
  if (inner && radius_feature <= diameter / 2)
    throw ValueError("Innenradius muss > Fräser-Radius sein (sonst kein Spiel)");
  // The tool centre runs R − D/2 inside an inner corner and R + D/2 outside an outer one. Example:
  // D = 10 with R = 8 gives 3 inside (factor 0.375, vf 1000 becomes 375) and 13 outside (factor
  // 1.625).
  const double r_path = inner ? radius_feature - diameter / 2 : radius_feature + diameter / 2;
  Result r;
  r["diameter"] = diameter;
  r["radius_feature"] = radius_feature;
  r["vf_nominal"] = vf_nominal;
  r["inner"] = inner;
  r["r_tool_path"] = round_to(r_path, 3);
  r["vf_corrected"] = round_to(vf_nominal * r_path / radius_feature, 1);
  r["factor"] = round_to(r_path / radius_feature, 3);
  r["notes"] = inner ? "Innenecke: Vorschub reduzieren, Spandicke steigt."
                     : "Außenecke: Vorschub kann erhöht werden, Spandicke sinkt.";
  return r;
}

}  // namespace werkkalk::milling_adv
