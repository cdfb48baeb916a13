#pragma once
// The CAD writer's compensation replay: the tool centre's path through a contour program as a
// control with cutter compensation runs it, the blocks such a control refuses, and how far the
// path cuts past the drawing or leaves stock on it. Not for callers outside the CAD writer and
// its tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

/// The refusal of a drawing too large for the replay to check.
inline constexpr const char* TOO_LARGE_TO_CHECK =
    "Kontur zu groß für die Prüfung der Radiuskorrektur — Kontur teilen oder ohne Radiuskorrektur ausgeben.";

/// The refusal of a drawing too large for the replay to check, told by its type.
class TooLargeToCheck : public ValueError {
 public:
  TooLargeToCheck() : ValueError(TOO_LARGE_TO_CHECK) {}
};

/// A straight or circular piece of the drawing or of the tool centre's path, at height z.
struct Piece {
  bool arc;
  Vec a, b, c;  // start, end, centre
  bool ccw;
  double z;
};

/// The drawn entity as a piece at height 0.
Piece piece_of(const Entity& e);

/// A block a control with cutter compensation refuses, and a point of the move it refuses.
struct Refusal {
  enum Kind { SMALL_ARC, SWALLOWED, NEVER_MEET } kind;
  Vec at;
};

/// A corner the control joins straight because it turns less than NEARLY_TANGENT: where it
/// lies in the program, and the compensated stretch (from 0, in program order) it lies in.
struct StraightJoin {
  Vec at;
  std::size_t stretch;
};

struct Replay {
  std::vector<Piece> path;  // the tool centre's path, every height
  std::vector<Refusal> refusals;
  std::vector<StraightJoin> straight;
};

/// The tool centre's path through a contour program of this writer for a tool of radius r: each
/// compensated move offset by r to its side; an inner corner cut where the offset moves cross,
/// an outer one rolled round on an arc about the corner; at a corner of either kind that turns
/// less than NEARLY_TANGENT the next move runs straight on from where this one's offset ends.
/// The move that switches compensation on runs from where the tool stands to where its own
/// offset meets that of the next move; the last move ends square to its end, and the tool goes
/// straight on to where G40 sends it.
Replay replay(const std::string& program, double r);

/// The tool centre's path along the moves compensated by r to `side` (+1 left), as `replay` runs
/// them between the offsets of the first move's start and the last one's end; nothing where a
/// control refuses a block.
std::optional<std::vector<Piece>> centre_path(const std::vector<Piece>& moves, int side, double r);

/// The piece's shape as distance() finds it, found once for a piece measured from many points.
/// All 0 for a line.
ArcShape shape_of(const Piece& p);
/// distance(q, p) with the piece's shape found before: the same to the bit.
double distance(Vec q, const Piece& p, const ArcShape& shape);
/// Whether the arc lies clearly farther than d from q (arc_beyond); false for a line.
bool beyond(Vec q, const Piece& p, const ArcShape& shape, double d);

/// Finds the drawn pieces near a point: a grid of cells each listing the pieces that come
/// within `reach` of it, so a query reads a few pieces however large the drawing.
class NearPieces {
 public:
  /// Throws TOO_LARGE_TO_CHECK where the pieces' extent or a piece's length passes the range of
  /// a double.
  NearPieces(const std::vector<Piece>& pieces, double reach);
  /// The distance to the nearest piece and its index; `reach` and no index when none is nearer.
  /// Makes and keeps the lists it reads: one thread at a time.
  std::pair<double, std::optional<std::size_t>> nearest(Vec p) const;
  /// The pieces read so far: by queries, and to make the lists they read.
  double work() const { return work_; }
  /// The first and last of the points i/n of `p` (i from 0 to n) that may lie on the lists' grid:
  /// those before and after lie off it, where `nearest` finds nothing. Empty where lo > hi.
  std::pair<int, int> on_grid(const Piece& p, int n) const;
  /// The fewest pieces `nearest` reads at a point within `off` of p where no piece lies nearer than
  /// `least`: every piece listed nearer its cell's centre than that and half the cell's diagonal.
  double least_read(Vec p, double off, double least) const;
  /// Most pieces one query may read: all of them, and the lists of every cell they are walked
  /// through.
  double most_read() const { return static_cast<double>(pieces_.size() + home_.size()); }

 private:
  // A piece listed in a cell, with its distance from the cell's centre: each list is sorted by
  // it, so a query stops where no piece further down can be nearer.
  struct Listed {
    double from_centre;
    std::uint32_t piece;
  };
  // The list of a cell, made when a query reads it: a path crosses a few of the cells along a
  // drawing, and lists of every cell would cost more than all queries together.
  std::span<const Listed> listed(std::size_t ix, std::size_t iy) const;

  const std::vector<Piece>& pieces_;
  std::vector<ArcShape> shapes_;  // each piece's, for distance()
  double reach_, cell_ = 1, x0_ = 0, y0_ = 0;
  std::size_t nx_ = 0, ny_ = 0;
  std::ptrdiff_t span_ = 0;  // cells from a walked point whose lists hold its piece
  // The pieces walked through each cell: cell k's from home_[home_at_[k]] to home_[home_at_[k + 1]].
  std::vector<std::uint32_t> home_at_, home_;
  // The lists last made, one slot for each cell of a block of BLOCK × BLOCK: a path reads one cell
  // after another, so a list is rarely made twice, and the memory stays that of a few lists.
  static constexpr std::size_t BLOCK = 8;
  struct Slot {
    std::size_t cell = SIZE_MAX;
    std::vector<Listed> list;
  };
  mutable std::vector<Slot> slots_;
  // Per piece, the number of the list that took it last; lists are numbered as they are made.
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t lists_made_ = 0;
  mutable double work_ = 0;
};

/// Most pieces one gouge or stock_on may read: a second or so. Thousands of pieces crowded within
/// the tool's reach of each other make every point tested read all of them; such a drawing is
/// refused with TOO_LARGE_TO_CHECK rather than checked for minutes.
inline constexpr double MOST_CHECK_WORK = 5e7;

/// The deepest cut of the path below the top past the drawing, where it is, and the drawn piece
/// it cuts into.
struct Gouge {
  double depth = 0;
  Vec at{0, 0};
  std::optional<std::size_t> piece;
};
/// With `above`, the walk may stop once the depth passes it (the depth is then only a bound), where
/// the whole walk could not pass MOST_CHECK_WORK: the answer is the same either way.
Gouge gouge(const std::vector<Piece>& drawing, const std::vector<Piece>& path, double r,
            double above = std::numeric_limits<double>::infinity());
/// Whether gouge(drawing, path, r) passes MOST_CHECK_WORK for any path that runs through a point
/// within `off` of each of `points` (each a point it tests: the end of a piece) and cuts no more
/// than MOST_FAULT past the drawing there: judged before the path is made.
bool gouge_passes_work(const std::vector<Piece>& drawing, const std::vector<Vec>& points, double off, double r);

/// The most stock the path below the top leaves on the drawn pieces: how much farther than r
/// their farthest point lies from the tool centre; where `counts` is given, only at the points
/// of a piece (by index) it holds.
double stock_on(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r,
                const std::function<bool(std::size_t, Vec)>& counts = {},
                double above = std::numeric_limits<double>::infinity());
/// stock_on without and with `counts`, in one walk.
/// With `above`, as gouge: the walk may stop once the stock where `counts` passes it.
std::pair<double, double> stock_on_both(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r,
                                        const std::function<bool(std::size_t, Vec)>& counts,
                                        double above = std::numeric_limits<double>::infinity());

/// The points gouge and stock_on test along a piece: its work.
double samples(const Piece& p);

double length(const Piece& p);
/// The square of the distance from q to the straight piece (inline: the check asks it millions
/// of times).
inline double distance2_to_line(Vec q, const Piece& p) {
  const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((q.x - p.a.x) * dx + (q.y - p.a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  const double ox = q.x - (p.a.x + t * dx), oy = q.y - (p.a.y + t * dy);
  return ox * ox + oy * oy;
}
Vec point_at(const Piece& p, double t);
/// point_at of one piece at many t: an arc's start angle, sweep and radius found once.
class PointsAt {
 public:
  explicit PointsAt(const Piece& p);
  Vec operator()(double t) const;

 private:
  const Piece& p_;
  double a0_ = 0, sweep_ = 0, r_ = 0;
};
Vec tangent(const Piece& p, double t);
double distance(Vec q, const Piece& p);

}  // namespace werkkalk::cadnc
