#include "calc/nc/shapes/drehkontur.hpp"

#include <gtest/gtest.h>

#include "support/error_of.hpp"

namespace dk = werkkalk::drehkontur;
using werkkalk::tdata::error_of;

namespace {

using Points = std::vector<std::pair<double, double>>;
using Corners = std::vector<std::optional<dk::Corner>>;

dk::Corner fase(double b) { return {"fase", b}; }
dk::Corner radius(double r) { return {"radius", r}; }

}  // namespace

TEST(Drehkontur, ShoulderWithFilletAndChamfer) {
  const auto c = dk::build_contour({{20, 0}, {20, -20}, {40, -20}, {40, -40}}, {std::nullopt, radius(2), fase(1)});
  ASSERT_EQ(c.segments.size(), 5u);
  EXPECT_TRUE(c.warnings.empty());
  EXPECT_EQ(dk::_contour_blocks(c.segments, "fanuc"),
            (std::vector<std::string>{"G1 X20. Z-18.", "G2 X24. Z-20. R2.", "G1 X38. Z-20.", "G1 X40. Z-21.", "G1 X40. Z-40."}));
  EXPECT_EQ(dk::_contour_blocks(c.segments, "siemens")[1], "G2 X24 Z-20 CR=2");
}

TEST(Drehkontur, ConvexFilletIsCounterClockwise) {
  const auto c = dk::build_contour({{10, 0}, {20, -5}, {20, -30}}, {std::nullopt, radius(1)});
  const auto blocks = dk::_contour_blocks(c.segments, "siemens");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], "G1 X19.414 Z-4.707");
  EXPECT_EQ(blocks[1], "G3 X20 Z-5.414 CR=1");
}

TEST(Drehkontur, WarningsAndIgnoredCorners) {
  // Two points: one line, corner entries never evaluated.
  auto c = dk::build_contour({{20, 0}, {20, -10}}, {radius(5), radius(5)});
  ASSERT_EQ(c.segments.size(), 1u);

  // A nearly straight corner stays sharp and names its point.
  c = dk::build_contour({{20, 0}, {20, -10}, {20.01, -20}}, {std::nullopt, radius(2)});
  EXPECT_EQ(c.warnings, (std::vector<std::string>{"P2: Ecke fast gestreckt/spitz — Übergang ignoriert."}));
  EXPECT_EQ(c.segments.size(), 2u);
  // A corner of another kind is no corner at all: no warning, no transition.
  c = dk::build_contour({{20, 0}, {20, -10}, {20.01, -20}}, {std::nullopt, dk::Corner{"bogen", 2}});
  EXPECT_TRUE(c.warnings.empty());

  // Falling X and rising Z still build, each warned once.
  c = dk::build_contour({{40, 0}, {20, -10}, {10, -5}, {5, 0}}, {std::nullopt, fase(0), fase(-1)});
  ASSERT_EQ(c.warnings.size(), 2u);
  EXPECT_EQ(c.warnings[0].rfind("X fällt im Konturverlauf — Einstiche/Hinterschnitte kann G71 Typ 1", 0), 0u);
  EXPECT_EQ(c.warnings[1].rfind("Z steigt im Konturverlauf — Kontur bitte von der Planfläche (Z=0)", 0), 0u);
  EXPECT_EQ(c.segments.size(), 3u);
}

TEST(Drehkontur, SetbacksFillingALegLeaveNoLine) {
  // Leg P2-P3 is 10 mm (radius 10 → 20); chamfers of 5 at both ends use it exactly.
  const auto c = dk::build_contour({{20, 0}, {20, -10}, {40, -10}, {40, -20}}, {std::nullopt, fase(5), fase(5)});
  EXPECT_EQ(dk::_contour_blocks(c.segments, "fanuc"),
            (std::vector<std::string>{"G1 X20. Z-5.", "G1 X30. Z-10.", "G1 X40. Z-15.", "G1 X40. Z-20."}));
}

TEST(Drehkontur, Errors) {
  struct Case {
    Points points;
    Corners corners;
    const char* message;
  };
  const Case cases[] = {
      {{{20, 0}}, {}, "Mindestens 2 Konturpunkte angeben."},
      {{}, {}, "Mindestens 2 Konturpunkte angeben."},
      {{{20, 0}, {20, 0}}, {}, "Zwei aufeinanderfolgende Konturpunkte sind identisch."},
      {{{20, 0}, {20, -10}, {20, -10}, {30, -20}}, {}, "Zwei aufeinanderfolgende Konturpunkte sind identisch."},
      {{{20, 0}, {20, -10}, {20, -10}}, {std::nullopt, radius(1)},
       "Zwei aufeinanderfolgende Konturpunkte sind identisch."},
      {{{20, 0}, {20, -10}, {40, -10}, {40, -20}}, {std::nullopt, fase(6), fase(5)},
       "Fase/Radius an P2/P3 größer als der Konturschenkel (11.00 > 10.00 mm)."},
      {{{20, 0}, {20, -3}, {40, -3}}, {std::nullopt, radius(4)},
       "Fase/Radius an P1/P2 größer als der Konturschenkel (4.00 > 3.00 mm)."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { dk::build_contour(c.points, c.corners); }), c.message);
}

TEST(Drehkontur, SamplePolyline) {
  const auto c = dk::build_contour({{20, 0}, {20, -20}, {40, -20}}, {std::nullopt, radius(2)});
  const auto poly = dk::sample_polyline(c.segments);
  // line (2 points) + 90° arc (18 steps, 19 points) + line, shared ends dropped.
  ASSERT_EQ(poly.size(), 2u + 18u + 1u);
  EXPECT_NEAR(poly[1].z, -18, 1e-12);
  EXPECT_NEAR(poly[19].z, -20, 1e-12);
  EXPECT_NEAR(poly[19].x, 12, 1e-12);
}

TEST(Drehkontur, SimModel) {
  const auto c = dk::build_contour({{20, 0}, {20, -20}, {40, -20}, {40, -40}}, {});
  const auto m = dk::sim_model(c.segments, 45, 50, 2, 0.4, 0.1);
  EXPECT_EQ(m["r_stock"], 22.5);
  EXPECT_EQ(m["l0"], 50.0);
  // Passes from 20.5 down by 2 while above the first radius plus aufx/2 = 10.2.
  ASSERT_EQ(m["passes"].size(), 6u);
  // Above the shoulder the cut runs to the end of the contour, below it stops at the shoulder.
  EXPECT_EQ(m["passes"][0].dump(), R"j({"r":20.5,"z_lim":-39.9})j");
  EXPECT_EQ(m["passes"][1].dump(), R"j({"r":18.5,"z_lim":-19.9})j");
  EXPECT_EQ(m["passes"][5].dump(), R"j({"r":10.5,"z_lim":-19.9})j");
  EXPECT_EQ(m["contour"].dump(), "[[0.0,10.0],[-20.0,10.0],[-20.0,20.0],[-40.0,20.0]]");

  // Start radius at or above d0/2 − ap: no passes.
  EXPECT_TRUE(dk::sim_model(c.segments, 20, 50, 2, 0, 0)["passes"].empty());
  const auto empty = dk::sim_model({}, 40, 60, 2, 0, 0);
  EXPECT_TRUE(empty["passes"].empty());
  EXPECT_TRUE(empty["contour"].empty());
  EXPECT_EQ(empty["r_stock"], 20.0);

  EXPECT_EQ(error_of([&] { dk::sim_model(c.segments, 45, 50, 0, 0, 0); }), "Zustellung ap muss > 0 sein.");
  EXPECT_EQ(error_of([&] { dk::sim_model(c.segments, 45, 50, -1, 0, 0); }), "Zustellung ap muss > 0 sein.");
  EXPECT_EQ(error_of([&] { dk::sim_model(c.segments, 1e9, 50, 1, 0, 0); }),
            "Zu viele Schruppschnitte (über 10000) — Zustellung ap vergrößern.");
}

TEST(Drehkontur, SideView) {
  EXPECT_EQ(dk::svg({}, 40, 60), "");
  const auto c = dk::build_contour({{20, 0}, {20, -20}, {40, -20}, {40, -40}}, {});
  const auto s = dk::svg(c.segments, 45, 50.5);
  EXPECT_EQ(s.rfind(R"(<svg viewBox="0 0 720 )", 0), 0u);
  EXPECT_NE(s.find("background:rgba(0,0,0,.28);border-radius:10px"), std::string::npos);
  EXPECT_NE(s.find("Rohteil D45 × 50.5 — Z→rechts, X→oben (G18-Ansicht)"), std::string::npos);
  // One mark at the start and one at every element end.
  std::size_t marks = 0;
  for (auto p = s.find("<circle"); p != std::string::npos; p = s.find("<circle", p + 1)) ++marks;
  EXPECT_EQ(marks, 4u);
  EXPECT_NE(s.find(R"(stroke="#f2581b" stroke-width="2.4")"), std::string::npos);
}
