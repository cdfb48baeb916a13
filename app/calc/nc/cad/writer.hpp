#pragma once
// Room cad/, the CAD writer: a drawn job checked, compensated, replayed and written as one program.
// Uses the rooms shared/ and writers/; beside them calc/common/.

// The 2D-CAD page's drawing (lines, arcs, drilling points) as one ISO milling program:
// contour milling in depth layers, optionally with G41/G42 entered and left on a tangent, then
// drilling with G81/G83. The start block states millimetres, absolute, the work offset G54, XY plane
// and feed per minute.
#include <cstddef>
#include <string>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::cadnc {

inline constexpr double SAFE_Z = 5.0;  // mm: clearance, length-compensation height and R plane

/// Most depth layers a contour is milled in; a smaller step is refused.
inline constexpr long MAX_LAYERS = 10000;
/// Largest program written, in lines.
inline constexpr long MAX_LINES = 1000000;

/// `job` is a CadncJob: {contour: [entities], drills: [{x, y}], params: {...}}, each part optional.
/// Returns the program, lines joined by "\n", no line feed after the last "%". The dialect
/// parameter has no effect: the program is always ISO.
/// A compensated pocket too small for a lead beside its wall is entered from the centre of the
/// largest circle inside it; it needs room of half the tool radius around the tool there.
/// With compensation, pieces of an outline on one line (or arcs on one circle) are joined first,
/// chords of one arc that the tool cannot run along as drawn are written as that arc, runs of
/// short lines that meet nearly tangent are written as arcs where the control's straight joins
/// of their corners would cut past the drawing, and the program is replayed as a control's
/// cutter compensation runs it before it is handed out.
/// Throws ValueError for an unreadable coordinate or parameter, a depth, step or feed that is not
/// a positive finite number, too many layers or lines, a compensated outline with no room for a
/// lead that keeps off the drawing (naming its first element), an element the compensated tool
/// cannot reach (a piece its inner corners swallow, an inner arc not larger than the tool) unless
/// the program without it still forms it (a run of such pieces, an inner round drawn as chords or
/// a notch narrower than the tool, named whole with the cutter that runs along it), a replay that
/// cuts more than 0.005 mm past the drawing (naming the outline where nearly tangent corners the
/// control joins straight cut it, else the element) or that a control refuses (naming the
/// element), or a job of the wrong shape.
std::string generate(const Result& job);

/// Where the program enters each outline of the job's contour and which way it runs it, for the
/// page to mark: [{element (the drawn piece entered on, from 1), x, y, way ("ccw", "cw" or "open"),
/// dx, dy (the way there)}], from the program `generate` writes for the job's cutter and
/// compensation: with compensation where the lead-in ends, without where the tool plunges. Where
/// that program is refused, the outlines as it would take the pieces (chained with
/// compensation), each from its first, as is a compensated drawing of more than 2000 pieces.
/// ValueError as `generate` for an unreadable contour.
Result outlines(const Result& job);

/// A contour read from a file that gives the pieces at the indices `wayless` no way of their own
/// (a DXF's ARC always runs counter-clockwise), with every closed outline made only of such pieces
/// running as the writer runs an outline whose pieces run against each other: counter-clockwise,
/// clockwise where it lies inside an odd number of other closed outlines (an island), so that G41
/// cuts a round boss outside like any other island. The pieces keep their places in the list; a
/// turned one has its ends swapped and its sense flipped. A contour the writer refuses to read
/// comes back as it is.
Result with_ways(const Result& contour, const std::vector<std::size_t>& wayless);

}  // namespace werkkalk::cadnc
