// Every cycle writer's program, from the pages' default inputs and from the cases that used to go
// wrong, passes the product's own program check without a warning or an error in each dialect the
// check reads (Heidenhain plain text it leaves alone).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calc/nc/writers/probe_cycles.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_writers.hpp"

namespace {

using namespace werkkalk;
using tdata::lint_problems;
namespace writers = tdata::writers;

struct Case {
  std::string name;
  std::function<std::string(const std::string& dialect)> write;
};

const std::vector<std::string> DIALECTS = {"fanuc", "siemens"};

// The drilling cycle of the dialect that does what the Fanuc cycle does.
std::string drill_program(const std::string& dialect, const std::string& fanuc_cycle, double z_depth, double peck,
                          double dwell) {
  const auto cycle = gcode_drill::counterpart(dialect, fanuc_cycle, dwell != 0);
  gcode_drill::Params p = writers::drilling(*cycle);
  p.z_depth = z_depth;
  p.peck = peck;
  p.dwell_s = dwell;
  return gcode_drill::generate(dialect, p);
}

// A lathe thread that starts `z_start` in front of the face.
std::string lathe_thread(const std::string& dialect, bool external, double z_start) {
  gcode_lathe::ThreadParams p = writers::lathe_thread(external);
  p.z_start = z_start;
  return gcode_lathe::lathe_thread(dialect, p);
}

}  // namespace

TEST(CyclePrograms, PassTheProgramCheckInEveryDialectItReads) {
  const std::vector<Case> cases = {
      {"drill G81", [](const std::string& d) { return drill_program(d, "G81", -10, 0, 0); }},
      {"drill G82", [](const std::string& d) { return drill_program(d, "G82", -10, 0, 1.5); }},
      {"drill G83", [](const std::string& d) { return drill_program(d, "G83", -30, 3, 1); }},
      {"tap", [](const std::string& d) { return gcode_tap::generate(d, writers::tapping()); }},
      {"threadmill internal", [](const std::string& d) { return gcode_mill::threadmill(d, writers::thread_milling(true)); }},
      {"threadmill external", [](const std::string& d) { return gcode_mill::threadmill(d, writers::thread_milling(false)); }},
      {"keyway", [](const std::string& d) { return gcode_mill::keyway(d, writers::keyway()); }},
      {"lathe thread external", [](const std::string& d) { return lathe_thread(d, true, 3); }},
      {"lathe thread internal", [](const std::string& d) { return lathe_thread(d, false, 2); }},
      {"taper css", [](const std::string& d) { return gcode_lathe::lathe_taper(d, writers::taper(true)); }},
      {"taper rpm", [](const std::string& d) { return gcode_lathe::lathe_taper(d, writers::taper(false)); }},
      {"broach", [](const std::string& d) { return d == "fanuc" ? broach::fanuc(writers::broaching()) : broach::siemens(writers::broaching()); }},
  };
  for (const auto& c : cases)
    for (const auto& d : DIALECTS) EXPECT_EQ(lint_problems(c.write(d)), "") << c.name << " / " << d << "\n" << c.write(d);
  for (const auto& m : probe_cycles::MEASUREMENTS)
    for (const auto& d : DIALECTS) {
      Result params = writers::probe_demo();
      if (m.key == "surface") params["axis"] = "Z";
      const std::string program = probe_cycles::generate(d, m.key, params);
      EXPECT_EQ(lint_problems(program), "") << m.key << " / " << d << "\n" << program;
    }
}

// The whole parts and every writer in each dialect it writes, from the shared inputs.
TEST(CyclePrograms, EveryWritersProgramPassesTheProgramCheck) {
  for (const auto& list : {writers::mill_writers(), writers::lathe_writers()}) {
    for (const auto& w : list) {
      const std::string program = w.write();
      EXPECT_EQ(lint_problems(program), "") << w.name << "\n" << program;
    }
  }
}
