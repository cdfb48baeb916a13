// Indexable insert designation, its code tables and the top view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calc/core/inserts.hpp"
#include "support/calc_cases.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

namespace {

// Gives nullopt when the key is absent, so build sees an unset field rather than a string.
std::optional<std::string> code(const Args& codes, const char* key) {
  if (!codes.contains(key)) return std::nullopt;
  return codes.at(key).get<std::string>();
}

// Corner points of a polygon's "x,y x,y …" list.
std::vector<std::pair<double, double>> points(const tsvg::Element& e) {
  // The loop splits on single spaces, then splits each point at its first comma.
  std::vector<std::pair<double, double>> out;
  const std::string s = e.attr("points");
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    const std::string pt = s.substr(pos, end - pos);
    const auto comma = pt.find(',');
    out.emplace_back(std::stod(pt.substr(0, comma)), std::stod(pt.substr(comma + 1)));
    // This steps past the space. After the last point, pos passes the string's size and the loop
    // ends.
    pos = end + 1;
  }
  return out;
}

// Default frame 280 × 240 with IC 12.7: s = min(240, 200) / (1.8 · 12.7).
const double kScale = 200 / (1.8 * 12.7);

}  // namespace

// Rows come from core/inserts.tsv. Argument 0 is the designation, and argument 1 is an object
// whose keys fill the nine optional code fields in the order build takes them.
TEST(Inserts, Cases) {
  run_case_file("core/inserts.tsv", {{"build", [](const Args& a) {
                                        const auto& c = a.at(1);
                                        return inserts::build(str_arg(a, 0),
                                                              {code(c, "form"), code(c, "relief"), code(c, "tolerance"),
                                                               code(c, "type"), code(c, "size"), code(c, "thickness"),
                                                               code(c, "corner"), code(c, "direction"), code(c, "edge")});
                                      }}});
}

// options() with no argument gives the turning tables, with keys in the fixed order listed. The
// seven shared tables are equal in both categories. Form differs (9 turning, 13 milling, each
// starting with a different key), and both size tables have 7 entries. Each entry is a [label,
// value] pair: value is null for "Sonder", and for sizes it is the IC in mm.
TEST(Inserts, OptionsPerCategory) {
  const auto& turn = inserts::options();
  const auto& mill = inserts::options("fraesen");
  std::vector<std::string> keys;
  for (const auto& [k, v] : turn.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"form", "relief", "tolerance", "type", "size", "thickness", "corner",
                                            "direction", "edge"}));
  const std::pair<const char*, std::size_t> sizes[] = {{"relief", 10},   {"tolerance", 12}, {"type", 14},
                                                       {"thickness", 7}, {"corner", 7},     {"direction", 3},
                                                       {"edge", 6}};
  for (const auto& [key, n] : sizes) {
    EXPECT_EQ(turn.at(key).size(), n) << key;
    EXPECT_EQ(mill.at(key), turn.at(key)) << key;
  }
  EXPECT_EQ(turn.at("form").size(), 9u);
  EXPECT_EQ(mill.at("form").size(), 13u);
  EXPECT_EQ(turn.at("size").size(), 7u);
  EXPECT_EQ(mill.at("size").size(), 7u);
  EXPECT_EQ(turn.at("form").begin().key(), "C");
  EXPECT_EQ(mill.at("form").begin().key(), "R");
  EXPECT_EQ(turn.at("relief").at("O").dump(), R"(["Sonder",null])");
  EXPECT_EQ(mill.at("size").at("29").dump(), R"~(["IC 28,575 mm (1 1/8\")",28.575])~");
  EXPECT_EQ(turn.at("size").at("06").dump(), R"~(["IC 6,35 mm  (1/4\")",6.35])~");
  // Anything but "drehen" is a milling category.
  EXPECT_EQ(&inserts::options("xyz"), &mill);
}

// Without a form, shape_svg draws only a centred placeholder text in the 280 × 240 frame with the
// dark rounded background. An element count of 1 proves nothing else is drawn.
TEST(Inserts, PlaceholderWithoutForm) {
  const auto s = inserts::shape_svg(std::nullopt, 12.7);
  EXPECT_EQ(tsvg::texts(s), (std::vector<std::string>{"Form wählen für Schema"}));
  EXPECT_EQ(s.rfind(R"~(<svg width="280" height="240" viewBox="0 0 280 240")~", 0), 0u);
  EXPECT_NE(s.find("background:rgba(0,0,0,.25);border-radius:10px"), std::string::npos);
  const auto t = tsvg::of_tag(s, "text").at(0);
  EXPECT_EQ(t.attr("x"), "50%");
  EXPECT_EQ(t.attr("dy"), ".3em");
  EXPECT_EQ(tsvg::elements(s).size(), 1u);
}

// The triangle is centred at (140, 120) around the inscribed circle of radius r = IC/2 · kScale.
// The apex lies 2r above the centre, and the lower corners lie r below it and r√3 to each side.
// The inscribed circle is drawn dashed. With no corner radius given, the caption reads r = 0 mm.
TEST(Inserts, TriangleAroundTheInscribedCircle) {
  const auto s = inserts::shape_svg("T", 12.7);
  const auto polys = tsvg::of_tag(s, "polygon");
  ASSERT_EQ(polys.size(), 1u);
  const auto p = points(polys[0]);
  ASSERT_EQ(p.size(), 3u);
  const double r = 6.35 * kScale;
  EXPECT_NEAR(p[0].first, 140, 0.006);
  EXPECT_NEAR(p[0].second, 120 - 2 * r, 0.006);
  EXPECT_NEAR(p[1].first, 140 + r * std::sqrt(3.0), 0.006);
  EXPECT_NEAR(p[1].second, 120 + r, 0.006);
  EXPECT_EQ(polys[0].attr("fill"), "rgba(242,88,27,.18)");
  EXPECT_EQ(polys[0].attr("stroke"), "#f2581b");
  const auto ic = tsvg::of_tag(s, "circle").at(0);
  EXPECT_NEAR(ic.num("r"), r, 0.006);
  EXPECT_EQ(ic.attr("stroke-dasharray"), "3,3");
  EXPECT_EQ(tsvg::texts(s), (std::vector<std::string>{"IC = 12.7 mm · r = 0 mm"}));
}

// In milling, H, P and O become a regular hexagon, pentagon and octagon. The hexagon's apex sits
// at the circumradius, that is the inradius 6.35 / cos 30° scaled.
TEST(Inserts, PolygonsOnlyForMilling) {
  const auto hex = points(tsvg::of_tag(inserts::shape_svg("H", 12.7, std::nullopt, "fraesen"), "polygon").at(0));
  ASSERT_EQ(hex.size(), 6u);
  const double circum = 6.35 / std::cos(M_PI / 6) * kScale;
  EXPECT_NEAR(hex[0].first, 140, 0.006);
  EXPECT_NEAR(hex[0].second, 120 - circum, 0.006);
  EXPECT_EQ(points(tsvg::of_tag(inserts::shape_svg("P", 12.7, std::nullopt, "fraesen"), "polygon").at(0)).size(), 5u);
  EXPECT_EQ(points(tsvg::of_tag(inserts::shape_svg("O", 12.7, std::nullopt, "fraesen"), "polygon").at(0)).size(), 8u);
  // In the turning category H is no known form: a rhombus at 90°.
  const auto turn = inserts::shape_svg("H", 12.7);
  EXPECT_EQ(points(tsvg::of_tag(turn, "polygon").at(0)).size(), 4u);
  EXPECT_EQ(tsvg::texts(turn).at(0), "α = 90°");
}

// C is an 80° rhombus with side = IC / sin α, about 12.90 mm for IC 12.7. Its half diagonals are
// side · cos 40° ≈ 9.88 mm up and down and side · sin 40° ≈ 8.29 mm across. The angle label sits 4
// px above the top corner, and the caption is at the fixed y 232. For r = 0.8 the dashed blue
// corner mark has radius 1.2 mm and is centred that far below the top corner.
TEST(Inserts, RhombusWithApexAndCornerMark) {
  const auto s = inserts::shape_svg("C", 12.7, 0.8);
  const auto p = points(tsvg::of_tag(s, "polygon").at(0));
  ASSERT_EQ(p.size(), 4u);
  const double a = 80 * M_PI / 180, side = 12.7 / std::sin(a);
  const double half_v = side * std::cos(a / 2) * kScale, half_h = side * std::sin(a / 2) * kScale;
  EXPECT_NEAR(p[0].second, 120 - half_v, 0.006);  // top
  EXPECT_NEAR(p[1].first, 140 + half_h, 0.006);   // right
  EXPECT_NEAR(p[2].second, 120 + half_v, 0.006);  // bottom
  EXPECT_NEAR(p[3].first, 140 - half_h, 0.006);   // left
  const auto texts = tsvg::of_tag(s, "text");
  EXPECT_EQ(texts.at(0).content, "α = 80°");
  EXPECT_NEAR(texts.at(0).num("y"), 120 - half_v - 4, 0.006);
  EXPECT_EQ(texts.at(1).content, "IC = 12.7 mm · r = 0.8 mm");
  EXPECT_EQ(texts.at(1).num("y"), 232);
  const auto circles = tsvg::of_tag(s, "circle");
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_NEAR(circles[1].num("r"), 1.2 * kScale, 0.006);
  EXPECT_NEAR(circles[1].num("cy"), 120 - half_v + 1.2 * kScale, 0.006);
  EXPECT_EQ(circles[1].attr("stroke"), "#356692");
  EXPECT_EQ(circles[1].attr("stroke-dasharray"), "2,2");
  // Without a corner radius there is no corner mark.
  EXPECT_EQ(tsvg::of_tag(inserts::shape_svg("C", 12.7, 0.0), "circle").size(), 1u);
}

// S is a rect of side IC with rx equal to the corner radius, centred on x 140.
TEST(Inserts, SquareRoundAndFallbackSize) {
  const auto sq = tsvg::of_tag(inserts::shape_svg("S", 12.7, 0.8), "rect").at(0);
  EXPECT_NEAR(sq.num("width"), 12.7 * kScale, 0.006);
  EXPECT_NEAR(sq.num("rx"), 0.8 * kScale, 0.006);
  EXPECT_NEAR(sq.num("x"), 140 - 6.35 * kScale, 0.006);
  const auto round = tsvg::of_tag(inserts::shape_svg("R", 25.4, std::nullopt, "fraesen"), "circle");
  ASSERT_EQ(round.size(), 2u);
  // The expected radius uses a scale worked out from IC 25.4, not kScale. The scale depends on IC,
  // so any size fills the frame alike.
  EXPECT_NEAR(round[1].num("r"), 12.7 * 200 / (1.8 * 25.4), 0.006);
  // Missing, zero or non-finite IC draws at 12.7 mm.
  for (const auto ic : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(NAN)}) {
    const auto s = inserts::shape_svg("W", ic);
    EXPECT_EQ(tsvg::texts(s).back(), "IC = 12.7 mm · r = 0 mm");
    // The fallback also keeps NaN out of the SVG text.
    EXPECT_EQ(s.find("nan"), std::string::npos);
  }
  // Every coordinate carries two decimals.
  const auto line = tsvg::of_tag(inserts::shape_svg("S", 12.7), "line").at(0);
  // 120.00 is the centre height, written with two decimals.
  EXPECT_EQ(line.attr("y1"), "120.00");
}
