#pragma once
// Putting the drawn pieces end to start for cutter compensation: a DXF lists its entities in the
// order they were drawn, and an ARC always runs counter-clockwise, so a clockwise outline comes with
// its arcs backwards. Not for callers outside the CAD writer.
#include <cstddef>
#include <vector>

#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// Ends closer than this meet, as outlines are split where they do not.
inline constexpr double CHAIN_TOLERANCE = 1e-3;  // mm

/// The entities as paths the compensated tool can run. Each path starts with the lowest-numbered
/// piece not yet used, as drawn; at its end it takes the piece drawn next where that begins there,
/// else the lowest-numbered piece with an end there (turned round when it meets with its end);
/// when the end finds none, the path grows the same way before its start. A path whose pieces all
/// run one way runs that way. Where they run against each other (a DXF's ARCs always run
/// counter-clockwise, its LINEs as they were clicked) the drawing gives no way, and neither the
/// listing nor the pieces' lengths decide: a closed path runs counter-clockwise, clockwise where it
/// lies inside an odd number of other closed paths (an island), so that G41 cuts a pocket inside
/// and its islands outside; an open one runs as its first piece listed was drawn. A drawing whose outlines
/// already close, or that is one outline, comes back as it is, as does one too tangled to chain
/// within a bounded amount of work.
/// Throws ValueError naming both ends and the gap when two ends that meet nothing lie more than
/// CHAIN_TOLERANCE but less than the tool diameter `dia` apart (the two ends of a path that is one
/// straight line excepted): the compensated tool would run round one of them into the piece across
/// the gap.
/// `drawn`, where given, receives for each entity returned the index it was drawn at.
std::vector<Entity> chain_pieces(std::vector<Entity> entities, double dia, std::vector<std::size_t>* drawn = nullptr);

}  // namespace werkkalk::cadnc
