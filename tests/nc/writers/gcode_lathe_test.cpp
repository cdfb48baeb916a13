/*
 * Checks the lathe writers: threading in Fanuc G76 and Siemens CYCLE99 form, tapers, the taper
 * angle result and the taper drawing. Whole programs are compared with golden files, and single
 * lines are picked by their index after `nc_lines`, so any added or removed header line moves
 * every index. The thread tests read numbers back out of the G76 and CYCLE99 words to check that
 * both dialects cut to the same diameter and depth. Refusals are checked by their exact German
 * message through `error_of`.
 */
#include "calc/nc/writers/gcode_lathe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/error_of.hpp"
#include "support/nc_golden.hpp"
#include "support/svg_probe.hpp"

namespace gl = werkkalk::gcode_lathe;
using werkkalk::tdata::error_of;
using werkkalk::tdata::golden;
using werkkalk::tdata::nc_lines;

namespace {

// Sets only diameter, pitch, length and side; every other field keeps its default, and the golden
// files and fixed line indexes depend on those defaults.
gl::ThreadParams thread(double d, double pitch, double length, bool external) {
  gl::ThreadParams p;
  p.major_d = d;
  p.pitch = pitch;
  p.length = length;
  p.external = external;
  return p;
}

// One taper from X20 at Z0 to X30 at Z-50, reused by the golden, start-block, angle and drawing
// tests.
gl::TaperParams taper() {
  gl::TaperParams p;
  p.x1 = 20;
  p.z1 = 0;
  p.x2 = 30;
  p.z2 = -50;
  return p;
}

}  // namespace

TEST(LatheThread, Golden) {
  EXPECT_EQ(gl::lathe_thread("fanuc", thread(20, 2.5, 30, true)), golden("lathe_thread.fanuc.nc"));
  auto p = thread(12, 1.5, 20, false);
  // A non-default tool on an internal Siemens thread, so the second golden covers the internal
  // CYCLE99 form.
  p.tool = 7;
  EXPECT_EQ(gl::lathe_thread("siemens", p), golden("lathe_thread_internal.siemens.nc"));
}

TEST(LatheThread, InternalFanucAndWords) {
  const auto f = nc_lines(gl::lathe_thread("fanuc", thread(12, 1.5, 20, false)));
  EXPECT_EQ(f[7], "G00 X9.0515 Z2.4 M08");  // 800 1/min × 1.5 needs 2.4 mm of run-in
  // On an internal thread X is the major diameter 12; P holds the depth in thousandths of a
  // millimetre, as the parse in BothDialectsCutTheSameThread reads it (974 → 0.974 mm).
  EXPECT_EQ(f[9], "G76 X12. Z-20. R0 P974 Q200 F1.5");
  // The retract keeps the approach X and lies 2 mm further out in Z than the approach at Z2.4.
  EXPECT_EQ(f[10], "G00 X9.0515 Z4.4 M09");
  auto p = thread(20, 2.5, 30, true);
  p.tool = 12;
  // With a zero flank angle the last two digits of P in the first G76 block read 00 (P020000).
  p.angle_deg = 0;
  // The program number is written with four digits, 7 → O0007.
  p.program_no = 7;
  const auto g = nc_lines(gl::lathe_thread("fanuc", p));
  EXPECT_EQ(g[1], "O0007 (DREHGEWINDE G76)");
  // The tool number is written twice, as tool and offset.
  EXPECT_EQ(g[4], "T1212");
  EXPECT_EQ(g[8], "G76 P020000 Q50 R0.05");
  EXPECT_EQ(nc_lines(gl::lathe_thread("siemens", thread(20, 2.5, 30, true)))[7],
            "CYCLE99(0,20,-30,20,4,0,1.6237,0.05,30,0,5,2,2.5,1,1)");
}

// G76 names the diameter it cuts to; CYCLE99 takes the nominal diameter and the depth, and cuts
// inward from it on an external thread, outward to it from the core on an internal one. Both
// dialects must end on the same flank: the major diameter inside, the minor outside.
TEST(LatheThread, BothDialectsCutTheSameThread) {
  struct Row {
    double d, pitch;
  };
  for (const Row& r : {Row{24, 1.5}, Row{12, 1.5}, Row{20, 2.5}, Row{8, 1.25}, Row{64, 6}}) {
    for (const bool external : {true, false}) {
      const auto p = thread(r.d, r.pitch, 20, external);
      // Index 9 is the second G76 block in Fanuc output and index 7 the CYCLE99 call in Siemens
      // output.
      const std::string fanuc = nc_lines(gl::lathe_thread("fanuc", p))[9];
      const std::string cycle = nc_lines(gl::lathe_thread("siemens", p))[7];
      SCOPED_TRACE(fanuc + "\n" + cycle);
      ASSERT_TRUE(fanuc.starts_with("G76 X"));
      // Offset 5 skips "G76 X"; `stod` stops at the next space.
      const double fanuc_to = std::stod(fanuc.substr(5));
      // P sits after " P" in thousandths of a millimetre, so dividing by 1000 gives millimetres.
      const double fanuc_depth = std::stod(fanuc.substr(fanuc.find(" P") + 2)) / 1000;
      std::vector<double> params;
      std::size_t at = 8;  // after "CYCLE99("
      // `stod` reads each value up to its comma; the last value ends in ")", which `stod` also
      // stops at.
      while (at < cycle.size()) {
        params.push_back(std::stod(cycle.substr(at)));
        at = cycle.find(',', at);
        if (at == std::string::npos) break;
        ++at;
      }
      ASSERT_EQ(params.size(), 15u);
      // Positions 1 and 3 hold the two diameters, 6 the depth and 13 the side (1 external, 2
      // internal).
      const double dm1 = params[1], dm2 = params[3], depth = params[6], vari = params[13];
      EXPECT_EQ(dm1, r.d);
      EXPECT_EQ(dm2, r.d);
      EXPECT_EQ(vari, external ? 1 : 2);
      EXPECT_NEAR(depth, fanuc_depth, 0.001);
      // For 20 × 2.5 external, the depth 1.6237 gives 20 − 2·1.6237 = 16.7526, and 20 −
      // 2·0.6495·2.5 = 16.7525 on the Fanuc side; the two agree within the 0.002 tolerance.
      const double cycle_to = external ? dm1 - 2 * depth : dm1;
      EXPECT_NEAR(cycle_to, fanuc_to, 0.002);
      EXPECT_NEAR(fanuc_to, external ? r.d - 2 * 0.6495 * r.pitch : r.d, 0.002);
    }
  }
}

TEST(LatheThread, LengthIsTheThreadInThePart) {
  // A start in front of the face is run-in; a start inside the part (behind a shoulder) counts.
  struct Row {
    double z_start, length;
    const char* fanuc_z;
    const char* siemens_begin;  // SPL
    const char* siemens_end;    // FPL
  };
  // Start 3 and start 0 both end at Z-18.5 with SPL 0, because a start in front of the face adds
  // nothing. Start -5 with length 10 gives SPL -5 and FPL -15.
  for (const Row& r : {Row{3, 18.5, "Z-18.5", "0", "-18.5"}, Row{2, 30, "Z-30.", "0", "-30"},
                       Row{0, 18.5, "Z-18.5", "0", "-18.5"}, Row{-5, 10, "Z-15.", "-5", "-15"}}) {
    for (const bool external : {true, false}) {
      auto p = thread(20, 2.5, r.length, external);
      p.z_start = r.z_start;
      const std::string g76 = nc_lines(gl::lathe_thread("fanuc", p))[9];
      // The spaces around the word stop Z-18.5 from matching inside a longer number.
      EXPECT_NE(g76.find(std::string(" ") + r.fanuc_z + " "), std::string::npos) << r.z_start << " " << g76;
      const std::string cycle = nc_lines(gl::lathe_thread("siemens", p))[7];
      // The values are split on commas and kept as text, so "0" and "-18.5" must match in their
      // written form, not only in value.
      std::vector<std::string> params(1);
      for (char c : cycle.substr(8)) {
        if (c == ',') params.emplace_back();
        else params.back().push_back(c);
      }
      ASSERT_GT(params.size(), 2u) << cycle;
      EXPECT_EQ(params[0], r.siemens_begin) << r.z_start << " " << cycle;
      EXPECT_EQ(params[2], r.siemens_end) << r.z_start << " " << cycle;
    }
  }
}

TEST(LatheStartBlock, StatesPlaneUnitsAndFeedPerRevolution) {
  // A Fanuc lathe in G-code system A reads G90 and G94 as turning cycles: never in its start block.
  const std::string programs[][2] = {
      {gl::lathe_thread("fanuc", thread(20, 2.5, 30, true)), "G18 G21 G54 G99"},
      {gl::lathe_taper("fanuc", taper()), "G18 G21 G54 G99"},
      {gl::lathe_thread("siemens", thread(20, 2.5, 30, true)), "G54 G18 G71 G90 G95 DIAMON"},
      {gl::lathe_taper("siemens", taper()), "G54 G18 G71 G90 G95 DIAMON"},
  };
  for (const auto& [program, start] : programs) {
    const auto lines = nc_lines(program);
    // Fanuc output is recognised by "%" on its first line.
    const bool fanuc = lines[0] == "%";
    EXPECT_EQ(lines[2], start) << program;  // after "%" and the O line, or the title and the change note
    if (fanuc) {
      // Every line is scanned, comments included, so neither code may appear anywhere in a Fanuc
      // lathe program.
      for (const auto& l : lines) {
        EXPECT_EQ(l.find("G90"), std::string::npos) << l;
        EXPECT_EQ(l.find("G94"), std::string::npos) << l;
      }
    }
  }
}

// Both dialects share the "too small internal thread" message. Zero and negative inputs are
// refused with wording that differs by dialect, and a NaN length is refused as a non-finite input.
TEST(LatheThread, Refusals) {
  const char* small =
      "Innengewinde: Gewinde-Ø ist für diese Steigung zu klein. Bitte größeren Gewinde-Ø oder feinere Steigung eingeben.";
  EXPECT_EQ(error_of([] { gl::lathe_thread("fanuc", thread(2, 1, 5, false)); }), small);
  EXPECT_EQ(error_of([] { gl::lathe_thread("siemens", thread(2, 1, 5, false)); }), small);
  EXPECT_EQ(error_of([] { gl::lathe_thread("heidenhain", thread(20, 2.5, 30, true)); }),
            "Drehgewinde nicht unterstützt: heidenhain");
  EXPECT_EQ(error_of([] { gl::lathe_thread("fanuc", thread(0, 2.5, 30, true)); }),
            "Steigung und Außen-Ø müssen > 0 sein");
  EXPECT_EQ(error_of([] { gl::lathe_thread("fanuc", thread(20, 0, 30, true)); }),
            "Steigung und Außen-Ø müssen > 0 sein");
  EXPECT_EQ(error_of([] { gl::lathe_thread("siemens", thread(20, -1, 30, true)); }), "Steigung muss > 0 sein");
  EXPECT_EQ(error_of([] { gl::lathe_thread("siemens", thread(20, 2.5, NAN, true)); }),
            "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
}

TEST(LatheTaper, Golden) {
  auto f = taper();
  // Turning CSS off and setting an explicit feed, speed and tool makes this golden test the
  // fixed-speed Fanuc form; the Siemens golden test keeps the defaults.
  f.css = false;
  f.feed = 0.15;
  f.rpm = 800;
  f.tool = 7;
  EXPECT_EQ(gl::lathe_taper("fanuc", f), golden("lathe_taper.fanuc.nc"));
  EXPECT_EQ(gl::lathe_taper("siemens", taper()), golden("lathe_taper.siemens.nc"));
}

TEST(LatheTaper, ConstantSpeedAndRefusals) {
  const auto f = nc_lines(gl::lathe_taper("fanuc", taper()));
  // With the default CSS on, a G50 speed limit comes before G96.
  EXPECT_EQ(f[5], "G50 S3000");
  EXPECT_EQ(f[6], "G96 S1500 M03");
  auto p = taper();
  p.css = false;
  const auto s = nc_lines(gl::lathe_taper("siemens", p));
  EXPECT_EQ(s[5], "G97 S1500 M3");
  // With CSS off the Siemens taper program is exactly 12 lines.
  EXPECT_EQ(s.size(), 12u);
  p.feed = 0;
  EXPECT_EQ(error_of([&] { gl::lathe_taper("fanuc", p); }), "Vorschub muss > 0 sein");
  EXPECT_EQ(error_of([] { gl::lathe_taper("heidenhain", taper()); }), "Drehkegel nicht unterstützt: heidenhain");
}

TEST(TaperAngle, SignsAndRatio) {
  EXPECT_EQ(gl::taper_angle(20, 0, 30, -50).dump(),
            R"({"half_angle_deg":5.7106,"included_angle_deg":11.4212,"taper_ratio":-0.2,)"
            R"("notes":"Halbwinkel zwischen Werkstückachse und Mantel."})");
  // A diameter that shrinks toward −Z gives a negative half angle.
  EXPECT_EQ(gl::taper_angle(20, 0, 10, -50)["half_angle_deg"], -5.7106);
  // Swapping the Z order of the same diameters makes the half angle positive.
  EXPECT_EQ(gl::taper_angle(20, -50, 30, 0)["half_angle_deg"], 5.7106);
  EXPECT_EQ(error_of([] { gl::taper_angle(20, 5, 30, 5); }), "Z-Differenz darf nicht 0 sein");
}

TEST(TaperDrawing, LabelsAndScale) {
  using werkkalk::tsvg::elements;
  const auto e = elements(gl::taper_svg(20, 0, 30, -50));
  ASSERT_EQ(e.size(), 10u);
  // Scale: min(284 / 50, 68 / 15) = 4.5333; P2 (z -50) is the left end at x 38.
  EXPECT_EQ(e[1].tag, "polygon");
  EXPECT_EQ(e[1].attr("points"), "264.67,100 264.67,54.67 38,32 38,100");
  EXPECT_EQ(e[5].content, "Ø 20");
  EXPECT_EQ(e[5].attr("text-anchor"), "end");
  EXPECT_EQ(e[7].content, "P1 ·Z 0");
  EXPECT_EQ(e[8].content, "P2 ·Z -50");
  EXPECT_EQ(e[9].content, "Halbwinkel = 5.711°");
  // The label shows the angle without its sign, even when the diameter shrinks.
  EXPECT_EQ(elements(gl::taper_svg(20, 0, 10, -50))[9].content, "Halbwinkel = 5.711°");
  // Same Z: drawn with the minimum span, no angle label.
  EXPECT_EQ(elements(gl::taper_svg(20, 5, 30, 5)).size(), 9u);
}
