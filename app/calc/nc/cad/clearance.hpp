#pragma once
// How much room the tool has among the drawn pieces: the distance to the nearest wall, asked of many
// points, and the largest circle inside a closed outline. Not for callers outside the CAD writer.
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

/// Distance from p to the nearest of `walls`.
double clearance(const std::vector<Entity>& walls, Vec p);

/// `walls` in blocks of neighbouring pieces with the box about each: clearance() asked of many
/// points measures only the blocks that may lie nearer than the nearest found, to the same result.
class Walls {
 public:
  explicit Walls(const std::vector<Entity>& walls);
  double clearance(Vec p) const;

 private:
  struct Box {
    double x0, y0, x1, y1;
    void take(double x, double y);
    double gap2(Vec p) const;  // the least distance from p to the box, squared
  };
  struct Block {
    std::size_t from, to;
    Box box;
  };
  const std::vector<Entity>& walls_;
  std::vector<Box> boxes_;  // each wall's
  std::vector<ArcShape> arcs_;  // each wall's, where it is an arc
  std::vector<Block> blocks_;
  mutable std::vector<double> gaps_;  // each block's least distance from the point asked, squared
};

struct Circle {
  Vec centre;
  double radius;
  double bound;  // the largest radius one may still have where the probes ran out first; else radius
};

/// Most points the search for the largest circle probes, and most distances it computes: an
/// outline of many pieces is searched less finely.
inline constexpr int CIRCLE_PROBES = 20000;
inline constexpr double CIRCLE_COST = 1e7;

/// The largest circle inside the closed outline and clear of `walls`; nothing when the outline
/// encloses no room. With `enough`, the search stops at the first circle of that radius, and
/// where it finds there is none, says so by a bound below it (the radius found may then be 0 or
/// less). `work`, where given, gains the distances it computed.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls,
                                     double enough = std::numeric_limits<double>::infinity(), double* work = nullptr);

}  // namespace werkkalk::cadnc
