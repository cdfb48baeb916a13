// ASCII DXF reader: entity paths, chaining into a turning contour, and the writer's read-back.
#include "calc/nc/formats/dxf_read.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/core/holes.hpp"
#include "calc/nc/formats/dxf_gen.hpp"
#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

// A drawing of the given entity groups inside an ENTITIES section.
std::string dxf(const std::string& entities) {
  return "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string line(double x1, double y1, double x2, double y2) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "0\nLINE\n8\n0\n10\n%g\n20\n%g\n11\n%g\n21\n%g\n", x1, y1, x2, y2);
  return buf;
}

std::string arc(double cx, double cy, double r, double a0, double a1) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "0\nARC\n10\n%g\n20\n%g\n40\n%g\n50\n%g\n51\n%g\n", cx, cy, r, a0, a1);
  return buf;
}

std::string lwpoly(const std::vector<std::array<double, 3>>& v, bool closed = false) {
  std::string s = "0\nLWPOLYLINE\n90\n" + std::to_string(v.size()) + "\n70\n" + (closed ? "1" : "0") + "\n";
  for (const auto& [x, y, b] : v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "10\n%.17g\n20\n%.17g\n42\n%.17g\n", x, y, b);
    s += buf;
  }
  return s;
}

Result paths(const std::string& text) { return dxf_read::paths_from_dxf(text); }

}  // namespace

TEST(DxfRead, LinesInAnyOrderChainIntoOneContour) {
  // A stepped shaft half-section drawn out of order and partly backwards, plus a stray line.
  const auto text = dxf(line(40, 10, 40, 15) + line(0, 10, 40, 10) + line(100, 0, 120, 0) + line(60, 15, 40, 15));
  const auto r = dxf_read::contour_from_dxf(text);
  EXPECT_EQ(r["points"].dump(), "[[30.0,0.0],[30.0,-20.0],[20.0,-20.0],[20.0,-60.0]]");
  EXPECT_EQ(r["d0"], 32);
  EXPECT_EQ(r["l0"], 63);
  EXPECT_EQ(r["warnings"].dump(), R"(["1 Element(e) hängen nicht an der Kontur und wurden ignoriert."])");
}

TEST(DxfRead, FaceBecomesZeroWhicheverEndStarts) {
  for (const auto& text : {dxf(line(10, 5, 60, 15)), dxf(line(60, 15, 10, 5))}) {
    const auto r = dxf_read::contour_from_dxf(text);
    EXPECT_EQ(r["points"].dump(), "[[30.0,0.0],[10.0,-50.0]]");
    EXPECT_EQ(r["d0"], 32);
    EXPECT_EQ(r["l0"], 53);
  }
  // Drawn below the axis: mirrored.
  EXPECT_EQ(dxf_read::contour_from_dxf(dxf(line(10, -5, 60, -15)))["points"].dump(), "[[30.0,0.0],[10.0,-50.0]]");
}

TEST(DxfRead, ContourRefusals) {
  const std::pair<std::string, const char*> cases[] = {
      {dxf(line(0, 0, 50, 0) + line(50, 0, 50, 10) + line(50, 10, 0, 10) + line(0, 10, 0, 0)),
       "Geschlossene Kontur erkannt — bitte nur den oberen Halbschnitt als offenen Linienzug übergeben (Drehachse "
       "nicht mitzeichnen)."},
      {dxf(line(0, 5, 50, -5)),
       "Kontur kreuzt die Drehachse (Y=0) — bitte nur den oberen Halbschnitt zeichnen, Y = Radius."},
      {"0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n",
       "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace)."},
      {"", "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace)."},
      {dxf(line(0, 5, 0.0004, 5)), "Kontur hat nach der Aufbereitung zu wenige Punkte."},
      {dxf("0\nLWPOLYLINE\n10\n1\n20\nabc\n"), "Polylinien-Punkt in Zeile 16 ist keine Zahl: 'abc'"},
  };
  for (const auto& [text, msg] : cases) EXPECT_EQ(error_of([&] { dxf_read::contour_from_dxf(text); }), msg);
  EXPECT_EQ(paths("0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n")["paths"].size(), 0u);
}

TEST(DxfRead, ArcsSampleCounterClockwiseWithinOneTurn) {
  struct Case {
    double a0, a1;
    std::size_t points;
  };
  // Angles are reduced to 0–360° first: a huge sweep neither explodes nor runs backwards.
  const Case cases[] = {{0, 90, 7}, {350, 10, 3}, {0, 360, 25}, {0, 7200, 25}, {-90, 0, 7}, {1e300, 5, 3}, {90, 90, 25}};
  for (const auto& c : cases) {
    const auto p = paths(dxf(arc(0, 0, 10, c.a0, c.a1)))["paths"];
    ASSERT_EQ(p.size(), 1u) << c.a0;
    EXPECT_EQ(p[0].size(), c.points) << c.a0 << " " << c.a1;
  }
  const auto quarter = paths(dxf(arc(0, 0, 10, 0, 90)))["paths"][0];
  EXPECT_NEAR(quarter[1][0].get<double>(), 10 * std::cos(M_PI / 12), 1e-12);
  EXPECT_NEAR(quarter[1][1].get<double>(), 10 * std::sin(M_PI / 12), 1e-12);
  const auto wrap = paths(dxf(arc(0, 0, 10, 350, 10)))["paths"][0];
  EXPECT_NEAR(wrap[1][0].get<double>(), 10, 1e-12);  // through 0°, not backwards through 180°
}

TEST(DxfRead, BulgedPolylines) {
  const auto semi = paths(dxf(lwpoly({{0, 0, 1}, {2, 0, 0}})))["paths"][0];
  ASSERT_EQ(semi.size(), 13u);
  EXPECT_NEAR(semi[6][0].get<double>(), 1, 1e-12);
  EXPECT_NEAR(semi[6][1].get<double>(), -1, 1e-12);
  const auto big = paths(dxf(lwpoly({{0, 0, 2}, {2, 0, 0}})))["paths"][0];
  EXPECT_EQ(big.size(), 1u + 17u);  // 253.7° in 15° steps
  EXPECT_EQ(big.back().dump(), "[2.0,0.0]");
  // More than half a circle: centre (1, −0.75), radius 1.25, lowest point 2 under the chord.
  double lowest = 0;
  for (const auto& p : big) lowest = std::min(lowest, p[1].get<double>());
  EXPECT_NEAR(lowest, -2.0, 0.02);
  // A closed polyline includes the segment back to its first vertex.
  const auto closed = paths(dxf(lwpoly({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true)))["paths"][0];
  EXPECT_EQ(closed.dump(), "[[0.0,0.0],[10.0,0.0],[10.0,10.0],[0.0,0.0]]");
}

TEST(DxfRead, R12PolylineVerticesAndSkippedEntities) {
  const std::string r12 =
      "0\nPOLYLINE\n66\n1\n10\n0\n20\n0\n0\nVERTEX\n10\n1\n20\n2\n0\nVERTEX\n10\n3\n20\n4\n42\n1\n0\nSEQEND\n";
  const auto r = paths(dxf(r12 + "0\nCIRCLE\n10\n0\n20\n0\n40\n5\n0\nSPLINE\n0\nTEXT\n1\nHallo\n"));
  EXPECT_EQ(r["paths"].dump(), "[[[1.0,2.0],[3.0,4.0]]]");
  EXPECT_EQ(r["warnings"].dump(),
            R"(["2 nicht unterstützte Elemente übersprungen (CIRCLE/SPLINE) — bitte als Linien/Bögen zeichnen."])");
}

// An R12 POLYLINE with VERTEX entities and the same outline as one LWPOLYLINE.
std::string r12poly(const std::vector<std::array<double, 3>>& v, bool closed) {
  std::string s = std::string("0\nPOLYLINE\n8\n0\n66\n1\n70\n") + (closed ? "1" : "0") + "\n10\n0.0\n20\n0.0\n";
  for (const auto& [x, y, b] : v) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "0\nVERTEX\n8\n0\n10\n%.17g\n20\n%.17g\n42\n%.17g\n", x, y, b);
    s += buf;
  }
  return s + "0\nSEQEND\n";
}

TEST(DxfRead, R12PolylineTakesBulgesAndTheClosedFlag) {
  // The smallest case: a semicircle from (0, 0) to (10, 0) and the straight edge back.
  const auto r = paths(dxf("0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n10\n0.0\n20\n0.0\n0\nVERTEX\n8\n0\n10\n0.0\n20\n0.0\n"
                           "42\n1.0\n0\nVERTEX\n8\n0\n10\n10.0\n20\n0.0\n0\nSEQEND\n"))["paths"];
  ASSERT_EQ(r.size(), 1u);
  const auto& p = r[0];
  ASSERT_GT(p.size(), 4u);
  EXPECT_EQ(p.front().dump(), "[0.0,0.0]");
  EXPECT_EQ(p.back().dump(), "[0.0,0.0]");
  EXPECT_EQ(p[p.size() - 2].dump(), "[10.0,0.0]");
  for (std::size_t i = 1; i + 2 < p.size(); ++i) {  // the arc points lie on the circle round (5, 0), below it
    EXPECT_NEAR(std::hypot(p[i][0].get<double>() - 5, p[i][1].get<double>()), 5.0, 1e-9);
    EXPECT_LT(p[i][1].get<double>(), 0.0);
  }

  // Both forms of one drawing (open and closed, with arcs either way round) give equal paths.
  const std::vector<std::array<double, 3>> slot = {{0, 0, 0}, {40, 0, 1}, {40, 10, 0}, {0, 10, 1}};
  const std::vector<std::array<double, 3>> open_arc = {{5, 5, -0.4}, {20, 5, 2}, {30, 0, 0}};
  for (const auto& [v, closed] : {std::pair{slot, true}, std::pair{open_arc, false}, std::pair{slot, false}}) {
    EXPECT_EQ(paths(dxf(r12poly(v, closed))).dump(), paths(dxf(lwpoly(v, closed))).dump());
  }
  // A following entity ends the vertex list as SEQEND does.
  const std::string no_seqend = r12poly(slot, true);
  const std::string cut = no_seqend.substr(0, no_seqend.size() - std::string("0\nSEQEND\n").size());
  EXPECT_EQ(paths(dxf(cut + line(100, 0, 110, 0))).dump(), paths(dxf(lwpoly(slot, true) + line(100, 0, 110, 0))).dump());
  // A vertex that is no finite number spoils only its polyline.
  const auto bad = paths(dxf(r12poly({{0, 0, 0}, {std::nan(""), 0, 0}, {3, 3, 0}}, true) + line(0, 0, 5, 5)));
  EXPECT_EQ(bad["paths"].dump(), "[[[0.0,0.0],[5.0,5.0]]]");
  EXPECT_EQ(bad["warnings"].dump(), R"(["1 Element(e) mit ungültigen Zahlen (NaN/inf) übersprungen."])");
}

TEST(DxfRead, GroupPairsAreReadLeniently) {
  // CR LF and CR line ends, blanks around codes and values, lower-case names, a broken code
  // pair and unreadable numbers (0.0) do not stop the read.
  const std::string text =
      "  0\r\nsection\r\n  2\r\nentities\r\n  0\r\nline\r\nxx\r\n99\r\n 10\r\n 1.5 \r\n 20\r\nfoo\r\n11\r\n3\r\n21\r\n4\r\n"
      "0\rENDSEC\r0\rEOF";
  EXPECT_EQ(paths(text)["paths"].dump(), "[[[1.5,0.0],[3.0,4.0]]]");
}

// Non-finite numbers never reach the geometry: the entity is skipped with a warning.
TEST(DxfRead, NonFiniteNumbersAreSkipped) {
  const auto r = paths(dxf("0\nLINE\n10\nnan\n20\n0\n11\n1\n21\n1\n" + line(0, 0, 5, 5) +
                           "0\nARC\n10\n0\n20\n0\n40\n1e309\n50\n0\n51\n90\n" + lwpoly({{0, 0, 1e308}, {1, 0, 0}})));
  EXPECT_EQ(r["paths"].dump(), "[[[0.0,0.0],[5.0,5.0]]]");
  EXPECT_EQ(r["warnings"].dump(), R"(["3 Element(e) mit ungültigen Zahlen (NaN/inf) übersprungen."])");
}

TEST(DxfRead, LongChainsAreSimplified) {
  std::vector<std::array<double, 3>> v;
  for (int i = 0; i < 200; ++i) v.push_back({static_cast<double>(i), 10 + 0.001 * (i % 2), 0});
  const auto r = dxf_read::contour_from_dxf(dxf(lwpoly(v)));
  EXPECT_EQ(r["warnings"].dump(), R"(["Kontur von 200 auf 2 Punkte vereinfacht (Toleranz 0,02 mm)."])");
  EXPECT_EQ(r["points"].dump(), "[[20.002,0.0],[20.0,-199.0]]");
}

// Arcs and bulges become 15° chords as drawn, and the answer says so: how many arcs, and how far
// their chords lie from them at most (r·(1 − cos 7.5°) for a full 15° step).
TEST(DxfRead, ArcsReadAsChordsAreCountedWithTheirLargestDistance) {
  const std::string drawing = " mm vom Bogen — für genauere Bögen beim DXF-Export in kürzere Linien zerlegen.";
  EXPECT_NEAR(20 * (1 - std::cos(7.5 * M_PI / 180)), 0.1711, 5e-5);
  const std::pair<std::string, std::string> cases[] = {
      // An R20 boss as two half-circle ARCs.
      {arc(0, 0, 20, 0, 180) + arc(0, 0, 20, 180, 360), "2 Bögen als Sehnen übernommen: bis 0.171" + drawing},
      // A Ø30 bore as a closed LWPOLYLINE of two half-circle bulges.
      {lwpoly({{-15, 0, 1}, {15, 0, 1}}, true), "2 Bögen als Sehnen übernommen: bis 0.128" + drawing},
      // One arc of 20° in two steps of 10°, beside lines: 50·(1 − cos 5°).
      {line(0, 0, 10, 0) + arc(0, 0, 50, 350, 10), "1 Bogen als Sehnen übernommen: bis 0.190" + drawing},
      // Mixed: the polyline's straight segment is no arc, its half-circle bulge (R5) is one; an R10 quarter ARC.
      {lwpoly({{0, 0, 0}, {10, 0, 1}, {20, 0, 0}}) + arc(0, 0, 10, 0, 90),
       "2 Bögen als Sehnen übernommen: bis 0.086" + drawing},
  };
  for (const auto& [entities, want] : cases) EXPECT_EQ(paths(dxf(entities))["warnings"].dump(), Result::array({want}).dump());
  // Lines only, an arc whose chords stay within half a thousandth, and an arc with unusable numbers
  // (skipped with its own warning) say nothing of chords.
  EXPECT_EQ(paths(dxf(line(0, 0, 10, 0) + lwpoly({{0, 0, 0}, {5, 5, 0}})))["warnings"].dump(), "[]");
  EXPECT_EQ(paths(dxf(arc(0, 0, 0.05, 0, 90)))["warnings"].dump(), "[]");
  EXPECT_EQ(paths(dxf("0\nARC\n10\n0\n20\n0\n40\ninf\n50\n0\n51\n90\n"))["warnings"].dump(),
            R"(["1 Element(e) mit ungültigen Zahlen (NaN/inf) übersprungen."])");
}

// A turning contour counts only the arcs it is made of, and advises the corner radius of its rows.
TEST(DxfRead, TurningContourCountsItsOwnArcs) {
  // Ø20 from the face, an R5 fillet up to Ø30, on to the chuck; a large arc far off the contour.
  const auto r = dxf_read::contour_from_dxf(dxf(line(50, 10, 30, 10) + arc(30, 15, 5, 180, 270) + line(25, 15, 0, 15) +
                                                arc(200, 200, 50, 0, 90)));
  EXPECT_EQ(r["warnings"].dump(),
            R"(["1 Element(e) hängen nicht an der Kontur und wurden ignoriert.",)"
            R"("1 Bogen als Sehnen übernommen: bis 0.043 mm vom Bogen — für genaue Radien den Eckpunkt spitz )"
            R"(eintragen und unter Ecke den Radius wählen."])");
  EXPECT_EQ(r["points"].front().dump(), "[20.0,0.0]");
  EXPECT_EQ(r["points"].size(), 9u);  // the fillet as 6 chords
  const auto two = dxf_read::contour_from_dxf(dxf(line(50, 10, 30, 10) + arc(30, 15, 5, 180, 270) + line(25, 15, 15, 15) +
                                                  arc(15, 20, 5, 180, 270) + line(10, 20, 0, 20)));
  ASSERT_EQ(two["warnings"].size(), 1u);
  EXPECT_EQ(two["warnings"][0].get<std::string>().rfind("2 Bögen als Sehnen übernommen: bis 0.043 mm vom Bogen", 0), 0u);
}

// Chaining through the end-point index keeps the "first remaining path wins" order.
TEST(DxfRead, ChainingPrefersTheFirstMatchingPath) {
  std::vector<std::string> w;
  const std::vector<dxf_read::Path> ps = {
      {{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}, {{10, 0}, {10, 5}}, {{10, 0.005}, {20, 0}}, {{-5, 0}, {0, 0}}};
  const auto c = dxf_read::chain_paths(ps, w);
  // Path 3 (index 2) is the first to touch the end (10, 0); index 3 and 1 then no longer fit.
  ASSERT_EQ(c.points.size(), 4u);
  EXPECT_EQ(c.points.front().x, -5);
  EXPECT_EQ(c.points.back().y, 5);
  EXPECT_EQ(c.unattached, 2u);
}

TEST(DxfRead, WrittenHolePatternReadsBack) {
  const auto pts = holes::bolt_circle(80, 7, 15, 12.5, -3);
  const auto text = dxf_gen::holes_dxf(pts, 6.6);
  const auto r = dxf_read::circles_from_dxf(text);
  ASSERT_EQ(r["circles"].size(), pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(r["circles"][i]["x"].get<double>(), pts[i].x);
    EXPECT_EQ(r["circles"][i]["y"].get<double>(), pts[i].y);
    EXPECT_EQ(r["circles"][i]["r"].get<double>(), 3.3);
  }
  // The centre crosses read as lines through each hole.
  const auto lines = paths(text)["paths"];
  ASSERT_EQ(lines.size(), 2 * pts.size());
  EXPECT_NEAR((lines[0][0][0].get<double>() + lines[0][1][0].get<double>()) / 2, pts[0].x, 1e-6);
  EXPECT_EQ(r["warnings"].size(), 0u);
}

// Thousands of shuffled, partly reversed segments chain back into one line in order; many paths
// meeting in one point do not stall the index.
TEST(DxfRead, ManyShuffledSegmentsChain) {
  std::vector<dxf_read::Path> ps;
  for (int i = 0; i < 5000; ++i) {
    const dxf_read::Point a{i * 1.0, 10.0 + (i % 7)}, b{i + 1.0, 10.0 + ((i + 1) % 7)};
    ps.push_back(i % 3 ? dxf_read::Path{a, b} : dxf_read::Path{b, a});
  }
  std::swap(ps[0], ps[2500]);
  for (std::size_t i = 1; i < ps.size(); ++i) std::swap(ps[i], ps[1 + (i * 7919) % (ps.size() - 1)]);
  std::vector<std::string> w;
  const auto c = dxf_read::chain_paths(ps, w);
  EXPECT_EQ(c.unattached, 0u);
  ASSERT_EQ(c.points.size(), 5001u);
  for (std::size_t i = 1; i < c.points.size(); ++i) EXPECT_EQ(std::fabs(c.points[i].x - c.points[i - 1].x), 1.0);

  std::vector<dxf_read::Path> star;
  for (int i = 0; i < 20000; ++i) star.push_back({{0, 0}, {100 * std::cos(i * 0.001), 100 * std::sin(i * 0.001)}});
  w.clear();
  EXPECT_EQ(dxf_read::chain_paths(star, w).unattached, 19998u);
}

// The drawing as drawn beside its chords: lines as lines, ARCs and bulges as the arcs they are,
// end to end along each path, with ends exactly where the chords end.
TEST(DxfRead, DrawingKeepsArcsAsArcs) {
  const auto shown = [](const Result& pieces) {
    std::string s;
    for (const auto& e : pieces) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s %.4f,%.4f>%.4f,%.4f", e["type"].get<std::string>().c_str(), e["x1"].get<double>(),
                    e["y1"].get<double>(), e["x2"].get<double>(), e["y2"].get<double>());
      s += buf;
      if (e["type"] == "arc") {
        std::snprintf(buf, sizeof buf, " @%.4f,%.4f %s", e["cx"].get<double>(), e["cy"].get<double>(),
                      e["cw"].get<bool>() ? "cw" : "ccw");
        s += buf;
      }
      s += "; ";
    }
    return s;
  };
  const std::string r12_slot = "0\nPOLYLINE\n8\n0\n66\n1\n70\n1\n10\n0.0\n20\n0.0\n0\nVERTEX\n10\n0\n20\n0\n42\n-1\n"
                               "0\nVERTEX\n10\n10\n20\n0\n0\nSEQEND\n";
  const std::pair<const char*, std::string> cases[] = {
      {"line", line(1, 2, 3, 4)},
      {"arc of 90 degrees", arc(5, 5, 10, 0, 90)},
      {"arc over 0 degrees", arc(0, 0, 2, 270, 90)},
      {"full circle as two halves", arc(1, 1, 3, 30, 390)},
      {"arc of no radius", arc(7, 7, 0, 0, 90)},
      {"arc too short for one", arc(0, 0, 100, 0, 0.0000001)},
      {"bulges both ways and straight, closed", lwpoly({{0, 0, 1}, {2, 0, 0}, {2, 2, -0.5}, {0, 2, 0}}, true)},
      {"R12 vertices with a bulge, closed", r12_slot},
  };
  const char* const want[] = {
      "line 1.0000,2.0000>3.0000,4.0000; ",
      "arc 15.0000,5.0000>5.0000,15.0000 @5.0000,5.0000 ccw; ",
      "arc -0.0000,-2.0000>0.0000,2.0000 @0.0000,0.0000 ccw; ",
      "arc 3.5981,2.5000>-1.5981,-0.5000 @1.0000,1.0000 ccw; arc -1.5981,-0.5000>3.5981,2.5000 @1.0000,1.0000 ccw; ",
      "line 7.0000,7.0000>7.0000,7.0000; ",
      "line 100.0000,0.0000>100.0000,0.0000; ",
      "arc 0.0000,0.0000>2.0000,0.0000 @1.0000,0.0000 ccw; line 2.0000,0.0000>2.0000,2.0000; "
      "arc 2.0000,2.0000>0.0000,2.0000 @1.0000,2.7500 cw; line 0.0000,2.0000>0.0000,0.0000; ",
      "arc 0.0000,0.0000>10.0000,0.0000 @5.0000,0.0000 cw; line 10.0000,0.0000>0.0000,0.0000; ",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Result drawing = dxf_read::drawing_from_dxf(dxf(cases[i].second));
    EXPECT_EQ(shown(drawing["pieces"]), want[i]) << cases[i].first;
    // The paths are those the page always got, and each path's pieces run from its first point to its last.
    EXPECT_EQ(drawing["paths"], paths(dxf(cases[i].second))["paths"]) << cases[i].first;
    const auto& path = drawing["paths"][0];
    EXPECT_EQ(drawing["pieces"].front()["x1"], path.front()[0]) << cases[i].first;
    EXPECT_EQ(drawing["pieces"].back()["y2"], path.back()[1]) << cases[i].first;
  }
  // The notice about chords is for the paths alone; the other warnings hold for the pieces too.
  const Result boss = dxf_read::drawing_from_dxf(dxf(arc(0, 0, 20, 0, 180) + "0\nSPLINE\n8\n0\n"));
  EXPECT_EQ(boss["warnings"].size(), 2u);
  EXPECT_EQ(boss["piece_warnings"], Result::array({boss["warnings"][0]}));
  EXPECT_EQ(boss["warnings"][0], "1 nicht unterstützte Elemente übersprungen (CIRCLE/SPLINE) — bitte als Linien/Bögen zeichnen.");
  // An ARC runs counter-clockwise whichever way its outline was drawn: the file gives it no way.
  // Lines and bulges run as drawn.
  const Result ways = dxf_read::drawing_from_dxf(
      dxf(line(0, 0, 1, 0) + arc(1, 1, 3, 30, 390) + lwpoly({{0, 0, 1}, {2, 0, 0}}, false) + arc(5, 5, 10, 0, 90)));
  EXPECT_EQ(ways["wayless"], Result::array({1, 2, 4}));
}
