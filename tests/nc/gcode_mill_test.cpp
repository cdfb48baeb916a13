#include "calc/nc/gcode_mill.hpp"

#include "calc/nc/gcode_parser.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <optional>

#include "support/error_of.hpp"
#include "support/nc_golden.hpp"
#include "support/svg_probe.hpp"

namespace gm = werkkalk::gcode_mill;
using werkkalk::tdata::error_of;
using werkkalk::tdata::golden;
using werkkalk::tdata::nc_lines;

namespace {

gm::ThreadParams m10() {
  gm::ThreadParams p;
  p.thread_d = 10;
  p.mill_d = 8;
  p.pitch = 1.5;
  p.z_top = 10;
  p.z_depth = -15;
  p.feed = 300;
  p.rpm = 3000;
  p.tool = 5;
  return p;
}

gm::KeywayParams slot() {
  gm::KeywayParams p;
  p.x_start = 10;
  p.x_end = 50;
  p.y = 20;
  p.width = 8;
  p.depth = 1.2;
  p.z_top = 5;
  p.step = 0.5;
  p.feed = 400;
  p.rpm = 2500;
  p.tool = 3;
  return p;
}

}  // namespace

TEST(ThreadMill, GoldenPerDialect) {
  EXPECT_EQ(gm::threadmill("fanuc", m10()), golden("threadmill.fanuc.nc"));
  EXPECT_EQ(gm::threadmill("siemens", m10()), golden("threadmill.siemens.nc"));
  auto h = m10();
  h.thread_d = 20;
  h.mill_d = 10;
  h.x = 25;
  h.y = -12.5;
  h.internal = false;
  h.right_hand = false;
  EXPECT_EQ(gm::threadmill("heidenhain", h), golden("threadmill_external_left.heidenhain.nc"));
}

TEST(ThreadMill, HandAndSide) {
  auto p = m10();
  p.right_hand = false;
  const auto left = nc_lines(gm::threadmill("fanuc", p));
  EXPECT_EQ(left[10], "G01 Z-15.75 F300.");
  EXPECT_EQ(left[11], "G2 X1. Y0. I0.5 J0. Z-15.");
  EXPECT_EQ(left[12], "G2 I-1. J0. Z-13.5 F300.");
  EXPECT_EQ(left[13], "G2 I-1. J0. Z-12.");
  EXPECT_EQ(left[14], "G2 X0. Y0. I-0.5 J0. Z-11.25");

  p = m10();
  p.thread_d = 20;
  p.mill_d = 10;
  p.pitch = 2.5;
  p.internal = false;
  const auto ext = nc_lines(gm::threadmill("fanuc", p));
  EXPECT_EQ(ext[10], "G00 X15. Y0.");
  EXPECT_EQ(ext[14], "G01 X20. Y0.");
  EXPECT_EQ(nc_lines(gm::threadmill("siemens", p))[6], "CYCLE70(10, 0, 2, -15, 20, 10, 2.5, 300, 2, 0, 0, 0)");

  // Internal: cycle 262 without the countersink parameters.
  const auto in = nc_lines(gm::threadmill("heidenhain", m10()));
  EXPECT_EQ(in[5], "5 CYCL DEF 262 GEWINDEFRAESEN ~");
  EXPECT_EQ(in.size(), 9u + 10u);
  EXPECT_EQ(in.back(), "8 END PGM GEWFRAES MM");

  // An external thread may use a mill as large as the thread.
  p = m10();
  p.mill_d = 10;
  p.internal = false;
  EXPECT_NO_THROW(gm::threadmill("fanuc", p));
}

// Wherever the mill's centre reaches the path radius of an internal thread, its height must follow
// the helix: a move there that is not on the helix (a plunge, a radial exit) cuts across the flanks.
TEST(ThreadMill, InternalThreadIsTouchedOnlyAlongTheHelix) {
  for (const bool right : {true, false}) {
    auto p = m10();
    p.right_hand = right;
    p.x = 25;
    p.y = -12.5;
    p.pitch = 1.25;
    const double radius = (p.thread_d - p.mill_d) / 2;
    const auto parsed = werkkalk::gcode_parser::parse(gm::threadmill("fanuc", p));
    ASSERT_TRUE(parsed.warnings.empty());
    std::size_t on_radius = 0;
    std::optional<double> lead;  // z minus the pitch share of the angle turned, constant on the helix
    for (const auto& s : parsed.segments) {
      if (s.kind == werkkalk::gcode_parser::Kind::rapid) continue;  // above the part
      const bool arc = s.kind == werkkalk::gcode_parser::Kind::arc_ccw || s.kind == werkkalk::gcode_parser::Kind::arc_cw;
      const double sign = s.kind == werkkalk::gcode_parser::Kind::arc_cw ? -1 : 1;
      double a0 = 0, sweep = 0, r = 0;
      if (arc) {
        a0 = std::atan2(s.y1 - s.cy, s.x1 - s.cx);
        const double a1 = std::atan2(s.y2 - s.cy, s.x2 - s.cx);
        sweep = sign * std::fmod(sign * (a1 - a0) + 4 * M_PI, 2 * M_PI);
        if (std::fabs(sweep) < 1e-9 && s.x1 == s.x2 && s.y1 == s.y2) sweep = sign * 2 * M_PI;
        r = std::hypot(s.x1 - s.cx, s.y1 - s.cy);
      }
      for (int k = 0; k <= 200; ++k) {
        const double t = k / 200.0;
        const double x = arc ? s.cx + r * std::cos(a0 + sweep * t) : s.x1 + (s.x2 - s.x1) * t;
        const double y = arc ? s.cy + r * std::sin(a0 + sweep * t) : s.y1 + (s.y2 - s.y1) * t;
        const double z = s.z1 + (s.z2 - s.z1) * t;
        const double d = std::hypot(x - p.x, y - p.y);
        ASSERT_LE(d, radius + 1e-4) << "line " << s.line;
        if (d < radius - 1e-3) continue;
        ++on_radius;
        // Unwrapped angle on the helix: the helix and the full circle are arcs round the thread centre.
        const bool on_helix = arc && std::hypot(s.cx - p.x, s.cy - p.y) < 1e-9;
        // Off the helix only the ends of the tangent entry and exit arcs come this close.
        ASSERT_TRUE(on_helix || (arc && (t <= 0.1 || t >= 0.9))) << "line " << s.line;
        if (!on_helix) continue;
        const double turned = (right ? 1 : -1) * (sweep * t);
        const double expect_z = s.z1 + p.pitch * turned / (2 * M_PI);
        if (s.z1 != s.z2) {
          EXPECT_NEAR(z, expect_z, 1e-9);
          if (!lead) lead = s.z1;
        }
      }
    }
    EXPECT_GE(on_radius, 201u);  // the whole helix (the parser draws no full circle of I and J alone)
    ASSERT_TRUE(lead);
    EXPECT_DOUBLE_EQ(*lead, p.z_depth);  // the helix itself starts where it always did
  }
}

// Every turn the mill makes round the thread's centre is a full turn of the helix, one pitch in
// Z, the finishing turn too: a turn at constant Z sweeps the profile as a ring through the flanks.
TEST(ThreadMill, EveryTurnRoundTheThreadFollowsTheHelix) {
  for (const bool internal : {true, false})
    for (const bool right : {true, false}) {
      auto p = m10();
      p.thread_d = 20;
      p.mill_d = 12;
      p.pitch = 2;
      p.x = 5;
      p.y = -3;
      p.internal = internal;
      p.right_hand = right;
      const std::string program = gm::threadmill("fanuc", p);
      double x = 0, y = 0, z = 0;
      std::vector<double> turn_z;  // Z at the end of each turn, from the Z where the first began
      int arc = 0;  // 2 or 3
      for (const auto& line : nc_lines(program)) {
        std::map<char, double> w;
        int g = -1;
        for (std::size_t i = 0; i < line.size();) {
          const char letter = line[i];
          std::size_t used = 0;
          double v = 0;
          const char next = i + 1 < line.size() ? line[i + 1] : ' ';
          if (letter >= 'A' && letter <= 'Z' && (std::isdigit(static_cast<unsigned char>(next)) || next == '-' || next == '.'))
            v = std::stod(line.substr(i + 1), &used);
          if (used == 0) {
            ++i;
            continue;
          }
          if (letter == 'G') g = static_cast<int>(v);
          else w[letter] = v;
          i += 1 + used;
        }
        const double nx = w.count('X') ? w['X'] : x, ny = w.count('Y') ? w['Y'] : y, nz = w.count('Z') ? w['Z'] : z;
        if ((g == 2 || g == 3) && w.count('I')) {
          const double cx = x + w['I'], cy = y + w['J'];
          if (std::hypot(cx - p.x, cy - p.y) < 1e-9) {
            // Round the thread's centre: a whole turn at the path radius.
            EXPECT_NEAR(nx, x, 1e-9);
            EXPECT_NEAR(ny, y, 1e-9);
            if (turn_z.empty()) turn_z.push_back(z);
            turn_z.push_back(nz);
            if (arc == 0) arc = g;
            EXPECT_EQ(g, arc) << line;  // one direction of turning throughout
          }
        }
        x = nx, y = ny, z = nz;
      }
      ASSERT_EQ(turn_z.size(), 3u) << program;  // the helix and the finishing turn
      EXPECT_DOUBLE_EQ(turn_z[0], p.z_depth);
      EXPECT_DOUBLE_EQ(turn_z[1], p.z_depth + p.pitch) << program;
      EXPECT_DOUBLE_EQ(turn_z[2], p.z_depth + 2 * p.pitch) << program;
      EXPECT_EQ(arc, right ? 3 : 2);
    }
}

TEST(ThreadMill, Refusals) {
  struct Case {
    const char* dialect;
    std::function<void(gm::ThreadParams&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"haas", {}, "Unbekannter Dialekt: haas"},
      {"fanuc", [](gm::ThreadParams& p) { p.pitch = 0; }, "Steigung muss > 0 sein"},
      {"siemens", [](gm::ThreadParams& p) { p.mill_d = -1; }, "Gewinde-Ø und Fräser-Ø müssen > 0 sein"},
      {"heidenhain", [](gm::ThreadParams& p) { p.thread_d = 0; }, "Gewinde-Ø und Fräser-Ø müssen > 0 sein"},
      {"fanuc", [](gm::ThreadParams& p) { p.mill_d = 10; }, "Fräser-Ø muss kleiner als Gewinde-Ø sein (innen)"},
      {"fanuc", [](gm::ThreadParams& p) { p.feed = 0; }, "Vorschub muss > 0 sein"},
      {"siemens", [](gm::ThreadParams& p) { p.x = INFINITY; },
       "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein"},
  };
  for (const auto& c : cases) {
    auto p = m10();
    if (c.change) c.change(p);
    EXPECT_EQ(error_of([&] { gm::threadmill(c.dialect, p); }), c.message) << c.message;
  }
}

TEST(KeywayMill, GoldenPerDialect) {
  EXPECT_EQ(gm::keyway("fanuc", slot()), golden("keyway.fanuc.nc"));
  EXPECT_EQ(gm::keyway("siemens", slot()), golden("keyway.siemens.nc"));
  EXPECT_EQ(gm::keyway("heidenhain", slot()), golden("keyway.heidenhain.nc"));
}

TEST(KeywayMill, Layers) {
  auto p = slot();
  p.depth = 2;
  const auto f = nc_lines(gm::keyway("fanuc", p));
  EXPECT_EQ(f[10], "G01 Z-0.5 F200.");
  EXPECT_EQ(f[13], "G01 Z-1. F200.");
  EXPECT_EQ(f[16], "G01 Z-1.5 F200.");
  EXPECT_EQ(f[19], "G01 Z-2. F200.");
  EXPECT_EQ(f[22], "G00 Z5.");
  const auto h = nc_lines(gm::keyway("heidenhain", p));
  EXPECT_EQ(h.back(), "17 END PGM KEILNUT MM");
  // 2.1 / 0.3 lands a hair above 7 in binary: still seven layers, the last at full depth.
  p.depth = 2.1;
  p.step = 0.3;
  const auto s = nc_lines(gm::keyway("siemens", p));
  EXPECT_EQ(s.size(), 10u + 7 * 3);
  EXPECT_EQ(s[7 + 6 * 3], "G1 Z-2.1 F200");
}

TEST(KeywayMill, Refusals) {
  struct Case {
    std::function<void(gm::KeywayParams&)> change;
    const char* message;
  };
  const Case cases[] = {
      {[](gm::KeywayParams& p) { p.step = 0; }, "Tiefe und Zustellung müssen > 0 sein"},
      {[](gm::KeywayParams& p) { p.step = -0.5; }, "Tiefe und Zustellung müssen > 0 sein"},
      {[](gm::KeywayParams& p) { p.depth = 0; }, "Tiefe und Zustellung müssen > 0 sein"},
      {[](gm::KeywayParams& p) { p.feed = -400; }, "Vorschub muss > 0 sein"},
      {[](gm::KeywayParams& p) { p.step = 1e-9; }, "Zu viele Durchgänge (mehr als 100000) — bitte Zustellung vergrößern."},
      {[](gm::KeywayParams& p) { p.depth = NAN; }, "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein"},
  };
  for (const auto& c : cases) {
    auto p = slot();
    c.change(p);
    EXPECT_EQ(error_of([&] { gm::keyway("fanuc", p); }), c.message) << c.message;
  }
  EXPECT_EQ(error_of([&] { gm::keyway("mazak", slot()); }), "Unbekannter Dialekt: mazak");
}

TEST(KeywayMill, NameStaysInItsComment) {
  auto p = slot();
  p.program_name = "NUT;\nM30";
  EXPECT_EQ(nc_lines(gm::keyway("siemens", p))[0], "; NUTM30 — KEILNUT RAEUMEN B=8");
}

TEST(KeywayDrawing, ViewsAndLabels) {
  using werkkalk::tsvg::elements;
  const std::string svg = gm::keyway_svg(10, 50, 20, 8, 4);
  EXPECT_EQ(svg, gm::keyway_svg(50, 10, 0, 8, 4));  // drawn from the left end; y changes nothing
  const auto e = elements(svg);
  ASSERT_EQ(e.size(), 14u);
  // Plan view: view height (220 - 66) / 2 = 77, centre line at 22 + 38.5; X scale 300 / 40 = 7.5.
  EXPECT_EQ(e[2].tag, "line");
  EXPECT_DOUBLE_EQ(e[2].num("y1"), 60.5);
  EXPECT_DOUBLE_EQ(e[2].num("x1"), 30);
  EXPECT_DOUBLE_EQ(e[2].num("x2"), 330);
  EXPECT_EQ(e[4].content, "B = 8");
  EXPECT_EQ(e[6].content, "L = 40");
  EXPECT_EQ(e[7].content, "DRAUFSICHT (X-Y)");
  // Side view: surface at 44 + 115.5 - 77/3, depth scaled by 77 / 10.
  EXPECT_NEAR(e[9].num("y1"), 44 + 115.5 - 77.0 / 3, 0.006);
  EXPECT_NEAR(e[10].num("height"), 4 * 7.7, 0.006);
  EXPECT_EQ(e[12].content, "T = 4");
  EXPECT_EQ(e[13].content, "SEITENANSICHT (X-Z)");
  EXPECT_DOUBLE_EQ(e[13].num("y"), 44 + 154 - 4);
  // Degenerate sizes are drawn, never refused.
  EXPECT_NE(gm::keyway_svg(0, 0, 0, 0, 0).find("</svg>"), std::string::npos);
}
