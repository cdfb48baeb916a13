/*
 * Looks up the material and three choice tables by key, multiplies the material's guide cutting
 * speed by their factors and a hardness factor, and converts the result into spindle speed for the
 * cutting diameter, optionally capped. The choice tables are namespace-level globals that
 * compute() reads and choices_to_result() exports for the pages. The four inch conversions are
 * independent of compute().
 */
#include "calc/core/lathe_speed.hpp"

#include <algorithm>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/materials.hpp"

namespace werkkalk::lathe_speed {

namespace {

constexpr double PI = std::numbers::pi;

// Linear search that returns the first entry with a matching key, or nullptr for an unknown key.
const Choice* find(const std::vector<Choice>& table, std::string_view key) {
  for (const auto& c : table)
    if (c.key == key) return &c;
  return nullptr;
}

}  // namespace

// `base` selects which material column compute() starts from, vc_hss or vc_carbide; only the "hss"
// base uses the HSS column.
const std::vector<Choice> TOOL_MATERIALS = {
    {"hss", "HSS", 1.0, "hss"},          {"vhm", "VHM / Hartmetall", 1.0, "carbide"},
    {"cermet", "Cermet", 1.1, "carbide"}, {"ceramic", "Keramik", 1.5, "carbide"},
    {"cbn", "CBN", 2.0, "carbide"},       {"pcd", "PCD (Diamant)", 2.5, "carbide"},
};

// Coatings and coolants have an empty base, so choices_to_result leaves the base key out for them.
const std::vector<Choice> COATINGS = {
    {"blank", "Blank (unbeschichtet)", 1.0, {}}, {"tin", "TiN", 1.15, {}},     {"ticn", "TiCN", 1.2, {}},
    {"tialn", "TiAlN", 1.35, {}},                {"alcrn", "AlCrN", 1.4, {}}, {"dlc", "DLC (NE-Metall)", 1.2, {}},
};

const std::vector<Choice> COOLANTS = {
    {"wet", "Nass", 1.0, {}},
    {"dry", "Trocken", 0.85, {}},
    {"mql", "MQL", 0.95, {}},
    {"hp", "Hochdruck", 1.15, {}},
};

// For example, hb 200 gives 165 − 50 = 115. Values below 60 count as 60, which gives a negative
// result that is clamped to 0.
double hb_to_hrb(double hb) { return std::max(0.0, 165 - 10000 / std::max(hb, 60.0)); }

double rpm_from_sfm(double sfm, double d_in) {
  if (!(d_in > 0)) throw ValueError("Ø muss > 0 sein");
  // sfm × 12 converts feet to inches per minute, and dividing by the circumference in inches gives
  // rev/min.
  return sfm * 12 / (PI * d_in);
}

double sfm_from_rpm(double rpm, double d_in) { return PI * d_in * rpm / 12; }

double ipm_from_ipr(double ipr, double rpm) { return ipr * rpm; }

double ipr_from_ipm(double ipm, double rpm) {
  if (!(rpm > 0)) throw ValueError("Drehzahl muss > 0 sein");
  return ipm / rpm;
}

Result compute(const ComputeInput& in) {
  const auto* m = materials::get_material(in.material_id);
  if (m == nullptr) throw ValueError("Unbekannter Werkstoff: " + text::quote(in.material_id));
  if (!(in.diameter_mm > 0)) throw ValueError("Schnitt-Ø muss > 0 sein");
  const Choice* tool = find(TOOL_MATERIALS, in.tool_material);
  if (tool == nullptr) throw ValueError("Unbekanntes Werkzeugmaterial: " + text::quote(in.tool_material));
  const Choice* coating = find(COATINGS, in.coating);
  if (coating == nullptr) throw ValueError("Unbekannte Beschichtung: " + text::quote(in.coating));
  const Choice* coolant = find(COOLANTS, in.coolant);
  if (coolant == nullptr) throw ValueError("Unbekanntes Kühlmittel: " + text::quote(in.coolant));

  const int base_vc = tool->base == "hss" ? m->vc_hss : m->vc_carbide;
  double vc = base_vc * tool->factor * coating->factor * coolant->factor;

  const int ref = materials::group_ref_hb(m->group);
  // A hardness outside the plausible range is ignored rather than refused: the page field is optional.
  const bool own_hb = in.hardness_hb && *in.hardness_hb != 0 && *in.hardness_hb >= 30 && *in.hardness_hb <= 700;
  const double hb = own_hb ? *in.hardness_hb : ref;
  // Each HB above the group reference lowers the speed by 0.2 %, with a floor of 0.5; a softer
  // material raises it without a cap. For example, ref 180 and hb 250 give 1 − 70 · 0.002 = 0.86.
  const double hardness_factor = std::max(0.5, 1 - (hb - ref) * 0.002);
  vc = vc * hardness_factor;

  // vc is in m/min and d in mm, hence the factor 1000; for example, vc 200 and d 50 give ≈ 1273
  // 1/min.
  double n = vc * 1000 / (PI * in.diameter_mm);
  bool capped = false;
  // A missing, zero or negative max_rpm means no limit. When the cap applies, vc is recomputed so
  // the reported speed matches the capped rpm.
  if (in.max_rpm && *in.max_rpm > 0 && n > *in.max_rpm) {
    n = *in.max_rpm;
    vc = PI * in.diameter_mm * n / 1000;
    capped = true;
  }

  Result r;
  r["material_id"] = in.material_id;
  r["material_name"] = m->name;
  r["material_group"] = m->group;
  r["machinability"] = m->machinability;
  r["base_vc"] = base_vc;
  r["tool_factor"] = tool->factor;
  r["coating_factor"] = coating->factor;
  r["coolant_factor"] = coolant->factor;
  r["hardness_factor"] = num::round_to(hardness_factor, 3);
  // The group reference is a whole number and stays one; a typed hardness is a decimal.
  if (own_hb)
    r["hardness_hb"] = num::round_to(hb, 1);
  else
    r["hardness_hb"] = ref;
  // Uses the hardness actually applied (typed or group reference); a value clamped to 0 is
  // reported as the integer 0.
  const double hrb = hb_to_hrb(hb);
  if (hrb > 0)
    r["hardness_hrb"] = num::round_to(hrb, 1);
  else
    r["hardness_hrb"] = 0;
  r["hardness_ref_hb"] = ref;
  r["vc_m_min"] = num::round_to(vc, 1);
  r["rpm"] = num::round_to(n, 0);
  r["diameter_mm"] = in.diameter_mm;
  // Echoes max_rpm whenever it was given, even when it is 0 or was not applied.
  if (in.max_rpm)
    r["max_rpm"] = *in.max_rpm;
  else
    r["max_rpm"] = nullptr;
  r["rpm_capped"] = capped;
  r["tool_label"] = tool->label;
  r["coating_label"] = coating->label;
  r["coolant_label"] = coolant->label;
  return r;
}

Result choices_to_result(const std::vector<Choice>& table) {
  Result out = Result::object();
  for (const auto& c : table) {
    Result e;
    e["label"] = c.label;
    // The base key is written only for tool materials, whose base is non-empty.
    if (!c.base.empty()) e["base"] = c.base;
    e["factor"] = c.factor;
    out[std::string(c.key)] = e;
  }
  return out;
}

}  // namespace werkkalk::lathe_speed
