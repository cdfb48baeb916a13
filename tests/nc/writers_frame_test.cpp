// What every program the writers produce holds, whichever writer: an ISO program in ASCII only,
// a SINUMERIK or ISO start block that names its work offset, a SINUMERIK tool call with its offset,
// a SINUMERIK lathe head that says where the tool change goes, and a Fanuc hole cycle that comes
// down to the safe height before R.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cad/writer.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/millpath.hpp"
#include "calc/nc/writers/ncprogram.hpp"
#include "calc/nc/writers/probe_cycles.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_blocks.hpp"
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

const char* const DIALECTS[] = {"fanuc", "siemens", "heidenhain"};

// One program a writer writes, in the dialect it is written in: "fanuc" for every ISO program.
struct Program {
  std::string name;
  std::string dialect;
  std::function<std::string()> write;
};

// The dialect a writer's name holds as one of its words, "" when it holds none or two.
std::string dialect_in(const std::string& name) {
  std::istringstream in(name);
  std::string word, found;
  int seen = 0;
  while (in >> word) {
    if (std::find(std::begin(DIALECTS), std::end(DIALECTS), word) != std::end(DIALECTS)) {
      found = word;
      ++seen;
    }
  }
  return seen == 1 ? found : "";
}

// The 2D drawing page's programs: drills alone, an open contour with drills, a closed outline
// compensated on either side, a bore drawn as two arcs. The writer knows ISO only.
std::vector<Program> drawings() {
  const std::string rectangle = R"([{"type": "line", "x1": 0, "y1": 0, "x2": 60, "y2": 0},
      {"type": "line", "x1": 60, "y1": 0, "x2": 60, "y2": 40}, {"type": "line", "x1": 60, "y1": 40, "x2": 0, "y2": 40},
      {"type": "line", "x1": 0, "y1": 40, "x2": 0, "y2": 0}])";
  const std::string bore = R"([{"type": "arc", "x1": 20, "y1": 0, "x2": -20, "y2": 0, "cx": 0, "cy": 0},
      {"type": "arc", "x1": -20, "y1": 0, "x2": 20, "y2": 0, "cx": 0, "cy": 0}])";
  const std::string cut = R"("depth": 4, "ap": 2, "f": 500, "s": 3000, "tool_dia": 10)";
  const std::pair<const char*, std::string> jobs[] = {
      {"drills", R"({"drills": [{"x": 10, "y": 10}, {"x": 30, "y": 10}], "params": {"depth": 2, "drill_d": 6.8}})"},
      {"open contour and drills",
       R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 40, "y2": 0}],
           "drills": [{"x": 10, "y": 10}, {"x": 30, "y": 10}],
           "params": {"depth": 2, "ap": 1, "f": 500, "s": 3000, "comp": "none", "drill_d": 6.8}})"},
      {"outline left", R"({"contour": )" + rectangle + R"(, "params": {)" + cut + R"(, "comp": "left"}})"},
      {"outline right", R"({"contour": )" + rectangle + R"(, "params": {)" + cut + R"(, "comp": "right"}})"},
      {"bore left", R"({"contour": )" + bore + R"(, "params": {)" + cut + R"(, "comp": "left"}})"},
  };
  std::vector<Program> out;
  for (const auto& [what, job] : jobs) {
    out.push_back({std::string("drawing ") + what, "fanuc", [job] { return cadnc::generate(Result::parse(job)); }});
  }
  return out;
}

// Every program of every writer in every dialect it writes, with the page's inputs.
std::vector<Program> every_program() {
  std::vector<Program> out;
  for (const auto& list : {writers::mill_writers(), writers::lathe_writers()})
    for (const auto& w : list) out.push_back({w.name, dialect_in(w.name), w.write});
  for (const std::string& d : postproc::MILL_POSTS())
    out.push_back({"every mill operation " + d, d, [d] { return postproc::render_mill(d, every_mill_operation()); }});
  // Probing: every task, a single surface on each axis it is probed on.
  for (const auto dialect : probe_cycles::DIALECTS) {
    const std::string d(dialect);
    for (const auto& m : probe_cycles::MEASUREMENTS) {
      const bool surface = m.feature == probe_cycles::Feature::surface;
      for (const std::string& axis : surface ? std::vector<std::string>{"X", "Y", "Z"} : std::vector<std::string>{""}) {
        const std::string name = "probing " + std::string(m.key) + (axis.empty() ? "" : " " + axis) + " " + d;
        out.push_back({name, d, [d, key = std::string(m.key), axis] {
                         Result params = writers::probe_demo();
                         if (!axis.empty()) params["axis"] = axis;
                         return probe_cycles::generate(d, key, params);
                       }});
      }
    }
  }
  for (auto& p : drawings()) out.push_back(std::move(p));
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

namespace {

// A word of `letters` with a value: "X10.", "Z-5", "X=40", T="TASTER" (not "TRANS", "DIAMON").
bool value_word(const std::string& w, std::string_view letters) {
  if (w.size() < 2 || letters.find(w[0]) == std::string_view::npos) return false;
  const std::string_view signs = "-+.=";
  return std::isdigit(static_cast<unsigned char>(w[1])) || signs.find(w[1]) != std::string_view::npos;
}

bool axis_word(const std::string& w) { return value_word(w, "XYZ"); }

bool has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A move in work coordinates: an axis word in a block that is no move to the machine's
// reference or fixed point (G28, G53, SUPA, G75).
bool work_move(const std::vector<std::string>& words) {
  if (has(words, "G28") || has(words, "G53") || has(words, "SUPA") || has(words, "G75")) return false;
  return std::any_of(words.begin(), words.end(), axis_word);
}

// "" when an ISO or SINUMERIK program names its work offset (G54 to G59) in or before the block
// of its first move in work coordinates; else the block that moves first.
std::string offset_problem(const std::string& program) {
  for (const auto& line : nc_lines(program)) {
    const auto words = tdata::block_words(line, false);
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) {
          return w.size() == 3 && w[0] == 'G' && w[1] == '5' && w[2] >= '4' && w[2] <= '9';
        })) {
      return "";
    }
    if (work_move(words)) return "moves before it names a work offset: " + line;
  }
  return "names no work offset";
}

// "" when every line is ASCII; else the first that is not.
std::string ascii_problem(const std::string& program) {
  for (const auto& line : nc_lines(program)) {
    if (!std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return "not ASCII: " + line;
    }
  }
  return "";
}

// "" when every SINUMERIK tool call (T1, T="NAME") is followed by an offset D other than D0
// in its own block or before the next move; else the move made without it.
std::string tool_offset_problem(const std::string& program) {
  bool waiting = false;
  for (const auto& line : nc_lines(program)) {
    const auto words = tdata::block_words(line, false);
    const auto tool = [](const std::string& w) { return value_word(w, "T"); };
    const auto offset = [](const std::string& w) { return value_word(w, "D") && w != "D0"; };
    if (std::any_of(words.begin(), words.end(), tool)) waiting = true;
    if (std::any_of(words.begin(), words.end(), offset)) waiting = false;
    if (waiting && work_move(words)) return "moves with no tool offset: " + line;
  }
  return "";
}

}  // namespace

// The sweeps below are only as good as these checks: each finds the program that breaks it.
TEST(WriterPrograms, ChecksFindTheProgramThatBreaksThem) {
  using Check = std::string (*)(const std::string&);
  const struct {
    const char* what;
    Check check;
    const char* program;
    bool fails;
  } cases[] = {
      {"offset in the start block", offset_problem, "%\nO0001 (T)\nG17 G21 G54 G90 G94\nG0 X0. Y0.\nM30\n%", false},
      {"offset with the first move", offset_problem, "%\nO0001\nG91 G28 Z0.\nG90\nG55 G0 X0. Y0.\nM30\n%", false},
      {"SINUMERIK offset", offset_problem, "; P\nG59 G90 G17\nG0 SUPA Z0 D0\nT1 D1 M6\nG0 X=0 Y=0\nM30", false},
      {"no offset", offset_problem, "%\nO0001 (T)\nG17 G21 G90 G94\nG0 X0. Y0.\nM30\n%", true},
      {"no offset, no move", offset_problem, "%\nO0001\nM30\n%", true},
      {"offset after the first move", offset_problem, "%\nO0001\nG90 G0 Z50.\nG54 X0. Y0.\nM30\n%", true},
      {"offset in a comment only", offset_problem, "%\nO0001 (G54)\nG0 X0.\nM30\n%", true},
      {"SINUMERIK without offset", offset_problem, "; P\nG90 G17\nG0 SUPA Z0 D0\nT1 D1 M6\nG0 X=0 Y=0\nM30", true},
      {"ASCII", ascii_problem, "%\nO0001 (FRAESER D10)\nM30\n%", false},
      {"umlaut", ascii_problem, "%\nO0001 (FR\u00c4SER)\nM30\n%", true},
      {"diameter sign", ascii_problem, "%\nO0001 (FRAESER \u00d810)\nM30\n%", true},
      {"tool and offset", tool_offset_problem, "G0 SUPA Z0 D0\nT1 D1 M6\nG54 G0 X10 Y10", false},
      {"named tool, offset later", tool_offset_problem, "T=\"TASTER\"\nM6\nD1\nG54 G0 X=10", false},
      {"named tool, no offset", tool_offset_problem, "G0 SUPA Z0 D0\nT=\"TASTER\"\nM6\nG54 G0 X=10", true},
      {"offset D0", tool_offset_problem, "T1 D0 M6\nG54 G0 X10", true},
  };
  for (const auto& c : cases) EXPECT_EQ(!c.check(c.program).empty(), c.fails) << c.what;
}

// Every writer family and the dialects it writes; the sweep must hold each of them.
TEST(WriterPrograms, SweepHoldsEveryWriterInEveryDialect) {
  const std::vector<Program> programs = every_program();
  for (const auto& p : programs) EXPECT_FALSE(p.dialect.empty()) << "no dialect in: " << p.name;
  const std::pair<const char*, std::vector<std::string>> families[] = {
      {"milled part ", {"fanuc", "siemens", "heidenhain"}},
      {"every mill operation ", {"fanuc", "siemens", "heidenhain"}},
      {"turned part ", {"fanuc", "siemens"}},
      {"drilling ", {"fanuc", "siemens", "heidenhain"}},
      {"tapping ", {"fanuc", "siemens", "heidenhain"}},
      {"thread milling ", {"fanuc", "siemens", "heidenhain"}},
      {"keyway ", {"fanuc", "siemens", "heidenhain"}},
      {"broaching ", {"fanuc", "siemens", "heidenhain"}},
      {"lathe thread ", {"fanuc", "siemens"}},
      {"taper ", {"fanuc", "siemens"}},
      {"probing ", {"fanuc", "siemens", "heidenhain"}},
      {"drawing ", {"fanuc"}},
  };
  for (const auto& [family, dialects] : families) {
    for (const std::string& d : dialects) {
      EXPECT_TRUE(std::any_of(programs.begin(), programs.end(),
                              [&](const Program& p) { return p.name.starts_with(family) && p.dialect == d; }))
          << family << d;
    }
  }
}

TEST(WriterPrograms, EveryIsoProgramIsAscii) {
  for (const auto& p : every_program()) {
    if (p.dialect != "fanuc") continue;
    const std::string program = p.write();
    EXPECT_EQ(ascii_problem(program), "") << p.name;
    EXPECT_EQ(lint_problems(program), "") << p.name << "\n" << program;
  }
}

// After a reset to G500 (or with another offset left active) the first approach would go
// elsewhere. A TNC program runs in the preset the operator activated: no writer selects one there.
TEST(WriterPrograms, EverySinumerikAndIsoProgramNamesItsWorkOffsetBeforeItMoves) {
  for (const auto& p : every_program()) {
    if (p.dialect == "heidenhain") continue;
    const std::string program = p.write();
    EXPECT_EQ(offset_problem(program), "") << p.name << "\n" << program;
    if (p.dialect == "siemens") {
      EXPECT_EQ(lint_problems(program), "") << p.name << "\n" << program;
    }
  }
}

// On a control that keeps the last offset after a change (or D0 from the block before), a tool
// called without its D goes down without its length.
TEST(WriterPrograms, EverySinumerikToolCallNamesItsOffset) {
  for (const auto& p : every_program()) {
    if (p.dialect != "siemens") continue;
    const std::string program = p.write();
    EXPECT_EQ(tool_offset_problem(program), "") << p.name << "\n" << program;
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
