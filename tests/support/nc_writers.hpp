#pragma once
// Test helper: the product's NC program writers with the inputs their pages start with, and the
// list of every writer in every dialect it writes, for the tests that read what the product
// writes (cycle time, program check). A test that needs other inputs changes the few it needs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/core/holes.hpp"
#include "calc/nc/shapes/drehkontur.hpp"
#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "calc/nc/writers/millpath.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace werkkalk::tdata::writers {

/// /bohrprogramm: four holes on a Ø100 circle, Z50 down to Z−10 from R2, F200, S2000.
inline gcode_drill::Params drilling(std::string cycle) {
  gcode_drill::Params p;
  p.points = holes::bolt_circle(100, 4, 0);
  p.z_top = 50;
  p.z_depth = -10;
  p.r_plane = 2;
  p.feed = 200;
  p.rpm = 2000;
  p.cycle = std::move(cycle);
  return p;
}

/// /gewindebohren: three holes on a Ø60 circle, M10-like pitch 1.5 to Z−15 from R3, S500.
inline gcode_tap::Params tapping() {
  gcode_tap::Params p;
  p.points = holes::bolt_circle(60, 3, 0);
  p.z_top = 50;
  p.z_depth = -15;
  p.r_plane = 3;
  p.pitch = 1.5;
  p.rpm = 500;
  return p;
}

/// Thread milling M20×2 with a Ø12 cutter to Z−15, F300, S3000.
inline gcode_mill::ThreadParams thread_milling(bool internal) {
  gcode_mill::ThreadParams p;
  p.thread_d = 20;
  p.mill_d = 12;
  p.pitch = 2;
  p.z_top = 50;
  p.z_depth = -15;
  p.feed = 300;
  p.rpm = 3000;
  p.internal = internal;
  return p;
}

/// A keyway 8 wide and 1.2 deep from X0 to X40 in steps of 0.5 below Z20, F400, S3500.
inline gcode_mill::KeywayParams keyway() {
  gcode_mill::KeywayParams p;
  p.x_end = 40;
  p.width = 8;
  p.depth = 1.2;
  p.step = 0.5;
  p.z_top = 20;
  p.feed = 400;
  p.rpm = 3500;
  return p;
}

/// A lathe thread Ø20 × 18.5 with pitch 2.5.
inline gcode_lathe::ThreadParams lathe_thread(bool external) {
  gcode_lathe::ThreadParams p;
  p.major_d = 20;
  p.length = 18.5;
  p.pitch = 2.5;
  p.external = external;
  return p;
}

/// A taper from Ø20 at Z0 to Ø30 at Z−50, at constant cutting speed or at a fixed speed.
inline gcode_lathe::TaperParams taper(bool css) {
  gcode_lathe::TaperParams p;
  p.x1 = 20;
  p.x2 = 30;
  p.z2 = -50;
  p.css = css;
  return p;
}

/// A keyway 8 wide and 3.3 deep broached in a Ø30 bore 40 long, 0.1 a pass.
inline broach::Params broaching() {
  broach::Params p;
  p.bore_d = 30;
  p.keyway_w = 8;
  p.keyway_depth = 3.3;
  p.workpiece_length = 40;
  p.stock_per_pass = 0.1;
  return p;
}

/// The probing page's demo: a 50 mm measure at X40 Y30, Z−10, probe T20.
inline Result probe_demo() {
  return {{"x", "40"}, {"y", "30"}, {"z_meas", "-10"}, {"nominal", "50"}, {"probe_t", "20"}};
}

/// The /drehteil demo: Ø18 to Z−20 with R2, chamfer 1 on the Ø30 edge, Ø30 to Z−42 with R1.5,
/// shoulder to Ø40, from a Ø42 blank, with a groove, a thread and a centre hole.
inline postproc::LatheJob turned_part() {
  postproc::LatheJob job;
  job.d0 = 42;
  job.segments = drehkontur::build_contour({{18, 0}, {18, -20}, {30, -20}, {30, -42}, {40, -42}},
                                           {std::nullopt, drehkontur::Corner{"radius", 2},
                                            drehkontur::Corner{"fase", 1}, drehkontur::Corner{"radius", 1.5},
                                            std::nullopt})
                     .segments;
  job.ops.emplace_back(postproc::ContourOp{2, 0.4, 0.1, 0.3, 0.12, 220, 3500});
  job.ops.emplace_back(postproc::GrooveOp{-30, 3, 26, 0.08, 220, 3.0});
  job.ops.emplace_back(postproc::ThreadOp{18, 1.5, 15, 1000, 200, 50});
  job.ops.emplace_back(postproc::DrillOp{6, 10, 0.15, 88});
  return job;
}

/// The /fraesteil demo: facing 60 × 40 and six holes Ø6.8 × 15 on a Ø80 circle.
inline postproc::MillJob milled_part() {
  postproc::MillJob job;
  job.ops.emplace_back(millpath::face(60, 40, 1, 50, 1, 1000, 400));
  job.ops.emplace_back(millpath::bolt_circle(0, 0, 80, 6, 0, 6.8, 15, 1500, 200));
  return job;
}

struct Writer {
  std::string name;  // what and in which dialect, for the failure message
  std::function<std::string()> write;
};

/// Every lathe program writer in every dialect it writes.
inline std::vector<Writer> lathe_writers() {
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

/// Every mill program writer in every dialect it writes; each drilling cycle with a peck and a
/// dwell, so that the cycles that take them write them.
inline std::vector<Writer> mill_writers() {
  std::vector<Writer> out;
  for (const std::string& d : postproc::MILL_POSTS())
    out.push_back({"milled part " + d, [d] { return postproc::render_mill(d, milled_part()); }});
  for (const auto& [dialect, cycles] : gcode_drill::CYCLES) {
    for (const std::string& cycle : cycles) {
      out.push_back({"drilling " + dialect + " " + cycle, [dialect, cycle] {
                       gcode_drill::Params p = drilling(cycle);
                       p.peck = 3;
                       p.dwell_s = 0.5;
                       return gcode_drill::generate(dialect, p);
                     }});
    }
  }
  for (const char* d : {"fanuc", "siemens", "heidenhain"}) {
    out.push_back({std::string("tapping ") + d, [d] { return gcode_tap::generate(d, tapping()); }});
    for (bool internal : {true, false})
      out.push_back({std::string("thread milling ") + d + (internal ? " internal" : " external"),
                     [d, internal] { return gcode_mill::threadmill(d, thread_milling(internal)); }});
    out.push_back({std::string("keyway ") + d, [d] { return gcode_mill::keyway(d, keyway()); }});
  }
  out.push_back({"broaching fanuc", [] { return broach::fanuc(broaching()); }});
  out.push_back({"broaching siemens", [] { return broach::siemens(broaching()); }});
  out.push_back({"broaching heidenhain", [] { return broach::heidenhain(broaching()); }});
  return out;
}

}  // namespace werkkalk::tdata::writers
