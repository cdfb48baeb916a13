#include "calc/nc/shapes/dropcutter.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace werkkalk::dropcutter {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Squared horizontal distance from (x, y) to a box; 0 inside.
double box_distance2(double x, double y, double x0, double x1, double y0, double y1) {
  const double dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0.0;
  const double dy = y < y0 ? y0 - y : y > y1 ? y - y1 : 0.0;
  return dx * dx + dy * dy;
}

// XY box of a triangle: the vertices folded in order, so equal values keep the first.
struct Box {
  double x0, x1, y0, y1;
};
Box box_of(const Triangle& t) {
  Box b{t[0].x, t[0].x, t[0].y, t[0].y};
  for (int k = 1; k < 3; ++k) {
    b.x0 = std::min(b.x0, t[k].x), b.x1 = std::max(b.x1, t[k].x);
    b.y0 = std::min(b.y0, t[k].y), b.y1 = std::max(b.y1, t[k].y);
  }
  return b;
}

double zmax_of(const Triangle& t) { return std::max(std::max(t[0].z, t[1].z), t[2].z); }

Plane plane_of(const Triangle& t) {
  const Vertex &A = t[0], &B = t[1], &C = t[2];
  Plane p;
  p.det = (B.y - C.y) * (A.x - C.x) + (C.x - B.x) * (A.y - C.y);
  if (std::abs(p.det) >= 1e-12) {
    p.gx = ((B.y - C.y) * (A.z - C.z) + (C.y - A.y) * (B.z - C.z)) / p.det;
    p.gy = ((C.x - B.x) * (A.z - C.z) + (A.x - C.x) * (B.z - C.z)) / p.det;
    p.slope = std::sqrt(p.gx * p.gx + p.gy * p.gy);
    p.norm = std::sqrt(1 + p.slope * p.slope);
    double len2 = kInf;
    for (int e = 0; e < 3; ++e) {
      const Vertex& P = t[e];
      const Vertex& Q = t[(e + 1) % 3];
      len2 = std::min(len2, (Q.x - P.x) * (Q.x - P.x) + (Q.y - P.y) * (Q.y - P.y));
    }
    const double rise = std::max({A.z, B.z, C.z}) - std::min({A.z, B.z, C.z});
    const auto over = [&](const Vertex& v) { return v.z - (A.z + p.gx * (v.x - A.x) + p.gy * (v.y - A.y)); };
    if (rise * rise <= 16 * len2) p.above = std::max({0.0, over(B), over(C)});
  }
  return p;
}

// Where the cutter resting on a triangle's plane touches it: uphill of the axis at (qx, qy), and
// the tip height there when that point lies on the triangle (`on`).
struct Facet {
  bool on = false;
  double z = 0, qx = 0, qy = 0;
};

template <class Cutter>
Facet facet_contact(const Cutter& c, const Triangle& t, const Plane& plane, double px, double py) {
  Facet f{false, 0, px, py};
  if (plane.slope < 0) return f;  // vertical faces touch by edges only
  const Vertex &A = t[0], &B = t[1], &C = t[2];
  const double det = plane.det, a = plane.gx, b = plane.gy, slope = plane.slope;
  const double rc = c.facet_radius(slope, plane.norm);
  if (slope > 0) f.qx = px + rc * a / slope, f.qy = py + rc * b / slope;
  const double l1 = ((B.y - C.y) * (f.qx - C.x) + (C.x - B.x) * (f.qy - C.y)) / det;
  const double l2 = ((C.y - A.y) * (f.qx - C.x) + (A.x - C.x) * (f.qy - C.y)) / det;
  const double l3 = 1 - l1 - l2;
  f.on = l1 >= -1e-9 && l2 >= -1e-9 && l3 >= -1e-9;
  if (f.on) f.z = l1 * A.z + l2 * B.z + l3 * C.z - c.height(rc);
  return f;
}

// Vertex, facet and edge contacts of one triangle (its facet contact given); returns the
// highest above `best`.
template <class Cutter>
double contact(const Cutter& c, const Triangle& t, const Facet& facet, double px, double py, double best) {
  const double r = c.radius, r2 = r * r;
  for (const Vertex& v : t) {
    if (v.z <= best) continue;
    const double d2 = (v.x - px) * (v.x - px) + (v.y - py) * (v.y - py);
    if (d2 <= r2 && v.z - c.height_floor(d2) > best) best = std::max(best, v.z - c.height(std::sqrt(d2)));
  }
  if (facet.on) best = std::max(best, facet.z);

  for (int e = 0; e < 3; ++e) {
    const Vertex& P = t[e];
    const Vertex& Q = t[(e + 1) % 3];
    if (std::max(P.z, Q.z) <= best) continue;
    const double ex = Q.x - P.x, ey = Q.y - P.y;
    const double len2 = ex * ex + ey * ey;
    if (len2 < 1e-24) continue;  // a vertical edge touches by its upper end, a vertex
    const double len = std::sqrt(len2);
    const double ux = ex / len, uy = ey / len;
    const double wx = px - P.x, wy = py - P.y;
    const double d = std::abs(wx * uy - wy * ux);
    if (d > r || std::max(P.z, Q.z) - c.height_floor(d * d) <= best) continue;
    const double foot = wx * ux + wy * uy;
    const double slope = (Q.z - P.z) / len;
    const EdgeContact ec = c.edge(d, slope);
    const double at = foot + ec.along;
    // Beyond either end the highest contact with the edge is at that end: a vertex contact.
    if (at < 0 || at > len) continue;
    best = std::max(best, P.z + slope * foot + ec.lift);
  }
  return best;
}

// An upper bound of every vertex and edge contact of a triangle whose facet contact `f` lies off
// it, from the plane bound `pb` at the axis: no point of the triangle lies more than `above`
// over the plane through its first vertex, and touching that plane at distance s from where it
// rests on it the cutter's tip is at least plane_drop(s) lower. The exact contacts keep to this;
// the slack covers their rounding (roots near the cutter's rim and a contact's ends included)
// many times over, for edges of slope up to 4: a steeper triangle gets no bound (infinity).
template <class Cutter, class Real>
double rim_bound(const Cutter& c, const Vertex& a, const Plane& plane, double pb, const Facet& f,
                 const std::array<Real, 4>& box, double px, double py) {
  // The axis lies within the radius of the triangle's box: every distance used is within reach.
  const double reach = c.radius + (box[1] - box[0]) + (box[3] - box[2]);
  const double scale = std::abs(px) + std::abs(py) + std::abs(a.z) + std::abs(pb) + 10 * reach * (1 + plane.norm);
  const double slack = 1e-6 * reach * (1 + plane.norm) + 1e-10 * scale;
  const double s = std::sqrt(box_distance2(f.qx, f.qy, box[0], box[1], box[2], box[3])) - 1e-12 * scale;
  return pb + plane.above + slack - (s > 0 ? c.plane_drop(s, plane.slope) : 0.0);
}

template <class Cutter>
OneTriangle one_triangle_with(const Cutter& c, const Triangle& t, double px, double py) {
  const Plane plane = plane_of(t);
  const Box b = box_of(t);
  const Vertex& a = t[0];
  const double pb = a.z + plane.gx * (px - a.x) + plane.gy * (py - a.y) + c.facet_lift(plane.slope, plane.norm);
  const Facet f = facet_contact(c, t, plane, px, py);
  return {contact(c, t, f, px, py, -kInf),
          f.on ? kInf : rim_bound(c, a, plane, pb, f, std::array<double, 4>{b.x0, b.x1, b.y0, b.y1}, px, py)};
}

}  // namespace

OneTriangle one_triangle(const FlatEnd& cutter, const Triangle& t, double x, double y) {
  return one_triangle_with(cutter, t, x, y);
}
OneTriangle one_triangle(const BallNose& cutter, const Triangle& t, double x, double y) {
  return one_triangle_with(cutter, t, x, y);
}

namespace {

constexpr std::uint32_t ID_MASK = (std::uint32_t{1} << 30) - 1;
constexpr std::uint32_t FIRST_X = std::uint32_t{1} << 30;
constexpr std::uint32_t FIRST_Y = std::uint32_t{1} << 31;

bool is_float(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

}  // namespace

Surface::Surface(std::vector<Triangle> tris, double floor) : floor_(floor) {
  if (tris.size() > ID_MASK) throw std::length_error("dropcutter: too many triangles");
  single_ = std::all_of(tris.begin(), tris.end(), [](const Triangle& t) {
    return std::all_of(t.begin(), t.end(), [](const Vertex& v) { return is_float(v.x) && is_float(v.y) && is_float(v.z); });
  });
  if (single_) {
    build(tris, floats_);
  } else {
    build(tris, doubles_);
  }
}

template <class Real>
void Surface::build(std::vector<Triangle>& tris, Mesh<Real>& mesh) {
  const std::size_t n = tris.size();
  mesh.box.reserve(n);
  zmax_.reserve(n);
  planes_.reserve(n);
  double bx0 = kInf, bx1 = -kInf, by0 = kInf, by1 = -kInf, extent = 0;
  for (const Triangle& t : tris) {
    const Box f = box_of(t);
    bx0 = std::min(bx0, f.x0), bx1 = std::max(bx1, f.x1);
    by0 = std::min(by0, f.y0), by1 = std::max(by1, f.y1);
    extent += std::max(f.x1 - f.x0, f.y1 - f.y0);
    mesh.box.push_back({static_cast<Real>(f.x0), static_cast<Real>(f.x1), static_cast<Real>(f.y0), static_cast<Real>(f.y1)});
    zmax_.push_back(zmax_of(t));
    planes_.push_back(plane_of(t));  // the float mesh holds these values exactly
  }
  if constexpr (std::is_same_v<Real, double>) {
    mesh.v = std::move(tris);
  } else {
    mesh.v.reserve(n);
    for (const Triangle& t : tris)
      mesh.v.push_back({static_cast<float>(t[0].x), static_cast<float>(t[0].y), static_cast<float>(t[0].z),
                        static_cast<float>(t[1].x), static_cast<float>(t[1].y), static_cast<float>(t[1].z),
                        static_cast<float>(t[2].x), static_cast<float>(t[2].y), static_cast<float>(t[2].z)});
    std::vector<Triangle>().swap(tris);
  }
  if (n == 0) return;
  ox_ = bx0, oy_ = by0;
  const double span = std::max({bx1 - bx0, by1 - by0, 1e-6});
  // Buckets about twice a triangle's size, at most 512 per axis, grown until the entries of
  // triangles that straddle buckets stay within a few per triangle.
  size_ = std::max({2 * extent / static_cast<double>(n), span / 512, 1e-6});
  const double entry_budget = 8.0 * static_cast<double>(n) + 1e6;
  const auto cell_of = [&](double v, double origin, std::int64_t cells) {
    return static_cast<std::int64_t>(std::clamp(std::floor((v - origin) / size_), 0.0, static_cast<double>(cells - 1)));
  };
  // First and last bucket of a triangle in x and y.
  struct Span {
    std::int64_t i0, i1, j0, j1;
  };
  const auto span_of = [&](std::size_t id) {
    const auto& b = mesh.box[id];
    return Span{cell_of(b[0], ox_, ncx_), cell_of(b[1], ox_, ncx_), cell_of(b[2], oy_, ncy_), cell_of(b[3], oy_, ncy_)};
  };
  for (;;) {
    ncx_ = static_cast<std::int64_t>(std::floor((bx1 - bx0) / size_)) + 1;
    ncy_ = static_cast<std::int64_t>(std::floor((by1 - by0) / size_)) + 1;
    double entries = 0;
    for (std::size_t id = 0; id < n; ++id) {
      const Span c = span_of(id);
      entries += static_cast<double>(c.i1 - c.i0 + 1) * static_cast<double>(c.j1 - c.j0 + 1);
    }
    if (entries <= entry_budget || (ncx_ == 1 && ncy_ == 1)) break;
    size_ *= 1.5;
  }

  // Counting sort of the entries by bucket.
  std::vector<std::uint32_t> count(static_cast<std::size_t>(ncx_ * ncy_) + 1, 0);
  for (std::size_t id = 0; id < n; ++id) {
    const Span c = span_of(id);
    for (std::int64_t i = c.i0; i <= c.i1; ++i)
      for (std::int64_t j = c.j0; j <= c.j1; ++j) ++count[static_cast<std::size_t>(i * ncy_ + j) + 1];
  }
  for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
  cells_.resize(static_cast<std::size_t>(ncx_ * ncy_));
  for (std::size_t k = 0; k < cells_.size(); ++k) cells_[k] = {-kInf, kInf, -kInf, kInf, -kInf, count[k], count[k], 0, 0};
  entries_.resize(count.back());
  std::vector<std::uint32_t>().swap(count);
  for (std::uint32_t id = 0; id < n; ++id) {
    const Span c = span_of(id);
    const auto& b = mesh.box[id];
    for (std::int64_t i = c.i0; i <= c.i1; ++i)
      for (std::int64_t j = c.j0; j <= c.j1; ++j) {
        Cell& cell = cells_[static_cast<std::size_t>(i * ncy_ + j)];
        entries_[cell.end++] = id | (i == c.i0 ? FIRST_X : 0) | (j == c.j0 ? FIRST_Y : 0);
        cell.zmax = std::max(cell.zmax, zmax_[id]);
        cell.x0 = std::min<double>(cell.x0, b[0]), cell.x1 = std::max<double>(cell.x1, b[1]);
        cell.y0 = std::min<double>(cell.y0, b[2]), cell.y1 = std::max<double>(cell.y1, b[3]);
      }
  }
  // Highest triangles first: a drop stops in a bucket at the first triangle below its best.
  for (const Cell& cell : cells_)
    std::sort(entries_.begin() + cell.begin, entries_.begin() + cell.end,
              [&](std::uint32_t a, std::uint32_t b) { return zmax_[a & ID_MASK] > zmax_[b & ID_MASK]; });
  own_.reserve(n);
  for (Cell& cell : cells_) {
    cell.own_begin = static_cast<std::uint32_t>(own_.size());
    for (std::uint32_t e = cell.begin; e < cell.end; ++e)
      if ((entries_[e] & (FIRST_X | FIRST_Y)) == (FIRST_X | FIRST_Y)) own_.push_back(entries_[e] & ID_MASK);
    cell.own_end = static_cast<std::uint32_t>(own_.size());
  }
}

template <class Cutter, class Real>
double Surface::drop_with(const Cutter& c, const Mesh<Real>& mesh, double px, double py, Probe& probe) const {
  double best = floor_;
  if (zmax_.empty()) return best;
  const double r = c.radius;
  std::uint32_t winner = probe.last;
  if (winner < zmax_.size()) {
    const auto& b = mesh.box[winner];
    if (box_distance2(px, py, b[0], b[1], b[2], b[3]) <= r * r) {
      const Triangle t = mesh[winner];
      best = contact(c, t, facet_contact(c, t, planes_[winner], px, py), px, py, best);
    }
  }
  const auto lo = [&](double v, double origin, std::int64_t n) {
    return static_cast<std::int64_t>(std::clamp(std::floor((v - origin) / size_), 0.0, static_cast<double>(n - 1)));
  };
  const std::int64_t i0 = lo(px - r, ox_, ncx_), i1 = lo(px + r, ox_, ncx_);
  const std::int64_t j0 = lo(py - r, oy_, ncy_), j1 = lo(py + r, oy_, ncy_);

  // Buckets by the highest tip any of their triangles could give, best first.
  struct Visit {
    double bound;
    std::uint32_t k;
    bool first_i, first_j;  // in the drop's first column or row of buckets
  };
  thread_local std::vector<Visit> order;
  order.clear();
  for (std::int64_t i = i0; i <= i1; ++i)
    for (std::int64_t j = j0; j <= j1; ++j) {
      const auto k = static_cast<std::uint32_t>(i * ncy_ + j);
      const Cell& cell = cells_[k];
      if (cell.begin == cell.end || cell.zmax <= best) continue;
      const double dist2 = box_distance2(px, py, cell.x0, cell.x1, cell.y0, cell.y1);
      if (dist2 > r * r) continue;
      if (cell.zmax - c.height_floor(dist2) <= best) continue;
      const double bound = cell.zmax - c.height(std::sqrt(dist2));
      if (bound > best) order.push_back({bound, k, i == i0, j == j0});
    }
  std::sort(order.begin(), order.end(), [](const Visit& a, const Visit& b) { return a.bound > b.bound; });

  // One triangle of a bucket, highest first: false once no later one can lie above best.
  const auto take = [&](std::uint32_t id) {
    const double zmax = zmax_[id];
    if (zmax <= best) return false;
    const auto& b = mesh.box[id];
    const double dist2 = box_distance2(px, py, b[0], b[1], b[2], b[3]);
    if (dist2 > r * r || zmax - c.height_floor(dist2) <= best || zmax - c.height(std::sqrt(dist2)) <= best)
      return true;
    // No point of the triangle lies above its plane: the cutter resting on the whole plane is
    // as high as any contact with the triangle can be.
    const Plane& plane = planes_[id];
    const Vertex a = mesh.vertex(id, 0);
    const double pb = a.z + plane.gx * (px - a.x) + plane.gy * (py - a.y) + c.facet_lift(plane.slope, plane.norm);
    if (plane.slope >= 0 && pb <= best) return true;
    ++probe.work;
    const Triangle t = mesh[id];
    const Facet f = facet_contact(c, t, plane, px, py);
    // Off its facet the cutter touches the triangle by its rim: where that stays provably at or
    // below best, its contacts would change nothing and are not computed.
    if (!f.on && rim_bound(c, a, plane, pb, f, b, px, py) <= best) return true;
    const double z = contact(c, t, f, px, py, best);
    if (z > best) best = z, winner = id;
    return true;
  };
  for (const Visit& v : order) {
    if (v.bound <= best) break;
    const Cell& cell = cells_[v.k];
    // A triangle in several buckets is taken in the first of them that this drop visits: in
    // each axis its own first bucket, or the drop's first where its own lies before that.
    if (!v.first_i && !v.first_j) {
      for (std::uint32_t e = cell.own_begin; e < cell.own_end && take(own_[e]);) ++e;
      continue;
    }
    const std::uint32_t need = (v.first_i ? 0 : FIRST_X) | (v.first_j ? 0 : FIRST_Y);
    for (std::uint32_t e = cell.begin; e < cell.end; ++e) {
      const std::uint32_t entry = entries_[e];
      if (zmax_[entry & ID_MASK] <= best) break;
      if ((entry & need) == need) take(entry & ID_MASK);
    }
  }
  probe.last = winner;
  return best;
}

double Surface::drop(const FlatEnd& cutter, double x, double y, Probe& probe) const {
  return single_ ? drop_with(cutter, floats_, x, y, probe) : drop_with(cutter, doubles_, x, y, probe);
}

double Surface::drop(const BallNose& cutter, double x, double y, Probe& probe) const {
  return single_ ? drop_with(cutter, floats_, x, y, probe) : drop_with(cutter, doubles_, x, y, probe);
}

}  // namespace werkkalk::dropcutter
