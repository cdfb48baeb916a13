/*
 * Produces spline shaft geometry as result rows. The table functions walk the stored series and
 * derive diameters from each entry. iso_row and ansi_row each build one ISO 4156 or ANSI B92.1 row
 * and serve both the single-shaft functions and the tables. Stored values pass through to_result
 * to keep their written form, while caller inputs enter as plain numbers. Metric rows are in mm;
 * ANSI and SAE rows give inches plus a mm conversion by 25.4.
 */
#include "calc/core/spline.hpp"

#include <cmath>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/spline_data.hpp"

namespace werkkalk::spline {

namespace {

constexpr double kMmPerInch = 25.4;
using num::fmt_g;
using num::round_to;

// The rows keep a stored module or pitch as written ("1", not "1.0"); callers pass theirs as numbers.
Result iso_row(const Result& module_value, double m, int z, double angle_deg) {
  // !(m > 0) also refuses NaN, which a plain m <= 0 test would let through.
  if (!(m > 0) || z < 6) throw ValueError("Modul > 0 und Zähnezahl ≥ 6 erforderlich");
  double base_factor;
  // The angle must equal one of the three values exactly, so 37.4999 is refused. The chosen factor
  // scales the pitch diameter into base_d; 30° and 37.5° use stored factors, and 45° computes its
  // cosine.
  if (angle_deg == 30) {
    base_factor = 0.866;
  } else if (angle_deg == 37.5) {
    base_factor = 0.7934;
  } else if (angle_deg == 45) {
    base_factor = std::cos(45 * (M_PI / 180.0));
  } else {
    throw ValueError("Profilwinkel: 30°, 37,5° oder 45°");
  }
  const double zd = z;
  // Example m = 2, z = 20 at 30°: pitch 40, tip 2·21 = 42, root 2·18.5 = 37, tooth height 2.5,
  // base 40·0.866 = 34.64.
  const double d = m * zd;
  Result r;
  r["designation"] = "ISO 4156 · m" + fmt_g(m) + " z" + std::to_string(z) + " · " + fmt_g(angle_deg) + "°";
  r["module"] = module_value;
  r["teeth"] = z;
  r["angle_deg"] = angle_deg;
  r["pitch_d"] = round_to(d, 3);
  r["tip_d"] = round_to(m * (zd + 1), 3);
  r["root_d"] = round_to(m * (zd - 1.5), 3);
  r["tooth_height"] = round_to(1.25 * m, 3);
  r["base_d"] = round_to(d * base_factor, 3);
  return r;
}

Result ansi_row(const Result& dp_value, double p, int z, bool full_depth) {
  if (!(p > 0) || z < 6) throw ValueError("DP > 0 und Zähnezahl ≥ 6 erforderlich");
  const double zd = z;
  // Diameters are the tooth count plus an offset, divided by DP, in inches; full_depth picks the
  // larger tip and deeper root offsets. Example DP 10, z 20, full depth: pitch 2.0 in, tip 2.1 in,
  // root 1.86 in, pitch 50.8 mm.
  const double pitch = zd / p;
  const double tip = full_depth ? (zd + 1) / p : (zd + 0.8) / p;
  const double root = full_depth ? (zd - 1.4) / p : (zd - 1) / p;
  Result r;
  r["designation"] = "ANSI B92.1 · " + std::to_string(z) + "T DP" + fmt_g(p);
  r["dp"] = dp_value;
  r["teeth"] = z;
  r["full_depth"] = full_depth;
  r["pitch_d_in"] = round_to(pitch, 4);
  r["tip_d_in"] = round_to(tip, 4);
  r["root_d_in"] = round_to(root, 4);
  r["pitch_d_mm"] = round_to(pitch * kMmPerInch, 3);
  r["tip_d_mm"] = round_to(tip * kMmPerInch, 3);
  r["root_d_mm"] = round_to(root * kMmPerInch, 3);
  // module_equiv is 25.4 divided by DP, so DP 10 gives 2.54.
  r["module_equiv"] = round_to(kMmPerInch / p, 4);
  return r;
}

}  // namespace

Result din5480_table() {
  Result out = Result::array();
  for (const auto& s : data::DIN5480) {
    // Example outer 30, module 2, 14 teeth: designation "W 30 × 2 × 14", pitch 28, tip 29.6, root
    // 25.2, tooth height 2.2.
    const double d = s.outer_d.value, m = s.module.value;
    Result r;
    r["designation"] = "W " + fmt_g(d) + " × " + fmt_g(m) + " × " + std::to_string(s.teeth);
    r["outer_d"] = to_result(s.outer_d);
    r["module"] = to_result(s.module);
    r["teeth"] = s.teeth;
    r["pitch_d"] = round_to(m * s.teeth, 3);
    r["tip_d_shaft"] = round_to(d - 0.2 * m, 3);
    r["root_d_shaft"] = round_to(d - 2.4 * m, 3);
    r["tooth_height"] = round_to(1.1 * m, 3);
    out.push_back(std::move(r));
  }
  return out;
}

Result iso4156_geometry(double module, int teeth, double angle_deg) {
  // The caller's module is passed twice: once as the value shown in the row, and once for the
  // arithmetic.
  return iso_row(module, module, teeth, angle_deg);
}

Result iso4156_table(double angle_deg) {
  Result out = Result::array();
  for (const auto& m : data::ISO4156_MODULES) {
    // Every module is paired with every tooth count, row by row per module. An angle outside the
    // three allowed throws on the first row, so no partial table comes back.
    for (int z : data::SPLINE_TEETH) out.push_back(iso_row(to_result(m), m.value, z, angle_deg));
  }
  return out;
}

Result ansi_b921_geometry(double dp, int teeth, bool full_depth) { return ansi_row(dp, dp, teeth, full_depth); }

Result ansi_b921_table() {
  Result out = Result::array();
  for (const auto& p : data::ANSI_B921_DP) {
    // Table rows are always full depth; only ansi_b921_geometry offers the other profile.
    for (int z : data::SPLINE_TEETH) out.push_back(ansi_row(to_result(p), p.value, z, true));
  }
  return out;
}

Result sae_j499a_table() {
  Result out = Result::array();
  for (const auto& s : data::SAE_J499A) {
    Result r;
    r["designation"] = "SAE J499a · " + std::to_string(s.teeth) + "T · Ø" + fmt_g(s.outer.value) + "\"";
    r["outer_in"] = to_result(s.outer);
    r["teeth"] = s.teeth;
    r["tooth_w_in"] = to_result(s.tooth_w);
    r["tooth_h_in"] = to_result(s.tooth_h);
    r["inner_in"] = to_result(s.inner);
    // Stored inch values appear as written, while the mm columns are converted and rounded to 3
    // places.
    r["outer_mm"] = round_to(s.outer.value * kMmPerInch, 3);
    r["inner_mm"] = round_to(s.inner.value * kMmPerInch, 3);
    r["tooth_w_mm"] = round_to(s.tooth_w.value * kMmPerInch, 3);
    r["tooth_h_mm"] = round_to(s.tooth_h.value * kMmPerInch, 3);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace werkkalk::spline
