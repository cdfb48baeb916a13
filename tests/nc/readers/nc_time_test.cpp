#include "calc/nc/readers/nc_time.hpp"
#include "calc/nc/readers/gcode_words.hpp"

#include <cmath>
#include <iterator>
#include <numbers>

#include <gtest/gtest.h>

using namespace werkkalk;
using nc_time::estimate;

constexpr double PI = std::numbers::pi;

static double num_round(double v) { return std::round(v * 10) / 10; }  // cut_mm has one decimal

TEST(NcTime, DwellTimes) {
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
  const auto t = estimate("G20\nG1 X1. F10");
  EXPECT_DOUBLE_EQ(t.cut_mm, 25.4);
  EXPECT_DOUBLE_EQ(t.cut_min, 0.1);  // 25.4 mm at 254 mm/min
}

TEST(NcTime, ArcLengths) {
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
    const auto t = estimate(std::string("F1000\n") + block);
    EXPECT_NEAR(t.cut_mm, num_round(mm), 1e-9) << block;
  }
}

TEST(NcTime, TotalsAndRounding) {
  const auto t = estimate("T1 M6\nG0 X100\nG1 X200 F500\nT2 M06\nM6.4\nG4 P1500", 10000.0, 6.0);
  EXPECT_EQ(t.tool_changes, 3);
  EXPECT_DOUBLE_EQ(t.rapid_mm, 100.0);
  EXPECT_DOUBLE_EQ(t.rapid_min, 0.01);
  EXPECT_DOUBLE_EQ(t.cut_min, 0.2);
  EXPECT_DOUBLE_EQ(t.dwell_s, 1.5);
  EXPECT_DOUBLE_EQ(t.aux_min, 0.325);     // (3 × 6 s + 1.5 s) / 60
  EXPECT_DOUBLE_EQ(t.total_min, 0.535);
  const auto j = nc_time::to_json(t);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cut_min", "rapid_min", "aux_min", "total_min", "tool_changes", "dwell_s",
                                            "cut_mm", "rapid_mm", "feed_missing"}));
  EXPECT_TRUE(j["tool_changes"].is_number_integer());
}

TEST(NcTime, FeedMissingRapidRateAndIncremental) {
  const auto t = estimate("G1 X10\nG2 X20 R5\nF100\nG91 X10 Y0\n(X5) X0 ; X99", 0.0);
  EXPECT_EQ(t.feed_missing, 2);
  EXPECT_DOUBLE_EQ(t.cut_mm, 10.0);  // only the G91 move; the comment words are not read
  const auto r = estimate("G0 X100", 0.0);
  EXPECT_DOUBLE_EQ(r.rapid_mm, 100.0);
  EXPECT_EQ(r.rapid_min, 0.0);
}

TEST(NcTime, ClockText) {
  const std::pair<double, const char*> cases[] = {
      {90.5, "1:30:30"}, {2.5, "2:30"}, {0, "0:00"}, {0.0083, "0:00"}, {59.999, "1:00:00"}, {1e300, "—"},
      {std::nan(""), "—"},
  };
  for (const auto& [minutes, want] : cases) EXPECT_EQ(nc_time::fmt_hms(minutes), want) << minutes;
}

TEST(NcTime, HugeNumbersAreSkippedWithAWarning) {
  const std::string big = "1" + std::string(308, '0');
  const auto t = estimate("G1 F100 X" + big + "\nX-" + big + "\nG4 P" + big + "\nG4 P" + big + "\nX1" +
                          std::string(400, '0'));
  EXPECT_TRUE(std::isfinite(t.cut_mm));
  EXPECT_TRUE(std::isfinite(t.total_min));
  EXPECT_TRUE(std::isfinite(t.dwell_s));
  EXPECT_EQ(t.warnings.size(), 3u);
  EXPECT_TRUE(nc_time::to_json(t).contains("warnings"));
}

// After G95/G99 a feed is per revolution: the S word under G97, or under G96 the cutting speed at
// the diameter X up to the G50/G92 limit, makes it mm/min; with no speed known the move is not timed.
TEST(NcTime, FeedPerRevolution) {
  const double n_at_x50 = 100 * 1000 / (PI * 50);  // 636.6 1/min
  const struct {
    const char* code;
    double cut_min;
    long long missing;
  } cases[] = {
      {"G99\nG97 S1000\nG1 Z-10 F0.2", 10 / (0.2 * 1000), 0},
      {"G95 S500 M3\nG1 X10 F0.1", 10 / (0.1 * 500), 0},
      {"G99 G97 S1000\nG1 Z-10 F0.2\nG98\nG1 Z-110 F200", 10 / 200.0 + 100 / 200.0, 0},
      {"G95 S1000\nG94\nG1 X100 F200", 0.5, 0},
      {"G99\nG1 Z-10 F0.2", 0, 1},                       // no speed yet
      {"G99 G96\nG1 Z-10 F0.2", 0, 1},                   // cutting speed without its S
      {"G99 G96 S100\nG0 X50\nG1 Z-10 F0.1", 10 / (0.1 * n_at_x50), 0},
      {"G50 S2000\nG99 G96 S200\nG0 X10\nG1 Z-10 F0.1", 10 / (0.1 * 2000), 0},  // 6366 1/min limited
      {"G92 S2000\nG99 G96 S200\nG0 X10\nG1 Z-10 F0.1", 10 / (0.1 * 2000), 0},
      {"G50 S3000\nG99 G96 S200\nG0 X40\nG97 S500\nG1 Z-10 F0.1", 10 / (0.1 * 500), 0},
      // Facing 20 mm from Ø40 to the centre at 100 m/min, limited to 2000 1/min: 1/n is π·d/100000
      // down to d = 15.9 mm, 1/2000 below. Mean of 1/n over the move, by hand.
      {"G50 S2000\nG99 G96 S100\nG0 X40\nG1 X0 F0.1",
       20 / 0.1 * (((40 - 100000 / (PI * 2000)) / 40) * PI * (40 + 100000 / (PI * 2000)) / 2 / 100000 +
                   (100000 / (PI * 2000) / 40) / 2000),
       0},
  };
  for (const auto& c : cases) {
    const auto t = estimate(c.code);
    EXPECT_NEAR(t.cut_min, c.cut_min, c.cut_min * 0.002 + 0.0005) << c.code;
    EXPECT_EQ(t.feed_missing, c.missing) << c.code;
  }
}

// On a mill G98/G99 pick a drilling cycle's return plane; the feeds stay per minute.
TEST(NcTime, MillingKeepsFeedPerMinuteBesideG98G99) {
  const char* programs[] = {
      "G21 G90 G54 G17\nT1 M6\nS2000 M3\nG99 G81 X10 Y0 Z-10 R2 F200\nG80\nG1 X110 F200",
      "T1 M6\nS2000 M3\nG98 G83 X10 Y0 Z-10 R2 Q3 F200\nG80\nG99\nG1 X110 F200",
  };
  for (const char* code : programs) {
    const auto t = estimate(code);
    EXPECT_DOUBLE_EQ(t.cut_min, 0.5) << code;  // 100 mm at 200 mm/min
    EXPECT_EQ(t.feed_missing, 0) << code;
    EXPECT_EQ(t.tool_changes, 1) << code;
  }
}

// A lathe indexes its turret with a T word at the block's start; a mill's M6 that loads a tool
// called ahead is the same change.
TEST(NcTime, TurretIndexesCountAsToolChanges) {
  const std::pair<const char*, long long> cases[] = {
      {"T0101 (SCHRUPPEN)\nG0 X50\nT0303\nN40 T0505", 3},
      {"T5 M6\nT6\nM6\nT7\nT7 M6", 3},  // a tool called ahead is one change with its M6
      {"G0 X10 T0202", 0},            // a T word inside a block calls no tool
      {"TOOL CALL 5 Z S2000", 0},     // Heidenhain is not read here
      {"T1 D1  ; Schruppen", 1},
      {"T 5\nG0 X1", 1},               // read as every tool reads the word
      {"%\nO0001 T1\nT2 M6\n%", 1},  // a program's frame calls nothing
  };
  for (const auto& [code, changes] : cases) EXPECT_EQ(estimate(code).tool_changes, changes) << code;
}

// A lathe program gives X as a diameter and turns its arcs in the ZX plane (I along X, K along Z).
TEST(NcTime, LatheProgramsGiveXAsADiameter) {
  const std::pair<const char*, double> cases[] = {
      {"G18 G98 F100\nG1 X20", 10.0},
      {"G18 G98 F100\nG1 X20\nG2 X40 Z-10 R10", 10 + 5 * PI},   // quarter circle from Ø20 to Ø40
      {"G18 G98 F100\nG0 X20\nG3 X20 Z-20 K-10", 10 * PI},      // half circle about Z-10
      {"G18 G98 F100\nG0 X20\nG2 X20 Z-20 I0 K-10", 10 * PI},
      {"G17 G94 F100\nG1 X20", 20.0},                            // a mill's X is a length
  };
  for (const auto& [code, mm] : cases) EXPECT_NEAR(estimate(code).cut_mm, num_round(mm), 1e-9) << code;
}

// The first plane a program selects tells a lathe (G18) from a mill (G17, G19); without one a
// program is a lathe's when it names no Y, drills no cycle, and names Z or turns at G96.
TEST(NcTime, LatheOrMill) {
  const std::pair<const char*, bool> cases[] = {
      {"G18 G99\nG83 X0 Z-10 Q2000 F0.1\nG80", true},  // a lathe drills on its axis with G83 too
      {"G21 G18 G95\nG97 S1200\nG1 X30 Z-20 F0.2", true},
      {"G17 G21\nG18\nG2 X10 Z-5 R5 F100", false},    // a mill's arc in the ZX plane
      {"G19 G96 S100", false},
      {"G99 G97 S1000\nG1 Z-10 F0.2", true},
      {"G96 S200", true},
      {"G97 S1000 M3\nG0 X50. Z2.\nG1 Z-20. F0.2", true},  // no plane, no G96 or G99
      {"G98 G83 X10 Y0 Z-10 R2 Q3 F200\nG99", false},
      {"G95 S500\nG1 X10 F0.1", false},               // feed per revolution alone: a mill may tap so
      {"(G18)\nG1 X10 F100", false},                  // a comment selects nothing
      {"", false},
  };
  for (const auto& [code, lathe] : cases) EXPECT_EQ(gcode_words::lathe_program(code), lathe) << code;
}

// Fixed cycles are not expanded: the estimate names each with how often it runs. A mill's
// drilling cycle runs at every positioning block until G80 or a motion code; a lathe cycle runs
// once per call, its two-block form once.
TEST(NcTime, UnexpandedCyclesAreNamedWithTheirRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"G17\nG81 X0 Y0 Z-5 R2 F100\nX10\nX20 Y5\nG80\nG0 X0", "G81 ×3"},
      {"G83 X0 Y0 Z-20 R2 Q3 F100\nX10\nG1 X20 F100\nX30", "G83 ×2"},
      {"G17\nG99 G82 X0 Y0 Z-5 R2 P500 F100\nM8\nY10\nG80\nG84 X5 Y5 Z-8 R3 F150\nG80", "G82 ×2, G84 ×1"},
      {"G17\nG73 X0 Y0 Z-5 R1 Q1 F100\nY10", "G73 ×2"},
      {"G18\nG71 U2 R0.5\nG71 P10 Q20 U0.4 W0.1 F0.3\nN10 G0 X20\nN20 G1 Z-10\nG70 P10 Q20", "G71 ×1, G70 ×1"},
      {"G18\nG73 U1 W1 R3\nG73 P10 Q20 U0.4 W0.1 F0.2", "G73 ×1"},
      {"G18\nG76 P010060 Q50 R0.05\nG76 X18 Z-20 P920 Q200 F1.5\nG0 X50\nG76 P010060 Q50 R0.05\n"
       "G76 X18 Z-20 P920 Q200 F1.5",
       "G76 ×2"},
      {"G18 G99\nG83 X0 Z-10 Q2000 F0.1\nG80", "G83 ×1"},
      {"G17\nMCALL CYCLE81(10,0,2,-5)\nG0 X10 Y10\nX20 Y10\nMCALL\nX30\nCYCLE83(10,0,2,-20)", "CYCLE81 ×2, CYCLE83 ×1"},
      {"G18\nCYCLE95(\"KONTUR\",2,0.1,0.4,0,0.3,0.15,0.12,9,0,0,1)", "CYCLE95 ×1"},
  };
  for (const auto& [code, runs] : cases) {
    const auto t = estimate(code);
    EXPECT_EQ(nc_time::unexpanded_note(t),
              std::string("Nicht aufgelöst: ") + runs + " — die Zeit enthält nur ihre Startpunkte")
        << code;
    // The note comes last, after the members the page and its callers read.
    const auto j = nc_time::to_json(t);
    EXPECT_EQ(std::prev(j.end()).key(), "unexpanded") << code;
  }
  for (const char* plain : {"G1 X10 F100\nG2 X20 R5", "G80\nG0 X0", "(G81 CYCLE81)\nG1 X1 F1"}) {
    EXPECT_EQ(nc_time::unexpanded_note(estimate(plain)), "") << plain;
    EXPECT_FALSE(nc_time::to_json(estimate(plain)).contains("unexpanded")) << plain;
  }
}
