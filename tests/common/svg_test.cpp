#include "calc/common/svg.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace werkkalk;

TEST(Svg, CoordinatesAreShortAndNeverNegativeZero) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12"}, {12.5, "12.5"}, {-0.001, "0"}, {-0.0, "0"}, {1.005, "1"},
      {2.675, "2.67"}, {NAN, "0"}, {INFINITY, "0"}, {-3.14159, "-3.14"},
  };
  for (const auto& [v, s] : cases) EXPECT_EQ(svg::coord(v), s) << v;
  EXPECT_EQ(svg::coord(3.14159, 4), "3.1416");
}

TEST(Svg, FramesCarryTheHouseStyle) {
  const auto result = svg::Builder::result(320, 200).finish();
  EXPECT_EQ(result,
            "<svg width=\"320\" height=\"200\" viewBox=\"0 0 320 200\" xmlns=\"http://www.w3.org/2000/svg\" "
            "style=\"background:rgba(0,0,0,.25);border-radius:10px\"></svg>");
  const auto drawing = svg::Builder::drawing(400, 240).finish();
  EXPECT_NE(drawing.find("viewBox=\"0 0 400 240\" width=\"100%\" xmlns="), std::string::npos);
  EXPECT_EQ(drawing.find("height="), std::string::npos);
  EXPECT_NE(drawing.find("border:1px solid rgba(255,255,255,.12);border-radius:14px"), std::string::npos);
}

TEST(Svg, LabelsAreEscapedInTheHouseFont) {
  auto b = svg::Builder::result(10, 10);
  b.text(1, 2, "<Ø 12 & \"x\">", "fill=\"#356692\"");
  const auto out = b.finish();
  EXPECT_NE(out.find("&lt;Ø 12 &amp; &quot;x&quot;&gt;"), std::string::npos);
  EXPECT_NE(out.find("font-family=\"ui-monospace,monospace\""), std::string::npos);
  EXPECT_EQ(out.find("<Ø"), std::string::npos);
}
