#pragma once
// The paths chaining builds of the drawn pieces, each piece with the index it was drawn at, and
// the settling of the way each runs. Shared by the chaining and the outline ways; not for callers
// outside the CAD writer.
#include <cstddef>
#include <deque>
#include <vector>

#include "calc/nc/cad/chain.hpp"
#include "calc/nc/cad/drawing.hpp"

namespace werkkalk::cadnc {

// Lookups of end points a drawing may cost before it is left in the order drawn: adversarial
// files pile thousands of ends just beyond the tolerance of one another.
constexpr std::size_t WORK_BUDGET = 4000000;

struct Point {
  double x, y;
};
Point start_of(const Entity& e);
Point end_of(const Entity& e);
double dist(Point a, Point b);

struct OutOfWork {};

// A path as pieces with the index each was drawn at.
struct Path {
  std::deque<Entity> pieces;
  std::deque<std::size_t> drawn;
  bool closed() const { return dist(start_of(pieces.front()), end_of(pieces.back())) <= CHAIN_TOLERANCE; }
};

void turn_round(Path& path);

// The pieces as paths, as `chain_pieces` takes them (its ways not yet settled). Throws OutOfWork.
std::vector<Path> build_paths(const std::vector<Entity>& entities, std::size_t& work);

// The way of each path. Where all its pieces agree, it runs as they run. Where they run against
// each other the drawing gives no way: a closed path runs counter-clockwise, and clockwise where
// it lies inside an odd number of other closed paths (an island), so that the tool left of the
// path (G41) cuts a pocket inside and its islands outside; an open one runs as its first piece
// listed was drawn. A closed path all of whose pieces are `wayless` (a file gave them none, though
// each runs some way) is settled as one whose pieces run against each other.
void settle_ways(std::vector<Path>& paths, const std::vector<Entity>& entities, std::size_t& work,
                 const std::vector<char>* wayless = nullptr);

// Which of the drawn pieces to turn round so that every closed outline made only of `wayless`
// pieces runs as `settle_ways` runs it; the others are left as drawn.
std::vector<char> turned_for_ways(const std::vector<Entity>& entities, const std::vector<char>& wayless);

}  // namespace werkkalk::cadnc
