/*
 * Checks the drawing helpers: short coordinate text, the appending forms of coordinates and fixed
 * texts against what fmt writes, the frame attributes of the two Builder kinds, and escaping of
 * label text. Each Builder is made by a named constructor, filled, and turned into markup by
 * finish.
 */
#include "calc/common/svg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"

using namespace werkkalk;

// coord defaults to two places, as -3.14159 shows, and drops trailing zeros. 1.005 lies below its
// tie and becomes "1". NaN, infinity and any value rounding to negative zero all give "0".
TEST(Svg, CoordinatesAreShortAndNeverNegativeZero) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12"}, {12.5, "12.5"}, {-0.001, "0"}, {-0.0, "0"}, {1.005, "1"},
      {2.675, "2.67"}, {NAN, "0"}, {INFINITY, "0"}, {-3.14159, "-3.14"},
  };
  for (const auto& [v, s] : cases) EXPECT_EQ(svg::coord(v), s) << v;
  EXPECT_EQ(svg::coord(3.14159, 4), "3.1416");
}

// Fixed texts and coordinates are written straight into the drawing; they must read as the
// format library writes them, ties on the stored value included, after what the text holds.
TEST(Svg, AppendedCoordinatesAndFixedTextsMatchTheFormatLibrary) {
  // Trims trailing zeros and a bare point only when the text has a point, so 100 at zero places
  // keeps its zeros; "-0" becomes "0".
  const auto reference = [](double v, int places) {
    std::string s = fmt::format("{:.{}f}", v, places);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? std::string("0") : s;
  };
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<std::int64_t> digits(-2'000'000'000, 2'000'000'000);
  std::uniform_int_distribution<int> exponent(-12, 12), places_of(0, 6), shift(0, 40);
  for (int k = 0; k < 200'000; ++k) {
    const int places = places_of(rng);
    double x = static_cast<double>(digits(rng));
    if (k % 3 == 0) x = (x + 0.5) / std::pow(10.0, places);  // near a decimal tie
    if (k % 3 == 1) x = x * std::pow(10.0, exponent(rng)) / 3.0;
    if (k % 3 == 2) x = std::ldexp(x, -shift(rng));  // exact binary fractions: true ties
    // The prefixes check that appending keeps what the string already holds.
    std::string fixed = "x=", at = "<";
    num::append_fixed(fixed, x, places);
    svg::append_coord(at, x, places);
    ASSERT_EQ(fixed, fmt::format("x={:.{}f}", x, places)) << fmt::format("{:.17g}", x) << " @" << places;
    ASSERT_EQ(at, fmt::format("<{}", reference(x, places))) << fmt::format("{:.17g}", x) << " @" << places;
  }
  std::string edge = ">";
  svg::append_coord(edge, -0.004, 2);
  svg::append_coord(edge, NAN, 2);
  num::append_fixed(edge, NAN, 2);
  num::append_repr(edge, 2.5);
  // -0.004 and NaN as coordinates each write "0", NaN as fixed text writes "nan", and 2.5 as repr
  // writes "2.5".
  EXPECT_EQ(edge, ">00nan2.5");
}

TEST(Svg, FramesCarryTheHouseStyle) {
  // A result frame carries fixed width and height and the dark background.
  const auto result = svg::Builder::result(320, 200).finish();
  EXPECT_EQ(result,
            "<svg width=\"320\" height=\"200\" viewBox=\"0 0 320 200\" xmlns=\"http://www.w3.org/2000/svg\" "
            "style=\"background:rgba(0,0,0,.25);border-radius:10px\"></svg>");
  // A drawing frame scales to full width and sets no height, only a viewBox.
  const auto drawing = svg::Builder::drawing(400, 240).finish();
  EXPECT_NE(drawing.find("viewBox=\"0 0 400 240\" width=\"100%\" xmlns="), std::string::npos);
  EXPECT_EQ(drawing.find("height="), std::string::npos);
  EXPECT_NE(drawing.find("border:1px solid rgba(255,255,255,.12);border-radius:14px"), std::string::npos);
}

TEST(Svg, LabelsAreEscapedInTheHouseFont) {
  auto b = svg::Builder::result(10, 10);
  // The fourth argument is passed through as extra attributes; the label's <, >, & and " must come
  // out as entities.
  b.text(1, 2, "<Ø 12 & \"x\">", "fill=\"#356692\"");
  const auto out = b.finish();
  EXPECT_NE(out.find("&lt;Ø 12 &amp; &quot;x&quot;&gt;"), std::string::npos);
  EXPECT_NE(out.find("font-family=\"ui-monospace,monospace\""), std::string::npos);
  EXPECT_EQ(out.find("<Ø"), std::string::npos);
}
