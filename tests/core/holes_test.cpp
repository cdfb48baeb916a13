/*
 * Tests the hole-pattern calculator. bolt_circle places holes on a circle from a start angle, grid
 * lays out nx × ny holes at fixed pitches, and to_result turns one HolePoint into JSON. The
 * drawing functions take points that were already computed plus the pattern's own parameters, so
 * each drawing test builds the points first and passes them in. Failures are checked with
 * error_of, which gives the message thrown by the callable it runs.
 */
#include "calc/core/holes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using tdata::error_of;
using holes::HolePoint;

// Coordinates are compared exactly, so bolt_circle must round to the shown places, for example 50
// · sin 60° = 43.30127 → 43.3013. Angles are kept in 0…360: a start of -30 gives 330 for hole 1,
// then 90 and 210 in 120° steps.
TEST(Holes, BoltCircleExamples) {
  struct Case {
    double d;
    int count;
    double start;
    // One row per hole, in hole order: angle in degrees, then x and y in mm.
    std::vector<std::array<double, 3>> holes;  // angle, x, y
  };
  const Case cases[] = {
      {100, 6, 0,
       {{0, 50, 0}, {60, 25, 43.3013}, {120, -25, 43.3013}, {180, -50, 0}, {240, -25, -43.3013}, {300, 25, -43.3013}}},
      {80, 3, -30, {{330, 34.641, -20}, {90, 0, 40}, {210, -34.641, -20}}},
  };
  for (const auto& c : cases) {
    const auto pts = holes::bolt_circle(c.d, c.count, c.start);
    ASSERT_EQ(pts.size(), c.holes.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      // Holes are numbered from 1.
      EXPECT_EQ(pts[i].n, static_cast<int>(i + 1));
      EXPECT_EQ(*pts[i].angle, c.holes[i][0]) << i;
      EXPECT_EQ(pts[i].x, c.holes[i][1]) << i;
      EXPECT_EQ(pts[i].y, c.holes[i][2]) << i;
      // Only grid points carry a column.
      EXPECT_FALSE(pts[i].col.has_value());
    }
  }
}

// On Ø100 with 4 holes, hole 2 lies at 90° and hole 4 at 270°. Both x values round to zero, but
// the sign survives: +0 at 90° and -0 at 270°, and to_result writes the latter as -0.0.
TEST(Holes, HoleAt270KeepsNegativeZero) {
  const auto pts = holes::bolt_circle(100, 4);
  EXPECT_EQ(pts[1].x, 0.0);
  EXPECT_FALSE(std::signbit(pts[1].x));
  EXPECT_EQ(pts[3].x, 0.0);
  EXPECT_TRUE(std::signbit(pts[3].x));
  EXPECT_EQ(holes::to_result(pts[3]).dump(), R"~({"n":4,"angle":270.0,"x":-0.0,"y":-50.0})~");
}

// The cap of 5000 includes 5000 itself. The order of checks shows in the cases: count > 0 first,
// then diameter > 0, then the cap, so bolt_circle(0, 9999) reports the diameter and not the cap. A
// NaN diameter fails the "> 0" test. For grid, a zero or negative nx or ny is reported before the
// product is looked at.
TEST(Holes, CountGuardAndChecksInOrder) {
  EXPECT_EQ(holes::bolt_circle(10, 5000).size(), 5000u);
  // Each case pairs a throwing call with its exact message. The INT64_MAX grid prints the full
  // product (2^63 - 1)², so the count is formed without 64-bit overflow.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { holes::bolt_circle(10, 5001); },
       "Höchstens 5000 Löcher pro Muster (angefragt: 5001). Zahlen prüfen oder das Muster in Teilmuster zerlegen."},
      {[] { holes::grid(100, 51, 1, 1); },
       "Höchstens 5000 Löcher pro Muster (angefragt: 5100). Zahlen prüfen oder das Muster in Teilmuster zerlegen."},
      {[] { holes::grid(INT64_MAX, INT64_MAX, 1, 1); },
       "Höchstens 5000 Löcher pro Muster (angefragt: 85070591730234615847396907784232501249). Zahlen prüfen oder "
       "das Muster in Teilmuster zerlegen."},
      {[] { holes::bolt_circle(0, 0); }, "Anzahl muss > 0 sein"},
      {[] { holes::bolt_circle(0, 9999); }, "Lochkreis-Durchmesser muss > 0 sein"},
      {[] { holes::bolt_circle(NAN, 3); }, "Lochkreis-Durchmesser muss > 0 sein"},
      {[] { holes::grid(0, 9999, 1, 1); }, "nx und ny müssen > 0 sein"},
      {[] { holes::grid(3, -1, 1, 1); }, "nx und ny müssen > 0 sein"},
  };
  for (const auto& [f, msg] : cases) EXPECT_EQ(error_of(f), msg);
}

// Holes run row by row, with the column changing fastest. Position is x = (col - 1) · dx and y =
// (row - 1) · dy, so hole 5 is column 2, row 2 at (10, 5). A zero pitch stacks every hole at x 0,
// and a pitch of -2.5 puts the third column at -5.
TEST(Holes, GridRunsRowByRow) {
  const auto pts = holes::grid(3, 2, 10, 5);
  const double expect[6][4] = {{1, 1, 0, 0}, {2, 1, 10, 0}, {3, 1, 20, 0}, {1, 2, 0, 5}, {2, 2, 10, 5}, {3, 2, 20, 5}};
  ASSERT_EQ(pts.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pts[i].n, i + 1);
    EXPECT_EQ(*pts[i].col, expect[i][0]);
    EXPECT_EQ(*pts[i].row, expect[i][1]);
    EXPECT_EQ(pts[i].x, expect[i][2]);
    EXPECT_EQ(pts[i].y, expect[i][3]);
  }
  // For grid points, to_result writes col and row in place of angle.
  EXPECT_EQ(holes::to_result(pts[4]).dump(), R"~({"n":5,"col":2,"row":2,"x":10.0,"y":5.0})~");
  for (const auto& p : holes::grid(3, 1, 0, 1)) EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(holes::grid(3, 1, -2.5, 1).back().x, -5.0);
}

TEST(Holes, BoltCircleDrawingScale) {
  const auto pts = holes::bolt_circle(100, 6);
  const auto s = holes::bolt_circle_svg(pts, 100);
  const auto circles = tsvg::of_tag(s, "circle");
  ASSERT_EQ(circles.size(), 7u);
  const double scale = 192.0 / 107.0;
  EXPECT_NEAR(circles[0].num("r"), 50 * scale, 0.006);
  EXPECT_EQ(circles[0].attr("stroke-dasharray"), "5,5");
  // Hole 1 at (50, 0) mm lies right of the centre (160, 120).
  EXPECT_NEAR(circles[1].num("cx"), 160 + 50 * scale, 0.006);
  EXPECT_NEAR(circles[1].num("cy"), 120, 0.006);
  EXPECT_NEAR(circles[1].num("r"), 2.5 * scale, 0.006);
  // The text list starts with the hole numbers and ends with the caption, which gives diameter,
  // count and start angle.
  const auto t = tsvg::texts(s);
  EXPECT_EQ(t.front(), "1");
  EXPECT_EQ(t.back(), "Ø 100 · 6 Bohrungen · α₀ = 0°");
  EXPECT_EQ(tsvg::texts(holes::bolt_circle_svg(holes::bolt_circle(80, 3, -30), 80, 5, -30)).back(),
            "Ø 80 · 3 Bohrungen · α₀ = -30°");
}

TEST(Holes, GridDrawingScaleAndOrigin) {
  const auto pts = holes::grid(4, 3, 20, 15);
  const auto s = holes::grid_svg(pts, 4, 3, 20, 15);
  const auto circles = tsvg::of_tag(s, "circle");
  ASSERT_EQ(circles.size(), 12u);
  EXPECT_NEAR(circles[0].num("cx"), 59.5, 1e-9);
  EXPECT_NEAR(circles[0].num("cy"), 170.25, 1e-9);
  EXPECT_NEAR(circles[0].num("r"), 8.38, 1e-9);  // 8.375 px
  EXPECT_NEAR(circles[11].num("cx"), 59.5 + 60 * 3.35, 1e-9);
  const auto frame = tsvg::of_tag(s, "rect").at(0);
  EXPECT_NEAR(frame.num("width"), 201 + 2.8 * 8.375, 0.006);
  EXPECT_EQ(tsvg::texts(s).back(), "4 × 3 Bohrungen · Δx 20 · Δy 15");
}

// Negative pitches used to give a frame of negative size with the holes drawn outside it.
TEST(Holes, GridDrawingWithNegativePitchesStaysInsideItsFrame) {
  // The cases cover both pitches negative, each one negative alone, and a zero pitch with a
  // negative one.
  const double pitches[][2] = {{-20, -15}, {-20, 15}, {20, -15}, {0, -10}};
  for (const auto& [dx, dy] : pitches) {
    const auto s = holes::grid_svg(holes::grid(4, 3, dx, dy), 4, 3, dx, dy);
    const auto frame = tsvg::of_tag(s, "rect").at(0);
    const double fx = frame.num("x"), fy = frame.num("y"), fw = frame.num("width"), fh = frame.num("height");
    // The frame must have a positive size, and every hole including its radius must lie inside it
    // within 0.01 px of rounding. Hole centres also stay within the 320 px width.
    EXPECT_GT(fw, 0);
    EXPECT_GT(fh, 0);
    for (const auto& c : tsvg::of_tag(s, "circle")) {
      EXPECT_GE(c.num("cx") - c.num("r"), fx - 0.01) << dx << " " << dy;
      EXPECT_LE(c.num("cx") + c.num("r"), fx + fw + 0.01) << dx << " " << dy;
      EXPECT_GE(c.num("cy") - c.num("r"), fy - 0.01) << dx << " " << dy;
      EXPECT_LE(c.num("cy") + c.num("r"), fy + fh + 0.01) << dx << " " << dy;
      EXPECT_GE(c.num("cx"), 0);
      EXPECT_LE(c.num("cx"), 320);
    }
  }
}

// The label pictures take no input. The bolt-circle one has two circles, r 78 and r 65, and the
// axis labels Y then X. The grid one has 12 holes ordered column by column, which is the opposite
// of grid()'s row-by-row order.
TEST(Holes, LabelPictures) {
  const auto bc = holes::bolt_circle_label_svg();
  const auto c = tsvg::of_tag(bc, "circle");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].num("r"), 78);
  EXPECT_EQ(c[1].num("r"), 65);
  EXPECT_EQ(tsvg::texts(bc), (std::vector<std::string>{"Y", "X"}));
  const auto g = holes::grid_label_svg();
  const auto gc = tsvg::of_tag(g, "circle");
  ASSERT_EQ(gc.size(), 12u);
  EXPECT_EQ(gc[1].num("cx"), 110);  // column by column
  EXPECT_EQ(gc[1].num("cy"), 130);
  EXPECT_EQ(gc[11].num("cx"), 290);
}
