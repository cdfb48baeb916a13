// 2D drawing to ISO milling program, and the NC number words it writes.
#include "calc/nc/cad/writer.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/tool_reach.hpp"
#include "calc/nc/formats/dxf_read.hpp"
#include "calc/nc/shared/ncwords.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/error_of.hpp"
#include "support/lint_clean.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

Result job(const char* json) { return Result::parse(json); }

// The lines between the name line and "M30".
std::string body(const std::string& program) {
  const auto start = program.find("O1000 (WERKKALK)\n") + 17;
  return program.substr(start, program.rfind("\nM30\n%") - start);
}

// A refusal of an outline with no room for a lead: it names the outline's first element.
// Where a smaller cutter is found to write, it is named.
bool too_tight(const std::string& error) {
  const std::string head = " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur — ";
  const auto at = error.find(head);
  if (error.rfind("Kontur ab Element ", 0) != 0 || at == std::string::npos) return false;
  const std::string way = error.substr(at + head.size());
  return way == "kleineren Fräser wählen." ||
         (way.rfind("Fräser bis Ø", 0) == 0 && way.size() > 22 && way.compare(way.size() - 9, 9, " wählen.") == 0);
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
            "G21 G90 G54 G17 G94\n(KONTUR MITTIG)\nG91 G28 Z0.\nG90\nT1 M6 (VHM SCHAFTFRAESER D10)\nS3000 M3\n"
            "G90 G0 X0. Y0.\nG0 G43 H1 Z5. M8\n"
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
  // The first entity is a point: the arc gives the tangent the lead-in arc meets.
  for (const char* z : {"G0 X-7.5 Y23.5\nG1 Z-2. F166.7\nG1 G41 D1 X-7.5 Y17.5 F500.\nG3 X0. Y10. I7.5 J0. F500.\n",
                        "G0 X-7.5 Y23.5\nG1 Z-4. F166.7\nG1 G41 D1 X-7.5 Y17.5 F500.\nG3 X0. Y10. I7.5 J0. F500.\n",
                        "G0 X-7.5 Y23.5\nG1 Z-5. F166.7\nG1 G41 D1 X-7.5 Y17.5 F500.\nG3 X0. Y10. I7.5 J0. F500.\n"}) {
    EXPECT_NE(fanuc.find(z), std::string::npos) << z << fanuc;
  }
  EXPECT_NE(fanuc.find("G90 G0 X-7.5 Y23.5\n"), std::string::npos);
  EXPECT_NE(fanuc.find("J-10. F500.\nG3 X17.5 Y-7.5 I7.5 J0. F500.\nG1 G40 X23.5 Y-7.5\nG0 Z5."), std::string::npos);
  for (const char* d : {"siemens", "heidenhain"}) {
    std::snprintf(buf, sizeof buf, base, d);
    EXPECT_EQ(cadnc::generate(job(buf)), fanuc);
  }
  const auto one_layer = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1.23456, "y2": 0.00004}], "params": {"depth": 3, "ap": 0, "comp": "right"}})"));
  EXPECT_NE(one_layer.find("G1 Z-3. F166.7\nG1 G42 D1 X-7.4998 Y-7.5002 F500.\nG2 X0. Y0. I7.5 J0.0002 F500.\n"
                           "G1 X1.2346 Y0. F500.\nG2 X8.7348 Y-7.4997 I0.0002 J-7.5 F500.\nG1 G40 X8.735 Y-13.4997\n"),
            std::string::npos)
      << one_layer;
  EXPECT_EQ(one_layer.find("Z-1."), std::string::npos);
}

// Two separate outlines: the tool lifts and moves rapid to the second one instead of feeding across.
TEST(Cadnc, SeparateOutlinesAreJoinedByARetract) {
  const auto program = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                      {"type": "line", "x1": 10, "y1": 0, "x2": 10, "y2": 10},
                      {"type": "line", "x1": 50, "y1": 50, "x2": 60, "y2": 50}],
          "params": {"depth": 2, "comp": "left"}})"));
  EXPECT_NE(program.find("G1 X10. Y0. F500.\nG1 X10. Y10. F500.\nG3 X2.5 Y17.5 I-7.5 J0. F500.\nG1 G40 X-3.5 Y17.5\n"
                         "G0 Z5.\nG0 X42.5 Y63.5\nG1 Z-2. F166.7\nG1 G41 D1 X42.5 Y57.5 F500.\n"
                         "G3 X50. Y50. I7.5 J0. F500.\nG1 X60. Y50. F500.\nG3 X67.5 Y57.5 I0. J7.5 F500.\n"
                         "G1 G40 X67.5 Y63.5\n"),
            std::string::npos)
      << program;
}

TEST(Cadnc, Drilling) {
  const auto g81 = cadnc::generate(job(
      R"({"drills": [{"x": 0, "y": 0}, {"x": 10, "y": 0}, {"x": 20, "y": 5.5}], "params": {"drill_depth": 12}})"));
  EXPECT_EQ(body(g81),
            "G21 G90 G54 G17 G94\n(BOHREN D6.8 - 3 LOECHER)\nG91 G28 Z0.\nG90\nT2 M6 (BOHRER D6.8)\nS3000 M3\n"
            "G0 G43 H2 Z5. M8\nG90\nG0 X0. Y0.\n"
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

// A control stops at an arc whose end lies off the circle its start and centre give, or that has
// no radius: such an arc is refused by its element, with or without compensation; an end off by
// no more than the program's rounding is written.
TEST(Cadnc, ArcsNoControlRunsAreRefused) {
  const auto drawing = [](const char* arc) {
    return std::string(R"({"contour": [{"type": "line", "x1": -20, "y1": 0, "x2": 0, "y2": 0}, )") + arc +
           R"(, {"type": "line", "x1": 30, "y1": 0, "x2": 50, "y2": 0}], "params": {"depth": 3, "tool_dia": 6)";
  };
  const struct {
    const char* arc;
    const char* error;  // "" where it is written
  } cases[] = {
      {R"({"type": "arc", "x1": 0, "y1": 0, "x2": 30, "y2": 0, "cx": 10, "cy": 0, "cw": true})",
       "Element 2 bei X0 Y0: Bogen mit Radius 10 am Anfang und 20 am Ende — Mittelpunkt oder Endpunkt neu zeichnen."},
      {R"({"type": "arc", "x1": 0, "y1": 0, "x2": 30, "y2": 0, "cx": 15, "cy": 0.3, "cw": true})", ""},
      {R"({"type": "arc", "x1": 0, "y1": 0, "x2": 30.0004, "y2": 0, "cx": 15, "cy": 0, "cw": true})", ""},
      {R"({"type": "arc", "x1": 0, "y1": 0, "x2": 0, "y2": 0, "cx": 0, "cy": 0})",
       "Element 2 bei X0 Y0: Bogen ohne Radius, sein Mittelpunkt liegt auf dem Anfangspunkt — Geometrie neu zeichnen."},
  };
  for (const auto& c : cases) {
    for (const std::string comp : {"none", "left", "right"}) {
      if (!*c.error && comp != "none") continue;  // whether the tool fits beside it is not asked here
      const std::string j = drawing(c.arc) + R"(, "comp": ")" + comp + R"("}})";
      EXPECT_EQ(error_of([&] { cadnc::generate(job(j.c_str())); }), *c.error ? c.error : "<no error>")
          << comp << " " << c.arc;
    }
  }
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

// Checking a compensated path costs a test every 0.05 mm: a drawing kilometres round is refused
// rather than checked for minutes; without compensation it is written.
TEST(Cadnc, CompensationCheckIsBounded) {
  Result j = job(R"({"params": {"tool_dia": 10}})");
  j["contour"] = Result::array();
  const int n = 100;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
    j["contour"].push_back({{"type", "line"},
                            {"x1", 1e6 * std::cos(a0)},
                            {"y1", 1e6 * std::sin(a0)},
                            {"x2", 1e6 * std::cos(a1)},
                            {"y2", 1e6 * std::sin(a1)}});
  }
  // No control takes its words: refused by its first coordinate, with compensation or without.
  for (const char* comp : {"none", "left", "right"}) {
    j["params"]["comp"] = comp;
    EXPECT_EQ(error_of([&] { cadnc::generate(j); }),
              "Element 'line': Koordinate x1=1000000 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort).")
        << comp;
  }
}

// Thousands of specks crowded within the tool's reach of one another make every point the check
// tests read all of them: refused in the words of the check's bound, with no program, rather than
// checked for minutes; without compensation, nothing is checked and it is written.
TEST(Cadnc, CrowdedSpecksAreRefusedAsTooMuchToCheck) {
  Result j = job(R"({"params": {"tool_dia": 10, "depth": 5}})");
  j["contour"] = Result::array();
  for (int i = 0; i < 3000; ++i) {
    j["contour"].push_back({{"type", "line"}, {"x1", i * 0.0015}, {"y1", 0}, {"x2", i * 0.0015 + 0.0003}, {"y2", 0}});
  }
  for (const char* comp : {"left", "right"}) {
    j["params"]["comp"] = comp;
    EXPECT_EQ(error_of([&] { cadnc::generate(j); }), cadnc::TOO_LARGE_TO_CHECK) << comp;
  }
  j["params"]["comp"] = "none";
  EXPECT_NE(cadnc::generate(j).find("(KONTUR MITTIG)"), std::string::npos);
}

// Separate 10 mm squares in a grid, each counter-clockwise from its lower left corner.
Result squares(int count, int from = 0) {
  Result contour = Result::array();
  for (int k = from; k < from + count; ++k) {
    const double x = (k % 50) * 20.0, y = (k / 50) * 20.0;
    const double c[][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    for (int i = 0; i < 4; ++i)
      contour.push_back({{"type", "line"}, {"x1", c[i][0]}, {"y1", c[i][1]}, {"x2", c[(i + 1) % 4][0]}, {"y2", c[(i + 1) % 4][1]}});
  }
  Result j = job(R"({"params": {"tool_dia": 6, "depth": 5, "comp": "left"}})");
  j["contour"] = contour;
  return j;
}

// A drawing of many outlines is written outline by outline as each is written alone: the work
// bounds and what planning keeps change nothing in it. Far more outlines than the leads of one
// request may be searched for are refused in the words of the bound, with no program.
TEST(Cadnc, ManyOutlinesAreWrittenEachAsAloneAndPastTheBoundRefused) {
  const std::string many = cadnc::generate(squares(400));
  for (const int k : {0, 199, 399}) {
    const std::string alone = cadnc::generate(squares(1, k));
    const auto from = alone.find("M8\n") + 3, to = alone.find("\nM5 M9");
    const std::string block = alone.substr(from, to - from);  // from the lift to the last G40 move
    EXPECT_NE(many.find(block + "\n"), std::string::npos) << k;
  }
  std::size_t outlines = 0;
  for (std::size_t at = many.find("G41 D1"); at != std::string::npos; at = many.find("G41 D1", at + 1)) ++outlines;
  EXPECT_EQ(outlines, 400u);
  EXPECT_EQ(error_of([&] { cadnc::generate(squares(6000)); }), cadnc::TOO_LARGE_TO_CHECK);
}

// Bores of R5 in two arcs each, 2 mm apart in a row, from the k-th: G41 with a cutter nearly their
// size mills each on a lead arc from its middle.
Result bores(int count, double dia, int from = 0) {
  Result contour = Result::array();
  for (int k = from; k < from + count; ++k) {
    const double x = k * 12.0;
    for (const double s : {1.0, -1.0}) {
      contour.push_back({{"type", "arc"}, {"x1", x + 5 * s}, {"y1", 0}, {"x2", x - 5 * s}, {"y2", 0}, {"cx", x}, {"cy", 0}, {"cw", false}});
    }
  }
  Result j = job(R"({"params": {"depth": 5, "comp": "left"}})");
  j["params"]["tool_dia"] = dia;
  j["contour"] = contour;
  return j;
}

// The leads of the bores past the work the leads of one drawing may spend on the whole of it are
// found as each bore's alone, as every other outline's: each is written as it is alone.
TEST(Cadnc, ManyBoresAreWrittenEachAsAlone) {
  for (const double dia : {9.5, 9.9}) {
    std::string many;
    ASSERT_EQ(error_of([&] { many = cadnc::generate(bores(40, dia)); }), "<no error>") << dia;
    for (const int k : {0, 20, 39}) {
      const std::string alone = cadnc::generate(bores(1, dia, k));
      const auto from = alone.find("M8\n") + 3, to = alone.find("\nM5 M9");
      EXPECT_NE(many.find(alone.substr(from, to - from) + "\n"), std::string::npos) << dia << " " << k;
    }
  }
}

// The work of a program is counted in the pieces its offset works on: a line is one, an arc the
// chords the offset draws it in, thousands for a large bore's.
TEST(Cadnc, OffsetWorkCountsAnArcAsItsChords) {
  const cadnc::Entity line{true, false, true, 0, 0, 10, 0, 0, 0};
  const cadnc::Entity half{false, false, true, 10000, 0, -10000, 0, 0, 0};  // R10000, half a turn
  EXPECT_EQ(cadnc::offset_pieces({line}), 1);
  EXPECT_EQ(cadnc::offset_pieces({line, half, line}), 2 + 4096);
  const cadnc::Entity small{false, false, true, 3, 0, 0, 3, 0, 0};  // R3, a quarter turn
  EXPECT_GT(cadnc::offset_pieces({small}), 10);
}

// Numbers a control cannot take are refused before anything is written, naming the field and its
// bound: a word of more than 8 digits (lengths have four decimals and the tool's path lies off the
// drawing, so every length stays under 10000 mm; feeds and speeds are counted as written), a
// cutter, feed, depth or speed whose word is not above 0. A parameter of 0 takes its default.
TEST(Cadnc, NumbersNoControlTakesAreRefusedNamingTheField) {
  const std::string line = R"("contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 40, "y2": 0}])";
  const auto with = [&](const std::string& params) { return "{" + line + R"(, "drills": [{"x": 5, "y": 5}], "params": )" + params + "}"; };
  const std::string too_long = " — höchstens 9999.9999 mm (8 Ziffern je NC-Wort).";
  const std::string feed_long = " mm/min braucht mehr als 8 Ziffern — höchstens 8 Ziffern je NC-Wort (z. B. 99999.999).";
  const std::pair<std::string, std::string> cases[] = {
      {with(R"({"tool_dia": -6})"), "Fräser-Ø muss > 0 sein."},
      {with(R"({"tool_dia": 1e-320})"), "Fräser-Ø muss > 0 sein."},
      {with(R"({"tool_dia": 0.00004})"), "Fräser-Ø muss > 0 sein."},
      {with(R"({"tool_dia": 1e308})"), "Fräser-Ø 1e+308 mm ist zu groß" + too_long},
      {with(R"({"tool_dia": "10000"})"), "Fräser-Ø 10000 mm ist zu groß" + too_long},
      {with(R"({"drill_d": -6})"), "Bohrer-Ø muss > 0 sein."},
      {with(R"({"drill_d": 1e308})"), "Bohrer-Ø 1e+308 mm ist zu groß" + too_long},
      {with(R"({"depth": 1e-320})"), "Frästiefe muss > 0 sein."},
      {with(R"({"depth": -1e308})"), "Frästiefe 1e+308 mm ist zu groß" + too_long},
      {with(R"({"drill_depth": 12000})"), "Bohrtiefe 12000 mm ist zu groß" + too_long},
      {with(R"({"peck": 1e308})"), "Spanbruch-Zustellung Q 1e+308 mm ist zu groß" + too_long},
      {with(R"({"peck": 1e-320})"), "Spanbruch-Zustellung Q muss > 0 sein."},
      {with(R"({"f": -6})"), "Vorschub F muss > 0 sein."},
      {with(R"({"f": 1e-320})"), "Vorschub F muss > 0 sein."},
      {with(R"({"f": 0.1})"), "Vorschub F muss über 0.15 mm/min liegen."},
      {with(R"({"f": 0.15})"), "Vorschub F muss über 0.15 mm/min liegen."},
      {with(R"({"f": 1e308})"), "Vorschub F 1e+308" + feed_long},
      {with(R"({"f": 12345.6789})"), "Vorschub F 12345.6789" + feed_long},
      {with(R"({"drill_f": 1e-320})"), "Bohrvorschub muss > 0 sein."},
      {with(R"({"drill_f": "1e308"})"), "Bohrvorschub 1e+308" + feed_long},
      {with(R"({"s": -6})"), "Drehzahl S muss > 0 sein."},
      {with(R"({"s": 0.5})"), "Drehzahl S muss > 0 sein."},
      {with(R"({"s": 1e308})"), "Drehzahl S 1e+308 1/min ist zu groß — höchstens 99999999 (8 Ziffern je NC-Wort)."},
      {with(R"({"drill_s": 1e9})"), "Bohrdrehzahl 1000000000 1/min ist zu groß — höchstens 99999999 (8 Ziffern je NC-Wort)."},
      {with(R"({"f": "-inf"})"), "Parameter f ist nicht endlich (NaN/inf)."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1e308, "y2": 0}]})",
       "Element 'line': Koordinate x2=1e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"contour": [{"type": "line", "x1": -10000, "y1": 0, "x2": 0, "y2": 0}]})",
       "Element 'line': Koordinate x1=-10000 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 0, "y2": 20, "cx": 0, "cy": 10, "cw": false},
                       {"type": "arc", "x1": 0, "y1": 20, "x2": 0, "y2": -1e308, "cx": 0, "cy": 10}]})",
       "Element 'arc': Koordinate y2=-1e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      // A centre so far off that the arc's reach is no number.
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 0, "y2": 0, "cx": 1.7e308, "cy": 0}]})",
       "Element 'arc': Koordinate cx=1.7e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 0, "y2": 0, "cx": 1e308, "cy": -1.7e308}]})",
       "Element 'arc': Koordinate cy=-1.7e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"drills": [{"x": 1e308, "y": 0}]})",
       "Element '?': Koordinate x=1e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"drills": [{"x": 0, "y": "-12345.5"}]})",
       "Element '?': Koordinate y=-12345.5 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      // Judged as written, rounded to four places: 9999.99996 would be the 9-digit X10000.0000.
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 9999.99996, "y2": 0}]})",
       "Element 'line': Koordinate x2=9999.99996 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"drills": [{"x": 1, "y": -9999.99996}]})",
       "Element '?': Koordinate y=-9999.99996 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {with(R"({"depth": 9999.99996})"), "Frästiefe 9999.99996 mm ist zu groß" + too_long},
      {with(R"({"drill_depth": "-9999.99996"})"), "Bohrtiefe 9999.99996 mm ist zu groß" + too_long},
      {with(R"({"tool_dia": 9999.99996})"), "Fräser-Ø 9999.99996 mm ist zu groß" + too_long},
      {with(R"({"drill_d": 9999.99996})"), "Bohrer-Ø 9999.99996 mm ist zu groß" + too_long},
      {with(R"({"peck": 9999.99996})"), "Spanbruch-Zustellung Q 9999.99996 mm ist zu groß" + too_long},
      {with(R"({"peck": 0.00004})"), "Spanbruch-Zustellung Q muss > 0 sein."},
      {with(R"({"drill_f": "-0"})"), "Bohrvorschub muss > 0 sein."},
      {with(R"({"f": "NaN"})"), "Parameter f ist nicht endlich (NaN/inf)."},
      {R"({"drills": [{"x": "nan", "y": 0}]})", "Element '?': Koordinate x ist nicht endlich (NaN/inf)."},
      // A line's start is only read to see where an outline begins, but one given as a number no
      // control takes is refused: the tool would go there.
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                       {"type": "line", "x1": 1e308, "y1": 0, "x2": 20, "y2": 0}]})",
       "Element 'line': Koordinate x1=1e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                       {"type": "line", "x1": 10, "y1": "-inf", "x2": 20, "y2": 0}]})",
       "Element 'line': Koordinate y1 ist nicht endlich (NaN/inf)."},
      // An arc whose centre offset no control reads is written as chords on it: one the long way
      // round a far centre reaches past the bound.
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 10, "y2": 0, "cx": 5, "cy": -1e6}]})",
       "Element 1 bei X0 Y0: Bogen reicht bis X1000005 Y-1000000 — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort); "
       "Mittelpunkt oder Drehsinn prüfen."},
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 10, "y2": 0, "cx": 5, "cy": -1e300}]})",
       "Element 1 bei X0 Y0: Bogen reicht bis X1e+300 Y-1e+300 — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort); "
       "Mittelpunkt oder Drehsinn prüfen."},
      // With compensation the leads lie beside the drawing: one past the bound is refused too.
      {R"({"contour": [{"type": "line", "x1": 9900, "y1": 0, "x2": 9999.9999, "y2": 0}], "params": {"comp": "left"}})",
       "Anfahr- oder Abfahrweg bei X10007.4999 Y7.5 liegt außerhalb ±9999.9999 mm (8 Ziffern je NC-Wort) — Kontur weiter innen zeichnen."},
  };
  for (const auto& [j, msg] : cases) EXPECT_EQ(error_of([&] { cadnc::generate(job(j.c_str())); }), msg) << j;

  // At the bounds, and 0 for the default: written, no word over 8 digits.
  const std::string written[] = {
      with(R"({"tool_dia": 0, "f": 0, "s": 0, "drill_d": 0, "drill_f": 0, "depth": 0})"),
      with(R"({"f": 99999.999, "drill_f": "12345678", "s": 99999999, "depth": 9999.9999, "peck": 0.0001})"),
      with(R"({"f": 0.16, "tool_dia": 0.0001, "peck": -3})"),
      R"({"contour": [{"type": "line", "x1": -9999.9999, "y1": 9999.9999, "x2": 0, "y2": 0}],
          "drills": [{"x": -9999.9999, "y": 9999.9999}]})",
      // A flat arc's centre lies far off: only its offset from the start is written, or chords.
      R"({"contour": [{"type": "arc", "x1": 50, "y1": 40, "x2": -50, "y2": 40, "cx": 0, "cy": -19959.9375, "cw": false}]})",
      // Values that round to 9999.9999, and arcs written by their words that bulge past the bound
      // or keep inside it the short way round.
      R"({"contour": [{"type": "line", "x1": -9999.99995, "y1": 9999.99994, "x2": 0, "y2": 0}],
          "drills": [{"x": 9999.99995, "y": -9999.99994}], "params": {"depth": 9999.99994, "tool_dia": 9999.99995}})",
      R"({"contour": [{"type": "arc", "x1": 9990, "y1": -10, "x2": 9990, "y2": 10, "cx": 9990, "cy": 0, "cw": true}]})",
      R"({"contour": [{"type": "arc", "x1": 9990, "y1": -10, "x2": 9990, "y2": 10, "cx": 9990, "cy": 0}]})",
  };
  for (const std::string& j : written) {
    std::string program;
    EXPECT_EQ(error_of([&] { program = cadnc::generate(job(j.c_str())); }), "<no error>") << j;
    std::istringstream lines(program);
    for (std::string l; std::getline(lines, l);) {
      if (l.empty() || l[0] == '(' || l.find('(') != std::string::npos) continue;
      std::istringstream words(l);
      for (std::string w; words >> w;) {
        EXPECT_LE(std::count_if(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }), 8) << w << " in " << j;
        // Lengths have four decimals: at most four digits before the point.
        if (std::strchr("XYZIJQR", w[0])) {
          EXPECT_LE(std::fabs(std::stod(w.substr(1))), 9999.9999) << w << " in " << j;
        }
      }
    }
  }
}

// A contour whose pieces all end where they start leaves nothing to cut: refused as such, never
// a program that plunges at the point and runs its leads round nothing.
TEST(Cadnc, ContourWithNothingToCutIsRefused) {
  const char* point = R"({"type": "line", "x1": 1, "y1": 1, "x2": 1, "y2": 1})";
  const std::string four = std::string(R"({"contour": [)") + point + "," + point + "," + point + "," + point + "]";
  for (const char* comp : {"none", "left", "right"}) {
    const std::string j = four + R"(, "params": {"comp": ")" + comp + R"("}})";
    EXPECT_EQ(error_of([&] { cadnc::generate(job(j.c_str())); }),
              "Kontur ohne Länge: jedes Element endet, wo es beginnt — nichts zu fräsen; Geometrie neu zeichnen.")
        << comp;
  }
  // Judged as written: lines back and forth within a rounding of the words move nowhere, while
  // 0.00004 mm steps that carry the word on by one place cut.
  const std::string to_and_fro = R"({"contour": [{"type": "line", "x1": 1, "y1": 1, "x2": 1.00004, "y2": 1},
      {"type": "line", "x1": 1.00004, "y1": 1, "x2": 1, "y2": 1}, {"type": "line", "x1": 1, "y1": 1, "x2": 1.00004, "y2": 1}],
      "params": {"comp": "left"}})";
  EXPECT_EQ(error_of([&] { cadnc::generate(job(to_and_fro.c_str())); }),
            "Kontur ohne Länge: jedes Element endet, wo es beginnt — nichts zu fräsen; Geometrie neu zeichnen.");
  EXPECT_EQ(error_of([&] {
              cadnc::generate(job(R"({"contour": [{"type": "line", "x1": 1, "y1": 1, "x2": 1.00004, "y2": 1},
                                                   {"type": "line", "x1": 1.00004, "y1": 1, "x2": 1.00008, "y2": 1}]})"));
            }),
            "<no error>");
  // A point beside a drawn piece is no such contour.
  EXPECT_EQ(error_of([&] {
              cadnc::generate(job(R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                                                   {"type": "line", "x1": 10, "y1": 0, "x2": 10, "y2": 0}]})"));
            }),
            "<no error>");
}

namespace {

using P2 = cadnc::Vec;
using cadnc::Piece;

P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
P2 operator*(double k, P2 a) { return {k * a.x, k * a.y}; }

constexpr double PI = std::numbers::pi;

double word(const std::string& line, char letter, double current) {
  const auto at = line.find(std::string(" ") + letter);
  return at == std::string::npos ? current : std::stod(line.substr(at + 2));
}

// The tool centre's path through a contour program of this generator, at every height, as the
// writer's own replay runs it; a block a control would refuse fails the test.
std::vector<Piece> tool_path(const std::string& program, double r) {
  const cadnc::Replay run = cadnc::replay(program, r);
  for (const cadnc::Refusal& f : run.refusals)
    ADD_FAILURE() << "a control refuses the block at " << f.at.x << ", " << f.at.y << " (kind " << f.kind << ")";
  return run.path;
}

struct Stock {
  double left = 0;   // most stock a round tool could have taken off a point of the contour
  double gouge = 0;  // deepest cut past the contour
};

// The stock the path leaves on the drawing below the top, and how far it cuts past it. A point
// of the contour counts where a tool of radius r touching it from the side (+1 left) does not
// cut into the drawing elsewhere: sharp inner corners are left out, as no round tool reaches them.
Stock stock(const std::vector<Piece>& drawing, const std::vector<Piece>& path, int side, double r) {
  constexpr double STEP = 0.05;
  std::vector<Piece> cutting;
  for (const Piece& p : path)
    if (p.z < 0) cutting.push_back(p);
  const auto nearest = [](P2 q, const std::vector<Piece>& pieces) {
    double d = 1e9;
    for (const Piece& p : pieces) d = std::min(d, distance(q, p));
    return d;
  };
  Stock s;
  for (const Piece& e : drawing) {
    const int n = std::max(1, static_cast<int>(length(e) / STEP));
    for (int i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const P2 q = point_at(e, t), tan = tangent(e, t);
      if (nearest(q + r * P2{-side * tan.y, side * tan.x}, drawing) < r - 1e-6) continue;
      s.left = std::max(s.left, nearest(q, cutting) - r);
    }
  }
  s.gouge = cadnc::gouge(drawing, path, r).depth;
  return s;
}

Piece line(P2 a, P2 b) { return {false, a, b, {}, false, 0}; }
Piece arc(P2 a, P2 b, P2 c, bool ccw) { return {true, a, b, c, ccw, 0}; }

std::vector<Piece> outline(std::initializer_list<P2> corners) {
  std::vector<Piece> out;
  for (auto it = corners.begin(); it != corners.end(); ++it) out.push_back(line(*it, it + 1 == corners.end() ? *corners.begin() : *(it + 1)));
  return out;
}

// A square counter-clockwise with each side drawn in `pieces` equal lines, as a split polyline comes.
std::vector<Piece> split_square(double a, int pieces) {
  std::vector<Piece> out;
  const P2 c[] = {{0, 0}, {a, 0}, {a, a}, {0, a}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < pieces; ++i)
      out.push_back(line(c[k] + (double(i) / pieces) * (c[(k + 1) % 4] - c[k]),
                         c[k] + (double(i + 1) / pieces) * (c[(k + 1) % 4] - c[k])));
  return out;
}

std::vector<Piece> reversed(const std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out.push_back({it->arc, it->b, it->a, it->c, !it->ccw, 0});
  return out;
}

Result contour_job(const std::vector<Piece>& drawing, const char* comp, double tool_dia = 10) {
  Result j = job(R"({"params": {"depth": 5}})");
  j["params"]["tool_dia"] = tool_dia;
  j["params"]["comp"] = comp;
  j["contour"] = Result::array();
  for (const Piece& e : drawing) {
    Result item = {{"type", e.arc ? "arc" : "line"}, {"x1", e.a.x}, {"y1", e.a.y}, {"x2", e.b.x}, {"y2", e.b.y}};
    if (e.arc) item["cx"] = e.c.x, item["cy"] = e.c.y, item["cw"] = !e.ccw;
    j["contour"].push_back(item);
  }
  return j;
}

// Generates the drawing and, where it is written, replays its words: a control cuts it nowhere
// more than 0.005 mm past the drawing and leaves no more than `most_left` of stock where a round
// tool reaches, and the program passes the program check; else its refusal is `error` ("" where
// it should be written).
void expect_written_or_refused(const std::string& name, const std::vector<Piece>& drawing, const char* comp, double dia,
                               const std::string& error, double most_left = 0.01) {
  std::string program;
  const std::string got = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, dia)); });
  EXPECT_EQ(got, error.empty() ? "<no error>" : error) << name;
  if (!error.empty() || got != "<no error>") return;
  const double r = dia / 2;
  const Stock s = stock(drawing, tool_path(program, r), std::string(comp) == "left" ? 1 : -1, r);
  EXPECT_LE(s.gouge, 0.005) << name << "\n" << program;
  EXPECT_LE(s.left, most_left) << name << "\n" << program;
  EXPECT_EQ(tdata::lint_problems(program), "") << name;
}

// Drawings a machinist mills with compensation, each on the left and the right.
const std::vector<std::pair<const char*, std::vector<Piece>>>& drawings() {
  static const auto table = [] {
    const auto rect = outline({{0, 0}, {40, 0}, {40, 20}, {0, 20}});
    std::vector<Piece> plate = reversed(outline({{0, 0}, {100, 0}, {100, 70}, {0, 70}}));
    for (const Piece& p : outline({{30, 25}, {70, 25}, {70, 45}, {30, 45}})) plate.push_back(p);
    const double w = 80, h = 60, c = 8;  // a plate with R8 corners
    const std::vector<Piece> rounded = {
        line({c, 0}, {w - c, 0}), arc({w - c, 0}, {w, c}, {w - c, c}, true),     line({w, c}, {w, h - c}),
        arc({w, h - c}, {w - c, h}, {w - c, h - c}, true),                       line({w - c, h}, {c, h}),
        arc({c, h}, {0, h - c}, {c, h - c}, true),                              line({0, h - c}, {0, c}),
        arc({0, c}, {c, 0}, {c, c}, true)};
    return std::vector<std::pair<const char*, std::vector<Piece>>>{
        {"circle ccw, one full arc", {arc({25, 0}, {25, 0}, {0, 0}, true)}},
        {"circle cw, two halves", {arc({25, 0}, {-25, 0}, {0, 0}, false), arc({-25, 0}, {25, 0}, {0, 0}, false)}},
        {"rectangle ccw", rect},
        {"rectangle cw", reversed(rect)},
        {"slot", {line({0, -8}, {34, -8}), arc({34, -8}, {34, 8}, {34, 0}, true), line({34, 8}, {0, 8}),
                  arc({0, 8}, {0, -8}, {0, 0}, true)}},
        {"plate with R8 corners, cw", reversed(rounded)},
        {"open line, arc, line", {line({0, 0}, {30, 0}), arc({30, 0}, {40, 10}, {30, 10}, true), line({40, 10}, {40, 40})}},
        {"plate cw with a pocket ccw", plate},
    };
  }();
  return table;
}

}  // namespace

// With compensation the tool comes onto the contour and leaves it on a tangent and runs a closed
// outline past its start: a control leaves no stock on any wall a round tool can reach and cuts
// nowhere past it.
TEST(Cadnc, CompensatedContoursAreCutEverywhereAndNowhereBeyond) {
  const double r = 5;
  for (const auto& [name, drawing] : drawings()) {
    for (const auto& [comp, side] : {std::pair{"left", 1}, std::pair{"right", -1}}) {
      const std::string program = cadnc::generate(contour_job(drawing, comp));
      const Stock s = stock(drawing, tool_path(program, r), side, r);
      EXPECT_LE(s.left, 0.01) << name << " " << comp << "\n" << program;
      EXPECT_LE(s.gouge, 0.001) << name << " " << comp << "\n" << program;
    }
  }
}

// A closed outline with no room for a lead beside the tool is refused with one German sentence;
// one that has room is written and cut nowhere beyond, whatever its size against the tool's.
TEST(Cadnc, OutlinesTooTightForAnyLeadAreRefused) {
  const std::string tight =
      "Kontur ab Element 1 bei X0 Y0 zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in "
      "die Kontur — Fräser bis Ø";
  const auto square = [](double a) { return outline({{0, 0}, {a, 0}, {a, a}, {0, a}}); };
  // Where the lead fits, the program is the one written before any refusal existed.
  const char* roomy =
      "G21 G90 G54 G17 G94\n(KONTUR G41)\nG91 G28 Z0.\nG90\nT1 M6 (VHM SCHAFTFRAESER D16)\nS3000 M3\n"
      "G90 G0 X10. Y18.5\nG0 G43 H1 Z5. M8\nG0 Z5.\nG0 X10. Y18.5\nG1 Z-5. F166.7\nG1 G41 D1 X10. Y10. F500.\n"
      "G3 X20. Y0. I10. J0. F500.\nG1 X40. Y0. F500.\nG1 X40. Y40. F500.\nG1 X0. Y40. F500.\nG1 X0. Y0. F500.\n"
      "G1 X20. Y0. F500.\nG1 X21. Y0. F500.\nG3 X31. Y10. I0. J10. F500.\nG1 G40 X31. Y18.5\nG0 Z5.\nM5 M9\n"
      "G91 G28 Z0.\nG90";
  struct Case {
    double size, tool_dia;
    const char* named;  // the cutter the refusal names, which writes; nullptr where written
    const char* left;   // the program with G41, where pinned
  };
  // 25 with Ø16 leaves the tool 4.5 mm about the centre, less than a lead onto the wall's tangent
  // needs: its compensated move comes in turned away from the tool.
  const Case cases[] = {{22, 16, "14.39", nullptr}, {25, 20, "16.5", nullptr}, {25, 16, nullptr, nullptr},
                        {25, 10, nullptr, nullptr}, {40, 16, nullptr, roomy}};
  for (const Case& c : cases) {
    // Inside the square: counter-clockwise with G41, clockwise with G42.
    for (const auto& [comp, side, drawing] : {std::tuple{"left", 1, square(c.size)}, {"right", -1, reversed(square(c.size))}}) {
      const Result j = contour_job(drawing, comp, c.tool_dia);
      const std::string what = std::to_string(c.size) + " D" + std::to_string(c.tool_dia) + " " + comp;
      if (c.named) {
        EXPECT_EQ(error_of([&] { cadnc::generate(j); }), tight + c.named + " mm wählen.") << what;
        EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(drawing, comp, std::stod(c.named))); }), "<no error>") << what;
        continue;
      }
      const std::string program = cadnc::generate(j);
      const double r = c.tool_dia / 2;
      const Stock s = stock(drawing, tool_path(program, r), side, r);
      EXPECT_LE(s.gouge, 0.001) << what << "\n" << program;
      EXPECT_LE(s.left, 0.01) << what << "\n" << program;
      if (c.left && side == 1) {
        EXPECT_EQ(body(program), c.left);
      }
    }
  }
  // A side drawn in pieces leaves the room the whole side has: the tool enters halfway along it.
  for (const int pieces : {2, 4}) {
    for (const auto& [comp, side, drawing] :
         {std::tuple{"left", 1, split_square(25, pieces)}, {"right", -1, reversed(split_square(25, pieces))}}) {
      const std::string program = cadnc::generate(contour_job(drawing, comp, 10));
      const Stock s = stock(drawing, tool_path(program, 5), side, 5);
      EXPECT_LE(s.gouge, 0.001) << pieces << " " << comp << "\n" << program;
      EXPECT_LE(s.left, 0.01) << pieces << " " << comp << "\n" << program;
    }
  }
  // From just wider than the tool to roomy, square pockets and round bores are either refused or
  // written with leads that keep the tool off every wall.
  for (double size = 17; size <= 40; size += 0.5) {
    const double r = 8;
    const std::vector<Piece> bore = {arc({size / 2, 0}, {size / 2, 0}, {0, 0}, true)};
    for (const auto& [comp, side, drawing] :
         {std::tuple{"left", 1, square(size)}, {"right", -1, reversed(square(size))}, {"left", 1, bore}, {"right", -1, reversed(bore)}}) {
      std::string program;
      const std::string error = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, 2 * r)); });
      if (error != "<no error>") {
        EXPECT_TRUE(too_tight(error)) << size << " " << comp << ": " << error;
        continue;
      }
      const Stock s = stock(drawing, tool_path(program, r), side, r);
      EXPECT_LE(s.gouge, 0.001) << size << " " << comp << "\n" << program;
      EXPECT_LE(s.left, 0.01) << size << " " << comp << "\n" << program;
    }
  }
}

namespace {

// A bore of radius `apothem` drawn as a regular polygon of `sides` lines, counter-clockwise, as
// a DXF export of a circle comes.
std::vector<Piece> polygon_bore(double apothem, int sides) {
  const double corner = apothem / std::cos(PI / sides);
  std::vector<Piece> out;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * PI * i / sides, b = 2 * PI * (i + 1) / sides;
    out.push_back(line({corner * std::cos(a), corner * std::sin(a)}, {corner * std::cos(b), corner * std::sin(b)}));
  }
  return out;
}

// A refusal of an element the tool cannot reach names it first.
bool names_element(const std::string& error) { return error.rfind("Element ", 0) == 0; }

// A slot `length` long overall and `width` wide, counter-clockwise, with round ends.
std::vector<Piece> slot(double length, double width) {
  const double h = width / 2, x = length - width;
  return {line({0, -h}, {x, -h}), arc({x, -h}, {x, h}, {x, 0}, true), line({x, h}, {0, h}), arc({0, h}, {0, -h}, {0, 0}, true)};
}

}  // namespace

// A pocket, bore or slot is written wherever the largest circle inside it leaves the tool room
// of 0.6 of its radius on every side, with either hand, and the replayed tool cuts it everywhere
// and nowhere past its wall; a square pocket with less than half of its radius is refused
// (between the two the leads may or may not find their way), a round bore is written whatever
// its room. A slot,
// entered in line with its sides, may be written with less room. A bore in lines that turn by
// less than 0.05 rad is cut r·(1 − cos turn) into each side, as LinuxCNC runs such inner corners:
// it is written up to 0.005 mm of that and refused by an element past it.
TEST(Cadnc, PocketsTheToolFitsAreWrittenAndCutNowhereBeyond) {
  struct Shape {
    std::string name;
    std::vector<Piece> drawing;
    double inscribed;  // radius of the largest circle inside
    bool slot;
    double turn = PI;  // the smallest turn at a corner
    bool round = false;  // entered on a lead arc from its centre whatever its room
  };
  std::vector<Shape> shapes;
  for (int a = 26; a <= 60; a += 2) shapes.push_back({"square " + std::to_string(a), outline({{0, 0}, {1.0 * a, 0}, {1.0 * a, 1.0 * a}, {0, 1.0 * a}}), a / 2.0, false});
  for (int d = 22; d <= 60; d += 2) shapes.push_back({"bore " + std::to_string(d), {arc({d / 2.0, 0}, {d / 2.0, 0}, {0, 0}, true)}, d / 2.0, false, PI, true});
  for (int d = 22; d <= 60; d += 6)
    for (const int sides : {16, 48, 64, 200})
      shapes.push_back({"bore " + std::to_string(d) + " in " + std::to_string(sides) + " lines", polygon_bore(d / 2.0, sides), d / 2.0, false, 2 * PI / sides,
                        d / 2.0 * (1 / std::cos(PI / sides) - 1) <= 0.05});  // corners within 0.05 of the circle
  for (int w = 4; w <= 40; w += 4) shapes.push_back({"slot 60 x " + std::to_string(w), slot(60, w), w / 2.0, true});
  for (const double dia : {2.0, 10.0, 16.0, 20.0}) {
    const double r = dia / 2;
    for (const Shape& shape : shapes) {
      const double room = shape.inscribed - r;
      const double into_sides = shape.turn < 0.05 ? r * (1 - std::cos(shape.turn)) : 0.0;
      for (const auto& [comp, side, drawing] : {std::tuple{"left", 1, shape.drawing}, {"right", -1, reversed(shape.drawing)}}) {
        const std::string what = shape.name + " D" + std::to_string(static_cast<int>(dia)) + " " + comp;
        std::string program;
        const std::string error = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, dia)); });
        const bool past = into_sides > 0.0045 && names_element(error);  // with the rounding of the words
        // Nearly tangent corners joined straight one after another may cut past where one alone does not.
        const bool joined = shape.turn < 0.05 && error.find("fast tangentialen Ecken") != std::string::npos;
        if (shape.round) {
          EXPECT_TRUE(error == "<no error>" || joined) << what << ": " << error;
        } else if (room >= 0.6 * r) {
          EXPECT_TRUE(error == "<no error>" || past) << what << ": " << error;
        } else if (!shape.slot && room < 0.5 * r) {
          EXPECT_TRUE(too_tight(error)) << what << ": " << error;
        } else if (shape.slot && room <= 0) {  // its round ends are smaller than the tool
          EXPECT_TRUE(names_element(error)) << what << ": " << error;
        }
        if (error != "<no error>") {
          EXPECT_TRUE(too_tight(error) || past || joined || (shape.slot && names_element(error))) << what << ": " << error;
          continue;
        }
        const Stock s = stock(drawing, tool_path(program, r), side, r);
        EXPECT_LE(s.gouge, std::max(0.001, into_sides + 2e-4)) << what << "\n" << program;
        EXPECT_LE(s.gouge, 0.005) << what;
        EXPECT_LE(s.left, 0.01) << what << "\n" << program;
        EXPECT_EQ(tdata::lint_problems(program), "") << what << "\n" << program;
      }
    }
  }
}

// A bore too small for a lead beside its wall: the tool plunges in its middle, feeds to where
// the compensated move starts, turns onto the wall on an arc and leaves it the same way.
TEST(Cadnc, SmallBoreIsEnteredFromItsMiddle) {
  const std::string program = cadnc::generate(contour_job({arc({15, 0}, {15, 0}, {0, 0}, true)}, "left", 16));
  EXPECT_EQ(body(program),
            "G21 G90 G54 G17 G94\n(KONTUR G41)\nG91 G28 Z0.\nG90\nT1 M6 (VHM SCHAFTFRAESER D16)\nS3000 M3\n"
            "G90 G0 X0. Y0.\nG0 G43 H1 Z5. M8\nG0 Z5.\nG0 X0. Y0.\nG1 Z-5. F166.7\nG1 X5.9985 Y3.2485 F500.\n"
            "G1 G41 D1 X-1.6875 Y7.686 F500.\nG3 X-15. Y0. I-4.4375 J-7.686 F500.\nG3 X15. Y0. I15. J0. F500.\n"
            "G3 X-15. Y0. I-15. J0. F500.\nG3 X-14.9667 Y-0.9993 I15. J0. F500.\n"
            "G3 X-1.1717 Y-7.7813 I8.8553 J0.5913 F500.\nG1 G40 X6.2015 Y-2.8416\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
}

// A pocket whose tool centre's region is a sliver beside a straight side, too thin for a lead arc
// or a move square to the wall: the tool goes down clear of every wall (where it went down on the
// side's offset, its edge would mark the finished side), is fed onto that offset at 45° in the
// way it runs, switches compensation on with one move to a point of the side, runs the outline
// and leaves along the same offset. The control ends that move where its offset crosses the
// side's, hypot(d, r) past where it joins the offset, so a side whose offset is clear for no more
// than the radius is refused.
TEST(Cadnc, SliverPocketIsEnteredAlongTheOffsetOfAStraightSide) {
  const std::vector<Piece> d_arc = {arc({30, 0}, {-30, 0}, {0, 0}, true), line({-30, 0}, {30, 0})};
  const std::string program = cadnc::generate(contour_job(d_arc, "left", 25));
  EXPECT_EQ(body(program),
            "G21 G90 G54 G17 G94\n(KONTUR G41)\nG91 G28 Z0.\nG90\nT1 M6 (VHM SCHAFTFRAESER D25)\nS3000 M3\n"
            "G90 G0 X-7.86 Y14.5\nG0 G43 H1 Z5. M8\nG0 Z5.\nG0 X-7.86 Y14.5\nG1 Z-5. F166.7\n"
            "G1 X-5.86 Y12.5 F500.\nG1 G41 D1 X2.62 Y0. F500.\nG1 X30. Y0. F500.\nG3 X-30. Y0. I-30. J0. F500.\n"
            "G1 X2.62 Y0. F500.\nG1 X3.62 Y0. F500.\nG1 G40 X12.1 Y12.5\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
  // Where the tool goes down, its edge keeps off the flat and the arc.
  const cadnc::Replay run = cadnc::replay(program, 12.5);
  const auto down = std::find_if(run.path.begin(), run.path.end(), [](const Piece& p) { return p.z < 0; });
  ASSERT_NE(down, run.path.end());
  for (const Piece& wall : d_arc) EXPECT_GE(cadnc::distance(down->a, wall) - 12.5, 1.0);
  // A square's side is clear beside the tool for its length less the tool's diameter.
  const struct {
    double size, dia;
    bool written;
    const char* named = "";  // where refused, the cutter it names, which writes
  } cases[] = {{24, 16, false, "15.79"}, {24.5, 16, true}, {30, 20, false, "19.79"}, {30.5, 20, true}};
  for (const auto& c : cases) {
    const auto square = outline({{0, 0}, {c.size, 0}, {c.size, c.size}, {0, c.size}});
    for (const auto& [comp, drawing, corner] : {std::tuple{"left", square, std::string("X0 Y0")},
                                                {"right", reversed(square), std::string("X0 Y0")}}) {
      expect_written_or_refused("square " + ncwords::word(c.size) + " D" + ncwords::word(c.dia) + " " + comp, drawing, comp,
                                c.dia,
                                c.written ? ""
                                          : "Kontur ab Element 1 bei " + corner +
                                                " zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg "
                                                "schneidet in die Kontur — Fräser bis Ø" + c.named + " mm wählen.");
      if (!c.written) expect_written_or_refused("square named cutter", drawing, comp, std::stod(c.named), "");
    }
  }
}

namespace {

// A square `a` counter-clockwise from (0, 0), each side drawn in pieces `piece` long and a shorter
// last one where the side is no multiple of it, as a DXF polyline export gives it.
std::vector<Piece> square_in_pieces(double a, double piece) {
  std::vector<Piece> out;
  const P2 c[] = {{0, 0}, {a, 0}, {a, a}, {0, a}};
  for (int k = 0; k < 4; ++k) {
    const P2 from = c[k], to = c[(k + 1) % 4];
    for (double done = 0; done < a - 1e-9; done += piece) {
      const double next = std::min(a, done + piece);
      out.push_back(line(from + (done / a) * (to - from), next >= a ? to : from + (next / a) * (to - from)));
    }
  }
  return out;
}

// (0, 50) down to (0, 10), an R10 arc about (10, 10) to (10, 0), on to (60, 0): with the tool on
// the left the arc curves towards it.
std::vector<Piece> open_r10() {
  return {line({0, 50}, {0, 10}), arc({0, 10}, {10, 0}, {10, 10}, true), line({10, 0}, {60, 0})};
}

}  // namespace

// Squares, bores drawn as arcs and as polygons, slots and an open contour with an inner R10,
// with cutters from 2 to 25 mm on either side: every program written runs in a control's
// compensation and cuts nowhere past the drawing; a refusal names an element; a square drawn in
// pieces, or a circle in halves, gives the program of the one drawn whole.
TEST(Cadnc, SweepOfDrawingsAndCuttersPassesTheReplay) {
  struct Shape {
    std::string name;
    std::vector<Piece> drawing;
    std::optional<std::size_t> whole;  // index of the same square drawn whole
    bool left_only = false;            // the same as the whole square with G41 only: reversed, it starts elsewhere
  };
  std::vector<Shape> shapes;
  for (const double a : {30.0, 45.0, 60.0}) {
    const std::size_t whole = shapes.size();
    shapes.push_back({"square " + std::to_string(int(a)), outline({{0, 0}, {a, 0}, {a, a}, {0, a}}), std::nullopt, false});
    for (const double piece : {2.5, 4.0, 5.0})
      shapes.push_back({"square " + std::to_string(int(a)) + " in " + std::to_string(piece) + " pieces", square_in_pieces(a, piece), whole, false});
    // Drawn from the middle of its first side: the last piece runs on into the first.
    std::vector<Piece> from_middle = square_in_pieces(a, 5);
    std::rotate(from_middle.begin(), from_middle.begin() + 3, from_middle.end());
    shapes.push_back({"square " + std::to_string(int(a)) + " from mid-side", from_middle, whole, true});
  }
  for (const double d : {30.0, 50.0}) {
    const std::size_t whole = shapes.size();
    shapes.push_back({"bore " + std::to_string(int(d)), {arc({d / 2, 0}, {d / 2, 0}, {0, 0}, true)}, std::nullopt, false});
    shapes.push_back({"bore " + std::to_string(int(d)) + " in two halves",
                      {arc({d / 2, 0}, {-d / 2, 0}, {0, 0}, true), arc({-d / 2, 0}, {d / 2, 0}, {0, 0}, true)}, whole, false});
    for (const int sides : {16, 48, 64, 100, 200})
      shapes.push_back({"bore " + std::to_string(int(d)) + " in " + std::to_string(sides) + " lines", polygon_bore(d / 2, sides), std::nullopt, false});
  }
  for (const double w : {12.0, 20.0, 30.0}) shapes.push_back({"slot 60 x " + std::to_string(int(w)), slot(60, w), std::nullopt, false});
  shapes.push_back({"open R10", open_r10(), std::nullopt, false});
  int written = 0, refused = 0;
  for (const double dia : {2.0, 10.0, 12.0, 16.0, 20.0, 25.0}) {
    const double r = dia / 2;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      const Shape& shape = shapes[k];
      for (const auto& [comp, side, drawing] : {std::tuple{"left", 1, shape.drawing}, {"right", -1, reversed(shape.drawing)}}) {
        const std::string what = shape.name + " D" + std::to_string(int(dia)) + " " + comp;
        const auto whole_job = [&, side = side](const char* c) {
          const auto& whole = shapes[*shape.whole].drawing;
          return contour_job(side == 1 ? whole : reversed(whole), c, dia);
        };
        std::string program;
        const std::string error = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, dia)); });
        if (error != "<no error>") {
          ++refused;
          EXPECT_TRUE(names_element(error) || too_tight(error)) << what << ": " << error;
          if (shape.whole && !shape.left_only) {  // drawn from elsewhere, it names another first element
            EXPECT_EQ(error, error_of([&] { cadnc::generate(whole_job(comp)); })) << what;
          }
          continue;
        }
        ++written;
        const Stock s = stock(drawing, tool_path(program, r), side, r);
        EXPECT_LE(s.gouge, 0.005) << what << "\n" << program;
        EXPECT_LE(s.left, 0.01) << what << "\n" << program;
        if (shape.whole && (side == 1 || !shape.left_only)) {
          EXPECT_EQ(program, cadnc::generate(whole_job(comp))) << what;
        }
      }
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
}

// An element the tool cannot reach is refused with its number, where it starts and the tool
// radius against it, unless the program without it cuts it anyway: the R10 arc with Ø20 is
// formed by the tool standing in the corner of the lines on either side of it.
TEST(Cadnc, ElementsTheToolCannotReachAreNamed) {
  // A square pocket with a chamfer of 1 mm in its first corner, drawn as the second element.
  const auto chamfered = outline({{0, 0}, {29, 0}, {30, 1}, {30, 30}, {0, 30}});
  struct Case {
    const char* name;
    std::vector<Piece> drawing;
    const char* comp;
    double dia;
    const char* error;  // nullptr: written
  };
  const Case cases[] = {
      {"open R10, D16", open_r10(), "left", 16, nullptr},
      {"open R10, D20", open_r10(), "left", 20, nullptr},
      {"open R10, D25", open_r10(), "left", 25,
       "Element 2 bei X0 Y10: Innenbogen R10 ist nicht größer als der Fräserradius 12.5 mm — Fräser bis Ø20 mm "
       "wählen oder die Ecke scharf zeichnen (der Fräser lässt dort R12.5 stehen)."},
      {"open R10, D25 outside", open_r10(), "right", 25, nullptr},
      // The chamfer lies in the corner the tool leaves its radius in: left out, no refusal.
      {"chamfered pocket, D16", chamfered, "left", 16, nullptr},
      {"chamfered pocket, D2", chamfered, "left", 2, nullptr},
      {"slot 60 x 8, D10", slot(60, 8), "left", 10,
       "Element 2 bei X52 Y-4: Innenbogen R4 ist nicht größer als der Fräserradius 5 mm — Fräser bis Ø7.99 mm wählen."},
  };
  for (const Case& c : cases) expect_written_or_refused(c.name, c.drawing, c.comp, c.dia, c.error ? c.error : "");
  // With Ø20 the arc is left out of the program: its lines meet where the tool forms it.
  const std::string program = cadnc::generate(contour_job(open_r10(), "left", 20));
  EXPECT_EQ(program.find("I10. J0."), std::string::npos) << program;
  EXPECT_NE(program.find("G1 X0. Y0."), std::string::npos) << program;
}

// The replay finds the stock a start at right angles to the contour leaves, as much as LinuxCNC's
// interpreter leaves running the same blocks (0.61 mm on the bore, 0.09 mm on the pocket).
TEST(Cadnc, ReplayMeasuresTheStockAStartAtRightAnglesLeaves) {
  const char* bore = "G0 X19. Y0.\nG1 Z-5. F166.7\nG1 G41 D1 X25. Y0. F500.\nG3 X25. Y0. I-25. J0. F500.\nG1 G40 X19. Y0.\n";
  const char* pocket = "G0 X14. Y6.\nG1 Z-5. F166.7\nG1 G41 D1 X20. Y0. F500.\nG1 X40. Y0.\nG1 X40. Y20.\n"
                       "G1 X0. Y20.\nG1 X0. Y0.\nG1 X20. Y0.\nG1 G40 X26. Y6.\n";
  const Stock b = stock({arc({25, 0}, {25, 0}, {0, 0}, true)}, tool_path(bore, 5), 1, 5);
  EXPECT_NEAR(b.left, 0.61, 0.01);
  EXPECT_LE(b.gouge, 0.001);
  const Stock p = stock(outline({{0, 0}, {40, 0}, {40, 20}, {0, 20}}), tool_path(pocket, 5), 1, 5);
  EXPECT_NEAR(p.left, 0.09, 0.01);
  EXPECT_LE(p.gouge, 0.001);
}

// Pieces far apart on one axis: the search grid stays small and still finds the cut.
TEST(Cadnc, ReplayFindsTheCutOfPiecesFarApart) {
  for (const double far : {1e3, 1e9, 1e15}) {
    const std::vector<Piece> drawing = {line({-far, 0}, {-far + 10, 0}), line({far, 0}, {far + 10, 0})};
    Piece pass = line({far, 3}, {far + 10, 3});
    pass.z = -1;
    const cadnc::Gouge g = cadnc::gouge(drawing, {pass}, 5);
    EXPECT_NEAR(g.depth, 2, 1e-6) << far;
    EXPECT_EQ(g.piece, std::optional<std::size_t>(1)) << far;
  }
}

// A cut the check saw walking every point of a move is still seen where most of the move lies far
// off the drawing: moves from far away through it, passing it within the tool's reach, and arcs about it.
TEST(Cadnc, GougeOfMovesFromFarAwayIsWhatEveryPointGives) {
  const std::vector<Piece> drawing = {line({0, 0}, {10, 0}), arc({10, 0}, {10, 6}, {10, 3}, true), line({10, 6}, {0, 6})};
  std::vector<Piece> moves = {line({-3e4, 3}, {3e4, 3.2}),   line({-2e4, -2e4}, {2e4, 2e4 + 6}), line({13, -5e4}, {13.5, 5e4}),
                              line({-900, -4.5}, {900, -4.5}), line({-900, -6.2}, {900, 11.9}),
                              line({-4.2, -9e4}, {-4.2, 9e4}), line({16, 9e4}, {16.1, -9e4}), line({-3e4, 10.7}, {3e4, 10.6}),   line({5e4, 4}, {14.2, 4}),
                              arc({10, -6}, {10, 12}, {10, 3}, true), arc({20, 3}, {0, 3}, {10, 3}, false)};
  for (Piece& m : moves) m.z = -1;
  for (const double r : {0.5, 5.0}) {
    for (const Piece& m : moves) {
      const int n = std::max(1, std::min(1000000, static_cast<int>(std::ceil(cadnc::length(m) / 0.05))));
      double deepest = 0;
      for (int i = 0; i <= n; ++i) {
        const P2 q = cadnc::point_at(m, static_cast<double>(i) / n);
        double d = r;
        for (const Piece& p : drawing) d = std::min(d, cadnc::distance(q, p));
        deepest = std::max(deepest, r - d);
      }
      EXPECT_NEAR(cadnc::gouge(drawing, {m}, r).depth, deepest, 1e-9) << m.a.x << " " << m.a.y << " r " << r;
    }
  }
}

// A walk told a bound answers as without it wherever its answer is within the bound, and past the
// bound wherever it is past: the depth cut past the drawing, the stock left on it, and the stock
// counted only where asked.
TEST(Cadnc, WalksToldABoundAnswerAsWithoutItUpToIt) {
  const std::vector<Piece> drawing = {line({0, 0}, {10, 0}), arc({10, 0}, {10, 6}, {10, 3}, true), line({10, 6}, {0, 6})};
  std::vector<Piece> moves = {line({-5, 3}, {25, 3.2}), line({-5, -4.5}, {25, -4.5}), line({-5, -6.2}, {25, 11.9}),
                              arc({10, -6}, {10, 12}, {10, 3}, true), line({0, 1}, {8, 1})};
  for (Piece& m : moves) m.z = -1;
  const auto right_of_5 = [](std::size_t, P2 q) { return q.x > 5; };
  for (const double r : {0.5, 5.0}) {
    for (const Piece& m : moves) {
      const double deepest = cadnc::gouge(drawing, {m}, r).depth, left = cadnc::stock_on(drawing, {m}, r);
      const double counted = cadnc::stock_on_both(drawing, {m}, r, right_of_5).second;
      for (const double part : {-1.0, 0.0, 0.3, 0.999, 1.0, 2.0}) {
        const auto judged = [&](double exact, double got, double above, const char* what) {
          if (exact <= above) {
            EXPECT_EQ(got, exact) << what << " r " << r << " above " << above << " from " << m.a.x << " " << m.a.y;
          } else {
            EXPECT_GT(got, above) << what << " r " << r << " above " << above << " from " << m.a.x << " " << m.a.y;
          }
        };
        judged(deepest, cadnc::gouge(drawing, {m}, r, part * deepest).depth, part * deepest, "gouge");
        judged(left, cadnc::stock_on(drawing, {m}, r, {}, part * left), part * left, "stock");
        judged(counted, cadnc::stock_on_both(drawing, {m}, r, right_of_5, part * counted).second, part * counted, "counted");
      }
    }
  }
}

// The search grid gives what a look at every piece gives: the distance to the nearest piece
// within reach and a piece at that distance, on a fine outline, an arc and a line across many
// cells, for reaches below, about and above the pieces' spacing.
TEST(Cadnc, NearPiecesFindsWhatEveryPieceGives) {
  std::vector<Piece> drawing;
  for (int i = 0; i < 500; ++i) {
    const double a = cadnc::TWO_PI * i / 500, b = cadnc::TWO_PI * (i + 1) / 500;
    drawing.push_back(line({20 * std::cos(a), 20 * std::sin(a)}, {20 * std::cos(b), 20 * std::sin(b)}));
  }
  drawing.push_back(arc({60, 0}, {40, 0}, {50, 0}, true));
  drawing.push_back(arc({40, 10}, {60, 10}, {50, 10}, false));
  drawing.push_back(line({-40, -30}, {80, 35}));
  for (const double reach : {0.1, 3.0, 12.0}) {
    const cadnc::NearPieces near(drawing, reach);
    int wrong = 0;
    std::string first;
    for (double x = -45; x <= 85; x += 1.3)
      for (double y = -35; y <= 40; y += 1.3) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Piece& p : drawing) nearest = std::min(nearest, distance({x, y}, p));
        const auto [d, i] = near.nearest({x, y});
        const bool right = nearest < reach - 1e-9   ? i && std::fabs(d - nearest) < 1e-9 && std::fabs(distance({x, y}, drawing[*i]) - nearest) < 1e-9
                           : nearest > reach + 1e-9 ? !i && d == reach
                                                    : true;
        if (!right && wrong++ == 0) first = std::to_string(x) + " " + std::to_string(y) + " reach " + std::to_string(reach);
      }
    EXPECT_EQ(wrong, 0) << first;
  }
}

// The points of a line left out as off the grid find nothing near: lines through it, ending in
// it, passing its corner, far beyond it, along its edge, upright, a point; the far ones skip most.
TEST(Cadnc, NearPiecesGridHoldsEveryPointThatFindsAPiece) {
  const std::vector<Piece> drawing = {line({0, 0}, {10, 0}), arc({10, 0}, {10, 6}, {10, 3}, true), line({10, 6}, {0, 6})};
  const std::vector<Piece> lines = {line({-500, 3}, {500, 3}),    line({5, 3}, {400, 300}),   line({-300, -290}, {300, 310}),
                                    line({900, 900}, {1000, 950}), line({-200, -3.9}, {200, -3.9}), line({5, -800}, {5, 800}),
                                    line({3, 3}, {3, 3}),          line({400, 3}, {-400, 3.5})};
  for (const double reach : {0.5, 3.0}) {
    const cadnc::NearPieces near(drawing, reach);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const int n = 20000;
      const auto [lo, hi] = near.on_grid(lines[k], n);
      int found_outside = 0;
      for (int i = 0; i <= n; ++i)
        if ((i < lo || i > hi) && near.nearest(cadnc::point_at(lines[k], static_cast<double>(i) / n)).second) ++found_outside;
      EXPECT_EQ(found_outside, 0) << k << " reach " << reach;
      if (k == 0 || k == 3) {
        EXPECT_LT(std::max(0, hi - lo + 1), n / 10) << k << " reach " << reach;
      }
    }
  }
}

// What the check is judged to read before the path is made is no more than it reads: at every
// point near the one judged that lies no nearer any piece than judged, a query reads at least as
// many pieces (crowded specks, a fine outline, near cell edges).
TEST(Cadnc, NearPiecesReadsNoFewerThanJudged) {
  std::vector<Piece> drawing;
  for (int i = 0; i < 2000; ++i) drawing.push_back(line({i * 0.0015, 0}, {i * 0.0015 + 0.0003, 0}));
  for (int i = 0; i < 300; ++i) {
    const double a = cadnc::TWO_PI * i / 300, b = cadnc::TWO_PI * (i + 1) / 300;
    drawing.push_back(line({10 + 8 * std::cos(a), 8 * std::sin(a)}, {10 + 8 * std::cos(b), 8 * std::sin(b)}));
  }
  constexpr double off = 2e-3;
  for (const double r : {1.0, 5.0}) {
    const cadnc::NearPieces judged(drawing, r), near(drawing, r);
    int wrong = 0, counted = 0;
    std::string first;
    for (double x = -7; x <= 25; x += 0.37) {
      for (double y = -12; y <= 12; y += 0.29) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Piece& p : drawing) nearest = std::min(nearest, distance({x, y}, p));
        for (const P2 q : {P2{x, y}, P2{x + off, y - off}, P2{x - off * 0.7, y + off * 0.3}}) {
          const double least = nearest - 2 * off;  // nothing nearer q than that
          const double fewest = judged.least_read({x, y}, off, least);
          near.nearest(q);
          const double listed = near.work();  // with the list its cell needs made, what one query reads
          near.nearest(q);
          const double read = near.work() - listed;
          counted += fewest > 0;
          if (read < fewest && wrong++ == 0) first = std::to_string(q.x) + " " + std::to_string(q.y) + " r " + std::to_string(r);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_GT(counted, 1000) << r;
  }
}

// Arcs a query passes over without an angle are never the nearest: among rings close together
// both ways round, arcs whose end lies off their radius as far as a drawing may have it (nearest
// at that end, just beyond the sweep), a full circle and lines, the grid finds the very distance a
// look at every piece finds, and a piece at it, for reaches below, about and above the rings'
// spacing; about each end of the arcs off their radius, finely.
TEST(Cadnc, NearPiecesPassOverOnlyArcsFartherThanTheNearest) {
  std::vector<Piece> drawing;
  for (int k = 0; k < 12; ++k) {
    const double R = 1 + 0.7 * k;
    const bool ccw = k % 2 == 0;
    drawing.push_back(arc({R, 0}, {-R, 0}, {0, 0}, ccw));
    drawing.push_back(arc({-R, 0}, {R, 0}, {0, 0}, ccw));
  }
  const std::vector<Piece> off = {arc({30, 0}, {20, 10.0009}, {20, 0}, true),    // ends outside its radius
                                  arc({20, -9.9991}, {30, 0}, {20, 0}, false),   // starts inside it
                                  arc({14, -4}, {6, -4.0009}, {10, -4}, false)};  // clockwise, ends outside
  // Short lines just past their ends: found first, they leave the arc's end the nearest.
  for (const Piece& p : off)
    for (const P2 end : {p.a, p.b}) {
      drawing.push_back(line({end.x - 0.0006, end.y + 0.0004}, {end.x - 0.0006, end.y + 0.0024}));
      drawing.push_back(line({end.x + 0.0004, end.y - 0.0006}, {end.x + 0.0024, end.y - 0.0006}));
    }
  drawing.insert(drawing.end(), off.begin(), off.end());
  drawing.push_back(arc({-20, 5}, {-20, 5}, {-20, 0}, true));  // a full circle
  drawing.push_back(line({-30, -12}, {35, 14}));
  std::vector<P2> points;
  for (double x = -32; x <= 36; x += 0.23)
    for (double y = -14; y <= 15; y += 0.31) points.push_back({x, y});
  for (const Piece& p : off)
    for (const P2 end : {p.a, p.b})
      for (double dx = -0.004; dx <= 0.004; dx += 0.00033)
        for (double dy = -0.004; dy <= 0.004; dy += 0.00029) points.push_back({end.x + dx, end.y + dy});
  for (const double reach : {0.3, 2.0, 12.0}) {
    const cadnc::NearPieces near(drawing, reach);
    int wrong = 0;
    std::string first;
    for (const P2 q : points) {
      double nearest = std::numeric_limits<double>::infinity();
      for (const Piece& p : drawing) nearest = std::min(nearest, distance(q, p));
      const auto [d, i] = near.nearest(q);
      const bool right = nearest < reach ? i && d == nearest && distance(q, drawing[*i]) == nearest : !i && d == reach;
      if (!right && wrong++ == 0) first = std::to_string(q.x) + " " + std::to_string(q.y) + " reach " + std::to_string(reach);
    }
    EXPECT_EQ(wrong, 0) << first;
  }
}

// A search over walls in blocks gives the very clearance a look at every wall gives, where it
// passes over arcs without an angle: rings both ways round, arcs whose end lies off their radius,
// a full circle and lines.
TEST(Cadnc, WallsClearanceIsEveryWallsLeast) {
  using cadnc::Entity;
  // Short lines just past the ends of arcs off their radius, measured before them: the arc's end
  // is nearer.
  std::vector<Entity> walls = {Entity{true, false, true, 19.9994, 10.0013, 19.9994, 10.0033, 0, 0},
                               Entity{false, false, true, 30, 0, 20, 10.0009, 20, 0},  // ends outside its radius
                               Entity{true, false, true, 20.0006, -9.9987, 20.0026, -9.9987, 0, 0},
                               Entity{false, true, true, 20, -9.9991, 30, 0, 20, 0}};  // starts inside it
  for (int k = 0; k < 40; ++k) {
    const double R = 1 + 0.45 * k;
    const bool cw = k % 2 == 1;
    walls.push_back(Entity{false, cw, true, R, 0, -R, 0, 0, 0});
    walls.push_back(Entity{false, cw, true, -R, 0, R, 0, 0, 0});
  }
  walls.push_back(Entity{false, true, true, -20, 5, -20, 5, -20, 0});    // a full circle
  walls.push_back(Entity{true, false, true, -30, -12, 35, 14, 0, 0});
  walls.push_back(Entity{true, false, true, 3, 3, 3, 3, 0, 0});          // a point
  std::vector<P2> points;
  for (double x = -32; x <= 36; x += 0.37)
    for (double y = -20; y <= 21; y += 0.41) points.push_back({x, y});
  for (const P2 end : {P2{20, 10.0009}, P2{20, -9.9991}})
    for (double dx = -0.004; dx <= 0.004; dx += 0.00033)
      for (double dy = -0.004; dy <= 0.004; dy += 0.00029) points.push_back({end.x + dx, end.y + dy});
  const cadnc::Walls blocks(walls);
  int wrong = 0;
  std::string first;
  for (const P2 q : points) {
    const double got = blocks.clearance(q), every = cadnc::clearance(walls, q);
    if (got != every && wrong++ == 0) first = std::to_string(q.x) + " " + std::to_string(q.y);
  }
  EXPECT_EQ(wrong, 0) << first;
}

TEST(Cadnc, ReplayRefusesPiecesPastTheRangeOfNumbers) {
  const std::vector<Piece> drawing = {line({-1.7e308, 0}, {-1.6e308, 0}), line({1.6e308, 0}, {1.7e308, 0})};
  Piece pass = line({1.6e308, 3}, {1.7e308, 3});
  pass.z = -1;
  EXPECT_EQ(error_of([&] { cadnc::gouge(drawing, {pass}, 5); }), cadnc::TOO_LARGE_TO_CHECK);
  // A piece of no finite length, as offsets past that range give, counts as the most work rather
  // than none, and is kept out of the search grid.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Piece& lost : {line({0, 0}, {nan, 0}), line({-1e308, 0}, {1e308, 0}), arc({0, 0}, {1, 0}, {nan, 0}, true)}) {
    Piece cut = lost;
    cut.z = -1;
    EXPECT_EQ(cadnc::samples(cut), 1e6 + 1);
    EXPECT_EQ(error_of([&] { cadnc::stock_on({line({0, 0}, {1, 0})}, {cut}, 5); }), cadnc::TOO_LARGE_TO_CHECK);
    EXPECT_EQ(error_of([&] { cadnc::gouge({lost}, {pass}, 5); }), cadnc::TOO_LARGE_TO_CHECK);
  }
}

// On a round outline the lead-in and lead-out points stand clear of the arc on the tool's side,
// also inside, where the arc curves towards the tool.
TEST(Cadnc, RoundOutlineIsReachedFromItsToolSide) {
  for (const bool cw : {false, true}) {
    for (const char* comp : {"left", "right"}) {
      Result j = job(R"({"params": {"tool_dia": 10, "depth": 2}})");
      j["params"]["comp"] = comp;
      // A circle of radius 20 about the origin in two halves, from (20, 0).
      j["contour"] = Result::array();
      j["contour"].push_back({{"type", "arc"}, {"x1", 20}, {"y1", 0}, {"x2", -20}, {"y2", 0}, {"cx", 0}, {"cy", 0}, {"cw", cw}});
      j["contour"].push_back({{"type", "arc"}, {"x1", -20}, {"y1", 0}, {"x2", 20}, {"y2", 0}, {"cx", 0}, {"cy", 0}, {"cw", cw}});
      const std::string program = cadnc::generate(j);
      const bool tool_inside = (std::string(comp) == "left") != cw;
      std::vector<P2> points;  // where the compensation is switched on and off
      std::istringstream in(program);
      std::string prev;
      for (std::string line; std::getline(in, line); prev = line) {
        if ((prev == "G0 Z5." && line.rfind("G0 X", 0) == 0) || line.rfind("G1 G40", 0) == 0) {
          line = " " + line;
          points.push_back({word(line, 'X', 0), word(line, 'Y', 0)});
        }
      }
      ASSERT_EQ(points.size(), 2u) << program;
      for (const P2& p : points) {
        const double from_centre = std::hypot(p.x, p.y);
        EXPECT_GE(std::fabs(from_centre - 20), 6 - 1e-3) << (cw ? "cw " : "ccw ") << comp << " " << p.x << ", " << p.y;
        EXPECT_EQ(from_centre < 20, tool_inside) << (cw ? "cw " : "ccw ") << comp << " " << p.x << ", " << p.y;
      }
    }
  }
}

// Programs the page writes from its default inputs (a drawn outline, with and without
// compensation, drilling with and without pecks) and those of the drawings above pass the
// product's own check: the start block states millimetres, plane, absolute and feed per minute.
TEST(Cadnc, ProgramsPassTheProgramCheck) {
  const char* page = R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 60, "y2": 0},
                                     {"type": "line", "x1": 60, "y1": 0, "x2": 60, "y2": 40},
                                     {"type": "line", "x1": 60, "y1": 40, "x2": 0, "y2": 40}],
                         "drills": [{"x": 20, "y": 20}, {"x": 40, "y": 20}],
                         "params": {"tool_dia": "10", "depth": "5", "f": "500", "s": "3000", "comp": "%s",
                                    "drill_d": "6.8", "drill_f": "150"%s}})";
  std::vector<std::pair<std::string, std::string>> programs;
  for (const char* comp : {"none", "left", "right"}) {
    for (const char* peck : {"", R"(, "peck": "2")"}) {
      char buf[1024];
      std::snprintf(buf, sizeof buf, page, comp, peck);
      programs.emplace_back(std::string("page ") + comp + peck, cadnc::generate(job(buf)));
    }
  }
  programs.emplace_back("drilling only", cadnc::generate(job(R"({"drills": [{"x": 1, "y": 2}]})")));
  for (const auto& [name, drawing] : drawings()) {
    for (const char* comp : {"left", "right"}) programs.emplace_back(std::string(name) + " " + comp, cadnc::generate(contour_job(drawing, comp)));
  }
  // Pockets and bores with barely room for the leads beside the tool.
  const std::vector<Piece> bore42 = {arc({21, 0}, {21, 0}, {0, 0}, true)}, bore21 = {arc({10.5, 0}, {10.5, 0}, {0, 0}, true)};
  const auto square25 = outline({{0, 0}, {25, 0}, {25, 25}, {0, 25}});
  for (const auto& [name, drawing, dia] : {std::tuple{"bore 42, D20", bore42, 20.0}, {"bore 21, D10", bore21, 10.0},
                                           {"square 25, D10", square25, 10.0}, {"square 25 in pieces, D10", split_square(25, 4), 10.0}}) {
    programs.emplace_back(name, cadnc::generate(contour_job(drawing, "left", dia)));
    programs.emplace_back(std::string(name) + " cw", cadnc::generate(contour_job(reversed(drawing), "right", dia)));
  }
  for (const auto& [name, program] : programs) {
    EXPECT_EQ(tdata::lint_problems(program), "") << name << "\n" << program;
    EXPECT_EQ(program.rfind("%\nO1000 (WERKKALK)\nG21 G90 G54 G17 G94\n", 0), 0u) << name;
  }
}

// Every tool change happens at the tool-change height, and every block that switches the length
// offset on says how it moves, whatever motion the previous block left behind.
TEST(Cadnc, ToolChangesFromTheChangeHeightAndOffsetsMoveRapid) {
  const std::pair<const char*, int> cases[] = {
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0}]})", 1},
      {R"({"drills": [{"x": 0, "y": 0}]})", 1},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0}], "drills": [{"x": 0, "y": 0}],
           "params": {"comp": "left"}})", 2},
  };
  for (const auto& [j, changes] : cases) {
    const auto lines = tdata::nc_lines(cadnc::generate(job(j)));
    int m6 = 0, g43 = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(" M6") != std::string::npos) {
        ++m6;
        std::vector<std::string> before;  // the blocks before it, comments aside
        for (std::size_t k = i; k-- > 0 && before.size() < 2;)
          if (lines[k].front() != '(') before.insert(before.begin(), lines[k]);
        ASSERT_EQ(before.size(), 2u) << j;
        EXPECT_EQ(before[0] + " / " + before[1], "G91 G28 Z0. / G90") << j;
      }
      if (lines[i].find("G43") != std::string::npos) {
        ++g43;
        EXPECT_EQ(lines[i].rfind("G0 G43 H", 0), 0u) << lines[i];
      }
    }
    EXPECT_EQ(m6, changes) << j;
    EXPECT_EQ(g43, changes) << j;
  }
}

// A bore exported as thousands of short lines: pieces only nearly on one line are joined while
// every joint stays on the joined line, so the pieces never become chords that leave the wall.
TEST(Cadnc, FinelyBrokenCurveIsNotJoinedIntoChords) {
  std::vector<cadnc::Entity> outline;
  const int n = 100000;
  const double r = 10;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n, b = 2 * M_PI * (k + 1) / n;
    cadnc::Entity e{};
    e.line = true;
    e.x1 = r * std::cos(a), e.y1 = r * std::sin(a), e.x2 = r * std::cos(b), e.y2 = r * std::sin(b);
    outline.push_back(e);
  }
  const cadnc::Joined j = cadnc::join(outline, 0);
  ASSERT_GT(j.path.size(), 1u);
  double worst = 0;
  for (std::size_t p = 0; p < j.path.size(); ++p) {
    const auto& e = j.path[p];
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, l = std::hypot(dx, dy);
    for (std::size_t k = j.drawn[p].first; k <= j.drawn[p].second && k < outline.size(); ++k)
      worst = std::max(worst, std::fabs((outline[k].x2 - e.x1) * dy - (outline[k].y2 - e.y1) * dx) / l);
  }
  EXPECT_LE(worst, cadnc::JOIN_TOLERANCE + 1e-9);
}

namespace {

// A regular polygon of `sides` lines with its corners on a circle of radius `radius` about the
// origin, counter-clockwise, as a DXF export of a circle comes.
std::vector<Piece> regular_polygon(double radius, int sides) { return polygon_bore(radius * std::cos(PI / sides), sides); }

// A refusal that names the outline by its first element.
bool names_outline(const std::string& error) { return error.rfind("Kontur ab Element ", 0) == 0; }

// An ellipse with half axes a and b about the origin exported as a polyline of `points` points,
// counter-clockwise.
std::vector<Piece> ellipse_polyline(double a, double b, int points) {
  std::vector<Piece> out;
  for (int i = 0; i < points; ++i) {
    const double t0 = 2 * PI * i / points, t1 = 2 * PI * (i + 1) / points;
    out.push_back(line({a * std::cos(t0), b * std::sin(t0)}, {a * std::cos(t1), b * std::sin(t1)}));
  }
  return out;
}

}  // namespace

// Regular polygons of radius 100 from 100 to 20,000 sides, and of radius 20 and 100 from 120 to
// 400 sides, whose corners a control joins straight from 126 sides on (under 0.05 rad), and an ellipse
// 120 × 80 exported as 180 points, milled outside and inside with cutters from 2 to 25 mm: each is
// written and its written words, replayed with both kinds of nearly tangent corner as a control
// runs them, cut nowhere more than 0.005 mm past the drawing; or refused naming the outline. The
// outside of a convex polygon always has room for a lead and is written: its nearly tangent runs
// become arcs, and so do those of the pockets the tool fits. Every size of the R100 grid (100,
// 600, … 19,600, and 9,000 and 10,000, which a lead search once refused) with Ø6 outside; every
// eighth size with each cutter on either side.
TEST(Cadnc, RegularPolygonsAreWrittenWhateverTheirSides) {
  struct Case {
    std::string name;
    std::vector<Piece> drawing;
    double dia;
    const char* comp;
    bool written;  // else it may also be refused naming the outline
  };
  std::vector<Case> cases;
  const auto polygon = [&](double radius, int sides, double dia, const char* comp, bool written) {
    const bool outside = std::string(comp) == "right";
    cases.push_back({"R" + std::to_string(int(radius)) + " in " + std::to_string(sides) + " sides D" + std::to_string(int(dia)) + " " + comp,
                     regular_polygon(radius, sides), dia, comp, written || outside});
  };
  for (int sides = 100; sides <= 20000; sides += 500) {
    polygon(100, sides, 6, "right", true);
    if ((sides / 500) % 8 != 0) continue;
    for (const double dia : {2.0, 6.0, 10.0, 25.0})
      for (const char* comp : {"right", "left"})
        if (dia != 6 || std::string(comp) == "left") polygon(100, sides, dia, comp, false);
  }
  for (const int sides : {9000, 10000}) polygon(100, sides, 6, "right", true);
  for (const double radius : {20.0, 100.0})
    for (const int sides : {120, 125, 126, 127, 130, 135, 140, 141, 150, 165, 180, 200, 240, 300, 360, 400})
      for (const double dia : {10.0, 20.0, 25.0})
        for (const char* comp : {"right", "left"}) polygon(radius, sides, dia, comp, false);
  // Pockets and bores the tool fits that were refused for the straight joins of their corners.
  for (const int sides : {150, 200}) polygon(100, sides, 20, "left", true);
  for (const double radius : {25.0, 30.0})
    for (const double dia : {20.0, 25.0}) polygon(radius, 200, dia, "left", true);
  for (const double dia : {10.0, 20.0, 25.0}) {
    cases.push_back({"ellipse D" + std::to_string(int(dia)) + " outside", ellipse_polyline(60, 40, 180), dia, "right", true});
    cases.push_back({"ellipse D" + std::to_string(int(dia)) + " inside", ellipse_polyline(60, 40, 180), dia, "left", true});
  }
  int written = 0;
  for (const Case& c : cases) {
    const double r = c.dia / 2;
    std::string program;
    const std::string error = error_of([&] { program = cadnc::generate(contour_job(c.drawing, c.comp, c.dia)); });
    if (c.written) {
      EXPECT_EQ(error, "<no error>") << c.name;
    }
    if (error != "<no error>") {
      EXPECT_TRUE(names_outline(error)) << c.name << ": " << error;
      continue;
    }
    ++written;
    EXPECT_LE(cadnc::gouge(c.drawing, tool_path(program, r), r).depth, 0.005) << c.name;
  }
  EXPECT_GT(written, 0);
}

// Where the arcs replace the lines of a polygon, the stock they leave stays within the chord
// tolerance: outside they run through its corners, inside along the middles of its sides.
TEST(Cadnc, FittedArcsLeaveNoMoreThanTheChordTolerance) {
  for (const auto& [radius, sides, dia] : {std::tuple{100.0, 127, 25.0}, {100.0, 150, 20.0}, {25.0, 200, 20.0}}) {
    for (const auto& [comp, side] : {std::pair{"right", -1}, {"left", 1}}) {
      const auto drawing = regular_polygon(radius, sides);
      const std::string program = cadnc::generate(contour_job(drawing, comp, dia));
      const std::string what = std::to_string(sides) + " sides D" + std::to_string(int(dia)) + " " + comp;
      EXPECT_LT(std::count(program.begin(), program.end(), '\n'), 40) << what << "\n" << program;
      const Stock s = stock(drawing, tool_path(program, dia / 2), side, dia / 2);
      EXPECT_LE(s.gouge, 0.005) << what;
      EXPECT_LE(s.left, radius * (1 - std::cos(PI / sides)) + 0.001) << what << "\n" << program;
    }
  }
}

// Drawings that used to send the user the wrong way: each is written, or refused with the reason
// it has.
TEST(Cadnc, RefusalsNameTheWayOut) {
  const double r = 5;
  // A wall with a notch 0.003 deep and 4 wide, as a DXF artefact leaves it.
  const std::vector<Piece> notch = {line({0, 0}, {20, 0}), line({20, 0}, {20, -0.003}), line({20, -0.003}, {24, -0.003}),
                                    line({24, -0.003}, {24, 0}), line({24, 0}, {50, 0})};
  // A square pocket whose first side runs on, back and on again.
  const auto back_and_forth = std::vector<Piece>{line({0, 0}, {25, 0}), line({25, 0}, {15, 0}), line({15, 0}, {40, 0}),
                                                 line({40, 0}, {40, 40}), line({40, 40}, {0, 40}), line({0, 40}, {0, 0})};
  // A 40 square pocket with its first corner rounded R0.01, or chamfered 0.5 × 45°.
  const std::vector<Piece> fillet = {line({0, 0}, {39.99, 0}), arc({39.99, 0}, {40, 0.01}, {39.99, 0.01}, true),
                                     line({40, 0.01}, {40, 40}), line({40, 40}, {0, 40}), line({0, 40}, {0, 0})};
  // Too small for a cutter of a hundredth: no cutter is named, the corner drawn sharp is the way out.
  const std::vector<Piece> tiny_fillet = {line({0, 0}, {39.996, 0}), arc({39.996, 0}, {40, 0.004}, {39.996, 0.004}, true),
                                          line({40, 0.004}, {40, 40}), line({40, 40}, {0, 40}), line({0, 40}, {0, 0})};
  const std::vector<Piece> chamfer = {line({0, 0}, {39.5, 0}), line({39.5, 0}, {40, 0.5}), line({40, 0.5}, {40, 40}),
                                      line({40, 40}, {0, 40}), line({0, 40}, {0, 0})};
  const std::string sharp = " oder die Ecke scharf zeichnen (der Fräser lässt dort R5 stehen).";
  struct Case {
    const char* name;
    std::vector<Piece> drawing;
    const char* comp;
    std::string error;  // "" where it is written
  };
  const Case cases[] = {
      {"notch 0.003", notch, "left", ""},
      {"back and forth", back_and_forth, "left", "Element 2 bei X25 Y0 läuft auf sich zurück — doppelte Linie löschen."},
      {"back and forth, G42", reversed(back_and_forth), "right",
       "Element 5 bei X15 Y0 läuft auf sich zurück — doppelte Linie löschen."},
      {"fillet R0.01", fillet, "left",
       "Element 2 bei X39.99 Y0: Innenbogen R0.01 ist nicht größer als der Fräserradius 5 mm — Fräser bis Ø0.02 mm wählen" +
           sharp},
      {"fillet R0.004", tiny_fillet, "left",
       "Element 2 bei X39.996 Y0: Innenbogen R0.004 ist nicht größer als der Fräserradius 5 mm — kleineren Fräser wählen" +
           sharp},
      {"chamfer 0.5", chamfer, "left", ""},
      {"200-gon bore smaller than the cutter", polygon_bore(4, 200), "left",
       "Kontur ab Element 1 bei X4.0005 Y0 kleiner als der Fräser (Ø10 mm) — Fräser bis Ø7.99 mm wählen."},
      {"200-gon bore smaller than the cutter, G42", reversed(polygon_bore(4, 200)), "right",
       "Kontur ab Element 1 bei X4.0005 Y0 kleiner als der Fräser (Ø10 mm) — Fräser bis Ø7.99 mm wählen."},
      // Sides 48 mm long, too far off any arc to be written as one, at corners the control joins
      // straight 0.0058 mm into the drawing, outside and inside: each corner is cut by a short line.
      {"130-gon R1000 outside", regular_polygon(1000, 130), "right", ""},
      {"130-gon R1000 inside", regular_polygon(1000, 130), "left", ""},
  };
  for (const Case& c : cases) expect_written_or_refused(c.name, c.drawing, c.comp, 2 * r, c.error, 0.005);
  // The cutter the bore too small for the tool names makes it.
  expect_written_or_refused("200-gon bore with the cutter named", polygon_bore(4, 200), "left", 7.8, "");
  // The notch is left out whole: the wall runs straight past it.
  const std::string program = cadnc::generate(contour_job(notch, "left", 2 * r));
  EXPECT_EQ(program.find("Y-0.003"), std::string::npos) << program;
  EXPECT_NE(program.find("G1 X50. Y0. F500."), std::string::npos) << program;
  // The same square drawn sharp is written: the tool leaves its own radius in the corner.
  EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(outline({{0, 0}, {40, 0}, {40, 40}, {0, 40}}), "left", 2 * r)); }),
            "<no error>");
}

// A corner turning less than 0.05 rad is run as LinuxCNC runs it, inside and outside alike: the
// next move starts where the offset of this one ends, neither where the offsets cross nor round
// an arc, and cuts r·(1 − cos turn) into the next side (inside) or the corner (outside). Bores
// drawn as 200 lines, which such corners cut that far past their sides at the control, are
// written as arcs.
TEST(Cadnc, NearlyTangentCornersAreReplayedAsAControlRunsThem) {
  const double r = 5;
  for (const char* g : {"G41", "G42"}) {
    const bool inside = std::string(g) == "G41";  // the second side turns left, towards a tool on the left
    for (const double turn : {0.03, 0.08}) {
      const double x = 10 + 10 * std::cos(turn), y = 10 * std::sin(turn);
      const std::string program = std::string("G0 X0. Y-6.\nG1 Z-1. F100.\nG1 ") + g + " D1 X0. Y0. F500.\nG1 X10. Y0.\nG1 X" +
                                  std::to_string(x) + " Y" + std::to_string(y) + "\nG1 G40 X" + std::to_string(x) + " Y20.\n";
      const std::string what = std::string(g) + " " + std::to_string(turn);
      std::vector<Piece> path;  // the plunge, the entry, the two sides with the corners they turn, the leave
      for (const Piece& p : tool_path(program, r))
        if (p.z < 0) path.push_back(p);
      ASSERT_EQ(path.size(), 6u - (!inside && turn < 0.05)) << what;
      const Piece second = path[path.size() - 2];
      const P2 corner = second.a;  // where the move along the second side starts
      const double cut = cadnc::gouge({line({10, 0}, {x, y})}, {second}, r).depth;
      if (turn < 0.05) {
        EXPECT_NEAR(corner.x, 10, 1e-9) << what;
        EXPECT_NEAR(corner.y, inside ? r : -r, 1e-9) << what;
        EXPECT_NEAR(cut, r * (1 - std::cos(turn)), inside ? 1e-6 : 1e-4) << what;
      } else {
        EXPECT_NEAR(corner.x, inside ? 10 - r * std::tan(turn / 2) : 10 + r * std::sin(turn), 1e-6) << what;  // six decimals
        EXPECT_LE(cut, 1e-6) << what;
      }
    }
  }
  for (const auto& [apothem, dia] : {std::pair{25.0, 25.0}, {30.0, 25.0}, {25.0, 20.0}, {25.0, 16.0}}) {
    const auto bore = polygon_bore(apothem, 200);
    for (const auto& [comp, drawing] : {std::pair{"left", bore}, {"right", reversed(bore)}}) {
      std::string program;
      const std::string error = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, dia)); });
      const std::string what = "bore " + std::to_string(apothem) + " D" + std::to_string(dia) + " " + comp;
      ASSERT_EQ(error, "<no error>") << what;
      EXPECT_LE(cadnc::gouge(drawing, tool_path(program, dia / 2), dia / 2).depth, 0.005) << what;
    }
  }
}

namespace {

// A regular polygon with its corners on a circle of `radius`, counter-clockwise, each coordinate
// rounded to six decimals as a page sends it.
std::vector<Piece> rounded_polygon(double radius, int sides) {
  const auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
  std::vector<Piece> out;
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * PI * i / sides, b = 2 * PI * (i + 1) / sides;
    out.push_back(line({six(radius * std::cos(a)), six(radius * std::sin(a))}, {six(radius * std::cos(b)), six(radius * std::sin(b))}));
  }
  return out;
}

// The lines the CAD page gets for a DXF upload: the reader's points, each neighbouring pair one
// line, every coordinate rounded to four decimals.
std::vector<Piece> uploaded(const std::string& dxf) {
  const auto four = [](const Result& v) { return num::round_to(v.get<double>(), 4); };
  const Result read = dxf_read::paths_from_dxf(dxf);
  std::vector<Piece> out;
  for (const auto& path : read["paths"])
    for (std::size_t i = 1; i < path.size(); ++i)
      out.push_back(line({four(path[i - 1][0]), four(path[i - 1][1])}, {four(path[i][0]), four(path[i][1])}));
  return out;
}

// A 40 × 20 pocket with R3 corners as a CAD program exports it: 4 LINEs and 4 ARCs, counter-clockwise.
std::vector<Piece> dxf_r3_pocket() {
  std::string d = "0\nSECTION\n2\nENTITIES\n";
  const auto add_line = [&](double x1, double y1, double x2, double y2) {
    d += "0\nLINE\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" + std::to_string(x2) + "\n21\n" +
         std::to_string(y2) + "\n";
  };
  const auto add_arc = [&](double cx, double cy, double a0, double a1) {
    d += "0\nARC\n10\n" + std::to_string(cx) + "\n20\n" + std::to_string(cy) + "\n40\n3\n50\n" + std::to_string(a0) +
         "\n51\n" + std::to_string(a1) + "\n";
  };
  add_line(3, 0, 37, 0), add_arc(37, 3, 270, 360), add_line(40, 3, 40, 17), add_arc(37, 17, 0, 90);
  add_line(37, 20, 3, 20), add_arc(3, 17, 90, 180), add_line(0, 17, 0, 3), add_arc(3, 3, 180, 270);
  return uploaded(d + "0\nENDSEC\n0\nEOF\n");
}

// A 40 square pocket with a notch `depth` deep and 4 wide in its first side.
std::vector<Piece> notched_square(double depth) {
  return outline({{0, 0}, {18, 0}, {18, -depth}, {22, -depth}, {22, 0}, {40, 0}, {40, 40}, {0, 40}});
}

}  // namespace

// Drawings once refused as too tight for any lead, or refused naming the wrong element: each is
// written, cut nowhere more than 0.005 mm past the drawing and everywhere a round tool reaches in
// the replay of its words, or refused naming what stops the tool with the way out. The way out
// each refusal names is tried: the cutter it names is written.
TEST(Cadnc, BreakCasesAreWrittenOrRefusedNamingWhatStopsThem) {
  const std::vector<Piece> bore = {arc({8, 0}, {8, 0}, {0, 0}, true)};
  const std::vector<Piece> bore_halves = {arc({8, 0}, {-8, 0}, {0, 0}, true), arc({-8, 0}, {8, 0}, {0, 0}, true)};
  const std::string chords_r3 = "Element 2–7 bei X37 Y0: Innenecke R3 aus Sehnen";
  struct Case {
    std::string name;
    std::vector<Piece> drawing;
    const char* comp;
    double dia;
    std::string error;  // "" where it is written
  };
  std::vector<Case> cases;
  // An R10 pocket in many sides: its lead-out met the wall on a piece of 0.01 mm, turned by the
  // rounding of its ends.
  for (const int sides : {7500, 8250, 9000, 9750}) cases.push_back({"R10 in " + std::to_string(sides) + " sides", rounded_polygon(10, sides), "left", 10, ""});
  // The R3 corners come as chords of 15°: taken as the R3 they draw, a cutter over Ø6 cannot form
  // them (Ø6 and Ø5.99, which form the R3 but cut past its chords, are judged against the arcs
  // with the everyday drawings).
  cases.push_back({"DXF R3 pocket D8", dxf_r3_pocket(), "left", 8,
                   chords_r3 + " ist nicht größer als der Fräserradius 4 mm — Fräser bis Ø6 mm wählen oder die Ecke scharf "
                               "zeichnen (der Fräser lässt dort R4 stehen)."});
  cases.push_back({"DXF R3 pocket D6", dxf_r3_pocket(), "left", 6, ""});
  cases.push_back({"DXF R3 pocket D5.93", dxf_r3_pocket(), "left", 5.93, ""});
  cases.push_back({"DXF R3 pocket D5", dxf_r3_pocket(), "left", 5, ""});
  // A bore 1.6 tool diameters across: too small for a lead onto the wall's tangent.
  for (const auto& [name, drawing] : {std::pair{"bore 16", bore}, {"bore 16 in halves", bore_halves}, {"bore 16 in 200 lines", polygon_bore(8, 200)}}) {
    cases.push_back({std::string(name) + " D10", drawing, "left", 10, ""});
    cases.push_back({std::string(name) + " D10 G42", reversed(drawing), "right", 10, ""});
  }
  // The notch is elements 2–4, narrower than the tool; deleted, the wall runs straight on.
  const std::string notch = "Element 2–4 bei X18 Y0 ist kürzer, als die Innenecken beim Fräserradius 5 mm wegnehmen — der Fräser "
                            "erreicht es nicht; löschen oder Fräser unter Ø";
  // "unter Ø…" names a hundredth above the largest cutter that writes it.
  cases.push_back({"notch 0.02", notched_square(0.02), "left", 10, notch + "0.04 mm wählen."});
  cases.push_back({"notch 0.5", notched_square(0.5), "left", 10, notch + "1 mm wählen."});
  cases.push_back({"notch 4", notched_square(4), "left", 10, notch + "4 mm wählen."});
  cases.push_back({"notch 0.02 D0.03", notched_square(0.02), "left", 0.03, ""});
  cases.push_back({"notch 0.5 D0.98", notched_square(0.5), "left", 0.98, ""});
  cases.push_back({"notch 0.5 D0.99", notched_square(0.5), "left", 0.99, ""});
  cases.push_back({"notch 4 D3.99", notched_square(4), "left", 3.99, ""});
  for (const Case& c : cases) expect_written_or_refused(c.name, c.drawing, c.comp, c.dia, c.error);
}

namespace {

P2 at_six(P2 p) { return {std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6}; }

// The lines through `points` in order.
std::vector<Piece> chain(const std::vector<P2>& points) {
  std::vector<Piece> out;
  for (std::size_t i = 1; i < points.size(); ++i) out.push_back(line(points[i - 1], points[i]));
  return out;
}

// `n` chords of the arc of radius `radius` about `c` from angle a0 to a1, ends exactly as given.
std::vector<P2> arc_points(P2 c, double radius, double a0, double a1, int n) {
  std::vector<P2> out;
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    out.push_back(at_six({c.x + radius * std::cos(a), c.y + radius * std::sin(a)}));
  }
  return out;
}

// A w × h rectangle counter-clockwise with corners of radius `radius`: as arcs, or those of
// `chorded` (0 bottom right, counter-clockwise) each as `chords` lines.
std::vector<Piece> rounded_rectangle(double w, double h, double radius, int chords = 0, std::vector<int> chorded = {}) {
  const P2 centres[] = {{w - radius, radius}, {w - radius, h - radius}, {radius, h - radius}, {radius, radius}};
  const P2 starts[] = {{radius, 0}, {w, radius}, {w - radius, h}, {0, h - radius}};
  const P2 ends[] = {{w - radius, 0}, {w, h - radius}, {radius, h}, {0, radius}};
  std::vector<Piece> out;
  for (int k = 0; k < 4; ++k) {
    out.push_back(line(starts[k], ends[k]));
    const double a0 = -PI / 2 + k * PI / 2;
    if (std::find(chorded.begin(), chorded.end(), k) != chorded.end()) {
      auto points = arc_points(centres[k], radius, a0, a0 + PI / 2, chords);
      points.front() = ends[k], points.back() = starts[(k + 1) % 4];
      for (const Piece& p : chain(points)) out.push_back(p);
    } else {
      out.push_back(arc(ends[k], starts[(k + 1) % 4], centres[k], true));
    }
  }
  return out;
}

// A w × h pocket, counter-clockwise, whose top is an arc of `radius` bulging up as `chords` lines.
std::vector<Piece> arc_top(double w, double h, double radius, int chords) {
  const double cy = h - std::sqrt(radius * radius - w * w / 4), a0 = std::atan2(h - cy, w / 2);
  auto top = arc_points({w / 2, cy}, radius, a0, PI - a0, chords);
  top.front() = {w, h}, top.back() = {0, h};
  std::vector<Piece> out = {line({0, 0}, {w, 0}), line({w, 0}, {w, h})};
  for (const Piece& p : chain(top)) out.push_back(p);
  out.push_back(line({0, h}, {0, 0}));
  return out;
}

// A D: the half circle of R30 from (30, 0) to (-30, 0) in `chords` lines, closed by the line back.
std::vector<Piece> d_shape(int chords) {
  auto out = chain(arc_points({0, 0}, 30, 0, PI, chords));
  out.push_back(line({-30, 0}, {30, 0}));
  return out;
}

// A 40 square pocket whose bottom is an R500 arc 0.4 mm deep in 40 chords of 1 mm.
std::vector<Piece> bowed_bottom() {
  const double cy = std::sqrt(500.0 * 500 - 400);
  auto bottom = arc_points({0, cy}, 500, std::atan2(-cy, -20), std::atan2(-cy, 20), 40);
  bottom.front() = {-20, 0}, bottom.back() = {20, 0};
  auto out = chain(bottom);
  for (const Piece& p : outline({{20, 0}, {20, 40}, {-20, 40}, {-20, 0}})) out.push_back(p);
  out.pop_back();  // the outline's closing line: the chords close it
  return out;
}

// An ellipse with half axes 60 and 40 exported with chords by tolerance from (60, 0), counter-
// clockwise, its last chord, back to (60, 0), `last` long: the steps stretched to leave it.
std::vector<Piece> ellipse_by_tolerance(double tolerance, double last) {
  const auto point = [](double t) { return P2{60 * std::cos(t), 40 * std::sin(t)}; };
  const auto sagitta = [&](double t0, double t1) {
    const P2 p = point(t0), q = point(t1), m = point((t0 + t1) / 2), d = q - p;
    return std::fabs((m.x - p.x) * d.y - (m.y - p.y) * d.x) / std::hypot(d.x, d.y);
  };
  std::vector<double> ts = {0};
  for (;;) {
    double lo = ts.back(), hi = ts.back() + 1;
    for (int i = 0; i < 60; ++i) (sagitta(ts.back(), (lo + hi) / 2) <= tolerance ? lo : hi) = (lo + hi) / 2;
    if (lo >= 2 * PI) break;
    ts.push_back(lo);
  }
  const double stretch = (2 * PI - std::asin(last / 40)) / ts.back();
  std::vector<P2> points;
  for (const double t : ts) points.push_back(at_six(point(t * stretch)));
  points.push_back(points.front());
  return chain(points);
}

// The words of the program with more than eight digits.
std::vector<std::string> long_words(const std::string& program) {
  std::vector<std::string> out;
  std::istringstream words(program);
  for (std::string w; words >> w;)
    if (std::isupper(static_cast<unsigned char>(w[0])) && std::count_if(w.begin(), w.end(), ::isdigit) > 8) out.push_back(w);
  return out;
}

// The arcs between the compensated move and the lead-out of the first layer.
int contour_arcs(const std::string& program) {
  std::istringstream lines(program);
  std::vector<std::string> stretch;
  bool on = false;
  for (std::string l; std::getline(lines, l);) {
    if (l.find(" G40 ") != std::string::npos) break;
    if (on) stretch.push_back(l);
    on = on || l.find(" G41 ") != std::string::npos || l.find(" G42 ") != std::string::npos;
  }
  int arcs = 0;
  for (std::size_t i = 1; i + 1 < stretch.size(); ++i) arcs += stretch[i].rfind("G2 ", 0) == 0 || stretch[i].rfind("G3 ", 0) == 0;
  return arcs;
}

// Writes the drawing and holds its program to the rule against `judged`: replayed, nowhere more
// than 0.005 mm past it and at most 0.05 mm stock where a round tool reaches; no word of more
// than eight digits; a clean program check. The program, "" where it is refused (a failure).
std::string expect_within_rule(const std::string& name, const std::vector<Piece>& drawing,
                               const std::vector<Piece>& judged, const char* comp, double dia) {
  std::string program;
  const std::string error = error_of([&] { program = cadnc::generate(contour_job(drawing, comp, dia)); });
  EXPECT_EQ(error, "<no error>") << name;
  if (error != "<no error>") return "";
  const double r = dia / 2;
  const Stock s = stock(judged, tool_path(program, r), std::string(comp) == "left" ? 1 : -1, r);
  EXPECT_LE(s.gouge, 0.005) << name << "\n" << program;
  EXPECT_LE(s.left, 0.05) << name << "\n" << program;
  EXPECT_EQ(long_words(program), std::vector<std::string>{}) << name;
  EXPECT_EQ(tdata::lint_problems(program), "") << name;
  return program;
}

}  // namespace

namespace {

// An 80 × 30 pocket, counter-clockwise, whose top is a sine (amplitude 3, period 40) in 1 mm
// chords from X80 back to X0, meeting the right side sharp at X80 Y30.
std::vector<Piece> sine_top() {
  std::vector<P2> top;
  for (int x = 80; x >= 0; --x) top.push_back(at_six({double(x), 30 + 3 * std::sin(2 * PI * x / 40)}));
  std::vector<Piece> out = {line({0, 0}, {80, 0}), line({80, 0}, top.front())};
  for (const Piece& p : chain(top)) out.push_back(p);
  out.push_back(line(top.back(), {0, 0}));
  return out;
}

// A closed wavy curve r = 20 + 1.5·sin 6θ about the origin, counter-clockwise, as 360 points.
std::vector<Piece> wavy_loop() {
  std::vector<P2> points;
  for (int k = 0; k <= 360; ++k) {
    const double t = 2 * PI * (k % 360) / 360, radius = 20 + 1.5 * std::sin(6 * t);
    points.push_back(at_six({radius * std::cos(t), radius * std::sin(t)}));
  }
  return chain(points);
}

// An open U 60 wide and 60 high, down its left side, along the bottom and up its right, its
// corners R10 in 10 chords: with the tool on the left it is inside the U.
std::vector<Piece> chorded_u() {
  std::vector<P2> points = {{0, 60}};
  for (const P2& p : arc_points({10, 10}, 10, PI, 1.5 * PI, 10)) points.push_back(p);
  for (const P2& p : arc_points({50, 10}, 10, 1.5 * PI, 2 * PI, 10)) points.push_back(p);
  points.push_back({60, 60});
  return chain(points);
}

// An 80 × 20 slot, counter-clockwise, whose round ends are R10 in 10 chords each.
std::vector<Piece> chorded_slot() {
  std::vector<P2> points = arc_points({70, 10}, 10, -0.5 * PI, 0.5 * PI, 10);
  const auto left_end = arc_points({10, 10}, 10, 0.5 * PI, 1.5 * PI, 10);
  points.insert(points.end(), left_end.begin(), left_end.end());
  points.push_back(points.front());
  return chain(points);
}

// A closed outline of four cubic Béziers, counter-clockwise, in chords of about 0.5 mm as a
// spline export gives them.
std::vector<Piece> bezier_loop() {
  const P2 segments[4][4] = {{{0, 0}, {30, -15}, {60, 10}, {70, 0}},
                             {{70, 0}, {85, -12}, {95, 30}, {70, 40}},
                             {{70, 40}, {50, 50}, {20, 25}, {0, 40}},
                             {{0, 40}, {-20, 55}, {-15, 5}, {0, 0}}};
  std::vector<P2> points = {{0, 0}};
  for (const auto& b : segments) {
    const auto at = [&](double t) {
      const double u = 1 - t, w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      return P2{w0 * b[0].x + w1 * b[1].x + w2 * b[2].x + w3 * b[3].x, w0 * b[0].y + w1 * b[1].y + w2 * b[2].y + w3 * b[3].y};
    };
    P2 last = at(0);
    double since = 0;
    for (int k = 1; k <= 4000; ++k) {
      const P2 p = at(k / 4000.0);
      since += std::hypot(p.x - last.x, p.y - last.y);
      last = p;
      if (since >= 0.5 || k == 4000) points.push_back(at_six(p)), since = 0;
    }
  }
  points.back() = points.front();
  return chain(points);
}

// A 60 × 40 pocket whose top right corner is three 30° facets with corners on R10 about (50, 30).
std::vector<Piece> facet_corner() {
  std::vector<Piece> out = {line({0, 0}, {60, 0}), line({60, 0}, {60, 30})};
  for (const Piece& p : chain(arc_points({50, 30}, 10, 0, PI / 2, 3))) out.push_back(p);
  for (const Piece& p : outline({{50, 40}, {0, 40}, {0, 0}})) out.push_back(p);
  out.pop_back();  // back at the start already
  return out;
}

// A 100 × 40 pocket whose top is bowed R20000 (0.0625 mm high), as 20 chords or as the arc.
std::vector<Piece> bowed_top(bool as_arc) {
  const double half = std::asin(50 / 20000.0), cy = 40 - 20000 * std::cos(half);
  if (!as_arc) return arc_top(100, 40, 20000, 20);
  return {line({0, 0}, {100, 0}), line({100, 0}, {100, 40}), arc({100, 40}, {0, 40}, {50, cy}, true),
          line({0, 40}, {0, 0})};
}

}  // namespace

// Everyday drawings a control cuts, with the cutters machinists use on them: each is written, its
// words (none of more than eight digits) replayed cut nowhere more than 0.005 mm past what was
// drawn and leave no more than 0.05 mm where a round tool reaches. Arcs are written only where
// the control's straight joins of the drawn lines would cut past. Chords read from a DXF arc are
// judged as that arc; every other drawing as drawn, chords as chords. Corner radii equal to the
// cutter, as arcs and as chords, sides drawn as chords of a flat arc, D shapes and windows whose
// chords meet a sharp corner, corners swallowing chords, an ellipse with a short closing chord, a
// boss whose rounds come as chords, bows of huge radius (as chords and as arcs too flat for a
// centre word), lines meeting at 0.03 rad, and pockets with the same room in tool radii at every
// size.
TEST(Cadnc, EverydayDrawingsAreWrittenWithinTheRule) {
  struct Case {
    std::string name;
    std::vector<Piece> drawing;
    const char* comp;
    double dia;
    bool lines = true;               // no arc fitted: every drawn line stays a line
    std::vector<Piece> judged = {};  // what the drawing stands for, where its chords are an arc's
  };
  std::vector<Case> cases;
  for (const double radius : {5.0, 4.999}) {
    cases.push_back({"40 x 30 pocket R" + ncwords::word(radius) + " D10", rounded_rectangle(40, 30, radius), "left", 10});
  }
  for (const auto& [radius, chords, dia] : {std::tuple{500.0, 20, 6.0}, {500.0, 20, 10.0}, {500.0, 10, 12.0},
                                            {500.0, 10, 16.0}, {200.0, 30, 8.0}, {2000.0, 20, 10.0}}) {
    cases.push_back({"100 x 40 with an R" + ncwords::word(radius) + " top in " + std::to_string(chords) + " chords D" +
                         ncwords::word(dia),
                     arc_top(100, 40, radius, chords), "left", dia});
  }
  const std::vector<Piece> d_arc = {arc({30, 0}, {-30, 0}, {0, 0}, true), line({-30, 0}, {30, 0})};
  for (const double dia : {1.0, 3.0, 6.0, 10.0, 20.0}) {
    cases.push_back({"D in 120 chords D" + ncwords::word(dia), d_shape(120), "left", dia, dia < 3});
    cases.push_back({"D as an arc D" + ncwords::word(dia), d_arc, "left", dia});
  }
  for (const double dia : {3.0, 6.0, 10.0}) {
    cases.push_back({"square with a bottom bowed R500 D" + ncwords::word(dia), bowed_bottom(), "left", dia, false});
  }
  for (const double dia : {6.0, 10.0, 16.0, 20.0, 25.0}) {
    cases.push_back({"ellipse at 0.005 D" + ncwords::word(dia), ellipse_by_tolerance(0.005, 0.2153), "left", dia, dia <= 10});
  }
  for (const double dia : {6.0, 10.0, 16.0, 20.0, 25.0}) {
    cases.push_back({"ellipse at 0.05 D" + ncwords::word(dia), ellipse_by_tolerance(0.05, 0.0088), "left", dia});
  }
  for (const double dia : {20.0, 25.0}) {
    cases.push_back({"60 x 40 boss, two R8 in 20 chords D" + ncwords::word(dia), rounded_rectangle(60, 40, 8, 20, {0, 2}),
                     "right", dia, false});
  }
  for (const double dia : {6.0, 5.99}) {
    cases.push_back({"DXF 40 x 20 pocket R3 D" + ncwords::word(dia), dxf_r3_pocket(), "left", dia, false,
                     rounded_rectangle(40, 20, 3)});
  }
  for (const double radius : {20000.0, 90000.0}) {
    cases.push_back({"side bowed R" + ncwords::word(radius) + " D10", arc_top(100, 40, radius, 20), "right", 10});
  }
  const double rise = 40.0 / 3 * std::tan(0.03);
  cases.push_back({"top in three lines at 0.03 rad D10",
                   outline({{0, 0}, {40, 0}, {40, 30}, {80.0 / 3, 30 + rise}, {40.0 / 3, 30 + rise}, {0, 30}}), "right", 10});
  for (const double q : {0.55, 0.6}) {
    for (const double dia : {6.0, 10.0, 20.0}) {
      const double half = dia / 2 * (1 + q);
      cases.push_back({"square pocket q" + ncwords::word(q) + " D" + ncwords::word(dia),
                       outline({{0, 0}, {2 * half, 0}, {2 * half, 2 * half}, {0, 2 * half}}), "left", dia});
      cases.push_back({"round pocket q" + ncwords::word(q) + " D" + ncwords::word(dia),
                       {arc({half, 0}, {half, 0}, {0, 0}, true)}, "left", dia});
    }
  }
  // Judged as drawn, chords as chords: rounds in chords whose arc would bulge past them, corners
  // swallowing chords, a true arc beside a corner, and a bow too flat for a centre word.
  for (const double dia : {3.0, 6.0, 10.0, 16.0, 25.0}) {
    for (const int chords : {4, 10}) {
      cases.push_back({"100 x 70 pocket, corners R=r in " + std::to_string(chords) + " chords D" + ncwords::word(dia),
                       rounded_rectangle(100, 70, dia / 2, chords, {0, 1, 2, 3}), "left", dia});
    }
  }
  cases.push_back({"three facets on R10, D19.5", facet_corner(), "left", 19.5});
  cases.push_back({"40 x 20 ellipse in 180 chords outside D6", ellipse_polyline(20, 10, 180), "right", 6});
  for (const double dia : {3.0, 6.0, 10.0, 16.0, 20.0}) {
    for (const char* comp : {"left", "right"}) {
      cases.push_back({std::string("sine top ") + comp + " D" + ncwords::word(dia), sine_top(), comp, dia, false});
    }
  }
  for (const double dia : {3.0, 6.0, 10.0}) {
    cases.push_back({"60 x 40 pocket, corners R=r in 40 chords D" + ncwords::word(dia),
                     rounded_rectangle(60, 40, dia / 2, 40, {0, 1, 2, 3}), "left", dia, false});
  }
  for (const double dia : {16.0, 20.0}) cases.push_back({"D as an arc D" + ncwords::word(dia), d_arc, "left", dia});
  // The tool centre's region a sliver 5 mm wide beside the straight side, or about 30 x 10 between
  // corners of the tool's own size: entered along the offset of a straight piece.
  cases.push_back({"D as an arc D25", d_arc, "left", 25});
  cases.push_back({"D in 12 chords D25", d_shape(12), "left", 25});
  // Ø29.9 runs its corners as the R15 they are drawn for; Ø30 cannot run an arc of its own radius.
  for (const double dia : {29.9, 30.0}) {
    cases.push_back({"60 x 40 pocket, corners R15 in 20 chords D" + ncwords::word(dia),
                     rounded_rectangle(60, 40, 15, 20, {0, 1, 2, 3}), "left", dia, dia == 30});
  }
  // Corners in 20 chords of 4.5° with a cutter of about their radius: the chords lie inside the
  // round by their sagitta, and the tool turns where it touches the first and the last of them;
  // only a round well over the tool is fitted with arcs.
  for (const auto& [w, h] : {std::pair{100.0, 70.0}, {60.0, 40.0}}) {
    for (const auto& [radius, dia] : {std::pair{8.0, 16.0}, {10.0, 20.0}, {15.0, 20.0}, {10.0, 16.0}, {15.0, 16.0},
                                      {3.0, 5.9}, {5.0, 9.5}, {5.0, 9.9}, {10.0, 19.98}}) {
      cases.push_back({ncwords::word(w) + " x " + ncwords::word(h) + " pocket, corners R" + ncwords::word(radius) +
                           " in 20 chords D" + ncwords::word(dia),
                       rounded_rectangle(w, h, radius, 20, {0, 1, 2, 3}), "left", dia, radius - dia / 2 < 1});
    }
  }
  // Corners of 0.0495 rad, which the words' rounding turns partly over 0.05.
  for (const double radius : {5.0, 20.0}) {
    for (const char* comp : {"left", "right"}) {
      cases.push_back({"127-gon R" + ncwords::word(radius) + " " + comp + " D6", regular_polygon(radius, 127), comp, 6});
    }
  }
  for (const double dia : {6.0, 10.0, 16.0, 20.0, 25.0}) {
    for (const bool as_arc : {false, true}) {
      for (const char* comp : {"left", "right"}) {
        cases.push_back({std::string("top bowed R20000 ") + (as_arc ? "as an arc" : "in chords") + " " + comp + " D" +
                             ncwords::word(dia),
                         bowed_top(as_arc), comp, dia});
      }
    }
  }
  // Curves in many short lines, fitted with arcs judged as their words are written. Inside the
  // wave Ø10 runs its R6.1 lobes as arcs, entered from lines the control joins straight.
  for (const double dia : {3.0, 6.0, 10.0}) {
    for (const char* comp : {"left", "right"}) {
      const std::string tool = std::string(" ") + comp + " D" + ncwords::word(dia);
      cases.push_back({"wavy loop" + tool, wavy_loop(), comp, dia, false});
      // Ø10 meets rounds of the Bézier loop smaller than it.
      if (dia < 10) cases.push_back({"Bézier loop" + tool, bezier_loop(), comp, dia, false});
    }
  }
  // Corners R=r in 40 chords of 2.25°: the chords lie inside the round by 0.0019 to 0.0024 mm,
  // and the tool stands in the corner as at a sharp one.
  for (const double dia : {20.0, 25.0}) {
    cases.push_back({"100 x 70 pocket, corners R=r in 40 chords D" + ncwords::word(dia),
                     rounded_rectangle(100, 70, dia / 2, 40, {0, 1, 2, 3}), "left", dia, false});
  }
  // R10 in 10 chords with a cutter of the round's size or a little less, either side.
  for (const double dia : {19.5, 20.0}) {
    for (const char* comp : {"left", "right"}) {
      const std::string tool = std::string(" ") + comp + " D" + ncwords::word(dia);
      cases.push_back({"open U, corners R10 in 10 chords" + tool, chorded_u(), comp, dia, false});
    }
  }
  for (const char* comp : {"left", "right"}) {
    cases.push_back({std::string("80 x 20 slot, ends R10 in 10 chords ") + comp + " D19.5", chorded_slot(), comp, 19.5, false});
  }
  for (const Case& c : cases) {
    const std::string program =
        expect_within_rule(c.name, c.drawing, c.judged.empty() ? c.drawing : c.judged, c.comp, c.dia);
    if (!program.empty() && c.lines && std::none_of(c.drawing.begin(), c.drawing.end(), [](const Piece& p) { return p.arc; })) {
      EXPECT_EQ(contour_arcs(program), 0) << c.name << "\n" << program;
    }
  }
  // The facets are not taken for the R10 they lie on: that arc runs 0.34 mm into the wall.
  const std::string facets = cadnc::generate(contour_job(facet_corner(), "left", 19.5));
  EXPECT_EQ(facets.find("I-10."), std::string::npos) << facets;
}

// R3 corners in 20 chords of 4.5°: a larger cutter takes them a few at a time, yet the round is
// asked for whole and refused, naming the cutter that makes it; that cutter writes it.
TEST(Cadnc, RoundInChordsSmallerThanTheToolIsRefusedWhole) {
  const auto drawing = rounded_rectangle(60, 40, 3, 20, {0, 1, 2, 3});
  for (const double dia : {10.0, 16.0, 20.0}) {
    const std::string r = ncwords::word(dia / 2);
    expect_written_or_refused("D" + ncwords::word(dia), drawing, "left", dia,
                              "Element 2–21 bei X57 Y0: Innenecke R3 aus Sehnen ist nicht größer als der Fräserradius " + r +
                                  " mm — Fräser bis Ø6 mm wählen oder die Ecke scharf zeichnen (der Fräser lässt dort R" + r +
                                  " stehen).");
  }
  expect_written_or_refused("D6", drawing, "left", 6, "", 0.05);
}

// Where an outline leaves out rounds no path of the tool forms, the first of them in the outline's
// order gives the refusal, and nothing after it is planned: here the 40 × 20 pocket with its R3 corners
// listed after its lines (as a DXF file may list them), with a cutter as wide as the pocket.
TEST(Cadnc, FirstRoundNoPathFormsGivesTheRefusal) {
  const auto drawing = rounded_rectangle(40, 20, 3);
  std::vector<Piece> lines_then_arcs;
  for (const int first : {0, 1})
    for (std::size_t i = first; i < drawing.size(); i += 2) lines_then_arcs.push_back(drawing[i]);
  expect_written_or_refused("D20", lines_then_arcs, "left", 20,
                            "Element 5 bei X37 Y0: Innenbogen R3 ist nicht größer als der Fräserradius 10 mm — Fräser bis "
                            "Ø6 mm wählen oder die Ecke scharf zeichnen (der Fräser lässt dort R10 stehen).");
}

// A refusal that names a cutter names one that writes the drawing: the R8 in 20 chords is made
// by Ø16, the cutter of its own size. An inner round drawn as an arc names its own diameter. A
// slot as wide as the tool, its ends in chords that lie inside their round, leaves the centre no
// room to turn round in, and names a smaller cutter. A pocket too small for the tool, whose R3
// corners are listed after its lines (as a DXF file may list them), names the cutter its corners
// take, not one found by trying smaller cutters.
TEST(Cadnc, TheCutterARefusalNamesWritesTheDrawing) {
  const auto rounded = [](double radius, int chords) {
    return rounded_rectangle(60, 40, radius, chords, chords ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{});
  };
  const auto lines_then_arcs = [](const std::vector<Piece>& pieces) {
    std::vector<Piece> listed;
    for (const std::size_t from : {0, 1})
      for (std::size_t i = from; i < pieces.size(); i += 2) listed.push_back(pieces[i]);
    return listed;
  };
  const struct {
    std::vector<Piece> drawing;
    double dia;
    const char* names = nullptr;  // the cutter the refusal must name, where it is known
  } cases[] = {{rounded(8, 20), 20, "Fräser bis Ø16 mm"},
               {rounded(8, 20), 16.2, "Fräser bis Ø16 mm"},
               {rounded(3, 6), 10},
               {rounded(3, 0), 10},  // 0 chords: arcs
               {rounded(3, 0), 20},
               {rounded(8, 0), 20, "Fräser bis Ø16 mm"},
               {chorded_slot(), 20},
               {lines_then_arcs(rounded_rectangle(40, 20, 3)), 20, "Fräser bis Ø6 mm"},
               // A D-hole whose largest circle is the cutter's: the ones a little smaller find no
               // lead either, the one that writes lies below them.
               {{arc({6, 8}, {6, -8}, {0, 0}, true), line({6, -8}, {6, 8})}, 16}};
  for (const auto& c : cases) {
    const std::string error = error_of([&] { cadnc::generate(contour_job(c.drawing, "left", c.dia)); });
    std::smatch named;
    ASSERT_TRUE(std::regex_search(error, named, std::regex("Fräser (bis|unter) Ø([0-9.]+) mm"))) << error;
    const double dia = std::stod(named[2]) - (named[1] == "unter" ? 0.01 : 0.0);
    EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(c.drawing, "left", dia)); }), "<no error>") << error;
    if (c.names) {
      EXPECT_NE(error.find(c.names), std::string::npos) << error;
    }
  }
}

// A refusal names the pieces as drawn and what stops them, a cutter that writes where there is
// one, and no corner to draw sharp that is drawn sharp already; a drawing old builds wrote with a
// centre word no control reads is written in words it reads.
TEST(Cadnc, RefusalsNameTheDrawnPiecesAndATrueWayOut) {
  // A 100 x 40 pocket whose top is an arc of R20000 bowed in by 0.0625 mm: a centre offset of
  // nine digits, so it is written as lines, the corners beside it taking most of the end ones.
  const double bow_centre = 40 + std::sqrt(20000.0 * 20000.0 - 50.0 * 50.0);
  const std::vector<Piece> bowed_in = {line({0, 0}, {100, 0}), line({100, 0}, {100, 40}),
                                       arc({100, 40}, {0, 40}, {50, bow_centre}, false), line({0, 40}, {0, 0})};
  // A keyhole: a slot `width` wide and 20 deep below a round head of R10 in `chords` lines, the
  // slot's corners drawn sharp.
  const auto keyhole = [](double width, int chords) {
    const double half = width / 2, cy = 20 + std::sqrt(100 - half * half), a0 = std::atan2(20 - cy, half);
    // Round the head counter-clockwise, from the slot's right wall to its left.
    auto head = arc_points({0, cy}, 10, a0, a0 + 2 * PI - 2 * (a0 + PI / 2), chords);
    head.front() = {half, 20}, head.back() = {-half, 20};
    std::vector<Piece> out = {line({-half, 0}, {half, 0}), line({half, 0}, {half, 20})};
    for (const Piece& p : chain(head)) out.push_back(p);
    out.push_back(line({-half, 20}, {-half, 0}));
    return out;
  };
  // A D-hole: a round of `radius` in `chords` lines from (x, y) over the top to (-x, y), closed by
  // the flat there; both corners drawn sharp.
  const auto d_hole = [](double radius, int chords, double x, double y) {
    auto round = arc_points({0, 0}, radius, std::atan2(y, x), PI - std::atan2(y, x), chords);
    round.front() = {x, y}, round.back() = {-x, y};
    std::vector<Piece> out = chain(round);
    out.push_back(line({-x, y}, {x, y}));
    return out;
  };
  const auto off_centre = d_hole(15, 153, 9, -12);
  // Its flat (8.7 mm) shorter than the cutters tried.
  const auto short_flat = d_hole(10, 200, std::sqrt(19.0), -9), coarse = d_hole(10, 60, std::sqrt(19.0), -9);
  const char* const NAMES_A_CUTTER = "refused naming a cutter";
  const struct Case {
    const char* name;
    std::vector<Piece> drawing;
    double dia;
    const char* error;  // "" where it is written
    double writes = 0;  // the cutter the refusal names, which writes the drawing
  } cases[] = {
      // The corners are drawn sharp: the chords the tool cannot reach beside them are left out,
      // else no drawing them sharp is asked, and a cutter that writes is named.
      {"D-hole R15 in 153 chords D15", off_centre, 15, ""},
      {"D-hole R15 in 153 chords D16", off_centre, 16, ""},
      {"D-hole R15 in 153 chords D20", off_centre, 20, NAMES_A_CUTTER},
      {"D-hole R10 in 200 chords D11", short_flat, 11, ""},
      {"D-hole R10 in 200 chords D13", short_flat, 13, NAMES_A_CUTTER},
      {"D-hole R10 in 200 chords D14", short_flat, 14, NAMES_A_CUTTER},
      {"D-hole R10 in 60 chords D13", coarse, 13, NAMES_A_CUTTER},
      {"D-hole R10 in 60 chords D16", coarse, 16, NAMES_A_CUTTER},
      {"bowed-in R20000 top D25", bowed_in, 25, ""},
      {"bowed-in R20000 top D20", bowed_in, 20, ""},
      // Element 3 is 100 mm long: a piece of it as written is what the control refuses.
      {"bowed-in R20000 top D25.3", bowed_in, 25.3,
       "Element 3 bei X100 Y40: ein Stück davon, wie es geschrieben wird, ist kürzer, als die Innenecke beim "
       "Fräserradius 12.65 mm wegnimmt — die Steuerung lehnt es ab; Fräser bis Ø25.24 mm wählen.",
       25.24},
      // So short a first chord runs on along the side before it within the join tolerance.
      {"R3 corners in 249 chords D10", rounded_rectangle(40, 20, 3, 249, {0, 1, 2, 3}), 10,
       "Element 2–250 bei X37 Y0: Innenecke R3 aus Sehnen ist nicht größer als der Fräserradius 5 mm — Fräser bis Ø6 mm "
       "wählen oder die Ecke scharf zeichnen (der Fräser lässt dort R5 stehen).",
       6},
      {"R3 corners in 62 chords D10", rounded_rectangle(40, 20, 3, 62, {0, 1, 2, 3}), 10,
       "Element 2–63 bei X37 Y0: Innenecke R3 aus Sehnen ist nicht größer als der Fräserradius 5 mm — Fräser bis Ø6 mm "
       "wählen oder die Ecke scharf zeichnen (der Fräser lässt dort R5 stehen).",
       6},
      {"keyhole, 8 mm slot, head in 153 chords D16", keyhole(8, 153), 16,
       "Element 156–2 bei X-4 Y20 ist kürzer, als die Innenecken beim Fräserradius 8 mm wegnehmen — der Fräser erreicht "
       "es nicht; löschen oder Fräser unter Ø8 mm wählen.",
       7.99},
      // Nearly a circle, not one: no lead reaches the wall; a cutter that writes is found within
      // the search's work.
      {"ellipse 10 x 9.99 in 2000 chords D19", ellipse_polyline(10, 9.99, 2000), 19,
       "Kontur ab Element 1 bei X10 Y0 zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die "
       "Kontur — Fräser bis Ø12.81 mm wählen.",
       12.81},
      {"keyhole, 10 mm slot, head in 24 chords D16", keyhole(10, 24), 16,
       "Element 27–2 bei X-5 Y20 ist kürzer, als die Innenecken beim Fräserradius 8 mm wegnehmen — der Fräser erreicht "
       "es nicht; löschen oder Fräser unter Ø10 mm wählen.",
       9.99},
  };
  for (const Case& c : cases) {
    if (c.error == NAMES_A_CUTTER) {
      // Refused naming a cutter that writes, where the cutter the search finds is not pinned.
      const std::string error = error_of([&] { cadnc::generate(contour_job(c.drawing, "left", c.dia)); });
      std::smatch named;
      ASSERT_TRUE(std::regex_search(error, named, std::regex("(—|;) Fräser bis Ø([0-9.]+) mm wählen\\.$"))) << c.name << ": " << error;
      expect_written_or_refused(std::string(c.name) + " with the cutter named", c.drawing, "left", std::stod(named[2]), "");
      continue;
    }
    expect_written_or_refused(c.name, c.drawing, "left", c.dia, c.error);
    if (c.writes > 0) expect_written_or_refused(std::string(c.name) + " with the cutter named", c.drawing, "left", c.writes, "");
    if (*c.error) continue;
    // No word of more than eight digits.
    const std::string program = cadnc::generate(contour_job(c.drawing, "left", c.dia));
    std::size_t digits = 0;
    for (const char ch : program) {
      digits = ch >= '0' && ch <= '9' ? digits + 1 : ch == '.' ? digits : 0;
      EXPECT_LE(digits, 8u) << c.name;
    }
  }
}

// A D-hole in chords refused for a cutter well above its size names one near the largest that
// writes: its corners are left out along the rim of the tool's reach by every cutter near that
// size, so the smaller cutters are tried that way too.
namespace {

// A round of R10 about `at` under a flat `flat` above it, in `chords` lines, counter-clockwise.
std::vector<Piece> coarse_d_hole(P2 at, int chords, double flat) {
  const double x = std::sqrt(100 - flat * flat), a0 = std::atan2(flat, -x);
  auto round = arc_points(at, 10, a0, std::atan2(flat, x) + 2 * PI, chords);
  round.front() = {at.x - x, at.y + flat}, round.back() = {at.x + x, at.y + flat};
  std::vector<Piece> out = chain(round);
  out.push_back(line(round.back(), round.front()));
  return out;
}

}  // namespace

TEST(Cadnc, ACoarseChordDHoleNamesACutterNearTheLargestThatWrites) {
  const auto d_hole = [](int chords, double flat) { return coarse_d_hole({0, 0}, chords, flat); };
  const auto writes = [](const std::vector<Piece>& drawing, const char* comp, double dia) {
    return error_of([&] { cadnc::generate(contour_job(drawing, comp, dia)); }) == "<no error>";
  };
  for (const int chords : {24, 40, 72}) {
    for (const double flat : {0.0, 2.0, 5.0}) {
      for (const auto& [comp, drawing] : {std::pair{"left", d_hole(chords, flat)}, {"right", reversed(d_hole(chords, flat))}}) {
        const std::string where = std::to_string(chords) + " chords, flat at y" + std::to_string(flat) + ", " + comp;
        const std::string error = error_of([&] { cadnc::generate(contour_job(drawing, comp, 16)); });
        const auto at = error.find("Fräser bis Ø");
        ASSERT_NE(at, std::string::npos) << where << ": " << error;
        const double named = std::stod(error.substr(at + std::string("Fräser bis Ø").size()));
        EXPECT_TRUE(writes(drawing, comp, named)) << where << ": " << error;
        if (!writes(drawing, comp, named + 0.1)) continue;
        // A larger one writes: the named is within a tenth of the largest found by halving.
        double good = named + 0.1, bad = 20;
        while (bad - good > 0.01) (writes(drawing, comp, (good + bad) / 2) ? good : bad) = (good + bad) / 2;
        EXPECT_GE(named, 0.9 * good) << where << ": " << error;
      }
    }
  }
}

// Rows of coarse chord D-holes refused for a cutter well above their size: where the tries along
// the rim spend the search's work on so many outlines, the cutters below are still halved without
// the rim, and the refusal names one that writes.
TEST(Cadnc, RowsOfCoarseChordDHolesNameACutterThatWrites) {
  const struct {
    int holes, chords;
    double flat;
  } cases[] = {{20, 48, 5}, {40, 48, 2}};
  for (const auto& c : cases) {
    // The D-holes 30 mm apart, ten to a row.
    std::vector<Piece> drawing;
    for (int i = 0; i < c.holes; ++i)
      for (const Piece& p : coarse_d_hole({30.0 * (i % 10), 30.0 * (i / 10)}, c.chords, c.flat)) drawing.push_back(p);
    const std::string where = std::to_string(c.holes) + " holes of " + std::to_string(c.chords) + " chords";
    const std::string error = error_of([&] { cadnc::generate(contour_job(drawing, "left", 16)); });
    const auto at = error.find("Fräser bis Ø");
    ASSERT_NE(at, std::string::npos) << where << ": " << error;
    const double named = std::stod(error.substr(at + std::string("Fräser bis Ø").size()));
    EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(drawing, "left", named)); }), "<no error>") << where << ": " << error;
  }
}

// A pocket of a thousand lines with a cutter larger than it: the cutter it names is found within
// the search's work, by tries of whole programs, and writes the drawing.
TEST(Cadnc, TheCutterARefusalOfAThousandLinesNamesWritesTheDrawing) {
  const auto drawing = regular_polygon(50, 1000);
  const std::string error = error_of([&] { cadnc::generate(contour_job(drawing, "left", 120)); });
  std::smatch named;
  ASSERT_TRUE(std::regex_search(error, named, std::regex("Fräser bis Ø([0-9.]+) mm"))) << error;
  EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(drawing, "left", std::stod(named[1]))); }), "<no error>") << error;
}

// Past two thousand pieces a refusal is given as the drawing is, without programs rebuilt from the
// tool's reach or a search for a cutter (each offsets the loop by the tool, minutes for a loop of
// many chords and a cutter about its size): no cutter is named that was not found to write.
TEST(Cadnc, RefusalOfMoreThanTwoThousandLinesNamesNoCutterUntried) {
  const auto drawing = regular_polygon(50, 2001);
  EXPECT_EQ(error_of([&] { cadnc::generate(contour_job(drawing, "left", 120)); }),
            "Kontur ab Element 1 bei X50 Y0 kleiner als der Fräser (Ø120 mm) — kleineren Fräser wählen.");
}

// A cutter many kilometres across, inside or outside: the reach of the tool is not offset on the
// integer grid beyond its range, and the job is refused in words, not by a failure of the offset.
TEST(Cadnc, CutterFarLargerThanTheDrawingIsRefusedInWords) {
  const std::vector<Piece> drawing = outline({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
  for (const double dia : {1e15, 1e30, 1e200}) {
    for (const char* comp : {"left", "right"}) {
      const std::string got = error_of([&] { cadnc::generate(contour_job(drawing, comp, dia)); });
      EXPECT_NE(got.find("Fräser"), std::string::npos) << comp << " " << dia << ": " << got;
    }
  }
}

// Whether an outline holds a circle of the tool's radius is settled to well under a micron, so a
// loop of many chords whose inner radius is a hair under the tool's is known to hold none without
// offsetting it by that radius (which crosses every offset chord with every other near its middle).
TEST(Cadnc, RoomForACircleIsSettledToUnderAMicron) {
  const auto loop = [](double radius, int sides) {
    std::vector<cadnc::Entity> path;
    for (int k = 0; k < sides; ++k) {
      const double a = 2 * std::numbers::pi * k / sides, b = 2 * std::numbers::pi * (k + 1) / sides;
      path.push_back({true, false, true, radius * std::cos(a), radius * std::sin(a), radius * std::cos(b),
                      radius * std::sin(b), 0, 0});
    }
    return path;
  };
  const auto square = [] {
    return std::vector<cadnc::Entity>{{true, false, true, 0, 0, 60, 0, 0, 0},
                                      {true, false, true, 60, 0, 60, 40, 0, 0},
                                      {true, false, true, 60, 40, 0, 40, 0, 0},
                                      {true, false, true, 0, 40, 0, 0, 0, 0}};
  };
  const struct {
    std::vector<cadnc::Entity> path;
    double enough;
    bool holds;
  } cases[] = {{loop(50, 1999), 50, false},  // inner radius 49.99994
               {loop(50, 1999), 49.9999, true},
               {loop(50, 1999), 49.99995, false},
               {square(), 20.01, false},  // a line of centres clears 20: settled to a hundredth
               {{{false, false, true, 100, 0, -100, 0, 0, 0}, {false, false, true, -100, 0, 100, 0, 0, 0}}, 100.0002, false},
               {square(), 19.9999, true}};
  for (const auto& c : cases) {
    const auto room = cadnc::largest_circle(c.path, c.path, c.enough);
    ASSERT_TRUE(room) << c.enough;
    if (c.holds) {
      EXPECT_GE(room->radius, c.enough);
    } else {
      EXPECT_LT(room->bound, c.enough);
    }
  }
}

// A centre offset that is 0 is written "0.", not "-0.": the D-hole's half circle is entered at its
// top, placed by trigonometry a hair (1.8e-15) beside its centre. A given offset that rounds to
// zero from below keeps its sign, as every word of this program does.
TEST(Cadnc, ZeroCentreOffsetsAreNoNegativeZero) {
  const char* d_hole = R"({"contour": [{"type": "arc", "x1": 30, "y1": 0, "x2": -30, "y2": 0, "cx": 0, "cy": 0},
                                       {"type": "line", "x1": -30, "y1": 0, "x2": 30, "y2": 0}],
                          "params": {"tool_dia": 16, "comp": "left"}})";
  const std::string program = cadnc::generate(job(d_hole));
  EXPECT_NE(program.find("G3 X-30. Y0. I0. J-30."), std::string::npos) << program;
  EXPECT_EQ(program.find("I-0."), std::string::npos) << program;
  EXPECT_EQ(program.find("J-0."), std::string::npos) << program;
  const std::string given = cadnc::generate(
      job(R"({"contour": [{"type": "arc", "x1": 0.00004, "y1": -10, "x2": 0.00004, "y2": 10, "cx": 0, "cy": 0}]})"));
  EXPECT_NE(given.find("G3 X0. Y10. I-0. J10."), std::string::npos) << given;
}
