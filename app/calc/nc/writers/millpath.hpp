#pragma once
// 2.5D milling operations built from workshop dimensions: face milling, rectangular and
// circular pockets, a pocket around a rectangular island and drilling on a bolt circle. The
// records are neutral mill operations that every mill post writes (render_mill). Origin: G54 in
// the stock centre, Z0 on the stock top, Z negative into the material.
#include <cstdint>
#include <utility>

#include "calc/nc/writers/postproc.hpp"

namespace werkkalk::millpath {

inline constexpr double SAFE_Z = 5.0;   // mm, clearance height of every operation
inline constexpr double R_PLANE = 2.0;  // mm, reference plane of drilling

/// Spindle speed (rev/min, integer part) and table feed (mm/min, 1 decimal) of a milling tool.
/// Throws "Werkzeug-Ø muss > 0 sein" for d ≤ 0.
std::pair<std::int64_t, double> feeds(double d, double vc, double fz, double teeth, double n_max = 24000);

/// Zig-zag rows over the whole stock, the tool running out beyond both ends. Throws ValueError
/// for d ≤ 0, stepover ≤ 0, allowance or ap ≤ 0, or a path past the program size limit.
postproc::MillPathOp face(double length, double width, double allowance, double d, double ap, double s, double f,
                          double stepover = 0.7);

/// Concentric rectangular rings from the centre out, an optional finishing ring at the wall.
/// Throws ValueError for a pocket not wider than the tool, a finishing allowance too large,
/// depth or ap ≤ 0.
postproc::MillPathOp rect_pocket(double cx, double cy, double length, double width, double depth, double d,
                                 double ap, double s, double f, double stepover = 0.6, double finish = 0.0);

/// Concentric full circles. Throws ValueError for a pocket not larger than the tool, a
/// finishing allowance too large, depth or ap ≤ 0.
postproc::MillPathOp circ_pocket(double cx, double cy, double dia, double depth, double d, double ap, double s,
                                 double f, double stepover = 0.6, double finish = 0.0);

/// Row-wise clearing around a rectangular island (lifted over it), then the wall and island
/// loops. Throws ValueError as rect_pocket, and for an island of size ≤ 0, outside the pocket,
/// touching its wall, or leaving a gap to the wall narrower than the tool.
postproc::MillPathOp rect_pocket_island(double cx, double cy, double length, double width, double depth,
                                        double icx, double icy, double ilen, double iwid, double d, double ap,
                                        double s, double f, double stepover = 0.6, double finish = 0.0);

/// Drilling positions on a circle, pecking when deeper than 4 × the drill Ø. Throws ValueError
/// for count < 1, bc_dia ≤ 0, drill_d ≤ 0, depth ≤ 0 or more holes than a pattern may hold.
postproc::MillDrillOp bolt_circle(double cx, double cy, double bc_dia, std::int64_t count, double start_deg,
                                  double drill_d, double depth, double s, double f);

}  // namespace werkkalk::millpath
