// Touch-probe measuring programs in the three dialects.
#include "calc/nc/writers/probe_cycles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/error_of.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_blocks.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

Result params(const char* json) { return Result::parse(json); }

const Result DEMO = Result::parse(R"({"x": 40, "y": 30, "z_meas": -10, "nominal": 50, "wcs": "G54", "probe_t": "20", "safe_z": 50})");

std::vector<std::string> lines(const std::string& program) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = program.find('\n', start);
    out.push_back(program.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool has_line(const std::string& program, const std::string& line) {
  for (const auto& l : lines(program)) {
    if (l == line) return true;
  }
  return false;
}

Result with(Result p, const char* key, Result value) {
  p[key] = std::move(value);
  return p;
}

}  // namespace

TEST(ProbeCycles, FanucDemoBore) {
  EXPECT_EQ(probe_cycles::generate("fanuc", "bore", DEMO),
            "%\nO9001 (MESSEN BOHRUNG INNEN - MITTE + DM)\nG17 G21 G90 G94\nG91 G28 Z0.\nG90\nT20 M6 (MESSTASTER)\n"
            "G54 G90 G0 X40. Y30.\nG0 G43 H20 Z50.\n"
            "M19 (SPINDEL ORIENTIEREN)\nG65 P9810 Z-10. F3000. (GESCHUETZT ANFAHREN)\n"
            "G65 P9814 D50. S54. (BOHRUNG -> G54 X/Y)\nG65 P9810 Z50. (GESCHUETZT ZURUECK)\n"
            "M5\nG91 G28 Z0.\nG90\nM30\n%");
}

TEST(ProbeCycles, SiemensBoreG56) {
  EXPECT_EQ(probe_cycles::generate("siemens", "bore", with(DEMO, "wcs", "G56")),
            "; MESSEN BOHRUNG (INNEN) — MITTE + Ø (SINUMERIK Messzyklen)\n"
            "G17 G71 G90 G94\nG0 SUPA Z0 D0\nT=\"TASTER\" D1 ; Messtaster einwechseln\nM6\nG56 G90 G0 X=40 Y=30\nZ=50\n"
            "G1 Z=-10 F1000 ; langsam auf Messhöhe\n"
            "CYCLE977(110, 101, , 50, , , , -10, , , , 1, 3, , , , , , , , , 1, 1, )\n"
            "; CYCLE977: Bohrung messen, Ergebnis -> Nullpunkt G56\nG56 G0 Z=50\nM5\nM30");
}

TEST(ProbeCycles, HeidenhainBoreG55) {
  EXPECT_EQ(probe_cycles::generate("heidenhain", "bore", with(DEMO, "wcs", "g55")),
            "0 BEGIN PGM MESSEN MM\n1 ; MESSEN BOHRUNG (INNEN) — MITTE + Ø (TNC Tastsystemzyklen)\n"
            "2 TOOL CALL 99 Z ; Messtaster\n3 L Z+50 R0 FMAX\n4 L X+40 Y+30 R0 FMAX\n5 TCH PROBE 421 MESSEN BOHRUNG ~\n"
            "  Q263=+40 ;1. PUNKT 1. ACHSE ~\n  Q264=+30 ;1. PUNKT 2. ACHSE ~\n  Q262=+50 ;SOLL-DURCHMESSER ~\n"
            "  Q325=+0 ;STARTWINKEL ~\n  Q247=+90 ;WINKELSCHRITT ~\n  Q261=-10 ;MESSHOEHE ~\n"
            "  Q320=+2 ;SICHERHEITS-ABST. ~\n  Q260=+50 ;SICHERE HOEHE ~\n  Q301=+1 ;FAHREN AUF SICH.HOEHE ~\n"
            "  Q305=+2 ;NR. IN PRESET-TAB ~\n  Q331=+0 ;BEZUGSPUNKT HAUPTACHSE ~\n  Q332=+0 ;BEZUGSPUNKT NEBENACHSE\n"
            "6 L Z+50 R0 FMAX M2\n7 END PGM MESSEN MM");
}

// The task-dependent lines of every task and dialect.
TEST(ProbeCycles, TaskLines) {
  const struct {
    const char* dialect;
    const char* task;
    const char* extra;  // merged into the demo parameters
    std::vector<std::string> want;
  } cases[] = {
      {"fanuc", "boss", "{}", {"O9001 (MESSEN ZAPFEN AUSSEN - MITTE + DM)", "G65 P9814 D50. Z-10. S54. (ZAPFEN -> G54 X/Y)"}},
      {"fanuc", "pocket", R"({"axis": "y", "nominal": 12.5, "wcs": "G57"})",
       {"O9001 (MESSEN TASCHE INNEN - BREITE/MITTE)", "G57 G90 G0 X40. Y30.", "G65 P9812 Y12.5 S57. (TASCHE Y-BREITE -> G57)"}},
      {"fanuc", "web", "{}", {"O9001 (MESSEN STEG AUSSEN - BREITE/MITTE)", "G65 P9812 X50. Z-10. S54. (STEG X-BREITE -> G54)"}},
      {"fanuc", "surface", R"({"axis": "Z", "nominal": ""})",
       {"O9001 (MESSEN EINZELFLAECHE - EINE ACHSE)", "G65 P9811 Z-10. S54. (FLAECHE Z -> G54)"}},
      {"fanuc", "surface", R"({"axis": "Y", "wcs": "G054.1"})", {"G65 P9811 Y30. S54.1. (FLAECHE Y -> G054.1)"}},
      {"fanuc", "bore", R"({"wcs": "G"})", {"G65 P9814 D50. S54. (BOHRUNG -> G X/Y)"}},
      {"fanuc", "bore", R"({"probe_t": "  7 ", "x": "1e1"})", {"T7 M6 (MESSTASTER)", "G54 G90 G0 X10. Y30.", "G0 G43 H7 Z50."}},
      {"siemens", "boss", "{}",
       {"; MESSEN ZAPFEN (AUSSEN) — MITTE + Ø (SINUMERIK Messzyklen)",
        "CYCLE977(111, 102, , 50, , , , -60, , , , 1, 1, , , , , , , , , 1, 1, )",
        "; CYCLE977: Zapfen messen, Ergebnis -> Nullpunkt G54"}},
      {"siemens", "pocket", R"({"axis": "Y", "wcs": "G59"})",
       {"CYCLE977(130, 105, , 50, , , , -10, , , , 1, 6, , , , , , , , , 1, 1, )", "; CYCLE977: Tasche Y-Breite -> G59",
        "G59 G0 Z=50"}},
      {"siemens", "web", "{}", {"CYCLE977(120, 106, , 50, , , , -60, , , , 1, 1, , , , , , , , , 1, 1, )", "; CYCLE977: Steg X-Breite -> G54"}},
      {"siemens", "surface", R"({"axis": "y", "wcs": "G54.1 P3"})",
       {"; MESSEN EINZELFLÄCHE — EINE ACHSE (SINUMERIK Messzyklen)", "CYCLE978(102, , 30, , , , 1, 1, , , , , , 1, 1, )",
        "; CYCLE978: Einzelfläche Y -> G54.1 P3", "G54 G90 G0 X=40 Y=38"}},
      {"heidenhain", "boss", "{}", {"5 TCH PROBE 422 MESSEN ZAPFEN ~"}},
      {"heidenhain", "pocket", R"({"axis": "Y"})",
       {"5 TCH PROBE 425 MESSEN INNEN-/AUSSENBREITE ~", "  Q311=+50 ;SOLL-BREITE ~", "  Q272=+2 ;MESSACHSE(1=X/2=Y) ~"}},
      {"heidenhain", "web", "{}", {"5 TCH PROBE 426 MESSEN INNEN-/AUSSENBREITE ~", "  Q272=+1 ;MESSACHSE(1=X/2=Y) ~"}},
      {"heidenhain", "surface", R"({"axis": "Z"})",
       {"1 ; MESSEN EINZELFLÄCHE — EINE ACHSE (TNC Tastsystemzyklen)", "5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~",
        "  Q272=+3 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=-1 ;FAHRTRICHTUNG ~"}},
  };
  for (const auto& c : cases) {
    Result p = DEMO;
    p.update(params(c.extra));
    const std::string program = probe_cycles::generate(c.dialect, c.task, p);
    for (const auto& line : c.want) EXPECT_TRUE(has_line(program, line)) << c.dialect << " " << c.task << ": " << line << "\n" << program;
  }
}

// Inside features (bore, pocket) are measured from the measuring depth inside them, so the
// call selects the inside variant: no Z word on Fanuc. Outside ones (boss, web) get the Z word
// and the probe stays at the safe height above the top until the macro or cycle has stepped
// outside. The approach block stands right before the measuring call.
TEST(ProbeCycles, InsideOrOutside) {
  const struct {
    const char* dialect;
    const char* task;
    const char* approach;
    const char* measure;
    double lowest_z;  // the lowest Z the program goes to before the measuring call
  } cases[] = {
      {"fanuc", "bore", "G65 P9810 Z-10. F3000. (GESCHUETZT ANFAHREN)", "G65 P9814 D50. S54. (BOHRUNG -> G54 X/Y)", -10},
      {"fanuc", "pocket", "G65 P9810 Z-10. F3000. (GESCHUETZT ANFAHREN)", "G65 P9812 X50. S54. (TASCHE X-BREITE -> G54)", -10},
      {"fanuc", "boss", "G65 P9810 Z50. F3000. (GESCHUETZT ANFAHREN)", "G65 P9814 D50. Z-10. S54. (ZAPFEN -> G54 X/Y)", 50},
      {"fanuc", "web", "G65 P9810 Z50. F3000. (GESCHUETZT ANFAHREN)", "G65 P9812 X50. Z-10. S54. (STEG X-BREITE -> G54)", 50},
      {"siemens", "bore", "G1 Z=-10 F1000 ; langsam auf Messhöhe", "CYCLE977(110, 101, , 50, , , , -10, , , , 1, 1, , , , , , , , , 1, 1, )", -10},
      {"siemens", "pocket", "G1 Z=-10 F1000 ; langsam auf Messhöhe", "CYCLE977(120, 105, , 50, , , , -10, , , , 1, 1, , , , , , , , , 1, 1, )", -10},
      {"siemens", "boss", "; Zyklus fährt außerhalb des Zapfens um -60 ab Z=50 auf Messhöhe Z=-10",
       "CYCLE977(111, 102, , 50, , , , -60, , , , 1, 1, , , , , , , , , 1, 1, )", 50},
      {"siemens", "web", "; Zyklus fährt außerhalb des Stegs um -60 ab Z=50 auf Messhöhe Z=-10",
       "CYCLE977(120, 106, , 50, , , , -60, , , , 1, 1, , , , , , , , , 1, 1, )", 50},
      // The TNC cycles take the depth as Q261 and find their own way down: inside or outside is
      // the cycle number.
      {"heidenhain", "bore", "4 L X+40 Y+30 R0 FMAX", "5 TCH PROBE 421 MESSEN BOHRUNG ~", 50},
      {"heidenhain", "pocket", "4 L X+40 Y+30 R0 FMAX", "5 TCH PROBE 425 MESSEN INNEN-/AUSSENBREITE ~", 50},
      {"heidenhain", "boss", "4 L X+40 Y+30 R0 FMAX", "5 TCH PROBE 422 MESSEN ZAPFEN ~", 50},
      {"heidenhain", "web", "4 L X+40 Y+30 R0 FMAX", "5 TCH PROBE 426 MESSEN INNEN-/AUSSENBREITE ~", 50},
  };
  for (const auto& c : cases) {
    const std::string program = probe_cycles::generate(c.dialect, c.task, DEMO);
    const auto l = lines(program);
    std::size_t at = 0;
    while (at < l.size() && l[at] != c.measure) ++at;
    ASSERT_LT(at, l.size()) << c.dialect << " " << c.task << "\n" << program;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(l[at - 1], c.approach) << c.dialect << " " << c.task;
    double lowest = 1e9;
    const bool numbered = std::string(c.dialect) == "heidenhain";
    for (std::size_t i = 0; i < at; ++i) {
      if (l[i].find("G28") != std::string::npos || l[i].find("SUPA") != std::string::npos) continue;  // machine home
      for (const auto& w : tdata::block_words(l[i], numbered)) {
        if (w.size() < 2 || w[0] != 'Z') continue;
        lowest = std::min(lowest, std::stod(w.substr(w[1] == '=' ? 2 : 1)));
      }
    }
    EXPECT_EQ(lowest, c.lowest_z) << c.dialect << " " << c.task << "\n" << program;
  }
}

// A touch probe never turns; the plain-text program is framed, numbered and written as a TNC
// loads it (FMAX, signed coordinates), cycle parameter lines unnumbered.
TEST(ProbeCycles, ProbeNeverTurnsAndPlainTextLoads) {
  for (const auto& m : probe_cycles::MEASUREMENTS) {
    for (const auto dialect : probe_cycles::DIALECTS) {
      const Result p = std::string(m.key) == "surface" ? with(DEMO, "axis", "Z") : DEMO;
      const std::string program = probe_cycles::generate(dialect, m.key, p);
      EXPECT_EQ(tdata::spindle_start(program), "") << dialect << " " << m.key;
      if (dialect == "heidenhain") {
        EXPECT_EQ(tdata::plain_text_problem(program, "MESSEN"), "") << m.key;
      }
    }
  }
}

TEST(ProbeCycles, Defaults) {
  // Nothing but the nominal size: X/Y 0, Z -5, G54, probe 20, safe Z 50.
  const auto fanuc = probe_cycles::generate("fanuc", "bore", params(R"({"nominal": "50", "x": "", "probe_t": " "})"));
  EXPECT_TRUE(has_line(fanuc, "G54 G90 G0 X0. Y0."));
  EXPECT_TRUE(has_line(fanuc, "T20 M6 (MESSTASTER)"));
  EXPECT_TRUE(has_line(fanuc, "G65 P9810 Z-5. F3000. (GESCHUETZT ANFAHREN)"));
  EXPECT_TRUE(has_line(fanuc, "G65 P9814 D50. S54. (BOHRUNG -> G54 X/Y)"));
  EXPECT_TRUE(has_line(fanuc, "G65 P9810 Z50. (GESCHUETZT ZURUECK)"));
  // A surface with no nominal and no axis measures X.
  EXPECT_TRUE(has_line(probe_cycles::generate("siemens", "surface", params("{}")),
                       "CYCLE978(101, , 0, , , , 1, 1, , , , , , 1, 1, )"));
}

TEST(ProbeCycles, NumberWords) {
  const struct {
    double z;
    const char* fanuc;       // the Z word of the protected move down into the bore
    const char* heidenhain;  // Q261
  } cases[] = {
      {0.0, "Z0.", "+0"},       {-0.0, "Z-0.", "+0"},       {-0.00004, "Z-0.", "-0"},  {6.8, "Z6.8", "+6.8"},
      {-10, "Z-10.", "-10"},    {1.23456, "Z1.2346", "+1.2346"}, {0.00005, "Z0.0001", "+0.0001"},
  };
  for (const auto& c : cases) {
    const Result p = with(DEMO, "z_meas", c.z);
    EXPECT_TRUE(has_line(probe_cycles::generate("fanuc", "bore", p),
                         std::string("G65 P9810 ") + c.fanuc + " F3000. (GESCHUETZT ANFAHREN)"))
        << c.z;
    EXPECT_TRUE(has_line(probe_cycles::generate("heidenhain", "bore", p), std::string("  Q261=") + c.heidenhain + " ;MESSHOEHE ~"))
        << c.z;
  }
  // Siemens plain words keep "-0" for a tiny negative value.
  EXPECT_TRUE(has_line(probe_cycles::generate("siemens", "bore", with(DEMO, "x", -0.00001)), "G54 G90 G0 X=-0 Y=30"));
}

TEST(ProbeCycles, Errors) {
  const struct {
    const char* dialect;
    const char* task;
    Result p;
    const char* want;
  } cases[] = {
      {"haas", "bore", DEMO, "Keine Steuerung 'haas'. Verfügbar: fanuc, siemens, heidenhain"},
      {"", "nothing", DEMO, "Keine Steuerung ''. Verfügbar: fanuc, siemens, heidenhain"},
      {"fanuc", "hole", DEMO, "Unbekannte Messaufgabe: hole"},
      {"fanuc", "bore", with(DEMO, "y", "abc"), "Parameter y='abc' ist keine Zahl."},
      {"fanuc", "bore", with(DEMO, "x", "1,5"), "Parameter x='1,5' ist keine Zahl."},
      {"fanuc", "bore", with(DEMO, "safe_z", "inf"), "Parameter safe_z ist nicht endlich (NaN/inf)."},
      {"fanuc", "bore", with(DEMO, "nominal", 0), "„Bohrung (innen) — Mitte + Ø“ braucht ein Nennmaß (Ø bzw. Breite)."},
      {"fanuc", "web", with(DEMO, "nominal", ""), "„Steg (außen) — Breite/Mitte“ braucht ein Nennmaß (Ø bzw. Breite)."},
      {"fanuc", "pocket", with(DEMO, "axis", "z"), "Achse muss eine von X/Y sein."},
      {"siemens", "surface", with(DEMO, "axis", "XY"), "Achse muss eine von X/Y/Z sein."},
      {"fanuc", "surface", with(DEMO, "side", "links"), "Anfahrseite 'links' unbekannt: plus oder minus."},
      {"heidenhain", "surface", with(DEMO, "side", "+"), "Anfahrseite '+' unbekannt: plus oder minus."},
      // A line break or parenthesis in the offset or probe number would write blocks of its own.
      {"fanuc", "bore", with(DEMO, "wcs", "G54\nG0 Z-100"),
       "Nullpunkt 'G54\\nG0 Z-100' enthält unzulässige Zeichen (Zeilenumbruch, Steuerzeichen oder Klammer)."},
      {"fanuc", "bore", with(DEMO, "wcs", "G54) G0 Z-50 ("),
       "Nullpunkt 'G54) G0 Z-50 (' enthält unzulässige Zeichen (Zeilenumbruch, Steuerzeichen oder Klammer)."},
      {"heidenhain", "bore", with(DEMO, "probe_t", "20\u2028M30"),
       "Tasternummer '20\\u2028M30' enthält unzulässige Zeichen (Zeilenumbruch, Steuerzeichen oder Klammer)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { probe_cycles::generate(c.dialect, c.task, c.p); }), c.want) << c.dialect << " " << c.task;
  }
  // Dialect is trimmed and lower-cased; an unknown offset counts as row 1 and is written as given.
  const auto program = probe_cycles::generate(" FANUC ", "bore", DEMO);
  EXPECT_EQ(program.substr(0, 2), "%\n");
  EXPECT_TRUE(has_line(probe_cycles::generate("heidenhain", "bore", with(DEMO, "wcs", "G99")), "  Q305=+1 ;NR. IN PRESET-TAB ~"));
}

// Place 8 of CYCLE977 is an incremental infeed for the outside features: from the safe height
// where the cycle starts down to the measuring height. Inside ones are measured where the probe
// stands, at the measuring height written there.
TEST(ProbeCycles, SiemensInfeedOfOutsideFeatures) {
  const struct {
    const char* task;
    double z, safe;
    const char* place8;
  } cases[] = {
      {"boss", -10, 50, "-60"}, {"web", -10, 50, "-60"},  {"boss", 5, 20, "-15"},
      {"web", -2.5, 12.5, "-15"}, {"bore", -10, 50, "-10"}, {"pocket", -2.5, 12.5, "-2.5"},
  };
  for (const auto& c : cases) {
    const std::string program = probe_cycles::generate("siemens", c.task, with(with(DEMO, "z_meas", c.z), "safe_z", c.safe));
    std::string call;
    double start_z = NAN;
    for (const auto& l : lines(program)) {
      if (l.rfind("Z=", 0) == 0) start_z = std::stod(l.substr(2));
      if (l.rfind("CYCLE977(", 0) == 0) call = l;
    }
    std::vector<std::string> places;
    std::size_t from = call.find('(') + 1;
    for (std::size_t comma; (comma = call.find(',', from)) != std::string::npos; from = comma + 1) {
      std::string place = call.substr(from, comma - from);
      place.erase(0, place.find_first_not_of(' '));
      places.push_back(place);
    }
    ASSERT_GE(places.size(), 8u) << call;
    EXPECT_EQ(places[7], c.place8) << c.task << " " << c.z << " " << c.safe;
    EXPECT_EQ(start_z, c.safe) << c.task;  // the height the infeed counts from
  }
}

namespace {

struct Point {
  double x, y, z;  // NAN: not moved yet (machine home)
};

// End points of the moves before the measuring call, tracked word by word; machine-home blocks
// (G28, SUPA) are left out. `call` is the first line of the measuring call.
std::vector<Point> moves_before(const std::string& program, const std::string& call, bool numbered) {
  std::vector<Point> out;
  Point at{NAN, NAN, NAN};
  for (const auto& l : lines(program)) {
    if (l == call) return out;
    if (l.find("G28") != std::string::npos || l.find("SUPA") != std::string::npos) continue;
    bool moved = false;
    for (const auto& w : tdata::block_words(l, numbered)) {
      if (w.size() < 2 || (w[0] != 'X' && w[0] != 'Y' && w[0] != 'Z')) continue;
      const double v = std::stod(w.substr(w[1] == '=' ? 2 : 1));
      (w[0] == 'X' ? at.x : w[0] == 'Y' ? at.y : at.z) = v;
      moved = true;
    }
    if (moved) out.push_back(at);
  }
  ADD_FAILURE() << "no measuring call " << call << "\n" << program;
  return out;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

// A single surface at X40 / Y30 / Z-10 (safe Z 50). In X and Y the probe goes down beside the
// surface on the chosen side, its ball centre 8 mm off (ball radius 3 and 5 clearance), and
// measures toward it at the measuring height; in Z it stays over the point and measures down
// from 5 above. The TNC cycle goes down beside the surface by itself, on the side Q267 names:
// the program only brings the probe over the point at the safe height. `clear` is the distance of
// the lowest point from the surface: across the axis for X and Y (on the chosen side), above it
// for Z.
TEST(ProbeCycles, SurfaceFromBeside) {
  const double H = NAN;  // machine home
  const struct {
    const char* dialect;
    const char* axis;
    const char* side;
    std::vector<Point> moves;  // end point of every move before the measuring call
    double clear;
    std::vector<std::string> call;  // the measuring call, and what must follow it
  } cases[] = {
      {"fanuc", "X", "plus", {{48, 30, H}, {48, 30, 50}, {48, 30, -10}}, 8, {"G65 P9811 X40. S54. (FLAECHE X -> G54)"}},
      {"fanuc", "X", "minus", {{32, 30, H}, {32, 30, 50}, {32, 30, -10}}, 8, {"G65 P9811 X40. S54. (FLAECHE X -> G54)"}},
      {"fanuc", "Y", "plus", {{40, 38, H}, {40, 38, 50}, {40, 38, -10}}, 8, {"G65 P9811 Y30. S54. (FLAECHE Y -> G54)"}},
      {"fanuc", "Y", "minus", {{40, 22, H}, {40, 22, 50}, {40, 22, -10}}, 8, {"G65 P9811 Y30. S54. (FLAECHE Y -> G54)"}},
      {"fanuc", "Z", "plus", {{40, 30, H}, {40, 30, 50}, {40, 30, -5}}, 5, {"G65 P9811 Z-10. S54. (FLAECHE Z -> G54)"}},
      {"fanuc", "Z", "minus", {{40, 30, H}, {40, 30, 50}, {40, 30, -5}}, 5, {"G65 P9811 Z-10. S54. (FLAECHE Z -> G54)"}},
      {"siemens", "X", "plus", {{48, 30, H}, {48, 30, 50}, {48, 30, -10}}, 8, {"CYCLE978(101, , 40, , , , 1, 1, , , , , , 1, 1, )"}},
      {"siemens", "X", "minus", {{32, 30, H}, {32, 30, 50}, {32, 30, -10}}, 8, {"CYCLE978(101, , 40, , , , 1, 1, , , , , , 1, 1, )"}},
      {"siemens", "Y", "plus", {{40, 38, H}, {40, 38, 50}, {40, 38, -10}}, 8, {"CYCLE978(102, , 30, , , , 1, 1, , , , , , 1, 1, )"}},
      {"siemens", "Y", "minus", {{40, 22, H}, {40, 22, 50}, {40, 22, -10}}, 8, {"CYCLE978(102, , 30, , , , 1, 1, , , , , , 1, 1, )"}},
      {"siemens", "Z", "minus", {{40, 30, H}, {40, 30, 50}, {40, 30, -5}}, 5, {"CYCLE978(103, , -10, , , , 1, 1, , , , , , 1, 1, )"}},
      {"heidenhain", "X", "plus", {{H, H, 50}, {40, 30, 50}}, 0,
       {"5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~", "  Q272=+1 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=-1 ;FAHRTRICHTUNG ~"}},
      {"heidenhain", "X", "minus", {{H, H, 50}, {40, 30, 50}}, 0,
       {"5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~", "  Q272=+1 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=+1 ;FAHRTRICHTUNG ~"}},
      {"heidenhain", "Y", "plus", {{H, H, 50}, {40, 30, 50}}, 0,
       {"5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~", "  Q272=+2 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=-1 ;FAHRTRICHTUNG ~"}},
      {"heidenhain", "Y", "minus", {{H, H, 50}, {40, 30, 50}}, 0,
       {"5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~", "  Q272=+2 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=+1 ;FAHRTRICHTUNG ~"}},
      {"heidenhain", "Z", "minus", {{H, H, 50}, {40, 30, 50}}, 60,
       {"5 TCH PROBE 419 BEZUGSPUNKT EINZEL-ACHSE ~", "  Q272=+3 ;MESSACHSE(1=X/2=Y/3=Z) ~", "  Q267=-1 ;FAHRTRICHTUNG ~"}},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.dialect) + " " + c.axis + " " + c.side;
    const std::string program = probe_cycles::generate(c.dialect, "surface", with(with(DEMO, "axis", c.axis), "side", c.side));
    const bool numbered = std::string(c.dialect) == "heidenhain";
    const auto moves = moves_before(program, c.call.front(), numbered);
    ASSERT_EQ(moves.size(), c.moves.size()) << name << "\n" << program;
    const Point* lowest = nullptr;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      EXPECT_TRUE(same(moves[i].x, c.moves[i].x) && same(moves[i].y, c.moves[i].y) && same(moves[i].z, c.moves[i].z))
          << name << " move " << i + 1 << ": X" << moves[i].x << " Y" << moves[i].y << " Z" << moves[i].z;
      if (!std::isnan(moves[i].z) && (lowest == nullptr || moves[i].z <= lowest->z)) {
        lowest = &moves[i];  // the last of equals, where X and Y are known
      }
    }
    ASSERT_NE(lowest, nullptr) << name;
    const double sign = std::string(c.side) == "plus" ? 1 : -1;
    const std::string axis = c.axis;
    const double clear = axis == "X" ? sign * (lowest->x - 40) : axis == "Y" ? sign * (lowest->y - 30) : lowest->z + 10;
    EXPECT_EQ(clear, c.clear) << name;
    // The call and what follows it, in order.
    const auto l = lines(program);
    const auto at = std::find(l.begin(), l.end(), c.call.front());
    ASSERT_NE(at, l.end()) << name;
    for (std::size_t i = 1; i < c.call.size(); ++i) {
      const auto next = std::find(at, l.end(), c.call[i]);
      EXPECT_NE(next, l.end()) << name << ": " << c.call[i] << "\n" << program;
    }
    if (!numbered) {
      EXPECT_EQ(tdata::lint_problems(program), "") << name << "\n" << program;
    }
  }
}

TEST(ProbeCycles, Labels) {
  const auto l = probe_cycles::labels();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], (std::pair<std::string, std::string>{"bore", "Bohrung (innen) — Mitte + Ø"}));
  EXPECT_EQ(l[4], (std::pair<std::string, std::string>{"surface", "Einzelfläche — eine Achse"}));
}
