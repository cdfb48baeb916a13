#pragma once
// Lead planning of the CAD writer: where a compensated outline starts, and how the tool comes
// onto it and leaves it on a tangent, clear of the whole drawing. Not for callers outside the
// CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/lead_budget.hpp"

namespace werkkalk::cadnc {

// How the tool reaches and leaves an outline with compensation, always on the contour's tangent,
// so the tool centre never has to reach past a corner at the start or leave stock there. With
// arcs: from the plunge point straight towards the contour to a quarter arc of radius `lead`
// that meets it, and away the same way. Straight: towards the contour's line before its start,
// then in line with the first entity onto it, and out in line with the last one. The straight
// moves that switch compensation on and off are longer than the tool radius and run square to
// the contour, so every control starts and ends the compensation on the contour's own line.
struct Leads {
  bool arcs = false;
  Vec plunge, start, in_centre;  // plunge point, where the compensated move goes, lead-in arc centre
  Vec out_centre, end, leave;    // lead-out arc centre and end, where compensation ends
  std::optional<Vec> feed_to;    // where the compensated move starts, fed to from the plunge point
  // Compensation switches on with the move onto the outline's own start and off from its end,
  // with no lead moves between: see plan_along.
  bool along = false;
  // Compensation switches on above the part, by the move from the plunge point to `start`,
  // before the tool goes down there: see plan_bore.
  bool above = false;
};

struct Outline {
  std::vector<Entity> path;
  Leads leads;
};

/// How far the tool on a lead may come within its radius of the drawing: the joined pieces of an
/// outline lie up to the join tolerance off the drawn ones, and the written words are rounded.
inline constexpr double LEAD_SLACK = 2e-4;

/// The closed outline started in its entity `at`, at a fraction of its length (the middle).
std::vector<Entity> from_middle(const std::vector<Entity>& path, std::size_t at, double fraction = 0.5);

/// A closed outline runs on past its start along its first entity, so the tool leaves a wall it
/// has already cut instead of the spot where it came in.
void overlap(std::vector<Entity>& path, double by);

/// Samples along a stretch `steps` long, at least `least`, at most 2000, also for a stretch that
/// is not finite.
int samples(double steps, int least);

/// Leads for a compensated outline: the first start and lead radius, larger ones first, whose
/// leads keep the tool clear of the whole drawing. False where none does; `budget` is spent.
bool plan(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget);

enum class Pocket { FOUND, TOO_TIGHT, GAVE_UP };
/// Leads for a closed outline with the tool inside, from the centre of the largest circle in it.
/// TOO_TIGHT where the tool does not fit with the room it needs, or no lead keeps it off the
/// walls; GAVE_UP where the search for that circle ran out of probes before it found room.
Pocket plan_pocket(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget);

/// Leads along the offset, for a closed outline whose tool-centre region is a sliver too thin for
/// the leads above: the outline starts on a straight piece at T, whose offset the tool centre runs
/// along. The tool reaches that offset a distance d before E = T + r·n and switches
/// compensation on with one move programmed to T. Fanuc's type-A start-up puts the tool at E;
/// rs274 takes that move and the first as an inner corner and ends it where their offsets cross,
/// hypot(d, r) past where it reached the offset, which must still be clear. Either way the tool
/// stays on the offset. It goes down clear of every wall where the sliver leaves room and is fed
/// onto the offset at 45° in the way it runs: on the offset its edge would mark the finished
/// side. Leaving, it runs on along the same offset. False where no straight piece has a long
/// enough stretch of its offset clear of `drawing`; `budget` is spent.
bool plan_along(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget);

}  // namespace werkkalk::cadnc
