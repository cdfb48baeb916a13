// Every cycle writer's program, from the pages' default inputs and from the cases that used to go
// wrong, passes the product's own program check without a warning or an error in each dialect the
// check reads (Heidenhain plain text it leaves alone).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calc/core/holes.hpp"
#include "calc/nc/broach.hpp"
#include "calc/nc/gcode_drill.hpp"
#include "calc/nc/gcode_lathe.hpp"
#include "calc/nc/gcode_mill.hpp"
#include "calc/nc/gcode_tap.hpp"
#include "calc/nc/probe_cycles.hpp"
#include "support/lint_clean.hpp"

namespace {

using namespace werkkalk;
using tdata::lint_problems;

// Every drill case drills the same holes at the same feed and speed, so only the cycle, depth,
// peck and dwell set by the case change the program.
gcode_drill::Params drill(std::string cycle, double z_depth, double peck, double dwell) {
  gcode_drill::Params p;
  p.points = holes::bolt_circle(100, 4, 0);
  p.z_top = 50;
  p.z_depth = z_depth;
  p.r_plane = 2;
  p.feed = 200;
  p.rpm = 2000;
  p.cycle = std::move(cycle);
  p.peck = peck;
  p.dwell_s = dwell;
  return p;
}

// Fixed tapping inputs, the same for both dialects: pitch 1.5 at 500 rpm, from Z50 down to Z-15.
gcode_tap::Params tap() {
  gcode_tap::Params p;
  p.points = holes::bolt_circle(60, 3, 0);
  p.z_top = 50;
  p.z_depth = -15;
  p.r_plane = 3;
  p.pitch = 1.5;
  p.rpm = 500;
  return p;
}

// Only the internal flag differs between the two thread-milling cases.
gcode_mill::ThreadParams threadmill(bool internal) {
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

gcode_mill::KeywayParams keyway() {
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

// The cases start the external thread at Z3 and the internal one at Z2.
gcode_lathe::ThreadParams lathe_thread(bool external, double z_start) {
  gcode_lathe::ThreadParams p;
  p.major_d = 20;
  p.length = 18.5;
  p.pitch = 2.5;
  p.z_start = z_start;
  p.external = external;
  return p;
}

// The css flag picks between the "taper css" and "taper rpm" cases.
gcode_lathe::TaperParams taper(bool css) {
  gcode_lathe::TaperParams p;
  p.x1 = 20;
  p.x2 = 30;
  p.z2 = -50;
  p.css = css;
  return p;
}

// Broaching has a separate writer per dialect, not a dialect argument, so the broach case picks
// one by name.
broach::Params broaching() {
  broach::Params p;
  p.bore_d = 30;
  p.keyway_w = 8;
  p.keyway_depth = 3.3;
  p.workpiece_length = 40;
  p.stock_per_pass = 0.1;
  return p;
}

// Shared inputs for every probing measurement, all given as strings.
Result probe_demo() { return {{"x", "40"}, {"y", "30"}, {"z_meas", "-10"}, {"nominal", "50"}, {"probe_t", "20"}}; }

// name is printed on failure; write turns a dialect name into program text.
struct Case {
  std::string name;
  std::function<std::string(const std::string& dialect)> write;
};

// The dialects the check reads; Heidenhain plain text is left out because the check leaves it
// alone.
const std::vector<std::string> DIALECTS = {"fanuc", "siemens"};

// The drilling cycle of the dialect that does what the Fanuc cycle does.
std::string drill_program(const std::string& dialect, const std::string& fanuc_cycle, double z_depth, double peck,
                          double dwell) {
  // counterpart maps the Fanuc cycle to the dialect's own, told whether there is a dwell; *cycle
  // has no check, so each Fanuc cycle listed below needs a counterpart in every dialect.
  const auto cycle = gcode_drill::counterpart(dialect, fanuc_cycle, dwell != 0);
  return gcode_drill::generate(dialect, drill(*cycle, z_depth, peck, dwell));
}

}  // namespace

TEST(CyclePrograms, PassTheProgramCheckInEveryDialectItReads) {
  const std::vector<Case> cases = {
      {"drill G81", [](const std::string& d) { return drill_program(d, "G81", -10, 0, 0); }},
      {"drill G82", [](const std::string& d) { return drill_program(d, "G82", -10, 0, 1.5); }},
      {"drill G83", [](const std::string& d) { return drill_program(d, "G83", -30, 3, 1); }},
      {"tap", [](const std::string& d) { return gcode_tap::generate(d, tap()); }},
      {"threadmill internal", [](const std::string& d) { return gcode_mill::threadmill(d, threadmill(true)); }},
      {"threadmill external", [](const std::string& d) { return gcode_mill::threadmill(d, threadmill(false)); }},
      {"keyway", [](const std::string& d) { return gcode_mill::keyway(d, keyway()); }},
      {"lathe thread external",
       [](const std::string& d) { return gcode_lathe::lathe_thread(d, lathe_thread(true, 3)); }},
      {"lathe thread internal",
       [](const std::string& d) { return gcode_lathe::lathe_thread(d, lathe_thread(false, 2)); }},
      {"taper css", [](const std::string& d) { return gcode_lathe::lathe_taper(d, taper(true)); }},
      {"taper rpm", [](const std::string& d) { return gcode_lathe::lathe_taper(d, taper(false)); }},
      {"broach", [](const std::string& d) { return d == "fanuc" ? broach::fanuc(broaching()) : broach::siemens(broaching()); }},
  };
  // An empty string from lint_problems means no warning and no error; on failure the case, the
  // dialect and the whole program are printed.
  for (const auto& c : cases)
    for (const auto& d : DIALECTS) EXPECT_EQ(lint_problems(c.write(d)), "") << c.name << " / " << d << "\n" << c.write(d);
  // Every probing measurement is checked in both dialects with the same demo inputs.
  for (const auto& m : probe_cycles::MEASUREMENTS)
    for (const auto& d : DIALECTS) {
      Result params = probe_demo();
      // The surface measurement also needs an axis; Z is given here.
      if (m.key == "surface") params["axis"] = "Z";
      const std::string program = probe_cycles::generate(d, m.key, params);
      EXPECT_EQ(lint_problems(program), "") << m.key << " / " << d << "\n" << program;
    }
}
