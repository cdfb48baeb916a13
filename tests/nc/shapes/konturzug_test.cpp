// Contour point solver: propagation, intersections, corners, messages and the preview.
#include "calc/nc/shapes/konturzug.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::konturzug;
using tdata::error_of;

namespace {

// Marks an unknown coordinate, angle or length, or a point without a corner, in the arguments to
// solve.
constexpr auto none = std::nullopt;

// The drawing example: Ø30 Z0; Ø30 Z−20 with R3; Ø50 at 150° with chamfer 1.5; Ø50 Z−60.
Result drawing_example(bool diameter = true) {
  // In radius mode every X is halved (Ø30 becomes 15, Ø50 becomes 25), so both calls describe the
  // same contour.
  const double f = diameter ? 1.0 : 0.5;
  // The arguments are one X/Z pair per point, one angle/length pair per leg (three legs for four
  // points) and one optional corner per point (four entries). Only P3 lacks a coordinate: its Z
  // must follow from the 150° leg.
  return solve({{30 * f, 0}, {30 * f, -20}, {50 * f, none}, {50 * f, -60}}, {{none, none}, {150, none}, {none, none}},
               {none, Ecke{"radius", 3, none}, Ecke{"fase", 1.5, none}, none}, diameter);
}

}  // namespace

TEST(Konturzug, DrawingExample) {
  const auto r = drawing_example();
  // P3's Z is traced from P2 (Ø30 Z−20). At 150° the leg gains radius at 0.5 per unit length, so
  // reaching Ø50 (a radial rise of 10) takes a length of 20. That moves Z by 20·cos150° =
  // −17.3205, giving Z−37.3205.
  EXPECT_EQ(r["punkte"][2].dump(), R"({"x":50.0,"z":-37.3205})");
  // The legs at 180° and 150° turn by 30°. The tangent length is then t = 3·tan15° = 0.8038, so
  // the arc starts at Z−20+0.8038. The centre lies 3 mm off in radius, at 15+3 = 18, written as
  // Ø36.
  EXPECT_EQ(r["ecken"][1].dump(),
            R"({"art":"radius","r":3.0,"t":0.8038,"start":{"x":30.0,"z":-19.1962},"ende":{"x":30.8038,"z":-20.6962},)"
            R"("mitte":{"x":36.0,"z":-19.1962},"ccw":false,"bogenwinkel":30.0})");
  // The chamfer width 1.5 is measured along each leg from P3. Along the 150° leg this gives Ø48.5
  // Z−36.0215, and along the 180° leg Z−38.8205. Its direction 165° halves the two leg angles, and
  // its length is 2·1.5·cos15° = 2.8978.
  EXPECT_EQ(r["ecken"][2].dump(),
            R"({"art":"fase","b":1.5,"start":{"x":48.5,"z":-36.0215},"ende":{"x":50.0,"z":-38.8205},)"
            R"("fasenwinkel":165.0,"fasenlaenge":2.8978})");
  // A point without a corner shows up as JSON null, not as an empty object.
  EXPECT_EQ(r["ecken"][0], nullptr);
  EXPECT_EQ(r["strecken"][0].dump(), R"({"winkel":180.0,"laenge":20.0})");
  EXPECT_EQ(r["strecken"][1].dump(), R"({"winkel":150.0,"laenge":20.0})");
  EXPECT_TRUE(r["geloest"]);
  EXPECT_EQ(r["offen"].size(), 0u);
  EXPECT_EQ(r["hinweis"], "X als Durchmesser, Winkel als Richtungswinkel in der ZX-Ebene (0°=+Z, 90°=+X).");
}

// Both calls should give the same geometry, with X halved in the radius-mode output.
TEST(Konturzug, RadiusModeGivesTheSameContour) {
  const auto d = drawing_example(true), r = drawing_example(false);
  EXPECT_EQ(r["punkte"][2].dump(), R"({"x":25.0,"z":-37.3205})");
  EXPECT_EQ(r["ecken"][1]["mitte"].dump(), R"({"x":18.0,"z":-19.1962})");
  EXPECT_EQ(r["hinweis"], "X als Radius, Winkel als Richtungswinkel in der ZX-Ebene (0°=+Z, 90°=+X).");
  EXPECT_FALSE(r["x_ist_durchmesser"]);
  // Drawn at the same height.
  const auto yd = tsvg::of_tag(svg(d), "circle"), yr = tsvg::of_tag(svg(r), "circle");
  ASSERT_EQ(yd.size(), yr.size());
  // The point marks land at the same vertical pixel positions, so the preview's height does not
  // depend on the X mode.
  for (std::size_t i = 0; i < yd.size(); ++i) EXPECT_EQ(yd[i].attr("cy"), yr[i].attr("cy"));
}

TEST(Konturzug, SegmentsFromKnownPoints) {
  // From Ø20 Z0 to Ø40 Z−10, Z falls by 10 and the radius rises by 10. That gives direction 135°
  // and length √200 = 14.1421.
  const auto r = solve({{20, 0}, {40, -10}});
  EXPECT_EQ(r["strecken"][0].dump(), R"({"winkel":135.0,"laenge":14.1421})");
  // Angle and length carry a point forward and backward.
  const auto fwd = solve({{20, 0}, {none, none}}, {{135, std::sqrt(200.0)}});
  EXPECT_EQ(fwd["punkte"][1].dump(), R"({"x":40.0,"z":-10.0})");
  const auto back = solve({{none, none}, {40, -10}}, {{135, std::sqrt(200.0)}});
  EXPECT_EQ(back["punkte"][0].dump(), R"({"x":20.0,"z":0.0})");
  // One coordinate and the angle: the other follows from the slope (backwards too).
  EXPECT_EQ(solve({{none, 5}, {40, -10}}, {{135, none}})["punkte"][0].dump(), R"({"x":10.0,"z":5.0})");
  // A solved −0.00001 comes back as 0.
  EXPECT_EQ(solve({{20, -0.00001}, {20, -10}})["punkte"][0].dump(), R"({"x":20.0,"z":0.0})");
}

TEST(Konturzug, IntersectionOfTwoAngles) {
  // The 180° leg keeps Ø20 from P1, and the 90° leg into P3 keeps Z−30. Their crossing is P2.
  const auto r = solve({{20, 0}, {none, none}, {40, -30}}, {{180, none}, {90, none}});
  EXPECT_EQ(r["punkte"][1].dump(), R"({"x":20.0,"z":-30.0})");
  EXPECT_TRUE(r["geloest"]);
}

TEST(Konturzug, WhatStaysOpen) {
  // A length with one coordinate has two solutions: the point stays open.
  const auto r = solve({{20, 0}, {20, -10}, {30, none}}, {{none, none}, {none, 15}});
  // Open items are listed per point as text, and geloest turns false.
  EXPECT_EQ(r["offen"].dump(), R"(["Punkt 3: Z unbekannt"])");
  EXPECT_FALSE(r["geloest"]);
  EXPECT_EQ(r["punkte"][2].dump(), R"({"x":30.0,"z":null})");
  // No leg data is given, so nothing propagates: each point reports only its own missing
  // coordinates.
  const auto both = solve({{20, 0}, {none, none}, {none, -5}, {10, none}});
  EXPECT_EQ(both["offen"].dump(), R"(["Punkt 2: X und Z unbekannt","Punkt 3: X unbekannt","Punkt 4: Z unbekannt"])");
  // Corners on contour ends or beside open points are listed, not raised.
  const auto corners = solve({{20, 0}, {20, -10}, {none, none}}, {},
                             {Ecke{"fase", 1, none}, Ecke{"radius", 2, none}, std::optional<Ecke>(Ecke{})});
  // Open points are listed first, then the corner notes. The default Ecke at P3 adds no entry.
  EXPECT_EQ(corners["offen"].dump(),
            R"(["Punkt 3: X und Z unbekannt","Punkt 1: Fase/Radius braucht eine Ecke, kein Kontur-Ende",)"
            R"("Punkt 2: Radius erst rechenbar, wenn die Nachbarpunkte stehen"])");
}

TEST(Konturzug, ShoulderChamfer) {
  // Face down to Ø20, then along Z: a right-angled shoulder at (Ø20, Z0).
  const std::vector<Punkt> p = {{40, 0}, {20, 0}, {20, -10}};
  // The face leg runs outward along X and the second leg along −Z. A width of 2 on each leg gives
  // start Ø24 Z0 and end Ø20 Z−2, with length 2√2 = 2.8284.
  const auto plain = solve(p, {}, {none, Ecke{"fase", 2, none}, none});
  EXPECT_EQ(plain["ecken"][1].dump(),
            R"({"art":"fase","b":2.0,"start":{"x":24.0,"z":0.0},"ende":{"x":20.0,"z":-2.0},"fasenwinkel":-135.0,"fasenlaenge":2.8284})");
  // With a fixed −120° direction from Ø24 Z0, the chamfer drops 2 in radius and meets the Z leg
  // 2/tan60° = 1.1547 below Z0.
  const auto angled = solve(p, {}, {none, Ecke{"fase", 2, -120}, none});
  EXPECT_EQ(angled["ecken"][1]["ende"].dump(), R"({"x":20.0,"z":-1.1547})");
  EXPECT_EQ(angled["ecken"][1]["fasenwinkel"], -120.0);
}

TEST(Konturzug, Errors) {
  // Each case pairs a call that must throw with its exact message.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { solve({{20, 0}}); }, "Mindestens 2 Konturpunkte angeben"},
      {[] { solve({{20, 0}, {20, -5}, {30, -5}}, {{none, none}}); }, "3 Punkte brauchen 2 Strecken, angegeben sind 1"},
      {[] { solve({{20, 0}, {20, -5}}, {}, {none}); }, "2 Punkte brauchen 2 Ecken-Angaben"},
      {[] { solve({{20, 0}, {40, -10}}, {{130, none}}); },
       "Winkel 130.000° passt nicht zu den Punkten (daraus folgt 135.000°)"},
      {[] { solve({{20, 0}, {40, -10}}, {{none, 14}}); },
       "Länge 14.0000 passt nicht zu den Punkten (daraus folgt 14.1421)"},
      {[] { solve({{20, 0}, {none, -5}}, {{90, none}}); },
       "Winkel 90.000° verläuft senkrecht zu Z — dann kann Z sich nicht um -5.0000 ändern"},
      {[] { solve({{20, 0}, {30, none}}, {{180, none}}); },
       "Winkel 180.000° verläuft parallel zu Z — dann kann X sich nicht um 10.0000 (Ø) ändern"},
      {[] { solve({{20, 0}, {none, none}, {40, -30}}, {{180, none}, {-180, none}}); },
       "Die Winkel 180.000° und 180.000° sind parallel — daraus ergibt sich kein Schnittpunkt"},
      {[] { solve({{20, 0}, {20, -10}, {20, -20}}, {}, {none, Ecke{"radius", 2, none}, none}); },
       "Kein Knick an dieser Ecke — hier ist kein Radius nötig"},
      {[] { solve({{20, 0}, {20, -10}, {20, 0}}, {}, {none, Ecke{"radius", 2, none}, none}); },
       "Die Kontur kehrt um — dort lässt sich kein Radius legen"},
      {[] { solve({{20, 0}, {20, -10}, {30, -10}}, {}, {none, Ecke{"radius", 0, none}, none}); },
       "Radius muss > 0 sein"},
      {[] { solve({{20, 0}, {20, -10}, {30, -10}}, {}, {none, Ecke{"radius", 1, 45}, none}); },
       "Punkt 2: ein Radius hat keinen Winkel — er liegt tangential an beiden Schenkeln"},
      {[] { solve({{20, 0}, {20, -10}, {30, -10}}, {}, {none, Ecke{"fase", none, none}, none}); },
       "Fasenbreite muss > 0 sein"},
      {[] { solve({{20, 0}, {20, -10}, {30, -10}}, {}, {none, Ecke{"kante", 1, none}, none}); },
       "Unbekannte Ecke 'kante' — nur 'fase' oder 'radius'"},
      {[] { solve({{40, 0}, {20, 0}, {20, -10}}, {}, {none, Ecke{"fase", 2, 0}, none}); },
       "Fasenwinkel 0.000° und der abgehende Schenkel sind parallel — daraus ergibt sich kein Schnittpunkt"},
      {[] { solve({{40, 0}, {20, 0}, {20, -10}}, {}, {none, Ecke{"fase", 2, -60}, none}); },
       "Fasenwinkel -60.000° trifft den abgehenden Schenkel auf der falschen Seite der Ecke — Winkel oder Richtung prüfen"},
      {[] { solve({{20, 0}, {20, 0}, {30, -10}}, {}, {none, Ecke{"fase", 1, none}, none}); },
       "Zwei Konturpunkte liegen aufeinander"},
      {[] { winkel_von_zeichnung(95); }, "Zeichnungswinkel muss zwischen 0° und 90° liegen"},
  };
  // error_of only compares the message text, so each call runs again to check that the thrown type
  // is KonturFehler.
  for (const auto& [f, msg] : cases) {
    EXPECT_EQ(error_of(f), msg);
    try {
      f();
    } catch (const KonturFehler&) {
    } catch (...) {
      ADD_FAILURE() << msg << " is not a KonturFehler";
    }
  }
}

TEST(Konturzug, DrawingAngles) {
  // Each tuple holds the drawing angle, whether the leg points left, whether it points up, and the
  // expected direction angle. Turning left gives 180°−a, and pointing down negates the result: 30°
  // left and up gives 150°.
  const std::tuple<double, bool, bool, double> cases[] = {
      {30, true, true, 150}, {30, true, false, -150}, {30, false, true, 30},
      {30, false, false, -30}, {90, true, true, 90},  {0, true, true, 180},
  };
  for (const auto& [a, left, up, want] : cases) EXPECT_EQ(winkel_von_zeichnung(a, left, up), want) << a;
}

TEST(Konturzug, Preview) {
  // The preview of the drawing example is built from the solved result.
  const auto s = svg(drawing_example());
  EXPECT_NE(s.find(R"(role="img" aria-label="Konturvorschau")"), std::string::npos);
  EXPECT_EQ(tsvg::texts(s), (std::vector<std::string>{"Z", "P1", "P2", "P3", "P4", "R3.0", "1.5×"}));
  // Z from −60 to 0 over 652 px, radius 25·1.15 over 228 px: the height decides, 7.9304 px/mm.
  const auto path = tsvg::of_tag(s, "path").at(0).attr("d");
  // The path's first move is checked with two decimals, the pixel format written for path points.
  EXPECT_EQ(path.substr(0, path.find(' ')), "M509.83,167.04");
  // Four circles for the four points plus four more, eight in all.
  EXPECT_EQ(tsvg::of_tag(s, "circle").size(), 4u + 4u);
  // A contour that is not fully solved draws nothing, so the result is an empty string.
  EXPECT_EQ(svg(solve({{20, 0}, {none, none}})), "");
}
