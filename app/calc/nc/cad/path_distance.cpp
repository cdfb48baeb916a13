// Finding the drawn pieces near the tool's path, and how far the path cuts past them or leaves
// stock on them: the work of the check of a compensated program.
#include "calc/nc/cad/replay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "calc/common/errors.hpp"

namespace werkkalk::cadnc {

namespace {

// Most cells of the grid, and most points a piece is walked in when it is entered into it.
constexpr double MOST_CELLS = 1 << 16;
constexpr double MOST_MARKS = 1 << 18;

// Steps a piece is walked in: at most `step` long, at most a million; a piece of no finite length
// counts as the most, so that its work is not taken for none.
int steps(const Piece& p, double step) {
  const double n = std::ceil(length(p) / step);
  return n <= 1 ? 1 : n < 1e6 ? static_cast<int>(n) : 1000000;
}

bool finite(const Piece& p) {
  return std::isfinite(p.a.x) && std::isfinite(p.a.y) && std::isfinite(p.b.x) && std::isfinite(p.b.y) &&
         (!p.arc || (std::isfinite(p.c.x) && std::isfinite(p.c.y))) && std::isfinite(length(p));
}

// Points along the piece at most `step` apart, ends included; at least two.
template <class Visit>
void walk(const Piece& p, double step, Visit visit) {
  const int n = steps(p, step);
  const PointsAt at(p);
  for (int i = 0; i <= n; ++i) visit(at(static_cast<double>(i) / n));
}

// How closely gouge and stock_on test a path.
constexpr double SAMPLE_STEP = 0.05;

}  // namespace

double samples(const Piece& p) { return steps(p, SAMPLE_STEP) + 1.0; }

NearPieces::NearPieces(const std::vector<Piece>& pieces, double reach) : pieces_(pieces), reach_(reach) {
  if (pieces.empty()) return;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1, total = 0;
  x0_ = y0_ = std::numeric_limits<double>::infinity();
  shapes_.reserve(pieces.size());
  for (const Piece& p : pieces) {
    if (!finite(p)) throw TooLargeToCheck();
    shapes_.push_back(shape_of(p));
    total += length(p);
    for (const Vec q : {p.a, p.b}) x0_ = std::min(x0_, q.x), y0_ = std::min(y0_, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    if (p.arc) {
      const double rr = std::hypot(p.a.x - p.c.x, p.a.y - p.c.y);
      x0_ = std::min(x0_, p.c.x - rr), y0_ = std::min(y0_, p.c.y - rr);
      x1 = std::max(x1, p.c.x + rr), y1 = std::max(y1, p.c.y + rr);
    }
  }
  x0_ -= reach + 1, y0_ -= reach + 1, x1 += reach + 1, y1 += reach + 1;
  if (!std::isfinite(x1 - x0_) || !std::isfinite(y1 - y0_)) throw TooLargeToCheck();
  // The square root bounds the cells of a square drawing; the sum those of a long, thin one.
  cell_ = std::max({reach / 2, 1e-3, std::sqrt((x1 - x0_) * (y1 - y0_) / MOST_CELLS), (x1 - x0_ + y1 - y0_) / MOST_CELLS,
                    2 * total / MOST_MARKS});
  nx_ = static_cast<std::size_t>(std::ceil((x1 - x0_) / cell_)) + 1;
  ny_ = static_cast<std::size_t>(std::ceil((y1 - y0_) / cell_)) + 1;
  if (pieces.size() >= std::numeric_limits<std::uint32_t>::max() || nx_ * ny_ >= std::numeric_limits<std::uint32_t>::max())
    throw TooLargeToCheck();
  // A point within reach of the piece lies within reach + cell/4 of a walked point, so at most
  // `span` cells away from its cell.
  span_ = static_cast<std::ptrdiff_t>(std::floor((reach + cell_ / 4) / cell_)) + 1;
  // Each piece in the cells it is walked through, once per run of points in one cell; sorted into
  // cells by counting.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;  // cell, piece
  marks.reserve(pieces.size() + 16);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto piece = static_cast<std::uint32_t>(i);
    walk(pieces[i], cell_ / 2, [&](Vec q) {
      const auto ix = std::min(nx_ - 1, static_cast<std::size_t>(std::max(0.0, (q.x - x0_) / cell_)));
      const auto iy = std::min(ny_ - 1, static_cast<std::size_t>(std::max(0.0, (q.y - y0_) / cell_)));
      const auto cell = static_cast<std::uint32_t>(ix * ny_ + iy);
      if (marks.empty() || marks.back() != std::pair{cell, piece}) marks.emplace_back(cell, piece);
    });
  }
  home_at_.assign(nx_ * ny_ + 1, 0);
  for (const auto& m : marks) ++home_at_[m.first + 1];
  for (std::size_t k = 1; k < home_at_.size(); ++k) home_at_[k] += home_at_[k - 1];
  home_.resize(marks.size());
  std::vector<std::uint32_t> next(home_at_.begin(), home_at_.end() - 1);
  for (const auto& m : marks) home_[next[m.first]++] = m.second;  // each cell's pieces in drawing order
  slots_.resize(BLOCK * BLOCK);
  seen_.assign(pieces.size(), 0);
}

std::span<const NearPieces::Listed> NearPieces::listed(std::size_t ix, std::size_t iy) const {
  const std::size_t cell = ix * ny_ + iy;
  Slot& slot = slots_[(ix % BLOCK) * BLOCK + iy % BLOCK];
  if (slot.cell != cell) {
    // Every piece walked within span_ cells of this one, sorted by its distance from the centre;
    // none as far as reach and half the diagonal, where every query stops.
    const Vec centre{x0_ + (static_cast<double>(ix) + 0.5) * cell_, y0_ + (static_cast<double>(iy) + 0.5) * cell_};
    const double read = reach_ + cell_ * std::numbers::sqrt2 / 2;
    if (++lists_made_ == 0) std::fill(seen_.begin(), seen_.end(), 0), lists_made_ = 1;
    slot.cell = cell;
    slot.list.clear();
    const auto ix0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(ix) - span_));
    const auto iy0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(iy) - span_));
    const std::size_t ix1 = std::min(nx_ - 1, ix + static_cast<std::size_t>(span_));
    const std::size_t iy1 = std::min(ny_ - 1, iy + static_cast<std::size_t>(span_));
    for (std::size_t x = ix0; x <= ix1; ++x) {
      work_ += static_cast<double>(home_at_[x * ny_ + iy1 + 1] - home_at_[x * ny_ + iy0]);
      for (std::size_t k = home_at_[x * ny_ + iy0]; k < home_at_[x * ny_ + iy1 + 1]; ++k) {
        const std::uint32_t i = home_[k];
        if (seen_[i] == lists_made_) continue;
        seen_[i] = lists_made_;
        if (beyond(centre, pieces_[i], shapes_[i], read)) continue;
        const double d = distance(centre, pieces_[i], shapes_[i]);
        if (d < read) slot.list.push_back({d, i});
      }
    }
    std::sort(slot.list.begin(), slot.list.end(), [](const Listed& a, const Listed& b) {
      return a.from_centre < b.from_centre || (a.from_centre == b.from_centre && a.piece < b.piece);
    });
  }
  return slot.list;
}

std::pair<int, int> NearPieces::on_grid(const Piece& p, int n) const {
  if (p.arc || slots_.empty()) return {0, n};
  // The line clipped to the grid and a cell about it, and a point more either side for the rounding.
  double t0 = 0, t1 = 1;
  const auto clip = [&](double a, double b, double lo, double hi) {
    const double d = b - a;
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(d) < 1e-12) {
      if (a < lo || a > hi) t1 = -1;
      return;
    }
    const double u = (lo - a) / d, v = (hi - a) / d;
    t0 = std::max(t0, std::min(u, v)), t1 = std::min(t1, std::max(u, v));
  };
  clip(p.a.x, p.b.x, x0_ - cell_, x0_ + static_cast<double>(nx_ + 1) * cell_);
  clip(p.a.y, p.b.y, y0_ - cell_, y0_ + static_cast<double>(ny_ + 1) * cell_);
  if (!(t0 <= t1)) return {1, 0};
  const double steps = static_cast<double>(n);
  return {static_cast<int>(std::max(0.0, std::floor(t0 * steps) - 1)), static_cast<int>(std::min(steps, std::ceil(t1 * steps) + 1))};
}

std::pair<double, std::optional<std::size_t>> NearPieces::nearest(Vec p) const {
  std::pair<double, std::optional<std::size_t>> best{reach_, std::nullopt};
  if (slots_.empty() || !(p.x >= x0_) || !(p.y >= y0_)) return best;
  const auto ix = static_cast<std::size_t>((p.x - x0_) / cell_), iy = static_cast<std::size_t>((p.y - y0_) / cell_);
  if (ix >= nx_ || iy >= ny_) return best;
  // No piece is nearer to p than its distance from the cell's centre less half the cell's diagonal.
  const double half_diagonal = cell_ * std::numbers::sqrt2 / 2;
  // Squares are compared, one root taken at the end: most of the drawing near a point is lines.
  double best2 = reach_ * reach_, bound = reach_ + half_diagonal;
  const auto list = listed(ix, iy);
  std::size_t read = 0;
  for (; read < list.size(); ++read) {
    const Listed& l = list[read];
    if (l.from_centre >= bound) break;
    const Piece& piece = pieces_[l.piece];
    double d2;
    if (piece.arc) {
      // An arc clearly off the nearest found is passed over without an angle.
      if (beyond(p, piece, shapes_[l.piece], std::sqrt(best2))) continue;
      const double d = distance(p, piece, shapes_[l.piece]);
      d2 = d * d;
    } else {
      d2 = distance2_to_line(p, piece);
    }
    if (d2 < best2) best2 = d2, best.second = l.piece, bound = std::sqrt(d2) + half_diagonal;
  }
  work_ += static_cast<double>(read);
  if (best.second) best.first = std::sqrt(best2);
  return best;
}

double NearPieces::least_read(Vec p, double off, double least) const {
  if (slots_.empty()) return 0;
  const auto cell_of = [&](double v, double v0, std::size_t n) {
    return v >= v0 && (v - v0) / cell_ < static_cast<double>(n) ? std::optional<std::size_t>((v - v0) / cell_) : std::nullopt;
  };
  const auto ix0 = cell_of(p.x - off, x0_, nx_), ix1 = cell_of(p.x + off, x0_, nx_);
  const auto iy0 = cell_of(p.y - off, y0_, ny_), iy1 = cell_of(p.y + off, y0_, ny_);
  // Off the grid nothing is read; the cells the point may lie in, the fewest their lists give.
  if (!ix0 || !ix1 || !iy0 || !iy1 || *ix1 - *ix0 > 2 || *iy1 - *iy0 > 2) return 0;
  const double bound = std::min(least, reach_) + cell_ * std::numbers::sqrt2 / 2;
  double fewest = std::numeric_limits<double>::infinity();
  for (std::size_t ix = *ix0; ix <= *ix1; ++ix) {
    for (std::size_t iy = *iy0; iy <= *iy1; ++iy) {
      const auto list = listed(ix, iy);
      const auto end = std::partition_point(list.begin(), list.end(), [&](const Listed& l) { return l.from_centre < bound; });
      fewest = std::min(fewest, static_cast<double>(end - list.begin()));
    }
  }
  return fewest;
}

bool gouge_passes_work(const std::vector<Piece>& drawing, const std::vector<Vec>& points, double off, double r) {
  const NearPieces near(drawing, r);
  double work = 0;
  for (const Vec& p : points) {
    work += near.least_read(p, off, r - MOST_FAULT);
    if (work > MOST_CHECK_WORK) return true;
  }
  return false;
}

namespace {

// Whether `points` queries of `near` cannot pass MOST_CHECK_WORK: a walk of them may then stop
// early without passing over a refusal for the work.
bool within_work(const NearPieces& near, double points) { return points * near.most_read() <= MOST_CHECK_WORK; }

}  // namespace

Gouge gouge(const std::vector<Piece>& drawing, const std::vector<Piece>& path, double r, double above) {
  const NearPieces near(drawing, r);
  Gouge g;
  const bool may_stop = above < std::numeric_limits<double>::infinity() && within_work(near, [&] {
    double points = 0;
    for (const Piece& p : path)
      if (p.z < 0) points += samples(p);
    return points;
  }());
  for (const Piece& p : path) {
    if (!(p.z < 0)) continue;
    // The points walk takes, but only those that may lie near the drawing: off the grid every
    // point lies a full reach from it.
    const int n = steps(p, SAMPLE_STEP);
    const PointsAt at(p);
    const auto [lo, hi] = near.on_grid(p, n);
    for (int k = lo; k <= hi; ++k) {
      const Vec q = at(static_cast<double>(k) / n);
      const auto [d, i] = near.nearest(q);
      if (r - d > g.depth) g = {r - d, q, i};
      if (near.work() > MOST_CHECK_WORK) throw TooLargeToCheck();
      if (may_stop && g.depth > above) return g;
    }
  }
  return g;
}

namespace {

// Each point of the drawn pieces that `asks` takes, with how much farther than r it lies from the
// path below the top; `take` true: enough is known, the walk may stop where `bounded` and
// within_work.
template <typename Asks, typename Take>
void stock_points(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r, bool bounded,
                  const Asks& asks, const Take& take) {
  if (drawn.empty()) return;
  std::vector<Piece> cutting;
  for (const Piece& p : path)
    if (p.z < 0) cutting.push_back(p);
  const NearPieces near(cutting, r + 1);
  const bool may_stop = bounded && within_work(near, [&] {
    double points = 0;
    for (const Piece& p : drawn) points += samples(p);
    return points;
  }());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const int n = steps(drawn[i], SAMPLE_STEP);
    const PointsAt at(drawn[i]);
    for (int k = 0; k <= n; ++k) {
      const Vec q = at(static_cast<double>(k) / n);
      const bool enough = asks(i, q) && take(i, q, near.nearest(q).first - r);
      if (near.work() > MOST_CHECK_WORK) throw TooLargeToCheck();
      if (enough && may_stop) return;
    }
  }
}

}  // namespace

double stock_on(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r,
                const std::function<bool(std::size_t, Vec)>& counts, double above) {
  double left = 0;
  stock_points(
      drawn, path, r, above < std::numeric_limits<double>::infinity(), [&](std::size_t i, Vec q) { return !counts || counts(i, q); },
      [&](std::size_t, Vec, double d) {
        left = std::max(left, d);
        return left > above;
      });
  return left;
}

std::pair<double, double> stock_on_both(const std::vector<Piece>& drawn, const std::vector<Piece>& path, double r,
                                        const std::function<bool(std::size_t, Vec)>& counts, double above) {
  double everywhere = 0, counted = 0;
  stock_points(
      drawn, path, r, above < std::numeric_limits<double>::infinity(), [](std::size_t, Vec) { return true; },
      [&](std::size_t i, Vec q, double d) {
        everywhere = std::max(everywhere, d);
        if (counts(i, q)) counted = std::max(counted, d);
        return counted > above;
      });
  return {everywhere, counted};
}

}  // namespace werkkalk::cadnc
