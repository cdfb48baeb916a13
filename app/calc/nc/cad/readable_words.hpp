#pragma once
// The words a control reads: an arc whose centre offset a control cannot read (a side bowed
// R20000) written as lines. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// Whether a control reads the centre offset of an arc starting at (x1, y1) about (cx, cy): I
/// and J of at most eight digits at four decimals.
bool readable_centre(const Entity& arc);

/// Most the lines an arc is written as lie off it, mm, where a control cannot read its centre.
inline constexpr double WORDS_AS_LINES = 0.001;

/// The path with every arc whose centre offset a control cannot read (a side bowed R20000)
/// written as lines within WORDS_AS_LINES of it.
std::vector<Entity> readable_words(std::vector<Entity> path);

/// The arc as readable_words writes it; with `long_ends` its first and last lines as long as
/// WORDS_AS_LINES allows and the rest even between them, so that an inner corner beside it takes
/// less than the whole of its end line.
std::vector<Entity> arc_as_lines(const Entity& arc, bool long_ends);

/// The path with each arc whose centre a control cannot read, where an inner corner beside it
/// takes the whole of an end line readable_words writes it as, written as lines with long ends:
/// the corner takes part of them, and the tool (on `side`, +1 left, radius r) runs along each.
std::vector<Entity> with_long_ends(std::vector<Entity> path, double side, double r);

}  // namespace werkkalk::cadnc
