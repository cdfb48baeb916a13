#pragma once
// Arc fitting of the CAD writer: a run of short lines that meet nearly tangent (a circle or a
// spline exported as a polyline) is written as arcs, as CAM posts do, because a control with
// cutter compensation joins the offsets of such corners straight and cuts past them. Not for
// callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/chord_arcs.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/readable_words.hpp"
#include "calc/nc/cad/straight_joins.hpp"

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

/// The centre of the circle through p, m and q; nothing where they lie on a line.
std::optional<Vec> circumcentre(Vec p, Vec m, Vec q);

}  // namespace werkkalk::cadnc
