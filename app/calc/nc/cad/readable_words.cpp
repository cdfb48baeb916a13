// The words a control reads: arcs whose centre offset it cannot read written as lines.
#include "calc/nc/cad/readable_words.hpp"

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/writer.hpp"

namespace werkkalk::cadnc {

namespace {

// Largest centre offset that a word of eight digits at four decimals holds.
constexpr double MOST_OFFSET = 9999.99995;

// The arc as lines within WORDS_AS_LINES of it, added to `out`: even, or with `long_ends` its first
// and last as long as that allows and the rest even between them.
void put_lines(const Entity& e, bool long_ends, std::vector<Entity>& out) {
  // The radius is taken from the start point, so an end point slightly off the circle does not
  // change it.
  const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy), sweep = sweep_of(e);
  // The angle whose chord lies WORDS_AS_LINES off the arc at its middle, since the sagitta
  // radius·(1 − cos(step/2)) equals it; at radius 20000 this is about 6.3e-4 rad.
  const double step = 2 * std::acos(1 - WORDS_AS_LINES / radius);
  // Long ends only where the sweep has room for two full-step end lines and something between
  // them.
  const bool ends = long_ends && std::fabs(sweep) > 2 * step;
  const double end = std::copysign(step, sweep);
  // With ends, two one-step lines plus enough even lines for the rest: a sweep of 5.5 steps gives
  // 2 + ceil(3.5) = 6 lines. Without ends, at least one line even for a tiny sweep.
  const double lines = ends ? 2 + std::ceil((std::fabs(sweep) - 2 * step) / step)
                            : std::max(1.0, std::ceil(std::fabs(sweep) / step));
  // Written as a negated `<=` so that a NaN count (a zero radius makes the step NaN) also throws.
  if (!(lines + static_cast<double>(out.size()) <= static_cast<double>(MAX_LINES))) {
    throw ValueError(too_long_message(MAX_LINES));
  }
  const double a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  Vec from{e.x1, e.y1};
  for (double k = 1; k <= lines; ++k) {
    const double a = ends ? a0 + end + (sweep - 2 * end) * (k - 1) / (lines - 2) : a0 + sweep * k / lines;
    // The last line ends on the arc's own end point, so the lines join the next entity exactly.
    const Vec to = k == lines ? Vec{e.x2, e.y2} : Vec{e.cx + radius * std::cos(a), e.cy + radius * std::sin(a)};
    out.push_back({true, false, true, from.x, from.y, to.x, to.y, 0, 0});
    from = to;
  }
}

}  // namespace

std::vector<Entity> readable_words(std::vector<Entity> path) {
  // Where every arc is readable the path is returned as given, without building a copy.
  if (std::all_of(path.begin(), path.end(), [](const Entity& e) { return e.line || readable_centre(e); })) return path;
  std::vector<Entity> out;
  for (const Entity& e : path) {
    if (e.line || readable_centre(e)) {
      out.push_back(e);
      continue;
    }
    put_lines(e, false, out);
  }
  return out;
}

std::vector<Entity> arc_as_lines(const Entity& arc, bool long_ends) {
  std::vector<Entity> out;
  put_lines(arc, long_ends, out);
  return out;
}

bool readable_centre(const Entity& arc) {
  return std::fabs(arc.cx - arc.x1) < MOST_OFFSET && std::fabs(arc.cy - arc.y1) < MOST_OFFSET;
}

std::vector<Entity> with_long_ends(std::vector<Entity> path, double side, double r) {
  const bool loop = closed(path);
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (path[k].line || readable_centre(path[k])) continue;
    const std::size_t n = path.size();
    // On a loop the arc always has a neighbour before it, wrapping round to the last entity.
    const bool before = loop || k > 0;
    // Judges the arc's lines with their neighbours on each side: true where the first entity the
    // tool cannot reach is one of the lines themselves, not a neighbour.
    const auto swallowed = [&](const std::vector<Entity>& lines) {
      std::vector<Entity> window = lines;
      if (before) window.insert(window.begin(), path[(k + n - 1) % n]);
      if (loop || k + 1 < n) window.push_back(path[(k + 1) % n]);
      const auto u = unreachable(window, false, side, r);
      return u && u->index >= (before ? 1u : 0u) && u->index < (before ? 1u : 0u) + lines.size();
    };
    // Arcs whose even lines the tool runs along stay as they are, for readable_words to write
    // later.
    if (!swallowed(arc_as_lines(path[k], false))) continue;
    const std::vector<Entity> lines = arc_as_lines(path[k], true);
    // Where long ends are also swallowed, nothing is gained and the arc is left.
    if (swallowed(lines)) continue;
    path.erase(path.begin() + static_cast<std::ptrdiff_t>(k));
    path.insert(path.begin() + static_cast<std::ptrdiff_t>(k), lines.begin(), lines.end());
    // Steps past the inserted lines; n is read afresh each pass because the path has grown.
    k += lines.size() - 1;
  }
  return path;
}

}  // namespace werkkalk::cadnc
