#include "calc/nc/readers/nc_cycles.hpp"

#include <fmt/format.h>

#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::nc_cycles {

using gcode_words::Block;

void CycleRuns::block(const Block& b) {
  if (b.dialect == gcode_words::Dialect::plain_text) {
    plain_text(b);
    return;
  }
  const bool mcall = b.modal_call;
  if (!b.cycle.empty()) {
    if (mcall) {
      mcall_ = b.cycle;
    } else {
      add(b.cycle);
    }
    return;
  }
  if (mcall) {
    mcall_.clear();
    return;
  }
  // A frame or a fixed point names no cycle code of its own: SINUMERIK's G74 X1=0 goes to the
  // reference point, no tapping cycle.
  if (b.moves_nothing()) return;
  // Positions under MCALL run its cycle, with or without a motion code.
  if (!mcall_.empty() && b.runs_modal_call()) add(mcall_);
  b.each_g([&](long long n) {
    if (n == 80 || (n >= 0 && n <= 3)) {
      modal_.clear();
    } else if ((lathe_ && n >= 81 && n <= 89) || (!lathe_ && gcode_words::fixed_cycle(n))) {
      modal_ = fmt::format("G{}", n);
    }
  });
  if (const int turning = b.lathe_cycle(lathe_)) {
    // A two-block form runs with its second block: the first only gives the parameters.
    if (!b.lathe_cycle_parameters(lathe_)) add(fmt::format("G{}", turning));
    return;
  }
  if (!modal_.empty() && b.runs_cycle(lathe_)) add(modal_);
}

void CycleRuns::plain_text(const Block& b) {
  if (b.cycle_def) {
    defined_ = b.cycle;
    m89_ = false;
    return;
  }
  if (defined_.empty()) return;
  if (b.cycle_call || b.has_m(99)) {
    add(defined_);
    m89_ = false;
  } else if (b.has_m(89)) {
    add(defined_);
    m89_ = true;
  } else if (m89_ && b.positions()) {
    add(defined_);
  }
}

void CycleRuns::add(const std::string& name) {
  const auto [it, fresh] = index_.try_emplace(name, counts_.size());
  if (fresh) {
    counts_.emplace_back(name, 1);
  } else {
    ++counts_[it->second].second;
  }
}

Runs runs(std::string_view code) {
  const bool plain = gcode_words::plain_text_program(code);
  const auto dialect = plain ? gcode_words::Dialect::plain_text : gcode_words::Dialect::iso;
  CycleRuns cycles(!plain && gcode_words::lathe_program(code));
  Block b;
  // Called programs run where they are called, as often as they are called.
  gcode_words::ProgramRun run(nc_text::LineReader(code), dialect);
  std::size_t line = 0;
  while (run.next(b, line)) {
    if (!b.skipped()) cycles.block(b);
  }
  return cycles.take();
}

std::string runs_text(const Runs& runs) {
  std::string list;
  for (const auto& [name, count] : runs) {
    if (!list.empty()) list += ", ";
    list += fmt::format("{} ×{}", name, count);
  }
  return list;
}

}  // namespace werkkalk::nc_cycles
