// Geometry solvers and their drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

#include "calc/common/numbers.hpp"
#include "calc/core/geometry.hpp"
#include "support/calc_cases.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

TEST(Geometry, SolverCases) {
  // opt_arg leaves missing inputs empty, so each solver derives them from the ones given.
  run_case_file(
      "core/geometry.tsv",
      {{"right_triangle",
        [](const Args& a) { return geometry::right_triangle(opt_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2), opt_arg(a, 3)); }},
       {"general_triangle",
        [](const Args& a) {
          return geometry::general_triangle(opt_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2), opt_arg(a, 3), opt_arg(a, 4),
                                            opt_arg(a, 5));
        }},
       {"arc_full",
        [](const Args& a) {
          return geometry::arc_full(opt_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2), opt_arg(a, 3), opt_arg(a, 4),
                                    opt_arg(a, 5));
        }},
       {"regular_polygon", [](const Args& a) {
          return geometry::regular_polygon(opt_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2), opt_arg(a, 3));
        }}});
}

namespace {

// Parses "x,y x,y …": tokens are split on whitespace and each at its first comma. stod throws on a
// malformed token.
std::vector<std::pair<double, double>> points_of(const std::string& list) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(list);
  std::string pair;
  while (in >> pair) {
    const auto comma = pair.find(',');
    out.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return out;
}

// Every position an element of the drawing carries, texts included.
std::vector<std::pair<double, double>> positions(const std::string& svg) {
  std::vector<std::pair<double, double>> out;
  for (const auto& e : tsvg::elements(svg)) {
    // y is read whenever x is present, so each listed pair must come together.
    for (const auto& [x, y] : {std::pair{"x", "y"}, {"x1", "y1"}, {"x2", "y2"}, {"cx", "cy"}}) {
      if (!e.attr(x).empty()) out.emplace_back(e.num(x), e.num(y));
    }
    if (!e.attr("points").empty()) {
      for (const auto& p : points_of(e.attr("points"))) out.push_back(p);
    }
    // Only the arc's start and end points are collected, not its radii or flags.
    if (e.tag == "path") {  // M x y A rx ry rot large sweep x y
      std::istringstream d(e.attr("d"));
      std::string m, a;
      double x1, y1, rx, ry, rot, large, sweep, x2, y2;
      d >> m >> x1 >> y1 >> a >> rx >> ry >> rot >> large >> sweep >> x2 >> y2;
      out.emplace_back(x1, y1);
      out.emplace_back(x2, y2);
    }
  }
  return out;
}

// The bounds include 0 and the width and height.
void expect_inside(const std::string& svg, double width, double height, const std::string& what) {
  for (const auto& [x, y] : positions(svg)) {
    EXPECT_TRUE(x >= 0 && x <= width && y >= 0 && y <= height) << what << ": (" << x << ", " << y << ")";
  }
}

// The eighth whitespace token of "M x y A rx ry rot large …" is the large-arc flag.
std::string large_arc_flag(const std::string& svg) {
  std::istringstream d(tsvg::of_tag(svg, "path").at(0).attr("d"));
  std::string word;
  for (int i = 0; i < 8; ++i) d >> word;
  return word;
}

}  // namespace

TEST(GeometryDrawings, ArcFlagsAndFrame) {
  // R = 10 and θ = 90°: c = 2·10·sin 45° = 14.1421 and h = 10·(1 − cos 45°) = 2.9289. Arcs up to
  // 180° take flag 0, and 200° takes flag 1.
  const auto quarter = geometry::arc_svg(geometry::arc_full(10, {}, {}, 90));
  EXPECT_EQ(quarter.rfind(R"(<svg width="320" height="240" viewBox="0 0 320 240")", 0), 0u);
  EXPECT_EQ(large_arc_flag(quarter), "0");
  EXPECT_EQ(tsvg::texts(quarter), (std::vector<std::string>{"c = 14.1421", "h = 2.9289", "R = 10", "θ = 90°"}));
  const auto major = geometry::arc_svg(geometry::arc_full(10, {}, {}, 200));
  EXPECT_EQ(large_arc_flag(major), "1");
  expect_inside(major, 320, 240, "200°");
  // Mended: the chord of a major arc used to fall below the frame from about 210° on.
  for (double theta : {181.0, 210.0, 250.0, 300.0, 359.0, 360.0}) {
    expect_inside(geometry::arc_svg(geometry::arc_full(10, {}, {}, theta)), 320, 240, std::to_string(theta));
  }
  expect_inside(geometry::arc_svg(geometry::arc_full({}, 10, 8)), 320, 240, "c 10 h 8");
  const auto circles = tsvg::of_tag(major, "circle");
  ASSERT_EQ(circles.size(), 3u);
  EXPECT_EQ(circles[1].attr("fill"), "#f2581b");
}

TEST(GeometryDrawings, ArcWithoutRadiusIsDrawnAtScaleOne) {
  // With radius and chord both zero the drawing falls back to scale one, centred at x = 160 of the
  // 320 px frame.
  Result zero = {{"radius", 0.0}, {"chord", 0.0}, {"height", 0.0}, {"angle_deg", 90.0}};
  const auto svg = geometry::arc_svg(zero);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(tsvg::of_tag(svg, "circle").at(0).attr("cx"), "160.00");
}

TEST(GeometryDrawings, RightTriangle) {
  // For the 3-4-5 triangle α = atan(3/4) = 36.87° and β = 53.13°. The horizontal side is drawn 4/3
  // as long as the vertical one, with a single polyline marking the right angle.
  const auto svg = geometry::triangle_svg(geometry::right_triangle(3, 4));
  const auto corners = points_of(tsvg::of_tag(svg, "polygon").at(0).attr("points"));
  ASSERT_EQ(corners.size(), 3u);
  const auto [a, b, c] = std::tuple{corners[0], corners[1], corners[2]};
  EXPECT_EQ(a.second, b.second);  // B right of A on one line
  EXPECT_GT(b.first, a.first);
  EXPECT_EQ(c.first, a.first);    // C straight above A
  EXPECT_LT(c.second, a.second);
  EXPECT_NEAR(b.first - a.first, 4.0 / 3.0 * (a.second - c.second), 0.02);  // to scale
  EXPECT_EQ(tsvg::of_tag(svg, "polyline").size(), 1u);
  const auto t = tsvg::texts(svg);
  EXPECT_NE(std::find(t.begin(), t.end(), "α = 36.87°"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "β = 53.13°"), t.end());
  // No γ label is drawn for the right triangle.
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const auto& s) { return s.rfind("γ", 0) == 0; }), 0);
  expect_inside(svg, 320, 240, "right triangle");
}

TEST(GeometryDrawings, GeneralTriangleLabelsEachSide) {
  // a = 5, b = 7 and γ = 60° give c² = 25 + 49 − 70·0.5 = 39, so c = 6.245. No right-angle mark is
  // drawn.
  const auto svg = geometry::triangle_svg(geometry::general_triangle(5, 7, {}, {}, {}, 60), "general");
  EXPECT_TRUE(tsvg::of_tag(svg, "polyline").empty());
  const auto corners = points_of(tsvg::of_tag(svg, "polygon").at(0).attr("points"));
  const auto mid = [&](int i, int j) {
    return std::pair{(corners[i].first + corners[j].first) / 2, (corners[i].second + corners[j].second) / 2};
  };
  // side a is B–C, b is A–C, c is A–B; each label stands nearest to its own side
  const std::pair<std::string, std::pair<double, double>> sides[] = {
      {"a = ", mid(1, 2)}, {"b = ", mid(0, 2)}, {"c = ", mid(0, 1)}};
  for (const auto& e : tsvg::of_tag(svg, "text")) {
    for (const auto& [prefix, own] : sides) {
      // Only labels starting with a side prefix are checked, and each must lie closer to its own
      // side's midpoint than to the other two.
      if (e.content.rfind(prefix, 0) != 0) continue;
      const auto dist = [&](std::pair<double, double> p) { return std::hypot(e.num("x") - p.first, e.num("y") - p.second); };
      for (const auto& [other, where] : sides) {
        if (other != prefix) {
          EXPECT_LT(dist(own), dist(where)) << prefix << " vs " << other;
        }
      }
    }
  }
  const auto t = tsvg::texts(svg);
  EXPECT_NE(std::find(t.begin(), t.end(), "γ = 60°"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "c = 6.245"), t.end());
}

TEST(GeometryDrawings, PolygonCornersStartAtTheTop) {
  for (int n : {5, 6}) {
    const auto svg = geometry::polygon_svg(geometry::regular_polygon(n, 10));
    const auto corners = points_of(tsvg::of_tag(svg, "polygon").at(0).attr("points"));
    ASSERT_EQ(corners.size(), static_cast<std::size_t>(n));
    const auto outer = tsvg::of_tag(svg, "circle").at(0);
    // The first corner sits straight above the centre (160, 120), on the outer circle.
    EXPECT_EQ(corners[0].first, 160.0);
    EXPECT_NEAR(corners[0].second, 120.0 - outer.num("r"), 0.01);
    EXPECT_EQ(tsvg::texts(svg).back(), "n = " + std::to_string(n) + " · Seite = " +
                                           num::fmt_g(geometry::regular_polygon(n, 10)["side"].get<double>()));
  }
  const auto hex = geometry::polygon_svg(geometry::regular_polygon(6, 10));
  // Across flats 10 gives across corners 10 / cos 30° = 11.547 and side 5.7735.
  EXPECT_EQ(tsvg::texts(hex), (std::vector<std::string>{"SW = 10", "Eckmaß = 11.547", "n = 6 · Seite = 5.7735"}));
  // A forged result cannot make the drawing grow without bound.
  Result huge = geometry::regular_polygon(6, 10);
  huge["n"] = 1e12;
  // n = 1e12 is capped at 1000 corners, and NaN yields no corners.
  EXPECT_EQ(points_of(tsvg::of_tag(geometry::polygon_svg(huge), "polygon").at(0).attr("points")).size(), 1000u);
  huge["n"] = NAN;
  EXPECT_TRUE(points_of(tsvg::of_tag(geometry::polygon_svg(huge), "polygon").at(0).attr("points")).empty());
}

TEST(GeometryDrawings, Sketches) {
  const auto general = geometry::triangle_label_svg();
  const auto right = geometry::triangle_label_svg("triangle");
  // The sketches use fixed coordinates, so exact point strings and positions can be pinned.
  EXPECT_NE(general.find(R"(viewBox="0 0 420 260" width="100%" xmlns=)"), std::string::npos);
  EXPECT_TRUE(tsvg::of_tag(general, "polyline").empty());
  ASSERT_EQ(tsvg::of_tag(right, "polyline").size(), 1u);
  EXPECT_EQ(tsvg::of_tag(right, "polyline")[0].attr("points"), "104,215 104,201 90,201");
  EXPECT_EQ(tsvg::texts(right), (std::vector<std::string>{"A", "B", "C", "a", "b", "c"}));
  EXPECT_EQ(tsvg::of_tag(right, "text")[0].attr("font-style"), "italic");

  const auto hex = geometry::polygon_label_svg();
  EXPECT_EQ(points_of(tsvg::of_tag(hex, "polygon").at(0).attr("points")).size(), 6u);
  EXPECT_EQ(tsvg::of_tag(hex, "polygon")[0].attr("points").substr(0, 10), "190.0,35.0");
  EXPECT_EQ(tsvg::texts(hex), (std::vector<std::string>{"SW", "Eckmaß", "n · Seite"}));

  const auto arc = geometry::arc_label_svg();
  // The arc sketch is drawn as a minor arc.
  EXPECT_EQ(large_arc_flag(arc), "0");
  EXPECT_EQ(tsvg::texts(arc), (std::vector<std::string>{"c", "h", "R", "θ"}));
  EXPECT_EQ(tsvg::of_tag(arc, "circle").at(0).attr("cx"), "210.0");
  EXPECT_EQ(tsvg::of_tag(arc, "circle").at(0).attr("cy"), "210.0");
}
