// Exact cutter contact heights on the small models of cam_models.hpp, known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "calc/nc/shapes/dropcutter.hpp"
#include "calc/nc/writers/cam3d.hpp"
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

// A drop leaves a triangle's contacts uncomputed where the cutter would rest on its plane off the
// triangle and a bound from that plane lies at or below the best height found: the bound must
// never fall below a contact. Random triangles of every kind (facets of a smooth surface, steep
// and sliver faces, large ones, far from the origin, in floats), the axis near their rims.
TEST(DropCutter, SkippedTrianglesNeverHoldTheCutterHigher) {
  std::mt19937_64 rng(20261215);
  const auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const struct {
    const char* kind;
    double size, max_slope, offset;
    bool sliver, as_floats;
  } kinds[] = {
      {"facet", 0.5, 1.0, 50, false, true},      {"steep", 2.0, 3.9, 0, false, false},
      {"sliver", 5.0, 1.5, 0, true, false},      {"large", 60.0, 0.8, 0, false, false},
      {"far", 1.0, 2.0, 1e6, false, true},       {"level", 1.0, 0.0, 10, false, false},
  };
  int bounded = 0, tight = 0;
  for (const auto& k : kinds)
    for (const double radius : {0.4, 3.0, 8.0})
      for (int n = 0; n < 1500; ++n) {
        const double gx = u(-1, 1) * k.max_slope, gy = u(-1, 1) * k.max_slope * 0.7;
        const auto vertex = [&](double x, double y) {
          x += k.offset, y += k.offset;
          const double z = 5 + gx * (x - k.offset) + gy * (y - k.offset);
          if (k.as_floats) return dc::Vertex{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
          return dc::Vertex{x, y, z};
        };
        const double w = k.sliver ? k.size * 1e-3 : k.size;
        const dc::Triangle t{vertex(0, 0), vertex(k.size * u(0.3, 1), w * u(-1, 1)),
                             vertex(k.size * u(-0.5, 1), w * u(0.2, 1))};
        // The axis within the radius of a point of the rim.
        const int e = n % 3;
        const double s = u(0, 1), ang = u(0, 2 * std::numbers::pi), d = radius * std::sqrt(u(0, 1));
        const double x = t[e].x + s * (t[(e + 1) % 3].x - t[e].x) + d * std::cos(ang);
        const double y = t[e].y + s * (t[(e + 1) % 3].y - t[e].y) + d * std::sin(ang);
        for (const bool ball : {false, true}) {
          const dc::OneTriangle one = ball ? dc::one_triangle(dc::BallNose{radius}, t, x, y)
                                           : dc::one_triangle(dc::FlatEnd{radius}, t, x, y);
          ASSERT_LE(one.contact, one.bound) << k.kind << (ball ? " ball r" : " flat r") << radius << " case " << n;
          if (std::isfinite(one.bound) && std::isfinite(one.contact)) {
            ++bounded;
            tight += one.bound - one.contact < 1e-3;
          }
        }
      }
  // The bound is not idle, and often close above the contact: it is checked where it matters.
  EXPECT_GT(bounded, 20000);
  EXPECT_GT(tight, 200);
}
