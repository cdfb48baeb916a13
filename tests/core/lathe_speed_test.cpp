/*
 * Tests lathe_speed::compute, which turns a material id, a cutting diameter, tool, coating and
 * coolant choices, and an optional hardness and speed limit into a JSON result with cutting speed
 * and spindle speed. The file also tests the inch conversions and the choice tables. c45 builds
 * the base input, and each test changes fields from there.
 */
#include "calc/core/lathe_speed.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"

namespace ls = werkkalk::lathe_speed;

namespace {
// All other fields keep the ComputeInput defaults, which the first test shows to be vhm, blank and
// wet.
ls::ComputeInput c45(double d = 50) {
  ls::ComputeInput in;
  in.material_id = "1.0503";
  in.diameter_mm = d;
  return in;
}
}  // namespace

// The key order is part of the result. rpm = vc · 1000 / (π · d) is rounded to a whole number:
// 220000 / (π · 50) = 1400.6 → 1401.
TEST(LatheSpeed, DefaultsPinnedWithKeyOrder) {
  EXPECT_EQ(ls::compute(c45()).dump(),
            R"j({"material_id":"1.0503","material_name":"C45 (vergütet)","material_group":"Kohlenstoff-/Baustahl",)j"
            R"j("machinability":60,"base_vc":220,"tool_factor":1.0,"coating_factor":1.0,"coolant_factor":1.0,)j"
            R"j("hardness_factor":1.0,"hardness_hb":180,"hardness_hrb":109.4,"hardness_ref_hb":180,"vc_m_min":220.0,)j"
            R"j("rpm":1401.0,"diameter_mm":50.0,"max_rpm":null,"rpm_capped":false,"tool_label":"VHM / Hartmetall",)j"
            R"j("coating_label":"Blank (unbeschichtet)","coolant_label":"Nass"})j");
}

// A hardness outside 30…700 HB, or a missing one, falls back to the reference 180 HB with factor
// 1. At 450 HB, factor 0.5 gives vc 110 and 110000 / (π · 50) = 700.3 → 700. HSS uses the
// material's HSS base speed of 30: 30000 / (π · 50) = 191.0 → 191.
TEST(LatheSpeed, FactorsAndHardness) {
  struct Case {
    const char* tool;
    const char* coating;
    const char* coolant;
    std::optional<double> hb;
    double factor, vc, rpm, hb_used;
  };
  const Case cases[] = {
      {"cermet", "tialn", "dry", 250.0, 0.86, 238.8, 1520.0, 250},
      {"vhm", "blank", "wet", 450.0, 0.5, 110.0, 700.0, 450},
      {"vhm", "blank", "wet", 20.0, 1.0, 220.0, 1401.0, 180},   // outside 30…700: ignored
      {"vhm", "blank", "wet", 800.0, 1.0, 220.0, 1401.0, 180},
      {"vhm", "blank", "wet", 0.0, 1.0, 220.0, 1401.0, 180},
      {"hss", "blank", "wet", {}, 1.0, 30.0, 191.0, 180},
  };
  for (const auto& cs : cases) {
    auto in = c45();
    in.tool_material = cs.tool;
    in.coating = cs.coating;
    in.coolant = cs.coolant;
    in.hardness_hb = cs.hb;
    const auto r = ls::compute(in);
    EXPECT_EQ(r["hardness_factor"], cs.factor) << cs.tool;
    EXPECT_EQ(r["vc_m_min"], cs.vc) << cs.tool;
    EXPECT_EQ(r["rpm"], cs.rpm) << cs.tool;
    EXPECT_EQ(r["hardness_hb"].get<double>(), cs.hb_used) << cs.tool;
  }
}

// At Ø10 the uncapped speed is 220000 / (π · 10) = 7002.8 → 7003. The 3000 cap wins, and vc is
// worked back as π · 10 · 3000 / 1000 = 94.25, written with one decimal as 94.2.
TEST(LatheSpeed, SpeedCap) {
  auto in = c45(10);
  in.max_rpm = 3000;
  auto r = ls::compute(in);
  EXPECT_EQ(r["rpm"], 3000.0);
  EXPECT_EQ(r["vc_m_min"], 94.2);
  EXPECT_EQ(r["rpm_capped"], true);
  EXPECT_EQ(r["max_rpm"], 3000.0);
  in.max_rpm = 0;  // zero means no limit
  r = ls::compute(in);
  EXPECT_EQ(r["rpm_capped"], false);
  EXPECT_EQ(r["rpm"], 7003.0);
}

// Every unknown choice is quoted back in its message. Keys match case-sensitively, so "HSS" is
// rejected.
TEST(LatheSpeed, BadInput) {
  struct Case {
    const char* id;
    double d;
    const char* tool;
    const char* coating;
    const char* coolant;
    const char* message;
  };
  const Case cases[] = {
      {"x", 50, "vhm", "blank", "wet", "Unbekannter Werkstoff: 'x'"},
      {"1.0503", 0, "vhm", "blank", "wet", "Schnitt-Ø muss > 0 sein"},
      {"1.0503", 50, "HSS", "blank", "wet", "Unbekanntes Werkzeugmaterial: 'HSS'"},
      {"1.0503", 50, "vhm", "gold", "wet", "Unbekannte Beschichtung: 'gold'"},
      {"1.0503", 50, "vhm", "blank", "oil", "Unbekanntes Kühlmittel: 'oil'"},
  };
  for (const auto& cs : cases) {
    // Aggregate order: id, diameter, tool, coating, coolant, then the two optional fields left
    // empty.
    ls::ComputeInput in{cs.id, cs.d, cs.tool, cs.coating, cs.coolant, {}, {}};
    EXPECT_EQ(werkkalk::tdata::error_of([&] { ls::compute(in); }), cs.message);
  }
}

// SFM and rpm convert back and forth, ipm = ipr · rpm, and a zero diameter or rpm throws
// ValueError. Each choice entry serialises as label, base and factor.
TEST(LatheSpeed, InchConversionsAndHrb) {
  EXPECT_NEAR(ls::rpm_from_sfm(ls::sfm_from_rpm(1000, 2), 2), 1000, 1e-9);
  EXPECT_DOUBLE_EQ(ls::ipm_from_ipr(0.01, 1000), 10);
  EXPECT_DOUBLE_EQ(ls::ipr_from_ipm(10, 1000), 0.01);
  EXPECT_THROW(ls::rpm_from_sfm(100, 0), werkkalk::ValueError);
  EXPECT_THROW(ls::ipr_from_ipm(10, 0), werkkalk::ValueError);
  EXPECT_DOUBLE_EQ(ls::hb_to_hrb(40), 0);
  EXPECT_EQ(ls::choices_to_result(ls::TOOL_MATERIALS)["cermet"].dump(),
            R"j({"label":"Cermet","base":"carbide","factor":1.1})j");
}
