// STEP tool-demand scan: entities, surface sizes, points, candidates and the number grammar.
#include "calc/nc/formats/stepanalyse.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

// Minimal exchange-file header that ends in `DATA;`. It puts the ISO-10303-21 mark at the very
// start, which the Errors test shows must lie within the first 2000 characters.
const std::string HEADER =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('werkstueck'),'2;1');\nFILE_NAME('teil.stp','2024-01-01',(''),(''),'','','');\n"
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";

// Wraps data entities between HEADER and the closing `ENDSEC;`/`END-ISO-10303-21;`, so each test
// hands analyse a complete file.
std::string step(const std::string& data) { return HEADER + data + "ENDSEC;\nEND-ISO-10303-21;\n"; }

// One face on one surface: "#id=ADVANCED_FACE('',(#2),#surface,.sense.);#surface=…;".
std::string face(int id, const std::string& surface, bool sense) {
  // The surface takes id + 1, so the tests space face ids by two (10, 12, 14, …) to keep ids from
  // colliding. The sense flag decides inner or outer: CylinderHoleGolden shows `.F.` lands in
  // holes and `.T.` in outer_cyl.
  return fmt::format("#{}=ADVANCED_FACE('',(#2),#{},{});\n#{}={};\n", id, id + 1, sense ? ".T." : ".F.", id + 1, surface);
}

// std::to_string writes six decimals, e.g. 12.5 becomes "12.500000", so the radius reaches the
// scanner as a plain decimal without exponent.
std::string cylinder(double r) { return "CYLINDRICAL_SURFACE('',#9," + std::to_string(r) + ")"; }

}  // namespace

// Each case lists the numbers that numbers() pulls out of a text, in order.
TEST(StepAnalyse, NumberGrammar) {
  const struct {
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"1.E+01", {10}},
      {"-2.5E-3", {-0.0025}},
      {"0.", {0}},
      {"5.", {5}},
      {"1.E-3", {0.001}},  // one number, not 1 and -3
      {"+4.25", {4.25}},
      {"-.5", {-0.5}},
      {"12", {12}},
      {"3.5e2", {350}},
      {"7.E", {7}},                             // an E without digits is not part of the number
      {"#12,4.25", {4.25}},                     // a reference is no number
      {"'#3 R12',#0012, 2., .T., .UNSPECIFIED.", {2}},  // quoted text and enumerations neither
      {"B_SPLINE_SURFACE_WITH_KNOTS(3,3)", {3, 3}},
      {"(1.,2.,3.)", {1, 2, 3}},
      {"-", {}},
      {"", {}},
  };
  // Streaming the input text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(stepanalyse::numbers(c.text), c.want) << c.text;
  // An exponent past the double range still yields exactly one number, read as infinity rather
  // than dropped.
  const auto huge = stepanalyse::numbers("1.E999");
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_TRUE(std::isinf(huge[0]));
}

// Hole 8.5 inside and outside, with the whole result written out.
TEST(StepAnalyse, CylinderHoleGolden) {
  // Sense `.F.` makes the radius-4.25 cylinder a hole of Ø 8.5. The two points span 10, 5 and 2.5
  // on X, Y and Z, which become the bbox.
  const auto inner = stepanalyse::analyse(step(face(10, "CYLINDRICAL_SURFACE('',#12,4.25)", false) +
                                               "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=CARTESIAN_POINT('',(10.,-5.,2.5));\n"));
  // The whole dump fixes key order, number formatting and the exact tool, reason, hint and warning
  // texts in one comparison.
  EXPECT_EQ(inner.dump(),
            R"({"bbox":[10.0,5.0,2.5],"face_count":1,"planes":0,"freeform":0,"holes":[{"d":8.5,"n":1}],"outer_cyl":[],)"
            R"("cones":[],"fillets":[],"tools":[{"tool":"Spiralbohrer Ø 8.5 mm","reason":"1 Innenzylinderfläche(n) Ø 8.5",)"
            R"("hint":"H7? → vorbohren + Reibahle. Gewinde? → Kernloch prüfen."}],"warnings":["Gewinde sind in STEP-Geometrie )"
            R"(nicht enthalten — Kernloch-Ø in der Bohrungsliste deuten auf Gewinde hin (z. B. Ø 8,5 → M10).","Innen/außen aus )"
            R"(dem Flächen-Orientierungsflag abgeleitet — Kandidatenliste, keine geprüfte Feature-Erkennung."]})");
  // The same cylinder with sense `.T.` is an outer cylinder and yields no tool. Without any
  // CARTESIAN_POINT the bbox is null.
  const auto outer = stepanalyse::analyse(step(face(10, "CYLINDRICAL_SURFACE('',#12,4.25)", true)));
  EXPECT_EQ(outer["outer_cyl"].dump(), R"([{"d":8.5,"n":1}])");
  EXPECT_EQ(outer["holes"].dump(), "[]");
  EXPECT_EQ(outer["tools"].dump(), "[]");
  EXPECT_TRUE(outer["bbox"].is_null());
}

// Exchange-file reals in surface sizes are read whole: "1.E+01" is a radius of 10.
TEST(StepAnalyse, SurfaceRealsReadWhole) {
  // Worked values: radius 1.E+01 gives Ø 20 and 2.5E-1 gives Ø 0.5. The torus minor radius 5.E-1
  // gives fillet r 0.5. The cone radius 4.E+00 gives Ø 8, and a semi-angle of 0.785398 rad (45°)
  // gives an included angle of 90°.
  const auto r = stepanalyse::analyse(step(face(10, "CYLINDRICAL_SURFACE('',#12,1.E+01)", false) +
                                           face(20, "CYLINDRICAL_SURFACE('',#12,2.5E-1)", false) +
                                           face(30, "TOROIDAL_SURFACE('',#12,1.E+01,5.E-1)", false) +
                                           face(40, "CONICAL_SURFACE('',#12,4.E+00,7.85398E-01)", false)));
  // The hole list comes out sorted by ascending diameter: Ø 0.5 before Ø 20.
  EXPECT_EQ(r["holes"].dump(), R"([{"d":0.5,"n":1},{"d":20.0,"n":1}])");
  EXPECT_EQ(r["fillets"].dump(), R"([{"r":0.5,"n":1}])");
  EXPECT_EQ(r["cones"].dump(), R"([{"angle":90.0,"d":8.0,"n":1}])");
}

// Every case is one cone of radius 5 (Ø 10). The reason shows the included angle, twice the
// semi-angle in degrees rounded to whole degrees: 41.5° semi gives 83° in the reason, yet that
// cone maps to the 82° countersink. An angle without a standard tool (100°) gets a generic entry
// with a hint.
TEST(StepAnalyse, ConeCandidates) {
  const struct {
    double semi_angle_rad;
    const char* tool;
    const char* reason;
    const char* hint;
  } cases[] = {
      {0.785398, "Kegelsenker 90° (DIN 335)", "1 Kegelfläche(n) 90° an Ø 10", ""},
      {0.7243116395776468, "Kegelsenker 82° (UNC-Senkkopf)", "1 Kegelfläche(n) 83° an Ø 10", ""},  // 41.5°
      {0.5235987755982988, "Zentrierbohrer 60° (DIN 333)", "1 Kegelfläche(n) 60° an Ø 10", ""},
      {1.0471975511965976, "Blech-/Entgratsenker 120°", "1 Kegelfläche(n) 120° an Ø 10", ""},
      {0.8726646259971648, "Kegelbearbeitung 100°", "1 Kegelfläche(n) 100° an Ø 10", "Kein Standard-Senkwinkel — Kontur drehen/fräsen."},
  };
  for (const auto& c : cases) {
    // The angle passes through std::to_string, so it arrives rounded to six decimals of a radian.
    // Cones give a candidate with sense `.T.` here and with `.F.` in SurfaceRealsReadWhole.
    const auto r = stepanalyse::analyse(step(face(10, "CONICAL_SURFACE('',#12,5.," + std::to_string(c.semi_angle_rad) + ")", true)));
    ASSERT_EQ(r["tools"].size(), 1u) << c.tool;
    EXPECT_EQ(r["tools"][0]["tool"], c.tool);
    EXPECT_EQ(r["tools"][0]["reason"], c.reason);
    EXPECT_EQ(r["tools"][0]["hint"], c.hint);
  }
}

TEST(StepAnalyse, HoleSizesFilletsFreeformPlanes) {
  const auto r = stepanalyse::analyse(step(
      face(10, cylinder(12.5), false) + face(12, cylinder(12.5), false) + face(14, cylinder(0.05), false) +
      face(16, cylinder(3), false) + face(18, "TOROIDAL_SURFACE('',#9,20.,2.)", true) +
      face(20, "TOROIDAL_SURFACE('',#9,20.,0.5)", false) + face(22, "TOROIDAL_SURFACE('',#9,10.,0.5)", true) +
      face(24, "B_SPLINE_SURFACE_WITH_KNOTS('',3,3,((#1,#2)),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)", true) +
      face(26, "SURFACE_OF_REVOLUTION('',#5,#6)", true) + face(28, "SPHERICAL_SURFACE('',#9,3.)", false) +
      face(30, "PLANE('',#9)", true) + face(32, "PLANE('',#9)", false) + face(34, "LINE('',#1,#2)", true)));
  EXPECT_EQ(r["face_count"], 13);
  EXPECT_EQ(r["planes"], 2);
  EXPECT_EQ(r["freeform"], 3);
  // Equal diameters merge into one entry with a count: the two radius-12.5 cylinders give Ø 25
  // with n 2. Radius 0.05 still lists as Ø 0.1.
  EXPECT_EQ(r["holes"].dump(), R"([{"d":0.1,"n":1},{"d":6.0,"n":1},{"d":25.0,"n":2}])");
  EXPECT_EQ(r["fillets"].dump(), R"([{"r":0.5,"n":2},{"r":2.0,"n":1}])");
  const auto& t = r["tools"];
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0]["tool"], "Spiralbohrer Ø 6 mm");  // Ø 0.1 stays in the list but makes no candidate
  // Ø 25 lies above the Ø 20 bound named in the reason, so it becomes a circular-milling candidate
  // instead of a twist drill.
  EXPECT_EQ(t[1]["tool"], "Zirkularfräsen / Ausdrehen Ø 25 mm");
  EXPECT_EQ(t[1]["reason"], "2 Innenzylinderfläche(n) Ø 25 (> Ø 20)");
  EXPECT_EQ(t[1]["hint"], "Schaftfräser + Helixbahn oder Ausdrehkopf.");
  // The corner radius follows the smallest fillet, 0.5. The inner-contour diameter is twice that,
  // 1 mm.
  EXPECT_EQ(t[2]["tool"], "Schaftfräser mit Eckenradius ≤ 0.5 mm (bzw. Ø ≤ 1 mm für Innenkonturen)");
  // The reason counts all three torus faces but lists each distinct radius once.
  EXPECT_EQ(t[2]["reason"], "kleinste Verrundung r0.5 (3 Torusfläche(n): r0.5, r2)");
  EXPECT_EQ(t[2]["hint"], "Innenecken begrenzen den größten einsetzbaren Fräser.");
  // The freeform count of 3 covers the B-spline and the surface of revolution plus the sphere,
  // which this reason names separately.
  EXPECT_EQ(t[3].dump(),
            R"j({"tool":"Kugelfräser (3D-Bearbeitung)","reason":"2 Freiform- und 1 Kugelfläche(n)","hint":"Zeilenbearbeitung — CAM erforderlich."})j");
  EXPECT_EQ(t[4].dump(), R"j({"tool":"Planfräser / Eckfräser 90°","reason":"2 ebene Fläche(n)","hint":""})j");
}

// The complex unit entity naming 'inch' scales all sizes by 25.4. Radius 0.25 is Ø 0.5 in, i.e. Ø
// 12.7 mm. The points span 1, 2 and 0.5 in, listed largest first as 50.8, 25.4, 12.7.
TEST(StepAnalyse, InchFile) {
  const auto r = stepanalyse::analyse(step("#5=( LENGTH_UNIT() NAMED_UNIT(*) CONVERSION_BASED_UNIT('inch',#6) );\n" +
                                           face(10, cylinder(0.25), false) +
                                           "#20=CARTESIAN_POINT('',(0.,0.,0.));#21=CARTESIAN_POINT('',(1.,2.,0.5));"));
  EXPECT_EQ(r["holes"].dump(), R"([{"d":12.7,"n":1}])");
  EXPECT_EQ(r["bbox"].dump(), "[50.8,25.4,12.7]");
  EXPECT_EQ(r["warnings"][0], "Datei in Zoll — alle Maße nach mm umgerechnet (×25,4).");
  // The inch note is the first of three warnings.
  EXPECT_EQ(r["warnings"].size(), 3u);
  // Only the whole word counts, in any case, and only in the first 20000 characters.
  for (const char* word : {"'INCHES'", "'PINCH'", "'INCH_X'"}) {
    // Each word contains INCH but is not the whole word, so the hole stays Ø 0.5 unscaled.
    EXPECT_EQ(stepanalyse::analyse(step(std::string("#5=NAME(") + word + ");" + face(10, cylinder(0.25), false)))["holes"].dump(),
              R"([{"d":0.5,"n":1}])")
        << word;
  }
  // The word need not be quoted or stand in an entity: this comment text alone switches the file
  // to inches.
  EXPECT_EQ(stepanalyse::analyse(step("/* Ünit: ınch */" + face(10, cylinder(0.25), false)))["holes"].dump(), R"([{"d":12.7,"n":1}])");
  // 20000 leading spaces push 'INCH' out of the searched window, so sizes stay in mm.
  EXPECT_EQ(stepanalyse::analyse(step(std::string(20000, ' ') + "'INCH';" + face(10, cylinder(0.25), false)))["holes"].dump(),
            R"([{"d":0.5,"n":1}])");
}

// Entity syntax: spacing and line breaks, replacement by a later id, complex entities, faces
// that cannot be classified.
TEST(StepAnalyse, EntitySyntax) {
  // `#0011` names entity #11. `#19` begins after stray text and ends at a `;` on the next line.
  // The 24-digit id is matched as written.
  const auto r = stepanalyse::analyse(step(
      "#10 = ADVANCED_FACE ( '' , ( #2 ) ,\n #0011 ,\n .F. ) ;\n#11 =\tCYLINDRICAL_SURFACE(\n'',#9,\n3.) ;\n"
      "#12=ADVANCED_FACE('',(#2),#99,.F.);\n"           // surface id that is no entity: counted only
      "#13=ADVANCED_FACE('',(#2),#11,.X.);\n"           // no sense flag: counted only
      "#14=ADVANCED_FACE('',(#2),#15,.T.);#15=PLANE('',#9);#15=LINE('',#1,#2);\n"  // replaced: no plane
      "#16=ADVANCED_FACE('',(#2),#11,.T.);#16=FACE_BOUND('',#3,.T.);\n"          // replaced: no face
      "#17=( BOUNDED_SURFACE() CYLINDRICAL_SURFACE('',#9,9.) );#18=ADVANCED_FACE('',(#2),#17,.F.);\n"
      "text #19=ADVANCED_FACE('',(#2),#11,.F.) \n;"   // the entity may start inside the piece
      "#20=ADVANCED_FACE('',(#2),#000123456789012345678901234,.T.);#123456789012345678901234=CYLINDRICAL_SURFACE('',#9,1.);"));
  // Seven faces: #10, #12, #13, #14, #18, #19 and #20. #16 is replaced by FACE_BOUND and drops
  // out, while faces that cannot be classified still count.
  EXPECT_EQ(r["face_count"], 7);
  EXPECT_EQ(r["outer_cyl"].dump(), R"([{"d":2.0,"n":1}])");  // ids past 64 bits are still ids
  EXPECT_EQ(r["planes"], 0);
  // Only #10 and #19, both on #11 with radius 3 and sense `.F.`, become holes: Ø 6 with n 2. #18
  // on the complex entity adds none.
  EXPECT_EQ(r["holes"].dump(), R"([{"d":6.0,"n":2}])");
}

// Only #20 and #21 enter the box. They span 35 on X, 3 on Y and 6.25 on Z, listed largest first.
TEST(StepAnalyse, Points) {
  const auto r = stepanalyse::analyse(step(
      face(10, "PLANE('',#9)", true) +
      "#20=CARTESIAN_POINT('',(-1.E+01,0.,5.));\n#21 = CARTESIAN_POINT ( 'P 1' , ( 2.5E1 , 3. , -1.25 ) ) ;\n"
      "#22=CARTESIAN_POINT('',(1000.,0.));\n"            // two coordinates
      "#23=CARTESIAN_POINT('it''s',(1000.,0.,0.));\n"    // apostrophe in the name
      "#24=CARTESIAN_POINT('',(1000.,x,0.));\n"          // not a number
      "#25=CARTESIAN_POINT('',(1E999,0.,0.));\n"         // not finite
      "#26=CARTESIAN_POINT('',(0.,0.,0.,0.));\n"));
  EXPECT_EQ(r["bbox"].dump(), "[35.0,6.2,3.0]");  // 6.25 rounds to even
}

TEST(StepAnalyse, Errors) {
  // A file with the STEP mark but only a point and a line: it passes identification and fails for
  // lack of ADVANCED_FACE.
  const std::string wire = step("#1=CARTESIAN_POINT('',(0.,0.,0.));#2=LINE('',#1,#3);");
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(wire); }),
            "Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).");
  EXPECT_EQ(error_of([] { stepanalyse::analyse("solid teil\nendsolid"); }), "Keine STEP-Datei (ISO 10303-21-Kennung fehlt).");
  // The mark at character 2000 is already too late.
  EXPECT_EQ(error_of([] { stepanalyse::analyse(std::string(2000, 'x') + "ISO-10303-21;"); }),
            "Keine STEP-Datei (ISO 10303-21-Kennung fehlt).");
  // The mark counts within the first 2000 characters, not bytes.
  std::string late_mark;
  // 1990 two-byte letters are 3980 bytes but only 1990 characters. `HEADER;` at character 1990 is
  // still accepted as the mark, so this input fails only for lack of faces.
  for (int i = 0; i < 1990; ++i) late_mark += "\xc3\xa4";
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(late_mark + "HEADER;"); }),
            "Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).");
  // Too large and without a mark: the missing mark is reported, not the size.
  const std::string big_plain = std::string(stepanalyse::MAX_CHARS + 1, ' ');
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(big_plain); }), "Keine STEP-Datei (ISO 10303-21-Kennung fehlt).");
  std::string big = HEADER;
  // With a valid header, one character over MAX_CHARS gives the size error.
  big.resize(stepanalyse::MAX_CHARS + 1, ' ');
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(big); }), "Datei größer als 30 MB — bitte Baugruppe zerlegen.");
  big.pop_back();  // exactly the limit is scanned
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(big); }),
            "Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).");
  // The limit counts characters: 15 million two-byte letters are scanned.
  std::string umlauts = HEADER;
  // 30 million bytes but only about 15 million characters. The scan accepts it and reports only
  // the missing faces.
  for (int i = 0; i < 15'000'000; ++i) umlauts += "\xc3\xa4";
  EXPECT_EQ(error_of([&] { stepanalyse::analyse(umlauts); }),
            "Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).");
}
