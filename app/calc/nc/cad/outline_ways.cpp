// The way each chained path runs: as its pieces run where they agree, else by whether it lies
// inside other closed paths.
#include "calc/nc/cad/chain_paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "calc/nc/cad/chain.hpp"
#include "calc/nc/cad/geometry.hpp"

namespace werkkalk::cadnc {

namespace {

// How many of the path's pieces run as drawn, and how many were turned round to join it.
std::pair<std::size_t, std::size_t> kept_and_turned(const Path& path, const std::vector<Entity>& entities) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < path.pieces.size(); ++k) {
    const Entity& drawn = entities[path.drawn[k]];
    kept += path.pieces[k].x1 == drawn.x1 && path.pieces[k].y1 == drawn.y1 ? 1 : 0;
  }
  return {kept, path.pieces.size() - kept};
}

struct Box {
  double x0, y0, x1, y1;
  bool holds(Vec p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};
Box box_of(const Path& path) {
  Box b{path.pieces.front().x1, path.pieces.front().y1, path.pieces.front().x1, path.pieces.front().y1};
  const auto add = [&](double x, double y) {
    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
  };
  for (const Entity& e : path.pieces) {
    add(e.x2, e.y2);
    if (e.line) continue;
    const double r = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    add(e.cx - r, e.cy - r), add(e.cx + r, e.cy + r);
  }
  return b;
}

// Whether a ray from p towards +x crosses the piece, counting each crossing once where pieces
// meet (an end counts for the piece that goes above p's height). An arc is taken in the pieces
// between its highest and lowest points, where it runs one way in y.
bool crosses(const Entity& e, Vec p) {
  const auto across = [&](double ya, double yb) { return (ya > p.y) != (yb > p.y); };
  if (e.line) {
    return across(e.y1, e.y2) && p.x < e.x1 + (p.y - e.y1) * (e.x2 - e.x1) / (e.y2 - e.y1);
  }
  const double r = std::hypot(e.x1 - e.cx, e.y1 - e.cy), a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx), s = sweep_of(e);
  const double half_pi = std::numbers::pi / 2, step = s > 0 ? std::numbers::pi : -std::numbers::pi;
  // The first turning point in y after the start, along the sweep.
  double turn = half_pi + std::numbers::pi * (s > 0 ? std::floor((a0 - half_pi) / std::numbers::pi) + 1
                                                     : std::ceil((a0 - half_pi) / std::numbers::pi) - 1);
  bool odd = false;
  double from = a0, ya = e.y1;
  for (int k = 0; k < 4; ++k, turn += step) {
    const bool last = std::fabs(turn - a0) >= std::fabs(s);
    const double to = last ? a0 + s : turn, yb = last ? e.y2 : e.cy + r * std::sin(turn);
    if (across(ya, yb)) {
      const double right = std::cos((from + to) / 2) > 0 ? 1.0 : -1.0;
      const double dy = p.y - e.cy;
      if (p.x < e.cx + right * std::sqrt(std::max(0.0, r * r - dy * dy))) odd = !odd;
    }
    if (last) break;
    from = to, ya = yb;
  }
  return odd;
}

// The point halfway along a piece.
Vec halfway(const Entity& e) {
  const Entity half = split(e, 0.5).first;
  return {half.x2, half.y2};
}

// Pieces of a path asked in turn for a point off another path's pieces, where the two touch.
constexpr std::size_t MOST_POINTS_ASKED = 16;

// Whether `path` lies inside the closed path `other`, told at the first of its pieces' halfway
// points that lies off `other` (an island may touch its pocket's wall, and the pocket the island).
bool lies_inside(const Path& path, const Path& other, const Box& box, std::size_t& work) {
  const std::size_t asked = std::min(path.pieces.size(), MOST_POINTS_ASKED);
  for (std::size_t k = 0; k < asked; ++k) {
    const Vec p = halfway(path.pieces[k]);
    work += 2 * other.pieces.size();
    if (work > WORK_BUDGET) throw OutOfWork{};
    const bool on = std::any_of(other.pieces.begin(), other.pieces.end(),
                                [&](const Entity& e) { return nearer(e, p, CHAIN_TOLERANCE); });
    if (on) continue;
    if (!box.holds(p)) return false;
    bool in = false;
    for (const Entity& e : other.pieces) in = crosses(e, p) != in;
    return in;
  }
  return false;
}

// The closed paths' boxes in a coarse grid over the drawing, so that whether a point lies inside
// another path asks only the paths whose boxes share its cell: thousands of outlines side by side
// cost each a few questions, not one for every other outline.
class BoxGrid {
 public:
  BoxGrid(const std::vector<Path>& paths, const std::vector<std::size_t>& closed_paths, std::size_t& work)
      : boxes_(paths.size()) {
    if (closed_paths.empty()) return;
    for (const std::size_t k : closed_paths) boxes_[k] = box_of(paths[k]);
    all_ = boxes_[closed_paths.front()];
    for (const std::size_t k : closed_paths) {
      const Box& b = boxes_[k];
      all_ = {std::min(all_.x0, b.x0), std::min(all_.y0, b.y0), std::max(all_.x1, b.x1), std::max(all_.y1, b.y1)};
    }
    side_ = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(closed_paths.size()))));
    cells_.resize(side_ * side_);
    for (const std::size_t k : closed_paths) {
      const Box& b = boxes_[k];
      const std::size_t i0 = column(b.x0), i1 = column(b.x1), j0 = row(b.y0), j1 = row(b.y1);
      for (std::size_t j = j0; j <= j1; ++j) {
        for (std::size_t i = i0; i <= i1; ++i) {
          if (++work > WORK_BUDGET) throw OutOfWork{};
          cells_[j * side_ + i].push_back(k);
        }
      }
    }
  }
  const Box& box(std::size_t k) const { return boxes_[k]; }
  /// The closed paths whose boxes hold p.
  template <typename F>
  void around(Vec p, std::size_t& work, F&& each) const {
    if (cells_.empty() || !all_.holds(p)) return;
    for (const std::size_t k : cells_[row(p.y) * side_ + column(p.x)]) {
      if (++work > WORK_BUDGET) throw OutOfWork{};
      if (boxes_[k].holds(p)) each(k);
    }
  }

 private:
  static std::size_t index(double v, double lo, double hi, std::size_t n) {
    if (!(hi > lo)) return 0;
    const double at = std::floor((v - lo) / (hi - lo) * static_cast<double>(n));
    return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(n - 1)));
  }
  std::size_t column(double x) const { return index(x, all_.x0, all_.x1, side_); }
  std::size_t row(double y) const { return index(y, all_.y0, all_.y1, side_); }

  std::vector<Box> boxes_;
  Box all_{0, 0, 0, 0};
  std::size_t side_ = 0;
  std::vector<std::vector<std::size_t>> cells_;
};

// Whether the path is closed and the file gave none of its pieces a way.
bool without_way(const Path& path, const std::vector<char>* wayless) {
  return wayless && path.closed() &&
         std::all_of(path.drawn.begin(), path.drawn.end(), [&](std::size_t i) { return (*wayless)[i] != 0; });
}

}  // namespace

void settle_ways(std::vector<Path>& paths, const std::vector<Entity>& entities, std::size_t& work,
                 const std::vector<char>* wayless) {
  std::vector<std::size_t> closed_paths;
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (paths[k].closed()) closed_paths.push_back(k);
  std::optional<BoxGrid> grid;
  // Outlines the file gave a way first, then those without one, outermost first: an outline
  // without a way inside one runs against it, so a hole in a plate cut round its outside stays a
  // hole, and an island in a pocket an island.
  std::vector<std::size_t> order(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) order[k] = k;
  const auto loop_area = [](const Path& p) { return area2(std::vector<Entity>(p.pieces.begin(), p.pieces.end())); };
  std::vector<double> areas(paths.size(), 0.0);
  for (const std::size_t k : closed_paths) areas[k] = std::fabs(loop_area(paths[k]));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool wa = without_way(paths[a], wayless), wb = without_way(paths[b], wayless);
    return wa != wb ? wb : wa && areas[a] > areas[b];
  });
  std::vector<char> settled(paths.size(), 0);
  for (const std::size_t at : order) {
    Path& path = paths[at];
    settled[at] = 1;
    const bool given = !without_way(path, wayless);
    const auto [kept, turned] = kept_and_turned(path, entities);
    if (given && turned == 0) continue;
    if (given && kept == 0) {
      turn_round(path);
      continue;
    }
    if (!path.closed()) {
      const auto first = std::min_element(path.drawn.begin(), path.drawn.end()) - path.drawn.begin();
      const Entity& drawn = entities[path.drawn[first]];
      if (path.pieces[first].x1 != drawn.x1 || path.pieces[first].y1 != drawn.y1) turn_round(path);
      continue;
    }
    if (!grid) grid.emplace(paths, closed_paths, work);
    std::size_t around = 0;
    std::optional<std::size_t> within;  // the innermost settled outline it lies in
    grid->around(halfway(path.pieces.front()), work, [&](std::size_t k) {
      if (&paths[k] != &path && lies_inside(path, paths[k], grid->box(k), work)) {
        ++around;
        if (!given && settled[k] && (!within || areas[k] < areas[*within])) within = k;
      }
    });
    const bool island = within ? loop_area(paths[*within]) > 0 : around % 2 == 1;
    std::vector<Entity> loop(path.pieces.begin(), path.pieces.end());
    if ((area2(loop) > 0) == island) turn_round(path);
  }
}

std::vector<char> turned_for_ways(const std::vector<Entity>& entities, const std::vector<char>& wayless) {
  std::vector<char> turned(entities.size(), 0);
  try {
    std::size_t work = 0;
    std::vector<Path> paths = build_paths(entities, work);
    settle_ways(paths, entities, work, &wayless);
    for (const Path& path : paths) {
      if (!without_way(path, &wayless)) continue;
      for (std::size_t k = 0; k < path.pieces.size(); ++k) {
        const Entity& drawn = entities[path.drawn[k]];
        turned[path.drawn[k]] = path.pieces[k].x1 != drawn.x1 || path.pieces[k].y1 != drawn.y1;
      }
    }
  } catch (const OutOfWork&) {
    // Too tangled to chain in bounded work: left as drawn, as the writer leaves it.
    return std::vector<char>(entities.size(), 0);
  }
  return turned;
}

}  // namespace werkkalk::cadnc
