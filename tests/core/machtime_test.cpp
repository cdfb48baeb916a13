// Machining times and their two process pictures.
#include <gtest/gtest.h>

#include "calc/core/machtime.hpp"
#include "support/calc_cases.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

namespace {

// Passes are optional in the case file and default to one.
int passes_arg(const Args& a, std::size_t i) { return has_arg(a, i) ? int_arg(a, i) : 1; }

}  // namespace

// Each handler maps positional TSV arguments onto the function's parameters. opt_arg leaves
// missing optional parameters unset.
TEST(Machtime, Cases) {
  run_case_file(
      "core/machtime.tsv",
      {{"turning",
        [](const Args& a) {
          return machtime::turning(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), passes_arg(a, 3), opt_arg(a, 4),
                                   opt_arg(a, 5), opt_arg(a, 6));
        }},
       {"facing",
        [](const Args& a) {
          return machtime::facing(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), passes_arg(a, 3), opt_arg(a, 4));
        }},
       {"drilling",
        [](const Args& a) {
          // The fourth argument is passed only when present, so otherwise drilling's own default
          // applies.
          return a.size() > 3 ? machtime::drilling(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3))
                              : machtime::drilling(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2));
        }},
       {"milling", [](const Args& a) { return machtime::milling(num_arg(a, 0), num_arg(a, 1), passes_arg(a, 2)); }},
       {"pocket",
        [](const Args& a) {
          return machtime::pocket(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3), num_arg(a, 4),
                                  num_arg(a, 5), num_arg(a, 6), opt_arg(a, 7));
        }},
       {"circ_pocket",
        [](const Args& a) {
          return machtime::circ_pocket(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3), num_arg(a, 4),
                                       num_arg(a, 5), opt_arg(a, 6));
        }},
       {"helix_bore",
        [](const Args& a) {
          return machtime::helix_bore(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3), num_arg(a, 4));
        }},
       {"sawing", [](const Args& a) { return machtime::sawing(num_arg(a, 0), num_arg(a, 1)); }}});
}

// In the default 380 × 170 picture the axis is the dash-dot line at y 85. Ø50 is 25 mm · 2.36 = 59
// px up to y 26, and Ø40 is 47.2 px up to y 37.8. The body spans x 30…350.
TEST(Machtime, TurningPictureIsAScaledSteppedShaft) {
  const auto svg = machtime::turning_svg(50, 40, 100);
  const auto lines = tsvg::of_tag(svg, "line");
  const auto polygons = tsvg::of_tag(svg, "polygon");
  const auto rects = tsvg::of_tag(svg, "rect");
  const auto texts = tsvg::of_tag(svg, "text");
  EXPECT_EQ(svg.rfind(R"(<svg width="380" height="170" viewBox="0 0 380 170")", 0), 0u);
  EXPECT_NE(svg.find("style=\"background:rgba(0,0,0,.25);border-radius:10px\""), std::string::npos);
  EXPECT_EQ(lines.at(0).attr("stroke-dasharray"), "6,3,1,3");
  // sy = (85 - 26) / 25 = 2.36; the step sits in the middle of 30..350.
  EXPECT_EQ(polygons.at(0).attr("points"), "30.0,85.0 30.0,26.0 190.0,26.0 190.0,37.8 350.0,37.8 350.0,85.0");
  // The lower half mirrors the upper one about y 85: 85 + 59 = 144 and 85 + 47.2 = 132.2.
  EXPECT_EQ(polygons.at(1).attr("points"), "30.0,85.0 30.0,144.0 190.0,144.0 190.0,132.2 350.0,132.2 350.0,85.0");
  EXPECT_EQ(polygons.at(0).attr("stroke"), "#f2581b");
  // The stock outline reaches 4 px beyond the large diameter: y 26 - 4 = 22, with a height of 2 ·
  // 63 = 126.
  EXPECT_EQ(rects.at(0).attr("y"), "22.0");
  EXPECT_EQ(rects.at(0).attr("height"), "126.0");
  // The dimension lines start 4 px outside the body ends (30 - 4 and 350 + 4). The right one sits
  // at the small diameter's height.
  EXPECT_EQ(lines.at(1).attr("x1"), "26.0");
  EXPECT_EQ(lines.at(2).attr("x1"), "354.0");
  EXPECT_EQ(lines.at(2).attr("y1"), "37.8");
  EXPECT_EQ(tsvg::texts(svg), (std::vector<std::string>{"Ø 50", "Ø 40", "L = 100"}));
  EXPECT_EQ(texts.at(0).attr("text-anchor"), "end");
  // The length label is centred on the body and placed 4 px above the bottom edge.
  EXPECT_EQ(texts.at(2).attr("x"), "190");
  EXPECT_EQ(texts.at(2).attr("y"), "166");
  EXPECT_EQ(texts.at(2).attr("fill"), "#f2581b");
}

// The body still spans x 30…270 in the 300 px width, so the x scale does not depend on the length.
// The axis moves to half of the given height, y 75. The two colour arguments replace the defaults,
// and the first is used for the outline.
TEST(Machtime, TurningPictureOfAShortPieceStillFillsTheWidth) {
  const auto svg = machtime::turning_svg(20.5, 10, 0.4, 300, 150, "red", "blue");
  const auto polygons = tsvg::of_tag(svg, "polygon");
  EXPECT_EQ(polygons.at(0).attr("points").substr(0, 19), "30.0,75.0 30.0,26.0");
  EXPECT_NE(polygons.at(0).attr("points").find("270.0,75.0"), std::string::npos);
  EXPECT_EQ(polygons.at(0).attr("stroke"), "red");
  EXPECT_EQ(tsvg::texts(svg), (std::vector<std::string>{"Ø 20.5", "Ø 10", "L = 0.4"}));
}

// An inner diameter of 0 is a parting cut, so the groove runs down to the axis at y 100, half the
// height. Only the two diameters are labelled.
TEST(Machtime, GroovingPictureWithoutInnerDiameterPartsOff) {
  const auto svg = machtime::grooving_svg(60, 0);
  const auto polygons = tsvg::of_tag(svg, "polygon");
  const auto rects = tsvg::of_tag(svg, "rect");
  const auto texts = tsvg::of_tag(svg, "text");
  EXPECT_EQ(svg.rfind(R"(<svg width="380" height="200")", 0), 0u);
  // sy = (100 - 36) / 30; groove 25.6 px wide around x = 30 + 0.55 * 320 = 206, down to the axis.
  EXPECT_EQ(polygons.at(0).attr("points"),
            "30.0,100.0 30.0,36.0 193.2,36.0 193.2,100.0 218.8,100.0 218.8,36.0 350.0,36.0 350.0,100.0");
  EXPECT_EQ(rects.at(0).attr("y"), "30.0");  // the chuck jaw
  EXPECT_EQ(rects.at(1).attr("y"), "10.0");  // the tool shank
  EXPECT_EQ(rects.at(1).attr("fill"), "rgba(53,102,146,.5)");
  // The insert tapers 2 px per side, from 25.6 px wide at the jaw to 21.6 px at the axis.
  EXPECT_EQ(polygons.at(2).attr("points"), "193.2,30.0 218.8,30.0 216.8,100.0 195.2,100.0");
  EXPECT_EQ(tsvg::texts(svg), (std::vector<std::string>{"Ø 60", "Ø 0"}));
  // The inner-diameter label is centred on the groove.
  EXPECT_EQ(texts.at(1).attr("x"), "206");
}

// A negative inner diameter keeps its typed label, but the groove is drawn only down to the axis.
TEST(Machtime, GroovingPictureKeepsANegativeInnerLabelButDrawsToTheAxis) {
  const auto svg = machtime::grooving_svg(40, -4, 200, 120);
  const auto polygons = tsvg::of_tag(svg, "polygon");
  EXPECT_EQ(tsvg::texts(svg), (std::vector<std::string>{"Ø 40", "Ø -4"}));
  // Narrow body: the groove keeps its 14 px minimum.
  const auto pts = polygons.at(0).attr("points");
  // In a 200 px width the body spans 140 px, so the centre is 30 + 0.55 · 140 = 107. The 14 px
  // groove therefore runs 100…114 at the axis y 60.
  EXPECT_NE(pts.find("100.0,60.0 114.0,60.0"), std::string::npos) << pts;
}
