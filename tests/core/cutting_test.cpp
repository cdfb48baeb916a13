/*
 * Checks cutting-data suggestions for a material chosen by id. suggest returns an ordered Result;
 * tests compare single values, key order, and for milling the whole dump. The cases cover a
 * spindle speed limit and the note it adds, drilling and turning, clamps on feed, other operations
 * and tools, given cutting depths, error messages for bad input, and the formula helpers.
 */
#include "calc/core/cutting.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"

namespace c = werkkalk::cutting;
using werkkalk::Result;

namespace {

// Collects keys in the Result's iteration order, so tests can check the order in which suggest
// adds them.
std::vector<std::string> keys(const Result& r) {
  std::vector<std::string> out;
  for (auto it = r.begin(); it != r.end(); ++it) out.push_back(it.key());
  return out;
}

// Builds an input for material 1.0503 with the given operation and diameter; every other field
// keeps its default.
c::SuggestInput input(const char* op, double d) {
  c::SuggestInput in;
  in.material_id = "1.0503";
  in.operation = op;
  in.d = d;
  return in;
}

}  // namespace

TEST(Cutting, MillingExampleWithKeyOrder) {
  const auto r = c::suggest(input("milling", 10));
  // The numbers fit n = vc·1000/(π·d): 220000/(π·10) ≈ 7002.8, shown as 7003. Then vf = 7003·4·0.1
  // ≈ 2801, Q = 5·4·2801/1000 = 56.02 cm³/min, and pc = 56.02·2200/60000 ≈ 2.054 kW. motor_kw is
  // pc/0.8.
  EXPECT_EQ(r.dump(),
            R"j({"material":"C45 (vergütet)","material_id":"1.0503","operation":"milling","tool":"carbide","d":10.0,)j"
            R"j("vc":220.0,"n":7003,"kc":2200,"notes":"Richtwerte — Hersteller-Empfehlung hat Vorrang.","z":4,)j"
            R"j("fz":0.1,"ap":5.0,"ae":4.0,"vf":2801,"q_cm3min":56.02,"pc_kw":2.054,"motor_kw":2.568,"torque_nm":2.8})j");
}

TEST(Cutting, SpeedLimit) {
  auto in = input("milling", 6);
  // At d = 6 the speed is 220000/(π·6) ≈ 11671.4. Capped at 8000, vc falls to π·6·8000/1000 ≈
  // 150.8, and feed and removal rate are recomputed from 8000.
  EXPECT_EQ(c::suggest(in)["n"], 11671);
  in.n_max = 8000;
  const auto r = c::suggest(in);
  EXPECT_EQ(r["n"], 8000);
  EXPECT_EQ(r["vc"], 150.8);
  EXPECT_EQ(r["vf"], 1920);
  EXPECT_EQ(r["q_cm3min"], 13.82);
  EXPECT_EQ(r["rpm_limited"], true);
  EXPECT_EQ(r["vc_wanted"], 220.0);
  EXPECT_EQ(r["n_wanted"], 11671);
  const std::string note =
      "Für vc 220 m/min wären 11671 1/min nötig — die Maschine kann 8000 1/min. Gerechnet ist mit der erreichbaren "
      "vc 150.8 m/min; Vorschub und Leistung passen dazu. Kleinere Schnittgeschwindigkeit heißt kürzere "
      "Standzeit-Ausbeute, aber es schneidet.";
  EXPECT_EQ(r["rpm_note"], note);
  EXPECT_EQ(r["notes"], note + " Richtwerte — Hersteller-Empfehlung hat Vorrang.");
  const auto k = keys(r);
  // The four keys about the limit come last, in this order.
  EXPECT_EQ(std::vector<std::string>(k.end() - 4, k.end()),
            (std::vector<std::string>{"rpm_limited", "vc_wanted", "n_wanted", "rpm_note"}));

  // A limit at or above the computed speed does not cut.
  for (double n_max : {c::rpm_from_vc(220, 6), 11672.0, 20000.0}) {
    in.n_max = n_max;
    EXPECT_FALSE(c::suggest(in).contains("rpm_limited")) << n_max;
  }
}

TEST(Cutting, DrillingAndTurningExamples) {
  // n = 220000/(π·8) ≈ 8754, vf = 8754·0.16 ≈ 1401, and Q = (π·8²/4)·1401/1000 ≈ 70.4. vc_warning
  // is added after all other keys, and notes starts with its text.
  const auto drill = c::suggest(input("drilling", 8));
  EXPECT_EQ(drill["f"], 0.16);
  EXPECT_EQ(drill["n"], 8754);
  EXPECT_EQ(drill["vf"], 1401);
  EXPECT_EQ(drill["q_cm3min"], 70.4);
  EXPECT_EQ(drill["notes"].get<std::string>().rfind("Die hinterlegte vc ist ein Dreh-/Fräs-Richtwert", 0), 0u);
  EXPECT_EQ(keys(drill), (std::vector<std::string>{"material", "material_id", "operation", "tool", "d", "vc", "n", "kc",
                                                   "notes", "f", "vf", "q_cm3min", "pc_kw", "motor_kw", "torque_nm",
                                                   "vc_warning"}));

  // n = 220000/(π·50) ≈ 1401, vf ≈ 280, and Q = vc·ap·f = 220·1.5·0.2 = 66; pc = 66·2200/60000 =
  // 2.42 kW.
  const auto turn = c::suggest(input("turning", 50));
  EXPECT_EQ(turn["f"], 0.2);
  EXPECT_EQ(turn["ap"], 1.5);
  EXPECT_EQ(turn["n"], 1401);
  EXPECT_EQ(turn["vf"], 280);
  EXPECT_EQ(turn["q_cm3min"], 66.0);
  EXPECT_EQ(turn["pc_kw"], 2.42);
  EXPECT_EQ(turn["torque_nm"], 16.5);
  EXPECT_EQ(keys(turn), (std::vector<std::string>{"material", "material_id", "operation", "tool", "d", "vc", "n", "kc",
                                                  "notes", "f", "ap", "vf", "q_cm3min", "pc_kw", "motor_kw",
                                                  "torque_nm"}));
}

TEST(Cutting, DrillingWithLimitPutsWarningFirst) {
  auto in = input("drilling", 8);
  in.n_max = 5000;
  const auto notes = c::suggest(in)["notes"].get<std::string>();
  // With a limit, notes read: drilling warning, then the limit note, then the general guidance.
  EXPECT_EQ(notes.rfind("Die hinterlegte vc", 0), 0u);
  EXPECT_NE(notes.find("Bohrerherstellers. Für vc 220 m/min"), std::string::npos);
  EXPECT_NE(notes.find("schneidet. Richtwerte"), std::string::npos);
}

TEST(Cutting, Clamps) {
  struct Case {
    const char* op;
    double d;
    const char* key;
    double want;
  };
  // Feed per tooth stays within 0.01–0.25 and drilling feed within 0.02–0.4, checked both at the
  // bound and past it.
  const Case cases[] = {{"milling", 1, "fz", 0.01},   {"milling", 0.5, "fz", 0.01}, {"milling", 25, "fz", 0.25},
                        {"milling", 40, "fz", 0.25},  {"drilling", 1, "f", 0.02},   {"drilling", 0.5, "f", 0.02},
                        {"drilling", 20, "f", 0.4},   {"drilling", 30, "f", 0.4}};
  for (const auto& cs : cases) EXPECT_EQ(c::suggest(input(cs.op, cs.d))[cs.key], cs.want) << cs.op << " " << cs.d;
}

TEST(Cutting, OtherOperationAndToolAndGivenDepths) {
  // Boring keeps its operation name and gets feed 0.2; switching the tool to hss lowers vc to 30.
  auto in = input("boring", 50);
  in.tool = "pcd";
  const auto r = c::suggest(in);
  EXPECT_EQ(r["operation"], "boring");
  EXPECT_EQ(r["vc"], 220.0);
  EXPECT_EQ(r["f"], 0.2);
  in.tool = "hss";
  EXPECT_EQ(c::suggest(in)["vc"], 30.0);

  auto mill = input("milling", 10);
  // Given depths are used as they stand: ap = 0 is kept, so the removal rate is 0.
  mill.ap = 0.0;
  mill.ae = 2.0;
  const auto m = c::suggest(mill);
  EXPECT_EQ(m["ap"], 0.0);
  EXPECT_EQ(m["ae"], 2.0);
  EXPECT_EQ(m["q_cm3min"], 0.0);
}

TEST(Cutting, BadInput) {
  struct Case {
    const char* id;
    double d;
    std::optional<double> n_max;
    const char* message;
  };
  // Ids match exactly, so a trailing space is unknown. When every field is bad, only the material
  // message appears, so the material is checked first.
  const Case cases[] = {
      {"1.0503 ", 10, {}, "Unbekannter Werkstoff: '1.0503 '"},
      {"1.0503", 0, {}, "Durchmesser muss > 0 sein"},
      {"1.0503", -3, {}, "Durchmesser muss > 0 sein"},
      {"1.0503", 10, 0.0, "Höchstdrehzahl muss > 0 sein"},
      {"1.0503", 10, -100.0, "Höchstdrehzahl muss > 0 sein"},
      {"nope", -1, -1.0, "Unbekannter Werkstoff: 'nope'"},
  };
  for (const auto& cs : cases) {
    auto in = input("milling", cs.d);
    in.material_id = cs.id;
    in.n_max = cs.n_max;
    EXPECT_EQ(werkkalk::tdata::error_of([&] { c::suggest(in); }), cs.message);
  }
}

TEST(Cutting, FormulaFunctions) {
  // Zero diameter or zero speed throws rather than dividing by zero.
  EXPECT_THROW(c::rpm_from_vc(220, 0), werkkalk::ValueError);
  EXPECT_THROW(c::torque(1, 0), werkkalk::ValueError);
  EXPECT_DOUBLE_EQ(c::vc_from_rpm(c::rpm_from_vc(220, 50), 50), 220);
  const auto p = c::power_from_mrr(60, 2000);
  // Efficiency defaults to 0.8: 60·2000/60000 = 2.0 kW cutting, 2.5 kW at the motor. A third
  // argument of 0 gives motor power equal to cutting power.
  EXPECT_EQ(p.dump(), R"j({"pc_kw":2.0,"motor_kw":2.5,"efficiency":0.8})j");
  EXPECT_EQ(c::power_from_mrr(60, 2000, 0)["motor_kw"], 2.0);
  EXPECT_DOUBLE_EQ(c::mrr_milling(5, 4, 1000), 20);
}
