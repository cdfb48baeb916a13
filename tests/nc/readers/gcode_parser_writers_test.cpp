// What the simulator makes of every program the product writes from its pages' inputs: the
// right view (a mill from the top, a lathe from the side) and not one rapid flagged as dangerous,
// since the writers retract out of the cut, approach from above and send the tool home for a
// change the way the controls want it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/writers/probe_cycles.hpp"
#include "support/nc_writers.hpp"

using namespace werkkalk;
namespace writers = tdata::writers;

namespace {

// The lines the safe-height check would mark red, as "line: text" for the failure message.
std::string flagged(const std::string& program, const gcode_parser::ParseResult& r, double z_safe) {
  std::string out;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= program.size()) {
    const auto nl = program.find('\n', at);
    lines.push_back(program.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  for (const auto& s : r.segments) {
    if (gcode_parser::dangerous_rapid(s, z_safe)) out += std::to_string(s.line) + ": " + lines.at(s.line - 1) + "\n";
  }
  return out;
}

// A rectangle 60 × 40 from the 2D drawing page, with two holes, in each dialect it writes.
std::string cad_rectangle(const std::string& dialect) {
  return cadnc::generate(Result::parse(R"({"contour": [
      {"type": "line", "x1": 0, "y1": 0, "x2": 60, "y2": 0}, {"type": "line", "x1": 60, "y1": 0, "x2": 60, "y2": 40},
      {"type": "line", "x1": 60, "y1": 40, "x2": 0, "y2": 40}, {"type": "line", "x1": 0, "y1": 40, "x2": 0, "y2": 0}],
      "drills": [{"x": 10, "y": 10}, {"x": 50, "y": 30}],
      "params": {"depth": 4, "ap": 2, "f": 500, "s": 3000, "comp": "left", "dialect": ")" +
                                       dialect + R"("}})"));
}

}  // namespace

TEST(GcodeParserWriters, EveryProgramIsSeenInItsViewWithoutADangerFlag) {
  struct Case {
    std::string name;
    std::string program;
    bool lathe;
  };
  std::vector<Case> cases;
  for (const auto& w : writers::mill_writers()) cases.push_back({w.name, w.write(), false});
  for (const auto& w : writers::lathe_writers()) cases.push_back({w.name, w.write(), true});
  for (const char* d : {"fanuc", "siemens"}) cases.push_back({std::string("cad ") + d, cad_rectangle(d), false});
  for (const auto& m : probe_cycles::MEASUREMENTS) {
    for (const auto d : probe_cycles::DIALECTS) {
      Result params = writers::probe_demo();
      if (m.key == "surface") params["axis"] = "Z";
      cases.push_back({"probe " + std::string(m.key) + " " + std::string(d),
                       probe_cycles::generate(d, m.key, params), false});
    }
  }
  for (const auto& c : cases) {
    const auto r = gcode_parser::parse(c.program);
    EXPECT_FALSE(r.segments.empty()) << c.name << "\n" << c.program;
    EXPECT_EQ(r.is_lathe, c.lathe) << c.name << "\n" << c.program;
    if (c.lathe) continue;
    EXPECT_EQ(flagged(c.program, r, 0.0), "") << c.name;
  }
}
