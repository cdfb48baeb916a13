// Every program the product writes, read by the four NC tools through the one block reader: the
// cycle time's cut path is the backplot's feed path (or the estimate names what it leaves out),
// the check finds nothing, and the backplot flags no rapid at safe Z 0.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_plot.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "calc/nc/writers/probe_cycles.hpp"
#include "support/nc_writers.hpp"

using namespace werkkalk;
namespace writers = tdata::writers;
using gcode_parser::Kind;
using gcode_parser::Segment;

namespace {

struct Program {
  std::string name;
  std::string code;
};

std::vector<Program> written_programs() {
  std::vector<Program> out;
  for (const auto& w : writers::mill_writers()) out.push_back({w.name, w.write()});
  for (const auto& w : writers::lathe_writers()) out.push_back({w.name, w.write()});
  for (const char* d : {"fanuc", "siemens"}) {
    out.push_back({std::string("cad rectangle ") + d, cadnc::generate(Result::parse(R"({"contour": [
      {"type": "line", "x1": 0, "y1": 0, "x2": 60, "y2": 0}, {"type": "line", "x1": 60, "y1": 0, "x2": 60, "y2": 40},
      {"type": "line", "x1": 60, "y1": 40, "x2": 0, "y2": 40}, {"type": "line", "x1": 0, "y1": 40, "x2": 0, "y2": 0}],
      "drills": [{"x": 10, "y": 10}, {"x": 50, "y": 30}],
      "params": {"depth": 4, "ap": 2, "f": 500, "s": 3000, "comp": "left", "dialect": ")" +
                                                                     std::string(d) + R"("}})"))});
  }
  for (const auto& m : probe_cycles::MEASUREMENTS) {
    for (const auto d : probe_cycles::DIALECTS) {
      Result params = writers::probe_demo();
      if (m.key == "surface") params["axis"] = "Z";
      out.push_back({"probe " + std::string(m.key) + " " + std::string(d), probe_cycles::generate(d, m.key, params)});
    }
  }
  return out;
}

// Length of a drawn feed move or arc, as the plot has it (a lathe's after mapping: Z, X/2).
double drawn_length(const Segment& s) {
  const double dz = s.z2 - s.z1;
  if (s.kind == Kind::feed) return std::sqrt((s.x2 - s.x1) * (s.x2 - s.x1) + (s.y2 - s.y1) * (s.y2 - s.y1) + dz * dz);
  const double r = std::hypot(s.x1 - s.cx, s.y1 - s.cy);
  double sweep = std::atan2(s.y2 - s.cy, s.x2 - s.cx) - std::atan2(s.y1 - s.cy, s.x1 - s.cx);
  if (s.kind == Kind::arc_cw) sweep = -sweep;
  while (sweep <= 0) sweep += 2 * std::numbers::pi;
  if (sweep < 1e-9) sweep = 2 * std::numbers::pi;
  const double l = r * sweep;
  return std::sqrt(l * l + dz * dz);
}

double feed_path(const gcode_parser::ParseResult& r) {
  std::vector<Segment> plotted = r.segments;
  if (r.is_lathe && !plotted.empty()) plotted = gcode_plot::lathe_segments(r.segments).first;
  double mm = 0;
  for (const auto& s : plotted) {
    if (s.kind == Kind::feed || s.kind == Kind::arc_cw || s.kind == Kind::arc_ccw) mm += drawn_length(s);
  }
  return mm;
}

}  // namespace

TEST(WrittenProgramsReadAlike, CutPathCheckAndSafeHeight) {
  int compared = 0, named = 0;
  for (const auto& p : written_programs()) {
    const auto r = gcode_parser::parse(p.code);
    // A lathe's Z is the spindle's axis: the page judges no safe height there.
    if (!r.is_lathe) {
      EXPECT_EQ(gcode_parser::danger_lines(r, 0.0), std::set<std::uint32_t>{}) << p.name << "\n" << p.code;
    }
    const auto diags = gcode_lint::lint(p.code);
    if (r.format == "heidenhain") {
      // Plain text: the check says it reads ISO only, the cycle-time page says it times none.
      EXPECT_EQ(diags.size(), 1u) << p.name;
      continue;
    }
    for (const auto& d : diags) ADD_FAILURE() << p.name << " line " << d.line << " " << d.level << ": " << d.msg;
    const auto t = nc_time::estimate(p.code);
    if (!t.unexpanded.empty()) {  // the estimate names the cycles it leaves out
      ++named;
      continue;
    }
    ++compared;
    EXPECT_NEAR(t.cut_mm, feed_path(r), 0.1) << p.name << "\n" << p.code;
  }
  // The programs without fixed cycles are compared path for path; the rest name their cycles.
  EXPECT_GT(compared, 0) << compared << " compared, " << named << " named";
}
