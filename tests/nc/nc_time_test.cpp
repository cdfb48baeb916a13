/*
 * Tests the cycle-time estimate on short hand-written G-code. The estimate returns one record with
 * the cut, rapid, dwell and auxiliary times, the distances, the tool-change count, the count of
 * moves with no feed and any warnings. to_json turns that record into JSON with a fixed key order,
 * and fmt_hms turns minutes into clock text. Each test feeds a few blocks and checks only the
 * fields that the behaviour touches.
 */
#include "calc/nc/nc_time.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace werkkalk;
using nc_time::estimate;

constexpr double PI = std::numbers::pi;

// cut_mm is reported to one decimal, so expected arc lengths are rounded the same way: a quarter
// circle of radius 5 is 7.853… mm and is expected as 7.9.
static double num_round(double v) { return std::round(v * 10) / 10; }  // cut_mm has one decimal

TEST(NcTime, DwellTimes) {
  // These pairs fix how the estimate reads each dwell form, P alone, X alone or both together. A
  // bare G4 waits zero seconds.
  const std::pair<const char*, double> cases[] = {
      {"G4 P500", 0.5}, {"G4 P50", 50.0}, {"G4 X2", 2.0}, {"G4 P500 X1", 500.0}, {"G04 P100", 100.0}, {"G4", 0.0},
  };
  for (const auto& [code, secs] : cases) {
    const auto t = estimate(code);
    EXPECT_DOUBLE_EQ(t.dwell_s, secs) << code;
    EXPECT_EQ(t.rapid_mm, 0.0) << code;  // the X of a dwell moves nothing
  }
}

TEST(NcTime, InchProgram) {
  // G20 makes both the axis word and the feed inches: X1 becomes 25.4 mm and F10 becomes 254
  // mm/min.
  const auto t = estimate("G20\nG1 X1. F10");
  EXPECT_DOUBLE_EQ(t.cut_mm, 25.4);
  EXPECT_DOUBLE_EQ(t.cut_min, 0.1);  // 25.4 mm at 254 mm/min
}

TEST(NcTime, ArcLengths) {
  // R5 from the origin to (5,5) is a quarter circle. A negative R takes the long way, three
  // quarters. An end equal to the start with I5 is a full circle of radius 5 in either direction.
  const std::pair<const char*, double> cases[] = {
      {"G2 X5 Y5 R5", 2.5 * PI},
      {"G2 X5 Y5 R-5", 7.5 * PI},
      {"G2 X0 Y0 I5", 10 * PI},
      {"G3 X0 Y0 I5", 10 * PI},
      {"G3 X10 Y0 I5 Z3", std::sqrt(5 * PI * 5 * PI + 9)},  // helix: half circle and 3 mm rise
      {"G2 X10 Y0", 10.0},                                   // no I/J/R: timed as a line
      {"G2 X10 Y0 R0", 0.0},
  };
  for (const auto& [block, mm] : cases) {
    // The F1000 block comes first, so each arc has a feed and counts as cut, not as a move with no
    // feed.
    const auto t = estimate(std::string("F1000\n") + block);
    EXPECT_NEAR(t.cut_mm, num_round(mm), 1e-9) << block;
  }
}

TEST(NcTime, TotalsAndRounding) {
  // The second argument is the rapid rate: 100 mm at 10000 mm/min gives 0.01 min. The third is
  // seconds per tool change. T1 M6, T2 M06 and M6.4 make three changes. The total is 0.2 cut +
  // 0.01 rapid + 0.325 aux = 0.535 min.
  const auto t = estimate("T1 M6\nG0 X100\nG1 X200 F500\nT2 M06\nM6.4\nG4 P1500", 10000.0, 6.0);
  EXPECT_EQ(t.tool_changes, 3);
  EXPECT_DOUBLE_EQ(t.rapid_mm, 100.0);
  EXPECT_DOUBLE_EQ(t.rapid_min, 0.01);
  EXPECT_DOUBLE_EQ(t.cut_min, 0.2);
  EXPECT_DOUBLE_EQ(t.dwell_s, 1.5);
  EXPECT_DOUBLE_EQ(t.aux_min, 0.325);     // (3 × 6 s + 1.5 s) / 60
  EXPECT_DOUBLE_EQ(t.total_min, 0.535);
  // The keys are compared as an ordered list, so their order in the JSON is part of what is fixed.
  const auto j = nc_time::to_json(t);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cut_min", "rapid_min", "aux_min", "total_min", "tool_changes", "dwell_s",
                                            "cut_mm", "rapid_mm", "feed_missing"}));
  EXPECT_TRUE(j["tool_changes"].is_number_integer());
}

TEST(NcTime, FeedMissingRapidRateAndIncremental) {
  // The first two moves have no F yet and count as missing a feed. After G91, X10 moves 10 mm and
  // X0 moves nothing. The X words in the parentheses and after the semicolon are not read. With a
  // rapid rate of 0 the rapid distance still counts, but it takes no time.
  const auto t = estimate("G1 X10\nG2 X20 R5\nF100\nG91 X10 Y0\n(X5) X0 ; X99", 0.0);
  EXPECT_EQ(t.feed_missing, 2);
  EXPECT_DOUBLE_EQ(t.cut_mm, 10.0);  // only the G91 move; the comment words are not read
  const auto r = estimate("G0 X100", 0.0);
  EXPECT_DOUBLE_EQ(r.rapid_mm, 100.0);
  EXPECT_EQ(r.rapid_min, 0.0);
}

TEST(NcTime, ClockText) {
  // Under an hour the text is m:ss. 0.0083 min is half a second and shows as 0:00. 59.999 min
  // rounds up to a full hour. Values too large to show, and NaN, give a dash.
  const std::pair<double, const char*> cases[] = {
      {90.5, "1:30:30"}, {2.5, "2:30"}, {0, "0:00"}, {0.0083, "0:00"}, {59.999, "1:00:00"}, {1e300, "—"},
      {std::nan(""), "—"},
  };
  for (const auto& [minutes, want] : cases) EXPECT_EQ(nc_time::fmt_hms(minutes), want) << minutes;
}

TEST(NcTime, HugeNumbersAreSkippedWithAWarning) {
  // big is a 1 with 308 zeros, still a finite double. The last block's 1 with 400 zeros is not.
  // Feeding these values must leave every total finite and give exactly three warnings.
  const std::string big = "1" + std::string(308, '0');
  const auto t = estimate("G1 F100 X" + big + "\nX-" + big + "\nG4 P" + big + "\nG4 P" + big + "\nX1" +
                          std::string(400, '0'));
  EXPECT_TRUE(std::isfinite(t.cut_mm));
  EXPECT_TRUE(std::isfinite(t.total_min));
  EXPECT_TRUE(std::isfinite(t.dwell_s));
  EXPECT_EQ(t.warnings.size(), 3u);
  EXPECT_TRUE(nc_time::to_json(t).contains("warnings"));
}
