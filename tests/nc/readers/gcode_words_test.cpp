// One table of blocks and what each means to every NC tool: its words (a letter, blanks, an "=",
// a number; a letter after a letter starts a name), what its names and codes say, and whether it
// is a program's frame that no tool runs.
#include "calc/nc/readers/gcode_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

using namespace werkkalk;
using gcode_words::Block;
using gcode_words::Dialect;
using gcode_words::Name;

namespace {

std::string_view said(Name n) {
  switch (n) {
    case Name::other: return "?";
    case Name::machine: return "machine";
    case Name::spindle_position: return "spindle";
    case Name::fixed_point: return "fixed";
    case Name::parameter: return "param";
    case Name::expression: return "expr";
    case Name::arc_radius: return "radius";
    case Name::frame: return "frame";
    case Name::relative: return "rel";
    case Name::rapid: return "rapid";
    case Name::incremental_axis: return "inc";
    case Name::modal_call: return "mcall";
    case Name::cycle: return "cycle";
    case Name::subprogram: return "sub";
    case Name::speed_limit: return "lims";
    case Name::diameter_mode: return "diameter";
  }
  return "";
}

// The block in one line: its address words as "X:10" ("X:?" past the double range, "(X:10)" a
// macro's argument, "X:+5 inc" Heidenhain's incremental axis), its names as "[SPOS=0 spindle]",
// then after "|" what the block says as a whole.
std::string describe(std::string_view line, Dialect dialect) {
  Block b;
  b.read(line, dialect);
  std::string out;
  const auto add = [&](std::initializer_list<std::string_view> parts) {
    if (!out.empty()) out += ' ';
    for (std::string_view p : parts) out += p;
  };
  for (const auto& w : b.words) {
    if (w.is_name()) {
      add({"[", w.name, w.number.empty() ? "" : "=", w.number, " ", said(Block::meaning(w, dialect)), "]"});
      continue;
    }
    const bool arg = b.argument(w);
    add({arg ? "(" : "", std::string_view(&w.letter, 1), ":", w.value ? w.number : "?",
         Block::incremental(w) ? " inc" : "", arg ? ")" : ""});
  }
  std::string flags;
  const auto flag = [&](bool on, std::string_view s) {
    if (!on) return;
    flags += ' ';
    flags += s;
  };
  flag(b.program_frame, "program-frame");
  flag(b.dwell, "dwell");
  flag(b.machine, "machine");
  flag(b.frame, "frame");
  flag(b.fixed_point, "fixed-point");
  flag(b.fmax, "fmax");
  flag(b.modal_call, "mcall");
  flag(b.macro, "macro");
  flag(b.subprogram, "subprogram");
  flag(b.speed_limit, "lims");
  flag(b.diameter_mode, "diameter");
  flag(b.text_value(), "text");
  flag(b.cycle_named, "cycle");
  const std::string cr = b.cr ? fmt::format("cr={}", *b.cr) : "";
  flag(b.cr.has_value(), cr);
  flag(!b.cycle.empty(), b.cycle);
  if (!flags.empty()) {
    out += out.empty() ? "|" : " |";
    out += flags;
  }
  return out;
}

}  // namespace

TEST(GcodeWords, WhatABlockMeans) {
  const std::string huge = "X" + std::string(400, '9');
  const Dialect iso = Dialect::iso, plain = Dialect::plain_text;
  const struct {
    std::string line;
    Dialect dialect;
    const char* means;
  } cases[] = {
      // Words: a letter, optional blanks, an optional "=", a number; either case.
      {"G1 X10 Y-2.5 F800", iso, "G:1 X:10 Y:-2.5 F:800"},
      {"X.5 Z-.25 Y+3", iso, "X:.5 Z:-.25 Y:+3"},
      {"X10. Y0.", iso, "X:10. Y:0."},  // the point belongs to the number
      {"X 10 Y\t2", iso, "X:10 Y:2"},   // blanks between letter and number
      {"X\xc2\xa0" "10", iso, "X:10"},  // Unicode white space too
      {"X=40 Z=-2", iso, "X:40 Z:-2"},  // SINUMERIK's assignment moves as the word does
      {"X = 4", iso, ""},               // but no blank after the "="
      {"X- 5 X.", iso, ""},             // a sign or a point alone is no number
      {"x5 \xc3\xa4" "7 g01", iso, "X:5 G:01"},
      {"X1.2.3", iso, "X:1.2"},
      {huge + " Y1", iso, "X:? Y:1"},  // past the double range: no value, still a word
      {"GX1", iso, "[GX1 ?]"},          // a letter after a letter starts a name
      // Comments: "(…)" to the next ")", everything from ";" on; an unclosed "(" stays.
      {"G1 X1 (Y9) Z2 ; X7", iso, "G:1 X:1 Z:2"},
      {"G1 X1 (Y9 Z2", iso, "G:1 X:1 Y:9 Z:2"},
      {"(NUR KOMMENTAR)", iso, ""},
      // Program frames, which no tool runs: a "%" line, a program number, plain text's frame.
      {"%", iso, "| program-frame"},
      {"%_N_WELLE_MPF", iso, "[WELLE_MPF ?] | program-frame"},
      {"O1000 (BENCH)", iso, "O:1000 | program-frame"},
      {"  O100 X1", iso, "O:100 X:1 | program-frame"},  // the program number's line, whatever follows
      {"0 BEGIN PGM WELLE MM", plain, "[BEGIN ?] [PGM ?] [WELLE ?] [MM ?] | program-frame"},
      {"12 END PGM WELLE MM", plain, "[END ?] [PGM ?] [WELLE ?] [MM ?] | program-frame"},
      {"o100 X1", iso, "O:100 X:1"},      // an upper-case O: a lower-case o is no program number
      {"O 100", iso, "O:100"},            // nor an O without its number
      {"OFFSET X1", iso, "[OFFSET ?] X:1"},
      {"12 L X+5 R0 FMAX", plain, "X:+5 R:0 [FMAX rapid] | fmax"},
      // Codes that change what the other words are.
      {"G4 X2", iso, "G:4 X:2 | dwell"},           // the X of a dwell is a time
      {"X2 G04", iso, "X:2 G:04 | dwell"},         // in either order
      {"G65 P9810 Z5. F3000.", iso, "G:65 (P:9810) (Z:5.) (F:3000.) | macro"},  // a macro's arguments
      {"N10 G66 P9000 X1", iso, "N:10 G:66 (P:9000) (X:1) | macro"},
      // SINUMERIK names.
      {"SPOS=0 X10", iso, "[SPOS=0 spindle] X:10"},
      {"G75 FP=1 X1=0 Z1=0", iso, "G:75 [FP=1 fixed] [X1=0 fixed] [Z1=0 fixed] | fixed-point"},
      {"G74 X1=0 Y1=0 Z1=0", iso, "G:74 [X1=0 fixed] [Y1=0 fixed] [Z1=0 fixed] | fixed-point"},
      {"R1=5 G1 X10", iso, "[R1=5 param] G:1 X:10"},  // a parameter, no fixed point
      {"G0 SUPA Z0 D0", iso, "G:0 [SUPA machine] Z:0 D:0 | machine"},
      {"G2 X10 Y0 CR=5", iso, "G:2 X:10 Y:0 [CR=5 radius] | cr=5"},
      {"TRANS X10 Y5", iso, "[TRANS frame] X:10 Y:5 | frame"},  // the axis words shift the zero
      {"ATRANS Z-2", iso, "[ATRANS frame] Z:-2 | frame"},
      {"ROT Z45", iso, "[ROT frame] Z:45 | frame"},              // and turn it
      {"G1 Z=IC(-2) F100", iso, "G:1 [Z expr] [IC rel] F:100"},
      {"MCALL CYCLE81(10,0,2,-5)", iso, "[MCALL mcall] [CYCLE81 cycle] | mcall cycle CYCLE81"},
      {"CYCLE832(0.05,_FINISH)", iso, "[CYCLE832 cycle] | cycle CYCLE832"},  // its "(…)" is a comment to the words
      {"MCALL", iso, "[MCALL mcall] | mcall"},
      {"PROC KONTUR", iso, "[PROC sub] [KONTUR ?] | subprogram"},
      {"RET", iso, "[RET sub] | subprogram"},
      {"LIMS=3000", iso, "[LIMS=3000 lims] | lims"},
      {"DIAMON", iso, "[DIAMON diameter] | diameter"},
      {"MSG(\"SCHLICHTEN\")", iso, "[MSG ?]"},
      {"TEXT=\"A\"", iso, "[TEXT ?] | text"},
      // Heidenhain plain text: I before an axis makes it incremental; "F MAX" is no rapid.
      {"L IX+5 F200", plain, "X:+5 inc F:200"},
      {"L IX+5 F200", iso, "[IX=+5 ?] F:200"},  // ISO has no such axis
      {"L X+0 F MAX", plain, "X:+0 [MAX ?]"},
      {"L Z+50 R0 FMAX M91", plain, "Z:+50 R:0 [FMAX rapid] M:91 | fmax"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.line, c.dialect), c.means) << c.line;
}

// The check reports what lies between the words, and the explainer marks them: every token
// knows its place in the trimmed line, also where a comment stood, and the line where it starts.
TEST(GcodeWords, TokensKnowWhereTheyStand) {
  Block b;
  b.read("  N10 X =5. (A) Y-2 SPOS=0");
  EXPECT_EQ(b.lead, 2u);
  EXPECT_EQ(b.text, "N10 X =5.     Y-2 SPOS=0");
  ASSERT_EQ(b.words.size(), 4u);
  EXPECT_EQ(b.words[1].start, 4u);
  EXPECT_EQ(b.words[1].end, 9u);
  EXPECT_EQ(b.words[1].number, "5.");
  EXPECT_EQ(b.words[2].start, 14u);
  EXPECT_EQ(b.words[2].end, 17u);
  EXPECT_DOUBLE_EQ(*b.words[2].value, -2.0);
  EXPECT_EQ(b.words[3].start, 18u);
  EXPECT_EQ(b.words[3].end, 24u);
}

// A block read after another keeps nothing of it: the letters a block has are its own, a macro's
// arguments are none of them, and Heidenhain's IX is an X.
TEST(GcodeWords, LettersOfABlock) {
  Block b;
  b.read("G1 X1 X2 Y3 F100 CR=5 MCALL CYCLE81");
  EXPECT_TRUE(b.has('X') && b.has('Y') && b.has('F') && b.has('G'));
  EXPECT_EQ(b.first('X'), 1.0);
  EXPECT_EQ(b.last('X'), 2.0);
  EXPECT_FALSE(b.has('R'));  // CR is the radius, no R word
  b.read("G65 P9810 X5 Y6");
  EXPECT_TRUE(b.has('G'));
  EXPECT_FALSE(b.has('X') || b.has('Y') || b.has('P') || b.has('F'));
  EXPECT_FALSE(b.cr || b.modal_call || !b.cycle.empty());
  b.read("L IX+5 IY-1 FMAX", Dialect::plain_text);
  EXPECT_TRUE(b.has('X') && b.has('Y'));
  EXPECT_EQ(b.last('X'), 5.0);
  b.read("");
  EXPECT_TRUE(b.skipped());
  EXPECT_FALSE(b.fmax || b.has('X'));
}

// What the block says about the tools' common questions: whether it moves at all, whether a
// fixed cycle in force runs on it, its arc radius (R wins over CR=), whether it opens with a tool
// call, and Heidenhain's cycle blocks.
TEST(GcodeWords, WhatEveryToolAsksOfABlock) {
  const Dialect iso = Dialect::iso, plain = Dialect::plain_text;
  const struct {
    const char* line;
    Dialect dialect;
    bool moves_nothing, runs_cycle;
  } cases[] = {
      {"X10 Y5", iso, false, true},
      {"G91 G0 X5", iso, false, true},
      {"TRANS X10", iso, true, false},
      {"AROT Z10", iso, true, false},
      {"G75 FP=1 X1=0", iso, true, false},
      {"G10 L2 P1 X5", iso, true, false},
      {"G52 X10", iso, true, false},
      {"G92 X0", iso, false, false},  // a lathe's G92 cuts a thread: only the cycle is left out
      {"G4 P500", iso, false, false},
      {"G28 G91 Z0", iso, false, false},
      {"G53 Z0", iso, false, false},
      {"G65 P9000 X5", iso, false, false},
      {"G0 SUPA Z0 D0", iso, false, false},
      {"G43 H1 Z50", iso, false, true},
      {"R3", iso, false, true},  // the R plane alone runs it where the tool is
      {"F200", iso, false, false},  // F, S, T, M or N alone position nothing
      {"S1000 M3", iso, false, false},
      {"N50", iso, false, false},
      {"T2", iso, false, false},
      {"G81", iso, false, false},
      {"L X+10 Y+5 R0 FMAX M99", plain, false, true},
  };
  Block b;
  for (const auto& c : cases) {
    b.read(c.line, c.dialect);
    EXPECT_EQ(b.moves_nothing(), c.moves_nothing) << c.line;
    EXPECT_EQ(b.runs_cycle(false), c.runs_cycle) << c.line;
  }
  b.read("G2 X10 Y0 R4 CR=5");
  EXPECT_EQ(b.arc_radius(), 4.0);
  b.read("G2 X10 Y0 CR=5");
  EXPECT_EQ(b.arc_radius(), 5.0);
  b.read("G65 P1 R3");
  EXPECT_EQ(b.arc_radius(), std::nullopt);  // a macro's R is its argument
  for (const auto& [line, opens] : {std::pair{"T0101 (SCHRUPPEN)", true}, {"N40 T0505", true}, {"G0 X10 T0202", false},
                                    {"T 5", true}, {"(T1) G0 X5", false}, {"M6", false}}) {
    b.read(line);
    EXPECT_EQ(b.opens_with_t(), opens) << line;
  }
  b.read("5 CYCL DEF 200 BOHREN ~", plain);
  EXPECT_TRUE(b.cycle_def);
  EXPECT_EQ(b.cycle, "CYCL DEF 200");
  b.read("7 CYCL DEF 1.0 TIEFBOHREN", plain);
  EXPECT_EQ(b.cycle, "CYCL DEF 1");
  b.read("9 CYCL CALL M3", plain);
  EXPECT_TRUE(b.cycle_call && !b.cycle_def);
  b.read("CYCL DEF 200", iso);
  EXPECT_FALSE(b.cycle_def);  // ISO knows no such block
}

// What makes a block a lathe cycle's first block is its words and the program's kind: in a lathe
// program the first blocks give parameters and the second blocks run the cycle once; in a mill
// program G74 and G76 are fixed cycles, and a block that gives their R plane taps or bores where
// the tool stands, as does the R plane alone.
TEST(GcodeWords, WhichBlocksGiveLatheCycleParameters) {
  const struct {
    const char* block;
    bool parameters;  // in a lathe program
    int lathe_cycle;  // the cycle it runs in a lathe program (the first block's is named too)
    bool mill_runs;   // a fixed cycle in force runs on it in a mill program
  } cases[] = {
      {"G71 U1.5 R1.", true, 71, true},
      {"G72 W1. R0.5", true, 72, true},
      {"G73 U3. W0. R3", true, 73, true},
      {"G74 R1.", true, 74, true},
      {"G75 R0.5", true, 75, true},
      {"G76 P020060 Q50 R0.05", true, 76, true},
      {"G76 R3. Q0.1 P200", true, 76, true},
      {"G71 P10 Q20 U0.5 W0.1 F0.25", false, 71, false},
      {"G73 P10 Q20 U0.5 W0.1 F0.25", false, 73, false},
      {"G74 Z-12. Q3000 F0.1", false, 74, true},
      {"G74 Z-12. F0.1", false, 74, true},
      {"G74 W-12. Q3000 F0.1", false, 74, false},
      {"G75 U-12. W-4. P2000 Q3000 F0.05", false, 75, false},
      {"G76 X21.546 Z-12. P1227 Q400 F2.", false, 76, true},
      {"G70 P10 Q20", false, 70, false},
      {"G71", false, 0, false},          // SINUMERIK: metric
      {"G71 G0 X10 Z2", false, 0, true},  // metric, and a move
      {"G75 FP=1 X1=0", false, 0, false},  // SINUMERIK: to a fixed point
      {"G81 R2", false, 0, true},
      {"R3", false, 0, true},
  };
  Block b;
  for (const auto& c : cases) {
    b.read(c.block);
    EXPECT_EQ(b.lathe_cycle_parameters(true), c.parameters) << c.block;
    EXPECT_EQ(b.lathe_cycle(true), c.lathe_cycle) << c.block;
    if (c.parameters) {
      EXPECT_FALSE(b.runs_cycle(true)) << c.block;
    }
    EXPECT_FALSE(b.lathe_cycle_parameters(false)) << c.block;
    EXPECT_EQ(b.lathe_cycle(false), 0) << c.block;
    EXPECT_EQ(b.runs_cycle(false), c.mill_runs) << c.block;
  }
}

// A program is Heidenhain plain text when a line is a BEGIN PGM block by the block's frame rule,
// not when the words stand anywhere.
TEST(GcodeWords, PlainTextProgramByItsFrame) {
  const std::pair<std::string, bool> cases[] = {
      {"0 BEGIN PGM WELLE MM\n1 L X+5 FMAX\n2 END PGM WELLE MM", true},
      {"BEGIN PGM A MM\nL X+5 Z+2 FMAX\nEND PGM A MM\n", true},
      {"%\nO0001 (BEGIN PGM)\nG0 X0\n%", false},
      {"G0 X0 ; BEGIN PGM A MM\nG1 X5", false},
      {"N10 BEGIN PGM A MM", false},
      {"G0 X1\r\n  3 BEGIN PGM A MM\r\n", true},
      {"G0 X1\xe2\x80\xa8" "0 BEGIN PGM A MM", true},  // after a Unicode line separator
      {"G0 X1 BEGIN PGM BEGIN PGM\n(BEGIN PGM)", false},
      {"", false},
  };
  for (const auto& [code, plain] : cases) EXPECT_EQ(gcode_words::plain_text_program(code), plain) << code;
}

// The program an M98 calls and how often, as a Fanuc reads P and L; no call without M98 and P, nor
// in a macro call's arguments.
TEST(GcodeWords, SubprogramCalls) {
  const struct {
    const char* line;
    long long program, count;  // count -1: no call
  } cases[] = {
      {"M98 P100", 100, 1},       {"M98 P0100", 100, 1},      {"M98 P30100", 100, 3}, {"M98 P99990001", 1, 9999},
      {"M98 P100 L3", 100, 3},    {"M98 P12345 L2", 12345, 2}, {"M98 P100 L0", 100, 0}, {"N10 M98 P200 (BOHREN)", 200, 1},
      {"G1 X10 P100", 0, -1},     {"M98", 0, -1},             {"G65 P100 M98", 0, -1},
  };
  Block b;
  for (const auto& c : cases) {
    b.read(c.line);
    const auto call = b.call();
    ASSERT_EQ(call.has_value(), c.count >= 0) << c.line;
    if (!call) continue;
    EXPECT_EQ(call->program, c.program) << c.line;
    EXPECT_EQ(call->count, c.count) << c.line;
  }
  b.read("G91 G28 Z0 M99");
  EXPECT_TRUE(b.returns());
  EXPECT_TRUE(b.ends_program());
  EXPECT_EQ(b.distance(), 91);
  EXPECT_EQ(b.reference(), 28);
  b.read("M30");
  EXPECT_FALSE(b.returns());
  EXPECT_TRUE(b.ends_program());
}

// The lines in the order a control runs them: a called program after each call, as often as
// called, then the line after the call; after M30 a program already run by a call is passed over
// and one never called starts afresh.
TEST(GcodeWords, ProgramRunsLinesAsTheControlDoes) {
  const std::string code = "O1\nG0 X0\nM98 P100 L2\nG0 X5\nM30\nO100\nG0 X1\nM99\nO200\nG0 X2\nM99\n";
  gcode_words::ProgramRun run{nc_text::LineReader(code)};
  Block b;
  std::size_t line = 0;
  std::vector<std::size_t> order, fresh, again;
  while (run.next(b, line)) {
    order.push_back(line);
    if (run.fresh()) fresh.push_back(line);
    if (run.again()) again.push_back(line);
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 6, 7, 6, 7, 3, 4, 8, 9, 10}));
  EXPECT_EQ(fresh, std::vector<std::size_t>{8});
  EXPECT_EQ(again, (std::vector<std::size_t>{6, 7}));
  EXPECT_TRUE(run.notes().empty());
}

// A call that cannot run as written is named once for its line, however often it is met: a
// program that calls itself with repeats meets the depth on every run below it.
TEST(GcodeWords, ProgramRunNamesEachFailedCallOnce) {
  const std::string code =
      "O1\nM98 P100 L9999\nM98 P555 L3\nM30\nO100\nG91 G0 X1\nM98 P100 L9999\nM98 P555 L9999\nM99\n";
  gcode_words::ProgramRun run{nc_text::LineReader(code)};
  Block b;
  std::size_t line = 0, lines = 0;
  while (run.next(b, line)) ++lines;
  EXPECT_GT(lines, 100000u);
  std::vector<std::string> notes;
  for (const auto& n : run.notes()) notes.push_back(gcode_words::run_warning(n));
  EXPECT_EQ(notes, (std::vector<std::string>{"Zeile 7: " + gcode_words::too_deep(100, 4),
                                             "Zeile 8: " + gcode_words::missing_program(555),
                                             "Zeile 2: " + gcode_words::too_many_called(1'000'000)}));
}
