#pragma once
// Arc fitting of the CAD writer: a run of short lines that meet nearly tangent (a circle or a
// spline exported as a polyline) is written as arcs, as CAM posts do, because a control with
// cutter compensation joins the offsets of such corners straight and cuts past them. Not for
// callers outside the CAD writer.
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"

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
/// those lines. A run turning away from the tool is fitted through its corners, one turning
/// towards it through the middles of its lines, so that the arc lies on the tool's side of the
/// lines. The path is returned unchanged where no arc fits.
std::vector<Entity> fit_arcs(const std::vector<Entity>& path, double side, double r);

}  // namespace werkkalk::cadnc
