#pragma once
// What planning an outline finds that a later program planned from the same outline finds again:
// the reach of the tool, the chord runs about an outline's lines, what the pieces as drawn leave
// of it and the largest circle in it, kept on this thread while a PlanningKept lives. Not for
// callers outside the CAD writer.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/clearance.hpp"
#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/fit.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/tool_reach.hpp"

namespace werkkalk::cadnc {

struct Reach;

/// While one lives, what planning an outline finds that a later program planned from the same
/// outline finds again is kept on this thread: the reach of the tool (its offset is most of a
/// try of another way of the rim) and the chord runs about its lines (most of a try of another
/// cutter on a long loop).
class PlanningKept {
 public:
  PlanningKept();
  ~PlanningKept();
  PlanningKept(const PlanningKept&) = delete;
  PlanningKept& operator=(const PlanningKept&) = delete;
  struct Store;

 private:
  Store* before_;
  std::unique_ptr<Store> kept_;
};

/// Most work the leads of one request's programs may take, in lead shapes tried and points of
/// the drawing measured: about a second. Each outline's leads are found in a bounded search, but a
/// drawing of tens of thousands of outlines asks for tens of thousands of them.
inline constexpr double MOST_PLANNING_WORK = 1e8;

/// The request's planning work is spent: refused as too large, whichever way it is planned.
class PlanningSpent : public TooLargeToCheck {};

/// Adds `work` to what the leads of the request (while a PlanningKept lives) have taken; past
/// MOST_PLANNING_WORK refused with TOO_LARGE_TO_CHECK as PlanningSpent.
void spend_planning(double work);

/// largest_circle(path, walls), as kept while a PlanningKept lives: every way a pocket is planned
/// for one tool asks it of the same outline.
std::optional<Circle> largest_circle_kept(const std::vector<Entity>& path, const std::vector<Entity>& walls);

/// Chord runs about the lines of one path: chords_of_arc about each line, once found.
struct Runs {
  std::vector<Entity> path;
  bool loop;
  std::vector<std::optional<std::optional<ChordArc>>> about;
};

/// The chord runs of `path` as kept; nothing where nothing is kept.
Runs* runs_of(const std::vector<Entity>& path, bool loop);

/// The reach of a tool of radius r on `side` of the outline, as kept where it is.
std::shared_ptr<const ToolReach> reach_of(const std::vector<Entity>& outline, double side, double r);

/// What `drop_part` leaves of the outline, and adds to `reach`, as kept where the same outline was
/// planned for the same tool before (a program planned another way, or led in another way, leaves
/// the same pieces out): each plan of a drawing pays for it once. `reach.tools.back()`: the reach
/// of the tool on this outline.
std::vector<Entity> kept_drops(const std::vector<Entity>& outline, std::size_t first, const std::vector<Entity>& drawing,
                               double side, double r, Reach& reach, const std::function<std::vector<Entity>()>& drop_part);

}  // namespace werkkalk::cadnc
