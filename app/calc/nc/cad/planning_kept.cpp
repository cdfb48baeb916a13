// What planning an outline finds that a later program planned from the same outline finds again,
// kept while a PlanningKept lives.
#include "calc/nc/cad/planning_kept.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <exception>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/reach.hpp"
#include "calc/nc/cad/replay.hpp"

namespace werkkalk::cadnc {

namespace {

// The reach of one tool on one outline (the outline its own).
struct Reached {
  double side, r;
  std::shared_ptr<const ToolReach> tool;
};

}  // namespace

// What the pieces as drawn leave of one outline for one tool: the path, what it adds to the
// Reach, or the refusal it gave. Of the drawing only the outline's own pieces (from `first`) are
// read, and kept where they are not the outline itself: a copy of the whole drawing for each of
// thousands of outlines costs more than planning them.
struct Dropped {
  std::shared_ptr<const ToolReach> tool;  // holds the outline
  std::vector<Entity> drawn;
  bool drawn_is_outline;
  std::size_t first;
  double side, r;
  std::vector<Entity> path;
  std::vector<Entity> left_out;
  std::vector<bool> formed;
  std::vector<Reach::Curve> curves;
  std::optional<RefusalText> refusal;
  bool unformed = false;
  std::exception_ptr refused;
};

// The largest circle of one outline among its walls.
struct Room {
  std::vector<Entity> path, walls;
  std::optional<Circle> circle;
};

struct PlanningKept::Store {
  std::vector<Runs> runs;
  std::vector<Reached> reached;
  std::vector<Dropped> dropped;
  std::vector<Room> rooms;
  double planning_work = 0;
};

namespace {

thread_local PlanningKept::Store* kept = nullptr;

// Most outlines of each kind kept at once.
constexpr std::size_t MOST_KEPT = 16;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

template <typename It, typename Other>
bool same_pieces(It a, It a_end, Other b, Other b_end) {
  return std::equal(a, a_end, b, b_end, [](const Entity& p, const Entity& q) {
    return p.line == q.line && p.cw == q.cw && p.has_start == q.has_start && same_bits(p.x1, q.x1) &&
           same_bits(p.y1, q.y1) && same_bits(p.x2, q.x2) && same_bits(p.y2, q.y2) && same_bits(p.cx, q.cx) &&
           same_bits(p.cy, q.cy);
  });
}

bool same_path(const std::vector<Entity>& a, const std::vector<Entity>& b) {
  return same_pieces(a.begin(), a.end(), b.begin(), b.end());
}

// The entry `found` picks out of `list`, or `made()` added to it as the newest.
template <typename T, typename Found, typename Made>
T& kept_in(std::vector<T>& list, const Found& found, const Made& made) {
  for (T& t : list)
    if (found(t)) return t;
  if (list.size() >= MOST_KEPT) list.erase(list.begin());
  list.push_back(made());
  return list.back();
}

}  // namespace

Runs* runs_of(const std::vector<Entity>& path, bool loop) {
  if (!kept) return nullptr;
  return &kept_in(
      kept->runs, [&](const Runs& r) { return r.loop == loop && same_path(r.path, path); },
      [&] { return Runs{path, loop, std::vector<std::optional<std::optional<ChordArc>>>(path.size())}; });
}

std::shared_ptr<const ToolReach> reach_of(const std::vector<Entity>& outline, double side, double r) {
  if (!kept) return std::make_shared<const ToolReach>(outline, side, r);
  return kept_in(
             kept->reached,
             [&](const Reached& t) { return same_bits(t.side, side) && same_bits(t.r, r) && same_path(t.tool->outline(), outline); },
             [&] { return Reached{side, r, std::make_shared<const ToolReach>(outline, side, r)}; })
      .tool;
}

std::vector<Entity> kept_drops(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                               double side, double r, Reach& reach, const std::function<std::vector<Entity>()>& drop_part) {
  // What an outline adds depends on what came before it only where a refusal is already known.
  if (!kept || reach.refusal) return drop_part();
  const auto from = drawing.begin() + static_cast<std::ptrdiff_t>(std::min(first, drawing.size()));
  const auto to = from + static_cast<std::ptrdiff_t>(std::min(outline.size(), drawing.size() - std::min(first, drawing.size())));
  const auto same = [&](const Dropped& d) {
    return d.first == first && same_bits(d.side, side) && same_bits(d.r, r) && same_path(d.tool->outline(), outline) &&
           (d.drawn_is_outline ? same_pieces(outline.begin(), outline.end(), from, to)
                               : same_pieces(d.drawn.begin(), d.drawn.end(), from, to));
  };
  const std::size_t tool = reach.tools.size() - 1;
  for (const Dropped& d : kept->dropped) {
    if (!same(d)) continue;
    if (d.refused) std::rethrow_exception(d.refused);
    for (std::size_t i = 0; i < d.left_out.size(); ++i) {
      reach.left_out.push_back(d.left_out[i]);
      reach.left_out_in.push_back(d.formed[i] ? Reach::FORMED : tool);
    }
    reach.curves.insert(reach.curves.end(), d.curves.begin(), d.curves.end());
    reach.refusal = d.refusal;
    reach.unformed = d.unformed;
    return d.path;
  }
  const std::size_t left_from = reach.left_out.size(), curves_from = reach.curves.size();
  const bool drawn_is_outline = same_pieces(outline.begin(), outline.end(), from, to);
  Dropped d{reach.tools[tool], {}, drawn_is_outline, first, side, r, {}, {}, {}, {}, {}, false, nullptr};
  if (!drawn_is_outline) d.drawn.assign(from, to);
  try {
    d.path = drop_part();
  } catch (const ValueError&) {
    d.refused = std::current_exception();
  }
  for (std::size_t i = left_from; i < reach.left_out.size(); ++i) {
    d.left_out.push_back(reach.left_out[i]);
    d.formed.push_back(reach.left_out_in[i] == Reach::FORMED);
  }
  d.curves.assign(reach.curves.begin() + static_cast<std::ptrdiff_t>(curves_from), reach.curves.end());
  d.refusal = reach.refusal;
  d.unformed = reach.unformed;
  if (kept->dropped.size() >= MOST_KEPT) kept->dropped.erase(kept->dropped.begin());
  kept->dropped.push_back(std::move(d));
  if (kept->dropped.back().refused) std::rethrow_exception(kept->dropped.back().refused);
  return kept->dropped.back().path;
}

void spend_planning(double work) {
  if (!kept) return;
  kept->planning_work += work;
  if (kept->planning_work > MOST_PLANNING_WORK) throw PlanningSpent();
}

std::optional<Circle> largest_circle_kept(const std::vector<Entity>& path, const std::vector<Entity>& walls) {
  if (!kept) return largest_circle(path, walls);
  return kept_in(
             kept->rooms, [&](const Room& room) { return same_path(room.path, path) && same_path(room.walls, walls); },
             [&] {
               // Its distances are planning work of the request as the leads' are: past the lead
               // budget each of thousands of pockets is searched against its own walls.
               double work = 0;
               Room room{path, walls, largest_circle(path, walls, std::numeric_limits<double>::infinity(), &work)};
               spend_planning(work);
               return room;
             })
      .circle;
}

PlanningKept::PlanningKept() : before_(kept), kept_(std::make_unique<Store>()) { kept = kept_.get(); }
PlanningKept::~PlanningKept() { kept = before_; }

}  // namespace werkkalk::cadnc
