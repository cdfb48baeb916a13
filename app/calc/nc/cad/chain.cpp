// Chaining the drawn pieces into paths for cutter compensation.
#include "calc/nc/cad/chain.hpp"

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
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/chain_paths.hpp"
#include "calc/nc/cad/messages.hpp"

namespace werkkalk::cadnc {

Point start_of(const Entity& e) { return {e.x1, e.y1}; }
Point end_of(const Entity& e) { return {e.x2, e.y2}; }
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

namespace {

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

}  // namespace

void turn_round(Path& path) {
  std::reverse(path.pieces.begin(), path.pieces.end());
  std::reverse(path.drawn.begin(), path.drawn.end());
  for (Entity& e : path.pieces) e = reversed(e);
}

namespace {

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

std::vector<Path> build_paths(const std::vector<Entity>& entities, std::size_t& work) {
  std::vector<Path> paths;
  EndIndex index(entities);
  std::vector<char> used(entities.size(), 0);
  std::size_t next = 0;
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
  return paths;
}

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
    std::size_t work = 0;
    paths = build_paths(entities, work);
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
