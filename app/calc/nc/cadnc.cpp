#include "calc/nc/cadnc.hpp"

#include <algorithm>
#include <optional>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/float_text.hpp"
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

// The two halves of an entity, split at the middle of its length.
std::pair<Entity, Entity> halves(const Entity& e) {
  double mx = (e.x1 + e.x2) / 2, my = (e.y1 + e.y2) / 2;
  if (!e.line) {
    const double r = std::hypot(e.x1 - e.cx, e.y1 - e.cy);
    const double mid = std::atan2(e.y1 - e.cy, e.x1 - e.cx) + sweep_of(e) / 2;
    mx = e.cx + r * std::cos(mid);
    my = e.cy + r * std::sin(mid);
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

// The first point that stands `clear` off every entity of the path, else the one farthest off:
// a path that curves towards the tool comes closer to a point beside and before its start.
Vec clear_of(const std::vector<Entity>& path, std::initializer_list<Vec> points, double clear) {
  Vec best = *points.begin();
  double best_gap = -1;
  for (const Vec& point : points) {
    double gap = std::numeric_limits<double>::infinity();
    for (const Entity& e : path) gap = std::min(gap, distance(e, point));
    if (gap >= clear - 1e-6) return point;
    if (gap > best_gap) best = point, best_gap = gap;
  }
  return best;
}

// A closed outline whose closing corner turns towards the tool: the compensated tool cannot
// reach that corner, so it starts in the middle of the first entity instead.
std::vector<Entity> compensated_path(std::vector<Entity> path, double side) {
  const Entity& first = path.front();
  const Entity& last = path.back();
  if (std::hypot(last.x2 - first.x1, last.y2 - first.y1) > 1e-3) return path;
  const Vec in = end_direction(path), out = start_direction(path);
  if (side * (in.x * out.y - in.y * out.x) <= 1e-9) return path;
  auto [head, tail] = halves(first);
  path.front() = tail;
  path.push_back(head);
  return path;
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
  if (!entities.empty()) {
    const auto zs = layers(p.depth, p.ap);
    const double lines = static_cast<double>(zs.size()) * (7.0 * static_cast<double>(entities.size()) + 8) +
                         static_cast<double>(holes.size()) + 32;
    if (lines > MAX_LINES) {
      throw ValueError("Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
    }
    const char* g = p.comp == "left" ? "G41" : p.comp == "right" ? "G42" : nullptr;
    const double side = p.comp == "left" ? 1.0 : -1.0;  // the tool's side of the path, as a left normal's sign
    // Outlines in drawing order; with compensation each gets its plunge point off the contour.
    struct Outline {
      std::vector<Entity> path;
      Vec plunge, leave;
    };
    std::vector<Outline> outlines;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      Entity e = entities[i];
      if (i > 0 && !e.has_start) e.x1 = entities[i - 1].x2, e.y1 = entities[i - 1].y2;
      if (i == 0 || separate(entities[i - 1], e)) outlines.push_back({});
      outlines.back().path.push_back(e);
    }
    // Plunge and leave at the cutter radius plus 1 mm beside the path and before its start or
    // after its end, so the compensation is switched on and off clear of the contour.
    const double clear = std::fabs(p.tool_dia) / 2 + 1;
    for (Outline& o : outlines) {
      const Entity& first = o.path.front();
      o.plunge = {first.x1, first.y1};
      if (!g) continue;
      o.path = compensated_path(std::move(o.path), side);
      const Vec d = start_direction(o.path), e = end_direction(o.path);
      const Entity& from = o.path.front();
      const Entity& to = o.path.back();
      const Vec n{-side * d.y, side * d.x}, m{-side * e.y, side * e.x};  // towards the tool
      o.plunge = clear_of(o.path,
                          {{from.x1 + clear * (n.x - d.x), from.y1 + clear * (n.y - d.y)},
                           {from.x1 + clear * n.x, from.y1 + clear * n.y}},
                          clear);
      o.leave = clear_of(o.path,
                         {{to.x2 + clear * (m.x + e.x), to.y2 + clear * (m.y + e.y)},
                          {to.x2 + clear * m.x, to.y2 + clear * m.y}},
                         clear);
    }
    out.push_back(g ? std::string("(KONTUR ") + g + ")" : "(KONTUR MITTIG)");
    out.push_back("T1 M6 (VHM SCHAFTFRAESER D" + n(p.tool_dia) + ")");
    out.push_back("S" + std::to_string(p.s) + " M3");
    out.push_back("G90 G0 " + xy(outlines[0].plunge.x, outlines[0].plunge.y));
    out.push_back("G43 H1 Z5. M8");
    const std::string plunge_f = " F" + fnum(num::round_to(p.f / 3, 1));
    const std::string f = " F" + fnum(p.f);
    for (const double z : zs) {
      for (const Outline& o : outlines) {
        // Never feed through the part to the next outline: lift, move rapid, plunge again.
        out.push_back("G0 Z5.");
        out.push_back("G0 " + xy(o.plunge.x, o.plunge.y));
        out.push_back("G1 Z" + fnum(z) + plunge_f);
        if (g) out.push_back(std::string("G1 ") + g + " D1 " + xy(o.path.front().x1, o.path.front().y1) + f);
        for (const Entity& e : o.path) {
          if (e.line) {
            out.push_back("G1 " + xy(e.x2, e.y2) + f);
          } else {
            out.push_back(std::string(e.cw ? "G2 " : "G3 ") + xy(e.x2, e.y2) + " I" + fnum(e.cx - e.x1) + " J" +
                          fnum(e.cy - e.y1) + f);
          }
        }
        if (g) out.push_back("G1 G40 " + xy(o.leave.x, o.leave.y));
      }
    }
    out.insert(out.end(), {"G0 Z5.", "M5 M9", "G91 G28 Z0.", "G90"});
  }
  if (!holes.empty()) {
    out.push_back("(BOHREN D" + n(p.drill_d) + " - " + std::to_string(holes.size()) + " LOECHER)");
    out.push_back("T2 M6 (BOHRER D" + n(p.drill_d) + ")");
    out.push_back("S" + std::to_string(p.drill_s) + " M3");
    out.push_back("G43 H2 Z5. M8");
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
