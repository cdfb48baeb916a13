// Exact cutter contact heights on the small models of cam_models.hpp, known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/nc/cam3d.hpp"
#include "calc/nc/dropcutter.hpp"
#include "support/cam_models.hpp"

namespace c3 = werkkalk::cam3d;

namespace {

using namespace werkkalk::tdata::cam;

double drop(const Tris& tris, bool ball, double d, double x, double y) {
  const dc::Surface s(tris, 0.0);
  dc::Probe work;
  return ball ? s.drop(dc::BallNose{d / 2}, x, y, work) : s.drop(dc::FlatEnd{d / 2}, x, y, work);
}

}  // namespace

TEST(DropCutter, ExactContactHeights) {
  const struct {
    const char* model;
    Tris tris;
    bool ball;
    double x, y, tip;
  } cases[] = {
      // Facet: the flat end rests on its rim uphill, 3·|grad| above the plane at the axis; the
      // ball where the plane's normal meets its centre, 3·(√1.5 − 1) above.
      {"plane", sloped_plane(), false, 10, 10, 12.121320343559642},
      {"plane", sloped_plane(), true, 10, 10, 10.674234614174766},
      // Edge: the ridge passes 0.25 from the axis; the ball touches it at √(9 − 0.25²) − 3 below
      // its top, the flat end carries it on its face.
      {"ridge", ridge(), true, 10, 10, 9.98956518577535},
      {"ridge", ridge(), false, 10, 10, 10},
      {"ridge", ridge(), true, 10.25, 3, 10},
      // The top face's edge on a vertical wall 2.5 from the axis; beyond the radius the floor.
      {"wall", block_with_walls(), false, 7.5, 10, 10},
      {"wall", block_with_walls(), true, 7.5, 10, 8.658312395177699},
      {"wall", block_with_walls(), false, 6.99, 10, 0},
      {"wall", block_with_walls(), true, 23, 5, 7},  // the edge right on the rim
      {"wall", block_with_walls(), true, 15, 10, 10},
      // Vertex: the apex 0.4254 from the axis.
      {"peak", peak(), false, 10, 10, 8},
      {"peak", peak(), true, 10, 10, 7.969680117453731},
      {"peak", peak(), false, 13.3, 10.21, 8},
      // Apex just outside: the face below it, 4 per mm, at the disc's near rim x 10.4.
      {"peak", peak(), false, 13.4, 10.21, 8 - 4 * 0.03},
  };
  // Shifted by 0.1 mm no coordinate is a float any more: the surface keeps them as doubles.
  for (const double shift : {0.0, 0.1})
    for (const auto& c : cases) {
      Tris moved = c.tris;
      for (auto& t : moved)
        for (auto& v : t) v.x += shift, v.y += shift, v.z += shift;
      EXPECT_NEAR(drop(moved, c.ball, 6, c.x + shift, c.y + shift), c.tip + shift, 1e-9)
          << c.model << (c.ball ? " ball" : " flat") << " at " << c.x << " " << c.y << " shifted " << shift;
    }
}

TEST(DropCutter, ToolMapIsExactAtGridPoints) {
  // The grid meets the plane at X10 Y10 (step 1) and the ridge model at X10 Y10 (step 0.25).
  const c3::Heightmap plane(sloped_plane(), 1);
  const c3::Heightmap ridge_map(ridge(), 0.25);
  const auto at = [](const c3::Heightmap& hm, const std::vector<double>& m, double x, double y) {
    return m[static_cast<std::size_t>(std::lround((x - hm.x0) / hm.step) * hm.ny + std::lround((y - hm.y0) / hm.step))];
  };
  EXPECT_NEAR(at(plane, plane.tool_map(6, false), 10, 10), 12.121320, 1e-6);
  EXPECT_NEAR(at(plane, plane.tool_map(6, true), 10, 10), 10.674235, 1e-6);
  EXPECT_NEAR(at(ridge_map, ridge_map.tool_map(6, true), 10, 10), 9.989565, 1e-6);
  EXPECT_NEAR(at(ridge_map, ridge_map.tool_map(6, false), 10, 10), 10, 1e-6);
}

TEST(DropCutter, NothingUnderTheCutterGivesTheFloor) {
  const Tris tris = peak();
  EXPECT_EQ(drop(tris, true, 6, 40, 40), 0.0);
  const dc::Surface s(tris, -5.0);
  dc::Probe work;
  EXPECT_EQ(s.drop(dc::FlatEnd{3}, -10, 50, work), -5.0);
}
