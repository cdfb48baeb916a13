#pragma once
// Round bores of the CAD writer: a closed outline that runs once round one circle with the tool
// inside, milled by circular interpolation with a cutter nearly its size. A straight compensated
// move from inside cannot reach its wall once the cutter passes about two thirds of the bore, so
// compensation goes on above the part, the tool plunges in the middle and turns onto the wall
// on a lead arc. Not for callers outside the CAD writer.
#include <cstddef>
#include <optional>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/leads.hpp"
#include "calc/nc/cad/reach.hpp"

namespace werkkalk::cadnc {

/// A closed outline round one circle: arcs about one centre, or chords whose ends lie on the
/// circle and which keep within MOST_STOCK of it (a DXF export's circle). With the tool inside a
/// bore, outside a boss (an island in a bore).
struct Bore {
  Vec centre;
  double room;          // radius of the largest circle about the centre inside the outline
  std::size_t nearest;  // the first piece that comes that near the centre: the lead meets it there
  bool inside;          // the tool inside: a bore
};

/// The bore or boss the outline is, the tool on `side` (+1 left); nothing where it is neither.
std::optional<Bore> bore_of(const std::vector<Entity>& path, double side);

/// Least room the cutter leaves beside it in a bore, mm: the tool centre's lead arc has half of
/// it as its radius.
inline constexpr double BORE_ROOM = 0.01;
/// The same where the lead meets a chord as drawn.
inline constexpr double CHORD_ROOM = 0.2;

/// The largest cutter a bore with `room` where its lead meets the wall takes, as a diameter in mm
/// to the hundredth below: the cutter a refusal of a larger one names.
double largest_bore_cutter(const Bore& bore);

/// Whether a control's compensation runs the closed path piece by piece: no piece the corners
/// beside it swallow.
bool runs_round(const std::vector<Entity>& path, double side, double r);

/// What the reach held before an outline was planned: a bore milled on the circle its pieces hold
/// cuts every piece, so what the reach left out of it is forgotten again.
struct ReachBefore {
  std::size_t left_out;
  std::optional<RefusalText> refusal;
  bool unformed;
  explicit ReachBefore(const Reach& reach)
      : left_out(reach.left_out.size()), refusal(reach.refusal), unformed(reach.unformed) {}
  void restore(Reach& reach) const {
    reach.left_out.resize(left_out);
    reach.left_out_in.resize(left_out);
    reach.refusal = refusal;
    reach.unformed = unformed;
  }
};

struct BorePlan {
  enum { NONE, FOUND, TOO_LARGE } got = NONE;
  double largest = 0;  // with TOO_LARGE: largest_bore_cutter
};
/// Leads for a round bore: compensation switched on at the clearance height by a straight move
/// tangent to a lead arc of radius (r + room) / 2 that touches the wall from inside, opposite
/// the wall, so the tool plunges at the bore's centre (halfway to an island in it); then that
/// arc, the outline, and the arc's other half back to where it plunged. The outline as planned
/// where its pieces give the lead room, else the circle its pieces hold (within MOST_STOCK of
/// each, past none). `first_drawn`: the outline's first entity in `drawing`. NONE where the
/// outline is no bore or where anything else of `drawing` lies in the lead circle (past `budget`,
/// anything near the bore); TOO_LARGE where the cutter passes
/// largest_bore_cutter of the outline as drawn, an island in it counted. `as_planned` false: the
/// tool cannot run the pieces one by one (the corners of short chords swallow them), only the
/// circle is tried.
/// `before`: the reach before the outline was planned, restored where the circle is taken.
BorePlan plan_bore(Outline& o, const std::vector<Entity>& drawing, std::size_t first_drawn, double side, double r,
                   LeadBudget& budget, Reach& reach, const ReachBefore& before, bool as_planned = true);

/// Part of a bore's room from which a cutter on chords the control joins straight is milled on
/// the circle they hold.
inline constexpr double CIRCLE_PART = 0.7;
/// plan_bore where the plan is known before the outline is offset: TOO_LARGE where the cutter
/// passes the largest the bore takes; the circle where the outline is chords whose corners the
/// control joins straight (each turning less than NEARLY_TANGENT) and the cutter is CIRCLE_PART of
/// the bore or more: the word rounding of such short chords swings a cutter that size past the
/// wall and turns the lead's tangent joints, and offsetting them costs seconds. NONE otherwise.
BorePlan plan_bore_first(Outline& o, const std::vector<Entity>& drawing, std::size_t first_drawn, double side,
                         double r, LeadBudget& budget, Reach& reach, const ReachBefore& before);

}  // namespace werkkalk::cadnc
