#pragma once
// Reading the 2D-CAD page's job: its parameters with their defaults, the drawn entities and the
// drilling points, each coordinate checked. Not for callers outside the CAD writer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::cadnc {

/// The cutter compensation the job asks for: G41 (the tool left of the path), G42, or none.
enum class Comp { NONE, LEFT, RIGHT };

struct Params {
  double tool_dia, depth, ap, f, drill_d, drill_depth, drill_f, peck;
  std::int64_t s, drill_s;
  Comp comp;
};

struct Entity {
  bool line;
  bool cw;
  bool has_start;  // a line's start is only needed to find where a new outline begins
  double x1, y1, x2, y2, cx, cy;
};

/// The job's parameters with their defaults; ValueError for a parameter that is not a number.
Params read_params(const Result& job);

/// The entity's type as written, "?" when it has none.
std::string type_of(const Result& e);

/// One coordinate of an entity or drilling point; ValueError naming `type` and `key`.
double coord(const Result& e, const char* key, const std::string& type);

/// The job's list under `key`, empty when missing; ValueError when it is no list of objects.
const Result& list_of(const Result& job, const char* key);

/// One drawn entity, its coordinates read in the order the blocks use them.
Entity read_entity(const Result& e);

/// The drawn entities of the job's contour list; a line drawn without its start begins where the
/// entity before it ends. ValueError naming the element for an arc no control runs: one whose
/// end lies off the circle its start and centre give, one without a radius, or one written as
/// chords (its centre offset too long for a word) that reaches past ±9999.9999 mm; and for a
/// contour with nothing to cut, every line ending, as written, where the tool stands.
std::vector<Entity> read_contour(const Result& contour);

/// The offset of the arc's centre from its start along x (`along_x`) or y, as its I or J word
/// holds it. A component under a billionth of the radius is the rounding of the trigonometry that
/// placed the start (the top of a circle as 30·cos 90° = 1.8e-15 off its centre): it is 0, not a
/// negative value that rounds to zero and keeps its sign.
double centre_offset(const Entity& e, bool along_x);

/// A point the program sends the tool to; ValueError naming it where a coordinate's word, rounded
/// to four places, passes 9999.9999 (a lead beside a drawing at that bound).
void check_position(double x, double y);

/// Where an entity starts, as messages name it: " bei X.. Y..".
std::string at_text(const Entity& e);

/// Whether `next` starts a new outline: it does not begin where `prev` ended.
bool separate(const Entity& prev, const Entity& next);

}  // namespace werkkalk::cadnc
