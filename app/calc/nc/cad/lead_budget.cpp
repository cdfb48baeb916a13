// The lead searches' work on the whole drawing, and the pieces near an outline past it.
#include "calc/nc/cad/lead_budget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace werkkalk::cadnc {

namespace {

// A piece whose box covers more cells than this is measured by every search instead.
constexpr std::size_t MOST_CELLS_A_PIECE = 64;

// Grows the box to take in the point; from the inverted start {NONE, NONE, -NONE, -NONE}, the
// first call makes it that point alone.
void widen(Bounds& b, double x, double y) {
  b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
}

// Boxes start inverted with infinite bounds, so an empty set of pieces or points yields a box that
// is not finite.
constexpr double NONE = std::numeric_limits<double>::infinity();

// For an arc this takes the box of its whole circle, radius measured from the start point, so it
// covers the arc whatever its sweep.
Bounds bounds_of(const Entity& e) {
  Bounds b{NONE, NONE, -NONE, -NONE};
  widen(b, e.x1, e.y1);
  widen(b, e.x2, e.y2);
  if (!e.line) {
    const double rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    widen(b, e.cx - rr, e.cy - rr);
    widen(b, e.cx + rr, e.cy + rr);
  }
  return b;
}

}  // namespace

Bounds bounds_of(const std::vector<Entity>& pieces) {
  Bounds b{NONE, NONE, -NONE, -NONE};
  for (const Entity& e : pieces) {
    const Bounds p = bounds_of(e);
    widen(b, p.x0, p.y0);
    widen(b, p.x1, p.y1);
  }
  return b;
}

Bounds bounds_of(const std::vector<Vec>& points) {
  Bounds b{NONE, NONE, -NONE, -NONE};
  for (const Vec& p : points) widen(b, p.x, p.y);
  return b;
}

// The drawing's pieces by the cells of a grid their boxes cover (cell k holds pieces[starts[k],
// starts[k + 1])); a piece over many cells, or one whose box is not finite, in `everywhere`.
struct LeadBudget::Grid {
  // Indexed like the drawing; `pieces` holds drawing indices, grouped by cell.
  std::vector<Bounds> boxes;
  Bounds all{NONE, NONE, -NONE, -NONE};
  std::size_t columns = 1, rows = 1;
  double width = 1, height = 1;
  std::vector<std::size_t> starts, pieces, everywhere;
  // A stamp per piece rather than a cleared set, so a piece listed in several cells is considered
  // once per query without resetting anything.
  std::vector<std::size_t> seen;  // the query that last found each piece
  std::size_t queries = 0;

  explicit Grid(const std::vector<Entity>& drawing) {
    const auto finite = [](const Bounds& b) { return std::isfinite(b.x0 + b.y0 + b.x1 + b.y1); };
    for (const Entity& e : drawing) {
      boxes.push_back(bounds_of(e));
      if (finite(boxes.back())) {
        widen(all, boxes.back().x0, boxes.back().y0);
        widen(all, boxes.back().x1, boxes.back().y1);
      }
    }
    seen.assign(drawing.size(), 0);
    // About one piece per cell: 100 pieces give a 10×10 grid, 50 give 7×7 (sqrt 7.07 truncated),
    // never more than 1024 a side.
    const auto side = static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(drawing.size())), 1.0, 1024.0));
    columns = rows = side;
    // Where the drawing has no extent along an axis, the cell size stays 1, so span() never
    // divides by zero.
    if (all.x1 > all.x0) width = (all.x1 - all.x0) / static_cast<double>(columns);
    if (all.y1 > all.y0) height = (all.y1 - all.y0) / static_cast<double>(rows);
    // The cells of each piece counted, then filled in.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (finite(boxes[i]) && cells_of(boxes[i]) <= MOST_CELLS_A_PIECE) {
        kept.push_back(i);
      } else {
        everywhere.push_back(i);
      }
    }
    // A counting sort: each piece adds one to the slot after every cell it covers, the prefix sum
    // turns the counts into starts, and `at` walks each cell's slots as they fill.
    starts.assign(columns * rows + 1, 0);
    const auto each_cell = [&](std::size_t i, auto visit) {
      const Span s = span(boxes[i]);
      for (std::size_t r = s.r0; r <= s.r1; ++r)
        for (std::size_t c = s.c0; c <= s.c1; ++c) visit(r * columns + c);
    };
    for (const std::size_t i : kept) each_cell(i, [&](std::size_t cell) { ++starts[cell + 1]; });
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    pieces.resize(starts.back());
    std::vector<std::size_t> at(starts.begin(), starts.end() - 1);
    for (const std::size_t i : kept) each_cell(i, [&](std::size_t cell) { pieces[at[cell]++] = i; });
  }
  std::size_t cells_of(const Bounds& b) const {
    const Span s = span(b);
    return (s.c1 - s.c0 + 1) * (s.r1 - s.r0 + 1);
  }
  // The columns and rows the box covers, clamped to the grid.
  struct Span {
    std::size_t c0, c1, r0, r1;
  };
  Span span(const Bounds& b) const {
    // Floors to the cell index and clamps it, so a box reaching past the drawing lands in the edge
    // cells: v at all.x0 + 2.5 width gives cell 2.
    const auto at = [](double v, double from, double step, std::size_t count) {
      const double k = std::floor((v - from) / step);
      return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(count - 1)));
    };
    return {at(b.x0, all.x0, width, columns), at(b.x1, all.x0, width, columns), at(b.y0, all.y0, height, rows),
            at(b.y1, all.y0, height, rows)};
  }
};

// `drawing_` is a reference, so the drawing must outlive the budget.
LeadBudget::LeadBudget(const std::vector<Entity>& drawing, double work) : left(work), drawing_(drawing) {}

LeadBudget::~LeadBudget() = default;

// Written as !(left >= cost) so a NaN cost is refused too; a refused take leaves `left` unchanged.
bool LeadBudget::take(double cost) {
  if (!(left >= cost)) return false;
  left -= cost;
  return true;
}

// Returns `own` unchanged when find() adds nothing; otherwise a copy in `joined_`, which the next
// near() or others() overwrites.
const std::vector<Entity>& LeadBudget::near(const std::vector<Entity>& own, const Bounds& where) {
  if (find(where); found_.empty()) return own;
  joined_ = own;
  for (const std::size_t i : found_) joined_.push_back(drawing_[i]);
  return joined_;
}

const std::vector<Entity>& LeadBudget::others(const Bounds& where) {
  find(where);
  joined_.clear();
  for (const std::size_t i : found_) joined_.push_back(drawing_[i]);
  return joined_;
}

void LeadBudget::find(const Bounds& where) {
  if (!grid_) grid_ = std::make_unique<Grid>(drawing_);
  Grid& g = *grid_;
  found_.clear();
  const std::size_t query = ++g.queries;
  const auto consider = [&](std::size_t i) {
    // Skips pieces already seen this query and the pieces [from_, to_) of the outline being
    // planned.
    if (g.seen[i] == query || (i >= from_ && i < to_)) return;
    g.seen[i] = query;
    if (g.boxes[i].meets(where)) found_.push_back(i);
  };
  if (where.meets(g.all)) {
    const auto [c0, c1, r0, r1] = g.span(where);
    // When the query box covers more cells than there are pieces, checking every piece once costs
    // less than walking the cells.
    if (g.cells_of(where) > drawing_.size()) {
      for (std::size_t i = 0; i < drawing_.size(); ++i) consider(i);
    } else {
      for (std::size_t r = r0; r <= r1; ++r)
        for (std::size_t c = c0; c <= c1; ++c)
          for (std::size_t k = g.starts[r * g.columns + c]; k < g.starts[r * g.columns + c + 1]; ++k) consider(g.pieces[k]);
    }
  }
  // Pieces kept out of the grid are checked on every query, even when `where` misses the grid's
  // box.
  for (const std::size_t i : g.everywhere) consider(i);
}

}  // namespace werkkalk::cadnc
