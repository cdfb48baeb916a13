// 2D drawing to ISO milling program, and the NC number words it writes.
#include "calc/nc/cadnc.hpp"
#include "calc/nc/ncwords.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

Result job(const char* json) { return Result::parse(json); }

// The lines between the name line and "M30".
std::string body(const std::string& program) {
  const auto start = program.find("O1000 (WERKKALK)\n") + 17;
  return program.substr(start, program.rfind("\nM30\n%") - start);
}

}  // namespace

TEST(NcWords, Styles) {
  const std::tuple<double, ncwords::Style, const char*> cases[] = {
      {12.30, {}, "12.3"},      {-5, {}, "-5"},          {0.00015, {}, "0.0001"}, {-0.00004, {}, "0"},
      {100, {}, "100"},         {1.23456, {}, "1.2346"}, {-0.0, {}, "0"},
      {10, {4, true, true}, "10."}, {2.5, {4, true, true}, "2.5"}, {-0.00004, {4, true, true}, "-0."},
      {0.00004, {4, true, true}, "0."}, {-0.0, {4, true, false}, "-0"}, {166.66666, {1, false, false}, "166.7"},
  };
  for (const auto& [x, style, want] : cases) EXPECT_EQ(ncwords::word(x, style), want) << x;
  EXPECT_EQ(ncwords::signed_word(0.00004), "+0");
  EXPECT_EQ(ncwords::signed_word(50), "+50");
  EXPECT_EQ(ncwords::signed_word(-2.5), "-2.5");
}

TEST(Cadnc, EmptyJob) {
  EXPECT_EQ(cadnc::generate(job("{}")), "%\nO1000 (WERKKALK)\nM30\n%");
  EXPECT_EQ(cadnc::generate(job(R"({"contour": [], "drills": null, "params": {}})")), "%\nO1000 (WERKKALK)\nM30\n%");
}

TEST(Cadnc, OneLineOneLayer) {
  const auto program = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0}],
          "params": {"depth": 2, "ap": 2, "f": 500, "s": 3000, "comp": "none"}})"));
  EXPECT_EQ(body(program),
            "(KONTUR MITTIG)\nT1 M6 (VHM SCHAFTFRAESER D10)\nS3000 M3\nG90 G0 X0. Y0.\nG43 H1 Z5. M8\n"
            "G0 Z5.\nG0 X0. Y0.\nG1 Z-2. F166.7\nG1 X10. Y0. F500.\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
  EXPECT_EQ(program.substr(0, 2), "%\n");
  EXPECT_EQ(program.substr(program.size() - 6), "\nM30\n%");
}

TEST(Cadnc, LayersCompensationArcsAndDialect) {
  const char* base = R"({"contour": [{"type": "line", "x1": 0, "y1": 10, "x2": 0, "y2": 10},
                                     {"type": "arc", "x1": 0, "y1": 10, "x2": 10, "y2": 0, "cx": 0, "cy": 0, "cw": true}],
                         "params": {"depth": -5, "ap": 2, "comp": "left", "dialect": "%s"}})";
  char buf[1024];
  std::snprintf(buf, sizeof buf, base, "fanuc");
  const auto fanuc = cadnc::generate(job(buf));
  EXPECT_NE(fanuc.find("(KONTUR G41)"), std::string::npos);
  EXPECT_NE(fanuc.find("G2 X10. Y0. I0. J-10. F500."), std::string::npos);
  std::string zs;
  for (const char* z : {"G1 Z-2. F166.7\nG41 D1 F500.\n", "G1 Z-4. F166.7\nG41 D1 F500.\n", "G1 Z-5. F166.7\nG41 D1 F500.\n"}) {
    EXPECT_NE(fanuc.find(z), std::string::npos) << z;
  }
  EXPECT_NE(fanuc.find("J-10. F500.\nG40\nG0 Z5."), std::string::npos);
  for (const char* d : {"siemens", "heidenhain"}) {
    std::snprintf(buf, sizeof buf, base, d);
    EXPECT_EQ(cadnc::generate(job(buf)), fanuc);
  }
  const auto one_layer = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1.23456, "y2": 0.00004}], "params": {"depth": 3, "ap": 0, "comp": "right"}})"));
  EXPECT_NE(one_layer.find("G1 Z-3. F166.7\nG42 D1 F500.\nG1 X1.2346 Y0. F500.\nG40\n"), std::string::npos);
  EXPECT_EQ(one_layer.find("Z-1."), std::string::npos);
}

// Two separate outlines: the tool lifts and moves rapid to the second one instead of feeding across.
TEST(Cadnc, SeparateOutlinesAreJoinedByARetract) {
  const auto program = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                      {"type": "line", "x1": 10, "y1": 0, "x2": 10, "y2": 10},
                      {"type": "line", "x1": 50, "y1": 50, "x2": 60, "y2": 50}],
          "params": {"depth": 2, "comp": "left"}})"));
  EXPECT_NE(program.find("G1 X10. Y0. F500.\nG1 X10. Y10. F500.\nG40\nG0 Z5.\nG0 X50. Y50.\nG1 Z-2. F166.7\n"
                         "G41 D1 F500.\nG1 X60. Y50. F500.\nG40\n"),
            std::string::npos)
      << program;
}

TEST(Cadnc, Drilling) {
  const auto g81 = cadnc::generate(job(
      R"({"drills": [{"x": 0, "y": 0}, {"x": 10, "y": 0}, {"x": 20, "y": 5.5}], "params": {"drill_depth": 12}})"));
  EXPECT_EQ(body(g81),
            "(BOHREN D6.8 - 3 LOECHER)\nT2 M6 (BOHRER D6.8)\nS3000 M3\nG43 H2 Z5. M8\nG90\nG0 X0. Y0.\n"
            "G81 Z-12. R5. F150.\nX10. Y0.\nX20. Y5.5\nG80\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
  const auto g83 = cadnc::generate(job(R"({"drills": [{"x": 0, "y": 0}], "params": {"peck": 3, "drill_s": "1500.9"}})"));
  EXPECT_NE(g83.find("G83 Z-5. R5. Q3. F150."), std::string::npos);
  EXPECT_NE(g83.find("S1500 M3"), std::string::npos);
}

TEST(Cadnc, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": null, "y2": 0}]})",
       "Element 'line': Koordinate x2 fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": "abc", "y2": 0}]})",
       "Element 'line': Koordinate x2='abc' ist keine Zahl."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": "nan", "y2": 0}]})",
       "Element 'line': Koordinate x2 ist nicht endlich (NaN/inf)."},
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 1, "y2": 0, "cx": true}]})",
       "Element 'arc': Koordinate cx fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"contour": [{"x1": 0, "y1": 0, "x2": 1, "y2": 0}]})",
       "Element '?': Koordinate cx fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"drills": [{"x": 1}]})", "Element '?': Koordinate y fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"params": {"depth": "tief"}})", "Parameter depth='tief' ist keine Zahl."},
      {R"({"params": {"f": "inf"}})", "Parameter f ist nicht endlich (NaN/inf)."},
      {R"({"params": {"f": -100}})", "Vorschub F muss > 0 sein."},
      {R"({"params": {"depth": "0"}})", "Frästiefe muss > 0 sein."},
      {R"({"params": {"drill_f": -1}})", "Bohrvorschub muss > 0 sein."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 0}], "params": {"depth": 100, "ap": 0.001}})",
       "Zu viele Zustelllagen (mehr als 10000) — Zustellung ap vergrößern."},
      {R"([1, 2])", "Ungültiger Auftrag: JSON-Objekt erwartet."},
      {R"({"contour": {"type": "line"}})", "Ungültiger Auftrag: contour muss eine Liste sein."},
      {R"({"drills": [5]})", "Ungültiger Auftrag: drills enthält ein Element ohne Felder."},
  };
  for (const auto& [j, msg] : cases) EXPECT_EQ(error_of([&] { cadnc::generate(job(j)); }), msg) << j;
}

TEST(Cadnc, ProgramSizeIsBounded) {
  Result j = job(R"({"params": {"depth": 100, "ap": 0.01}})");
  j["contour"] = Result::array();
  for (int i = 0; i < 200; ++i) {
    j["contour"].push_back({{"type", "line"}, {"x1", i}, {"y1", 0}, {"x2", i + 1}, {"y2", 0}});
  }
  EXPECT_EQ(error_of([&] { cadnc::generate(j); }),
            "Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
}
