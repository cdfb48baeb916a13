#pragma once
// Arc fitting of the CAD writer: a run of short lines that meet nearly tangent (a circle or a
// spline exported as a polyline) is written as arcs, as CAM posts do, because a control with
// cutter compensation joins the offsets of such corners straight and cuts past them. Not for
// callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"
#include "calc/nc/cadnc_geometry.hpp"

namespace werkkalk::cadnc {

/// Most a fitted arc may lie past the lines it replaces, towards the material, mm: the rest of
/// the 0.005 mm a program may cut past the drawing is left to the words' rounding and to the
/// corners where fitted arcs meet.
inline constexpr double FIT_PAST = 0.002;
/// Most the points a fitted arc runs through (the corners of the lines, or their middles) may lie
/// off it on the tool's side, mm.
inline constexpr double FIT_OFF = 0.005;
/// Most stock a fitted arc may leave on the lines it replaces, mm: the chord tolerance a CAD
/// export draws a curve in. Facets farther off the arc than that are milled as facets.
inline constexpr double FIT_STOCK = 0.05;

/// The compensated path (tool on `side`, +1 left, radius r) with every run of lines whose
/// corners turn the same way, at least one by less than NEARLY_TANGENT and none by more than
/// twice that, written as the fewest arcs that keep within FIT_PAST, FIT_OFF and FIT_STOCK of
/// those lines, where the control's straight join of one of its nearly tangent corners would cut
/// more than MOST_JOIN_PAST past the drawing; every other run stays as drawn. A run turning away
/// from the tool is fitted through its corners, one turning towards it through the middles of its
/// lines (passing over a line much shorter than both beside it), so that the arc lies on the
/// tool's side of the lines; a run whose end pieces the corner beside it would swallow is fitted
/// with its end lines whole, else left as drawn. Every arc's I and J keep within the digits a
/// control reads. The path is returned unchanged where no arc is needed or fits.
std::vector<Entity> fit_arcs(const std::vector<Entity>& path, double side, double r);

/// Whether a control reads the centre offset of an arc starting at (x1, y1) about (cx, cy): I
/// and J of at most eight digits at four decimals.
bool readable_centre(const Entity& arc);

/// The centre of the circle through p, m and q; nothing where they lie on a line.
std::optional<Vec> circumcentre(Vec p, Vec m, Vec q);

/// The path (a loop where `loop`, the tool on `side`, +1 left) with each corner the control joins
/// straight more than MOST_JOIN_PAST past the drawing (less FIT_PAST into an arc curving towards
/// the tool, which the control runs as a spiral from the join) cut by a short line, in turns that it joins
/// within the rule: where no fitted arc took the corner in, the line lies within a micrometre of it,
/// or at an inner corner as far from it as keeps the tool off the piece after it.
std::vector<Entity> split_straight_joins(std::vector<Entity> path, bool loop, double side, double r);

/// Most the lines an arc is written as lie off it, mm, where a control cannot read its centre.
inline constexpr double WORDS_AS_LINES = 0.001;

/// The path with every arc whose centre offset a control cannot read (a side bowed R20000)
/// written as lines within WORDS_AS_LINES of it.
std::vector<Entity> readable_words(std::vector<Entity> path);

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
