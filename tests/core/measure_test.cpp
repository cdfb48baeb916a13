// Sine bar, countersink and ball measuring with their drawings.
#include <gtest/gtest.h>

#include "calc/core/measure.hpp"
#include "support/calc_cases.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

// Each row of the case file names one of the three calculators, and the lambda maps the row's
// positional arguments onto it; opt_arg marks inputs that a row may leave blank.
TEST(Measure, Cases) {
  run_case_file("core/measure.tsv",
                {{"sine_bar", [](const Args& a) { return measure::sine_bar(opt_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2)); }},
                 {"countersink",
                  [](const Args& a) {
                    // Only the first countersink input is required (num_arg); the other three may
                    // be absent.
                    return measure::countersink(num_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2), opt_arg(a, 3));
                  }},
                 {"ball_in_countersink", [](const Args& a) {
                    return measure::ball_in_countersink(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2));
                  }}});
}

TEST(Measure, DrawingsWithoutValuesShowPlaceholders) {
  // Called without values, the drawings label their dimensions with letters. The countersink still
  // prints T=6.00 and the sine bar prints H = 25.8819, which is 100·sin 15°, so those two drawings
  // draw from default values.
  EXPECT_EQ(tsvg::texts(measure::countersink_svg()), (std::vector<std::string>{"ØA", "ØB", "C°", "T=6.00"}));
  EXPECT_EQ(tsvg::texts(measure::sine_bar_svg()), (std::vector<std::string>{"L", "H = 25.8819", "A°"}));
  EXPECT_EQ(tsvg::texts(measure::ball_in_countersink_svg()), (std::vector<std::string>{"ØA", "ØB", "C°", "D"}));
  // Zero counts as a given value here: D prints "0" rather than its placeholder.
  EXPECT_EQ(tsvg::texts(measure::ball_in_countersink_svg(12, 10, 90, 0.0)),
            (std::vector<std::string>{"Ø12", "Ø10", "90°", "0"}));
  // Whole values print without decimals ("T=6"), unlike the default's "T=6.00".
  EXPECT_EQ(tsvg::texts(measure::countersink_svg(90, 20, 8, 6)), (std::vector<std::string>{"Ø20", "Ø8", "90°", "T=6"}));
  // A zero height falls back to the bare "H" label, but a zero angle is printed as "A = 0°".
  EXPECT_EQ(tsvg::texts(measure::sine_bar_svg(200, 0.0, 0.0)), (std::vector<std::string>{"L = 200", "H", "A = 0°"}));
}

TEST(Measure, DrawingGeometry) {
  // Countersink 20/8 at 90° on 380 px: s = 320/32 = 10 px/mm, bottom 60 px below the face.
  const auto cs = measure::countersink_svg(90, 20, 8);
  const auto paths = tsvg::of_tag(cs, "path");
  // The flank runs from (90,60) to (150,120), 60 px across and 60 px down, which is the 45° side
  // of a 90° countersink. The 60 px is the depth (20−8)/2 = 6 mm at 10 px/mm.
  EXPECT_EQ(paths.at(0).attr("d"), "M30,60 L90,60 L150,120 L30,150 L30,60");
  EXPECT_EQ(paths.at(0).attr("fill"), "url(#hatch2)");
  // The fill refers to the hatch2 pattern, so that pattern has to be defined inside the same SVG.
  EXPECT_NE(cs.find("<pattern id=\"hatch2\""), std::string::npos);
  EXPECT_NE(cs.find("border-radius:12px"), std::string::npos);
  // Sine bar at 15°: the right roller sits at 30 + 320·cos 15°.
  const auto sb = measure::sine_bar_svg();
  const auto circles = tsvg::of_tag(sb, "circle");
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_NEAR(circles[1].num("cx"), 30 + 320 * std::cos(15 * M_PI / 180), 0.05);
  // The roller's y is the base line at 178 minus the rise 320·sin 15°.
  EXPECT_NEAR(circles[1].num("cy"), 178 - 320 * std::sin(15 * M_PI / 180), 0.05);
  const auto stack = tsvg::of_tag(sb, "rect").at(1);
  // The second rect is the stack under the raised roller. Its pixel height is H in mm times 3.2,
  // because 320 px stand for the default 100 mm length.
  EXPECT_NEAR(stack.num("height"), 25.8819 * 3.2, 0.05);
}
