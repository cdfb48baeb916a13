#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/float_text.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {

// Coordinates, Z, I/J, feeds and the peck keep a point on whole numbers and the sign of a
// negative zero ("-0.").
std::string fnum(double v) { return ncwords::word(v, {4, true, true}); }
// "X.. Y.." of a point.
std::string xy(double x, double y) {
  std::string w = "X";
  w += fnum(x);
  w += " Y";
  w += fnum(y);
  return w;
}
// The diameters in comments.
std::string n(double v) { return ncwords::word(v, {4, true, false}); }

bool takes_default(const Result* v) {
  return v == nullptr || v->is_null() || (v->is_boolean() && !v->get<bool>()) ||
         (v->is_number() && v->get<double>() == 0) || (v->is_string() && v->get<std::string>().empty());
}

struct Params {
  double tool_dia, depth, ap, f, drill_d, drill_depth, drill_f, peck;
  std::int64_t s, drill_s;
  std::string comp;
};

double param(const Result& params, const char* key, double fallback) {
  const Result* v = params.contains(key) ? &params[key] : nullptr;
  if (takes_default(v)) return fallback;
  double x;
  if (v->is_number() || v->is_boolean()) {
    x = v->is_boolean() ? 1.0 : v->get<double>();
  } else if (v->is_string()) {
    const auto parsed = float_text::parse(v->get<std::string>());
    if (!parsed) throw ValueError("Parameter " + std::string(key) + "=" + text::quote(v->get<std::string>()) + " ist keine Zahl.");
    x = *parsed;
  } else {
    throw ValueError("Parameter " + std::string(key) + " ist keine Zahl.");
  }
  if (!std::isfinite(x)) throw ValueError("Parameter " + std::string(key) + " ist nicht endlich (NaN/inf).");
  return x;
}

double positive(double v, const char* what) {
  if (!(v > 0)) throw ValueError(std::string(what) + " muss > 0 sein.");
  return v;
}

Params read_params(const Result& job) {
  static const Result empty = Result::object();
  const Result& p = job.contains("params") && job["params"].is_object() ? job["params"] : empty;
  if (job.contains("params") && !job["params"].is_null() && !job["params"].is_object()) {
    throw ValueError("Ungültiger Auftrag: params muss ein Objekt sein.");
  }
  Params r;
  r.tool_dia = param(p, "tool_dia", 10);
  r.depth = positive(std::fabs(param(p, "depth", 5)), "Frästiefe");
  r.ap = std::fabs(param(p, "ap", r.depth));
  r.f = positive(param(p, "f", 500), "Vorschub F");
  r.s = num::trunc_int(param(p, "s", 3000));
  const Result* comp = p.contains("comp") ? &p["comp"] : nullptr;
  r.comp = comp && comp->is_string() ? comp->get<std::string>() : "none";
  r.drill_d = param(p, "drill_d", 6.8);
  r.drill_depth = positive(std::fabs(param(p, "drill_depth", r.depth)), "Bohrtiefe");
  r.drill_f = positive(param(p, "drill_f", 150), "Bohrvorschub");
  r.drill_s = num::trunc_int(param(p, "drill_s", static_cast<double>(r.s)));
  r.peck = param(p, "peck", 0);
  return r;
}

std::string type_of(const Result& e) {
  if (!e.contains("type") || e["type"].is_null()) return "?";
  return e["type"].is_string() ? e["type"].get<std::string>() : e["type"].dump();
}

double coord(const Result& e, const char* key, const std::string& type) {
  const Result* v = e.contains(key) ? &e[key] : nullptr;
  if (v == nullptr || v->is_null() || v->is_boolean()) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " fehlt oder ist ungültig — Geometrie neu zeichnen.");
  }
  std::optional<double> x;
  if (v->is_number()) {
    x = v->get<double>();
  } else if (v->is_string()) {
    x = float_text::parse(v->get<std::string>());
  }
  if (!x) {
    const std::string shown = v->is_string() ? text::quote(v->get<std::string>()) : v->dump();
    throw ValueError("Element '" + type + "': Koordinate " + key + "=" + shown + " ist keine Zahl.");
  }
  if (!std::isfinite(*x)) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " ist nicht endlich (NaN/inf).");
  }
  return *x;
}

const Result& list_of(const Result& job, const char* key) {
  static const Result empty = Result::array();
  if (!job.contains(key) || job[key].is_null()) return empty;
  if (!job[key].is_array()) throw ValueError(std::string("Ungültiger Auftrag: ") + key + " muss eine Liste sein.");
  for (const auto& item : job[key]) {
    if (!item.is_object()) throw ValueError(std::string("Ungültiger Auftrag: ") + key + " enthält ein Element ohne Felder.");
  }
  return job[key];
}

// Layers go down in full steps; the last one is shorter.
std::vector<double> layers(double depth, double ap) {
  const double step = ap != 0 ? ap : depth;
  const double count = std::ceil(depth / step - 1e-9);
  if (!(count <= MAX_LAYERS)) {
    throw ValueError("Zu viele Zustelllagen (mehr als " + num::fmt_int(MAX_LAYERS) + ") — Zustellung ap vergrößern.");
  }
  std::vector<double> out;
  double z = 0;
  while (z < depth - 1e-9 && out.size() <= static_cast<std::size_t>(MAX_LAYERS)) {
    z = std::min(depth, z + step);
    out.push_back(num::round_to(-z, 4));
  }
  if (out.empty()) out.push_back(-0.0);
  return out;
}

struct Entity {
  bool line;
  bool cw;
  bool has_start;  // a line's start is only needed to find where a new outline begins
  double x1, y1, x2, y2, cx, cy;
};

// Read in the order the blocks use them: x2, y2, and for arcs cx, x1, cy, y1.
Entity read_entity(const Result& e) {
  const std::string type = type_of(e);
  Entity r{};
  r.line = type == "line";
  r.x2 = coord(e, "x2", type);
  r.y2 = coord(e, "y2", type);
  if (r.line) {
    try {
      r.x1 = coord(e, "x1", type);
      r.y1 = coord(e, "y1", type);
      r.has_start = true;
    } catch (const ValueError&) {
      r.has_start = false;  // a line block writes only its end point
    }
  } else {
    r.cx = coord(e, "cx", type);
    r.x1 = coord(e, "x1", type);
    r.cy = coord(e, "cy", type);
    r.y1 = coord(e, "y1", type);
    r.cw = e.contains("cw") && e["cw"].is_boolean() && e["cw"].get<bool>();
    r.has_start = true;
  }
  return r;
}

// A new outline starts where the previous entity did not end: more than a micron apart.
bool separate(const Entity& prev, const Entity& next) {
  return next.has_start && std::hypot(next.x1 - prev.x2, next.y1 - prev.y2) > 1e-3;
}

struct Vec {
  double x, y;
};

std::optional<Vec> unit(double x, double y) {
  const double l = std::hypot(x, y);
  if (!(l > 1e-12) || !std::isfinite(l)) return std::nullopt;
  return Vec{x / l, y / l};
}

// Direction of travel where the entity starts (at_end false) or ends; none for a point.
std::optional<Vec> direction(const Entity& e, bool at_end) {
  if (!e.line) {
    const double rx = (at_end ? e.x2 : e.x1) - e.cx, ry = (at_end ? e.y2 : e.y1) - e.cy;
    if (auto t = e.cw ? unit(ry, -rx) : unit(-ry, rx)) return t;
  }
  return unit(e.x2 - e.x1, e.y2 - e.y1);
}

Vec start_direction(const std::vector<Entity>& path) {
  for (const Entity& e : path)
    if (auto d = direction(e, false)) return *d;
  return {1, 0};
}

Vec end_direction(const std::vector<Entity>& path) {
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (auto d = direction(*it, true)) return *d;
  return {1, 0};
}

constexpr double TWO_PI = 2 * std::numbers::pi;

// Signed sweep of an arc from its start angle: negative clockwise, a full circle when the ends meet.
double sweep_of(const Entity& e) {
  double sweep = std::atan2(e.y2 - e.cy, e.x2 - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  if (e.cw) {
    while (sweep >= 0) sweep -= TWO_PI;
  } else {
    while (sweep <= 0) sweep += TWO_PI;
  }
  return sweep;
}

double length(const Entity& e) {
  if (e.line) return std::hypot(e.x2 - e.x1, e.y2 - e.y1);
  return std::hypot(e.x1 - e.cx, e.y1 - e.cy) * std::fabs(sweep_of(e));
}

// The entity cut at a fraction of its length: the piece before and the piece after.
std::pair<Entity, Entity> split(const Entity& e, double at) {
  double mx = e.x1 + at * (e.x2 - e.x1), my = e.y1 + at * (e.y2 - e.y1);
  if (!e.line) {
    const double r = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    const double a = std::atan2(e.y1 - e.cy, e.x1 - e.cx) + sweep_of(e) * at;
    mx = e.cx + r * std::cos(a);
    my = e.cy + r * std::sin(a);
  }
  Entity first = e, second = e;
  first.x2 = second.x1 = mx;
  first.y2 = second.y1 = my;
  second.has_start = true;
  return {first, second};
}

double distance(const Entity& e, Vec p) {
  const double to_ends = std::min(std::hypot(p.x - e.x1, p.y - e.y1), std::hypot(p.x - e.x2, p.y - e.y2));
  if (e.line) {
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return to_ends;
    const double t = std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - e.x1 - t * dx, p.y - e.y1 - t * dy);
  }
  const double sweep = sweep_of(e);
  double rel = std::atan2(p.y - e.cy, p.x - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  if (sweep < 0) {
    while (rel > 0) rel -= TWO_PI;
    while (rel <= -TWO_PI) rel += TWO_PI;
  } else {
    while (rel < 0) rel += TWO_PI;
    while (rel >= TWO_PI) rel -= TWO_PI;
  }
  if (std::fabs(rel) > std::fabs(sweep)) return to_ends;
  return std::fabs(std::hypot(p.x - e.cx, p.y - e.cy) - std::hypot(e.x1 - e.cx, e.y1 - e.cy));
}

bool closed(const std::vector<Entity>& path) {
  return std::hypot(path.back().x2 - path.front().x1, path.back().y2 - path.front().y1) <= 1e-3;
}

// A closed outline whose closing corner turns towards the tool: the compensated tool cannot
// reach that corner, so it starts in the middle of the first entity instead.
bool starts_in_corner(const std::vector<Entity>& path, double side) {
  const Vec in = end_direction(path), out = start_direction(path);
  return side * (in.x * out.y - in.y * out.x) > 1e-9;
}

// The closed outline started in its entity `at`, at a fraction of its length (the middle).
std::vector<Entity> from_middle(const std::vector<Entity>& path, std::size_t at, double fraction = 0.5) {
  auto [head, tail] = split(path[at], fraction);
  std::vector<Entity> out = {tail};
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(at) + 1, path.end());
  out.insert(out.end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at));
  out.push_back(head);
  return out;
}

// The closed outline started halfway along its longest side: the longest run of entities that
// meet without a corner. A side drawn in many short pieces (a split polyline) has no entity long
// enough for a lead, however much room the side itself leaves. Nothing when that side is one
// entity: the start from its middle has been tried already.
std::optional<std::vector<Entity>> from_longest_side(const std::vector<Entity>& path) {
  const std::size_t n = path.size();
  const auto corner = [&](std::size_t i) {  // entity i starts a new side
    const auto in = direction(path[(i + n - 1) % n], true), out = direction(path[i], false);
    return !in || !out || in->x * out->x + in->y * out->y < std::cos(0.05);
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

// A closed outline runs on past its start along its first entity, so the tool leaves a wall it
// has already cut instead of the spot where it came in.
void overlap(std::vector<Entity>& path, double by) {
  const double len = length(path.front());
  if (!(len > 1e-6)) return;
  path.push_back(split(path.front(), std::min(1.0, by / len)).first);
}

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
};

Vec normal(Vec d, double side) { return {-side * d.y, side * d.x}; }
Vec along(Vec p, Vec d, double by) { return {p.x + by * d.x, p.y + by * d.y}; }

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

struct Outline {
  std::vector<Entity> path;
  Leads leads;
};

// Distance computations the search for clear leads may spend on the whole drawing; past it each
// outline is checked against itself only, so a drawing of many separate lines stays linear.
constexpr double CLEARANCE_BUDGET = 2e7;

constexpr const char* TOO_TIGHT =
    "Kontur zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in die Kontur — "
    "kleineren Fräser wählen.";

// Leads for a compensated outline: the first start and lead radius, larger ones first, whose
// leads keep the tool clear of the whole drawing. False where none does.
bool plan(Outline& o, const std::vector<Entity>& drawing, double side, double r, double& budget) {
  const bool loop = closed(o.path);
  std::vector<std::vector<Entity>> starts;
  if (!loop || !starts_in_corner(o.path, side)) starts.push_back(o.path);
  if (loop) {
    // Else from the middle of the first entity, or of the longest, where leads find most room.
    starts.push_back(from_middle(o.path, 0));
    std::size_t longest = 0;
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
    const bool whole = budget >= cost;
    if (whole) budget -= cost;
    for (const Vec& c : centres)
      for (const Entity& e : whole ? drawing : path)
        if (distance(e, c) - r < -1e-6) return false;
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
    // Last, halfway along the longest side, where a side drawn in pieces still leaves room.
    if (auto path = from_longest_side(o.path)) {
      overlap(*path, 1.0);
      for (const auto group : sizes)
        if (try_all(*path, group)) return true;
    }
  }
  return false;
}

// A closed outline with the tool inside it (a pocket or bore) may be too small for the leads
// above, which start beside the wall. It is entered from the centre of the largest circle inside
// it: the tool plunges there, clear of every wall, feeds to where the compensated move starts if
// that is elsewhere, switches compensation on over a move longer than its radius on the tangent
// of a lead arc, and the arc turns onto the wall where that circle touches it. Leaving mirrors it.

// Room the tool needs beside it at the plunge point, as a share of its radius: the compensated
// move is longer than the radius and ends square to it, so the tool centre crosses more than
// 1.41 radii of the largest circle, and the lead arc and the distance kept from the wall take
// the rest.
constexpr double POCKET_ROOM = 0.8;

// Twice the area the closed outline encloses, positive counter-clockwise: the polygon of its
// chords, and each arc's segment beyond its chord.
double area2(const std::vector<Entity>& path) {
  double a = 0;
  for (const Entity& e : path) {
    a += e.x1 * e.y2 - e.x2 * e.y1;
    if (!e.line) {
      const double s = sweep_of(e), rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      a += rr * rr * (s - std::sin(s));
    }
  }
  return a;
}

// The closed outline as a polygon, arcs in steps of 5°, to tell inside from outside.
std::vector<Vec> polygon(const std::vector<Entity>& path) {
  std::vector<Vec> out;
  for (const Entity& e : path) {
    out.push_back({e.x1, e.y1});
    if (e.line) continue;
    const double s = sweep_of(e), rr = std::hypot(e.x1 - e.cx, e.y1 - e.cy), a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    const int steps = static_cast<int>(std::ceil(std::fabs(s) / (std::numbers::pi / 36)));
    for (int i = 1; i < steps; ++i) {
      const double a = a0 + s * i / steps;
      out.push_back({e.cx + rr * std::cos(a), e.cy + rr * std::sin(a)});
    }
  }
  return out;
}

bool inside(const std::vector<Vec>& poly, Vec p) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vec a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

double clearance(const std::vector<Entity>& walls, Vec p) {
  double d = std::numeric_limits<double>::infinity();
  for (const Entity& e : walls) d = std::min(d, distance(e, p));
  return d;
}

struct Circle {
  Vec centre;
  double radius;
};

// Most points the search for the largest circle probes, and most distances it computes: an
// outline of many pieces is searched less finely.
constexpr int CIRCLE_PROBES = 20000;
constexpr double CIRCLE_COST = 1e7;

// The largest circle inside the closed outline and clear of `walls`: square cells, split where
// a larger circle may still lie, to a tenth of a micron. Nothing when the outline encloses no room.
std::optional<Circle> largest_circle(const std::vector<Entity>& path, const std::vector<Entity>& walls) {
  const auto poly = polygon(path);
  double x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
  for (const Vec& p : poly) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  const double size = std::min(x1 - x0, y1 - y0);
  if (!(size > 1e-6)) return std::nullopt;
  struct Cell {
    Vec c;
    double half, clear, best;  // best: the most clearance a point of the cell can have
  };
  const int most = static_cast<int>(std::clamp(CIRCLE_COST / static_cast<double>(walls.size() + poly.size()), 200.0,
                                               static_cast<double>(CIRCLE_PROBES)));
  int probes = 0;
  const auto cell = [&](Vec c, double half) {
    ++probes;
    const double d = clearance(walls, c);
    const double clear = inside(poly, c) ? d : -d;
    return Cell{c, half, clear, clear + half * std::numbers::sqrt2};
  };
  const auto lower = [](const Cell& a, const Cell& b) { return a.best < b.best; };
  std::vector<Cell> heap;
  for (double x = x0; x < x1 && probes < most; x += size)
    for (double y = y0; y < y1 && probes < most; y += size) heap.push_back(cell({x + size / 2, y + size / 2}, size / 2));
  std::make_heap(heap.begin(), heap.end(), lower);
  Cell found = cell({(x0 + x1) / 2, (y0 + y1) / 2}, 0);
  while (!heap.empty() && probes < most) {
    std::pop_heap(heap.begin(), heap.end(), lower);
    const Cell c = heap.back();
    heap.pop_back();
    if (c.clear > found.clear) found = c;
    if (c.best - found.clear <= 1e-4) break;
    const double h = c.half / 2;
    for (const Vec d : {Vec{-h, -h}, Vec{h, -h}, Vec{-h, h}, Vec{h, h}}) {
      heap.push_back(cell({c.c.x + d.x, c.c.y + d.y}, h));
      std::push_heap(heap.begin(), heap.end(), lower);
    }
  }
  if (!(found.clear > 0)) return std::nullopt;
  return Circle{found.c, found.clear};
}

// Where on the entity the point nearest to p lies, as a fraction of its length.
double foot(const Entity& e, Vec p) {
  if (e.line) {
    const double dx = e.x2 - e.x1, dy = e.y2 - e.y1, len2 = dx * dx + dy * dy;
    return len2 > 0 ? std::clamp(((p.x - e.x1) * dx + (p.y - e.y1) * dy) / len2, 0.0, 1.0) : 0.0;
  }
  const double sweep = sweep_of(e);
  double rel = std::atan2(p.y - e.cy, p.x - e.cx) - std::atan2(e.y1 - e.cy, e.x1 - e.cx);
  rel = sweep > 0 ? rel - TWO_PI * std::floor(rel / TWO_PI) : rel - TWO_PI * std::ceil(rel / TWO_PI);
  if (std::fabs(rel) <= std::fabs(sweep)) return rel / sweep;
  const double to_start = std::hypot(p.x - e.x1, p.y - e.y1), to_end = std::hypot(p.x - e.x2, p.y - e.y2);
  return to_start <= to_end ? 0.0 : 1.0;
}

// A lead onto the wall, drawn in the frame of the point where it meets the wall: u along the
// direction of travel, v towards the tool. The lead arc of radius `rho` (above the tool's) ends
// there on the wall's tangent after turning through `turn`; the compensated move of length
// `run` runs onto the arc on its tangent. A lead-out is the mirror image, u turned round.
struct LeadShape {
  double turn, rho, run;
  Vec arc_start() const { return {-rho * std::sin(turn), rho * (1 - std::cos(turn))}; }
  Vec run_start() const {
    const Vec q = arc_start();
    return {q.x - run * std::cos(turn), q.y + run * std::sin(turn)};
  }
};

// Samples along a stretch `steps` long, at least `least`, at most 2000, also for a stretch that
// is not finite.
int samples(double steps, int least) {
  return steps >= least ? static_cast<int>(std::ceil(std::min(steps, 2000.0))) : least;
}

// The tool centre along a lead-in, in the frame of its point: from where the compensated move
// starts, across to the arc, round it to the wall; `step` at most apart.
std::vector<Vec> shape_centres(const LeadShape& s, double r, double step) {
  std::vector<Vec> out;
  const double small = s.rho - r;
  const Vec from = s.run_start(), to{-small * std::sin(s.turn), s.rho - small * std::cos(s.turn)};
  const int n = samples(std::hypot(to.x - from.x, to.y - from.y) / step, 1);
  for (int i = 0; i < n; ++i) out.push_back({from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n});
  const int m = samples(small * s.turn / step, 4);
  for (int i = 0; i <= m; ++i) {
    const double a = s.turn * (m - i) / m;
    out.push_back({-small * std::sin(a), s.rho - small * std::cos(a)});
  }
  return out;
}

// Lead shapes whose tool centre stays inside the circle about k of radius `room` (where the
// tool is clear of every wall), the compensated move starting at least `keep` inside it; where
// the lead meets the wall, the tool may stand a little outside that circle. Through k itself
// first, where that fits: the tool then starts where it plunged. Larger arcs and moves first.
// The first that `accept` takes, or nothing.
template <class Accept>
std::optional<LeadShape> lead_shape(Vec k, double room, double r, double keep, Accept accept) {
  constexpr double DEG = std::numbers::pi / 180;
  int tries = 0;
  const auto take = [&](const LeadShape& s) { return ++tries <= 8 && accept(s); };
  if (std::fabs(k.x) < 1e-9) {
    // Through k on the wall's normal, at distance R: arc and move both R·sin45°/(1 + sin45°).
    const double reach = k.y * std::sin(45 * DEG) / (1 + std::sin(45 * DEG));
    const LeadShape s{135 * DEG, reach, reach};
    if (reach - r > std::max(0.01 * r, 1e-3) && take(s)) return s;
  }
  const double at_wall = std::hypot(k.x, r - k.y);
  const auto within = [&](Vec p, double limit) { return std::hypot(p.x - k.x, p.y - k.y) <= limit; };
  for (const double arc : {0.5, 0.25, 0.125, 1.0 / 16, 1.0 / 32}) {
    for (const double longer : {1.0, 0.5, 0.25, 0.125, 1.0 / 40}) {
      for (int k_deg = 0; k_deg < 180; ++k_deg) {
        const int deg = 90 + (k_deg % 2 ? -(k_deg + 1) / 2 : k_deg / 2);  // 90, 89, 91, 88, ...
        if (deg <= 0 || deg > 180) continue;
        const LeadShape s{deg * DEG, r + arc * room, r + longer * room};
        if (!within(s.run_start(), room - keep)) continue;
        bool in = true;
        for (const Vec& p : shape_centres(s, r, room / 4)) in = in && within(p, std::max(room, at_wall) + 1e-9);
        if (in && take(s)) return s;
      }
    }
  }
  return std::nullopt;
}

// Whether the tool, compensated, still runs along every entity: where the outline turns towards
// the tool, the offsets of the two entities meet r·tan(half the turn) short of the corner; an
// entity shorter beside the tool than its corners take is skipped by the control, or refused.
bool every_entity_kept(const std::vector<Entity>& path, double side, double r) {
  std::vector<double> taken(path.size(), 0.0);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto in = direction(path[i], true), out = direction(path[i + 1], false);
    if (!in || !out) continue;
    const double turn = in->x * out->y - in->y * out->x;
    if (side * turn <= 1e-9) continue;  // away from the tool: the tool rolls round the corner
    const double take = r * std::tan(std::atan2(std::fabs(turn), in->x * out->x + in->y * out->y) / 2);
    taken[i] += take;
    taken[i + 1] += take;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Entity& e = path[i];
    double beside = length(e);
    if (!e.line) {
      const double radius = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
      beside *= (radius + ((e.cw ? -1.0 : 1.0) == side ? -r : r)) / radius;
    }
    if (taken[i] > 0 && beside <= taken[i] + 1e-3) return false;
  }
  return true;
}

// Leads for a closed outline with the tool inside, from the centre of the largest circle in it.
// False where the tool does not fit with the room it needs, or no lead keeps it off the walls.
bool plan_pocket(Outline& o, const std::vector<Entity>& drawing, double side, double r, double& budget) {
  const double cost = std::min(CIRCLE_COST, static_cast<double>(drawing.size()) * CIRCLE_PROBES);
  const bool whole = budget >= cost;
  if (whole) budget -= cost;
  const std::vector<Entity>& walls = whole ? drawing : o.path;
  const auto circle = largest_circle(o.path, walls);
  if (!circle || circle->radius - r < POCKET_ROOM * r - 1e-3) return false;
  const Vec c = circle->centre;
  const double room = circle->radius - r, keep = 0.02 * r;
  // Where the circle touches the wall: the entities nearest its centre, within their length.
  std::vector<std::pair<double, std::size_t>> nearest;
  for (std::size_t i = 0; i < o.path.size(); ++i) nearest.emplace_back(distance(o.path[i], c), i);
  std::sort(nearest.begin(), nearest.end());
  const auto clear = [&](const std::vector<Vec>& centres) {
    for (const Vec& p : centres)
      if (clearance(walls, p) - r < -2e-4) return false;  // the wall point as written, rounded
    return true;
  };
  int tried = 0;
  for (const auto& [d, i] : nearest) {
    const std::size_t n = o.path.size();
    double at = foot(o.path[i], c);
    std::vector<Entity> path;
    if (const Entity half = split(o.path[i], 0.5).first;
        (at <= 1e-6 || at >= 1 - 1e-6) && std::fabs(std::hypot(half.x2 - c.x, half.y2 - c.y) - d) <= 1e-6) {
      at = 0.5;  // an arc about the centre touches it everywhere: from its middle
    }
    if (at > 1e-6 && at < 1 - 1e-6) {
      path = from_middle(o.path, i, at);
    } else {
      // Where two pieces of one side meet: from there, unless they meet in a corner.
      const std::size_t next = at <= 1e-6 ? i : (i + 1) % n;
      const auto in = direction(o.path[(next + n - 1) % n], true), out = direction(o.path[next], false);
      if (!in || !out || in->x * out->x + in->y * out->y < std::cos(0.05)) continue;
      std::rotate_copy(o.path.begin(), o.path.begin() + static_cast<std::ptrdiff_t>(next), o.path.end(),
                       std::back_inserter(path));
    }
    if (++tried > 4) break;
    if (!every_entity_kept(path, side, r)) continue;
    // Overlapped a little, so that the tool leaves away from the next corner; a tool that stands
    // in a corner cannot touch the wall there.
    overlap(path, std::min({1.0, r / 4, length(path.front()) / 4}));
    // The leads meet the wall on its tangent as written: a short piece turns by its rounding.
    for (Entity& e : path)
      for (double* v : {&e.x1, &e.y1, &e.x2, &e.y2, &e.cx, &e.cy}) *v = num::round_to(*v, 4);
    // A lead in the frame of a point of the outline, running along t; `mirror` for the lead-out.
    struct Frame {
      Vec p, t, n;
      double mirror;
      Vec to(Vec v) const { return {p.x + mirror * v.x * t.x + v.y * n.x, p.y + mirror * v.x * t.y + v.y * n.y}; }
      Vec from(Vec g) const {
        const double dx = g.x - p.x, dy = g.y - p.y;
        return {mirror * (dx * t.x + dy * t.y), dx * n.x + dy * n.y};
      }
    };
    const Vec ds = start_direction(path), de = end_direction(path);
    const Frame in{{path.front().x1, path.front().y1}, ds, normal(ds, side), 1};
    const Frame out{{path.back().x2, path.back().y2}, de, normal(de, side), -1};
    const auto fits = [&](const Frame& f, bool from_centre) {
      return [&, f, from_centre](const LeadShape& s) {
        std::vector<Vec> centres;
        if (from_centre) {
          const Vec start = f.to(s.run_start());
          const double len = std::hypot(start.x - c.x, start.y - c.y);
          const int n = samples(len / (r / 8), 1);
          for (int k = 0; k < n; ++k) centres.push_back({c.x + (start.x - c.x) * k / n, c.y + (start.y - c.y) * k / n});
        }
        for (const Vec& p : shape_centres(s, r, r / 8)) centres.push_back(f.to(p));
        return clear(centres);
      };
    };
    const auto lead_in = lead_shape(in.from(c), room, r, keep, fits(in, true));
    if (!lead_in) continue;
    const auto lead_out = lead_shape(out.from(c), room, r, keep, fits(out, false));
    if (!lead_out) continue;
    Leads l;
    l.arcs = true;
    l.plunge = c;
    const Vec run_from = in.to(lead_in->run_start());
    if (std::hypot(run_from.x - c.x, run_from.y - c.y) > 1e-4) l.feed_to = run_from;
    l.start = in.to(lead_in->arc_start());
    l.in_centre = in.to({0, lead_in->rho});
    l.out_centre = out.to({0, lead_out->rho});
    l.end = out.to(lead_out->arc_start());
    l.leave = out.to(lead_out->run_start());
    o.path = std::move(path);
    o.leads = l;
    return true;
  }
  return false;
}

std::string arc_block(const char* g, const Entity& e, const std::string& f) {
  return std::string(g) + " " + xy(e.x2, e.y2) + " I" + fnum(e.cx - e.x1) + " J" + fnum(e.cy - e.y1) + f;
}

}  // namespace

std::string generate(const Result& job) {
  if (!job.is_object()) throw ValueError("Ungültiger Auftrag: JSON-Objekt erwartet.");
  const Params p = read_params(job);
  const Result& contour = list_of(job, "contour");
  const Result& drills = list_of(job, "drills");

  std::vector<Entity> entities;
  entities.reserve(contour.size());
  if (!contour.empty()) {
    const std::string type = type_of(contour[0]);
    coord(contour[0], "x1", type);  // the start point is written first
    coord(contour[0], "y1", type);
  }
  for (const auto& e : contour) entities.push_back(read_entity(e));
  std::vector<std::pair<double, double>> holes;
  for (const auto& d : drills) holes.emplace_back(coord(d, "x", "?"), coord(d, "y", "?"));

  std::vector<std::string> out = {"%", "O1000 (WERKKALK)"};
  // A control may be left in inches, another plane, incremental, feed per revolution or another
  // work offset.
  if (!entities.empty() || !holes.empty()) out.push_back(ncprogram::FANUC_MILL_MODES);
  bool at_change_height = false;  // each tool part ends at the tool-change height
  const auto tool_change = [&](const std::string& block) {
    if (!at_change_height) out.insert(out.end(), {"G91 G28 Z0.", "G90"});
    out.push_back(block);
  };
  if (!entities.empty()) {
    const auto zs = layers(p.depth, p.ap);
    const char* g = p.comp == "left" ? "G41" : p.comp == "right" ? "G42" : nullptr;
    const double side = p.comp == "left" ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
    const char* lead_g = side > 0 ? "G3" : "G2";
    for (std::size_t i = 1; i < entities.size(); ++i) {
      if (!entities[i].has_start) entities[i].x1 = entities[i - 1].x2, entities[i].y1 = entities[i - 1].y2;
    }
    // Outlines in drawing order; with compensation each gets its leads.
    std::vector<Outline> outlines;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (i == 0 || separate(entities[i - 1], entities[i])) outlines.push_back({});
      outlines.back().path.push_back(entities[i]);
    }
    double lines_per_layer = 0;
    const double r = std::fabs(p.tool_dia) / 2;
    double budget = CLEARANCE_BUDGET;
    for (Outline& o : outlines) {
      if (g) {
        // A pocket too small for a lead beside the wall is entered from its middle.
        const bool pocket = closed(o.path) && side * area2(o.path) > 0;
        if (!plan(o, entities, side, r, budget) && !(pocket && plan_pocket(o, entities, side, r, budget))) {
          throw ValueError(TOO_TIGHT);
        }
      } else {
        o.leads.plunge = {o.path.front().x1, o.path.front().y1};
      }
      lines_per_layer += static_cast<double>(o.path.size()) + (g ? 7 : 3) + (o.leads.feed_to ? 1 : 0);
    }
    if (static_cast<double>(zs.size()) * lines_per_layer + static_cast<double>(holes.size()) + 40 > MAX_LINES) {
      throw ValueError("Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
    }
    out.push_back(g ? std::string("(KONTUR ") + g + ")" : "(KONTUR MITTIG)");
    tool_change("T1 M6 (VHM SCHAFTFRAESER D" + n(p.tool_dia) + ")");
    out.push_back("S" + std::to_string(p.s) + " M3");
    out.push_back("G90 G0 " + xy(outlines[0].leads.plunge.x, outlines[0].leads.plunge.y));
    out.push_back("G0 G43 H1 Z5. M8");
    const std::string plunge_f = " F" + fnum(num::round_to(p.f / 3, 1));
    const std::string f = " F" + fnum(p.f);
    for (const double z : zs) {
      for (const Outline& o : outlines) {
        // Never feed through the part to the next outline: lift, move rapid, plunge again.
        const Leads& l = o.leads;
        out.push_back("G0 Z5.");
        out.push_back("G0 " + xy(l.plunge.x, l.plunge.y));
        out.push_back("G1 Z" + fnum(z) + plunge_f);
        if (l.feed_to) out.push_back("G1 " + xy(l.feed_to->x, l.feed_to->y) + f);
        if (g) {
          out.push_back(std::string("G1 ") + g + " D1 " + xy(l.start.x, l.start.y) + f);
          const Entity& first = o.path.front();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, l.start.x, l.start.y, first.x1, first.y1,
                                                    l.in_centre.x, l.in_centre.y}, f)
                               : "G1 " + xy(first.x1, first.y1) + f);
        }
        for (const Entity& e : o.path) {
          out.push_back(e.line ? "G1 " + xy(e.x2, e.y2) + f : arc_block(e.cw ? "G2" : "G3", e, f));
        }
        if (g) {
          const Entity& last = o.path.back();
          out.push_back(l.arcs ? arc_block(lead_g, {false, side < 0, true, last.x2, last.y2, l.end.x, l.end.y,
                                                    l.out_centre.x, l.out_centre.y}, f)
                               : "G1 " + xy(l.end.x, l.end.y) + f);
          out.push_back("G1 G40 " + xy(l.leave.x, l.leave.y));
        }
      }
    }
    out.insert(out.end(), {"G0 Z5.", "M5 M9", "G91 G28 Z0.", "G90"});
    at_change_height = true;
  }
  if (!holes.empty()) {
    out.push_back("(BOHREN D" + n(p.drill_d) + " - " + std::to_string(holes.size()) + " LOECHER)");
    tool_change("T2 M6 (BOHRER D" + n(p.drill_d) + ")");
    out.push_back("S" + std::to_string(p.drill_s) + " M3");
    out.push_back("G0 G43 H2 Z5. M8");
    out.push_back("G90");
    out.push_back("G0 " + xy(holes[0].first, holes[0].second));
    const std::string zd = fnum(-p.drill_depth);
    if (p.peck > 0) {
      out.push_back("G83 Z" + zd + " R5. Q" + fnum(p.peck) + " F" + fnum(p.drill_f));
    } else {
      out.push_back("G81 Z" + zd + " R5. F" + fnum(p.drill_f));
    }
    for (std::size_t i = 1; i < holes.size(); ++i) {
      out.push_back(xy(holes[i].first, holes[i].second));
    }
    out.insert(out.end(), {"G80", "G0 Z5.", "M5 M9", "G91 G28 Z0.", "G90"});
  }
  out.push_back("M30");
  out.push_back("%");
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  return text;
}

}  // namespace werkkalk::cadnc
