#pragma once
// Exact drop-cutter: the lowest tool tip height at an XY position that keeps the cutter on or
// above every triangle of a surface, as the highest of its vertex, facet and edge contacts.
// Cutter shapes are value types exposing their profile; the three drops are written once
// against it. A bucket grid over the triangles' XY extent finds the triangles under a cutter.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace werkkalk::dropcutter {

struct Vertex {
  double x = 0, y = 0, z = 0;  // mm
};
using Triangle = std::array<Vertex, 3>;

/// Where a cutter touches a sloped straight edge that passes its axis at horizontal distance d:
/// `along` the edge from the foot of the perpendicular (in the edge's direction), and the tip's
/// height above the edge's height at that foot.
struct EdgeContact {
  double along = 0;
  double lift = 0;
};

/// Flat end mill: the tip is the whole bottom face.
struct FlatEnd {
  double radius = 0;  // mm
  /// Height of the cutter's surface above the tip at distance r from the axis (r ≤ radius).
  double height(double) const { return 0.0; }
  /// A lower bound of height(r) from r², without a root: for quick rejections.
  double height_floor(double) const { return 0.0; }
  /// Distance from the axis at which the cutter rests on a plane of the given slope (|grad z|);
  /// `norm` is √(1 + slope²), kept with the plane.
  double facet_radius(double slope, double) const { return slope > 0 ? radius : 0.0; }
  /// How far above a plane of this slope (at the axis) the tip rests on it.
  double facet_lift(double slope, double) const { return radius * slope; }
  /// At least how much lower the tip is where the cutter touches a plane of this slope at
  /// horizontal distance s from where it rests on it (the rim point uphill of the axis).
  double plane_drop(double s, double slope) const { return slope * s * s / (2 * radius); }
  /// Contact with a line of the given slope (dz per mm along it) at horizontal distance d ≤ radius.
  EdgeContact edge(double d, double slope) const {
    const double half = std::sqrt(std::max(radius * radius - d * d, 0.0));
    const double u = slope > 0 ? half : slope < 0 ? -half : 0.0;
    return {u, slope * u};
  }
};

/// Ball nose: a sphere of the cutter's radius whose lowest point is the tip.
struct BallNose {
  double radius = 0;  // mm
  double height(double r) const { return radius - std::sqrt(std::max(radius * radius - r * r, 0.0)); }
  double height_floor(double r2) const { return r2 / (2 * radius); }
  double facet_radius(double slope, double norm) const { return radius * slope / norm; }
  double facet_lift(double, double norm) const { return radius * (norm - 1); }
  // √(r² + s²) − r, the least the sphere's centre must come down to reach the plane's point
  // at distance s from where it touches, is at least s²/(2r + 2s).
  double plane_drop(double s, double) const { return s * s / (2 * radius + 2 * s); }
  EdgeContact edge(double d, double slope) const {
    // The sphere cut by the edge's vertical plane is a circle of this radius; it rests on the line
    // where the line's normal through its centre meets it.
    const double section = std::sqrt(std::max(radius * radius - d * d, 0.0));
    const double n = std::sqrt(1 + slope * slope);
    return {section * slope / n, section * n - radius};
  }
};

/// A triangle's plane seen from above: its XY determinant, gradient, slope |grad z| and
/// √(1 + slope²); slope −1 for a face with no area in XY (vertical faces touch by edges only).
/// `above`: how far the triangle's other vertices lie over the plane through its first (its
/// rounding), infinite where an edge is steeper than 4 or the face vertical.
struct Plane {
  double det = 0, gx = 0, gy = 0, slope = -1, norm = 1, above = std::numeric_limits<double>::infinity();
};

/// What one caller carries from drop to drop: the triangle of the last contact (nearby drops
/// usually rest on it or a neighbour, so it starts the next search high) and the work done.
struct Probe {
  std::uint32_t last = UINT32_MAX;
  std::int64_t work = 0;  // triangles whose contacts were computed
};

/// One triangle alone, for checks: the highest of all its contacts with the cutter's axis at
/// (x, y) (−∞ where it touches none), and the bound at or below which a drop leaves them
/// uncomputed (+∞ where it has none: the cutter rests on the facet, or a steep face).
struct OneTriangle {
  double contact, bound;
};
OneTriangle one_triangle(const FlatEnd& cutter, const Triangle& t, double x, double y);
OneTriangle one_triangle(const BallNose& cutter, const Triangle& t, double x, double y);

/// Triangles bucketed over XY for drops. Built once, then only read (drops may run concurrently,
/// each caller with its own Probe).
class Surface {
 public:
  /// `floor`: the lowest tip height a drop returns (where no triangle is under the cutter).
  /// Keeps the triangles themselves: pass them with std::move where the caller is done with them.
  Surface(std::vector<Triangle> tris, double floor);

  /// Exact tip height of the cutter with its axis at (x, y).
  double drop(const FlatEnd& cutter, double x, double y, Probe& probe) const;
  double drop(const BallNose& cutter, double x, double y, Probe& probe) const;

  std::size_t size() const { return zmax_.size(); }

 private:
  // The triangles as read, in floats when every coordinate is one (as in a binary file, whose
  // numbers are floats), else in doubles: the values, and so every height, are the same.
  // Beside each its XY box (exact in the same type, being some of its coordinates) and its
  // highest z: 60 bytes a triangle for a binary file, 112 otherwise.
  template <class Real>
  struct Mesh {
    // x, y, z of the three vertices
    std::vector<std::conditional_t<std::is_same_v<Real, double>, Triangle, std::array<float, 9>>> v;
    std::vector<std::array<Real, 4>> box;  // x0, x1, y0, y1
    Triangle operator[](std::size_t i) const {
      if constexpr (std::is_same_v<Real, double>) {
        return v[i];
      } else {
        const auto& a = v[i];
        return {Vertex{a[0], a[1], a[2]}, Vertex{a[3], a[4], a[5]}, Vertex{a[6], a[7], a[8]}};
      }
    }
    Vertex vertex(std::size_t i, int k) const {
      if constexpr (std::is_same_v<Real, double>) {
        return v[i][static_cast<std::size_t>(k)];
      } else {
        const float* a = v[i].data() + 3 * k;
        return {a[0], a[1], a[2]};
      }
    }
  };
  struct Cell {
    double zmax;              // highest vertex of its triangles
    double x0, x1, y0, y1;    // union of its triangles' boxes
    std::uint32_t begin, end; // its triangles in entries_, highest first
    std::uint32_t own_begin, own_end;  // in own_: those whose first bucket in x and in y it is
  };

  template <class Real>
  void build(std::vector<Triangle>& tris, Mesh<Real>& mesh);
  template <class Cutter, class Real>
  double drop_with(const Cutter& cutter, const Mesh<Real>& mesh, double x, double y, Probe& probe) const;

  bool single_ = false;  // the float mesh is the one in use
  Mesh<float> floats_;
  Mesh<double> doubles_;
  std::vector<double> zmax_;  // by triangle
  std::vector<Plane> planes_;  // by triangle
  // Triangle ids by bucket; the two top bits mark an entry whose bucket is the first of its
  // triangle's in x (FIRST_X) or in y (FIRST_Y).
  std::vector<std::uint32_t> entries_;
  // Per bucket, the ids of the entries marked with both: all a bucket past the first row and
  // column of a drop's buckets takes, in the same order.
  std::vector<std::uint32_t> own_;
  std::vector<Cell> cells_;
  double ox_ = 0, oy_ = 0, size_ = 1;
  std::int64_t ncx_ = 1, ncy_ = 1;
  double floor_ = 0;
};

}  // namespace werkkalk::dropcutter
