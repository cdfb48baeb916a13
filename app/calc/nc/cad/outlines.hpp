#pragma once
// Where the program enters each outline and which way it runs it, for the 2D-CAD page to mark
// before the user picks G41 or G42. Not for callers outside the CAD writer.
#include <cstddef>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/leads.hpp"

namespace werkkalk::cadnc {

/// The outlines a program runs: the pieces as it takes them (chained with compensation), each
/// outline's first piece among them, and each outline's path as planned, from where the tool
/// enters it.
struct Ran {
  std::vector<Entity> pieces;
  std::vector<std::size_t> drawn;   // for each piece, its index as drawn
  std::vector<std::size_t> firsts;  // for each outline, its first piece
  std::vector<Outline> outlines;
};

/// The program of `job` as `generate` writes it, without searching for a cutter where it is
/// refused; `ran` receives its outlines. Throws as `generate`.
std::string written_program(const Result& job, Ran& ran);

/// The outlines as the pieces `sent` stand, chained where `compensated`, each path from its
/// first piece: where no program is written, they are what the page can show.
Ran as_chained(const std::vector<Entity>& sent, bool compensated);

/// The page's marks of what the program runs: [{element (the drawn piece, from 1, where the
/// tool enters), x, y (where it enters), way ("ccw", "cw" or "open"), dx, dy (the way there)}].
Result marks_of(const Ran& ran);

}  // namespace werkkalk::cadnc
