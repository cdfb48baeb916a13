#pragma once
// The fixed cycles a program runs, counted as they run, for the tools that do not expand them:
// the cycle time names those it leaves out, the simulator those it does not draw. Whether a cycle
// runs on a block is the block's own rule (gcode_words::Block::runs_cycle).
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/nc/readers/gcode_words.hpp"

namespace werkkalk::nc_cycles {

/// Each cycle by name ("G81", "CYCLE81", "CYCL DEF 200") with how often it runs, in order of first run.
using Runs = std::vector<std::pair<std::string, long long>>;

/// Counts the runs block by block. A mill's fixed cycles (G73, G74, G76, G81–G89) are modal: each
/// block that positions while one is on runs it once more, until G80 or a motion code. A lathe's
/// G70–G76 run once per call, with the second block of a Fanuc two-block form (G71 U… R… / G71
/// P… Q…): the first only gives the parameters; its drilling cycles G81–G89 are modal as on a
/// mill. SINUMERIK runs a CYCLE… call once, or at every position after MCALL CYCLE… until MCALL
/// alone. Heidenhain runs the cycle of its last
/// CYCL DEF on CYCL CALL and on a block with M99, and on every positioning block after M89 (until
/// M99 or the next CYCL DEF).
class CycleRuns {
 public:
  explicit CycleRuns(bool lathe) : lathe_(lathe) {}

  /// One block that no tool skips (see Block::skipped).
  void block(const gcode_words::Block& b);

  Runs take() { return std::move(counts_); }

 private:
  void plain_text(const gcode_words::Block& b);
  void add(const std::string& name);

  bool lathe_;
  std::string modal_;          // the cycle each positioning block runs, "" when none
  std::string mcall_;          // the SINUMERIK cycle MCALL runs at each position, "" when none
  std::string defined_;        // Heidenhain's cycle of the last CYCL DEF, "" when none
  bool m89_ = false;           // Heidenhain's modal call is on
  Runs counts_;
  // Found by name: a program may call thousands of different CYCLE… names.
  std::unordered_map<std::string, std::size_t> index_;
};

/// The runs of a whole program, ISO or Heidenhain plain text, as its lines run
/// (gcode_words::ProgramRun): a cycle of a called program counts on every run of it.
Runs runs(std::string_view code);

/// "G71 ×1, G81 ×6": each cycle with how often it runs.
std::string runs_text(const Runs& runs);

}  // namespace werkkalk::nc_cycles
