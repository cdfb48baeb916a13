// Chaining the drawn pieces into paths for cutter compensation.
#include "calc/nc/cadnc_chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_messages.hpp"

namespace werkkalk::cadnc {

namespace {

// Lookups of end points a drawing may cost before it is left in the order drawn: adversarial
// files pile thousands of ends just beyond the tolerance of one another.
constexpr std::size_t WORK_BUDGET = 4000000;

struct Point {
  double x, y;
};
Point start_of(const Entity& e) { return {e.x1, e.y1}; }
Point end_of(const Entity& e) { return {e.x2, e.y2}; }
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Entity reversed(Entity e) {
  std::swap(e.x1, e.x2);
  std::swap(e.y1, e.y2);
  if (!e.line) e.cw = !e.cw;
  e.has_start = true;
  return e;
}

// A square grid over the drawing: points within one cell's size lie at most one cell apart.
struct Cell {
  double cx, cy;
  bool operator==(const Cell& o) const { return cx == o.cx && cy == o.cy; }
};
struct CellHash {
  std::size_t operator()(const Cell& c) const {
    const std::size_t h = std::hash<double>{}(c.cx + 0.0);
    return h ^ (std::hash<double>{}(c.cy + 0.0) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
Cell cell_of(Point p, double size) { return {std::floor(p.x / size), std::floor(p.y / size)}; }

struct OutOfWork {};

// The unused pieces by the cells of their two ends.
class EndIndex {
 public:
  explicit EndIndex(const std::vector<Entity>& entities) : entities_(entities) {
    cells_.reserve(2 * entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
      cells_[cell_of(start_of(entities[i]), SIZE)].insert(i);
      cells_[cell_of(end_of(entities[i]), SIZE)].insert(i);
    }
  }
  void remove(std::size_t i) {
    cells_[cell_of(start_of(entities_[i]), SIZE)].erase(i);
    cells_[cell_of(end_of(entities_[i]), SIZE)].erase(i);
  }
  // The lowest-numbered unused piece with an end at `p`, and whether it is its drawn start.
  std::optional<std::pair<std::size_t, bool>> at(Point p, std::size_t& work) const {
    std::optional<std::pair<std::size_t, bool>> best;
    const Cell c = cell_of(p, SIZE);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const auto it = cells_.find({c.cx + dx, c.cy + dy});
        if (it == cells_.end()) continue;
        for (const std::size_t i : it->second) {
          if (best && i >= best->first) break;
          if (++work > WORK_BUDGET) throw OutOfWork{};
          const bool from_start = dist(start_of(entities_[i]), p) <= CHAIN_TOLERANCE;
          if (from_start || dist(end_of(entities_[i]), p) <= CHAIN_TOLERANCE) {
            best = {i, from_start};
            break;
          }
        }
      }
    }
    return best;
  }

 private:
  static constexpr double SIZE = 2 * CHAIN_TOLERANCE;
  const std::vector<Entity>& entities_;
  std::unordered_map<Cell, std::set<std::size_t>, CellHash> cells_;
};

// A path's free end: where it lies, which drawn piece it belongs to, and its path. The two ends of
// a path that is one line cannot be meant to meet.
struct FreeEnd {
  Point at;
  std::size_t drawn;
  std::size_t path;
  bool lone_line;
};

// A path as pieces with the index each was drawn at.
struct Path {
  std::deque<Entity> pieces;
  std::deque<std::size_t> drawn;
  bool closed() const { return dist(start_of(pieces.front()), end_of(pieces.back())) <= CHAIN_TOLERANCE; }
};

void turn_round(Path& path) {
  std::reverse(path.pieces.begin(), path.pieces.end());
  std::reverse(path.drawn.begin(), path.drawn.end());
  for (Entity& e : path.pieces) e = reversed(e);
}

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

// The way of each path. Where all its pieces agree, it runs as they run. Where they run against
// each other the drawing gives no way: a closed path runs counter-clockwise, and clockwise where
// it lies inside an odd number of other closed paths (an island), so that the tool left of the
// path (G41) cuts a pocket inside and its islands outside; an open one runs as its first piece
// listed was drawn.
void settle_ways(std::vector<Path>& paths, const std::vector<Entity>& entities, std::size_t& work) {
  std::vector<std::size_t> closed_paths;
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (paths[k].closed()) closed_paths.push_back(k);
  std::optional<BoxGrid> grid;
  for (Path& path : paths) {
    const auto [kept, turned] = kept_and_turned(path, entities);
    if (turned == 0) continue;
    if (kept == 0) {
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
    grid->around(halfway(path.pieces.front()), work, [&](std::size_t k) {
      if (&paths[k] != &path && lies_inside(path, paths[k], grid->box(k), work)) ++around;
    });
    const bool island = around % 2 == 1;
    std::vector<Entity> loop(path.pieces.begin(), path.pieces.end());
    if ((area2(loop) > 0) == island) turn_round(path);
  }
}

// Two free ends closer than the tool but apart: refused, naming both ends and the gap.
void check_gaps(const std::vector<FreeEnd>& ends, double dia) {
  if (!(dia > CHAIN_TOLERANCE)) return;
  const double size = dia / 2;
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const Cell c = cell_of(ends[k].at, size);
    bool seen = false;  // an end where another already is (pieces left as drawn) adds nothing
    // Two ends within the tool diameter lie at most two cells apart; a cell keeps one end, as any
    // second one in it is the same point or a gap.
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) {
        const auto it = cells.find({c.cx + dx, c.cy + dy});
        if (it == cells.end()) continue;
        for (const std::size_t j : it->second) {
          if (ends[j].path == ends[k].path && ends[k].lone_line) continue;
          const double gap = dist(ends[j].at, ends[k].at);
          seen = seen || gap <= CHAIN_TOLERANCE;
          if (gap > CHAIN_TOLERANCE && gap < dia) {
            const FreeEnd& a = ends[j].drawn <= ends[k].drawn ? ends[j] : ends[k];
            const FreeEnd& b = &a == &ends[j] ? ends[k] : ends[j];
            throw ValueError(gap_message(a.drawn, a.at.x, a.at.y, b.drawn, b.at.x, b.at.y, gap));
          }
        }
      }
    }
    if (!seen) cells[c].push_back(k);
  }
}

// The free ends of the outlines as drawn, split where pieces do not meet.
std::vector<FreeEnd> drawn_free_ends(const std::vector<Entity>& entities, bool& all_closed, std::size_t& outlines) {
  std::vector<FreeEnd> ends;
  all_closed = true;
  outlines = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const bool last = i + 1 == entities.size() || separate(entities[i], entities[i + 1]);
    if (!last) continue;
    ++outlines;
    if (dist(start_of(entities[first]), end_of(entities[i])) > CHAIN_TOLERANCE) {
      all_closed = false;
      const bool lone_line = first == i && entities[i].line;
      ends.push_back({start_of(entities[first]), first, outlines, lone_line});
      ends.push_back({end_of(entities[i]), i, outlines, lone_line});
    }
    first = i + 1;
  }
  return ends;
}

}  // namespace

std::vector<Entity> chain_pieces(std::vector<Entity> entities, double dia, std::vector<std::size_t>* drawn) {
  if (drawn) {
    drawn->resize(entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) (*drawn)[i] = i;
  }
  if (entities.empty()) return entities;
  bool all_closed = false;
  std::size_t outlines = 0;
  const std::vector<FreeEnd> drawn_ends = drawn_free_ends(entities, all_closed, outlines);
  if (all_closed || outlines == 1) {
    check_gaps(drawn_ends, dia);
    return entities;
  }
  std::vector<Path> paths;
  try {
    EndIndex index(entities);
    std::vector<char> used(entities.size(), 0);
    std::size_t work = 0, next = 0;
    const auto take = [&](std::size_t i) {
      used[i] = 1;
      index.remove(i);
    };
    while (next < entities.size()) {
      Path path;
      take(next);
      path.pieces.push_back(entities[next]);
      path.drawn.push_back(next);
      // Forward from the end: the piece drawn next where it connects, else the first that meets.
      while (!path.closed()) {
        const Point tail = end_of(path.pieces.back());
        const std::size_t after = path.drawn.back() + 1;
        std::optional<std::pair<std::size_t, bool>> found;
        if (after < entities.size() && !used[after] && dist(start_of(entities[after]), tail) <= CHAIN_TOLERANCE) {
          found = {after, true};
        } else {
          found = index.at(tail, work);
        }
        if (!found) break;
        take(found->first);
        path.pieces.push_back(found->second ? entities[found->first] : reversed(entities[found->first]));
        path.drawn.push_back(found->first);
      }
      // Then backward from the start.
      while (!path.closed()) {
        const auto found = index.at(start_of(path.pieces.front()), work);
        if (!found) break;
        take(found->first);
        path.pieces.push_front(found->second ? reversed(entities[found->first]) : entities[found->first]);
        path.drawn.push_front(found->first);
      }
      paths.push_back(std::move(path));
      while (next < entities.size() && used[next]) ++next;
    }
    settle_ways(paths, entities, work);
  } catch (const OutOfWork&) {
    check_gaps(drawn_ends, dia);
    return entities;
  }
  std::vector<FreeEnd> ends;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const Path& p = paths[k];
    if (p.closed()) continue;
    const bool lone_line = p.pieces.size() == 1 && p.pieces[0].line;
    ends.push_back({start_of(p.pieces.front()), p.drawn.front(), k, lone_line});
    ends.push_back({end_of(p.pieces.back()), p.drawn.back(), k, lone_line});
  }
  check_gaps(ends, dia);
  std::vector<Entity> out;
  out.reserve(entities.size());
  bool same = true;
  for (const Path& p : paths) {
    for (std::size_t k = 0; k < p.pieces.size(); ++k) {
      same = same && p.drawn[k] == out.size() && p.pieces[k].x1 == entities[out.size()].x1 &&
             p.pieces[k].y1 == entities[out.size()].y1;
      out.push_back(p.pieces[k]);
    }
  }
  if (same) return entities;
  if (drawn) {
    drawn->clear();
    for (const Path& p : paths) drawn->insert(drawn->end(), p.drawn.begin(), p.drawn.end());
  }
  for (Entity& e : out) e.has_start = true;  // each piece now begins where it is drawn to begin
  return out;
}

}  // namespace werkkalk::cadnc
