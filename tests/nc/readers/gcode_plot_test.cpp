#include "calc/nc/readers/gcode_plot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "calc/nc/readers/gcode_parser.hpp"
#include "support/first_difference.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;
using gcode_parser::Kind;
using gcode_parser::parse;

namespace {

// Attribute values of every element with the given tag, in document order.
std::vector<std::string> attr_all(const std::string& svg, const std::string& tag, const std::string& attr) {
  std::vector<std::string> out;
  for (auto p = svg.find("<" + tag + " "); p != std::string::npos; p = svg.find("<" + tag + " ", p + 1)) {
    const auto end = svg.find('>', p);
    const auto a = svg.find(" " + attr + "=\"", p);
    if (a == std::string::npos || a > end) continue;
    const auto v = a + attr.size() + 3;
    out.push_back(svg.substr(v, svg.find('"', v) - v));
  }
  return out;
}

// Drawn from the origin: the first block puts the tool there.
std::string plot(const std::string& code, gcode_plot::PlotOptions opt = {}) {
  const auto r = parse("G0 X0 Y0 Z0\n" + code);
  return gcode_plot::svg(r.segments, r.bbox, opt);
}

}  // namespace

TEST(GcodePlot, PlaceholderForNoSegments) {
  EXPECT_EQ(gcode_plot::svg({}, {0, 0, 0, 0}),
            "<svg width=\"720\" height=\"200\" viewBox=\"0 0 720 200\" xmlns=\"http://www.w3.org/2000/svg\">"
            "<text x=\"360.0\" y=\"100\" fill=\"#aeb4bd\" text-anchor=\"middle\" "
            "font-family=\"ui-monospace,monospace\" font-size=\"14\">kein Bewegungs-Segment</text></svg>");
}

TEST(GcodePlot, ScaleFrameLinesAndCaption) {
  const auto s = plot("Y1\nY0\nG1 X100 Y50 F100");
  EXPECT_EQ(attr_all(s, "svg", "height"), std::vector<std::string>{"384"});  // 336 + 2·24
  EXPECT_EQ(attr_all(s, "svg", "viewBox"), std::vector<std::string>{"0 0 720 384"});
  EXPECT_EQ(attr_all(s, "rect", "x"), std::vector<std::string>{"20.0"});
  EXPECT_EQ(attr_all(s, "rect", "width"), std::vector<std::string>{"680.0"});
  EXPECT_EQ(attr_all(s, "rect", "height"), std::vector<std::string>{"344.0"});
  const auto x2 = attr_all(s, "line", "x2");
  const auto y2 = attr_all(s, "line", "y2");
  ASSERT_GE(x2.size(), 3u);
  EXPECT_EQ(x2[2], "696.00");  // the feed ends at the right edge …
  EXPECT_EQ(y2[2], "24.00");   // … at the top: Y points up
  EXPECT_EQ(attr_all(s, "line", "stroke")[2], "#f2581b");
  EXPECT_NE(s.find(">Bereich: X 0…100, Y 0…50 mm · Maßstab 1:0.15</text>"), std::string::npos);
  EXPECT_NE(s.find(">Eilgang</text>"), std::string::npos);
}

TEST(GcodePlot, ZeroWidthBoxAndDangerousRapids) {
  gcode_plot::PlotOptions opt;
  opt.danger_lines = {3};  // line 2 of the program: plot() puts the tool at the origin first
  const auto s = plot("G0 Y10\nG0 Y0\nG0 Y5", opt);  // a box of zero width: span 1.0
  EXPECT_EQ(attr_all(s, "svg", "height"), std::vector<std::string>{"6768"});  // 672·10/1 + 48
  const auto strokes = attr_all(s, "line", "stroke");
  EXPECT_EQ(strokes[0], "#9aa6b3");
  EXPECT_EQ(strokes[1], "#e5484d");
  EXPECT_EQ(strokes[2], "#9aa6b3");
}

TEST(GcodePlot, LargeArcFlag) {
  // From (10, 0) around the origin: G2 to (0, 10) sweeps 270°, G3 to (0, 10) sweeps 90°.
  const auto cw = plot("X10 Y0\nG2 X0 Y10 I-10 J0");
  const auto ccw = plot("X10 Y0\nG3 X0 Y10 I-10 J0");
  const auto d_cw = attr_all(cw, "path", "d");
  const auto d_ccw = attr_all(ccw, "path", "d");
  ASSERT_EQ(d_cw.size(), 1u);
  ASSERT_EQ(d_ccw.size(), 1u);
  EXPECT_NE(d_cw[0].find(" 0 1 1 "), std::string::npos) << d_cw[0];
  EXPECT_NE(d_ccw[0].find(" 0 0 0 "), std::string::npos) << d_ccw[0];
}

TEST(GcodePlot, DrillMarks) {
  const auto s = plot("G81 X10 Y10 Z-5 R2\nX20 Y0");
  EXPECT_EQ(attr_all(s, "circle", "r").size(), 3u);  // two holes and the legend
  EXPECT_EQ(attr_all(s, "circle", "fill")[0], "#add5f4");
  const auto x1 = attr_all(s, "line", "x1");
  ASSERT_GE(x1.size(), 2u);
  // The cross arms are written in the shortest form, the circle with two decimals.
  EXPECT_EQ(attr_all(s, "circle", "cx")[0].find('.') + 3, attr_all(s, "circle", "cx")[0].size());
  EXPECT_EQ(std::stod(x1[0]) + 6, std::stod(attr_all(s, "circle", "cx")[0]));
}

TEST(GcodePlot, LatheMapping) {
  const auto r = parse("G0 X0 Z0\nG0 X40 Z2\nG1 Z-30 F0.2\nG2 X50 Z-35 R5\nG3 X60 Z-40 I5 K0");
  ASSERT_TRUE(r.is_lathe);
  const auto [segs, box] = gcode_plot::lathe_segments(r.segments);
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(segs[0].x2, 2.0);   // Z to the right
  EXPECT_EQ(segs[0].y2, 20.0);  // X as a radius up
  EXPECT_EQ(segs[1].line, 3u);  // after the block that puts the tool at the origin
  EXPECT_EQ(segs[2].kind, Kind::arc_cw);
  EXPECT_EQ(segs[2].rw, 0.0);  // not carried over
  // R5 from (-30, 20) to (-35, 25): the clockwise centre.
  EXPECT_NEAR(segs[2].cx, -30.0, 1e-9);
  EXPECT_NEAR(segs[2].cy, 25.0, 1e-9);
  EXPECT_DOUBLE_EQ(segs[3].cx, -35.0);  // K along Z, I on the radius
  EXPECT_DOUBLE_EQ(segs[3].cy, 30.0);
  EXPECT_EQ(box, (gcode_plot::Box{-40, 0, 2, 30}));
  gcode_plot::PlotOptions opt;
  opt.axis_labels = {"Z", "X/2"};
  const auto s = gcode_plot::svg(segs, box, opt);
  EXPECT_NE(s.find("Bereich: Z -40…2, X/2 0…30 mm"), std::string::npos);
}

TEST(GcodePlot, BigProgramsAreThinned) {
  std::string code = "G1 F1000\n";
  for (int i = 0; i < 60000; ++i) {
    code += fmt::format("X{} Y{}\n", i % 200, (i / 200) % 100);
  }
  const auto r = parse(code);
  const auto s = gcode_plot::svg(r.segments, r.bbox);
  EXPECT_LT(s.size(), 3'500'000u);
  EXPECT_NE(s.find("· ausgedünnt"), std::string::npos);
  EXPECT_EQ(s.rfind("</svg>"), s.size() - 6);
}

// Whole drawings byte for byte as recorded under tests/data/plots: every element kind, in the
// exact drawing and in the thinned one of a big program. A drawing changed on purpose gets its
// file written anew: WERKKALK_WRITE_PLOTS=1 tests/test_nc --gtest_filter='GcodePlot.*'
TEST(GcodePlot, DrawingsStayAsRecorded) {
  std::string big = "G0 X0 Y0 Z5\nG81 X3 Y3 Z-2 R1\nX7.25 Y3.5\nG80\nG0 X1 Y1\n";
  for (int i = 0; i < 7000; ++i) {
    // 300 places over and over: the thinned drawing keeps each once.
    big += fmt::format("G1 X{:.3f} Y{:.3f} F800\n", (i % 30) * 0.37, (i / 30 % 10) * 0.61);
    big += fmt::format("G2 X{:.3f} Y{:.3f} I1.5 J0\n", (i % 30) * 0.37 + 3, (i / 30 % 10) * 0.61);
    big += i % 11 ? "G0 Z2\n" : "G0 Z-1\n";
  }
  struct Case {
    const char* file;
    std::string code;
    bool lathe_view;
    std::set<std::uint32_t> danger;
  };
  const Case cases[] = {
      {"mill.svg",
       "G0 X-12.5 Y3 Z5\nG1 Z-1 F100\nG1 X40.125 Y-7.3333\nG2 X50 Y2.6667 I0 J10\nG3 X10 Y42 R45\n"
       "G0 Z5\nG81 X5 Y5 Z-3 R1\nX-2.75 Y17.125\nG80\nG0 X0 Y0",
       false,
       {1, 6}},
      {"lathe.svg", "G0 X40 Z2\nG1 Z-30 F0.2\nG2 X50 Z-35 R5\nG3 X60 Z-40 I5 K0\nG0 X80 Z10", true, {}},
      {"thinned.svg", big, false, {5}},
  };
  const bool write = std::getenv("WERKKALK_WRITE_PLOTS") != nullptr;
  for (const Case& c : cases) {
    // The tool starts at the origin, in a block of its own before the program's lines.
    const auto r = parse((c.lathe_view ? "G0 X0 Z0\n" : "G0 X0 Y0 Z0\n") + c.code);
    gcode_plot::PlotOptions opt;
    for (std::uint32_t l : c.danger) opt.danger_lines.insert(l + 1);
    std::string s;
    if (c.lathe_view) {
      const auto [segs, box] = gcode_plot::lathe_segments(r.segments);
      opt.axis_labels = {"Z", "X/2"};
      s = gcode_plot::svg(segs, box, opt);
    } else {
      s = gcode_plot::svg(r.segments, r.bbox, opt);
    }
    const std::string diff = tdata::difference_from_file(std::string("plots/") + c.file, s, write);
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

// A retract to the machine's reference is drawn as a rapid with a mark where it ends, up at the
// top of the travel, never as a move to a work coordinate.
TEST(GcodePlot, RetractsToTheReferenceAreMarked) {
  for (const char* retract : {"G91 G28 Z0.", "G0 SUPA Z0 D0", "G53 G0 Z0."}) {
    const auto r = parse(std::string("G17 G90 G0 X60 Y0 Z50\nG1 Z-5 F500\nG0 Z5\n") + retract + "\nG90 G0 X0 Y40");
    const auto s = gcode_plot::svg(r.segments, r.bbox);
    const auto marks = attr_all(s, "path", "d");
    // The mark on the drawing and its sample in the legend.
    ASSERT_EQ(marks.size(), 2u) << retract;
    // The triangle stands on the retract's end, X60 Y0: the plot's bottom right corner (696, 472).
    EXPECT_EQ(marks[0], "M 691.00 476.00 L 696.00 467.00 L 701.00 476.00 Z") << retract;
    EXPECT_NE(s.find(">Rückzug zur Maschinenreferenz</text>"), std::string::npos) << retract;
  }
  // Without a retract there is no mark, and the legend does not name one.
  const auto plain = plot("G1 X10 Y10 F100\nG0 Z5");
  EXPECT_TRUE(attr_all(plain, "path", "d").empty());
  EXPECT_EQ(plain.find("Maschinenreferenz"), std::string::npos);
}
