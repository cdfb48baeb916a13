// The cycle-time estimate against the programs the product writes itself: every lathe page's
// program is read as a lathe program (X a diameter), every mill program as a mill program, and
// the cycles the estimate leaves unexpanded are named with their count.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/core/holes.hpp"
#include "calc/nc/broach.hpp"
#include "calc/nc/drehkontur.hpp"
#include "calc/nc/gcode_drill.hpp"
#include "calc/nc/gcode_lathe.hpp"
#include "calc/nc/gcode_mill.hpp"
#include "calc/nc/gcode_tap.hpp"
#include "calc/nc/millpath.hpp"
#include "calc/nc/nc_time.hpp"
#include "calc/nc/postproc.hpp"

using namespace werkkalk;

namespace {

// name labels failure messages. write renders the program only when a test calls it.
struct Writer {
  std::string name;
  std::function<std::string()> write;
};

// The /drehteil demo: Ø18 to Z−20 with R2, chamfer 1 on the Ø30 edge, Ø30 to Z−42 with R1.5,
// shoulder to Ø40, from a Ø42 blank, with a groove, a thread and a centre hole.
postproc::LatheJob turned_part() {
  postproc::LatheJob job;
  job.d0 = 42;
  // The points are (diameter, Z), with one corner per point. The first and last get none, so
  // radius 2 sits at Ø18/Z−20, the chamfer at Ø30/Z−20 and radius 1.5 at Ø30/Z−42.
  job.segments = drehkontur::build_contour({{18, 0}, {18, -20}, {30, -20}, {30, -42}, {40, -42}},
                                           {std::nullopt, drehkontur::Corner{"radius", 2},
                                            drehkontur::Corner{"fase", 1}, drehkontur::Corner{"radius", 1.5},
                                            std::nullopt})
                     .segments;
  // With the fanuc post these four operations leave G71 and G70, then G75, G76 and G74 unexpanded,
  // as the note test below expects.
  job.ops.emplace_back(postproc::ContourOp{2, 0.4, 0.1, 0.3, 0.12, 220, 3500});
  job.ops.emplace_back(postproc::GrooveOp{-30, 3, 26, 0.08, 220, 3.0});
  job.ops.emplace_back(postproc::ThreadOp{18, 1.5, 15, 1000, 200, 50});
  job.ops.emplace_back(postproc::DrillOp{6, 10, 0.15, 88});
  return job;
}

// An M20×1.5 thread 25 mm long at 800 1/min. Only the side changes between calls.
gcode_lathe::ThreadParams lathe_thread(bool external) {
  gcode_lathe::ThreadParams p;
  p.major_d = 20;
  p.length = 25;
  p.pitch = 1.5;
  p.rpm = 800;
  p.external = external;
  return p;
}

// rpm carries the cutting speed in m/min when css is set and the spindle speed otherwise. The
// taper test times both.
gcode_lathe::TaperParams taper(bool css) {
  gcode_lathe::TaperParams p;
  p.x1 = 20;
  p.z1 = 0;
  p.x2 = 30;
  p.z2 = -20;
  p.feed = 0.2;
  p.rpm = css ? 150 : 1200;
  p.css = css;
  return p;
}

// Two holes 20 mm apart on Y10.
std::vector<holes::HolePoint> two_holes() {
  holes::HolePoint a, b;
  a.n = 1, a.x = 10, a.y = 10;
  b.n = 2, b.x = 30, b.y = 10;
  return {a, b};
}

// The /fraesteil demo: facing 60 × 40 and six holes Ø6.8 × 15 on a Ø80 circle.
postproc::MillJob milled_part() {
  // The six bolt-circle holes are what the note test counts as a drill cycle ×6.
  postproc::MillJob job;
  job.ops.emplace_back(millpath::face(60, 40, 1, 50, 1, 1000, 400));
  job.ops.emplace_back(millpath::bolt_circle(0, 0, 80, 6, 0, 6.8, 15, 1500, 200));
  return job;
}

// One turned part per lathe post, then for fanuc and siemens the thread on both sides and the
// taper under G96 and G97.
std::vector<Writer> lathe_writers() {
  std::vector<Writer> out;
  for (const std::string& d : postproc::POSTS())
    out.push_back({"turned part " + d, [d] { return postproc::render(d, turned_part()); }});
  for (const char* d : {"fanuc", "siemens"}) {
    for (bool external : {true, false})
      out.push_back({std::string("lathe thread ") + d + (external ? " external" : " internal"),
                     [d, external] { return gcode_lathe::lathe_thread(d, lathe_thread(external)); }});
    for (bool css : {true, false})
      out.push_back({std::string("taper ") + d + (css ? " G96" : " G97"),
                     [d, css] { return gcode_lathe::lathe_taper(d, taper(css)); }});
  }
  return out;
}

std::vector<Writer> mill_writers() {
  std::vector<Writer> out;
  for (const std::string& d : postproc::MILL_POSTS())
    out.push_back({"milled part " + d, [d] { return postproc::render_mill(d, milled_part()); }});
  for (const auto& [dialect, cycles] : gcode_drill::CYCLES) {
    for (const std::string& cycle : cycles) {
      // Every cycle gets the same parameters, pecking and dwell included, so a cycle that uses
      // either finds it set.
      out.push_back({"drilling " + dialect + " " + cycle, [dialect, cycle] {
                       gcode_drill::Params p;
                       p.points = two_holes();
                       p.z_top = 50;
                       p.z_depth = -12;
                       p.r_plane = 2;
                       p.feed = 150;
                       p.rpm = 1500;
                       p.cycle = cycle;
                       p.peck = 3;
                       p.dwell_s = 0.5;
                       return gcode_drill::generate(dialect, p);
                     }});
    }
  }
  for (const char* d : {"fanuc", "siemens", "heidenhain"}) {
    out.push_back({std::string("tapping ") + d, [d] {
                     gcode_tap::Params p;
                     p.points = two_holes();
                     p.z_top = 50;
                     p.z_depth = -15;
                     p.r_plane = 3;
                     p.pitch = 1.5;
                     p.rpm = 400;
                     return gcode_tap::generate(d, p);
                   }});
    out.push_back({std::string("thread milling ") + d, [d] {
                     gcode_mill::ThreadParams p;
                     p.thread_d = 20;
                     p.mill_d = 12;
                     p.pitch = 1.5;
                     p.z_top = 50;
                     p.z_depth = -15;
                     p.feed = 300;
                     p.rpm = 3000;
                     return gcode_mill::threadmill(d, p);
                   }});
    out.push_back({std::string("keyway ") + d, [d] {
                     gcode_mill::KeywayParams p;
                     p.x_start = 0;
                     p.x_end = 40;
                     p.width = 8;
                     p.depth = 4;
                     p.z_top = 50;
                     p.step = 1;
                     p.feed = 200;
                     p.rpm = 2000;
                     return gcode_mill::keyway(d, p);
                   }});
  }
  // All three broaching writers capture a copy of the same parameters.
  broach::Params b;
  b.bore_d = 30;
  b.keyway_w = 8;
  b.keyway_depth = 3.3;
  b.workpiece_length = 40;
  b.stock_per_pass = 0.1;
  out.push_back({"broaching fanuc", [b] { return broach::fanuc(b); }});
  out.push_back({"broaching siemens", [b] { return broach::siemens(b); }});
  out.push_back({"broaching heidenhain", [b] { return broach::heidenhain(b); }});
  return out;
}

}  // namespace

// lathe_program decides from the code alone. Each failure names the writer.
TEST(NcTimeWriters, MillProgramsAreReadAsMillPrograms) {
  for (const Writer& w : mill_writers()) EXPECT_FALSE(nc_time::lathe_program(w.write())) << w.name;
}

// The program is printed with the failure, since the decision rests on its text.
TEST(NcTimeWriters, LatheProgramsAreReadAsLathePrograms) {
  for (const Writer& w : lathe_writers()) {
    const std::string code = w.write();
    EXPECT_TRUE(nc_time::lathe_program(code)) << w.name << "\n" << code;
  }
}

// The taper from Ø20 at Z0 to Ø30 at Z−20 at 0.2 mm/rev: √(20² + 5²) = 20.6 mm of cut, at
// 1200 1/min 20.6 / 240 = 0.086 min; at 150 m/min the speed follows the diameter, one turn
// taking π·25 mm / 150 m on average: 20.6 / 0.2 · π·25 / 150000 = 0.054 min. Read as a mill
// program its X would count as a radius: 22.4 mm.
TEST(NcTimeWriters, TaperIsTimedWithXAsADiameter) {
  // Both dialects must give the same figures, so each must be read with X as a diameter. A feed in
  // mm/rev still counts as a feed, which is why none is missing.
  for (const char* d : {"fanuc", "siemens"}) {
    for (const auto& [css, minutes] : {std::pair{false, 0.086}, std::pair{true, 0.054}}) {
      const std::string code = gcode_lathe::lathe_taper(d, taper(css));
      const nc_time::TimeEstimate t = nc_time::estimate(code);
      // An exact compare works because cut_mm is rounded to one decimal: 20.6155… becomes 20.6.
      EXPECT_DOUBLE_EQ(t.cut_mm, 20.6) << code;
      EXPECT_DOUBLE_EQ(t.cut_min, minutes) << code;
      EXPECT_EQ(t.feed_missing, 0) << code;
      EXPECT_TRUE(t.unexpanded.empty()) << code;
    }
  }
}

// What the estimate leaves unexpanded is named with how often it runs.
TEST(NcTimeWriters, UnexpandedCyclesAreNamed) {
  // The note is product text and is compared character for character, counts included. Each
  // cycle's time is only its start point.
  const struct {
    const char* name;
    std::function<std::string()> write;
    const char* note;
  } cases[] = {
      {"turned part fanuc", [] { return postproc::render("fanuc", turned_part()); },
       "Nicht aufgelöst: G71 ×1, G70 ×1, G75 ×1, G76 ×1, G74 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"turned part siemens", [] { return postproc::render("siemens", turned_part()); },
       "Nicht aufgelöst: CYCLE95 ×1, CYCLE99 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"lathe thread fanuc", [] { return gcode_lathe::lathe_thread("fanuc", lathe_thread(true)); },
       "Nicht aufgelöst: G76 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"lathe thread siemens", [] { return gcode_lathe::lathe_thread("siemens", lathe_thread(true)); },
       "Nicht aufgelöst: CYCLE99 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"milled part fanuc", [] { return postproc::render_mill("fanuc", milled_part()); },
       "Nicht aufgelöst: G81 ×6 — die Zeit enthält nur ihre Startpunkte"},
      {"milled part siemens", [] { return postproc::render_mill("siemens", milled_part()); },
       "Nicht aufgelöst: CYCLE81 ×6 — die Zeit enthält nur ihre Startpunkte"},
  };
  // Each program is rendered fresh, and the note is built from its estimate.
  for (const auto& c : cases) {
    const std::string code = c.write();
    EXPECT_EQ(nc_time::unexpanded_note(nc_time::estimate(code)), c.note) << c.name << "\n" << code;
  }
}
