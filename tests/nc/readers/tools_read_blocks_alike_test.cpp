// Each form of a block through the four NC tools themselves: the backplot, the cycle time, the
// check and the explainer read one block alike (what the block means is gcode_words_test's).
#include "calc/nc/readers/gcode_words.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/nc_assist.hpp"
#include "calc/nc/readers/nc_time.hpp"

using namespace werkkalk;

namespace {

using Read = std::optional<double>;
constexpr char START[] = "G17 G21 G90 G94\nG0 X0 Y0 Z0\n";

// Where the backplot sends X with the third line `block`; none when it draws nothing there.
Read backplot_x(const std::string& block) {
  const auto r = gcode_parser::parse(START + block);
  for (const auto& s : r.segments)
    if (s.line == 3) return s.x2;
  return std::nullopt;
}

// How far the cycle time moves the tool with the block; none when it moves it nowhere.
Read cycle_time_x(const std::string& block) {
  const auto t = nc_time::estimate(START + block);
  const double mm = t.cut_mm + t.rapid_mm;
  return mm > 0 ? Read(mm) : std::nullopt;
}

// What the check finds on the block, "" for nothing.
std::string check(const std::string& block) {
  std::string out;
  for (const auto& d : gcode_lint::lint(START + block))
    if (d.line == 3) out += d.msg;
  return out;
}

// The X value the explainer shows for the block.
Read explainer_x(const std::string& block) {
  const Result e = nc_assist::explain(START + block, 3);
  for (const auto& w : e["words"])
    if (w["addr"] == "X") return std::stod(w["value"].get<std::string>());
  return std::nullopt;
}

}  // namespace

// Each form of a block through the four tools themselves: one column, the X it moves to.
TEST(ToolsReadBlocksAlike, EveryToolReadsEveryFormAlike) {
  const Read none;
  const struct {
    const char* block;
    Read x;
  } cases[] = {
      {"G1 X10 F100", 10.0},
      {"G1 X10. F100", 10.0},
      {"G1 X 10 F100", 10.0},
      {"G1 X=10 F100", 10.0},
      {"G1 X.5 F100", 0.5},
      {"g1 x.5 f100", 0.5},
      {"SPOS=0 G1 X10 F100", 10.0},  // SPOS=0 is no speed word
      {"G75 FP=1 X1=0 Z1=0", none},  // the fixed point moves to no work position
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backplot_x(c.block), c.x) << c.block;
    EXPECT_EQ(cycle_time_x(c.block), c.x) << c.block;
    EXPECT_EQ(check(c.block), "") << c.block;
    EXPECT_EQ(explainer_x(c.block), c.x) << c.block;
  }
}

// A lathe program that selects no plane is a lathe program for every tool: the backplot draws it
// from the side, the cycle time takes X as a diameter and G95 per revolution.
TEST(ToolsReadBlocksAlike, PlaneLessLatheProgram) {
  const std::string code = "G21 G95\nG97 S1000 M3\nG0 X50. Z2.\nG1 Z-20. F0.2\nG0 X60.\nM30\n";
  EXPECT_TRUE(gcode_words::lathe_program(code));
  EXPECT_TRUE(gcode_parser::parse(code).is_lathe);
  const auto t = nc_time::estimate(code);
  EXPECT_DOUBLE_EQ(t.cut_mm, 22.0);
  EXPECT_DOUBLE_EQ(t.cut_min, 0.11);
  // SINUMERIK's tool-change block goes to a fixed point of the machine, no work position.
  const auto changed = nc_time::estimate(code + "G75 FP=1 X1=0 Z1=0\nSPOS=0\n");
  EXPECT_DOUBLE_EQ(changed.cut_mm, 22.0);
  EXPECT_DOUBLE_EQ(changed.rapid_mm, t.rapid_mm);
  // Nor is SINUMERIK's reference approach a mill's tapping cycle G74.
  EXPECT_TRUE(nc_time::estimate("G17 G0 X0 Y0 Z5\nG74 X1=0 Y1=0 Z1=0\n").unexpanded.empty());
  for (const auto& d : gcode_lint::lint(code)) EXPECT_EQ(d.level, "info") << d.msg;
  // The plane word decides first; a Y or a drilling cycle makes a plane-less program a mill's.
  EXPECT_FALSE(gcode_words::lathe_program("G17\nG0 X50. Z2.\n"));
  EXPECT_TRUE(gcode_words::lathe_program("G18\nG0 X50. Y0 Z2.\n"));
  EXPECT_FALSE(gcode_words::lathe_program("G0 X50. Y0 Z2.\n"));
  EXPECT_FALSE(gcode_words::lathe_program("G81 X5 Z-2 R1 F100\n"));
  EXPECT_FALSE(gcode_words::lathe_program("G1 X10 F100\n"));
  EXPECT_FALSE(gcode_words::lathe_program("BEGIN PGM A MM\nL X+5 Z+2 FMAX\nEND PGM A MM\n"));
}

// Heidenhain's incremental axis: "L IX+5" after X+10 moves to X15 for the backplot, and it is
// no absolute X word for any tool.
TEST(ToolsReadBlocksAlike, HeidenhainIncrementalAxis) {
  const std::string code = "BEGIN PGM A MM\nL X+10 Y+0 Z+2 R0 FMAX\nL IX+5 F200\nL Z+50 R0 FMAX M91\nEND PGM A MM\n";
  const auto r = gcode_parser::parse(code);
  ASSERT_EQ(r.segments.size(), 2u);  // the first move starts where the program has not said
  EXPECT_EQ(r.segments[0].kind, gcode_parser::Kind::feed);
  EXPECT_DOUBLE_EQ(r.segments[0].x2, 15.0);
  EXPECT_EQ(explainer_x("L IX+5 F200"), std::nullopt);
}

// SINUMERIK's CR= is the arc radius: the backplot centres the arc by it, the cycle time measures
// the arc by it, and the check takes it as the arc's radius word.
TEST(ToolsReadBlocksAlike, CrIsTheArcRadius) {
  const std::string code = std::string(START) + "G2 X5 Y5 CR=5 F100\n";
  const auto r = gcode_parser::parse(code);
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_EQ(r.segments[0].kind, gcode_parser::Kind::arc_cw);
  EXPECT_DOUBLE_EQ(r.segments[0].rw, 5.0);
  EXPECT_NEAR(r.segments[0].cx, 5.0, 1e-9);
  EXPECT_NEAR(r.segments[0].cy, 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(nc_time::estimate(code).cut_mm, 7.9);  // a quarter of 2π·5
  EXPECT_EQ(check("G2 X5 Y5 CR=5 F100"), "");
}

// A program's frame runs nowhere: a "%" line and the line of a program number, whatever follows
// the number on it, are moved, timed and judged by no tool.
TEST(ToolsReadBlocksAlike, ProgramFramesRunNowhere) {
  for (const char* block : {"%", "%_N_WELLE_MPF", "O0001", "O100 G1 X10"}) {
    EXPECT_EQ(backplot_x(block), std::nullopt) << block;
    EXPECT_EQ(cycle_time_x(block), std::nullopt) << block;
    EXPECT_EQ(check(block), "") << block;
  }
}

// A macro call's words are its arguments: its X is no move and its F no feed for any tool, and
// SINUMERIK's frames shift or turn the zero without a move.
TEST(ToolsReadBlocksAlike, MacroArgumentsAndFramesMoveNothing) {
  for (const char* block : {"G65 P9810 X10 F3000.", "TRANS X10", "ROT Z45"}) {
    EXPECT_EQ(backplot_x(block), std::nullopt) << block;
    EXPECT_EQ(cycle_time_x(block), std::nullopt) << block;
    EXPECT_EQ(check(block), "") << block;
  }
  const std::string after_macro = std::string(START) + "G65 P9810 X10 F3000.\nG1 X20\n";
  EXPECT_EQ(nc_time::estimate(after_macro).feed_missing, 1);
  bool unfed = false;
  for (const auto& d : gcode_lint::lint(after_macro)) unfed |= d.line == 4 && d.level == "error";
  EXPECT_TRUE(unfed);
  EXPECT_EQ(explainer_x("G65 P9810 X10 F3000."), 10.0);  // the explainer names every word
}

// A frame block under a fixed cycle or a modal call positions nothing: the backplot draws no hole
// there, and the cycle time counts no run of the cycle.
TEST(ToolsReadBlocksAlike, FramesRunNoCycle) {
  const std::string fixed = std::string(START) + "G81 X0 Y0 Z-5 R2 F100\nTRANS X10\nROT Z45\nX5\nG80\n";
  EXPECT_EQ(gcode_parser::parse(fixed).drill_count, 2u);
  using Counts = std::vector<std::pair<std::string, long long>>;
  EXPECT_EQ(nc_time::estimate(fixed).unexpanded, (Counts{{"G81", 2}}));
  const std::string modal = std::string(START) + "MCALL CYCLE81(10,0,2,-5)\nX5\nTRANS X10\nX6\nMCALL\n";
  EXPECT_EQ(nc_time::estimate(modal).unexpanded, (Counts{{"CYCLE81", 2}}));
}

namespace {

constexpr char NO_PECK[] = "Tieflochbohren (G73/G83) mit Q0 oder negativ — Zustellung je Hub ungültig, Maschine alarmiert";

// A run of the fixed cycle `cycle` with holes at X0 and X10, then `block` on line 5, a hole at
// X20 and G80.
std::string cycle_run(const std::string& cycle, const std::string& block) {
  return "G17 G21 G90 G94\nG0 X0 Y0 Z10\n" + cycle + " X0 Y0 Z-5 R2 Q2 F100\nX10\n" + block + "\nX20\nG80\nG0 Z50\n";
}

// Whether each tool runs the cycle on line 5 of `code`: the backplot draws a hole there, the
// cycle time counts a fourth run, the explainer says the block runs the cycle, the check judges
// the block's Q as the cycle's infeed.
struct Answers {
  bool backplot, cycle_time, explainer, check;
};

Answers answers(const std::string& code, const std::string& cycle) {
  Answers a{};
  for (const auto& s : gcode_parser::parse(code).segments) a.backplot |= s.line == 5 && s.kind == gcode_parser::Kind::drill;
  for (const auto& [name, runs] : nc_time::estimate(code).unexpanded) a.cycle_time |= name == cycle && runs == 4;
  const Result e = nc_assist::explain(code, 5);
  for (const auto& n : e["notes"])
    a.explainer |= n == "Zyklus " + cycle + " ist modal aus einer früheren Zeile aktiv — dieser Satz wird damit ausgeführt.";
  for (const auto& d : gcode_lint::lint(code)) a.check |= d.line == 5 && d.msg == NO_PECK;
  return a;
}

}  // namespace

// Whether a fixed cycle in force runs on a block is one rule of the block, and all four tools
// ask it: a frame, an offset, a macro call, a move in machine coordinates and a block with a
// one-shot code of group 00 run none (a Fanuc drills no hole there, nor does rs274); a block
// that only positions runs it. Each block carries a Q0, an infeed the check refuses only where
// the peck cycle runs.
TEST(ToolsReadBlocksAlike, OneRuleWhetherACycleRunsOnABlock) {
  const struct {
    const char* block;
    bool runs;
  } cases[] = {
      {"X15", true},
      {"Y5", true},
      {"G91 X5", true},
      {"TRANS X10", false},
      {"ROT Z45", false},
      {"ATRANS X5", false},
      {"AROT Z10", false},
      {"G65 P9000 X5", false},
      {"G04 X1.5", false},
      {"G4 P500 Y5", false},
      {"G10 L2 P1 X5", false},
      {"G28 Z10", false},
      {"G30 Z10", false},
      {"G52 X10", false},
      {"G53 Z0", false},
      {"G92 X0", false},
      {"SUPA Z0", false},
  };
  for (const auto& c : cases) {
    for (const std::string cycle : {"G81", "G83"}) {
      const std::string block = std::string(c.block) + " Q0";
      const Answers a = answers(cycle_run(cycle, block), cycle);
      EXPECT_EQ(a.backplot, c.runs) << cycle << " " << block;
      EXPECT_EQ(a.cycle_time, c.runs) << cycle << " " << block;
      EXPECT_EQ(a.explainer, c.runs) << cycle << " " << block;
      // G81 takes no infeed: its check finds none to refuse anywhere.
      EXPECT_EQ(a.check, c.runs && cycle == "G83") << cycle << " " << block;
    }
  }
}

// A G92, G52 or G10 between two holes of a G81 run: three holes, as the control drills them,
// drawn and counted; G10 and G52 set an offset and move nothing.
TEST(ToolsReadBlocksAlike, OneShotBlockInACycleRunDrillsNoHole) {
  using Counts = std::vector<std::pair<std::string, long long>>;
  for (const char* block : {"G92 X0", "G52 X10", "G10 L2 P1 X5"}) {
    const std::string code = std::string("G17 G21 G90 G94\nG0 X0 Y0 Z10\nG81 X0 Y0 Z-5 R2 F100\nX10\n") + block +
                             "\nX20\nG80\n";
    const auto r = gcode_parser::parse(code);
    EXPECT_EQ(r.drill_count, 3u) << block;
    EXPECT_EQ(nc_time::estimate(code).unexpanded, (Counts{{"G81", 3}})) << block;
    const Result e = nc_assist::explain(code, 5);
    EXPECT_EQ(e["notes"], Result::array({"Zyklus G81 ist modal aktiv, wird in diesem Satz aber nicht ausgeführt: die "
                                         "Werte gehören zum Nullpunkt-, Korrektur-, Makro- oder Referenzbefehl des "
                                         "Satzes."}))
        << block;
    // Its words are read as its own, not as the cycle's position and repeats.
    for (const auto& w : e["words"]) EXPECT_FALSE(w["from_context"].get<bool>()) << block << " " << w["addr"];
  }
  for (const char* block : {"G52 X10", "G10 L2 P1 X5"}) {
    const std::string code = std::string(START) + "G1 X5 F100\n" + block + "\nG1 X20\n";
    const auto r = gcode_parser::parse(code);
    ASSERT_EQ(r.segments.size(), 2u) << block;
    EXPECT_EQ(r.segments[1].line, 5u) << block;
    EXPECT_DOUBLE_EQ(nc_time::estimate(code).cut_mm, 20.0) << block;
  }
}

namespace {

// The first `n` lines of `code`, each with its line break.
std::string first_lines(const std::string& code, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n && end != std::string::npos; ++i) {
    end = code.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return code.substr(0, end);
}

// The first `n` lines of `code` ended by M99: a subprogram cut there returns to its call, so that
// the runs of its lines count where they are, not on its M99; a main program ends there.
std::string returned(const std::string& code, std::size_t n) { return first_lines(code, n) + "M99\n"; }

long long total(const nc_cycles::Runs& runs) {
  long long n = 0;
  for (const auto& [name, count] : runs) n += count;
  return n;
}

// The holes the backplot names as drilled at the machine's reference point, not drawn.
std::size_t reference_holes(const std::string& code) {
  std::size_t n = 0;
  for (const auto& [g, count] : gcode_parser::parse(code).reference_holes) n += count;
  return n;
}

// The lines from 4 on (after the block that sets the cycle or the modal call on line 3) where each
// tool says the cycle runs: the backplot draws a hole there or names one more run of a cycle it
// does not draw, the cycle time counts one more run, the explainer says the block runs it; the
// check, for a fixed cycle, refuses a Q0 added to the block as the peck cycle's infeed there.
struct Drilled {
  std::vector<std::size_t> backplot, cycle_time, explainer, check;
};

// Whether the backplot (`r`, the whole of `code`) draws a hole or a cycle move on line `n`, or
// names one more hole it cannot place or one more run of a cycle it does not draw there.
bool backplot_runs(const std::string& code, const gcode_parser::ParseResult& r, std::size_t n) {
  const std::string upto = returned(code, n), before = returned(code, n - 1);
  bool hole = false;
  for (const auto& s : r.segments) hole |= s.line == n && s.kind == gcode_parser::Kind::drill;
  return hole || total(gcode_parser::undrawn_cycles(upto)) > total(gcode_parser::undrawn_cycles(before)) ||
         reference_holes(upto) > reference_holes(before);
}

// Whether the cycle time counts one more run of a cycle on line `n`.
bool cycle_time_runs(const std::string& code, std::size_t n) {
  return total(nc_time::estimate(returned(code, n)).unexpanded) >
         total(nc_time::estimate(returned(code, n - 1)).unexpanded);
}

Drilled drilled(const std::string& code, bool fixed_cycle) {
  Drilled d;
  const auto r = gcode_parser::parse(code);
  const auto lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));
  for (std::size_t n = 4; n <= lines; ++n) {
    if (backplot_runs(code, r, n)) d.backplot.push_back(n);
    if (cycle_time_runs(code, n)) d.cycle_time.push_back(n);
    const Result e = nc_assist::explain(code, static_cast<long long>(n));
    bool runs = false;
    for (const auto& note : e["notes"]) {
      const auto t = note.get<std::string>();
      runs |= t.ends_with("ist modal aus einer früheren Zeile aktiv — dieser Satz wird damit ausgeführt.") &&
              t.starts_with("Zyklus ");
      runs |= t.starts_with("Modaler Aufruf MCALL ");
    }
    if (runs) d.explainer.push_back(n);
  }
  if (fixed_cycle) {
    // The same run as the peck cycle G83, each block from line 4 on with a Q0.
    std::string peck;
    std::size_t n = 0;
    for (std::size_t at = 0; at < code.size();) {
      const std::size_t end = code.find('\n', at);
      std::string line = code.substr(at, end - at);
      if (++n == 3) line.replace(line.find("G81"), 3, "G83");
      if (n >= 4) line += " Q0";
      peck += line + "\n";
      at = end + 1;
    }
    for (const auto& diag : gcode_lint::lint(peck)) {
      if (diag.msg == NO_PECK) d.check.push_back(diag.line);
    }
  }
  return d;
}

}  // namespace

// Which blocks of a fixed cycle's run or a modal call drill, as the four tools tell it (rs274 and
// a Fanuc alike): a block of F, S, N, M or T words alone positions nothing and drills no hole; a
// block after G28 or G30 drills where it positions, at the machine's reference point in the axes
// it does not name (the backplot names that hole instead of drawing it); MCALL runs its cycle at
// each position after it until MCALL alone.
TEST(ToolsReadBlocksAlike, WhichBlocksDrill) {
  const std::string cycle = std::string(START) + "G81 X0 Y0 Z-5 R2 F100\nX10\n";
  const std::string mcall = std::string(START) + "MCALL CYCLE81(10,0,2,-5)\nG0 X10 Y0\n";
  const struct {
    std::string code;
    bool fixed_cycle;
    std::vector<std::size_t> lines;
  } cases[] = {
      {cycle + "F200\nX20\nG80\n", true, {4, 6}},
      {cycle + "S1000\nX20\nG80\n", true, {4, 6}},
      {cycle + "N50\nX20\nG80\n", true, {4, 6}},
      {cycle + "M8\nX20\nG80\n", true, {4, 6}},
      {cycle + "T2\nX20\nG80\n", true, {4, 6}},
      {cycle + "R3\nX20\nG80\n", true, {4, 5, 6}},  // the R plane alone runs the cycle where the tool is
      {cycle + "G28 X10 Y0\nX20\nG80\n", true, {4, 6}},
      {cycle + "G30 X10 Y0\nX20\nG80\n", true, {4, 6}},
      {mcall + "F200\nG0 X20 Y0\nMCALL\nG0 X30\n", false, {4, 6}},
      {mcall + "S1000\nX20\nN50\nMCALL\nX30\n", false, {4, 6}},
      {mcall + "G28 Z10\nX20\nMCALL\n", false, {4, 6}},
  };
  for (const auto& c : cases) {
    const Drilled d = drilled(c.code, c.fixed_cycle);
    EXPECT_EQ(d.backplot, c.lines) << c.code;
    EXPECT_EQ(d.cycle_time, c.lines) << c.code;
    EXPECT_EQ(d.explainer, c.lines) << c.code;
    if (c.fixed_cycle) {
      EXPECT_EQ(d.check, c.lines) << c.code;
    }
  }
  // The explainer says why the cycle does not run on a block without a position.
  const Result e = nc_assist::explain(cycle + "F200\nX20\nG80\n", 5);
  EXPECT_EQ(e["notes"], Result::array({"Zyklus G81 ist modal aktiv, wird in diesem Satz aber nicht ausgeführt: der "
                                       "Satz gibt keine Position (X, Y, Z) und keine Rückzugsebene (R) an — F, S, T, "
                                       "M oder N allein lösen den Zyklus nicht aus."}));
  const Result m = nc_assist::explain(mcall + "F200\nG0 X20 Y0\nMCALL\n", 6);
  EXPECT_EQ(m["notes"], Result::array({"Modaler Aufruf MCALL CYCLE81 aus einer früheren Zeile aktiv — der Zyklus "
                                       "wird an der Position dieses Satzes ausgeführt."}));
}

// After G28 or G30 the axes they moved stand at the machine's reference point, which the program
// does not say: a hole drilled there before the program names the axis again is not drawn at the
// intermediate point (rs274 with its G28 reference at Y-200 drills X20 Y-200), but named by the
// backplot, counted by the cycle time, and the check and the explainer say where the control
// drills it. A block that names X and Y again drills where it says.
TEST(ToolsReadBlocksAlike, HolesAtTheReferencePoint) {
  using Holes = std::vector<std::pair<int, std::size_t>>;
  using Counts = std::vector<std::pair<std::string, long long>>;
  const std::string cycle = std::string(START) + "G81 X0 Y0 Z-5 R2 F100\nX10\n";
  const struct {
    const char* after;  // lines 5 on
    std::size_t drawn;  // holes drawn, of the four or five drilled
    Holes named;
    const char* note;  // what the check and the explainer say on line 6, "" for nothing
  } cases[] = {
      {"G28 X10 Y0\nX20\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in Y am Referenzpunkt"},
      {"G30 X10 Y0\nX20\nG80\n", 2, {{30, 1}}, "Bohrung nach G30: die Steuerung bohrt in Y am Referenzpunkt"},
      {"G28 X10 Y50\nX20\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in Y am Referenzpunkt"},
      {"G28 X10 Y0\nY20\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in X am Referenzpunkt"},
      {"G28 X10 Y0\nZ-8\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in X, Y am Referenzpunkt"},
      {"G28 X10 Y0\nX20\nX30\nG80\n", 2, {{28, 2}}, "Bohrung nach G28: die Steuerung bohrt in Y am Referenzpunkt"},
      {"G91 G28 X0 Y0\nG90 X20\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in Y am Referenzpunkt"},
      {"G28 X10 Y0\nX20 Y5\nG80\n", 3, {}, ""},
      {"G28 Z10\nX20\nG80\n", 3, {}, ""},  // Z at the reference: the hole's place is given
      {"G28 X10 Y0\nG91 X20 Y0\nG90\nG80\n", 2, {{28, 1}}, "Bohrung nach G28: die Steuerung bohrt in X, Y am Referenzpunkt"},
  };
  for (const auto& c : cases) {
    const std::string code = cycle + c.after;
    const auto r = gcode_parser::parse(code);
    EXPECT_EQ(r.drill_count, c.drawn) << code;
    if (!c.named.empty()) {
      for (const auto& s : r.segments) EXPECT_NE(s.line, 6u) << code;  // nothing at the intermediate point
    }
    EXPECT_EQ(r.reference_holes, c.named) << code;
    // Every hole counts in the cycle time, drawn or not.
    std::size_t named = 0;
    for (const auto& [g, n] : c.named) named += n;
    EXPECT_EQ(nc_time::estimate(code).unexpanded, (Counts{{"G81", static_cast<long long>(c.drawn + named)}})) << code;
    std::string checked;
    for (const auto& d : gcode_lint::lint(code))
      if (d.line == 6) checked += d.level + ": " + d.msg;
    std::string explained;
    const Result e = nc_assist::explain(code, 6);
    for (const auto& n : e["notes"])
      if (n.get<std::string>().starts_with("Bohrung nach")) explained += n.get<std::string>();
    if (*c.note == 0) {
      EXPECT_EQ(checked, "") << code;
      EXPECT_EQ(explained, "") << code;
      continue;
    }
    const std::string note = std::string(c.note) +
                             " der Maschine — das Programm nennt diese Lage nicht (im Backplot nicht dargestellt).";
    EXPECT_EQ(checked, "warning: " + note) << code;
    EXPECT_EQ(explained, note) << code;
  }
  // The check names G30 as it names G28: both are drawn alike, neither is left unchecked.
  for (const auto& d : gcode_lint::lint(cycle + "G30 X10 Y0\nX20 Y0\nG80\n")) EXPECT_EQ(d.msg.find("G30 wird"), std::string::npos);
}

namespace {

// Lathe programs as the product writes them, each with the first block of a Fanuc two-block
// cycle on line 4.
struct LatheCycle {
  const char* cycle;
  std::string code;
  nc_cycles::Runs runs;
  std::vector<std::pair<char, std::string>> labels;  // the first block's words as the explainer names them
};

std::vector<LatheCycle> lathe_cycles() {
  const std::string head = "G18 G21 G40 G99\nG97 S800 M3\n";
  return {
      {"G76", head + "G0 X26. Z5.\nG76 P020060 Q50 R0.05\nG76 X21.546 Z-12. P1227 Q400 F2.\nG0 X100. Z100.\nM30\n",
       {{"G76", 1}},
       {{'P', "Schlichtschnitte, Fase und Flankenwinkel (je zwei Ziffern)"},
        {'Q', "Kleinste Zustellung"},
        {'R', "Schlichtaufmaß"}}},
      {"G74", head + "G0 X0 Z3.\nG74 R1.\nG74 Z-12. Q3000 F0.1\nG0 Z50.\nM30\n", {{"G74", 1}}, {{'R', "Rückzugsbetrag"}}},
      {"G71", head + "G0 X52. Z2.\nG71 U1.5 R1.\nG71 P10 Q20 U0.5 W0.1 F0.25\nN10 G0 X20.\nG1 Z-20.\nN20 X52.\n"
                     "G70 P10 Q20\nM30\n",
       {{"G71", 1}, {"G70", 1}},
       {{'U', "Schnitttiefe je Zustellung"}, {'R', "Rückzugsbetrag"}}},
      {"G75", head + "G0 X32. Z-10.\nG75 R0.5\nG75 X20. Z-14. P2000 Q3000 F0.05\nG0 X100.\nM30\n", {{"G75", 1}},
       {{'R', "Rückzugsbetrag"}}},
  };
}

}  // namespace

// The first block of a lathe's two-block cycle gives the cycle's parameters and never cuts (its
// R is an allowance or a retract, no R plane): the backplot draws nothing on it, the cycle time
// moves nothing and counts no run there (the cycle runs once, with the second block), the check
// finds nothing, and the explainer says so and names its words for the cycle.
TEST(ToolsReadBlocksAlike, LatheCycleFirstBlockGivesParameters) {
  for (const auto& c : lathe_cycles()) {
    ASSERT_TRUE(gcode_words::lathe_program(c.code)) << c.cycle;
    const auto r = gcode_parser::parse(c.code);
    for (const auto& s : r.segments) EXPECT_NE(s.line, 4u) << c.cycle;
    const auto before = nc_time::estimate(first_lines(c.code, 3));
    const auto upto = nc_time::estimate(first_lines(c.code, 4));
    EXPECT_TRUE(upto.unexpanded.empty()) << c.cycle;
    EXPECT_DOUBLE_EQ(upto.cut_mm + upto.rapid_mm, before.cut_mm + before.rapid_mm) << c.cycle;
    EXPECT_EQ(upto.feed_missing, before.feed_missing) << c.cycle;
    EXPECT_EQ(nc_time::estimate(c.code).unexpanded, c.runs) << c.cycle;
    EXPECT_EQ(total(gcode_parser::undrawn_cycles(first_lines(c.code, 4))), 0) << c.cycle;
    for (const auto& d : gcode_lint::lint(c.code)) EXPECT_NE(d.line, 4u) << c.cycle << ": " << d.msg;
    const Result e = nc_assist::explain(c.code, 4);
    EXPECT_EQ(e["notes"], Result::array({"Erster Satz des zweiteiligen Zyklus " + std::string(c.cycle) +
                                         ": seine Werte sind Parameter des Zyklus, keine Position und keine "
                                         "Rückzugsebene — es wird nicht verfahren, der Zyklus läuft mit dem zweiten "
                                         "Satz."}))
        << c.cycle;
    std::vector<std::pair<char, std::string>> labels;
    for (const auto& w : e["words"]) labels.emplace_back(w["addr"].get<std::string>()[0], w["label"].get<std::string>());
    EXPECT_EQ(labels, c.labels) << c.cycle;
    // The second block runs the cycle: no note of parameters there.
    const Result second = nc_assist::explain(c.code, 5);
    for (const auto& n : second["notes"])
      EXPECT_FALSE(n.get<std::string>().starts_with("Erster Satz")) << c.cycle;
  }
  // The drilling and threading passes of G74 and G76 are drawn from their second block alone.
  for (const auto& c : lathe_cycles()) {
    std::vector<std::uint32_t> drawn;
    for (const auto& s : gcode_parser::parse(c.code).segments)
      if (s.kind == gcode_parser::Kind::drill) drawn.push_back(s.line);
    const bool marked = std::string(c.cycle) == "G74" || std::string(c.cycle) == "G76";
    EXPECT_EQ(drawn, marked ? std::vector<std::uint32_t>{5} : std::vector<std::uint32_t>{}) << c.cycle;
  }
}

namespace {

// Where each tool says a cycle runs in `code` (backplot_runs, cycle_time_runs), and where the
// explainer reads the block as one that runs a cycle (from the block's own cycle code or one in force, and neither a first block of
// parameters nor a block the cycle does not run on).
struct Runs {
  std::vector<std::size_t> backplot, cycle_time, explainer;
};

Runs runs_of(const std::string& code) {
  Runs out;
  const auto r = gcode_parser::parse(code);
  const auto lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));
  for (std::size_t n = 1; n <= lines; ++n) {
    if (backplot_runs(code, r, n)) out.backplot.push_back(n);
    if (cycle_time_runs(code, n)) out.cycle_time.push_back(n);
    const Result e = nc_assist::explain(code, static_cast<long long>(n));
    if (e["active"].is_null()) continue;
    const std::string active = e["active"].get<std::string>();
    bool cycle = active.size() == 3 && (active[1] == '7' || active[1] == '8') && active != "G80";
    bool from_earlier = false;
    for (const auto& note : e["notes"]) {
      const auto t = note.get<std::string>();
      if (t.starts_with("Erster Satz") || t.find("wird in diesem Satz aber nicht ausgeführt") != std::string::npos)
        cycle = false;
      from_earlier |= t.starts_with("Zyklus ") && t.ends_with("dieser Satz wird damit ausgeführt.");
    }
    if (cycle && (e["active_from_line"].get<bool>() || from_earlier)) out.explainer.push_back(n);
  }
  return out;
}

// The notes the explainer gives on line `n`, and what the check finds there ("level: msg").
std::vector<std::string> notes_at(const std::string& code, std::size_t n) {
  std::vector<std::string> out;
  const Result e = nc_assist::explain(code, static_cast<long long>(n));
  for (const auto& note : e["notes"]) out.push_back(note);
  return out;
}

std::vector<std::string> check_at(const std::string& code, std::size_t n) {
  std::vector<std::string> out;
  for (const auto& d : gcode_lint::lint(code))
    if (d.line == n) out.push_back(d.level + ": " + d.msg);
  return out;
}

// The label and the unit the explainer gives the word of `addr`.
std::string word_label(const Result& e, const std::string& addr) {
  for (const auto& w : e["words"])
    if (w["addr"] == addr) return w["label"];
  return "";
}

std::string word_unit(const Result& e, const std::string& addr) {
  for (const auto& w : e["words"])
    if (w["addr"] == addr) return w["unit"];
  return "";
}

struct Hole {
  std::size_t line;
  double x, y;
  bool operator==(const Hole&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Hole& h) { return os << h.line << ": " << h.x << ", " << h.y; }

}  // namespace

// Programs as a control runs them, through the four tools: what each draws, counts, finds and
// explains, and on which blocks each says a cycle runs (the same blocks for all). The program's
// kind is decided once: a mill's G76 and G74 that give R and no position bore and tap where the
// tool stands; a lathe's G70–G76 run once, on their second block. A subprogram written after the
// main program's M30 runs where each call stands, never where M30 left the tool; a hole after G53
// is named like one after G28.
TEST(ToolsReadBlocksAlike, ProgramsAsTheControlRunsThem) {
  using Holes = std::vector<Hole>;
  using Named = std::vector<std::pair<int, std::size_t>>;
  const std::string mill = "G17 G21 G90 G94\n";
  const std::string lathe = "G18 G21 G40 G99\nG97 S800 M3\n";
  const std::string g53_note =
      "warning: Bohrung nach G53: die Steuerung bohrt in Y an der Maschinenposition — das Programm nennt diese Lage "
      "in Werkstückkoordinaten nicht (im Backplot nicht dargestellt).";
  const std::string g28_note =
      "warning: Bohrung nach G28: die Steuerung bohrt in X, Y am Referenzpunkt der Maschine — das Programm nennt "
      "diese Lage nicht (im Backplot nicht dargestellt).";
  const struct {
    const char* what;
    std::string code;
    bool lathe;
    Holes drawn;
    Named named;                      // holes named, not drawn
    nc_cycles::Runs undrawn, counted;  // the backplot's row of cycles it does not draw; the cycle time's runs
    std::vector<std::size_t> runs;    // the lines where a cycle runs
    std::size_t line;                 // a line to look at closely
    std::vector<std::string> checked;  // what the check finds there
    // Of `runs`, the holes at a place no reader knows: neither drawn nor named by the backplot.
    std::vector<std::size_t> unplaced = {};
  } cases[] = {
      {"mill G76 with R alone", mill + "G0 X10. Y10. Z10.\nG99 G76 Z-20. R2. Q0.2 P500 F80.\nG76 R3. Q0.1 P200\nG80\n",
       false, {{3, 10, 10}, {4, 10, 10}}, {}, {}, {{"G76", 2}}, {3, 4}, 4, {}},
      {"mill G74 with R alone", mill + "G0 X0 Y0 Z10.\nG99 G74 Z-10. R5. F1.25\nX20.\nG74 R5. P300 F1.25\nG80\n", false,
       {{3, 0, 0}, {4, 20, 0}, {5, 20, 0}}, {}, {}, {{"G74", 3}}, {3, 4, 5}, 5, {}},
      {"subprogram after M30",
       "O1\n" + mill + "G0 X10. Y10. Z10.\nM98 P100\nG91 G28 X0. Y0. Z0.\nG90\nM30\nO100\nG81 Z-5. R2. F100.\nG80\nM99\n",
       false, {{9, 10, 10}}, {}, {}, {{"G81", 1}}, {9}, 9, {}},
      {"subprogram called from two places",
       "O1\n" + mill + "G0 X10. Y10. Z10.\nM98 P100\nG0 X30.\nM98 P100\nG91 G28 X0. Y0. Z0.\nG90\nM30\n%\nO100\n"
                       "G81 Z-5. R2. F100.\nG80\nM99\n",
       false, {{12, 10, 10}, {12, 30, 10}}, {}, {}, {{"G81", 2}}, {12}, 12, {}},
      {"subprogram called at the reference",
       "O1\n" + mill + "G0 X10. Y10. Z10.\nG91 G28 X0. Y0.\nG90\nM98 P0100\nM30\nO100\nG81 Z-5. R2. F100.\nG80\nM99\n",
       false, {}, {{28, 1}}, {}, {{"G81", 1}}, {9}, 9, {g28_note}},
      {"lathe two-block G75", lathe + "G0 X42 Z-20\nG75 R0.5\nG75 X30 Z-25 P2000 Q3000 F0.08\nG0 X100\nM30\n", true,
       {}, {}, {{"G75", 1}}, {{"G75", 1}}, {5}, 5, {}},
      {"lathe G73",
       lathe + "G0 X52. Z2.\nG73 U3. W0. R3\nG73 P10 Q20 U0.5 W0.1 F0.25\nN10 G0 X20.\nG1 Z-20.\nN20 X52.\nG70 P10 Q20\n"
               "M30\n",
       true, {}, {}, {{"G73", 1}, {"G70", 1}}, {{"G73", 1}, {"G70", 1}}, {5, 9}, 5, {}},
      {"hole after G53", mill + "G0 X0 Y0 Z10\nG81 X0 Y0 Z-5 R2 F100\nG53 Y50\nX20\nG80\n", false, {{3, 0, 0}},
       {{53, 1}}, {}, {{"G81", 2}}, {3, 5}, 5, {g53_note}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gcode_words::lathe_program(c.code), c.lathe) << c.what;
    const auto r = gcode_parser::parse(c.code);
    EXPECT_EQ(r.is_lathe, c.lathe) << c.what;
    Holes drawn;
    for (const auto& s : r.segments)
      if (s.kind == gcode_parser::Kind::drill) drawn.push_back({s.line, s.x1, s.y1});
    EXPECT_EQ(drawn, c.drawn) << c.what;
    EXPECT_EQ(r.drill_count, c.drawn.size()) << c.what;  // the row counts what is drawn
    EXPECT_EQ(r.reference_holes, c.named) << c.what;
    EXPECT_EQ(gcode_parser::undrawn_cycles(c.code), c.undrawn) << c.what;
    EXPECT_EQ(nc_time::estimate(c.code).unexpanded, c.counted) << c.what;
    const Runs runs = runs_of(c.code);
    std::vector<std::size_t> placed = c.runs;
    std::erase_if(placed, [&](std::size_t n) { return std::count(c.unplaced.begin(), c.unplaced.end(), n) > 0; });
    EXPECT_EQ(runs.backplot, placed) << c.what;
    EXPECT_EQ(runs.cycle_time, c.runs) << c.what;
    EXPECT_EQ(runs.explainer, c.runs) << c.what;
    // The check finds on the line what the control does there, and calls no code of it unknown.
    std::vector<std::string> checked;
    const auto lines = static_cast<std::size_t>(std::count(c.code.begin(), c.code.end(), '\n'));
    for (std::size_t n = 1; n <= lines; ++n) {
      for (const auto& d : check_at(c.code, n)) {
        if (n == c.line) {
          checked.push_back(d);
        } else {
          ADD_FAILURE() << c.what << " line " << n << ": " << d;
        }
      }
    }
    EXPECT_EQ(checked, c.checked) << c.what;
    // The explainer says on it where the control drills, as the check does.
    std::vector<std::string> noted;
    for (const auto& n : notes_at(c.code, c.line))
      if (n.starts_with("Bohrung nach")) noted.push_back("warning: " + n);
    EXPECT_EQ(noted, c.checked) << c.what;
  }
  // The lathe's G75 groove is no rapid through its wall: the tool leaves from where it started, in
  // the drawing and in the cycle time (from X0 Z0 to X42 Z-20, then to X100: 29 mm each, X a
  // diameter).
  const std::string grooved = lathe + "G0 X42 Z-20\nG75 R0.5\nG75 X30 Z-25 P2000 Q3000 F0.08\nG0 X100\n";
  const auto groove = gcode_parser::parse(grooved);
  ASSERT_EQ(groove.segments.size(), 1u);
  EXPECT_EQ(groove.segments[0].line, 6u);
  EXPECT_DOUBLE_EQ(groove.segments[0].x1, 42.0);
  EXPECT_DOUBLE_EQ(groove.segments[0].z1, -20.0);
  EXPECT_DOUBLE_EQ(nc_time::estimate(grooved).rapid_mm, 58.0);
  // So does a thread: the move after G76 leaves from the thread's start point X26 Z5.
  bool left = false;
  for (const auto& s : gcode_parser::parse(lathe_cycles()[0].code).segments) {
    if (s.line != 6) continue;
    left = true;
    EXPECT_DOUBLE_EQ(s.x1, 26.0);
    EXPECT_DOUBLE_EQ(s.z1, 5.0);
  }
  EXPECT_TRUE(left);
}

// The explainer reads each word of a lathe cycle's running block by the cycle: P and Q of G74–G76
// in the control's 0.001 mm, F per revolution under G99 or from a lathe's start, as the cycle time
// reads it (a thread's F its lead), the contour's
// first and last block by P and Q; and it reads the distance mode of the block it explains, whose
// own G90 or G91 counts.
TEST(ToolsReadBlocksAlike, ExplainerReadsTheBlockAsItRuns) {
  using Labels = std::vector<std::tuple<std::string, std::string, std::string>>;
  const std::map<std::string, Labels> second = {
      {"G76",
       {{"X", "Kerndurchmesser am Gewindeende", "mm"},
        {"Z", "Gewindeende Z", "mm"},
        {"P", "Gewindetiefe", "µm"},
        {"Q", "Erste Zustellung", "µm"},
        {"F", "Gewindesteigung", "mm"}}},
      {"G74",
       {{"Z", "Bohrtiefe (Endpunkt Z)", "mm"}, {"Q", "Zustellung je Hub in Z", "µm"}, {"F", "Vorschub", "mm/U"}}},
      {"G71",
       {{"P", "Erster Satz der Kontur (Satznummer)", ""},
        {"Q", "Letzter Satz der Kontur (Satznummer)", ""},
        {"U", "Schlichtaufmaß in X (Durchmesser)", "mm"},
        {"W", "Schlichtaufmaß in Z", "mm"},
        {"F", "Vorschub", "mm/U"}}},
      {"G75",
       {{"X", "Einstichgrund X (Durchmesser)", "mm"},
        {"Z", "Endpunkt Z", "mm"},
        {"P", "Zustellung je Hub in X", "µm"},
        {"Q", "Versatz in Z je Schnitt", "µm"},
        {"F", "Vorschub", "mm/U"}}},
  };
  for (const auto& c : lathe_cycles()) {
    const Result e = nc_assist::explain(c.code, 5);
    EXPECT_EQ(e["active"], c.cycle) << c.cycle;
    EXPECT_EQ(e["notes"], Result::array()) << c.cycle;  // no "G00 … wird damit ausgeführt"
    Labels labels;
    for (const auto& w : e["words"]) {
      labels.emplace_back(w["addr"], w["label"], w["unit"]);
      EXPECT_TRUE(w["from_context"].get<bool>()) << c.cycle << " " << w["addr"];
    }
    EXPECT_EQ(labels, second.at(c.cycle)) << c.cycle;
  }
  // G70 finishes the contour between P and Q once; the block after a cycle runs no cycle.
  const std::string g71 = lathe_cycles()[2].code;
  const Result finish = nc_assist::explain(g71, 9);
  EXPECT_EQ(finish["active"], "G70");
  EXPECT_EQ(finish["notes"], Result::array());
  EXPECT_EQ(word_label(finish, "P"), "Erster Satz der Kontur (Satznummer)");
  const Result after = nc_assist::explain(lathe_cycles()[1].code, 6);
  EXPECT_EQ(after["modal"]["cycle"], nullptr);
  // An inch program's increment is 0.0001 inch; a feed per minute stays one.
  EXPECT_EQ(word_unit(nc_assist::explain("G18 G20 G99\nG0 X1. Z0.1\nG75 R0.02\nG75 X0.8 Z-1. P800 Q1000 F0.003\n", 4), "P"),
            "0,0001 Zoll");
  EXPECT_EQ(word_unit(nc_assist::explain("G18 G20 G99\nG0 X1. Z0.1\nG75 R0.02\nG75 X0.8 Z-1. P800 Q1000 F0.003\n", 4), "F"),
            "Zoll/U");
  EXPECT_EQ(word_unit(nc_assist::explain("G18 G21 G98\nG0 X50. Z2.\nG1 Z-20. F150\n", 3), "F"), "mm/min");
  EXPECT_EQ(word_unit(nc_assist::explain("G18 G21\nG0 X50. Z2.\nG1 Z-20. F0.2\n", 3), "F"), "mm/U");  // a lathe's start
  EXPECT_EQ(word_unit(nc_assist::explain("G17 G21 G95\nG0 X0 Y0\nG1 X20. F0.1\n", 3), "F"), "mm/U");
  EXPECT_EQ(word_unit(nc_assist::explain("G17 G21 G94\nG0 X0 Y0 Z5\nG99 G81 Z-5 R2 F100\n", 3), "F"), "mm/min");
  // The distance mode the block runs in.
  const std::string g91 = "G91 aktiv: die Werte sind inkrementell (Weg ab aktueller Position), nicht absolut.";
  const struct {
    const char* code;
    long long line;
    bool incremental;
  } modes[] = {
      {"G17 G21 G90 G94\nG0 X0 Y0 Z10\nG91 G28 Z0\nG90 G0 X20 Y10\n", 4, false},
      {"G17 G21 G90 G94\nG0 X0 Y0 Z10\nG91 G28 Z0\nG0 X20 Y10\n", 4, true},
      {"G17 G21 G90 G94\nG0 X0 Y0 Z10\nG91 G0 X5\n", 3, true},
  };
  for (const auto& m : modes) {
    bool noted = false;
    const Result e = nc_assist::explain(m.code, m.line);
    for (const auto& n : e["notes"]) noted |= n == g91;
    EXPECT_EQ(noted, m.incremental) << m.code;
  }
}

// A main program commonly ends "G91 G28 Z0." and M30 without going back to G90; the subprograms
// after it were called under the G90 of their M98 and run so in every tool: the file reads as if
// the main program had said G90 before M30.
TEST(ToolsReadBlocksAlike, SubprogramRunsInTheDistanceModeOfItsCall) {
  const std::string head = "O1\nG17 G21 G90 G94\nG0 X10. Y10. Z10.\nM98 P100\nG0 X40.\nG91 G28 Z0.\nG28 X0. Y0.\n";
  const std::string sub = "%\nO100\nG81 X5. Y5. Z-5. R2. F100.\nG80\nG0 X20.\nG1 Z-3. F200.\nM99\n";
  const std::string ends_g91 = head + "M30\n" + sub, ends_g90 = head + "G90 M30\n" + sub;
  const auto a = gcode_parser::parse(ends_g91), b = gcode_parser::parse(ends_g90);
  const auto ends = [](const gcode_parser::ParseResult& r) {
    std::vector<std::tuple<std::uint32_t, int, double, double, double, double, double, double>> out;
    for (const auto& s : r.segments) out.emplace_back(s.line, int(s.kind), s.x1, s.y1, s.z1, s.x2, s.y2, s.z2);
    return out;
  };
  EXPECT_EQ(ends(a), ends(b));
  bool drilled = false;
  for (const auto& s : a.segments) {
    if (s.kind != gcode_parser::Kind::drill) continue;
    drilled = true;
    EXPECT_EQ(std::make_tuple(s.line, s.x1, s.y1, s.z2), std::make_tuple(11u, 5.0, 5.0, -5.0));
  }
  EXPECT_TRUE(drilled);
  const auto ta = nc_time::estimate(ends_g91), tb = nc_time::estimate(ends_g90);
  EXPECT_EQ(std::make_tuple(ta.cut_mm, ta.rapid_mm, ta.unexpanded), std::make_tuple(tb.cut_mm, tb.rapid_mm, tb.unexpanded));
  const auto lines = static_cast<std::size_t>(std::count(ends_g91.begin(), ends_g91.end(), '\n'));
  for (std::size_t n = 10; n <= lines; ++n) {  // the subprogram
    EXPECT_EQ(check_at(ends_g91, n), check_at(ends_g90, n)) << n;
    EXPECT_EQ(notes_at(ends_g91, n), notes_at(ends_g90, n)) << n;
  }
}

// A lathe's G74 and G76 run from where the tool stands: the R of their second block (a taper, a
// retract at the bottom) is no R plane, neither for the cycle move nor for a cycle after it.
TEST(ToolsReadBlocksAlike, LatheCycleMoveStartsWhereTheToolStands) {
  const std::string code =
      "G18 G21 G99\nG97 S800 M3\nG0 X30. Z5.\nG76 P010060 Q50 R0.05\nG76 X26.16 Z-20. R-0.5 P920 Q300 F1.5\n"
      "G0 X0 Z3.\nG74 R0.5\nG74 X0 Z-30. Q5000 R0.3 F0.1\nG0 X100.\nM30\n";
  std::vector<std::tuple<std::uint32_t, double, double, double>> moves;
  for (const auto& s : gcode_parser::parse(code).segments)
    if (s.kind == gcode_parser::Kind::drill) moves.emplace_back(s.line, s.x1, s.z1, s.z2);
  const std::vector<std::tuple<std::uint32_t, double, double, double>> from_start = {{5, 26.16, 5.0, -20.0},
                                                                                    {8, 0.0, 3.0, -30.0}};
  EXPECT_EQ(moves, from_start);
}

namespace {

// What each of the four tools answers about a whole program: the backplot's segments and row, the
// cycle time, the check's findings and the explainer's reading of every line.
struct Answered {
  std::vector<std::tuple<std::uint32_t, int, double, double, double, double, double, double>> segments;
  bool lathe;
  nc_cycles::Runs undrawn;
  std::tuple<double, double, double, long long, nc_cycles::Runs> time;  // cut and rapid mm, total min, feed missing, runs
  std::vector<std::string> checked;
  std::vector<std::string> explained;  // per line: active code, each word's label and unit, the notes
};

Answered answered(const std::string& code) {
  Answered a;
  const auto r = gcode_parser::parse(code);
  for (const auto& s : r.segments) a.segments.emplace_back(s.line, int(s.kind), s.x1, s.y1, s.z1, s.x2, s.y2, s.z2);
  a.lathe = r.is_lathe;
  a.undrawn = gcode_parser::undrawn_cycles(code);
  const auto t = nc_time::estimate(code);
  a.time = {t.cut_mm, t.rapid_mm, t.total_min, t.feed_missing, t.unexpanded};
  for (const auto& d : gcode_lint::lint(code)) a.checked.push_back(std::to_string(d.line) + " " + d.level + ": " + d.msg);
  const auto lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));
  for (std::size_t n = 1; n <= lines; ++n) {
    const Result e = nc_assist::explain(code, static_cast<long long>(n));
    std::string s = e["active"].is_null() ? "-" : e["active"].get<std::string>();
    for (const auto& w : e["words"])
      s += " | " + w["addr"].get<std::string>() + " " + w["label"].get<std::string>() + " " + w["unit"].get<std::string>();
    for (const auto& note : e["notes"]) s += " # " + note.get<std::string>();
    a.explained.push_back(s);
  }
  return a;
}

// The label and the unit of the explainer's word `addr` on line `n`, "label [unit]".
std::string labelled(const std::string& code, std::size_t n, const std::string& addr) {
  const Result e = nc_assist::explain(code, static_cast<long long>(n));
  return word_label(e, addr) + " [" + word_unit(e, addr) + "]";
}

// `code` with `plane` put in front of its third line.
std::string with_plane(const std::string& code, const std::string& plane) {
  std::size_t at = 0;
  for (int k = 0; k < 2; ++k) at = code.find('\n', at) + 1;
  return code.substr(0, at) + plane + " " + code.substr(at);
}

}  // namespace

// A program without a plane word is read by the signs only its kind of control reads: every tool
// answers on it what it answers with the plane word (G18 a lathe's, G17 a mill's) in its third
// line. The lathe's G73 repeats its contour and feeds per revolution (F0.2 at G99 is no
// 0.2 mm/min); its G83 drills on the axis before a G71 roughing; a mill's G76 bores where its M6
// and G43 H say it is a mill, its Q the shift away from the wall.
TEST(ToolsReadBlocksAlike, ProgramsKnownWithoutTheirPlaneWord) {
  const std::string g73 =
      "%\nO0200\nG21 G54 G99\nT0101\nG97 S800 M03\nG0 X52. Z2.\nG73 U3. W0 R3\nG73 P10 Q20 U0.4 W0.1 F0.2\n"
      "N10 G0 X20.\nG1 Z-20.\nX40. Z-30.\nN20 X52.\nG70 P10 Q20\nG0 X100. Z100.\nM30\n%\n";
  const std::string g83 =
      "%\nO0300\nG21 G54 G99\nT0202\nG97 S1200 M03\nG0 X0 Z5.\nG83 X0 Z-10. R-3. Q3000 F0.1\nG80\nG0 X100. Z100.\n"
      "T0101\nG96 S200 M03\nG50 S3000\nG0 X52. Z2.\nG71 U1.5 R1.\nG71 P10 Q20 U0.4 W0.1 F0.2\nN10 G0 X20.\nG1 Z-20.\n"
      "N20 X52.\nG70 P10 Q20\nG0 X100. Z100.\nM30\n%\n";
  const std::string g76 =
      "%\nO0400\nG21 G54 G90 G94\nT5 M06\nG0 G43 H5 Z50.\nS800 M03\nG0 X10. Z10.\nG99 G76 Z-20. R2. Q0.2 P500 F80.\n"
      "X30.\nG80\nG0 Z50.\nM30\n%\n";
  const struct {
    const char* what;
    std::string code;
    bool lathe;
    std::size_t holes;
    nc_cycles::Runs runs;  // what the cycle time counts
    std::vector<std::tuple<std::size_t, std::string, std::string>> labels;  // line, word, "label [unit]"
  } cases[] = {
      {"lathe G73", g73, true, 0, {{"G73", 1}, {"G70", 1}},
       {{7, "U", "Rückzugsweg in X [mm]"},
        {8, "P", "Erster Satz der Kontur (Satznummer) []"},
        {8, "U", "Schlichtaufmaß in X (Durchmesser) [mm]"},
        {8, "F", "Vorschub [mm/U]"}}},
      {"lathe G83 before G71", g83, true, 1, {{"G83", 1}, {"G71", 1}, {"G70", 1}},
       {{7, "F", "Vorschub [mm/U]"}, {15, "W", "Schlichtaufmaß in Z [mm]"}}},
      {"mill G76", g76, false, 2, {{"G76", 2}},
       {{8, "Q", "Versatz von der Wand am Grund (Freifahren vor dem Rückzug) [mm]"},
        {8, "P", "Verweilzeit am Grund [ms]"},
        {9, "X", "Position X [mm]"}}},
  };
  for (const auto& c : cases) {
    const std::string planed = with_plane(c.code, c.lathe ? "G18" : "G17");
    for (const std::string& code : {c.code, planed}) {
      EXPECT_EQ(gcode_words::lathe_program(code), c.lathe) << c.what << "\n" << code;
      const auto r = gcode_parser::parse(code);
      EXPECT_EQ(r.is_lathe, c.lathe) << c.what;
      EXPECT_EQ(r.drill_count, c.holes) << c.what;
      EXPECT_EQ(nc_time::estimate(code).unexpanded, c.runs) << c.what;
      for (const auto& d : gcode_lint::lint(code)) EXPECT_EQ(d.level, "info") << c.what << " " << d.line << ": " << d.msg;
      for (const auto& d : gcode_lint::lint(code)) EXPECT_EQ(d.msg.find("wird nicht geprüft"), std::string::npos) << c.what;
      for (const auto& [n, addr, label] : c.labels) EXPECT_EQ(labelled(code, n, addr), label) << c.what << " " << n;
    }
    // Every tool answers alike with and without the plane word, block by block; the backplot
    // warns of the lathe's plane where it is written.
    const Answered a = answered(c.code), b = answered(planed);
    EXPECT_EQ(a.segments, b.segments) << c.what;
    EXPECT_EQ(a.lathe, b.lathe) << c.what;
    EXPECT_EQ(a.undrawn, b.undrawn) << c.what;
    EXPECT_EQ(a.time, b.time) << c.what;
    EXPECT_EQ(a.checked, b.checked) << c.what;
    ASSERT_EQ(a.explained.size(), b.explained.size());
    for (std::size_t n = 0; n < a.explained.size(); ++n) {
      if (n != 2) {  // line 3 has the plane
        EXPECT_EQ(a.explained[n], b.explained[n]) << c.what << " line " << n + 1;
      }
    }
  }
  // F0.2 at G99 at 800/min: seconds, not hours (F read as mm/min took 4:41:56).
  EXPECT_EQ(nc_time::fmt_hms(nc_time::estimate(g73).total_min), "0:23");
  // With neither sign nor plane word the rule stays: Z and no drilling cycle a lathe's.
  EXPECT_TRUE(gcode_words::lathe_program("G0 X10. Z10.\nG76 X10. Z-20. R2. Q0.2 P500 F80.\n"));
  EXPECT_FALSE(gcode_words::lathe_program("G0 X10. Z10.\nG81 X10. Z-20. R2. F80.\n"));
}

// Signs of one kind of control, one at a time and against each other, without a plane word.
TEST(ToolsReadBlocksAlike, ProgramKindBySigns) {
  const std::pair<const char*, bool> cases[] = {
      {"G0 X20. Z2.\nG1 U-2. F0.2\n", true},                  // U an incremental X
      {"G0 X20. Z2.\nG1 W-5. F0.2\n", true},
      {"G4 U1.5\nG0 X20. Y0\n", false},                        // a dwell's U is a time
      {"G0 X52. Z2.\nG71 U1.5 R1.\nG71 P10 Q20 F0.2\n", true},
      {"G0 X0 Y0 Z10.\nG73 X5. Y5. Z-10. R2. Q1. F100.\n", false},  // the mill's peck drilling
      {"G96 S200\nG50 S3000\nG0 X20.\n", true},
      {"T0101\nG0 X20.\n", true},
      {"T1 M6\nG0 X20. Z5.\n", false},
      {"G0 G43 H1 Z50.\nG0 X20.\n", false},
      {"G41 D1 G1 X20. F100.\nZ5.\n", false},
      {"G99 G81 X0 Z-5. R2. F100.\n", false},                  // the mill's return to the R plane
      {"G99\nG0 X20. Z2.\nG83 X0 Z-10. R-3. Q3000 F0.1\n", true},
      {"G0 X20. Z2.\nG99\nG1 Z-5.\n", true},                   // today's rule: Z and no drilling
      {"T0101\nT1 M6\nG0 X20. Z5.\n", true},                   // one each: today's rule
      {"T0101\nT1 M6\nG0 X20. Y0 Z5.\n", false},               // Y and M6 against T0101
      {"G17\nT0101\nG0 U2. W2.\n", false},                     // the plane word decides
      {"G81 X5 Z-2 R1 F100\n", false},
  };
  for (const auto& [code, lathe] : cases) EXPECT_EQ(gcode_words::lathe_program(code), lathe) << code;
}

namespace {

struct Drill {
  std::uint32_t line;
  double x, y, r, depth;
  bool operator==(const Drill&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Drill& d) {
  return os << d.line << ": " << d.x << ", " << d.y << " R" << d.r << " Z" << d.depth;
}

std::vector<Drill> drills(const std::string& code) {
  std::vector<Drill> out;
  for (const auto& s : gcode_parser::parse(code).segments)
    if (s.kind == gcode_parser::Kind::drill) out.push_back({s.line, s.x1, s.y1, s.z1, s.z2});
  return out;
}

std::vector<std::string> explained_notes(const std::string& code, std::size_t n) {
  std::vector<std::string> out;
  const Result e = nc_assist::explain(code, static_cast<long long>(n));
  for (const auto& note : e["notes"]) out.push_back(note);
  return out;
}

}  // namespace

// Subprogram calls as a control runs them, through the four tools: each program against the same
// moves written out without calls. Every hole is drawn, counted and timed where the control drills
// it, on the subprogram's line; the check finds on the subprogram what it finds written out, once;
// the explainer names where each run drills. A call twice from two places; L3 (and P30200, its
// count before four digits) in G91; a call within a call; a call that never returns, so the lines
// after it never run; a call of a program the file does not hold.
TEST(ToolsReadBlocksAlike, SubprogramCallsRunAsTheControlRunsThem) {
  const std::string mill = "O1\nG17 G21 G90 G94\n";
  const std::string g81 = "G81 Z-5. R2. F100.\nG80\n";
  const std::string no_return =
      "M98: Unterprogramm O0100 kehrt nicht zurück (kein M99) — die Sätze nach dem Aufruf laufen nicht.";
  const std::string missing =
      "M98: Unterprogramm O0900 steht nicht in dieser Datei — seine Sätze werden nicht ausgeführt.";
  const std::vector<std::string> g91_notes = {
      "G91 aktiv: die Werte sind inkrementell (Weg ab aktueller Position), nicht absolut.",
      "Dieser Satz läuft 3-mal (Unterprogrammaufrufe), jedes Mal im Zustand seines Aufrufs — der modale Zustand oben "
      "gilt für den ersten Lauf.",
      "Die Steuerung bohrt mit diesem Satz an: X10 Y0; X20 Y0; X30 Y0."};
  const struct {
    const char* what;
    std::string code, flat;  // the program, and its moves written out
    std::vector<Drill> drilled;
    std::size_t line;                // the drilling line
    std::vector<std::string> notes;  // what the explainer says there
    std::size_t call;                // a calling line
    std::vector<std::string> call_notes, call_checked;
  } cases[] = {
      {"twice from two places",
       mill + "G0 X10. Y10. Z10.\nM98 P100\nG0 X30. Y10.\nM98 P100\nG0 Z50.\nM30\nO100\n" + g81 + "M99\n",
       mill + "G0 X10. Y10. Z10.\n" + g81 + "G0 X30. Y10.\n" + g81 + "G0 Z50.\nM30\n",
       {{10, 10, 10, 2, -5}, {10, 30, 10, 2, -5}}, 10,
       {"Dieser Satz läuft 2-mal (Unterprogrammaufrufe), jedes Mal im Zustand seines Aufrufs — der modale Zustand "
        "oben gilt für den ersten Lauf.",
        "Die Steuerung bohrt mit diesem Satz an: X10 Y10; X30 Y10."},
       4,
       {"M98 ruft Unterprogramm O0100 auf (1-mal) — der Satz selbst verfährt nicht; nach dem M99 des Unterprogramms "
        "geht es mit dem nächsten Satz weiter."},
       {}},
      {"L3 in G91", mill + "G0 X0 Y0 Z10.\nM98 P200 L3\nG90 G80\nG0 Z50.\nM30\nO200\nG91 G99 G81 X10. Z-7. R-3. F100.\nM99\n",
       mill + "G0 X0 Y0 Z10.\n"
              "G91 G99 G81 X10. Z-7. R-3. F100.\nG91 G99 G81 X10. Z-7. R-3. F100.\nG91 G99 G81 X10. Z-7. R-3. F100.\n"
           "G90 G80\nG0 Z50.\nM30\n",
       {}, 9, g91_notes, 4,
       {"M98 ruft Unterprogramm O0200 auf (3-mal) — der Satz selbst verfährt nicht; nach dem M99 des Unterprogramms "
        "geht es mit dem nächsten Satz weiter."},
       {}},
      {"P30200 in G91", mill + "G0 X0 Y0 Z10.\nM98 P30200\nG90 G80\nG0 Z50.\nM30\nO200\nG91 G99 G81 X10. Z-7. R-3. F100.\nM99\n",
       mill + "G0 X0 Y0 Z10.\nG91 G99 G81 X10. Z-7. R-3. F100.\nG91 G99 G81 X10. Z-7. R-3. F100.\n"
              "G91 G99 G81 X10. Z-7. R-3. F100.\nG90 G80\nG0 Z50.\nM30\n",
       {}, 9, g91_notes, 4, {}, {}},
      {"nested", mill + "G0 X0 Y0 Z10.\nM98 P300 L2\nG0 Z50.\nM30\nO300\nG91 G0 X20.\nG90\nM98 P100\nM99\nO100\n" + g81 + "M99\n",
       mill + "G0 X0 Y0 Z10.\nG91 G0 X20.\nG90\n" + g81 + "G91 G0 X20.\nG90\n" + g81 + "G0 Z50.\nM30\n",
       {{13, 20, 0, 2, -5}, {13, 40, 0, 2, -5}}, 13,
       {"Dieser Satz läuft 2-mal (Unterprogrammaufrufe), jedes Mal im Zustand seines Aufrufs — der modale Zustand "
        "oben gilt für den ersten Lauf.",
        "Die Steuerung bohrt mit diesem Satz an: X20 Y0; X40 Y0."},
       10, {}, {}},
      {"called and never returned",
       mill + "G0 X10. Y10. Z10.\nM98 P100\nG0 X30. Y10.\nM98 P100\nM30\nO100\n" + g81,
       mill + "G0 X10. Y10. Z10.\n" + g81, {{9, 10, 10, 2, -5}}, 9, {}, 4,
       {"M98 ruft Unterprogramm O0100 auf (1-mal) — der Satz selbst verfährt nicht; nach dem M99 des Unterprogramms "
        "geht es mit dem nächsten Satz weiter.",
        no_return},
       {"4 warning: " + no_return}},
      {"a program the file does not hold", mill + "G0 X10. Y10. Z10.\nM98 P900\nG0 X30.\nM30\n",
       mill + "G0 X10. Y10. Z10.\nG0 X30.\nM30\n", {}, 0, {}, 4,
       {"M98 ruft Unterprogramm O0900 auf (1-mal) — der Satz selbst verfährt nicht; nach dem M99 des Unterprogramms "
        "geht es mit dem nächsten Satz weiter.",
        missing},
       {"4 warning: " + missing}},
  };
  for (const auto& c : cases) {
    const auto drilled = drills(c.code);
    if (!c.drilled.empty()) {
      EXPECT_EQ(drilled, c.drilled) << c.what;
    }
    // The holes, moves and times of the program written out, in the same order.
    const auto flat = drills(c.flat);
    ASSERT_EQ(drilled.size(), flat.size()) << c.what;
    for (std::size_t k = 0; k < flat.size(); ++k) {
      EXPECT_EQ(std::make_tuple(drilled[k].x, drilled[k].y, drilled[k].r, drilled[k].depth),
                std::make_tuple(flat[k].x, flat[k].y, flat[k].r, flat[k].depth))
          << c.what << " hole " << k;
    }
    const auto r = gcode_parser::parse(c.code), rf = gcode_parser::parse(c.flat);
    EXPECT_EQ(r.segments.size(), rf.segments.size()) << c.what;
    EXPECT_EQ(r.bbox, rf.bbox) << c.what;
    EXPECT_EQ(gcode_parser::undrawn_cycles(c.code), gcode_parser::undrawn_cycles(c.flat)) << c.what;
    const auto t = nc_time::estimate(c.code), tf = nc_time::estimate(c.flat);
    EXPECT_EQ(std::make_tuple(t.cut_mm, t.rapid_mm, t.total_min, t.unexpanded),
              std::make_tuple(tf.cut_mm, tf.rapid_mm, tf.total_min, tf.unexpanded))
        << c.what;
    std::vector<std::string> checked;
    for (const auto& d : gcode_lint::lint(c.code)) checked.push_back(std::to_string(d.line) + " " + d.level + ": " + d.msg);
    EXPECT_EQ(checked, c.call_checked) << c.what;
    if (c.line != 0) {
      EXPECT_EQ(explained_notes(c.code, c.line), c.notes) << c.what;
      // The explainer reads the drilling line's words by the cycle, as written out.
      EXPECT_EQ(labelled(c.code, c.line, "R"), "Rückzugsebene [mm]") << c.what;
    }
    if (!c.call_notes.empty()) {
      EXPECT_EQ(explained_notes(c.code, c.call), c.call_notes) << c.what;
    }
    // The call moves nothing: its P is the program called.
    EXPECT_TRUE(labelled(c.code, c.call, "P").find("Unterprogramm") != std::string::npos) << c.what;
    // The readers agree block by block on where a cycle runs.
    const Runs runs = runs_of(c.code);
    EXPECT_EQ(runs.backplot, runs.cycle_time) << c.what;
    EXPECT_EQ(runs.explainer, runs.cycle_time) << c.what;
  }
  // The G91 repeats drill at X10, X20 and X30, each from the R plane the one before left.
  std::vector<double> xs;
  for (const auto& d : drills(cases[1].code)) xs.push_back(d.x);
  EXPECT_EQ(xs, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(drills(cases[1].code), drills(cases[2].code));
}

// A call nests as deep as the control nests it (four levels below the first program), and calls
// that repeat within calls stop at a bound: a short program expands no further than that, with a
// warning in every tool.
TEST(ToolsReadBlocksAlike, SubprogramCallsAreBounded) {
  std::string deep = "O1\nG17 G21 G90 G94\nG0 X0 Y0 Z10.\nM98 P101\nM30\n";
  for (int k = 1; k <= 5; ++k) deep += fmt::format("O{}\nG91 G0 X1.\nM98 P{}\nG90\nM99\n", 100 + k, 101 + k);
  deep += "O106\nG0 Y5.\nM99\n";
  const std::string too_deep =
      "Zeile 23: M98: Unterprogramm O0105 läge tiefer als 4 Ebenen verschachtelt — die Steuerung alarmiert, der "
      "Aufruf wird nicht ausgeführt.";
  const auto r = gcode_parser::parse(deep);
  EXPECT_EQ(r.warnings, std::vector<std::string>{too_deep});
  EXPECT_EQ(r.segments.size(), 4u);  // X1 at each of four levels, no Y5
  EXPECT_EQ(nc_time::estimate(deep).warnings, std::vector<std::string>{too_deep});
  bool checked = false;
  for (const auto& d : gcode_lint::lint(deep)) checked |= d.line == 23 && "Zeile 23: " + d.msg == too_deep;
  EXPECT_TRUE(checked);

  // 9999 × 9999 × 9999 holes asked for by a dozen lines.
  const std::string many =
      "O1\nG17 G21 G90 G94\nG0 X0 Y0 Z10.\nM98 P101 L9999\nG0 Z50.\nM30\nO101\nM98 P102 L9999\nM99\nO102\n"
      "M98 P103 L9999\nM99\nO103\nG91 G99 G81 X0.001 Z-1. R-1. F100.\nG90 G80\nM99\n";
  const std::string capped =
      "Zeile 4: M98: mehr als 1000000 Sätze aus Unterprogrammaufrufen — weitere Aufrufe werden nicht ausgeführt.";
  const auto big = gcode_parser::parse(many);
  EXPECT_EQ(big.warnings, std::vector<std::string>{capped});
  EXPECT_LE(big.segments.size(), 1'000'000u);
  EXPECT_GT(big.segments.size(), 300'000u);
  EXPECT_EQ(nc_time::estimate(many).warnings, std::vector<std::string>{capped});
  std::size_t findings = 0;
  for (const auto& d : gcode_lint::lint(many)) findings += d.line == 4 && "Zeile 4: " + d.msg == capped;
  EXPECT_EQ(findings, 1u);
}

// A called line runs on every repeat, yet what it warns of is said once: a few lines of nested
// repeats would answer with hundreds of thousands of warnings.
TEST(ToolsReadBlocksAlike, CalledLinesWarnOnce) {
  const std::string huge(400, '9');
  const std::string code = "O1\nG17 G21 G90 G94\nG0 X0 Y0 Z5.\nM98 P100 L50\nM30\nO100\nG91 G0 X" + huge +
                           ".\nG19\nG0 X1.\nG1 X" + huge + ". F100.\nM99\n";
  const auto once = [](const std::vector<std::string>& warnings) {
    std::vector<std::string> sorted = warnings;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  };
  const auto plot = gcode_parser::parse(code);
  EXPECT_EQ(std::count_if(plot.segments.begin(), plot.segments.end(),
                          [](const auto& s) { return s.kind == gcode_parser::Kind::rapid && s.line == 9; }),
            50);
  EXPECT_GE(plot.warnings.size(), 2u);
  EXPECT_TRUE(once(plot.warnings)) << fmt::format("{}", fmt::join(plot.warnings, "\n"));
  const auto time = nc_time::estimate(code);
  EXPECT_GE(time.warnings.size(), 2u);
  EXPECT_TRUE(once(time.warnings)) << fmt::format("{}", fmt::join(time.warnings, "\n"));
}

// A line run a thousand times names the first of its holes, not a thousand places.
TEST(ToolsReadBlocksAlike, ExplainerNamesTheFirstHolesOfManyRuns) {
  const std::string code =
      "O1\nG17 G21 G90 G94\nG0 X0 Y0 Z5.\nM98 P100 L1000\nM30\nO100\nG91 G99 G81 X1. Z-7. R-3. F100.\nG80\nM99\n";
  const auto notes = explained_notes(code, 7);
  const auto holes = std::find_if(notes.begin(), notes.end(),
                                  [](const std::string& n) { return n.starts_with("Die Steuerung bohrt"); });
  ASSERT_NE(holes, notes.end());
  EXPECT_TRUE(holes->starts_with("Die Steuerung bohrt mit diesem Satz an: X1 Y0; X2 Y0; X3 Y0;")) << *holes;
  EXPECT_TRUE(holes->ends_with("X50 Y0; ….")) << *holes;
  EXPECT_EQ(std::count(holes->begin(), holes->end(), ';'), 50);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "Dieser Satz läuft 1000-mal (Unterprogrammaufrufe), jedes Mal im Zustand seines Aufrufs — der "
                      "modale Zustand oben gilt für den ersten Lauf."),
            notes.end());
}
