#pragma once
// The corners a control with cutter compensation joins straight past the drawing, each cut by a
// short line in turns it joins within the rule. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// The path (a loop where `loop`, the tool on `side`, +1 left) with each corner the control joins
/// straight more than MOST_JOIN_PAST past the drawing (less FIT_PAST into an arc curving towards
/// the tool, which the control runs as a spiral from the join) cut by a short line, in turns that it joins
/// within the rule: where no fitted arc took the corner in, the line lies within a micrometre of it,
/// or at an inner corner as far from it as keeps the tool off the piece after it.
std::vector<Entity> split_straight_joins(std::vector<Entity> path, bool loop, double side, double r);

}  // namespace werkkalk::cadnc
