/*
 * Tests the milling path builders, which return `MillPathOp` values made of Z layers of rapid,
 * feed and arc moves, and the `render_mill` step that turns a `MillJob` of those operations into
 * dialect text. Coordinates are compared exactly against values given to four decimals, so the
 * builders' rounding is part of what is checked. Refusals are matched by their full message,
 * including those that bound the program size before any moves are built. A final test renders one
 * mixed job in every post listed by `MILL_POSTS`.
 */
#include <gtest/gtest.h>

#include <functional>

#include "calc/common/text.hpp"
#include "calc/nc/writers/millpath.hpp"
#include "support/error_of.hpp"

namespace mp = werkkalk::millpath;
namespace pp = werkkalk::postproc;
using werkkalk::tdata::error_of;
using Kind = pp::MillMove::Kind;

namespace {

// Collects each layer's Z so that depth stepping can be compared as one vector.
std::vector<double> zs(const pp::MillPathOp& op) {
  std::vector<double> out;
  for (const auto& l : op.layers) out.push_back(l.z);
  return out;
}

}  // namespace

TEST(Millpath, Feeds) {
  // For 10 mm at 220, 220000/(π·10) = 7002.8 is truncated to 7002, but the feed 7002.8·0.08·3 =
  // 1680.7 uses the unrounded speed. For 1 mm the speed is held at 24000, and the feed
  // 24000·0.01·2 = 480 follows the held value.
  EXPECT_EQ(mp::feeds(10, 220, 0.08, 3), (std::pair<std::int64_t, double>{7002, 1680.7}));
  EXPECT_EQ(mp::feeds(1, 400, 0.01, 2), (std::pair<std::int64_t, double>{24000, 480.0}));
  EXPECT_EQ(error_of([] { mp::feeds(0, 220, 0.08, 3); }), "Werkzeug-Ø muss > 0 sein");
}

TEST(Millpath, FaceRows) {
  // Depth 2 in steps of 1 gives the layers −1 and −2; the rows run from x −80 to 80, past both
  // edges of the 100 mm stock.
  const auto op = mp::face(100, 100, 2, 50, 1, 1000, 600);
  EXPECT_EQ(op.label, "PLANFRAESEN D50");
  EXPECT_EQ(op.tool, "PLANFRAESER D50");
  EXPECT_EQ(op.f_plunge, 300.0);
  EXPECT_TRUE(op.off_part);
  EXPECT_EQ(op.plunge_xy, (std::pair<double, double>{-80, 30}));
  EXPECT_EQ(zs(op), (std::vector<double>{-1, -2}));
  const auto& m = op.layers[0].moves;
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].kind, Kind::rapid);
  // The first move is a rapid to the start of the first row; then feeds zig-zag along y 30, 0 and
  // −30, alternating direction.
  const double want[6][2] = {{-80, 30}, {80, 30}, {80, 0}, {-80, 0}, {-80, -30}, {80, -30}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(m[k].x, want[k][0]) << k;
    EXPECT_EQ(m[k].y, want[k][1]) << k;
    if (k > 0) {
      EXPECT_EQ(m[k].kind, Kind::feed) << k;
    }
  }
  // A narrow stock under a big cutter: one row at y 0.
  const auto one = mp::face(60, 40, 1, 50, 1, 1000, 600);
  // A single row means one rapid to its start and one feed across.
  ASSERT_EQ(one.layers[0].moves.size(), 2u);
  EXPECT_EQ(one.layers[0].moves[0].x, -60);
  EXPECT_EQ(one.layers[0].moves[1].x, 60);
  EXPECT_EQ(one.layers[0].moves[1].y, 0);
}

TEST(Millpath, RectPocketRings) {
  // Depth 8 in steps of at most 3 is split into ⌈8/3⌉ = 3 equal layers of 2.6667.
  const auto op = mp::rect_pocket(0, 0, 60, 40, 8, 10, 3, 3000, 600);
  EXPECT_EQ(op.label, "RECHTECKTASCHE 60X40 T8");
  EXPECT_EQ(op.tool, "SCHAFTFRAESER D10");
  EXPECT_EQ(op.f_plunge, 200.0);
  EXPECT_EQ(zs(op), (std::vector<double>{-2.6667, -5.3333, -8.0}));
  EXPECT_EQ(op.note, "Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst vorbohren.");
  const auto& m = op.layers[0].moves;
  // Five rings of five moves each; ring k has corners at ±5(k+1), ±3(k+1), so the last ring
  // reaches ±25, ±15, which is half of 60×40 less the 5 mm tool radius.
  ASSERT_EQ(m.size(), 25u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(m[5 * k].x, -5.0 * (k + 1));
    EXPECT_EQ(m[5 * k].y, -3.0 * (k + 1));
    EXPECT_EQ(m[5 * k + 2].x, 5.0 * (k + 1));
    EXPECT_EQ(m[5 * k + 2].y, 3.0 * (k + 1));
  }
  // Each ring follows the previous one at depth, so no move in the layer is a rapid.
  for (const auto& mv : m) EXPECT_EQ(mv.kind, Kind::feed);

  // With a 0.5 finishing allowance the last wall ring still sits at nominal ±25, ±15; the ring
  // before it stops 0.5 short, at 24.5, 14.5.
  const auto fin = mp::rect_pocket(0, 0, 60, 40, 8, 10, 3, 3000, 600, 0.6, 0.5);
  const auto& fm = fin.layers[0].moves;
  EXPECT_EQ(fm[fm.size() - 3].x, 25);
  EXPECT_EQ(fm[fm.size() - 3].y, 15);
  EXPECT_EQ(fm[fm.size() - 8].x, 24.5);
  EXPECT_EQ(fm[fm.size() - 8].y, 14.5);
  EXPECT_EQ(fin.note, *op.note + " Schlichtaufmaß 0.5 mm bleibt beim Schruppen stehen, letzte Wandbahn = Nennmaß.");
}

TEST(Millpath, CircPocketCircles) {
  const auto op = mp::circ_pocket(10, -5, 40, 4, 10, 4, 3000, 600, 0.6, 1);
  EXPECT_EQ(op.label, "KREISTASCHE D40 T4");
  // r_max 15, roughing to 14 in ⌈14/6⌉ = 3 circles, then the wall circle.
  const auto& m = op.layers[0].moves;
  // Each circle takes three moves: a feed out to the right, then two half arcs.
  ASSERT_EQ(m.size(), 12u);
  const double radii[4] = {4.6667, 9.3333, 14, 15};
  const double right[4] = {14.6667, 19.3333, 24, 25}, left[4] = {5.3333, 0.6667, -4, -5};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m[3 * k].kind, Kind::feed);
    EXPECT_EQ(m[3 * k].x, right[k]);
    EXPECT_EQ(m[3 * k + 1].kind, Kind::arc);
    EXPECT_FALSE(m[3 * k + 1].cw);
    EXPECT_EQ(m[3 * k + 1].x, left[k]);
    EXPECT_EQ(m[3 * k + 1].i, -radii[k]);
    EXPECT_EQ(m[3 * k + 2].i, radii[k]);
    EXPECT_EQ(m[3 * k + 2].y, -5);
  }
}

TEST(Millpath, IslandNoteInAFanucComment) {
  // The note's "(kein Schnitt)" would close the Fanuc comment early; the ";" comments keep it.
  const pp::MillJob job{{mp::rect_pocket_island(0, 0, 80, 60, 5, 0, 0, 20, 20, 10, 5, 3000, 600)}};
  const auto fanuc = werkkalk::text::splitlines(pp::render_mill("fanuc", job));
  EXPECT_EQ(fanuc[5],
            "(Insel bleibt stehen; ueber die Insel wird hochgezogen kein Schnitt. Mehrere Eintauchpunkte - zentrisch "
            "schneidenden Fraeser nutzen oder vorbohren. VOR dem Lauf im Simulator und Einzelsatz pruefen.)");
  for (const auto& line : fanuc) {
    if (line.find('(') != std::string::npos) {
      // `find` returns the first ')', so it must be the line's last character; no ')' may appear
      // earlier inside a comment.
      EXPECT_EQ(line.find(')'), line.size() - 1) << line;
    }
  }
  const auto siemens = werkkalk::text::splitlines(pp::render_mill("siemens", job));
  // Siemens ';' comments keep the note's parentheses unchanged.
  EXPECT_NE(siemens[5].find("hochgezogen (kein Schnitt)."), std::string::npos);
}

TEST(Millpath, IslandRows) {
  const auto op = mp::rect_pocket_island(0, 0, 80, 60, 5, 0, 0, 20, 20, 10, 5, 3000, 600);
  EXPECT_EQ(op.label, "RECHTECKTASCHE 80X60 MIT INSEL 20X20 T5");
  // Plunge in the corner at ±(40 − 5), ±(30 − 5), the half sizes less the tool radius.
  EXPECT_EQ(op.plunge_xy, (std::pair<double, double>{-35, -25}));
  ASSERT_EQ(op.layers.size(), 1u);
  const auto& m = op.layers[0].moves;
  // Two zig-zag rows, six rows of two spans, two zig-zag rows, then the two loops.
  ASSERT_EQ(m.size(), 4u + 24u + 4u + 10u);
  EXPECT_EQ(m[0].kind, Kind::rapid);
  EXPECT_EQ(m[0].x, -35);
  EXPECT_EQ(m[0].y, -25);
  EXPECT_EQ(m[2].kind, Kind::feed);  // zig-zag: no lift
  EXPECT_EQ(m[2].x, 35);
  EXPECT_EQ(m[3].x, -35);
  // Ten rows from −25 to 25 are spaced 50/9 = 5.5556 apart, so the second row lies at −19.4444.
  EXPECT_EQ(m[2].y, -19.4444);
  // A row that crosses the island feeds from −35 to −15, makes a rapid to 15 and feeds on to 35;
  // ±15 is the 10 mm half island plus the 5 mm tool radius.
  const auto span = [&](std::size_t k, double y) {
    EXPECT_EQ(m[k].kind, Kind::rapid);
    EXPECT_EQ(m[k].x, -35);
    EXPECT_EQ(m[k + 1].x, -15);
    EXPECT_EQ(m[k + 2].kind, Kind::rapid);
    EXPECT_EQ(m[k + 2].x, 15);
    EXPECT_EQ(m[k + 3].x, 35);
    EXPECT_EQ(m[k].y, y);
  };
  span(4, -13.8889);
  span(24, 13.8889);
  EXPECT_EQ(m[28].kind, Kind::rapid);  // first full row after the island is entered by a rapid
  EXPECT_EQ(m[30].kind, Kind::feed);
  EXPECT_EQ(m[31].y, 25);
  EXPECT_EQ(m[32].kind, Kind::rapid);
  EXPECT_EQ(m[32].x, -35);
  EXPECT_EQ(m[34].x, 35);
  EXPECT_EQ(m[34].y, 25);
  // The closing loop round the island runs at ±15, the same clearance that the split rows use.
  EXPECT_EQ(m[37].x, -15);
  EXPECT_EQ(m[37].y, -15);
  EXPECT_EQ(m[39].x, 15);
  EXPECT_EQ(m[39].y, 15);
}

TEST(Millpath, BoltCircle) {
  // Six holes on Ø80 starting at angle 0 lie 60° apart from (40, 0).
  const auto op = mp::bolt_circle(0, 0, 80, 6, 0, 6.8, 15, 1000, 150);
  EXPECT_EQ(op.label, "LOCHKREIS 6X D6.8 T15");
  EXPECT_EQ(op.tool, "BOHRER D6.8");
  const std::vector<std::pair<double, double>> want = {{40, 0},      {20, 34.641},   {-20, 34.641},
                                                       {-40, 0},     {-20, -34.641}, {20, -34.641}};
  EXPECT_EQ(op.positions, want);
  EXPECT_FALSE(op.peck.has_value());
  EXPECT_EQ(op.r_plane, 2.0);
  EXPECT_EQ(op.safe_z, 5.0);
  // Depth 30 with Ø6.8 gives a peck of 20.4, three drill diameters; depth 60 with Ø10 gives 25, as
  // the next line shows.
  EXPECT_EQ(mp::bolt_circle(0, 0, 80, 6, 0, 6.8, 30, 1000, 150).peck, 20.4);
  EXPECT_EQ(mp::bolt_circle(0, 0, 80, 6, 0, 10, 60, 1000, 150).peck, 25.0);
}

TEST(Millpath, Refusals) {
  // Each case pairs a builder call with the exact message it must raise.
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] { mp::rect_pocket(0, 0, 10, 40, 8, 10, 3, 1, 1); },
       "Tasche 10×40 ist schmaler als der Fräser (Ø10) — kleineres Werkzeug wählen."},
      {[] { mp::rect_pocket(0, 0, 60, 40, 8, 10, 3, 1, 1, 0.6, 15); },
       "Schlichtaufmaß 15 mm ist zu groß für diese Tasche — kleiner als 15 mm wählen."},
      {[] { mp::rect_pocket(0, 0, 60, 40, 0, 10, 3, 1, 1); }, "Tiefe und Zustellung müssen > 0 sein"},
      {[] { mp::face(100, 100, 1, 50, 0, 1, 1); }, "Tiefe und Zustellung müssen > 0 sein"},
      {[] { mp::circ_pocket(0, 0, 10, 5, 10, 3, 1, 1); },
       "Kreistasche Ø10 ist kleiner als der Fräser (Ø10) — kleineres Werkzeug wählen."},
      {[] { mp::circ_pocket(0, 0, 30, 5, 10, 3, 1, 1, 0.6, 10); },
       "Schlichtaufmaß 10 mm ist zu groß für diese Kreistasche — kleiner als 10 mm wählen."},
      {[] { mp::rect_pocket_island(0, 0, 80, 60, 5, 0, 0, 0, 20, 10, 5, 1, 1); }, "Insel-Maße müssen größer 0 sein."},
      {[] { mp::rect_pocket_island(0, 0, 80, 60, 5, 30, 0, 20, 20, 10, 5, 1, 1); },
       "Insel liegt außerhalb der Tasche oder berührt die Wand."},
      // A gap of 6 mm beside the island: the island loop of a Ø10 would cut 4 mm into the wall.
      {[] { mp::rect_pocket_island(0, 0, 80, 60, 5, 24, 0, 20, 20, 10, 5, 1, 1); },
       "Spalt zwischen Insel und Taschenwand (6 mm) ist schmaler als der Fräser (Ø10) — kleineres Werkzeug wählen."},
      {[] { mp::rect_pocket_island(0, 0, 80, 60, 5, 0, 0, 20, 20, 10, 5, 1, 1, 0.6, 25); },
       "Schlichtaufmaß 25 mm ist zu groß für diese Tasche."},
      {[] { mp::bolt_circle(0, 0, 80, 0, 0, 6.8, 15, 1, 1); }, "Lochkreis: Anzahl, Lochkreis-Ø und Bohrer-Ø prüfen."},
      {[] { mp::bolt_circle(0, 0, 80, 6, 0, 0, 15, 1, 1); }, "Lochkreis: Anzahl, Lochkreis-Ø und Bohrer-Ø prüfen."},
      {[] { mp::bolt_circle(0, 0, 80, 6, 0, 6.8, 0, 1, 1); }, "Bohrtiefe muss > 0 sein."},
      {[] { mp::rect_pocket(0, 0, 60, 40, 8, 0, 3, 1, 1); }, "Werkzeug-Ø muss > 0 sein"},
      {[] { mp::rect_pocket(0, 0, 60, 40, 8, 10, 3, 1, 1, 0); }, "Seitliche Zustellung muss > 0 sein."},
      {[] { mp::circ_pocket(NAN, 0, 30, 5, 10, 3, 1, 1); }, "Maße müssen endliche Zahlen sein."},
      // Bounded work: a kilometre face with 0.1 µm layers is refused before anything is built.
      {[] { mp::face(1e6, 1e6, 1000, 10, 1e-4, 1, 1); },
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
      {[] { mp::circ_pocket(0, 0, 1e9, 5, 1, 3, 1, 1); },
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
  };
  // Each call must raise its message exactly; `error_of` returns "<no error>" when nothing is
  // raised.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message);
  // A gap exactly as wide as the tool is fine.
  EXPECT_EQ(error_of([] { mp::rect_pocket_island(0, 0, 80, 60, 5, 20, 0, 20, 20, 10, 5, 1, 1); }), "<no error>");
}

TEST(Millpath, JobRendersInEveryDialect) {
  // One job holds a face, a rectangular pocket, a circular pocket and a drilled bolt circle with
  // pecking.
  pp::MillJob job{{mp::face(100, 80, 1, 50, 1, 1000, 600), mp::rect_pocket(0, 0, 60, 40, 8, 10, 3, 3000, 600),
                   mp::circ_pocket(0, 0, 30, 5, 10, 3, 3000, 600),
                   mp::bolt_circle(0, 0, 80, 6, 0, 6.8, 30, 1000, 150)}};
  // Every post that `MILL_POSTS` lists must render the job to non-empty text.
  for (const auto& d : pp::MILL_POSTS()) EXPECT_FALSE(pp::render_mill(d, job).empty()) << d;
}
