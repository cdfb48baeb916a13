#include "calc/nc/dropcutter.hpp"

#include <algorithm>
#include <limits>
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

// Vertex, facet and edge contacts of one triangle; returns the highest above `best`.
template <class Cutter>
double contact(const Cutter& c, const Triangle& t, double px, double py, double best) {
  const double r = c.radius, r2 = r * r;
  for (const Vertex& v : t) {
    if (v.z <= best) continue;
    const double d2 = (v.x - px) * (v.x - px) + (v.y - py) * (v.y - py);
    if (d2 <= r2 && v.z - c.height_floor(d2) > best) best = std::max(best, v.z - c.height(std::sqrt(d2)));
  }

  const Vertex &A = t[0], &B = t[1], &C = t[2];
  const double det = (B.y - C.y) * (A.x - C.x) + (C.x - B.x) * (A.y - C.y);
  if (std::abs(det) >= 1e-12) {  // a facet seen from above; vertical faces touch by edges only
    const double a = ((B.y - C.y) * (A.z - C.z) + (C.y - A.y) * (B.z - C.z)) / det;
    const double b = ((C.x - B.x) * (A.z - C.z) + (A.x - C.x) * (B.z - C.z)) / det;
    const double slope = std::sqrt(a * a + b * b);
    const double rc = c.facet_radius(slope);
    // The cutter rests on the plane uphill of its axis.
    const double qx = slope > 0 ? px + rc * a / slope : px;
    const double qy = slope > 0 ? py + rc * b / slope : py;
    const double l1 = ((B.y - C.y) * (qx - C.x) + (C.x - B.x) * (qy - C.y)) / det;
    const double l2 = ((C.y - A.y) * (qx - C.x) + (A.x - C.x) * (qy - C.y)) / det;
    const double l3 = 1 - l1 - l2;
    if (l1 >= -1e-9 && l2 >= -1e-9 && l3 >= -1e-9)
      best = std::max(best, l1 * A.z + l2 * B.z + l3 * C.z - c.height(rc));
  }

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

}  // namespace

Surface::Surface(const std::vector<Triangle>& tris, double floor) : floor_(floor) {
  facets_.reserve(tris.size());
  double bx0 = kInf, bx1 = -kInf, by0 = kInf, by1 = -kInf, extent = 0;
  for (const Triangle& t : tris) {
    Facet f{t, -kInf, kInf, -kInf, kInf, -kInf, 0, 0, -1, 0, 0};
    for (const Vertex& v : t) {
      f.zmax = std::max(f.zmax, v.z);
      f.x0 = std::min(f.x0, v.x), f.x1 = std::max(f.x1, v.x);
      f.y0 = std::min(f.y0, v.y), f.y1 = std::max(f.y1, v.y);
    }
    const Vertex &A = t[0], &B = t[1], &C = t[2];
    const double det = (B.y - C.y) * (A.x - C.x) + (C.x - B.x) * (A.y - C.y);
    if (std::abs(det) >= 1e-12) {
      f.gx = ((B.y - C.y) * (A.z - C.z) + (C.y - A.y) * (B.z - C.z)) / det;
      f.gy = ((C.x - B.x) * (A.z - C.z) + (A.x - C.x) * (B.z - C.z)) / det;
      f.slope = std::sqrt(f.gx * f.gx + f.gy * f.gy);
    }
    bx0 = std::min(bx0, f.x0), bx1 = std::max(bx1, f.x1);
    by0 = std::min(by0, f.y0), by1 = std::max(by1, f.y1);
    extent += std::max(f.x1 - f.x0, f.y1 - f.y0);
    facets_.push_back(f);
  }
  if (facets_.empty()) return;
  ox_ = bx0, oy_ = by0;
  const double span = std::max({bx1 - bx0, by1 - by0, 1e-6});
  // Buckets about twice a triangle's size, at most 512 per axis, grown until the entries of
  // triangles that straddle buckets stay within a few per triangle.
  size_ = std::max({2 * extent / static_cast<double>(facets_.size()), span / 512, 1e-6});
  const double entry_budget = 8.0 * static_cast<double>(facets_.size()) + 1e6;
  const auto cell_of = [&](double v, double origin, std::int64_t n) {
    return static_cast<std::int64_t>(std::clamp(std::floor((v - origin) / size_), 0.0, static_cast<double>(n - 1)));
  };
  for (;;) {
    ncx_ = static_cast<std::int64_t>(std::floor((bx1 - bx0) / size_)) + 1;
    ncy_ = static_cast<std::int64_t>(std::floor((by1 - by0) / size_)) + 1;
    double entries = 0;
    for (const Facet& f : facets_)
      entries += static_cast<double>(cell_of(f.x1, ox_, ncx_) - cell_of(f.x0, ox_, ncx_) + 1) *
                 static_cast<double>(cell_of(f.y1, oy_, ncy_) - cell_of(f.y0, oy_, ncy_) + 1);
    if (entries <= entry_budget || (ncx_ == 1 && ncy_ == 1)) break;
    size_ *= 1.5;
  }

  // Counting sort of the entries by bucket.
  std::vector<std::uint32_t> count(static_cast<std::size_t>(ncx_ * ncy_) + 1, 0);
  std::vector<std::array<std::uint32_t, 2>> last(facets_.size());  // last bucket in x and y
  for (std::size_t id = 0; id < facets_.size(); ++id) {
    Facet& f = facets_[id];
    f.cx0 = static_cast<std::uint32_t>(cell_of(f.x0, ox_, ncx_));
    f.cy0 = static_cast<std::uint32_t>(cell_of(f.y0, oy_, ncy_));
    last[id] = {static_cast<std::uint32_t>(cell_of(f.x1, ox_, ncx_)), static_cast<std::uint32_t>(cell_of(f.y1, oy_, ncy_))};
    for (std::int64_t i = f.cx0; i <= last[id][0]; ++i)
      for (std::int64_t j = f.cy0; j <= last[id][1]; ++j) ++count[static_cast<std::size_t>(i * ncy_ + j) + 1];
  }
  for (std::size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
  cells_.resize(static_cast<std::size_t>(ncx_ * ncy_));
  for (std::size_t k = 0; k < cells_.size(); ++k) cells_[k] = {-kInf, kInf, -kInf, kInf, -kInf, count[k], count[k]};
  entries_.resize(count.back());
  for (std::uint32_t id = 0; id < facets_.size(); ++id) {
    const Facet& f = facets_[id];
    for (std::int64_t i = f.cx0; i <= last[id][0]; ++i)
      for (std::int64_t j = f.cy0; j <= last[id][1]; ++j) {
        Cell& cell = cells_[static_cast<std::size_t>(i * ncy_ + j)];
        entries_[cell.end++] = id;
        cell.zmax = std::max(cell.zmax, f.zmax);
        cell.x0 = std::min(cell.x0, f.x0), cell.x1 = std::max(cell.x1, f.x1);
        cell.y0 = std::min(cell.y0, f.y0), cell.y1 = std::max(cell.y1, f.y1);
      }
  }
  // Highest triangles first: a drop stops in a bucket at the first triangle below its best.
  for (const Cell& cell : cells_)
    std::sort(entries_.begin() + cell.begin, entries_.begin() + cell.end,
              [&](std::uint32_t a, std::uint32_t b) { return facets_[a].zmax > facets_[b].zmax; });
}

template <class Cutter>
double Surface::drop_with(const Cutter& c, double px, double py, Probe& probe) const {
  double best = floor_;
  if (facets_.empty()) return best;
  const double r = c.radius;
  std::uint32_t winner = probe.last;
  if (winner < facets_.size()) {
    const Facet& f = facets_[winner];
    if (box_distance2(px, py, f.x0, f.x1, f.y0, f.y1) <= r * r) best = contact(c, f.v, px, py, best);
  }
  const auto lo = [&](double v, double origin, std::int64_t n) {
    return static_cast<std::int64_t>(std::clamp(std::floor((v - origin) / size_), 0.0, static_cast<double>(n - 1)));
  };
  const std::int64_t i0 = lo(px - r, ox_, ncx_), i1 = lo(px + r, ox_, ncx_);
  const std::int64_t j0 = lo(py - r, oy_, ncy_), j1 = lo(py + r, oy_, ncy_);

  // Buckets by the highest tip any of their triangles could give, best first.
  thread_local std::vector<std::pair<double, std::uint32_t>> order;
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
      if (bound > best) order.emplace_back(bound, k);
    }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  for (const auto& [bound, k] : order) {
    if (bound <= best) break;
    const Cell& cell = cells_[k];
    const auto ci = static_cast<std::int64_t>(k) / ncy_, cj = static_cast<std::int64_t>(k) % ncy_;
    for (std::uint32_t e = cell.begin; e < cell.end; ++e) {
      const Facet& f = facets_[entries_[e]];
      if (f.zmax <= best) break;
      // A triangle in several buckets is taken in the first of them that this drop visits.
      if (std::max<std::int64_t>(f.cx0, i0) != ci || std::max<std::int64_t>(f.cy0, j0) != cj) continue;
      const double dist2 = box_distance2(px, py, f.x0, f.x1, f.y0, f.y1);
      if (dist2 > r * r || f.zmax - c.height_floor(dist2) <= best || f.zmax - c.height(std::sqrt(dist2)) <= best)
        continue;
      // No point of the triangle lies above its plane: the cutter resting on the whole plane is
      // as high as any contact with the triangle can be.
      if (f.slope >= 0 &&
          f.v[0].z + f.gx * (px - f.v[0].x) + f.gy * (py - f.v[0].y) + c.facet_lift(f.slope) <= best)
        continue;
      ++probe.work;
      const double z = contact(c, f.v, px, py, best);
      if (z > best) best = z, winner = entries_[e];
    }
  }
  probe.last = winner;
  return best;
}

double Surface::drop(const FlatEnd& cutter, double x, double y, Probe& probe) const {
  return drop_with(cutter, x, y, probe);
}

double Surface::drop(const BallNose& cutter, double x, double y, Probe& probe) const {
  return drop_with(cutter, x, y, probe);
}

}  // namespace werkkalk::dropcutter
