#pragma once
// What a run of an outline asks of the compensated tool: an arc it has no offset along, the
// tightest inner round drawn in chords, a notch or neck it must form whole. Not for callers
// outside the CAD writer.
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/tool_reach.hpp"

namespace werkkalk::cadnc {

struct Reach;

/// The chords of the tightest inner round (a DXF arc as the reader gives it, turning towards the
/// tool) that one of the `count` entities from `at` belongs to; the tool may take them a few at a
/// time.
std::optional<ChordArc> inner_round(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop,
                                    double side);

/// The largest tool radius that runs along each of the `count` entities from `at` (round the end
/// of a loop), its inner corners with the entities about it included.
double largest_radius(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop, double side);

/// Whether the arc curves towards the tool with a radius not above the tool's: it has no offset.
bool no_offset(const Entity& e, double side, double r);

/// Whether what an outline left out into `reach` since its `left` entities (and took as arcs since
/// its `curves`) holds a round no path of the tool forms: an arc curving towards the tool no larger
/// than it, to be formed whole, or the chords of a smaller one.
bool unformed_round(const Reach& reach, std::size_t left, std::size_t curves, double side, double r);

/// Whether the `count` entities from `at` draw what the tool cannot make: an inner arc not larger
/// than the tool, chords of a smaller one, or a notch or neck (a corner in the run or at its ends
/// turning away from the tool). A corner merely sharper than the tool asks nothing of it: the
/// tool leaves its radius there.
bool asks_whole(const std::vector<Entity>& path, std::size_t at, std::size_t count, bool loop, double side, double r);

/// How the tool, compensated along `kept`, leaves the entities `gone`: the deepest it cuts past
/// them where its neighbours, run on, cross beyond them, with the most stock it leaves on them
/// anywhere (`formed`: the program without them still forms them) or only where `tool` reaches
/// them (else: it leaves no more than MOST_STOCK there, counted 0). Within MOST_FAULT it holds.
/// An answer past `above` may be only a bound past it: the walks stop there where they may.
double fault_left(const std::vector<Entity>& kept, const std::vector<Entity>& gone, double side, double r,
                  const ToolReach& tool, bool formed, double above = std::numeric_limits<double>::infinity());

}  // namespace werkkalk::cadnc
