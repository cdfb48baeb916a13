#pragma once
// The words a control reads: an arc whose centre offset a control cannot read (a side bowed
// R20000) written as lines. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"

namespace werkkalk::cadnc {

/// Whether a control reads the centre offset of an arc starting at (x1, y1) about (cx, cy): I
/// and J of at most eight digits at four decimals.
bool readable_centre(const Entity& arc);

/// Most the lines an arc is written as lie off it, mm, where a control cannot read its centre.
inline constexpr double WORDS_AS_LINES = 0.001;

/// The path with every arc whose centre offset a control cannot read (a side bowed R20000)
/// written as lines within WORDS_AS_LINES of it.
std::vector<Entity> readable_words(std::vector<Entity> path);

}  // namespace werkkalk::cadnc
