// Chords of an exported arc at the edges of what counts as one: a corner just within or just past
// the band about the circle, chords turning by just under or just over 45°.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cad/chord_arcs.hpp"

using namespace werkkalk::cadnc;

namespace {

// Lines through the corners at these angles (radians) on a circle of radius 10 about the origin,
// the corner `moved` moved out from the centre by `by`, between a line in from the centre and one
// out from the last corner, which turn too far to be chords.
std::vector<Entity> chords(const std::vector<double>& angles, std::size_t moved = 0, double by = 0) {
  std::vector<double> x, y;
  for (std::size_t k = 0; k < angles.size(); ++k) {
    const double r = 10 + (k == moved ? by : 0);
    x.push_back(r * std::cos(angles[k]));
    y.push_back(r * std::sin(angles[k]));
  }
  std::vector<Entity> path = {{true, false, true, 0, 0, x.front(), y.front(), 0, 0}};
  for (std::size_t k = 0; k + 1 < angles.size(); ++k) path.push_back({true, false, true, x[k], y[k], x[k + 1], y[k + 1], 0, 0});
  path.push_back({true, false, true, x.back(), y.back(), 2 * x.back(), 2 * y.back(), 0, 0});
  return path;
}

TEST(CadncChordArcs, ACornerCountsOnTheArcJustWithinTheBandAndNotJustPastIt) {
  // Seven corners 10° apart; the third (neither end nor middle, which fix the circle) moved.
  std::vector<double> angles;
  for (int k = 0; k <= 6; ++k) angles.push_back(k * std::numbers::pi / 18);
  const struct {
    double by;
    bool whole;
  } cases[] = {
      {CHORD_ON_ARC - 1e-7, true},  {-(CHORD_ON_ARC - 1e-7), true},  {CHORD_ON_ARC - 1e-9, true},
      {-(CHORD_ON_ARC - 1e-9), true}, {CHORD_ON_ARC + 1e-9, false}, {-(CHORD_ON_ARC + 1e-9), false},
      {CHORD_ON_ARC + 1e-7, false}, {-(CHORD_ON_ARC + 1e-7), false}, {0.1, false},
  };
  for (const auto& c : cases) {
    const auto found = chords_of_arc(chords(angles, 2, c.by), 1, false);
    EXPECT_EQ(found && found->at == 1 && found->count == 6, c.whole) << "moved by " << c.by;
  }
}

TEST(CadncChordArcs, ChordsTurningByMoreThanAnEighthOfATurnAreNoArc) {
  const double eighth = std::numbers::pi / 4;
  const struct {
    double turn;
    bool found;
  } cases[] = {
      {eighth - 1e-6, true}, {eighth - 1e-8, true}, {eighth + 5e-10, true}, {eighth + 2e-9, false}, {eighth + 1e-6, false},
      {5e-10, false},
  };
  for (const auto& c : cases) {
    const auto found = chords_of_arc(chords({0, c.turn, 2 * c.turn, 3 * c.turn}), 2, false);
    EXPECT_EQ(found && found->at == 1 && found->count == 3 && !found->arc.cw, c.found) << "turning by " << c.turn;
  }
}

}  // namespace
