#include "calc/nc/writers/gcode_mill.hpp"

#include "calc/nc/readers/gcode_parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <optional>

#include "support/error_of.hpp"
#include "support/nc_golden.hpp"
#include "support/nc_writers.hpp"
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

namespace gp = werkkalk::gcode_parser;

bool is_arc(const gp::Segment& s) { return s.kind == gp::Kind::arc_ccw || s.kind == gp::Kind::arc_cw; }

// A parsed move sampled along its way: an arc by its angle round its centre (a block that ends
// where it began is a whole turn, as the parser draws no full circle), Z evenly.
struct Way {
  const gp::Segment& s;
  double a0 = 0, sweep = 0, r = 0;

  explicit Way(const gp::Segment& seg) : s(seg) {
    if (!is_arc(s)) return;
    const double sign = s.kind == gp::Kind::arc_cw ? -1 : 1;
    a0 = std::atan2(s.y1 - s.cy, s.x1 - s.cx);
    const double a1 = std::atan2(s.y2 - s.cy, s.x2 - s.cx);
    sweep = sign * std::fmod(sign * (a1 - a0) + 4 * M_PI, 2 * M_PI);
    if (std::fabs(sweep) < 1e-9 && s.x1 == s.x2 && s.y1 == s.y2) sweep = sign * 2 * M_PI;
    r = std::hypot(s.x1 - s.cx, s.y1 - s.cy);
  }
  double x(double t) const { return is_arc(s) ? s.cx + r * std::cos(a0 + sweep * t) : s.x1 + (s.x2 - s.x1) * t; }
  double y(double t) const { return is_arc(s) ? s.cy + r * std::sin(a0 + sweep * t) : s.y1 + (s.y2 - s.y1) * t; }
  double z(double t) const { return s.z1 + (s.z2 - s.z1) * t; }
  // Direction of travel in the plane, as an angle.
  double heading(double t) const {
    if (!is_arc(s)) return std::atan2(s.y2 - s.y1, s.x2 - s.x1);
    return a0 + sweep * t + (sweep > 0 ? M_PI / 2 : -M_PI / 2);
  }
};

// Difference of two angles, in (−π, π].
double turn_between(double from, double to) { return std::remainder(to - from, 2 * M_PI); }

// An external thread from the page's inputs, down to Z−12.5.
gm::ThreadParams outside(double d, double mill, double pitch, bool right) {
  gm::ThreadParams p = werkkalk::tdata::writers::thread_milling(false);
  p.thread_d = d;
  p.mill_d = mill;
  p.pitch = pitch;
  p.z_depth = -12.5;
  p.right_hand = right;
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
  EXPECT_EQ(left[10], "G01 Z-15.375 F300.");
  EXPECT_EQ(left[11], "G2 X1. Y0. I0.5 J0. Z-15.");
  EXPECT_EQ(left[12], "G2 I-1. J0. Z-13.5 F300.");
  EXPECT_EQ(left[13], "G2 I-1. J0. Z-12.");
  EXPECT_EQ(left[14], "G2 X0. Y0. I-0.5 J0. Z-11.625");

  p = m10();
  p.thread_d = 20;
  p.mill_d = 10;
  p.pitch = 2.5;
  p.internal = false;
  const auto ext = nc_lines(gm::threadmill("fanuc", p));
  EXPECT_EQ(ext[10], "G00 X17. Y0.");
  EXPECT_EQ(ext[15], "G2 X17. Y0. I1.7668 J0. Z-9.836");
  EXPECT_EQ(nc_lines(gm::threadmill("siemens", p))[7], "CYCLE70(10, 0, 2, -15, 20, 10, 2.5, 300, 2, 0, 0, 0)");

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
    const auto parsed = gp::parse(gm::threadmill("fanuc", p));
    ASSERT_TRUE(parsed.warnings.empty());
    std::size_t on_radius = 0;
    std::optional<double> lead;  // z minus the pitch share of the angle turned, constant on the helix
    for (const auto& s : parsed.segments) {
      if (s.kind == gp::Kind::rapid) continue;  // above the part
      const bool arc = is_arc(s);
      const Way way(s);
      for (int k = 0; k <= 200; ++k) {
        const double t = k / 200.0;
        const double z = way.z(t);
        const double d = std::hypot(way.x(t) - p.x, way.y(t) - p.y);
        ASSERT_LE(d, radius + 1e-4) << "line " << s.line;
        if (d < radius - 1e-3) continue;
        ++on_radius;
        // Unwrapped angle on the helix: the helix and the full circle are arcs round the thread centre.
        const bool on_helix = arc && std::hypot(s.cx - p.x, s.cy - p.y) < 1e-9;
        // Off the helix only the ends of the tangent entry and exit arcs come this close.
        ASSERT_TRUE(on_helix || (arc && (t <= 0.1 || t >= 0.9))) << "line " << s.line;
        if (!on_helix) continue;
        const double turned = (right ? 1 : -1) * (way.sweep * t);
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

// The tangent arcs into and out of an internal thread climb as the helix does over the same
// length of path: steeper, the teeth would nick the lower flank where they meet the core.
TEST(ThreadMill, InternalEntryAndExitClimbAtTheHelixRate) {
  struct Case {
    double d, mill, pitch;
  };
  for (const Case& c : {Case{16, 10, 2}, Case{10, 8, 1.5}, Case{20, 12, 2}, Case{24, 6, 3}, Case{6, 4.5, 1}}) {
    for (const bool right : {true, false}) {
      auto p = m10();
      p.thread_d = c.d;
      p.mill_d = c.mill;
      p.pitch = c.pitch;
      p.right_hand = right;
      p.x = -7;
      p.y = 3;
      const std::string program = gm::threadmill("fanuc", p);
      SCOPED_TRACE(program);
      const auto parsed = gp::parse(program);
      ASSERT_TRUE(parsed.warnings.empty());
      std::vector<double> rates;  // rise per mm of path in the plane, arc by arc
      for (const auto& s : parsed.segments) {
        if (!is_arc(s)) continue;
        const Way way(s);
        rates.push_back((s.z2 - s.z1) / (std::fabs(way.sweep) * way.r));
      }
      ASSERT_EQ(rates.size(), 4u);  // entry, helix, finishing turn, exit
      const double helix = c.pitch / (M_PI * (c.d - c.mill));
      EXPECT_NEAR(rates[1], helix, 1e-4);
      EXPECT_NEAR(rates[0], helix, 1e-4) << "entry";
      EXPECT_NEAR(rates[3], helix, 1e-4) << "exit";
    }
  }
}

// An external thread: the teeth reach the root, the minor diameter 2 × 0.61343·P below the major,
// and never go deeper; the mill goes down outside the blank and meets the helix on arcs at a
// tangent; wherever the teeth are in the blank they are in step with the helix.
TEST(ThreadMill, ExternalThreadIsCutToItsRootFromOutside) {
  struct Case {
    double d, mill, pitch, x, y;
  };
  const Case cases[] = {{16.5, 10.2, 1.25, 0, 0}, {20, 10, 2.5, 25, -12.5}, {6, 4.8, 1, -3, 7}, {64, 20, 6, 0, 0}};
  for (const auto& c : cases)
    for (const bool right : {true, false}) {
      auto p = outside(c.d, c.mill, c.pitch, right);
      p.x = c.x;
      p.y = c.y;
      const double path = (c.d - 2 * 0.61343 * c.pitch + c.mill) / 2;
      const double reach = (c.d + c.mill) / 2;  // nearer the axis than this the teeth are in the blank
      const std::string program = gm::threadmill("fanuc", p);
      SCOPED_TRACE(program);
      const auto parsed = gp::parse(program);
      ASSERT_TRUE(parsed.warnings.empty());
      const auto dist = [&](double x, double y) { return std::hypot(x - c.x, y - c.y); };
      std::vector<const gp::Segment*> cuts;  // everything but the rapids above the part
      std::vector<std::size_t> helix;        // indexes of the turns round the axis
      for (const auto& s : parsed.segments) {
        if (s.kind == gp::Kind::rapid) continue;
        if (is_arc(s) && dist(s.cx, s.cy) < 1e-9) helix.push_back(cuts.size());
        cuts.push_back(&s);
      }
      ASSERT_EQ(helix.size(), 2u);
      ASSERT_EQ(helix.front(), 2u);  // after the descent and the entry
      ASSERT_EQ(helix.back() + 2, cuts.size());  // then the exit, the last move below the top
      for (const std::size_t k : helix) EXPECT_NEAR(Way(*cuts[k]).r, path, 1e-4);

      // Down beside the blank, clear of the major diameter by the safety distance of 2 mm.
      const gp::Segment& down = *cuts[0];
      EXPECT_EQ(down.x1, down.x2);
      EXPECT_EQ(down.y1, down.y2);
      EXPECT_LE(down.z2, p.z_depth);
      EXPECT_GE(dist(down.x2, down.y2), reach + 2 - 1e-4);
      // In and out on arcs that meet the helix at a tangent, out to where it came down.
      const gp::Segment& in = *cuts[1];
      const gp::Segment& out = *cuts.back();
      ASSERT_TRUE(is_arc(in) && is_arc(out));
      EXPECT_NEAR(turn_between(Way(in).heading(1), Way(*cuts[2]).heading(0)), 0, 1e-3);
      EXPECT_NEAR(turn_between(Way(*cuts[3]).heading(1), Way(out).heading(0)), 0, 1e-3);
      EXPECT_EQ(out.x2, down.x2);
      EXPECT_EQ(out.y2, down.y2);

      // Never past the root; in the blank only at the height of the helix for the angle turned.
      const double sense = right ? 1 : -1;
      const double start = std::atan2(cuts[2]->y1 - c.y, cuts[2]->x1 - c.x);
      double deepest = 1e9;
      for (std::size_t k = 0; k < cuts.size(); ++k) {
        const Way way(*cuts[k]);
        for (int n = 0; n <= 400; ++n) {
          const double t = n / 400.0;
          const double d = dist(way.x(t), way.y(t));
          deepest = std::min(deepest, d);
          if (d >= reach) continue;
          // Turns of the helix: along it, by its own sweep; before and after it, by the angle round
          // the axis from where it starts.
          const double angle = std::atan2(way.y(t) - c.y, way.x(t) - c.x);
          const double turned = k == 2 || k == 3 ? (k - 2) + sense * way.sweep * t / (2 * M_PI)
                                                 : (k < 2 ? 0 : 2) + sense * turn_between(start, angle) / (2 * M_PI);
          EXPECT_NEAR(way.z(t), p.z_depth + p.pitch * turned, 0.02 * p.pitch) << "move " << k << " at " << t;
        }
      }
      EXPECT_NEAR(deepest, path, 1e-4);
    }
}

// The worked example in each dialect: Fanuc writes the path to the root itself; the SINUMERIK and
// Heidenhain cycles take the nominal diameter and the outside kind and make it in the control.
TEST(ThreadMill, ExternalThreadInEveryDialect) {
  struct Case {
    const char* dialect;
    std::vector<std::string> lines;  // in this order, not necessarily adjacent
  };
  const Case cases[] = {
      {"fanuc",
       {"G00 X15.35 Y0.", "G01 Z-12.5687 F300.", "G2 X12.5832 Y0. I-1.3834 J0. Z-12.5",
        "G3 I-12.5832 J0. Z-11.25 F300.", "G3 I-12.5832 J0. Z-10.", "G2 X15.35 Y0. I1.3834 J0. Z-9.9313", "G00 Z50."}},
      {"siemens", {"G0 X0 Y0 Z50", "CYCLE70(50, 0, 2, -12.5, 16.5, 10.2, 1.25, 300, 2, 0, 0, 0)", "G0 Z50"}},
      {"heidenhain",
       {"4 L X+0 Y+0 R0 FMAX", "5 CYCL DEF 267 AUSSENGEWINDE FRAESEN ~", "  Q335=+16.5    ;NENNDURCHMESSER ~",
        "  Q239=+1.25    ;GEWINDESTEIGUNG ~", "  Q200=+2    ;SICHERHEITS-ABST. ~", "6 L X+0 Y+0 R0 FMAX M99"}},
  };
  for (const auto& c : cases) {
    const auto lines = nc_lines(gm::threadmill(c.dialect, outside(16.5, 10.2, 1.25, true)));
    auto at = lines.begin();
    for (const auto& want : c.lines) {
      at = std::find(at, lines.end(), want);
      ASSERT_NE(at, lines.end()) << c.dialect << ": " << want;
    }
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

// Every thread-milling and keyway program switches the coolant on once the spindle turns, before
// the first cut, and off after the last cut, before the spindle stops and the program ends.
TEST(MillPrograms, CoolantOnForTheCutsAndOffBeforeTheEnd) {
  struct Case {
    const char* name;
    std::function<std::string(const char* dialect)> write;
  };
  const Case cases[] = {
      {"thread inside", [](const char* d) { return gm::threadmill(d, m10()); }},
      {"thread outside", [](const char* d) { return gm::threadmill(d, outside(16.5, 10.2, 1.25, false)); }},
      {"keyway", [](const char* d) { return gm::keyway(d, slot()); }},
  };
  for (const auto& c : cases)
    for (const char* dialect : {"fanuc", "siemens", "heidenhain"}) {
      const auto lines = nc_lines(c.write(dialect));
      std::vector<std::size_t> on, off, spindle, stop, cuts;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < lines[i].size();) {
          const std::size_t end = std::min(lines[i].find(' ', at), lines[i].size());
          if (end > at) words.push_back(lines[i].substr(at, end - at));
          at = end + 1;
        }
        const auto has = [&](std::initializer_list<const char*> any) {
          for (const char* w : any)
            if (std::find(words.begin(), words.end(), w) != words.end()) return true;
          return false;
        };
        if (has({"M08", "M8"})) on.push_back(i);
        if (has({"M09", "M9"})) off.push_back(i);
        if (has({"M03", "M3"})) spindle.push_back(i);
        if (has({"M05", "M5"})) stop.push_back(i);
        // Feed moves, the cycle calls, and plain-text moves that are not rapids.
        const bool plain_feed = words.size() > 1 && words[1] == "L" && !has({"FMAX"});
        if (has({"G01", "G1", "G2", "G3", "M99"}) || plain_feed || lines[i].starts_with("CYCLE70(")) cuts.push_back(i);
      }
      SCOPED_TRACE(std::string(c.name) + " / " + dialect);
      ASSERT_EQ(on.size(), 1u);
      ASSERT_EQ(off.size(), 1u);
      ASSERT_EQ(spindle.size(), 1u);
      ASSERT_EQ(stop.size(), 1u);
      ASSERT_FALSE(cuts.empty());
      EXPECT_GE(on[0], spindle[0]);
      EXPECT_LT(on[0], cuts.front());
      EXPECT_GT(off[0], cuts.back());
      EXPECT_LE(off[0], stop[0]);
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
  EXPECT_EQ(s.size(), 12u + 7 * 3);
  EXPECT_EQ(s[8 + 6 * 3], "G1 Z-2.1 F200");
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
