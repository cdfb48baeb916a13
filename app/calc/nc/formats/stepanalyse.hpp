#pragma once
// Tool demand from a STEP file (ISO 10303-21) without a geometry kernel: the surface types of
// the boundary representation are counted (inner cylinders as hole candidates, cones, tori,
// free-form surfaces, spheres, planes), the stock size comes from all points, and the counts
// become a list of tool candidates. A candidate list, not a feature recognition: threads, fits
// and tolerances are not in STEP geometry, inside/outside rests on the faces' sense flags.
#include <cstddef>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::stepanalyse {

/// Largest text scanned, in characters.
inline constexpr std::size_t MAX_CHARS = 30'000'000;

/// The numbers of an argument text in the exchange file's grammar, in order:
///   [+-]? ( digits [. digits?] | . digits ) ( E [+-]? digits )?      (e or E)
/// so "1.E+01" is 10, "-2.5E-3" is -0.0025 and "0." is 0. Entity references ("#12"),
/// quoted texts, enumerations (".T.") and names are no numbers. A number past the double
/// range reads as ±inf; callers skip what is not finite. Never fails.
std::vector<double> numbers(std::string_view args);

/// StepAnalysis: {bbox, face_count, planes, freeform, holes, outer_cyl, cones, fillets, tools,
/// warnings}. One pass over the text for the entities, one for the points; the text is read in
/// place, never copied.
/// Throws ValueError for a text that is not STEP, longer than MAX_CHARS characters, or without
/// any ADVANCED_FACE, tested in that order.
Result analyse(std::string_view text);

}  // namespace werkkalk::stepanalyse
