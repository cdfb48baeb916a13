#pragma once
// Contour geometry of the CAD writer: directions, lengths and distances of drawn entities and the
// corners a round tool cannot reach (the room the tool has is in clearance.hpp, the joining of
// pieces that lie on one line or circle in join.hpp). Not for callers outside the CAD writer.
#include <cstddef>
#include <numbers>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/join.hpp"

namespace werkkalk::cadnc {

struct Vec {
  double x, y;
};

inline constexpr double TWO_PI = 2 * std::numbers::pi;

/// A corner turning less than this (radians) is joined straight by a control with cutter
/// compensation, inside and outside alike: the offsets are neither cut where they cross nor
/// rounded, the next move starts where the previous one's offset ends.
inline constexpr double NEARLY_TANGENT = 0.05;

/// Deepest a program may cut past the drawing, mm: the program's own rounding and the replay's
/// sampling stay below it.
inline constexpr double MOST_FAULT = 0.005;
/// Most stock a program may leave wherever the tool reaches the drawing, mm: the chord tolerance
/// a CAD export draws a curve in.
inline constexpr double MOST_STOCK = 0.05;
/// Most a corner the control joins straight may cut past the drawing, mm: the rest of MOST_FAULT
/// is left to the rounding of the written words.
inline constexpr double MOST_JOIN_PAST = 0.0045;

std::optional<Vec> unit(double x, double y);
/// The left normal of d (side +1) or the right one (side -1).
Vec normal(Vec d, double side);
Vec along(Vec p, Vec d, double by);

/// Direction of travel where the entity starts (at_end false) or ends; none for a point.
std::optional<Vec> direction(const Entity& e, bool at_end);

/// The signed turn from direction `in` to direction `out`, radians, positive to the left.
double signed_turn(Vec in, Vec out);
/// The signed turn at the corner where `next` follows `prev`; none where either is a point.
std::optional<double> turn_between(const Entity& prev, const Entity& next);
/// How far the control's straight join of a corner turning `turn` cuts past the drawing with a
/// tool of radius r (none at a corner it does not join straight): r·(1 − cos turn) into the next
/// side inside, past the corner outside.
double straight_join_past(double turn, double r);
/// The same at the corner from `prev` into `next`, the tool on `side` (+1 left): into an arc
/// curving towards the tool the control starts the arc off its offset's radius, by the fault
/// times R/(R − r), and runs it as a spiral to its end.
double straight_join_past(const Entity& prev, const Entity& next, double side, double r);
Vec start_direction(const std::vector<Entity>& path);
Vec end_direction(const std::vector<Entity>& path);

/// Signed sweep of an arc from its start angle: negative clockwise, a full circle when the ends meet.
double sweep_of(const Entity& e);
double length(const Entity& e);
/// The entity cut at a fraction of its length: the piece before and the piece after.
std::pair<Entity, Entity> split(const Entity& e, double at);
double distance(const Entity& e, Vec p);
/// An arc's start angle, sweep and radius as distance() finds them, and how far its end lies off
/// that radius: found once for an arc measured from many points. All 0 for a line.
struct ArcShape {
  double start = 0, sweep = 0, radius = 0, off_radius = 0;
  ArcShape() = default;
  explicit ArcShape(const Entity& e);
};
/// distance(e, p) with the arc's shape found before: the same to the bit.
double distance(const Entity& e, Vec p, const ArcShape& arc);
/// Whether the arc lies clearly farther than d from p, told from its circle without an angle: where
/// true, distance(e, p) > d.
bool arc_beyond(const Entity& e, Vec p, const ArcShape& arc, double d);
/// The same of the arc of that shape about `centre`.
bool arc_beyond(Vec centre, Vec p, const ArcShape& arc, double d);
/// Whether p lies nearer than d to the entity, as distance(e, p) < d; a line's without a root.
bool nearer(const Entity& e, Vec p, double d);
/// Where on the entity the point nearest to p lies, as a fraction of its length.
double foot(const Entity& e, Vec p);

bool closed(const std::vector<Entity>& path);
/// Twice the area the closed outline encloses, positive counter-clockwise.
double area2(const std::vector<Entity>& path);
/// How far a joint may lie off the line or circle of the pieces it joins.
inline constexpr double JOIN_TOLERANCE = 1e-4;

/// What an inner corner, where `next` follows `prev`, takes from each of them beside the tool of
/// radius r on `side` (+1 left): r·tan(half the turn) where it turns towards the tool; nothing
/// where it turns away or so little that the control joins it straight.
double corner_take(const Entity& prev, const Entity& next, double side, double r);

/// An entity the compensated tool of radius r on `side` (+1 left) cannot run along: a piece
/// shorter beside the tool than the inner corners at its ends take from it, or (`arc`) an arc
/// curving towards the tool whose radius is not above the tool's.
struct Unreachable {
  std::size_t index;
  bool arc;
};
/// The first unreachable entity; a `loop` also has the corner where it closes.
std::optional<Unreachable> unreachable(const std::vector<Entity>& path, bool loop, double side, double r);
/// Whether the tool, compensated, still runs along every entity of the open path.
bool every_entity_kept(const std::vector<Entity>& path, double side, double r);

/// Where the line or circle the two entities lie on cross, nearest to `near`.
std::optional<Vec> crossing(const Entity& u, const Entity& v, Vec near);

}  // namespace werkkalk::cadnc
