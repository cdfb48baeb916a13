// Arc fitting of the CAD writer.
#include "calc/nc/cad/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/messages.hpp"
#include "calc/nc/cad/writer.hpp"

namespace werkkalk::cadnc {

namespace {

// Corners up to this turn may join a run that holds a nearly tangent one, where the arc still
// keeps within the tolerances: a curve's pieces turn more where it is sharper.
constexpr double MOST_RUN_TURN = 2 * NEARLY_TANGENT;
// A line inside a run turning towards the tool shorter than this share of both lines beside it
// is no anchor of the run's arcs.
constexpr double SHORT_IN_RUN = 0.5;

// Signed turn at the corner from a to b, positive to the left; none unless both are lines.
std::optional<double> line_turn(const Entity& a, const Entity& b) {
  if (!a.line || !b.line) return std::nullopt;
  return turn_between(a, b);
}

}  // namespace

std::optional<Vec> circumcentre(Vec p, Vec m, Vec q) {
  const double bx = m.x - p.x, by = m.y - p.y, cx = q.x - p.x, cy = q.y - p.y;
  const double d = 2 * (bx * cy - by * cx);
  if (!(std::fabs(d) > 1e-12)) return std::nullopt;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  return Vec{p.x + (cy * b2 - by * c2) / d, p.y + (bx * c2 - cx * b2) / d};
}

namespace {

Vec start_of(const Entity& e) { return {e.x1, e.y1}; }
Vec end_of(const Entity& e) { return {e.x2, e.y2}; }
Vec middle_of(const Entity& e) { return {(e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2}; }

Entity line_between(Vec a, Vec b) { return {true, false, true, a.x, a.y, b.x, b.y, 0, 0}; }

// A run of lines to fit: its anchors (the points the arcs pass through) and, between each two,
// the stretch of the lines they replace.
struct Run {
  std::vector<Vec> anchors;
  // The direction of the half line that runs on from each anchor of a run turning towards the
  // tool, where an arc that ends there meets it.
  std::vector<std::optional<Vec>> along;
  std::vector<std::vector<Entity>> between;  // between[k]: from anchor k to anchor k + 1
  bool left;                                 // turns to the left: its arcs run counter-clockwise
  bool closes = false;                       // all round a loop: its last anchor is its first
};

struct Arc {
  Vec c;
  double radius;
};

// The arc from anchor i through the middle one to anchor j, where it keeps within the
// tolerances of the lines between them, turns no more than half a circle and, where it curves
// towards the tool, is larger than the tool.
std::optional<Arc> fit(const Run& run, std::size_t i, std::size_t j, bool towards, double r, std::optional<Vec> in,
                       std::optional<Vec> closing = std::nullopt) {
  const Vec p = run.anchors[i], m = run.anchors[(i + j) / 2], q = run.anchors[j];
  const auto centre = circumcentre(p, m, q);
  if (!centre) return std::nullopt;
  const Vec c = *centre;
  const double radius = std::hypot(p.x - c.x, p.y - c.y);
  if (!readable_centre({false, false, true, p.x, p.y, q.x, q.y, c.x, c.y}) || (towards && !(radius > r + 0.01))) {
    return std::nullopt;
  }
  // The middle anchor on the left of the chord means a clockwise arc, and the other way round.
  if (((m.x - p.x) * (q.y - p.y) - (m.y - p.y) * (q.x - p.x) > 0) != run.left) return std::nullopt;
  double sweep = std::atan2(q.y - c.y, q.x - c.x) - std::atan2(p.y - c.y, p.x - c.x);
  sweep = run.left ? sweep - TWO_PI * std::floor(sweep / TWO_PI) : TWO_PI * std::ceil(sweep / TWO_PI) - sweep;
  if (!(sweep > 0 && sweep <= std::numbers::pi + 1e-9)) return std::nullopt;
  // Where it meets the piece before or the half line after off its tangent, the control's
  // straight join cuts past: by no more than the rule leaves beside FIT_PAST.
  const auto off = [&](Vec a, Vec along) {
    const Vec t = run.left ? Vec{c.y - a.y, a.x - c.x} : Vec{a.y - c.y, c.x - a.x};
    return r * (1 - std::cos(signed_turn(*unit(t.x, t.y), along))) > MOST_JOIN_PAST - FIT_PAST;
  };
  if ((in && off(p, *in)) || (run.along[j] && off(q, *run.along[j]))) return std::nullopt;
  if (closing && j + 1 == run.anchors.size() && off(q, *closing)) return std::nullopt;
  for (std::size_t k = i; k <= j; ++k)
    if (std::fabs(std::hypot(run.anchors[k].x - c.x, run.anchors[k].y - c.y) - radius) > FIT_OFF) return std::nullopt;
  // Judged as the control runs the written words: its centre is the rounded start plus the
  // rounded offset, its radius that to the rounded start, and it ends on the rounded end.
  const auto word = [](double v) { return num::round_to(v, 4); };
  const Vec p4{word(p.x), word(p.y)}, q4{word(q.x), word(q.y)};
  const Vec w{p4.x + word(c.x - p.x), p4.y + word(c.y - p.y)};
  const double from = std::hypot(p4.x - w.x, p4.y - w.y), to = std::hypot(q4.x - w.x, q4.y - w.y);
  const double outer = std::max(from, to), inner = std::min(from, to);
  double past = 0, stock = 0;
  for (std::size_t k = i; k < j; ++k) {
    for (const Entity& e : run.between[k]) {
      const double far = std::max(std::hypot(e.x1 - w.x, e.y1 - w.y), std::hypot(e.x2 - w.x, e.y2 - w.y));
      const double near = distance(e, w);
      // Towards the tool its material lies outside the circle, away from it inside.
      past = std::max(past, towards ? outer - near : far - inner);
      stock = std::max(stock, towards ? far - inner : outer - near);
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
  const std::size_t last = run.anchors.size() - 1, first = out.size();
  for (std::size_t i = 0; i < last;) {
    // The end of the piece written last, where the arc starts.
    std::optional<Vec> in;
    if (!out.empty() && std::hypot(out.back().x2 - run.anchors[i].x, out.back().y2 - run.anchors[i].y) <= 1e-9) {
      in = direction(out.back(), true);
    }
    // A run all round a loop ends where its first arc starts.
    std::optional<Vec> closing;
    if (run.closes && out.size() > first) closing = direction(out[first], false);
    std::size_t good = i, bad = last + 1;
    std::optional<Arc> found;
    for (std::size_t step = 2; i + step <= last; step *= 2) {
      const auto a = fit(run, i, i + step, towards, r, in, closing);
      if (!a) {
        bad = i + step;
        break;
      }
      good = i + step, found = a;
    }
    if (found && bad == last + 1 && good < last) {
      if (const auto a = fit(run, i, last, towards, r, in, closing)) {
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
      if (const auto a = fit(run, i, mid, towards, r, in, closing)) {
        good = mid, found = a;
      } else {
        bad = mid;
      }
    }
    if (last - good == 1 && good - i > 2 && fit(run, good - 1, last, towards, r, std::nullopt)) {
      if (const auto a = fit(run, i, good - 1, towards, r, in, closing)) good -= 1, found = a;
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
  const auto way = [&](std::size_t k) { return *direction(at(k), false); };
  if (!towards) {
    for (std::size_t k = 0; k < count; ++k) {
      run.anchors.push_back(start_of(at(k)));
      run.between.push_back({at(k)});
    }
    run.anchors.push_back(end_of(at(count - 1)));
    run.along.resize(run.anchors.size());
    run.closes = whole_loop;
    return run;
  }
  const std::size_t stretches = whole_loop ? count : count - 1;
  const auto length = [&](std::size_t k) { return std::hypot(at(k).x2 - at(k).x1, at(k).y2 - at(k).y1); };
  // The middle of a line much shorter than both beside it (an export's leftover closing chord)
  // lies nearer the curve than theirs by the difference of their sagittas: an arc through it
  // would bend sharper than the curve. Such a line is passed over, its middle no anchor.
  const auto passed_over = [&](std::size_t k) {
    return k > 0 && k < stretches && length(k) < SHORT_IN_RUN * std::min(length(k - 1), length(k + 1));
  };
  for (std::size_t k = 0; k < stretches;) {
    const Entity& a = at(k);
    run.anchors.push_back(middle_of(a));
    run.along.push_back(way(k));
    std::vector<Entity> lines = {line_between(middle_of(a), end_of(a))};
    std::size_t next = k + 1;
    for (; passed_over(next); ++next) lines.push_back(at(next));
    const Entity& b = at(next);
    lines.push_back(line_between(start_of(b), middle_of(b)));
    run.between.push_back(std::move(lines));
    k = next;
  }
  run.anchors.push_back(middle_of(at(stretches)));
  run.along.push_back(way(stretches));
  if (whole_loop) run.along.assign(run.anchors.size(), std::nullopt);  // arcs all round
  run.closes = whole_loop;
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
      any = any || straight_join_past(*t, r) > MOST_JOIN_PAST;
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
  // The path in stretches: runs of lines k..end whose straight joins would cut past the drawing,
  // and single entities between them.
  struct Stretch {
    std::size_t k, end;
    bool run;
    int way = 0;  // a run: 0 fitted whole, 1 fitted with its end lines whole, 2 as drawn
  };
  std::vector<Stretch> stretches;
  for (std::size_t k = 0; k < n;) {
    std::size_t end = k;
    bool past = false;
    while (end + 1 < n && turn_at(end) && (end == k || same_run((start + end - 1) % corners, (start + end) % corners))) {
      past = past || straight_join_past(*turn_at(end), r) > MOST_JOIN_PAST;
      ++end;
    }
    if (whole_loop) end = n - 1, past = true;
    if (!past) {
      for (; k <= end; ++k) stretches.push_back({k, k, false});
      continue;
    }
    stretches.push_back({k, end, true});
    k = end + 1;
  }
  // Each run is written the first way whose pieces the tool still runs along beside the corners
  // about it: the drawn path has none it cannot.
  for (;;) {
    std::vector<Entity> out;
    std::vector<std::size_t> owner;  // for each entity written, its stretch
    std::size_t arcs = 0;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
      const Stretch& st = stretches[s];
      const std::size_t before = arcs;
      const std::size_t count = st.end - st.k + 1;
      const bool whole = st.way == 1 && !whole_loop;  // the end lines stay whole
      if (!st.run || st.way == 2 || (whole && count < 4)) {
        for (std::size_t k = st.k; k <= st.end; ++k) out.push_back(entity(k));
      } else {
        const std::size_t k = whole ? st.k + 1 : st.k, end = whole ? st.end - 1 : st.end;
        if (whole) out.push_back(entity(st.k));
        const bool left = *turn_at(k) > 0;
        const bool towards = (left ? 1.0 : -1.0) == side;
        if (towards && !whole_loop) put_line(line_between(start_of(entity(k)), middle_of(entity(k))), out);
        write_run(run_of(path, start + k, end - k + 1, towards, left, whole_loop), towards, r, out, arcs);
        if (towards && !whole_loop) put_line(line_between(middle_of(entity(end)), end_of(entity(end))), out);
        if (whole) put_line(entity(st.end), out);
      }
      owner.resize(out.size(), s);
      if (st.run && st.way < 2 && arcs == before) stretches[s].way = 2;  // nothing fitted: as drawn
    }
    if (arcs == 0) return path;
    const auto u = unreachable(out, loop, side, r);
    if (!u) return out;
    // The run the unreachable piece belongs to, else the nearest run beside it, is written the next way.
    const std::size_t m = out.size();
    std::optional<std::size_t> worse;
    for (const std::size_t d : {std::size_t{0}, std::size_t{1}, m - 1}) {
      const std::size_t s = owner[(u->index + d) % m];
      if (stretches[s].run && stretches[s].way < 2) {
        worse = s;
        break;
      }
    }
    if (!worse) return path;
    ++stretches[*worse].way;
  }
}

}  // namespace werkkalk::cadnc
