#pragma once
// Putting the drawn pieces end to start for cutter compensation: a DXF lists its entities in the
// order they were drawn, and an ARC always runs counter-clockwise, so a clockwise outline comes with
// its arcs backwards. Not for callers outside the CAD writer.
#include <cstddef>
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"

namespace werkkalk::cadnc {

/// Ends closer than this meet, as outlines are split where they do not.
inline constexpr double CHAIN_TOLERANCE = 1e-3;  // mm

/// The entities as paths the compensated tool can run. Each path starts with the lowest-numbered
/// piece not yet used, as drawn; at its end it takes the piece drawn next where that begins there,
/// else the lowest-numbered piece with an end there (turned round when it meets with its end);
/// when the end finds none, the path grows the same way before its start. A path whose pieces
/// run backwards for more of their drawn length than forwards is turned round whole, so that G41
/// and G42 keep the side of the way the outline is mostly drawn. A drawing whose outlines
/// already close, or that is one outline, comes back as it is, as does one too tangled to chain
/// within a bounded amount of work.
/// Throws ValueError naming both ends and the gap when two ends that meet nothing lie more than
/// CHAIN_TOLERANCE but less than the tool diameter `dia` apart (the two ends of a path that is one
/// straight line excepted): the compensated tool would run round one of them into the piece across
/// the gap.
/// `drawn`, where given, receives for each entity returned the index it was drawn at.
std::vector<Entity> chain_pieces(std::vector<Entity> entities, double dia, std::vector<std::size_t>* drawn = nullptr);

}  // namespace werkkalk::cadnc
