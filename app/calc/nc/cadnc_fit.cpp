// Arc fitting of the CAD writer.
#include "calc/nc/cadnc_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "calc/nc/cadnc_geometry.hpp"

namespace werkkalk::cadnc {

namespace {

// Corners up to this turn may join a run that holds a nearly tangent one, where the arc still
// keeps within the tolerances: a curve's pieces turn more where it is sharper.
constexpr double MOST_RUN_TURN = 2 * NEARLY_TANGENT;
// An arc flatter than this is a line, mm.
constexpr double MOST_RADIUS = 1e5;

// Signed turn at the corner from a to b, positive to the left; none unless both are lines.
std::optional<double> line_turn(const Entity& a, const Entity& b) {
  if (!a.line || !b.line) return std::nullopt;
  const auto in = unit(a.x2 - a.x1, a.y2 - a.y1), out = unit(b.x2 - b.x1, b.y2 - b.y1);
  if (!in || !out) return std::nullopt;
  return std::atan2(in->x * out->y - in->y * out->x, in->x * out->x + in->y * out->y);
}

Vec start_of(const Entity& e) { return {e.x1, e.y1}; }
Vec end_of(const Entity& e) { return {e.x2, e.y2}; }
Vec middle_of(const Entity& e) { return {(e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2}; }

Entity line_between(Vec a, Vec b) { return {true, false, true, a.x, a.y, b.x, b.y, 0, 0}; }

// A run of lines to fit: its anchors (the points the arcs pass through) and, between each two,
// the stretch of the lines they replace.
struct Run {
  std::vector<Vec> anchors;
  std::vector<std::vector<Entity>> between;  // between[k]: from anchor k to anchor k + 1
  bool left;                                 // turns to the left: its arcs run counter-clockwise
};

struct Arc {
  Vec c;
  double radius;
};

// The arc from anchor i through the middle one to anchor j, where it keeps within the
// tolerances of the lines between them, turns no more than half a circle and, where it curves
// towards the tool, is larger than the tool.
std::optional<Arc> fit(const Run& run, std::size_t i, std::size_t j, bool towards, double r) {
  const Vec p = run.anchors[i], m = run.anchors[(i + j) / 2], q = run.anchors[j];
  const double bx = m.x - p.x, by = m.y - p.y, cx = q.x - p.x, cy = q.y - p.y;
  const double d = 2 * (bx * cy - by * cx);
  if (!(std::fabs(d) > 1e-12)) return std::nullopt;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const Vec c{p.x + (cy * b2 - by * c2) / d, p.y + (bx * c2 - cx * b2) / d};
  const double radius = std::hypot(p.x - c.x, p.y - c.y);
  if (!(radius < MOST_RADIUS) || (towards && !(radius > r + 0.01))) return std::nullopt;
  // The middle anchor on the left of the chord means a clockwise arc, and the other way round.
  if ((d > 0) != run.left) return std::nullopt;
  double sweep = std::atan2(q.y - c.y, q.x - c.x) - std::atan2(p.y - c.y, p.x - c.x);
  sweep = run.left ? sweep - TWO_PI * std::floor(sweep / TWO_PI) : TWO_PI * std::ceil(sweep / TWO_PI) - sweep;
  if (!(sweep > 0 && sweep <= std::numbers::pi + 1e-9)) return std::nullopt;
  for (std::size_t k = i; k <= j; ++k)
    if (std::fabs(std::hypot(run.anchors[k].x - c.x, run.anchors[k].y - c.y) - radius) > FIT_OFF) return std::nullopt;
  double past = 0, stock = 0;
  for (std::size_t k = i; k < j; ++k) {
    for (const Entity& e : run.between[k]) {
      const double far = std::max(std::hypot(e.x1 - c.x, e.y1 - c.y), std::hypot(e.x2 - c.x, e.y2 - c.y));
      const double near = distance(e, c);
      // Towards the tool its material lies outside the circle, away from it inside.
      past = std::max(past, towards ? radius - near : far - radius);
      stock = std::max(stock, towards ? far - radius : radius - near);
    }
    if (past > FIT_PAST || stock > FIT_STOCK) return std::nullopt;
  }
  return Arc{c, radius};
}

// Appends a line, joined into the previous one where it runs on along it (the halves of one
// drawn line).
void put_line(const Entity& e, std::vector<Entity>& out) {
  if (!out.empty() && out.back().line && out.back().x2 == e.x1 && out.back().y2 == e.y1) {
    const auto t = line_turn(out.back(), e);
    if (t && std::fabs(*t) <= 1e-9) {
      out.back().x2 = e.x2, out.back().y2 = e.y2;
      return;
    }
  }
  out.push_back(e);
}

// The run written as arcs where they fit, its lines where none does: each arc as long as it
// still fits, found by doubling and halving its length; one stretch left over at the end is
// taken into the last arc, so that no short line is left between arcs.
void write_run(const Run& run, bool towards, double r, std::vector<Entity>& out, std::size_t& arcs) {
  const std::size_t last = run.anchors.size() - 1;
  for (std::size_t i = 0; i < last;) {
    std::size_t good = i, bad = last + 1;
    std::optional<Arc> found;
    for (std::size_t step = 2; i + step <= last; step *= 2) {
      const auto a = fit(run, i, i + step, towards, r);
      if (!a) {
        bad = i + step;
        break;
      }
      good = i + step, found = a;
    }
    if (found && bad == last + 1 && good < last) {
      if (const auto a = fit(run, i, last, towards, r)) {
        good = last, found = a;
      } else {
        bad = last;
      }
    }
    if (!found) {
      for (const Entity& e : run.between[i]) put_line(e, out);
      ++i;
      continue;
    }
    while (bad - good > 1) {
      const std::size_t mid = (good + bad) / 2;
      if (const auto a = fit(run, i, mid, towards, r)) {
        good = mid, found = a;
      } else {
        bad = mid;
      }
    }
    if (last - good == 1 && good - i > 2) {
      if (const auto a = fit(run, i, good - 1, towards, r)) good -= 1, found = a;
    }
    const Vec p = run.anchors[i], q = run.anchors[good];
    out.push_back({false, !run.left, true, p.x, p.y, q.x, q.y, found->c.x, found->c.y});
    ++arcs;
    i = good;
  }
}

// The run of the lines from..to (inclusive, round the end of a loop) with its anchors: the
// corners for a run turning away from the tool, the middles of the lines for one turning towards
// it; `whole_loop` for a run round a closed outline, whose anchors close on the first.
Run run_of(const std::vector<Entity>& path, std::size_t from, std::size_t count, bool towards, bool left,
           bool whole_loop) {
  const std::size_t n = path.size();
  Run run;
  run.left = left;
  const auto at = [&](std::size_t k) -> const Entity& { return path[(from + k) % n]; };
  if (!towards) {
    for (std::size_t k = 0; k < count; ++k) {
      run.anchors.push_back(start_of(at(k)));
      run.between.push_back({at(k)});
    }
    run.anchors.push_back(end_of(at(count - 1)));
    return run;
  }
  const std::size_t stretches = whole_loop ? count : count - 1;
  for (std::size_t k = 0; k < stretches; ++k) {
    const Entity &a = at(k), &b = at(k + 1);
    run.anchors.push_back(middle_of(a));
    run.between.push_back({line_between(middle_of(a), end_of(a)), line_between(start_of(b), middle_of(b))});
  }
  run.anchors.push_back(middle_of(at(stretches)));
  return run;
}

}  // namespace

std::vector<Entity> fit_arcs(const std::vector<Entity>& path, double side, double r) {
  const std::size_t n = path.size();
  if (n < 3) return path;
  const bool loop = closed(path);
  // corner[k]: the signed turn from entity k to k + 1 where it may belong to a run.
  const std::size_t corners = loop ? n : n - 1;
  std::vector<std::optional<double>> corner(corners);
  bool any = false;
  for (std::size_t k = 0; k < corners; ++k) {
    const auto t = line_turn(path[k], path[(k + 1) % n]);
    if (t && std::fabs(*t) > 1e-9 && std::fabs(*t) < MOST_RUN_TURN) {
      corner[k] = t;
      any = any || std::fabs(*t) < NEARLY_TANGENT;
    }
  }
  if (!any) return path;
  const auto same_run = [&](std::size_t a, std::size_t b) {
    return corner[a] && corner[b] && (*corner[a] > 0) == (*corner[b] > 0);
  };
  // A loop starts after a corner that belongs to no run, else where a run ends (that corner
  // then stays a corner), so that no run crosses its start; a loop that is one run all round is
  // fitted whole.
  std::size_t start = 0;
  bool whole_loop = false;
  if (loop) {
    const auto before = [&](std::size_t k) { return (k + corners - 1) % corners; };
    std::size_t k = 0;
    while (k < corners && corner[before(k)]) ++k;
    if (k == corners) {
      k = 0;
      while (k < corners && same_run(before(k), k)) ++k;
    }
    if (k == corners) {
      whole_loop = true;
    } else {
      start = k;
    }
  }
  const auto entity = [&](std::size_t k) -> const Entity& { return path[(start + k) % n]; };
  const auto turn_at = [&](std::size_t k) { return corner[(start + k) % corners]; };  // after entity k
  std::vector<Entity> out;
  std::size_t arcs = 0;
  for (std::size_t k = 0; k < n;) {
    // The run of corners from the one after entity k: the lines k..end.
    std::size_t end = k;
    bool nearly = false;
    while (end + 1 < n && turn_at(end) && (end == k || same_run((start + end - 1) % corners, (start + end) % corners))) {
      nearly = nearly || std::fabs(*turn_at(end)) < NEARLY_TANGENT;
      ++end;
    }
    if (whole_loop) end = n - 1, nearly = true;
    if (!nearly) {
      for (; k <= end; ++k) out.push_back(entity(k));
      continue;
    }
    const bool left = *turn_at(k) > 0;
    const bool towards = (left ? 1.0 : -1.0) == side;
    const std::size_t count = end - k + 1;
    if (towards && !whole_loop) put_line(line_between(start_of(entity(k)), middle_of(entity(k))), out);
    write_run(run_of(path, start + k, count, towards, left, whole_loop), towards, r, out, arcs);
    if (towards && !whole_loop) put_line(line_between(middle_of(entity(end)), end_of(entity(end))), out);
    k = end + 1;
  }
  return arcs > 0 ? out : path;
}

}  // namespace werkkalk::cadnc
