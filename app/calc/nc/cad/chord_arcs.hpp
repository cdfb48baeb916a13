#pragma once
// Chords of an exported arc: a run of lines whose corners lie on one circle, and whether they
// stand for that arc in a program. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

/// How far corners may lie off the arc they are taken as chords of, mm: the rounding of a page's
/// or an upload's coordinates.
inline constexpr double CHORD_ON_ARC = 5e-4;

/// A run of lines whose corners lie on one circle, as an export draws an arc: `count` lines from
/// `at` (round the end of a loop) and the arc through their corners.
struct ChordArc {
  std::size_t at, count;
  Entity arc;
};

/// The longest run of at least two lines about the line `index` (it included), each turning the
/// same way from the one before by at most 45°, whose corners lie within CHORD_ON_ARC of one
/// circle; nothing where there is none or the run is the whole loop.
std::optional<ChordArc> chords_of_arc(const std::vector<Entity>& path, std::size_t index, bool loop);

/// Whether the chords stand for their arc in a program with the tool on `side` (+1 left): a
/// control reads its words, and the arc keeps within FIT_PAST of every chord where it bulges
/// into the material (it curves towards the tool), within MOST_JOIN_PAST where it leaves stock.
bool stands_for_arc(const ChordArc& chords, const std::vector<Entity>& path, double side);

}  // namespace werkkalk::cadnc
