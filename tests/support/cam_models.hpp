#pragma once
// Small surface models whose cutter contacts are known in closed form, for the drop-cutter and
// raster CAM tests: a sloped plane (facet contact), a sharp ridge between grid points (edge), a
// block with vertical walls (edge of its top face) and a sharp peak between grid points (vertex).
#include <vector>

#include "calc/nc/shapes/dropcutter.hpp"

namespace werkkalk::tdata::cam {

namespace dc = werkkalk::dropcutter;
using Tris = std::vector<dc::Triangle>;

// z = 0.5·x + 0.5·y over 0…20 × 0…20.
inline Tris sloped_plane() {
  const auto v = [](double x, double y) { return dc::Vertex{x, y, 0.5 * x + 0.5 * y}; };
  return {{v(0, 0), v(20, 0), v(20, 20)}, {v(0, 0), v(20, 20), v(0, 20)}};
}

// A level ridge at x 10.25, z 10, along y 0…20, flanks of slope 4 down to z 0 at x 7.75 and 12.75.
inline Tris ridge() {
  const dc::Vertex a{7.75, 0, 0}, b{10.25, 0, 10}, c{12.75, 0, 0}, d{7.75, 20, 0}, e{10.25, 20, 10}, f{12.75, 20, 0};
  return {{a, b, e}, {a, e, d}, {b, c, f}, {b, f, e}};
}

// Two triangles of a rectangle x0…x1 × y0…y1 at height z.
inline void rect(Tris& t, double x0, double x1, double y0, double y1, double z) {
  t.push_back({{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}}});
  t.push_back({{{x0, y0, z}, {x1, y1, z}, {x0, y1, z}}});
}

// A block x 10…20, y 0…20, 10 high, with vertical faces, on a floor x 0…30 at z 0.
inline Tris block_with_walls() {
  Tris t;
  rect(t, 0, 10, 0, 20, 0);
  rect(t, 20, 30, 0, 20, 0);
  rect(t, 10, 20, 0, 20, 10);
  for (const double x : {10.0, 20.0}) {  // the two walls facing ±x
    t.push_back({{{x, 0, 0}, {x, 20, 0}, {x, 20, 10}}});
    t.push_back({{{x, 0, 0}, {x, 20, 10}, {x, 0, 10}}});
  }
  return t;
}

// A four-sided pyramid 8 high with its apex at (10.37, 10.21), base ±2, on a plate 0…20 at z 0.
inline Tris peak() {
  Tris t;
  rect(t, 0, 20, 0, 20, 0);
  const dc::Vertex apex{10.37, 10.21, 8};
  const dc::Vertex base[4] = {{8.37, 8.21, 0}, {12.37, 8.21, 0}, {12.37, 12.21, 0}, {8.37, 12.21, 0}};
  for (int k = 0; k < 4; ++k) t.push_back({base[k], base[(k + 1) % 4], apex});
  return t;
}

}  // namespace werkkalk::tdata::cam
