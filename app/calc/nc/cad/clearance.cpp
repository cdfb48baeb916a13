// How much room the tool has among the drawn pieces.
#include "calc/nc/cad/clearance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace werkkalk::cadnc {

namespace {

// The closed outline as a polygon, arcs in steps of 5°, to tell inside from outside.
std::vector<Vec> polygon(const std::vector<Entity>& path) {
  std::vector<Vec> out;
  for (const Entity& e : path) {
    out.push_back({e.x1, e.y1});
    if (e.line) continue;
    const double s = sweep_of(e), rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy), a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    const int steps = static_cast<int>(std::ceil(std::fabs(s) / (std::numbers::pi / 36)));
    for (int i = 1; i < steps; ++i) {
      const double a = a0 + s * i / steps;
      out.push_back({e.cx + rr * std::cos(a), e.cy + rr * std::sin(a)});
    }
  }
  return out;
}

bool inside(const std::vector<Vec>& poly, Vec p) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vec a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

}  // namespace

double clearance(const std::vector<Entity>& walls, Vec p) {
  double d = std::numeric_limits<double>::infinity();
  for (const Entity& e : walls) d = std::min(d, distance(e, p));
  return d;
}

namespace {

// Whether a piece whose box lies `gap2` (squared) from the point is clearly farther than `d`, well
// beyond the rounding of either distance: passing it over leaves the least distance as it is.
bool beyond(double gap2, double d) {
  const double far = d * (1 + 1e-9) + 1e-9;
  return gap2 > far * far;
}

}  // namespace

void Walls::Box::take(double x, double y) {
  x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
}

double Walls::Box::gap2(Vec p) const {
  const double dx = std::max({0.0, x0 - p.x, p.x - x1}), dy = std::max({0.0, y0 - p.y, p.y - y1});
  return dx * dx + dy * dy;
}

Walls::Walls(const std::vector<Entity>& walls) : walls_(walls) {
  constexpr double none = std::numeric_limits<double>::infinity();
  for (const Entity& e : walls) {
    Box b{none, none, -none, -none};
    b.take(e.x1, e.y1);
    b.take(e.x2, e.y2);
    if (!e.line) {
      // The whole circle an arc lies on, as distance() measures it.
      const double rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      b.take(e.cx - rr, e.cy - rr);
      b.take(e.cx + rr, e.cy + rr);
    }
    boxes_.push_back(b);
    arcs_.push_back(e.line ? ArcShape{} : ArcShape(e));
  }
  const auto per = static_cast<std::size_t>(std::max(4.0, std::sqrt(static_cast<double>(walls.size()))));
  for (std::size_t from = 0; from < walls.size(); from += per) {
    Block block{from, std::min(walls.size(), from + per), {none, none, -none, -none}};
    for (std::size_t i = block.from; i < block.to; ++i) {
      block.box.take(boxes_[i].x0, boxes_[i].y0);
      block.box.take(boxes_[i].x1, boxes_[i].y1);
    }
    blocks_.push_back(block);
  }
  gaps_.resize(blocks_.size());
}

double Walls::clearance(Vec p) const {
  std::size_t nearest = 0;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    gaps_[k] = blocks_[k].box.gap2(p);
    if (gaps_[k] < gaps_[nearest]) nearest = k;
  }
  double d = std::numeric_limits<double>::infinity();
  const auto measure = [&](const Block& b) {
    for (std::size_t i = b.from; i < b.to; ++i)
      if (!beyond(boxes_[i].gap2(p), d) && (walls_[i].line || !arc_beyond(walls_[i], p, arcs_[i], d)))
        d = std::min(d, distance(walls_[i], p, arcs_[i]));
  };
  if (!blocks_.empty()) measure(blocks_[nearest]);
  for (std::size_t k = 0; k < blocks_.size(); ++k)
    if (k != nearest && !beyond(gaps_[k], d)) measure(blocks_[k]);
  return d;
}

// The largest circle inside the closed outline and clear of `walls`: square cells, split where
// a larger circle may still lie, to a tenth of a micron. Nothing when the outline encloses no room.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls, double enough,
                                     double* work) {
  const auto poly = polygon(path);
  double x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
  for (const Vec& p : poly) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  const double size = std::min(x1 - x0, y1 - y0);
  if (!(size > 1e-6)) return std::nullopt;
  struct Cell {
    Vec c;
    double half, clear, best;  // best: the most clearance a point of the cell can have
  };
  const int most = static_cast<int>(std::clamp(CIRCLE_COST / static_cast<double>(walls.size() + poly.size()), 200.0,
                                               static_cast<double>(CIRCLE_PROBES)));
  int probes = 0;
  // A probe measures the walls in blocks and the outline once: about half a distance a piece.
  const struct Counted {
    double* work;
    const int& probes;
    double each;
    ~Counted() {
      if (work) *work += probes * each;
    }
  } counted{work, probes, static_cast<double>(walls.size() + poly.size()) / 2};
  const Walls near(walls);
  const auto cell = [&](Vec c, double half) {
    ++probes;
    const double d = near.clearance(c);
    const double clear = inside(poly, c) ? d : -d;
    return Cell{c, half, clear, clear + half * std::numbers::sqrt2};
  };
  const auto lower = [](const Cell& a, const Cell& b) { return a.best < b.best; };
  std::vector<Cell> heap;
  heap.reserve(static_cast<std::size_t>(most) + 4);
  for (double x = x0; x < x1 && probes < most; x += size)
    for (double y = y0; y < y1 && probes < most; y += size) heap.push_back(cell({x + size / 2, y + size / 2}, size / 2));
  std::make_heap(heap.begin(), heap.end(), lower);
  Cell found = cell({(x0 + x1) / 2, (y0 + y1) / 2}, 0);
  while (!heap.empty() && probes < most) {
    std::pop_heap(heap.begin(), heap.end(), lower);
    const Cell c = heap.back();
    heap.pop_back();
    if (c.clear > found.clear) found = c;
    if (found.clear >= enough) break;
    // The cell taken is the one that may hold the most: none left holds a circle of `enough`.
    if (std::isfinite(enough) && c.best < enough) return Circle{found.c, found.clear, std::max(found.clear, c.best)};
    if (!std::isfinite(enough) && c.best - found.clear <= 1e-4) break;
    const double h = c.half / 2;
    for (const Vec d : {Vec{-h, -h}, Vec{h, -h}, Vec{-h, h}, Vec{h, h}}) {
      heap.push_back(cell({c.c.x + d.x, c.c.y + d.y}, h));
      std::push_heap(heap.begin(), heap.end(), lower);
    }
  }
  // Out of probes before it knew: no bound below `enough`.
  if (std::isfinite(enough) && found.clear < enough) return Circle{found.c, found.clear, enough};
  if (!(found.clear > 0)) return std::nullopt;
  return Circle{found.c, found.clear, heap.empty() ? found.clear : std::max(found.clear, heap.front().best)};
}

}  // namespace werkkalk::cadnc
