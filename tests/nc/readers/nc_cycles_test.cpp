// The cycles a program runs, for the cycle time and the simulator: counted by the block's own
// rule, in either dialect.
#include "calc/nc/readers/nc_cycles.hpp"

#include <gtest/gtest.h>

#include <string>

#include "calc/nc/readers/gcode_parser.hpp"

using namespace werkkalk;
using nc_cycles::Runs;

// Heidenhain runs the cycle of its last CYCL DEF on CYCL CALL, on a block with M99 and, after
// M89, on every block that positions until M99 or the next definition.
TEST(NcCycles, PlainTextRuns) {
  const std::pair<const char*, Runs> cases[] = {
      {"0 BEGIN PGM B MM\n1 CYCL DEF 200 BOHREN ~\n  Q200=+2 ~\n  Q201=-15\n2 L X+40 Y+0 R0 FMAX M99\n"
       "3 L X+20 Y+34.641 R0 FMAX M99\n4 L Z+50 R0 FMAX\n5 END PGM B MM",
       {{"CYCL DEF 200", 2}}},
      {"0 BEGIN PGM B MM\n1 CYCL DEF 203 UNIVERSAL-BOHREN\n2 L X+0 Y+0 R0 FMAX\n3 CYCL CALL\n"
       "4 CYCL DEF 200 BOHREN\n5 L X+10 R0 FMAX M89\n6 L X+20\n7 L X+30 M99\n8 L X+40\n9 END PGM B MM",
       {{"CYCL DEF 203", 1}, {"CYCL DEF 200", 3}}},
      {"0 BEGIN PGM B MM\n1 L X+10 R0 FMAX M99\n2 CYCL CALL\n3 END PGM B MM", {}},  // nothing defined, nothing run
  };
  for (const auto& [code, runs] : cases) EXPECT_EQ(nc_cycles::runs(code), runs) << code;
  EXPECT_EQ(nc_cycles::runs_text({{"CYCL DEF 200", 6}, {"G81", 1}}), "CYCL DEF 200 ×6, G81 ×1");
}

// The backplot marks a hole where a fixed cycle by G code runs; every other cycle it names as not
// drawn, with its runs.
TEST(NcCycles, CyclesTheBackplotDoesNotDraw) {
  const std::pair<const char*, Runs> cases[] = {
      {"G17\nG81 X0 Y0 Z-5 R2 F100\nX10\nG80", {}},
      {"G17 G90\nMCALL CYCLE81(5,0,2,-15)\nG0 X40 Y0\nX20 Y34.641\nTRANS X5\nX-20 Y34.641\nMCALL\nG0 Z50",
       {{"CYCLE81", 3}}},
      {"G18\nG71 U2 R0.5\nG71 P10 Q20 U0.4 W0.1 F0.3\nN10 G0 X20\nN20 G1 Z-10\nG70 P10 Q20", {{"G71", 1}, {"G70", 1}}},
      {"0 BEGIN PGM B MM\n1 CYCL DEF 200 BOHREN\n2 L X+40 Y+0 R0 FMAX M99\n3 END PGM B MM", {{"CYCL DEF 200", 1}}},
  };
  for (const auto& [code, runs] : cases) EXPECT_EQ(gcode_parser::undrawn_cycles(code), runs) << code;
}
