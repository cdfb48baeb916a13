#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "calc/common/text.hpp"
#include "calc/nc/shapes/dropcutter.hpp"
#include "calc/nc/writers/cam3d.hpp"
#include "support/cam_models.hpp"
#include "support/digest_rows.hpp"
#include "support/error_of.hpp"
#include "support/first_difference.hpp"

namespace c3 = werkkalk::cam3d;
namespace pp = werkkalk::postproc;
namespace dc = werkkalk::dropcutter;
namespace cam = werkkalk::tdata::cam;
using werkkalk::tdata::error_of;

namespace {

void put_u32(std::string& s, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}
void put_f32(std::string& s, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put_u32(s, bits);
}

// Binary STL with `count` in the header and the given triangles as records.
std::string binary(const std::vector<c3::Triangle>& tris, std::uint32_t count, const std::string& header = "bin") {
  std::string s = header;
  s.resize(80, ' ');
  put_u32(s, count);
  for (const auto& t : tris) {
    for (int k = 0; k < 3; ++k) put_f32(s, 0);
    for (const auto& v : t) put_f32(s, static_cast<float>(v.x)), put_f32(s, static_cast<float>(v.y)),
        put_f32(s, static_cast<float>(v.z));
    s += std::string(2, '\0');
  }
  return s;
}

// A square plate of size a × a at height h, as two triangles.
std::vector<c3::Triangle> plate(double a, double h) {
  return {{{{0, 0, h}, {a, 0, h}, {a, a, h}}}, {{{0, 0, h}, {a, a, h}, {0, a, h}}}};
}

// A block 10 × 10 × 10 standing on a 40 × 40 floor at z 0.
std::vector<c3::Triangle> block_on_floor() {
  std::vector<c3::Triangle> tris = plate(40, 0);
  for (auto t : plate(10, 10)) {
    for (auto& v : t) v.x += 15, v.y += 15;
    tris.push_back(t);
  }
  return tris;
}

std::string ascii(std::size_t n) {
  std::string s = "solid t\n";
  for (std::size_t k = 0; k < n; ++k)
    s += " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   VERTEX 0 1 0.5\n  endloop\n endfacet\n";
  return s + "endsolid t\n";
}

}  // namespace

TEST(Stl, BinaryCountAgainstSize) {
  const auto tris = plate(10, 1);
  EXPECT_EQ(c3::read_stl(binary(tris, 2)).size(), 2u);
  EXPECT_EQ(c3::read_stl(binary(tris, 2) + "trailing").size(), 2u);
  EXPECT_EQ(c3::read_stl(binary(tris, 1)).size(), 1u);
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(tris, 3)); }), "Binär-STL: Dreieckszahl passt nicht zur Dateigröße.");
  // A forged count of four billion is refused by the size check, before anything is allocated.
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(tris, 0xffffffffu)); }),
            "Binär-STL: Dreieckszahl passt nicht zur Dateigröße.");
  EXPECT_EQ(error_of([&] { c3::read_stl(binary({}, 0)); }), "Keine Dreiecke im STL gefunden (binär oder ASCII).");
  std::vector<c3::Triangle> many(200001, plate(1, 0)[0]);
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(many, 200001)); }),
            "STL hat 200001 Dreiecke — Limit 200000. Bitte im CAD dezimieren.");
  // A binary file whose header starts with "solid" is taken for ASCII and has no vertex lines.
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(tris, 2, "solid part")); }),
            "Keine Dreiecke im STL gefunden (binär oder ASCII).");
  const auto back = c3::read_stl(binary(tris, 2));
  EXPECT_EQ(back[1][2].y, 10);
  EXPECT_EQ(back[1][2].z, 1);
}

TEST(Stl, Ascii) {
  const auto tris = c3::read_stl(ascii(2));
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0][2].z, 0.5);
  // Vertices count in threes whatever the facet lines say; a short file is ASCII too.
  EXPECT_EQ(c3::read_stl("solid x\nvertex 1 2 3\nvertex 4,5 6\nvertex 1 1 1\n vertex 0 0 0\nvertex 9 9 9")
                .size(),
            1u);
  EXPECT_EQ(c3::read_stl(ascii(200000)).size(), 200000u);
  EXPECT_EQ(error_of([] { c3::read_stl(ascii(200001)); }), "STL über 200000 Dreiecke — bitte im CAD dezimieren.");
  EXPECT_EQ(error_of([] { c3::read_stl("solid x\nendsolid x\n"); }), "Keine Dreiecke im STL gefunden (binär oder ASCII).");
  EXPECT_EQ(error_of([] { c3::read_stl("solid\nvertex 0 0 0\nvertex 1 0 abc\nvertex 0 1 0\n"); }),
            "STL Zeile 3: Zahl 'abc' nicht lesbar.");
}

TEST(Stl, AsciiLinesAndWordsOfEveryKind) {
  // Every line break of str.splitlines() counts a line (CR LF once); white space of str.split()
  // separates words, NBSP and the ideographic space included; a fifth word or "vertexx" is no vertex.
  const auto tris = c3::read_stl(
      "vertex\xC2\xA0" "1 2 3\n\x1FVeRtEx\t4 5 6\x0Bvertex 7\xE3\x80\x80" "8 9\x0Cvertex 1 2 3 4\nvertexx 1 2 3\n"
      "vertex 0 0 1");
  ASSERT_EQ(tris.size(), 1u);
  EXPECT_EQ(tris[0][1].x, 4);
  EXPECT_EQ(tris[0][2].y, 8);
  const struct {
    std::string data;
    const char* message;
  } cases[] = {
      {"solid\r\nvertex 0 0 0\rvertex 1 0 0\x1Cvertex 0 1 x\n", "STL Zeile 4: Zahl 'x' nicht lesbar."},
      {"solid\xC2\x85vertex 0 0 0\xE2\x80\xA8vertex 1 0 0\xE2\x80\xA9\x1D\x1Evertex 0 1 bad",
       "STL Zeile 6: Zahl 'bad' nicht lesbar."},
      {"vertex 0 0 0\nvertex 0 0 0\n vertex 1 2 3\xFF\n", "STL Zeile 3: Zahl '3\uFFFD' nicht lesbar."},
      {"vertex 0 0 0\nvertex 0 0 0\n vertex 1 -inf 3\n",
       "STL enthält ungültige Koordinaten (nan/inf) in Zeile 3 — Modell im CAD neu exportieren."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { c3::read_stl(c.data); }), c.message);
}

TEST(Stl, NonFiniteCoordinatesRefused) {
  EXPECT_EQ(error_of([] { c3::read_stl("solid\nvertex 0 0 0\nvertex 1 0 nan\nvertex 0 1 0\n"); }),
            "STL enthält ungültige Koordinaten (nan/inf) in Zeile 3 — Modell im CAD neu exportieren.");
  EXPECT_EQ(error_of([] { c3::read_stl("solid\nvertex 0 0 0\nvertex 1 0 1e999\nvertex 0 1 0\n"); }),
            "STL enthält ungültige Koordinaten (nan/inf) in Zeile 3 — Modell im CAD neu exportieren.");
  auto tris = plate(10, 1);
  tris[1][0].x = std::numeric_limits<double>::infinity();
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(tris, 2)); }),
            "STL enthält ungültige Koordinaten (nan/inf) in Dreieck 2 — Modell im CAD neu exportieren.");
  // Far beyond any machine: the path words would leave the exact range of a double.
  tris[1][0].x = 0;
  tris[0][2].z = -2e9;
  EXPECT_EQ(error_of([&] { c3::read_stl(binary(tris, 2)); }),
            "STL enthält Koordinaten über ±1000000000 mm in Dreieck 1 — Modell und Einheit im CAD prüfen.");
  EXPECT_EQ(error_of([] { c3::read_stl("solid\nvertex 0 0 0\nvertex 1e9 0 0\nvertex 0 1.5e9 0\n"); }),
            "STL enthält Koordinaten über ±1000000000 mm in Zeile 4 — Modell und Einheit im CAD prüfen.");
}

TEST(Cam3d, AutoStep) {
  EXPECT_EQ(c3::auto_step(plate(100, 0), 6), 0.75);
  EXPECT_EQ(c3::auto_step(plate(1000, 0), 6), 1.125);
  // A wish below the smallest step is raised to 0.2 first, then grown by 1.5 as needed.
  EXPECT_EQ(c3::auto_step(plate(10, 0), 6, 0.1), 0.2);
  EXPECT_EQ(c3::auto_step(plate(100, 0), 6, 0.1), 0.3);
  EXPECT_EQ(c3::auto_step(plate(100, 0), 6, 0.0), 0.75);
  const c3::Heightmap hm(plate(100, 0), 0.75);
  EXPECT_EQ(hm.nx, 135);
  EXPECT_EQ(hm.ny, 135);
  EXPECT_EQ(error_of([] { c3::auto_step(plate(100, 0), 0); }), "Werkzeug-Ø muss > 0 sein");
  // A model of a kilometre with a wished fine step still ends on a grid within the limit.
  const double step = c3::auto_step(plate(1e6, 0), 0.5, 0.2);
  EXPECT_NO_THROW(c3::Heightmap(plate(1e6, 0), step));
}

TEST(Cam3d, HeightmapSamplesTopSurface) {
  // A ramp from z 0 at x 0 to z 10 at x 10, above a floor at z −5 that is wider than the ramp.
  std::vector<c3::Triangle> tris = {{{{0, 0, 0}, {10, 0, 10}, {10, 10, 10}}}, {{{0, 0, 0}, {10, 10, 10}, {0, 10, 0}}},
                                    {{{0, 0, -5}, {20, 0, -5}, {20, 10, -5}}}, {{{0, 0, -5}, {20, 10, -5}, {0, 10, -5}}},
                                    {{{20, 0, -5}, {20, 0, 10}, {20, 10, 10}}}};  // vertical face: skipped
  const c3::Heightmap hm(tris, 1.0);
  EXPECT_EQ(hm.nx, 21);
  EXPECT_EQ(hm.ny, 11);
  EXPECT_EQ(hm.z_min, -5);
  EXPECT_EQ(hm.z_max, 10);
  EXPECT_EQ(hm.cx, 10);
  EXPECT_DOUBLE_EQ(hm.at(3, 4), 3.0);
  EXPECT_DOUBLE_EQ(hm.at(10, 0), 10.0);
  EXPECT_EQ(hm.at(15, 5), -5.0);
  // Outside every triangle: z_min.
  const c3::Heightmap small({{{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}}, {{{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}}}, 1.0);
  EXPECT_EQ(small.at(3, 0), 0.0);
  EXPECT_EQ(small.at(0, 0), 2.0);
}

TEST(Cam3d, ToolMapDilates) {
  // A single peak point 5 high on a flat plate; a flat Ø4 keeps its tip at 5 within 2 mm.
  std::vector<c3::Triangle> tris = plate(20, 0);
  tris.push_back({{{10, 10, 5}, {10.5, 10, 0}, {10, 10.5, 0}}});
  const c3::Heightmap hm(tris, 1.0);
  const auto flat = hm.tool_map(4, false);
  const auto ball = hm.tool_map(4, true);
  const auto at = [&](const std::vector<double>& m, int ix, int iy) { return m[static_cast<std::size_t>(ix * hm.ny + iy)]; };
  EXPECT_EQ(at(flat, 12, 10), 5.0);
  EXPECT_EQ(at(flat, 13, 10), 0.0);
  EXPECT_EQ(at(flat, 10, 10), 5.0);
  // Ball at 2 mm from the peak: not the peak on the rim (tip 3.0) but the steep edge running
  // down from it along the row rests on the sphere just below the peak.
  EXPECT_NEAR(at(ball, 12, 10), 2 * std::sqrt(101.0) - 17, 1e-9);
  EXPECT_DOUBLE_EQ(at(ball, 11, 10), 5.0 - (2 - std::sqrt(3.0)));
  EXPECT_EQ(error_of([&] { hm.tool_map(-1, true); }), "Werkzeug-Ø muss > 0 sein");
  EXPECT_EQ(error_of([&] { hm.tool_map(5000, true); }),
            "Modell zu fein für dieses Werkzeug (Raster × Footprint zu groß) — größere Rasterweite oder kleineres "
            "Modell wählen.");
}

TEST(Cam3d, FlatPlatePaths) {
  const c3::Heightmap hm(plate(100, 7), 0.75);
  const auto rough = c3::rough_paths(hm, 10, 2, 0.3, 5000, 900);
  ASSERT_EQ(rough.size(), 1u);
  EXPECT_EQ(rough[0].label, "SCHRUPPEN EBENE 1/1 Z+0.00");
  EXPECT_EQ(rough[0].tool, "SCHAFTFRAESER D10");
  EXPECT_EQ(rough[0].f_plunge, 300.0);
  EXPECT_EQ(rough[0].safe_z, 5.0);
  // Each flat row thins to its two end points; zig-zag and centred on the model.
  ASSERT_EQ(rough[0].points.size(), 2u * 135u);
  for (const auto& p : rough[0].points) EXPECT_EQ(p.z, 0.3);
  EXPECT_EQ(rough[0].points[0].x, -50);
  EXPECT_EQ(rough[0].points[1].x, 50.5);  // the grid runs on to whole steps past the model
  EXPECT_EQ(rough[0].points[2].x, 50.5);
  EXPECT_EQ(rough[0].points[2].y, -49.25);
  const auto fin = c3::finish_path(hm, 6, 8000, 1200);
  EXPECT_EQ(fin.label, "SCHLICHTEN PARALLELBAHNEN");
  EXPECT_EQ(fin.tool, "KUGELFRAESER D6");
  for (const auto& p : fin.points) EXPECT_EQ(p.z, 0);
}

namespace {

// Deepest a path passes below the exact tip height plus `lift` (relative to the model's top), at
// its points and every 0.01 mm along its moves. Positive: it cuts into the part.
struct Gouge {
  double at_points = -1e300, along_moves = -1e300;
};
Gouge gouge(const c3::Heightmap& hm, const pp::MillPath3dOp& op, bool ball, double d, double lift) {
  dc::Probe probe;
  const auto exact = [&](double x, double y) {
    const double tip = ball ? hm.surface().drop(dc::BallNose{d / 2}, x + hm.cx, y + hm.cy, probe)
                            : hm.surface().drop(dc::FlatEnd{d / 2}, x + hm.cx, y + hm.cy, probe);
    return tip + lift - hm.z_max;
  };
  Gouge g;
  for (std::size_t k = 0; k < op.points.size(); ++k) {
    const auto& p = op.points[k];
    g.at_points = std::max(g.at_points, exact(p.x, p.y) - p.z);
    if (k + 1 == op.points.size()) break;
    const auto& q = op.points[k + 1];
    const int n = static_cast<int>(std::ceil(std::hypot(q.x - p.x, q.y - p.y) / 0.01));
    for (int j = 1; j < n; ++j) {
      const double t = static_cast<double>(j) / n;
      const double dip = exact(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t) - (p.z + (q.z - p.z) * t);
      g.along_moves = std::max(g.along_moves, dip);
    }
  }
  return g;
}

}  // namespace

TEST(Cam3d, PathsNeverCutIntoThePart) {
  // Coarse grids, so walls, ridges and peaks fall between grid points: every point at or above
  // the exact height (within the 3-decimal words), no move more than 0.01 below it, roughing
  // keeping its allowance.
  const struct {
    const char* name;
    std::vector<c3::Triangle> tris;
    double step;
  } models[] = {
      {"walls", cam::block_with_walls(), 1.0}, {"peak", cam::peak(), 1.0},   {"ridge", cam::ridge(), 0.75},
      {"plane", cam::sloped_plane(), 1.5},     {"block", block_on_floor(), 0.7},
  };
  for (const auto& m : models) {
    const c3::Heightmap hm(m.tris, m.step);
    const auto fin = c3::finish_path(hm, 6, 8000, 1200);
    const Gouge gf = gouge(hm, fin, true, 6, 0);
    EXPECT_LE(gf.at_points, 0.0005 + 1e-9) << m.name;
    EXPECT_LE(gf.along_moves, 0.01) << m.name;
    for (const auto& level : c3::rough_paths(hm, 6, 3, 0.3, 5000, 900)) {
      const Gouge gr = gouge(hm, level, false, 6, 0.3);
      EXPECT_LE(gr.at_points, 0.0005 + 1e-9) << m.name << " " << level.label;
      EXPECT_LE(gr.along_moves, 0.01) << m.name << " " << level.label;
    }
  }
}

TEST(Cam3d, ExtraPointsOnlyWhereAMoveWouldCut) {
  // Along a row past the peak the ball's height rises and falls between grid points: the row
  // gets points off the grid there. On the flat plate it keeps its two ends.
  const c3::Heightmap hm(cam::peak(), 1.0);
  const auto fin = c3::finish_path(hm, 6, 8000, 1200);
  std::size_t off_grid = 0;
  for (const auto& p : fin.points) {
    const double ix = (p.x + hm.cx - hm.x0) / hm.step, iy = (p.y + hm.cy - hm.y0) / hm.step;
    off_grid += std::abs(ix - std::round(ix)) > 0.002 || std::abs(iy - std::round(iy)) > 0.002;
  }
  EXPECT_GT(off_grid, 0u);
  const c3::Heightmap flat(plate(20, 3), 1.0);
  EXPECT_EQ(c3::finish_path(flat, 6, 8000, 1200).points.size(), 2u * 21u);
}

TEST(Cam3d, RoughingRaisedByTheAllowanceOverTheModel) {
  // A block 10 high on a 40 × 40 floor: levels at −2.5 … −10, raised to the block plus allowance near it.
  const c3::Heightmap hm(block_on_floor(), 1.0);
  const auto levels = c3::rough_paths(hm, 4, 3, 0.5, 5000, 900);
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_EQ(levels[0].label, "SCHRUPPEN EBENE 1/4 Z-2.50");
  EXPECT_EQ(levels[3].label, "SCHRUPPEN EBENE 4/4 Z-10.00");
  // Over the block's top and within the cutter's radius of it the path runs at the allowance,
  // elsewhere at the allowance over the floor (above the last level, 10 down); it climbs within
  // 0.002 mm of where the cutter reaches the block.
  std::size_t raised = 0;
  for (const auto& p : levels[3].points) {
    const double to_block = std::hypot(std::max(std::abs(p.x) - 5, 0.0), std::max(std::abs(p.y) - 5, 0.0));
    if (to_block < 1.999) {
      EXPECT_EQ(p.z, 0.5) << p.x << " " << p.y;
    }
    if (p.z != -9.5) {
      EXPECT_LE(to_block, 2.002) << p.x << " " << p.y;
      ++raised;
    }
  }
  EXPECT_GT(raised, 0u);
}

TEST(Cam3d, Refusals) {
  const c3::Heightmap hm(plate(100, 0), 1);
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { c3::rough_paths(hm, 0, 2, 0.3, 1, 1); }, "Werkzeug-Ø muss > 0 sein"},
      {[&] { c3::rough_paths(hm, 6, 0, 0.3, 1, 1); }, "Zustellung je Ebene muss > 0 sein."},
      {[&] { c3::rough_paths(hm, 6, -1, 0.3, 1, 1); }, "Zustellung je Ebene muss > 0 sein."},
      {[&] { c3::rough_paths(hm, 6, 2, -0.1, 1, 1); }, "Aufmaß darf nicht negativ sein."},
      {[&] { c3::finish_path(hm, 0, 1, 1); }, "Werkzeug-Ø muss > 0 sein"},
      {[&] { c3::finish_path(hm, NAN, 1, 1); }, "Werkzeug-Ø muss > 0 sein"},
      {[] { c3::Heightmap(plate(100, 0), 0); }, "Rasterweite muss > 0 sein."},
      // A ramp 1000 mm long and 1 mm wide: 33,334 levels over 1001 × 2 points stay within the
      // line limit but not within the work.
      {[] {
         const std::vector<c3::Triangle> ramp = {{{{0, 0, 0}, {1000, 0, 10}, {1000, 1, 10}}},
                                                 {{{0, 0, 0}, {1000, 1, 10}, {0, 1, 0}}}};
         c3::rough_paths(c3::Heightmap(ramp, 1), 4, 0.0003, 0, 1, 1);
       },
       "Zu viele Schruppebenen für dieses Raster (Ebenen × Rasterpunkte zu groß) — größere Zustellung oder "
       "Rasterweite wählen."},
      // 100,000 levels of at least 2 points on each of 41 rows: past the line limit before any is cut.
      {[] { c3::rough_paths(c3::Heightmap(block_on_floor(), 1), 4, 0.0001, 0, 1, 1); },
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
      {[] { c3::Heightmap({}, 1); }, "Keine Dreiecke im STL gefunden (binär oder ASCII)."},
      {[] { c3::Heightmap(plate(1e5, 0), 0.2); },
       "Raster 500001×500001 Punkte ist zu groß (Limit 4000000) — größere Rasterweite wählen."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message);
}

TEST(Cam3d, OverlappingStacksAreBounded) {
  // 200,000 copies of one triangle over a 1000 × 1000 grid: refused by the sampling budget
  // instead of testing every point two hundred thousand times.
  std::vector<c3::Triangle> tris(200000, c3::Triangle{{{0, 0, 0}, {999, 0, 1}, {0, 999, 2}}});
  EXPECT_EQ(error_of([&] { c3::Heightmap(tris, 1.0); }),
            "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
            "Rasterweite wählen.");
}

TEST(Cam3d, HugeSpanRefusedBeforeItsDrops) {
  // Three faces of a pyramid 10 mm across beside one face reaching 6.6 km out: a grid of 1778 × 1771 points at
  // a 3.7 m step, each move checked seven times over (cheap drops, few contacts, 1 GB of checks).
  const std::vector<c3::Triangle> tris = {{{{0, 0, 0}, {10, 0, 0}, {5, 5, 4}}},
                                           {{{10, 0, 0}, {10, 10, 0}, {5, 5, 4}}},
                                           {{{10, 10, 0}, {0, 10, 0}, {5, 5, 4}}},
                                           {{{0, -6619136, -6645093}, {-6645093, 10.049509048461914, 0}, {0, 0, 0}}}};
  const c3::Heightmap hm(tris, c3::auto_step(tris, 6));
  ASSERT_EQ(hm.nx * hm.ny, 1778 * 1771);
  const char* const too_complex =
      "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
      "Rasterweite wählen.";
  EXPECT_EQ(error_of([&] { c3::rough_paths(hm, 8, 1e7, 0.3, 1, 1); }), too_complex);  // one level
  EXPECT_EQ(error_of([&] { c3::finish_path(hm, 6, 1, 1); }), too_complex);
}

TEST(Cam3d, WideRampOfOneTriangleBoundedByItsGrid) {
  // One sloped triangle of a 134-byte file: the automatic step for Ø6 keeps the footprint work
  // within its limit, so the grid grows with the span alone and each move at that coarse step
  // takes seven checks. 934 × 934 points (seven million drops per tool) are the work of a
  // model this wide and give rows of the usual length; 1009 × 1009 pass the drop bound and are
  // refused before the first drop.
  const struct {
    float span;
    std::int64_t grid;
    std::size_t rough_points, finish_points;  // 0: refused
  } cases[] = {
      {1574.1489f, 934, 17707, 14948},
      {1700.0f, 1009, 0, 0},
  };
  const char* const too_complex =
      "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
      "Rasterweite wählen.";
  for (const auto& c : cases) {
    const float a = c.span;
    const auto tris = c3::read_stl(binary({{{{0, 0, -a}, {-a, -a, -a}, {-a, 0, 0}}}}, 1));
    const double step = c3::auto_step(tris, 6);
    EXPECT_EQ(step, 1.688) << a;
    const c3::Heightmap hm(tris, step);
    EXPECT_EQ(hm.nx, c.grid) << a;
    EXPECT_EQ(hm.ny, c.grid) << a;
    if (c.rough_points == 0) {
      EXPECT_EQ(error_of([&] { c3::rough_paths(hm, 8, 1e4, 0.3, 1, 1); }), too_complex) << a;
      EXPECT_EQ(error_of([&] { c3::finish_path(hm, 6, 1, 1); }), too_complex) << a;
      continue;
    }
    const auto rough = c3::rough_paths(hm, 8, 1e4, 0.3, 5000, 900);
    ASSERT_EQ(rough.size(), 1u) << a;
    EXPECT_EQ(rough[0].points.size(), c.rough_points) << a;
    EXPECT_EQ(c3::finish_path(hm, 6, 8000, 1200).points.size(), c.finish_points) << a;
  }
}

TEST(Cam3d, EveryDropOfAToolBudgeted) {
  // A tent 10 high and 5 wide on a 3 mm grid: the ball's moves over its ridge bend sharply and
  // are checked again for each point they get, hundreds of drops where the grid point and its
  // even checks take eight. Those drops count: four times the even checks are refused, and a
  // budget the paths keep changes none of their points.
  const c3::Heightmap hm(cam::ridge(), 3);
  const auto even = static_cast<std::int64_t>(hm.nx * hm.ny * 8);
  const char* const too_complex =
      "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
      "Rasterweite wählen.";
  EXPECT_EQ(error_of([&] { c3::finish_path(hm, 6, 1, 1, 4 * even); }), too_complex);
  EXPECT_EQ(error_of([&] { c3::rough_paths(hm, 6, 3, 0.3, 1, 1, even / 4); }), too_complex);
  const auto fin = c3::finish_path(hm, 6, 8000, 1200);
  const auto kept = c3::finish_path(hm, 6, 8000, 1200, 1000 * even);
  ASSERT_EQ(kept.points.size(), fin.points.size());
  for (std::size_t k = 0; k < fin.points.size(); ++k) {
    EXPECT_EQ(kept.points[k].x, fin.points[k].x) << k;
    EXPECT_EQ(kept.points[k].y, fin.points[k].y) << k;
    EXPECT_EQ(kept.points[k].z, fin.points[k].z) << k;
  }
}

TEST(Cam3d, JobRendersInEveryDialect) {
  const c3::Heightmap hm(block_on_floor(), 1);
  pp::MillJob job;
  for (auto& op : c3::rough_paths(hm, 8, 2, 0.3, 5000, 900)) job.ops.push_back(op);
  job.ops.push_back(c3::finish_path(hm, 6, 8000, 1200));
  ASSERT_EQ(job.ops.size(), 6u);
  for (const auto& d : pp::MILL_POSTS()) EXPECT_FALSE(pp::render_mill(d, job).empty()) << d;
  // Five roughing levels with one end mill: one tool call for them, one for the ball.
  std::vector<std::string> calls;
  for (const auto& line : werkkalk::text::splitlines(pp::render_mill("fanuc", job)))
    if (line.find(" M6 ") != std::string::npos) calls.push_back(line);
  EXPECT_EQ(calls, (std::vector<std::string>{"T01 M6 (SCHAFTFRAESER D8)", "T02 M6 (KUGELFRAESER D6)"}));
}

namespace {

// A smooth terrain 40 mm across; `as_floats` rounds the coordinates to floats, as a binary
// file holds them, else they stay doubles, as an ASCII file gives them.
std::vector<c3::Triangle> terrain(bool as_floats) {
  constexpr int n = 41;
  const auto vertex = [&](int i, int j) {
    const double x = i * 40.0 / (n - 1), y = j * 40.0 / (n - 1);
    const double z = 8 + 3 * std::sin(x / 5.0) * std::cos(y / 7.0) + 0.05 * x;
    if (as_floats) return c3::Vertex{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    return c3::Vertex{x, y, z};
  };
  std::vector<c3::Triangle> out;
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      out.push_back({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)});
      out.push_back({vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
    }
  return out;
}

void feed_point(werkkalk::tdata::Fnv1a& h, const pp::Point3& p) {
  for (double v : {p.x, p.y, p.z}) h.number(v);
}

// FNV-1a over every path point (by its bits) and label of the operations.
std::uint64_t digest(const std::vector<pp::MillPath3dOp>& ops) {
  werkkalk::tdata::Fnv1a h;
  for (const auto& op : ops) {
    h.bytes(op.label);
    for (const auto& p : op.points) feed_point(h, p);
  }
  return h.value;
}

// The same paths a row per 1000 points of each operation, so that a failure names the
// first operation and points that changed.
std::string digest_rows(const std::vector<pp::MillPath3dOp>& ops) {
  std::string out;
  for (std::size_t n = 0; n < ops.size(); ++n) {
    const auto& op = ops[n];
    out += werkkalk::tdata::digest_rows(
        op.points.size(), 1000,
        [&](std::size_t a, std::size_t b) { return fmt::format("op {} {} points {}-{}", n, op.label, a, b); },
        [&](werkkalk::tdata::Fnv1a& h, std::size_t i) { feed_point(h, op.points[i]); });
  }
  return out;
}

}  // namespace

// Every roughing and finishing point of a terrain, with float and with double coordinates,
// pinned as the paths have always come out: by a digest and, to show where a change is, by
// the rows in tests/data/cam3d. Paths changed on purpose get new digests and files:
// WERKKALK_WRITE_DIGEST_ROWS=1 tests/test_nc --gtest_filter='Cam3d.TerrainPathsAsEver'

TEST(Cam3d, TerrainPathsAsEver) {
  const struct {
    bool as_floats;
    std::size_t points;
    std::uint64_t digest;
    const char* file;
  } cases[] = {
      {true, 24523, 10540201259981169059ull, "cam3d/terrain_floats.tsv"},
      {false, 24525, 3097904143774948839ull, "cam3d/terrain_doubles.tsv"},
  };
  const bool write = std::getenv("WERKKALK_WRITE_DIGEST_ROWS") != nullptr;
  for (const auto& c : cases) {
    const c3::Heightmap hm(terrain(c.as_floats), 0.5);
    auto ops = c3::rough_paths(hm, 6, 2, 0.3, 7000, 1200);
    ops.push_back(c3::finish_path(hm, 6, 9000, 1500));
    std::size_t points = 0;
    for (const auto& op : ops) points += op.points.size();
    const std::string diff = werkkalk::tdata::difference_from_file(c.file, digest_rows(ops), write);
    EXPECT_EQ(points, c.points) << c.as_floats;
    EXPECT_EQ(digest(ops), c.digest) << c.as_floats << " " << diff;
    EXPECT_TRUE(diff.empty()) << diff;
  }
}
