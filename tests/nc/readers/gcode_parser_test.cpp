#include "calc/nc/readers/gcode_parser.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/digest_rows.hpp"
#include "support/first_difference.hpp"

using namespace werkkalk;
using gcode_parser::Kind;
using gcode_parser::parse;

namespace {

struct Seg {
  Kind kind;
  double x1, y1, z1, x2, y2, z2;
};

void expect_segments(const gcode_parser::ParseResult& r, const std::vector<Seg>& want, const char* what) {
  ASSERT_EQ(r.segments.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& s = r.segments[i];
    const auto& w = want[i];
    EXPECT_EQ(s.kind, w.kind) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.x1, w.x1) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.y1, w.y1) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.z1, w.z1) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.x2, w.x2) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.y2, w.y2) << what << " #" << i;
    EXPECT_DOUBLE_EQ(s.z2, w.z2) << what << " #" << i;
  }
}

// The program read after a block that puts the tool at the origin, with the lines of `code`.
gcode_parser::ParseResult from_origin(const std::string& code) {
  auto r = parse("G0 X0 Y0 Z0\n" + code);
  for (auto& s : r.segments) --s.line;
  return r;
}

}  // namespace

TEST(GcodeParser, SegmentsOfSmallPrograms) {
  const struct {
    const char* code;
    std::vector<Seg> want;
  } cases[] = {
      // Start state: X0 Y0 Z0, rapid, absolute.
      {"X10 Y5", {{Kind::rapid, 0, 0, 0, 10, 5, 0}}},
      {"G1X10Y5", {{Kind::feed, 0, 0, 0, 10, 5, 0}}},
      {"X 10\nX.5\nG1 X-2.",
       {{Kind::rapid, 0, 0, 0, 10, 0, 0}, {Kind::rapid, 10, 0, 0, 0.5, 0, 0}, {Kind::feed, 0.5, 0, 0, -2, 0, 0}}},
      {"G0 X5\nG91\nG01 X10", {{Kind::rapid, 0, 0, 0, 5, 0, 0}, {Kind::feed, 5, 0, 0, 15, 0, 0}}},
      {"G90 X5 X7", {{Kind::rapid, 0, 0, 0, 7, 0, 0}}},
      {"G91 X5 X7", {{Kind::rapid, 0, 0, 0, 7, 0, 0}}},  // relative to the block start: replaces
      {"g1 x10 y2", {{Kind::feed, 0, 0, 0, 10, 2, 0}}},
      {"o100 X1", {{Kind::rapid, 0, 0, 0, 1, 0, 0}}},  // lowercase o is no program number
      {"O100 X1\n%\n(X5)\nX2 ; X9", {{Kind::rapid, 0, 0, 0, 2, 0, 0}}},
      // A dwell moves nothing, in either word order.
      {"G1 X1 F100\nG04 X2\nX2 G4\nG1 Y1", {{Kind::feed, 0, 0, 0, 1, 0, 0}, {Kind::feed, 1, 0, 0, 1, 1, 0}}},
      {"G2 I5 J0\nG1 F100", {}},  // a full circle without end point makes no segment
  };
  for (const auto& c : cases) expect_segments(from_origin(c.code), c.want, c.code);
}

TEST(GcodeParser, DrillingCycle) {
  const auto r = from_origin("G99 G81 X50 Y0 Z-10 R2 F200\nX0 Y50\nX-50 Y0\nG80\nG00 Z50");
  expect_segments(r, {{Kind::drill, 50, 0, 2, 50, 0, -10},
                      {Kind::drill, 0, 50, 2, 0, 50, -10},
                      {Kind::drill, -50, 0, 2, -50, 0, -10},
                      {Kind::rapid, -50, 0, 2, -50, 0, 50}},
                  "drill");
  EXPECT_EQ(r.drill_count, 3u);
  EXPECT_EQ(r.rapid_count, 1u);
  EXPECT_EQ(r.segments[1].line, 2u);
  EXPECT_FALSE(r.is_lathe);
  // Words only see the state left of them: Z and R before G81 are no cycle words.
  const auto late = from_origin("Z-5 R2 G81");
  expect_segments(late, {{Kind::drill, 0, 0, 0, 0, 0, 0}}, "late G81");
}

TEST(GcodeParser, ArcsCentresAndBox) {
  // The Y moves make it a milling program; a lathe program gets its centres when mapped.
  const auto r = from_origin("Y1\nY0\nG17 G2 X10 Y0 R5");
  ASSERT_EQ(r.segments.size(), 3u);
  EXPECT_FALSE(r.is_lathe);
  EXPECT_DOUBLE_EQ(r.segments[2].cx, 5.0);
  EXPECT_NEAR(r.segments[2].cy, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(r.segments[2].rw, 5.0);
  const auto lathe = parse("G0 X0\nG2 X10 R5\nG1 Z-5 F.1");  // a lathe's by its Z, named after the arc
  EXPECT_TRUE(lathe.is_lathe);
  EXPECT_EQ(lathe.segments[0].cx, 0.0);

  const auto longway = from_origin("G1 Y1 F1\nG2 X10 Y1 R-5");  // Y1 so it is no lathe program
  EXPECT_EQ(longway.segments[1].cx, 0.0);
  EXPECT_EQ(longway.segments[1].cy, 0.0);
  EXPECT_EQ(longway.bbox, (std::array<double, 4>{0, 0, 10, 1}));  // the origin counts as centre

  const auto ij = from_origin("G1 X10 Y10 F100\nG3 X0 Y20 I-10 J0 K2");
  EXPECT_EQ(ij.segments[1].kind, Kind::arc_ccw);
  EXPECT_DOUBLE_EQ(ij.segments[1].cx, 0.0);
  EXPECT_DOUBLE_EQ(ij.segments[1].cy, 10.0);
  EXPECT_DOUBLE_EQ(ij.segments[1].iw, -10.0);
  EXPECT_DOUBLE_EQ(ij.segments[1].kw, 2.0);
  EXPECT_EQ(ij.bbox, (std::array<double, 4>{0, 0, 10, 20}));
  EXPECT_EQ(ij.arc_count, 1u);
  EXPECT_EQ(ij.feed_count, 1u);

  EXPECT_EQ(parse("").bbox, (std::array<double, 4>{0, 0, 0, 0}));
}

TEST(GcodeParser, ArcCentreFromRadius) {
  const auto ccw = gcode_parser::arc_center_from_r({0, 0}, {10, 0}, 5, true);
  ASSERT_TRUE(ccw);
  EXPECT_DOUBLE_EQ(ccw->first, 5.0);
  const auto cw = gcode_parser::arc_center_from_r({0, 0}, {0, 10}, 10, false);
  ASSERT_TRUE(cw);
  EXPECT_NEAR(cw->first, 8.660254037844386, 1e-12);
  EXPECT_DOUBLE_EQ(cw->second, 5.0);
  EXPECT_FALSE(gcode_parser::arc_center_from_r({0, 0}, {0, 0}, 5, true));
  EXPECT_FALSE(gcode_parser::arc_center_from_r({0, 0}, {20, 0}, 5, true));
}

TEST(GcodeParser, LatheDetection) {
  const std::pair<const char*, bool> cases[] = {
      {"G0 X40 Z2\nG1 Z-30 F0.2\nX50", true},
      {"G0 X10\nG1 X20 F100", false},  // X moves alone are a mill's: a lathe program names Z
      {"G97 S1000 M3\nG0 X50. Z2.\nG1 Z-20. F0.2", true},  // no plane, no Y
      {"G0 X10 Y1", false},
      {"G81 X10 Z-5 R1", false},
      {"G0 X0", false},  // nothing changes X or Z
      {"", false},
      {"BEGIN PGM A MM\nL X+10 FMAX", false},
  };
  for (const auto& [code, lathe] : cases) EXPECT_EQ(parse(code).is_lathe, lathe) << code;
}

TEST(GcodeParser, HeidenhainStraightLinesOnly) {
  const auto r = parse(
      "0 BEGIN PGM TEST MM\n7 L Z+100 R0 FMAX\n8 L X+10 Y+5 RL F200\nL IX+5 F MAX\n9 CC X+0 Y+0\n"
      "10000 L X+1\n05 L X+1\n11 L Z-2.5\n12 END PGM TEST MM");
  EXPECT_EQ(r.format, "heidenhain");
  // Z and then X and Y are said before the first move that is drawn; IX+5 goes 5 further in X.
  expect_segments(r, {{Kind::feed, 10, 5, 100, 15, 5, 100}, {Kind::feed, 15, 5, 100, 15, 5, -2.5}}, "heidenhain");
  EXPECT_EQ(r.segments[0].line, 4u);
  EXPECT_FALSE(r.is_lathe);
}

TEST(GcodeParser, PlaneWarningsRepeat) {
  const auto r = parse("G18\nG1 X1 F1\nG18 G19");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"G18-Ebene wird vereinfacht dargestellt",
                                                  "G18-Ebene wird vereinfacht dargestellt",
                                                  "G19-Ebene wird vereinfacht dargestellt"}));
  EXPECT_EQ(r.format, "iso");
}

TEST(GcodeParser, NumbersPastTheDoubleRangeAreSkippedWithAWarning) {
  const std::string huge = "1" + std::string(400, '0');  // no double holds it
  const std::string big = "1" + std::string(308, '0');   // 1e308: finite, but twice is not
  const auto r = from_origin("G1 X" + huge + " Y1 F100\nG91 X" + big + "\nX" + big + " Y1");
  ASSERT_EQ(r.segments.size(), 3u);
  EXPECT_EQ(r.segments[0].x2, 0.0);
  EXPECT_EQ(r.segments[0].y2, 1.0);
  EXPECT_EQ(r.segments[1].x2, 1e308);
  EXPECT_EQ(r.segments[2].x2, 1e308);  // the sum is no number: the X word is dropped
  EXPECT_EQ(r.segments[2].y2, 2.0);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            // the program's lines 1 and 3, after the block at the origin
                            "Zeile 2: Zahl im X-Wort außerhalb des Zahlenbereichs — Wort übersprungen",
                            "Zeile 4: Zahl im X-Wort außerhalb des Zahlenbereichs — Wort übersprungen"}));
  for (double v : r.bbox) EXPECT_TRUE(std::isfinite(v));
}

TEST(GcodeParser, ToDictKeysInFieldOrder) {
  const auto r = from_origin("G2 X10 Y0 R5");
  const auto d = gcode_parser::to_dict(r.segments[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "x1", "y1", "z1", "x2", "y2", "z2", "cx", "cy", "line", "iw",
                                            "kw", "rw"}));
  EXPECT_EQ(d["kind"], "arc_cw");
  EXPECT_TRUE(d["line"].is_number_integer());
  EXPECT_TRUE(d["x1"].is_number_float());
  const auto j = gcode_parser::to_json(r);
  EXPECT_EQ(j["count"], 1);
  EXPECT_EQ(j["arc_count"], 1);
  EXPECT_EQ(j["format"], "iso");
  EXPECT_EQ(sizeof(gcode_parser::Segment), 96u);
}

namespace {

// Deterministic on every platform (no library distributions).
struct Lcg {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33);
  }
  std::string num(int scale) {  // a signed decimal with up to three places, sometimes "-0."
    const std::uint32_t v = next();
    if (v % 53 == 0) return "-0.";
    std::string s = (v & 1) ? "-" : "";
    s += std::to_string(v % static_cast<std::uint32_t>(scale * 1000) / 1000);
    if (v % 3) s += "." + std::to_string(v % 1000);
    return s;
  }
};

// A program that mixes every kind of block, word spelling and line break the reader meets.
std::string generated_program(std::uint64_t seed, std::size_t lines, bool lathe) {
  static const char* const breaks[] = {"\n", "\n", "\n", "\r\n", "\r", "\v", "\f", "\x1c", "\xc2\x85", "\xe2\x80\xa8"};
  Lcg g{seed};
  std::string out = lathe ? "" : "G17\n";
  const auto y = [&](int scale) { return lathe ? std::string() : " Y" + g.num(scale); };
  for (std::size_t n = 0; n < lines; ++n) {
    const std::uint32_t k = g.next() % 40;
    std::string line;
    if (k < 8) line = "G1 X" + g.num(200) + y(200) + " Z" + g.num(30) + " F800";
    else if (k < 11) line = "X" + g.num(200) + y(200);
    else if (k < 13) line = "G2 X" + g.num(50) + y(50) + " R" + g.num(80);
    else if (k < 15) line = "G3 X" + g.num(50) + y(50) + " I" + g.num(20) + " J" + g.num(20) + " K" + g.num(3);
    else if (k == 15) line = "G0 Z" + g.num(50);
    else if (k == 16) line = "g1\tx" + g.num(99) + (lathe ? "" : "y" + g.num(99));
    else if (k == 17) line = (g.next() % 2 ? "G91" : "G90");
    else if (k == 18 && !lathe) line = "G99 G81 X" + g.num(90) + " Y" + g.num(90) + " Z-" + g.num(9) + " R2 F100";
    else if (k == 19 && !lathe) line = "G80";
    else if (k == 20) line = "N" + std::to_string(n) + " G01 X" + g.num(9) + " (KOMMENTAR X5 Ä) Z" + g.num(9);
    else if (k == 21) line = "  G0 X" + g.num(9) + " ; Y7 Z7";
    else if (k == 22) line = (g.next() % 2 ? "%" : "O" + std::to_string(g.next() % 9999));
    else if (k == 23) line = "G4 X1.5";
    else if (k == 24) line = "G18 G1 X" + g.num(9);
    else if (k == 25) line = "G1 X12345678901234.5678 Z" + g.num(9);
    else if (k == 26) line = "G1 X" + g.num(9) + " Ä Z" + g.num(9);
    else if (k == 27) line = "(NUR KOMMENTAR)";
    else if (k == 28) line = "X 10 X.5 Z=" + g.num(5) + " M3 S1200 T" + std::to_string(k);
    else line = "G1 X" + g.num(100) + y(100);
    out += line;
    out += breaks[g.next() % (sizeof breaks / sizeof breaks[0])];
  }
  return out;
}

void feed_segment(tdata::Fnv1a& h, const gcode_parser::Segment& s) {
  h.bytes(&s.kind, 1);
  h.number(s.line);
  for (double v : {s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.cx, s.cy, s.iw, s.kw, s.rw}) h.number(v);
}

// FNV-1a over everything the reader answers, doubles by their bits.
std::uint64_t digest(const gcode_parser::ParseResult& r) {
  tdata::Fnv1a h;
  for (const auto& s : r.segments) feed_segment(h, s);
  for (double v : r.bbox) h.number(v);
  for (std::size_t c : {r.rapid_count, r.feed_count, r.arc_count, r.drill_count}) h.number(c);
  for (const auto& w : r.warnings) h.bytes(w);
  h.bytes(r.format);
  h.bytes(&r.is_lathe, 1);
  return h.value;
}

// The same answer a row per 500 segments (with their program lines) and per 100 warnings,
// box, counts and format as text, so that a failure names the first part that changed.
std::string digest_rows(const gcode_parser::ParseResult& r) {
  const auto& segs = r.segments;
  std::string out = tdata::digest_rows(
      segs.size(), 500,
      [&](std::size_t a, std::size_t b) {
        return fmt::format("segments {}-{} lines {}-{}", a, b, segs[a].line, segs[b].line);
      },
      [&](tdata::Fnv1a& h, std::size_t i) { feed_segment(h, segs[i]); });
  out += tdata::digest_rows(
      r.warnings.size(), 100, [](std::size_t a, std::size_t b) { return fmt::format("warnings {}-{}", a, b); },
      [&](tdata::Fnv1a& h, std::size_t i) { h.bytes(r.warnings[i]); });
  return out + fmt::format("box\t{} {} {} {}\ncounts\t{} {} {} {}\nformat\t{} {:d}\n", r.bbox[0], r.bbox[1], r.bbox[2],
                           r.bbox[3], r.rapid_count, r.feed_count, r.arc_count, r.drill_count, r.format, r.is_lathe);
}

}  // namespace

// Every segment, the box, the counts and the warnings of two generated programs, pinned as
// the reader has always answered them: by a digest and, to show where a change is, by the
// rows in tests/data/gcode_parser. A reading changed on purpose gets new digests and files:
// WERKKALK_WRITE_DIGEST_ROWS=1 tests/test_nc --gtest_filter='GcodeParser.GeneratedProgramsReadAsEver'

TEST(GcodeParser, GeneratedProgramsReadAsEver) {
  const struct {
    std::uint64_t seed;
    bool lathe;
    std::size_t segments;
    std::uint64_t digest;
    const char* file;
  } cases[] = {
      {1, false, 17551, 12272812445304622390ull, "gcode_parser/generated_1.tsv"},
      {2, true, 18010, 14835294169766390151ull, "gcode_parser/generated_2.tsv"},
  };
  const bool write = std::getenv("WERKKALK_WRITE_DIGEST_ROWS") != nullptr;
  for (const auto& c : cases) {
    const auto r = parse(generated_program(c.seed, 20000, c.lathe));
    const std::string diff = tdata::difference_from_file(c.file, digest_rows(r), write);
    EXPECT_EQ(r.is_lathe, c.lathe) << c.seed;
    EXPECT_EQ(r.segments.size(), c.segments) << c.seed;
    EXPECT_EQ(digest(r), c.digest) << c.seed << " " << diff;
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

namespace {

// The segments of one source line.
std::vector<gcode_parser::Segment> of_line(const gcode_parser::ParseResult& r, std::uint32_t line) {
  std::vector<gcode_parser::Segment> out;
  for (const auto& s : r.segments)
    if (s.line == line) out.push_back(s);
  return out;
}

}  // namespace

// Until the program says where the tool is, a move draws nothing: it comes from somewhere the
// reader does not know. From then on every axis it has named is known.
TEST(GcodeParser, TheStartIsUnknownUntilTheProgramGivesIt) {
  const auto r = parse("G17 G90\nG0 Z50\nG0 X50 Y0\nG43 H1 Z2\nG91 G0 X5\nG90 G1 Z-1 F100");
  expect_segments(r, {{Kind::rapid, 50, 0, 50, 50, 0, 2}, {Kind::rapid, 50, 0, 2, 55, 0, 2},
                      {Kind::feed, 55, 0, 2, 55, 0, -1}},
                  "known from line 3 on");
  EXPECT_EQ(r.segments[0].line, 4u);
  EXPECT_EQ(r.bbox, (std::array<double, 4>{50, 0, 55, 0}));  // no origin in the box
  // Incremental from an unknown place stays unknown; a lathe never names Y and is drawn at Y 0.
  EXPECT_TRUE(parse("G91 G0 X5 Y5 Z5\nX1 Y1 Z1").segments.empty());
  expect_segments(parse("G18\nG0 X40 Z2\nG1 Z-30 F.2"), {{Kind::feed, 40, 0, 2, 40, 0, -30}}, "lathe");
}

// Moves in machine coordinates go to the machine's reference, drawn at the top of the program's
// travel and marked as such: never a move to a work coordinate, never a danger.
// A hole is drawn only where the program has put the tool in work coordinates: not at the X
// the tool had before a retract to the machine's reference, nor after an incremental step from
// a place not yet known.
TEST(GcodeParser, HolesOnlyAtKnownWorkPositions) {
  const struct {
    const char* program;
    std::vector<std::uint32_t> hole_lines;
  } cases[] = {
      {"G17 G90\nG0 X10 Y10 Z5\nG91 G28 Z0.\nG90\nG81 X20 Y20 Z-5 R2 F100\nX30\nG80\n", {5, 6}},
      {"G17 G90\nG0 Z5\nG53 X0 Y0\nG81 Z-5 R2 F100\nX30 Y5\nG80\n", {5}},
      {"G17 G91\nG81 X10 Y10 Z-5 R2 F100\n", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> holes;
    for (const auto& seg : parse(c.program).segments) {
      if (seg.kind == Kind::drill) holes.push_back(seg.line);
    }
    EXPECT_EQ(holes, c.hole_lines) << c.program;
  }
}

TEST(GcodeParser, MachineCoordinateRetractsGoToTheReference) {
  const struct {
    const char* dialect;
    std::string retract;  // line 3, after the tool stood at (60, 0, 5)
  } cases[] = {
      {"fanuc", "G91 G28 Z0."},
      {"fanuc absolute", "G90 G28 Z5."},  // through Z5 (where it is), then home
      {"fanuc G53", "G53 G0 Z0."},
      {"sinumerik", "G0 SUPA Z0 D0"},
      {"sinumerik lower case", "g0 supa z0 d0"},
      {"sinumerik G153", "G153 G0 Z0"},
  };
  for (const auto& c : cases) {
    const auto r = parse("G17 G90 G0 X60 Y0 Z50\nG1 Z5 F500\n" + c.retract + "\nG90 G0 X10 Y10\nG43 H2 Z50.\nG1 Z-2");
    const auto home = of_line(r, 3);
    ASSERT_EQ(home.size(), 1u) << c.dialect;
    EXPECT_EQ(home[0].kind, Kind::rapid) << c.dialect;
    EXPECT_TRUE(gcode_parser::ends_at_reference(home[0])) << c.dialect;
    EXPECT_EQ(home[0].x2, 60.0) << c.dialect;
    EXPECT_EQ(home[0].z1, 5.0) << c.dialect;
    EXPECT_EQ(home[0].z2, 50.0) << c.dialect;  // the top of the program's Z, not work Z0
    // Across at the reference height, then down from it to Z50.
    const auto across = of_line(r, 4), down = of_line(r, 5);
    ASSERT_EQ(across.size(), 1u) << c.dialect;
    ASSERT_EQ(down.size(), 1u) << c.dialect;
    EXPECT_EQ(across[0].at_ref, gcode_parser::ref_bit(2, false) | gcode_parser::ref_bit(2, true)) << c.dialect;
    EXPECT_EQ(down[0].at_ref, gcode_parser::ref_bit(2, false)) << c.dialect;
    EXPECT_EQ(down[0].z2, 50.0) << c.dialect;
    for (const auto& s : r.segments) EXPECT_FALSE(gcode_parser::dangerous_rapid(s, 5.0)) << c.dialect << " " << s.line;
  }
  // A lathe goes home in X and Z with "G28 U0. W0.": to the far corner of its travel.
  const auto lathe = parse("G18 G0 X40 Z2\nG1 Z-30 F.2\nG28 U0. W0.\nT0202\nG0 X52 Z5");
  ASSERT_TRUE(lathe.is_lathe);
  const auto home = of_line(lathe, 3);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].x2, 52.0);
  EXPECT_EQ(home[0].z2, 5.0);
  EXPECT_EQ(of_line(lathe, 5)[0].at_ref, gcode_parser::ref_bit(0, false) | gcode_parser::ref_bit(2, false));
  // G28 through a point in work coordinates passes it first; plain text goes home with M91.
  const auto via = parse("G0 X0 Y0 Z20\nG28 X10 Y0 Z30");
  ASSERT_EQ(via.segments.size(), 2u);
  EXPECT_EQ(via.segments[0].x2, 10.0);
  EXPECT_EQ(via.segments[0].z2, 30.0);
  EXPECT_TRUE(gcode_parser::ends_at_reference(via.segments[1]));
  const auto tnc = parse("BEGIN PGM A MM\nL X+0 Y+0 Z+20 R0 FMAX\nL X+5 R0 FMAX\nL Z-5 R0 FMAX M91\nEND PGM A MM");
  ASSERT_EQ(tnc.segments.size(), 2u);
  EXPECT_TRUE(gcode_parser::ends_at_reference(tnc.segments[1]));
  EXPECT_EQ(tnc.segments[1].z2, 20.0);
}

// A rapid endangers the part where it goes down below the safe height or across below it; one
// that only rises from a known height does not.
TEST(GcodeParser, DangerousRapids) {
  const auto r = parse("G17 G0 X0 Y0 Z50\nZ2\nX10\nZ20\nX0 Z1\nX20 Z30\nG1 Z-5 F100\nG0 Z5");
  const std::pair<std::uint32_t, bool> want[] = {
      {2, true},   // down to Z2 below Z5
      {3, true},   // across at Z2
      {4, false},  // up
      {5, true},   // down and across
      {6, true},   // across from below, rising
      {8, false},  // out of the cut
  };
  for (const auto& [line, danger] : want) {
    const auto segs = of_line(r, line);
    ASSERT_EQ(segs.size(), 1u) << line;
    EXPECT_EQ(gcode_parser::dangerous_rapid(segs[0], 5.0), danger) << line;
  }
  EXPECT_FALSE(gcode_parser::dangerous_rapid(of_line(r, 7)[0], 5.0));  // a feed move never counts
  EXPECT_EQ(gcode_parser::danger_lines(r, 5.0), (std::set<std::uint32_t>{2, 3, 5, 6}));
}

// A rapid from where the program has not said is drawn nowhere, yet judged by its end: below the
// safe height it may come down on the part from anywhere; an end height not known is not judged.
TEST(GcodeParser, RapidsFromAnUnknownStartAreJudgedByTheirEnd) {
  const struct {
    const char* code;
    double z_safe;
    std::set<std::uint32_t> lines;
  } cases[] = {
      {"G00 X0 Y5 Z-1\nG00 Z10\nG01 Z-5 F100", 0.0, {1}},
      {"G17 G0 Z50\nG0 X0 Y0\nZ2", 0.0, {}},   // ends above; then known
      {"G17 G0 Z50\nG0 X0 Y0\nZ2", 100.0, {1, 2, 3}},  // below Z100 from anywhere, then across
      {"G0 X0 Y0\nG0 Z5", 10.0, {2}},           // X and Y known, Z not: down from anywhere
      {"G91 G0 Z-5\nG90 X0 Y0", 0.0, {}},       // an incremental end from an unknown height
      {"G28 Z0\nG0 X0 Y0", 0.0, {}},            // at the reference
  };
  for (const auto& c : cases) EXPECT_EQ(gcode_parser::danger_lines(parse(c.code), c.z_safe), c.lines) << c.code;
}

// The first plane the program selects decides how it is seen; the axes decide only without one.
TEST(GcodeParser, ThePlaneDecidesLatheOrMill) {
  const std::pair<const char*, bool> cases[] = {
      {"G17 G0 X0 Y0 Z5\nG1 X40 Z-1 F100", false},       // a keyway: all moves at Y0
      {"G19 G0 X0 Y0 Z5\nG1 X40 F100", false},
      {"G18 G0 X20 Z2\nG81 X0 Z-10 R2 F.1", true},      // a lathe drills on its axis
      {"G0 X20 Z2\nG18\nG17\nG1 X30 F.1", true},        // the first one counts
      {"G0 X20 Z2\nG1 X30 F.1", true},                  // none: no Y, no hole
      {"G0 X20 Y0 Z2\nG1 X30 Y1 F.1", false},
  };
  for (const auto& [code, lathe] : cases) EXPECT_EQ(parse(code).is_lathe, lathe) << code;
}
