#pragma once
// Small three-axis raster CAM: an STL model's top surface sampled into a height grid, the tool
// tip placed by an exact drop-cutter against the triangles at every grid point, cut as zig-zag
// rows (flat-end roughing levels, ball-nose finishing). Between grid points the rows are checked
// at sub-steps and get extra points where a straight move would cut into the part. Machining
// from above only. Paths are relative to the model's XY centre and its highest point
// (G54 = model centre, Z0 = top).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "calc/nc/shapes/dropcutter.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace werkkalk::cam3d {

inline constexpr std::size_t _MAX_TRIS = 200000;                // triangles per model
inline constexpr double _MAX_DILATION_OPS = 40000000;           // grid points × footprint offsets
inline constexpr double _MIN_STEP = 0.2;                        // mm, smallest grid step
inline constexpr std::int64_t MAX_GRID_POINTS = 4000000;        // nx·ny: bounds the grid's memory
inline constexpr std::int64_t MAX_FILL_WORK = 60000000;         // row and point tests of one sampling
inline constexpr double MAX_ROUGH_WORK = 40000000;              // roughing levels × grid points
inline constexpr double MAX_COORDINATE = 1e9;                   // mm, |x|, |y|, |z| of a vertex read

inline constexpr std::int64_t MAX_DROP_WORK = 150000000;        // triangle contacts of one tool's paths
// Drops at the grid points and the even checks between them of one tool's paths: the largest
// grid at the one check a move of its finest step gets (a coarse step takes up to seven).
inline constexpr double MAX_DROP_SAMPLES = 2.0 * MAX_GRID_POINTS;
// Every drop of one tool's paths: the points, all checks between them and the extra points where
// the heights bend. A move at a coarse step over narrow, steep features re-checks its halves for
// each point it gets, so a few triangles can ask for many drops per grid point.
inline constexpr std::int64_t MAX_DROPS = 4 * static_cast<std::int64_t>(MAX_DROP_SAMPLES);
inline constexpr double DROP_SUB_STEP = 0.125;                  // mm, largest check step along a move
inline constexpr double DROP_TOLERANCE = 0.003;                 // mm a move may pass below a checked height

using Vertex = dropcutter::Vertex;
using Triangle = dropcutter::Triangle;

/// Triangles of a binary or ASCII STL, in file order. Throws ValueError (German) for a binary
/// count that does not fit the size, more than _MAX_TRIS triangles, an unreadable or non-finite
/// coordinate, one beyond ±MAX_COORDINATE, or no triangle at all.
std::vector<Triangle> read_stl(std::string_view data);

/// Grid step (mm, 3 decimals): the wanted step or tool Ø/8, at least _MIN_STEP, grown by 1.5
/// until the dilation work and the grid fit their limits. Throws ValueError for a tool Ø ≤ 0
/// or no triangles.
double auto_step(const std::vector<Triangle>& tris, double tool_d, std::optional<double> wanted = std::nullopt);

/// The model's top surface on a regular grid: z[ix·ny + iy] at (x0 + ix·step, y0 + iy·step),
/// z_min where no triangle covers the point.
class Heightmap {
 public:
  /// Throws ValueError for no triangles, a step ≤ 0, a grid above MAX_GRID_POINTS, or a model
  /// whose sampling would exceed MAX_FILL_WORK (stacks of overlapping faces). Keeps the
  /// triangles for the drops: pass them with std::move where the caller is done with them.
  Heightmap(std::vector<Triangle> tris, double step);

  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z_min = 0, z_max = 0;
  double step = 0;
  std::int64_t nx = 0, ny = 0;
  double cx = 0, cy = 0;
  std::vector<double> z;

  double at(std::int64_t ix, std::int64_t iy) const { return z[static_cast<std::size_t>(ix * ny + iy)]; }

  /// Tool tip heights (same layout as z) that keep the whole cutter on or above every triangle
  /// (the exact contact height, never below z_min). Throws ValueError for a tool Ø ≤ 0, a
  /// cutter footprint above _MAX_DILATION_OPS, or more than MAX_DROP_WORK contacts.
  std::vector<double> tool_map(double tool_d, bool ball) const;

  /// The triangles, bucketed for drops.
  const dropcutter::Surface& surface() const { return *surface_; }

 private:
  std::shared_ptr<const dropcutter::Surface> surface_;
};

/// Flat-end roughing, one record per Z level from the top down, leaving `allowance` above the
/// exact flat-end contact height at every point and along every move (within DROP_TOLERANCE
/// plus the 3-decimal rounding at the checked sub-steps). Throws
/// ValueError for a tool Ø ≤ 0, ap ≤ 0, a negative allowance, a dilation too large, levels ×
/// grid points above MAX_ROUGH_WORK, grid points × their checks above MAX_DROP_SAMPLES, more than
/// `max_drops` drops or MAX_DROP_WORK contacts, or a program past postproc::MAX_PROGRAM_LINES.
std::vector<postproc::MillPath3dOp> rough_paths(const Heightmap& hm, double tool_d, double ap, double allowance,
                                                double s, double f, std::int64_t max_drops = MAX_DROPS);

/// Ball-nose finishing rows on the exact tool heights, checked between grid points as the
/// roughing. Throws ValueError as rough_paths.
postproc::MillPath3dOp finish_path(const Heightmap& hm, double tool_d, double s, double f,
                                   std::int64_t max_drops = MAX_DROPS);

}  // namespace werkkalk::cam3d
