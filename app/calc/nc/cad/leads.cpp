// Lead planning of the CAD writer.
#include "calc/nc/cad/leads.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <utility>

#include "calc/common/numbers.hpp"
#include "calc/nc/cad/planning_kept.hpp"
#include "calc/nc/cad/reach.hpp"

namespace werkkalk::cadnc {

namespace {

// A closed outline whose closing corner turns towards the tool: the compensated tool cannot
// reach that corner, so it starts in the middle of the first entity instead.
bool starts_in_corner(const std::vector<Entity>& path, double side) {
  const Vec in = end_direction(path), out = start_direction(path);
  return side * (in.x * out.y - in.y * out.x) > 1e-9;
}


}  // namespace

std::vector<Entity> from_middle(const std::vector<Entity>& path, std::size_t at, double fraction) {
  auto [head, tail] = split(path[at], fraction);
  std::vector<Entity> out = {tail};
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(at) + 1, path.end());
  out.insert(out.end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at));
  out.push_back(head);
  return out;
}

void overlap(std::vector<Entity>& path, double by) {
  const double len = length(path.front());
  if (!(len > 1e-6)) return;
  path.push_back(split(path.front(), std::min(1.0, by / len)).first);
}

namespace {

// The closed outline started halfway along its longest side: the longest run of entities that
// meet without a corner. A side drawn in many short pieces (a split polyline) has no entity long
// enough for a lead, however much room the side itself leaves. Nothing when that side is one
// entity: the start from its middle has been tried already.
std::optional<std::vector<Entity>> from_longest_side(const std::vector<Entity>& path) {
  const std::size_t n = path.size();
  const auto corner = [&](std::size_t i) {  // entity i starts a new side
    const auto turn = turn_between(path[(i + n - 1) % n], path[i]);
    return !turn || std::fabs(*turn) > NEARLY_TANGENT;
  };
  std::size_t first = 0;
  while (first < n && !corner(first)) ++first;
  if (first == n) first = 0;  // a smooth loop is one side
  std::size_t best = first, best_count = 0, at = first;
  double best_len = -1;
  for (std::size_t done = 0; done < n;) {
    std::size_t count = 0;
    double len = 0;
    do {
      len += length(path[(at + count) % n]);
      ++count;
    } while (done + count < n && !corner((at + count) % n));
    if (len > best_len) best = at, best_count = count, best_len = len;
    done += count;
    at = (at + count) % n;
  }
  if (best_count == 1) return std::nullopt;
  double rest = best_len / 2;
  for (std::size_t k = 0; k < best_count; ++k) {
    const std::size_t i = (best + k) % n;
    const double len = length(path[i]);
    if (rest < len - 1e-6) return from_middle(path, i, rest / len);
    rest -= len;
    if (rest <= 1e-6) {  // halfway falls where two pieces meet: start with the next one, unsplit
      std::vector<Entity> out;
      std::rotate_copy(path.begin(), path.begin() + static_cast<std::ptrdiff_t>((i + 1) % n), path.end(),
                       std::back_inserter(out));
      return out;
    }
  }
  return path;
}

// `lead` 0 is the straight form; `approach` is the length of the straight moves, which in the
// straight form runs in line with the contour as far as it runs towards it.
Leads leads(const std::vector<Entity>& path, double side, double lead, double approach) {
  const Vec s{path.front().x1, path.front().y1}, e{path.back().x2, path.back().y2};
  const Vec ds = start_direction(path), de = end_direction(path);
  const Vec ns = normal(ds, side), ne = normal(de, side);  // towards the tool
  Leads l;
  l.arcs = lead > 0;
  if (l.arcs) {
    l.in_centre = along(s, ns, lead);
    l.start = along(l.in_centre, ds, -lead);
    l.plunge = along(l.start, ns, approach);
    l.out_centre = along(e, ne, lead);
    l.end = along(l.out_centre, de, lead);
    l.leave = along(l.end, ne, approach);
  } else {
    l.start = along(s, ds, -approach);
    l.plunge = along(l.start, ns, approach);
    l.end = along(e, de, approach);
    l.leave = along(l.end, ne, approach);
  }
  return l;
}

// Where the compensated tool centre runs along the leads, sampled.
std::vector<Vec> lead_centres(const Leads& l, const std::vector<Entity>& path, double side, double r, double lead) {
  constexpr int STEPS = 12;
  const Vec ds = start_direction(path), de = end_direction(path);
  std::vector<Vec> out;
  const auto straight = [&](Vec from, Vec to) {
    for (int i = 0; i <= STEPS; ++i) {
      const double t = static_cast<double>(i) / STEPS;
      out.push_back({from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)});
    }
  };
  const auto quarter = [&](Vec centre, Vec from) {  // a quarter turn from `from` towards the tool's side
    for (int i = 0; i <= STEPS; ++i) {
      const double a = side * (std::numbers::pi / 2) * i / STEPS, c = std::cos(a), sn = std::sin(a);
      out.push_back(along(centre, {c * from.x - sn * from.y, sn * from.x + c * from.y}, lead - r));
    }
  };
  if (l.arcs) {
    // The straight moves run onto the arcs' ends as the control offsets them.
    straight(l.plunge, along(l.start, ds, r));
    quarter(l.in_centre, {-ds.x, -ds.y});
    const Vec ne = normal(de, side);
    quarter(l.out_centre, {-ne.x, -ne.y});
    straight(along(l.end, de, -r), l.leave);
  } else {
    const Vec ns = normal(ds, side), ne = normal(de, side);
    straight(l.plunge, along(l.start, ns, r));
    straight(along(l.start, ns, r), {path.front().x1 + r * ns.x, path.front().y1 + r * ns.y});
    straight({path.back().x2 + r * ne.x, path.back().y2 + r * ne.y}, along(l.end, ne, r));
    straight(along(l.end, ne, r), l.leave);
  }
  return out;
}

}  // namespace

// Leads for a compensated outline: the first start and lead radius, larger ones first, whose
// leads keep the tool clear of the whole drawing. False where none does.
bool plan(Outline& o, const std::vector<Entity>& drawing, double side, double r, LeadBudget& budget) {
  const bool loop = closed(o.path);
  std::vector<std::vector<Entity>> starts;
  if (!loop || !starts_in_corner(o.path, side)) starts.push_back(o.path);
  std::size_t longest = 0;
  if (loop) {
    // Else from the middle of the first entity, or of the longest, where leads find most room.
    starts.push_back(from_middle(o.path, 0));
    for (std::size_t i = 1; i < o.path.size(); ++i)
      if (length(o.path[i]) > length(o.path[longest]) + 1e-9) longest = i;
    if (longest != 0) starts.push_back(from_middle(o.path, longest));
  }
  // Arcs of a radius above the tool's first, larger ones first; in line with the contour where
  // no arc fits, as in a slot barely wider than the tool.
  const double grow = std::max(r / 2, 1.0);
  // Last, leads that only just clear the tool, for a bore or pocket barely larger than it; the
  // moves that switch compensation stay longer than the tool radius.
  using Sizes = std::pair<double, double>;
  const Sizes arcs[] = {{r + grow, r + 1}, {r + grow / 2, r + 0.5}, {r + grow / 5, r + 0.2}};
  const Sizes lines[] = {{0, r + 1}, {0, r + 0.5}};
  const Sizes close[] = {{r + grow / 10, r + 0.1}, {r + grow / 20, r + 0.05}, {0, r + 0.2}, {0, r + 0.05}};
  for (auto& path : starts) {
    if (loop) overlap(path, 1.0);
  }
  const auto fits = [&](const std::vector<Entity>& path, double lead, double approach) {
    const Leads l = leads(path, side, lead, approach);
    const auto centres = lead_centres(l, path, side, r, lead);
    const double cost = static_cast<double>(centres.size()) * static_cast<double>(drawing.size());
    const auto clear_of = [&](const std::vector<Entity>& walls) {
      spend_planning(static_cast<double>(centres.size()) * static_cast<double>(walls.size()));
      for (const Vec& c : centres)
        for (const Entity& e : walls)
          if (nearer(e, c, r - LEAD_SLACK)) return false;
      return true;
    };
    // Past the budget, the outline itself first: most leads that do not fit cut it.
    if (budget.take(cost) ? !clear_of(drawing) : !clear_of(path) || !clear_of(budget.others(bounds_of(centres).grown(r)))) {
      return false;
    }
    o.leads = l, o.path = path;
    return true;
  };
  const auto sizes = {std::span<const Sizes>(arcs), std::span<const Sizes>(lines), std::span<const Sizes>(close)};
  const auto try_all = [&](const std::vector<Entity>& path, std::span<const Sizes> group) {
    for (const auto& [lead, approach] : group)
      if (fits(path, lead, approach)) return true;
    return false;
  };
  for (const auto group : sizes)
    for (const auto& path : starts)
      if (try_all(path, group)) return true;
  if (loop) {
    // Then halfway along the longest side, where a side drawn in pieces still leaves room.
    if (auto path = from_longest_side(o.path)) {
      overlap(*path, 1.0);
      for (const auto group : sizes)
        if (try_all(*path, group)) return true;
    }
    // Last, the plain rule: from the middle of the longest straight, or of the gentlest arc.
    std::optional<std::size_t> plain;
    const auto gentler = [&](std::size_t i, std::size_t than) {
      const Entity &a = o.path[i], &b = o.path[than];
      if (a.line != b.line) return a.line;
      return a.line ? length(a) > length(b) + 1e-9
                    : std::hypot(a.x1 - a.cx, a.y1 - a.cy) > std::hypot(b.x1 - b.cx, b.y1 - b.cy) + 1e-9;
    };
    for (std::size_t i = 0; i < o.path.size(); ++i)
      if (!plain || gentler(i, *plain)) plain = i;
    if (plain && *plain != 0 && *plain != longest) {
      auto path = from_middle(o.path, *plain);
      overlap(path, 1.0);
      for (const auto group : sizes)
        if (try_all(path, group)) return true;
    }
  }
  return false;
}

}  // namespace werkkalk::cadnc
