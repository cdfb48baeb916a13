// The words a control reads: arcs whose centre offset it cannot read written as lines.
#include "calc/nc/cadnc_readable_words.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/nc/cadnc.hpp"
#include "calc/nc/cadnc_geometry.hpp"
#include "calc/nc/cadnc_messages.hpp"

namespace werkkalk::cadnc {

namespace {

// Largest centre offset that a word of eight digits at four decimals holds.
constexpr double MOST_OFFSET = 9999.99995;

}  // namespace

// Arcs whose centre offset a control cannot read are replaced by chords in place; lines and
// readable arcs pass through unchanged and in order.
std::vector<Entity> readable_words(std::vector<Entity> path) {
  // When no arc needs splitting, the path is returned as given and no copy is built.
  if (std::all_of(path.begin(), path.end(), [](const Entity& e) { return e.line || readable_centre(e); })) return path;
  std::vector<Entity> out;
  for (const Entity& e : path) {
    if (e.line || readable_centre(e)) {
      out.push_back(e);
      continue;
    }
    const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy), sweep = sweep_of(e);
    // Step is the angle whose chord lies at most WORDS_AS_LINES off the arc: radius 20000 gives
    // 2·acos(1 − 5e-8) ≈ 6.3e-4 rad.
    const double step = 2 * std::acos(1 - WORDS_AS_LINES / radius);
    const double lines = std::max(1.0, std::ceil(std::fabs(sweep) / step));
    // Lines already written count toward MAX_LINES as well; an infinite count, from a step of zero
    // on a huge radius, throws here too.
    if (!(lines + static_cast<double>(out.size()) <= static_cast<double>(MAX_LINES))) {
      throw ValueError(too_long_message(MAX_LINES));
    }
    const double a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    Vec from{e.x1, e.y1};
    for (double k = 1; k <= lines; ++k) {
      const double a = a0 + sweep * k / lines;
      // The last chord ends on the arc's stored end point, so rounding leaves no gap to the next
      // entity.
      const Vec to = k == lines ? Vec{e.x2, e.y2} : Vec{e.cx + radius * std::cos(a), e.cy + radius * std::sin(a)};
      out.push_back({true, false, true, from.x, from.y, to.x, to.y, 0, 0});
      from = to;
    }
  }
  return out;
}

bool readable_centre(const Entity& arc) {
  // Offsets are measured from the start point; a value at the limit, or NaN, counts as unreadable.
  return std::fabs(arc.cx - arc.x1) < MOST_OFFSET && std::fabs(arc.cy - arc.y1) < MOST_OFFSET;
}

}  // namespace werkkalk::cadnc
