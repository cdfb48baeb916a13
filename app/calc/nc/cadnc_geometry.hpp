#pragma once
// Contour geometry of the CAD writer: directions, lengths and distances of drawn entities, the
// joining of pieces that lie on one line or circle, the corners a round tool cannot reach, and
// the largest circle inside a closed outline. Not for callers outside the CAD writer.
#include <cstddef>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "calc/nc/cadnc_drawing.hpp"

namespace werkkalk::cadnc {

struct Vec {
  double x, y;
};

inline constexpr double TWO_PI = 2 * std::numbers::pi;

std::optional<Vec> unit(double x, double y);
/// The left normal of d (side +1) or the right one (side -1).
Vec normal(Vec d, double side);
Vec along(Vec p, Vec d, double by);

/// Direction of travel where the entity starts (at_end false) or ends; none for a point.
std::optional<Vec> direction(const Entity& e, bool at_end);
Vec start_direction(const std::vector<Entity>& path);
Vec end_direction(const std::vector<Entity>& path);

/// Signed sweep of an arc from its start angle: negative clockwise, a full circle when the ends meet.
double sweep_of(const Entity& e);
double length(const Entity& e);
/// The entity cut at a fraction of its length: the piece before and the piece after.
std::pair<Entity, Entity> split(const Entity& e, double at);
double distance(const Entity& e, Vec p);
/// Where on the entity the point nearest to p lies, as a fraction of its length.
double foot(const Entity& e, Vec p);

bool closed(const std::vector<Entity>& path);
/// Twice the area the closed outline encloses, positive counter-clockwise.
double area2(const std::vector<Entity>& path);
/// Distance from p to the nearest of `walls`.
double clearance(const std::vector<Entity>& walls, Vec p);

struct Circle {
  Vec centre;
  double radius;
};

/// Most points the search for the largest circle probes, and most distances it computes: an
/// outline of many pieces is searched less finely.
inline constexpr int CIRCLE_PROBES = 20000;
inline constexpr double CIRCLE_COST = 1e7;

/// The largest circle inside the closed outline and clear of `walls`; nothing when the outline
/// encloses no room.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls);

/// Whether the tool of radius r on `side` of the path, compensated, still runs along every entity.
bool every_entity_kept(const std::vector<Entity>& path, double side, double r);

}  // namespace werkkalk::cadnc
