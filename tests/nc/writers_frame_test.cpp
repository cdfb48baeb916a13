// What every program the writers produce holds, whichever writer: an ISO program in ASCII only,
// a SINUMERIK or ISO start block that names its work offset, a SINUMERIK lathe head that says where the
// tool change goes, and a Fanuc hole cycle that comes down to the safe height before R.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cadnc.hpp"
#include "calc/nc/millpath.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"
#include "calc/nc/probe_cycles.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_golden.hpp"
#include "support/nc_writers.hpp"

namespace {

using namespace werkkalk;
using tdata::lint_problems;
using tdata::nc_lines;
namespace writers = tdata::writers;

// A milled part with every operation the milling page writes, the pockets with their notes.
postproc::MillJob every_mill_operation() {
  postproc::MillJob job;
  job.ops.emplace_back(millpath::face(60, 40, 1, 50, 1, 1000, 400));
  job.ops.emplace_back(millpath::rect_pocket(0, 0, 40, 30, 6, 10, 3, 3000, 500, 0.6, 0.2));
  job.ops.emplace_back(millpath::rect_pocket_island(0, 0, 60, 50, 4, 0, 0, 16, 12, 8, 2, 3000, 500, 0.6, 0.2));
  job.ops.emplace_back(millpath::circ_pocket(20, 10, 30, 5, 10, 2.5, 3000, 500, 0.6, 0.2));
  job.ops.emplace_back(millpath::bolt_circle(0, 0, 80, 6, 0, 6.8, 15, 1500, 200));
  return job;
}

// Every program in `dialects` that the writers reachable here produce, by name.
std::vector<writers::Writer> programs_in(const std::vector<std::string>& dialects) {
  const auto wanted = [&](const std::string& name) {
    return std::any_of(dialects.begin(), dialects.end(),
                       [&](const std::string& d) { return name.find(" " + d) != std::string::npos; });
  };
  std::vector<writers::Writer> out;
  for (const auto& list : {writers::mill_writers(), writers::lathe_writers()})
    for (const auto& w : list)
      if (wanted(w.name)) out.push_back(w);
  for (const std::string& d : dialects) {
    out.push_back({"every mill operation " + d, [d] { return postproc::render_mill(d, every_mill_operation()); }});
    for (const auto& m : probe_cycles::MEASUREMENTS) {
      const std::string key(m.key);
      out.push_back({"probing " + key + " " + d, [d, key] {
                       Result params = writers::probe_demo();
                       if (key == "surface") params["axis"] = "Z";
                       return probe_cycles::generate(d, key, params);
                     }});
    }
  }
  if (wanted("fanuc")) {
    out.push_back({"drawing fanuc", [] {
                     Result job = Result::parse(
                         R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 40, "y2": 0}],
                             "drills": [{"x": 10, "y": 10}, {"x": 30, "y": 10}],
                             "params": {"depth": 2, "ap": 1, "f": 500, "s": 3000, "comp": "none", "drill_d": 6.8}})");
                     return cadnc::generate(job);
                   }});
  }
  return out;
}

}  // namespace

TEST(IsoText, SpellsOutWhatAnIsoControlCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {"Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst vorbohren.",
       "Senkrechtes Eintauchen im Zentrum - Fraeser muss ueber Mitte schneiden, sonst vorbohren."},
      {"GRÖSSE ÜBERMASS Öl Äußeres", "GROESSE UEBERMASS Oel Aeusseres"},
      {"STRAẞE", "STRASSE"},
      {"Schlichtaufmaß 0.2 mm bleibt – 100×100 mm, Ø10, 45°, 5 µm",
       "Schlichtaufmass 0.2 mm bleibt - 100x100 mm, D10, 45 GRAD, 5 um"},
      {"G01 X10. (PLAIN)", "G01 X10. (PLAIN)"},
      {"\xE4\xBD\xA0", "?"},     // any other character
      {"\xFF" "A", "?A"},        // a byte that is no character
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ncprogram::iso_text(in), want) << in;
}

TEST(WriterPrograms, EveryIsoProgramIsAscii) {
  for (const auto& w : programs_in({"fanuc"})) {
    const std::string program = w.write();
    const auto lines = nc_lines(program);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const bool ascii = std::all_of(lines[k].begin(), lines[k].end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      EXPECT_TRUE(ascii) << w.name << " line " << k + 1 << ": " << lines[k];
    }
    EXPECT_EQ(lint_problems(program), "") << w.name << "\n" << program;
  }
}

TEST(WriterPrograms, EverySinumerikAndIsoProgramNamesItsWorkOffsetBeforeItMoves) {
  // After a reset to G500 (or with another offset left active) the first approach would go elsewhere.
  for (const auto& w : programs_in({"siemens", "fanuc"})) {
    const std::string program = w.write();
    const auto lines = nc_lines(program);
    const auto words = [](const std::string& l) { return l.substr(0, l.find(';')); };
    const auto offset = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      std::istringstream in(words(l));
      std::string word;
      while (in >> word)
        if (word == "G54" || word == "G55") return true;
      return false;
    });
    // The first move in work coordinates: a G0/G1 block, not the machine-coordinate change moves;
    // the block that names the offset may make it.
    const auto first_move = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      const std::string w = words(l);
      const bool move = w.starts_with("G0 ") || w.starts_with("G1 ") || w.starts_with("G00 ") ||
                        w.starts_with("G01 ") || w.find(" G0 X") != std::string::npos ||
                        w.find(" G00 X") != std::string::npos;
      return move && w.find("SUPA") == std::string::npos && w.find("G28") == std::string::npos &&
             w.find("G53") == std::string::npos;
    });
    ASSERT_NE(offset, lines.end()) << w.name << "\n" << program;
    EXPECT_LE(offset - lines.begin(), first_move - lines.begin()) << w.name << "\n" << program;
    EXPECT_EQ(lint_problems(program), "") << w.name << "\n" << program;
  }
}

TEST(WriterPrograms, SinumerikLatheHeadSaysTheToolChangeGoesToFixedPointOne) {
  std::size_t seen = 0;
  for (const auto& w : writers::lathe_writers()) {
    if (w.name.find("siemens") == std::string::npos) continue;
    const auto lines = nc_lines(w.write());
    const auto change = std::find(lines.begin(), lines.end(), postproc::SIEMENS_LATHE_TOOL_CHANGE);
    ASSERT_NE(change, lines.end()) << w.name;
    // In the head: among the comments before the start block, ahead of the first change.
    const auto note = std::find(lines.begin(), lines.end(), postproc::SIEMENS_LATHE_CHANGE_NOTE);
    ASSERT_NE(note, lines.end()) << w.name;
    const auto start = std::find(lines.begin(), lines.end(), postproc::SIEMENS_LATHE_START);
    EXPECT_LT(note, start) << w.name;
    EXPECT_TRUE(std::all_of(lines.begin(), note, [](const std::string& l) { return l.starts_with(";"); })) << w.name;
    ++seen;
  }
  EXPECT_EQ(seen, 5u);  // the turned part, two threads, two tapers
}

// The Fanuc hole cycles come down from the change height to the page's safe height with the
// length offset, and only the cycle goes on to R: nothing before it passes below the safe height.
TEST(WriterPrograms, FanucCyclesComeDownToTheSafeHeightFirst) {
  struct Case {
    const char* what;
    double z_top, r_plane;
    std::function<std::string(double z_top, double r_plane)> write;
  };
  const auto drill = [](const char* cycle) {
    return [cycle](double z_top, double r) {
      gcode_drill::Params p = writers::drilling(cycle);
      p.z_top = z_top;
      p.r_plane = r;
      p.peck = 3;
      p.dwell_s = 0.5;
      return gcode_drill::generate("fanuc", p);
    };
  };
  const auto tap = [](double z_top, double r) {
    gcode_tap::Params p = writers::tapping();
    p.z_top = z_top;
    p.r_plane = r;
    return gcode_tap::generate("fanuc", p);
  };
  const auto mill = [](bool internal) {
    return [internal](double z_top, double) {
      gcode_mill::ThreadParams p = writers::thread_milling(internal);
      p.z_top = z_top;
      return gcode_mill::threadmill("fanuc", p);
    };
  };
  const Case cases[] = {
      {"G81", 50, 2, drill("G81")},        {"G82", 30, 3, drill("G82")},  {"G83", 50, 2, drill("G83")},
      {"G83 low", 5, 5, drill("G83")},     {"tap", 50, 3, tap},           {"tap high", 100, 5, tap},
      {"thread milling internal", 50, 2, mill(true)}, {"thread milling external", 25, 2, mill(false)},
  };
  for (const auto& c : cases) {
    const std::string program = c.write(c.z_top, c.r_plane);
    SCOPED_TRACE(std::string(c.what) + "\n" + program);
    const auto lines = nc_lines(program);
    const auto g43 = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.find(" G43 ") != std::string::npos; });
    ASSERT_NE(g43, lines.end());
    EXPECT_TRUE(g43->ends_with(" Z" + ncwords::iso_word(c.z_top))) << *g43;
    // Up to the cycle call or the first cut, no block names another Z.
    for (auto l = g43 + 1; l != lines.end() && !l->starts_with("G99 ") && !l->starts_with("G01 "); ++l)
      EXPECT_EQ(l->find('Z'), std::string::npos) << *l;
    EXPECT_EQ(lint_problems(program), "");
  }
}
