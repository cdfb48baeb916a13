// ISO (Fanuc-style) programs spell every whole length, angle and feed with a point, since those
// controls read "X50" as 0.050 mm; counts, codes and µm values stay whole. One table over every
// writer of ISO programs, each run once with whole and once with fractional inputs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "calc/common/text.hpp"
#include "calc/core/holes.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/shapes/drehkontur.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "calc/nc/writers/probe_cycles.hpp"

using namespace werkkalk;
using Move = postproc::MillMove;

namespace {

// Compares whole lines exactly, with no trimming, so expected lines must match spacing and
// comments character for character.
bool has_line(const std::string& program, const std::string& line) {
  for (const auto& l : text::splitlines(program))
    if (l == line) return true;
  return false;
}

// Words of the program that a control would read in its least input increment: a length, angle
// or feed word without a point. Comments are left out, and so are the words Fanuc wants whole:
// Q of G70-G76 (block numbers, µm) and R of G76 (µm finish allowance, taper 0).
std::vector<std::string> words_without_point(const std::string& program) {
  // Parenthesised comments are removed before matching words, so texts such as "(BOHRUNG -> G54
  // X/Y)" cannot be read as words.
  static const std::regex comment(R"(\([^)]*\))");
  // A letter followed by signed digits and points, e.g. "X10." or "P020060". Only the letter
  // filter below decides which words are checked.
  static const std::regex word(R"(([A-Z])([-+]?[0-9.]+))");
  // Word boundaries keep G70–G76 and reject longer codes such as G700.
  static const std::regex pq_cycle(R"(\bG7[0-6]\b)");
  std::vector<std::string> out;
  for (const auto& raw : text::splitlines(program)) {
    const std::string line = std::regex_replace(raw, comment, "");
    const bool cycle = std::regex_search(line, pq_cycle);
    // Found as a substring, so an R word is skipped on any line that contains G76.
    const bool g76 = line.find("G76") != std::string::npos;
    for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) {
      const char a = (*it)[1].str()[0];
      // Only length, angle and feed addresses are checked. G, M, S, T, H, P, D, N and O words may
      // stay whole, e.g. "S3500" or "P500".
      if (std::string_view("XYZUWIJRQABCF").find(a) == std::string_view::npos) continue;
      // "G71 P10 Q20", "G75 … Q2250" and "G76 … R0 … Q200" pass here. "G83 … Q3." is checked,
      // since G83 is no G7x cycle.
      if ((a == 'Q' && cycle) || (a == 'R' && g76)) continue;
      // The report carries the raw line and the offending word, so a failure shows where the point
      // is missing.
      if ((*it)[2].str().find('.') == std::string::npos) out.push_back(raw + "  <- " + (*it).str());
    }
  }
  return out;
}

// The offset d moves both holes: at d = 0.25 they stand at (10.25, 20.25) and (-10.25, 0).
std::vector<holes::HolePoint> two_holes(double d) {
  return {holes::HolePoint{1, {}, {}, {}, 10 + d, 20 + d}, holes::HolePoint{2, {}, {}, {}, -10 - d, 0}};
}

// Every length and the feed shift by d while rpm and dwell stay fixed. The 0.5 s dwell appears as
// the whole word P500 in the expected lines.
std::string drill(const char* cycle, double d) {
  gcode_drill::Params p;
  p.points = two_holes(d);
  p.z_top = 50 + d;
  p.z_depth = -10 - d;
  p.r_plane = 2 + d;
  p.feed = 200 + d;
  p.rpm = 2000;
  p.cycle = cycle;
  p.peck = 3 + d;
  p.dwell_s = 0.5;
  return gcode_drill::generate("fanuc", p);
}

// The 0.2 s dwell is expected as P200, a whole count beside the pointed lengths.
std::string tap(double d) {
  gcode_tap::Params p;
  p.points = two_holes(d);
  p.z_top = 50 + d;
  p.z_depth = -12 - d;
  p.r_plane = 2 + d;
  p.pitch = 1.5;
  p.rpm = 500 + 2 * d;  // F = 750 or 750.75
  p.dwell_s = 0.2;
  return gcode_tap::generate("fanuc", p);
}

// At d = 0.25 the pitch becomes 2.25, which changes the G76 depth words: P1299 becomes P1461 and
// X17.402 becomes X17.3272.
std::string lathe_thread(double d) {
  gcode_lathe::ThreadParams p;
  p.major_d = 20 + d;
  p.length = 30 + d;
  p.pitch = 2 + d;
  p.z_start = 4 + d;  // more than the 3.2 mm of run-in 800 1/min and 2 mm need: the start stands
  return gcode_lathe::lathe_thread("fanuc", p);
}

std::string lathe_taper(double d) {
  gcode_lathe::TaperParams p;
  p.x1 = 20 + d;
  p.z1 = 0;
  p.x2 = 30 + d;
  p.z2 = -20 - d;
  p.feed = 1 + d;
  return gcode_lathe::lathe_taper("fanuc", p);
}

// Path radius (thread_d − mill_d) / 2: inside, (20 − 16) / 2 = 2 gives "X2. … I1.", and (20.25 −
// 16) / 2 = 2.125 gives "X2.125 … I1.0625".
std::string threadmill(bool internal, double d) {
  gcode_mill::ThreadParams p;
  p.x = 0;
  p.y = 10 + d;
  p.thread_d = 20 + d;
  p.mill_d = internal ? 16 : 10;
  p.pitch = 2;
  p.z_top = 10 + d;
  p.z_depth = -16 - d;
  p.feed = 300 + d;
  p.rpm = 3000;
  p.internal = internal;
  return gcode_mill::threadmill("fanuc", p);
}

// The feed 200 + 2d becomes F200.5. The expected plunge lines show F100. and F100.25, half the
// feed.
std::string keyway(double d) {
  gcode_mill::KeywayParams p;
  p.x_start = 0;
  p.x_end = 40 + d;
  p.y = 5 + d;
  p.width = 8;
  p.depth = 2;
  p.z_top = 5 + d;
  p.step = 1;
  p.feed = 200 + 2 * d;
  p.rpm = 2000;
  return gcode_mill::keyway("fanuc", p);
}

// The bore grows by 2d, so its half, 16 + d, is the X of the stroke line.
std::string broach_fanuc(double d) {
  broach::Params p;
  p.bore_d = 30 + 2 * d;
  p.keyway_w = 8;
  p.keyway_depth = 2;
  p.workpiece_length = 40 + d;
  p.stock_per_pass = 1;
  p.feed_cut = 200 + d;
  return broach::fanuc(p);
}

// One job with contour, groove, thread and drill operations, so the G70–G76 words and the
// whole-count words all appear in one program.
std::string lathe_post(double d) {
  postproc::LatheJob job;
  job.d0 = 45 + d;
  job.segments = drehkontur::build_contour({{20, 0}, {20, -20 - d}, {40, -20 - d}, {40, -40}},
                                           {std::nullopt, drehkontur::Corner{"radius", 2 + d}, std::nullopt})
                     .segments;
  job.ops = {postproc::ContourOp{2 + d, 1, 1, 1 + d, 1, 220, 3500},
             postproc::GrooveOp{-10 - d, 8, 30 + d, 1 + d, 150, std::nullopt},
             postproc::ThreadOp{20 + d, 2 + d, 20 + d, 800, 200, 50},
             postproc::DrillOp{10, 40 + d, 1 + d, 80}};
  return postproc::render("fanuc", job);
}

// Three operations: a 2D pocket with an arc, a 3D pass whose later points leave the feed out, and
// pecked drilling.
std::string mill_post(double d) {
  postproc::MillPathOp path;
  path.label = "TASCHE";
  path.tool = "SCHAFTFRAESER D10";
  path.s = 3000;
  path.f = 300 + d;
  path.f_plunge = 100 + d;
  path.safe_z = 5 + d;
  path.plunge_xy = {0, 0};
  path.layers = {{-2 - d, {Move::feed(5 + d, 0), Move::arc(-5 - d, 0, -5 - d, 0, false), Move::rapid(10, 10)}}};
  const postproc::MillPath3dOp surface{"SCHLICHTEN", "KUGELFRAESER D6", 8000, 1200 + d, 400, 5,
                                       {{1, 2, -1}, {3 + d, 2, -1.5 - d}}};
  postproc::MillDrillOp peck;
  peck.label = "BOHREN";
  peck.tool = "BOHRER D6.8";
  peck.s = 1000;
  peck.f = 150 + d;
  peck.positions = {{40 + d, 0}};
  peck.depth = 15 + d;
  peck.peck = 5 + d;
  peck.r_plane = 2 + d;
  peck.safe_z = 5;
  return postproc::render_mill("fanuc", {{path, surface, peck}});
}

// The numbers are spelled by ncwords::word before they enter the JSON, e.g. 60.25 for the line end
// and 600.25 for the feed.
std::string cad(double d) {
  return cadnc::generate(Result::parse(fmt::format(
      R"({{"contour": [{{"type": "line", "x1": 0, "y1": 0, "x2": {0}, "y2": 0}},
                       {{"type": "arc", "x1": {0}, "y1": 0, "x2": {0}, "y2": 20, "cx": {0}, "cy": 10, "cw": false}}],
          "drills": [{{"x": {0}, "y": 5}}],
          "params": {{"depth": 2, "ap": 2, "f": {1}, "peck": {2}, "drill_f": {1}}}}})",
      ncwords::word(60 + d), ncwords::word(600 + d), ncwords::word(3 + d))));
}

// Nominal 50 + d becomes the D word of G65 P9814, and z_meas becomes the Z of the protected
// approach.
std::string probe(double d) {
  return probe_cycles::generate(
      "fanuc", "bore",
      Result{{"x", 40 + d}, {"y", 30}, {"z_meas", -10 - d}, {"nominal", 50 + d}, {"wcs", "G54"}, {"safe_z", 50}});
}

// One row of the table: a program builder taking the offset d, and one line expected from it at d
// = 0 and d = 0.25.
struct Writer {
  const char* name;
  std::function<std::string(double)> program;
  // A line of the program with whole inputs (a length, feed or angle with its point next to
  // the words that stay whole), and the same line with fractional inputs.
  const char* whole;
  const char* fractional;
};

// 0.25 is exact in binary, so fractional inputs print as 10.25 or 20.25 with no rounding digits
// and the expected lines can be written exactly.
const std::vector<Writer>& writers() {
  static const std::vector<Writer> table = {
      {"G81", [](double d) { return drill("G81", d); }, "G99 G81 X10. Y20. Z-10. R2. F200.",
       "G99 G81 X10.25 Y20.25 Z-10.25 R2.25 F200.25"},
      {"G82", [](double d) { return drill("G82", d); }, "G99 G82 X10. Y20. Z-10. R2. P500 F200.",
       "G99 G82 X10.25 Y20.25 Z-10.25 R2.25 P500 F200.25"},
      {"G83", [](double d) { return drill("G83", d); }, "G99 G83 X10. Y20. Z-10. Q3. R2. F200.",
       "G99 G83 X10.25 Y20.25 Z-10.25 Q3.25 R2.25 F200.25"},
      {"G83 frame", [](double d) { return drill("G83", d); }, "G00 G43 H1 Z50.", "G00 G43 H1 Z50.25"},
      {"G84", tap, "G99 G84 X10. Y20. Z-12. R2. P200 F750.", "G99 G84 X10.25 Y20.25 Z-12.25 R2.25 P200 F750.75"},
      {"G76 first block", lathe_thread, "G76 P020060 Q50 R0.05", "G76 P020060 Q50 R0.05"},
      {"G76 second block", lathe_thread, "G76 X17.402 Z-30. R0 P1299 Q200 F2.",
       "G76 X17.3272 Z-30.25 R0 P1461 Q200 F2.25"},
      {"G76 approach", lathe_thread, "G00 X24. Z4. M08", "G00 X24.25 Z4.25 M08"},
      {"taper", lathe_taper, "G01 X30. Z-20. F1.", "G01 X30.25 Z-20.25 F1.25"},
      {"thread milling inside", [](double d) { return threadmill(true, d); }, "G3 X2. Y10. I1. J0. Z-16.",
       "G3 X2.125 Y10.25 I1.0625 J0. Z-16.25"},
      {"thread milling helix", [](double d) { return threadmill(true, d); }, "G3 I-2. J0. Z-14. F300.",
       "G3 I-2.125 J0. Z-14.25 F300.25"},
      {"thread milling outside", [](double d) { return threadmill(false, d); }, "G00 X17. Y10.",
       "G00 X17.125 Y10.25"},
      {"keyway milling", keyway, "G01 X40. F200.", "G01 X40.25 F200.5"},
      {"keyway milling plunge", keyway, "G01 Z-1. F100.", "G01 Z-1. F100.25"},
      {"broaching", broach_fanuc, "G01 Z-50. F200.", "G01 Z-50.25 F200.25"},
      {"broaching stroke", broach_fanuc, "G00 X16. Z5.", "G00 X16.25 Z5."},
      {"lathe post roughing", lathe_post, "G71 U2. R1.", "G71 U2.25 R1."},
      {"lathe post allowances", lathe_post, "G71 P10 Q20 U1. W1. F1.", "G71 P10 Q20 U1. W1. F1.25"},
      {"lathe post contour arc", lathe_post, "G2 X24. Z-20. R2.", "G2 X24.5 Z-20.25 R2.25"},
      {"lathe post finishing", lathe_post, "G70 P10 Q20", "G70 P10 Q20"},
      {"lathe post groove", lathe_post, "G75 X30. Z-15. P3000 Q2250 F1.", "G75 X30.25 Z-15.25 P3000 Q2250 F1.25"},
      {"lathe post thread", lathe_post, "G76 X17.402 Z-20. R0 P1299 Q200 F2.", "G76 X17.327 Z-20.25 R0 P1461 Q200 F2.25"},
      {"lathe post drilling", lathe_post, "G74 Z-40. Q25000 F1.", "G74 Z-40.25 Q25000 F1.25"},
      {"mill post arc", mill_post, "G3 X-5. Y0. I-5. J0. F300.", "G3 X-5.25 Y0. I-5.25 J0. F300.25"},
      {"mill post plunge", mill_post, "G1 Z-2. F100.", "G1 Z-2.25 F100.25"},
      {"mill post 3D", mill_post, "G1 X3. Y2. Z-1.5", "G1 X3.25 Y2. Z-1.75"},
      {"mill post 3D feed", mill_post, "G1 F1200.", "G1 F1200.25"},
      {"mill post G83", mill_post, "G98 G83 Z-15. R2. Q5. F150.", "G98 G83 Z-15.25 R2.25 Q5.25 F150.25"},
      {"CAD contour", cad, "G1 X60. Y0. F600.", "G1 X60.25 Y0. F600.25"},
      {"CAD arc", cad, "G3 X60. Y20. I0. J10. F600.", "G3 X60.25 Y20. I0. J10. F600.25"},
      {"CAD drilling", cad, "G83 Z-2. R5. Q3. F600.", "G83 Z-2. R5. Q3.25 F600.25"},
      {"CAD home", cad, "G91 G28 Z0.", "G91 G28 Z0."},
      {"probing", probe, "G65 P9814 D50. S54. (BOHRUNG -> G54 X/Y)", "G65 P9814 D50.25 S54. (BOHRUNG -> G54 X/Y)"},
      {"probing depth", probe, "G65 P9810 Z-10. F3000. (GESCHUETZT ANFAHREN)",
       "G65 P9810 Z-10.25 F3000. (GESCHUETZT ANFAHREN)"},
  };
  return table;
}

}  // namespace

// Trailing zeros are dropped after the last significant place. -0.00004 rounds to zero and prints
// "0." without a sign. 2.0004 at three places is "2.", and 1.23456 at four is "1.2346".
TEST(IsoWords, Word) {
  const std::tuple<double, int, const char*> cases[] = {
      {50, 4, "50."},     {-10, 4, "-10."},   {0, 4, "0."},         {-0.0, 4, "0."},         {-0.00004, 4, "0."},
      {2.5, 4, "2.5"},    {12.30, 4, "12.3"}, {1.23456, 4, "1.2346"}, {2.0004, 3, "2."},      {18.0524, 3, "18.052"},
  };
  for (const auto& [x, places, want] : cases) EXPECT_EQ(ncwords::iso_word(x, places), want) << x;
  // Two words joined by a single blank, each spelled like iso_word.
  EXPECT_EQ(ncwords::iso_pair('X', 50, 'Y', -0.5), "X50. Y-0.5");
}

// Each writer runs at d = 0, where whole values could lose their point, and at d = 0.25. Only the
// d = 0 program is scanned for missing points.
TEST(IsoWords, EveryWriterPointsWholeLengthsAndFeedsAndKeepsCountsWhole) {
  for (const auto& w : writers()) {
    const std::string whole = w.program(0);
    const std::string fractional = w.program(0.25);
    EXPECT_TRUE(has_line(whole, w.whole)) << w.name << ": " << w.whole << "\n" << whole;
    EXPECT_TRUE(has_line(fractional, w.fractional)) << w.name << ": " << w.fractional << "\n" << fractional;
    // Comparing with an empty vector prints the offending lines when the check fails.
    EXPECT_EQ(words_without_point(whole), std::vector<std::string>{}) << w.name;
  }
}

// Tool, spindle-speed, program-number and offset words stay whole next to pointed lengths: T0101,
// S3500, O0001, H1.
TEST(IsoWords, CountsAndCodesStayWhole) {
  const std::string lathe = lathe_post(0);
  for (const char* line : {"T0101 (SCHRUPPEN)", "G50 S3500", "G96 S220 M3", "G97 S800 M3"})
    EXPECT_TRUE(has_line(lathe, line)) << line << "\n" << lathe;
  const std::string drilling = drill("G82", 0);
  for (const char* line : {"O0001 (BOHREN BHC)", "T1 M06", "S2000 M03", "G00 G43 H1 Z50.", "M08"})
    EXPECT_TRUE(has_line(drilling, line)) << line << "\n" << drilling;
  const std::string mill = mill_post(0);
  for (const char* line : {"T01 M6 (SCHAFTFRAESER D10)", "G0 G43 H01 Z50.", "S3000 M3 M8"})
    EXPECT_TRUE(has_line(mill, line)) << line << "\n" << mill;
}

// Siemens and Heidenhain programs keep whole lengths without a point: "X10 Y20", "X+10" and "G1
// X30 Z-20 F1".
TEST(IsoWords, OtherDialectsKeepTheirSpelling) {
  gcode_drill::Params p;
  p.points = two_holes(0);
  p.z_top = 50;
  p.z_depth = -10;
  p.r_plane = 2;
  p.feed = 200;
  p.rpm = 2000;
  const std::string siemens = gcode_drill::generate("siemens", p);
  EXPECT_TRUE(has_line(siemens, "X10 Y20")) << siemens;
  EXPECT_TRUE(has_line(siemens, "MCALL CYCLE81(50, 0, 2, -10, 0)")) << siemens;
  EXPECT_TRUE(has_line(gcode_drill::generate("heidenhain", p), "5 L X+10 Y+20 R0 FMAX M99"));
  gcode_lathe::TaperParams t;
  t.x1 = 20;
  t.x2 = 30;
  t.z2 = -20;
  t.feed = 1;
  EXPECT_TRUE(has_line(gcode_lathe::lathe_taper("siemens", t), "G1 X30 Z-20 F1"));
}
