// Reading the 2D-CAD page's job.
#include "calc/nc/cadnc_drawing.hpp"

#include <cmath>
#include <optional>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/float_text.hpp"
#include "calc/nc/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {

// Counts a value as not given when it is missing, null, false, zero or an empty string, so
// "tool_dia": 0 or "" takes the default of 10 rather than 0.
bool takes_default(const Result* v) {
  return v == nullptr || v->is_null() || (v->is_boolean() && !v->get<bool>()) ||
         (v->is_number() && v->get<double>() == 0) || (v->is_string() && v->get<std::string>().empty());
}

double param(const Result& params, const char* key, double fallback) {
  const Result* v = params.contains(key) ? &params[key] : nullptr;
  if (takes_default(v)) return fallback;
  double x;
  // A boolean reaching here is true, since false already took the default, and reads as 1.0.
  if (v->is_number() || v->is_boolean()) {
    x = v->is_boolean() ? 1.0 : v->get<double>();
  } else if (v->is_string()) {
    const auto parsed = float_text::parse(v->get<std::string>());
    if (!parsed) throw ValueError("Parameter " + std::string(key) + "=" + text::quote(v->get<std::string>()) + " ist keine Zahl.");
    x = *parsed;
  } else {
    throw ValueError("Parameter " + std::string(key) + " ist keine Zahl.");
  }
  // Strings such as "inf" can parse to a non-finite value, so this check holds for every source of
  // x.
  if (!std::isfinite(x)) throw ValueError("Parameter " + std::string(key) + " ist nicht endlich (NaN/inf).");
  return x;
}

// How far an arc's end may lie off its circle, or its start from its centre, before no control
// runs it: the program's rounding stays well below it.
constexpr double ARC_TOLERANCE = 1e-3;

void check_arc(const Entity& e, std::size_t index) {
  if (e.line) return;
  const double r1 = std::hypot(e.x1 - e.cx, e.y1 - e.cy), r2 = std::hypot(e.x2 - e.cx, e.y2 - e.cy);
  const std::string element = "Element " + std::to_string(index + 1) + at_text(e) + ": ";
  if (!(r1 > ARC_TOLERANCE)) {
    throw ValueError(element + "Bogen ohne Radius, sein Mittelpunkt liegt auf dem Anfangspunkt — Geometrie neu zeichnen.");
  }
  if (!(std::fabs(r1 - r2) <= ARC_TOLERANCE)) {
    throw ValueError(element + "Bogen mit Radius " + ncwords::word(r1) + " am Anfang und " + ncwords::word(r2) +
                     " am Ende — Mittelpunkt oder Endpunkt neu zeichnen.");
  }
}

double positive(double v, const char* what) {
  // Written as !(v > 0), so zero, negatives and NaN all throw.
  if (!(v > 0)) throw ValueError(std::string(what) + " muss > 0 sein.");
  return v;
}

}  // namespace

Params read_params(const Result& job) {
  static const Result empty = Result::object();
  // Missing or null params become an empty object, so every field takes its default. Any other
  // non-object value is refused just below.
  const Result& p = job.contains("params") && job["params"].is_object() ? job["params"] : empty;
  if (job.contains("params") && !job["params"].is_null() && !job["params"].is_object()) {
    throw ValueError("Ungültiger Auftrag: params muss ein Objekt sein.");
  }
  Params r;
  r.tool_dia = param(p, "tool_dia", 10);
  // Depths are read as magnitudes, so -5 becomes 5. Depth is read before ap and drill_depth, and s
  // before drill_s, because those use it as their default.
  r.depth = positive(std::fabs(param(p, "depth", 5)), "Frästiefe");
  r.ap = std::fabs(param(p, "ap", r.depth));
  r.f = positive(param(p, "f", 500), "Vorschub F");
  r.s = num::trunc_int(param(p, "s", 3000));
  const Result* comp = p.contains("comp") ? &p["comp"] : nullptr;
  // Anything but the strings "left" or "right", including a missing or non-string comp, gives
  // Comp::NONE.
  const std::string side = comp && comp->is_string() ? comp->get<std::string>() : "none";
  r.comp = side == "left" ? Comp::LEFT : side == "right" ? Comp::RIGHT : Comp::NONE;
  r.drill_d = param(p, "drill_d", 6.8);
  r.drill_depth = positive(std::fabs(param(p, "drill_depth", r.depth)), "Bohrtiefe");
  r.drill_f = positive(param(p, "drill_f", 150), "Bohrvorschub");
  r.drill_s = num::trunc_int(param(p, "drill_s", static_cast<double>(r.s)));
  r.peck = param(p, "peck", 0);
  return r;
}

// Gives "?" when type is missing or null. A non-string type comes back as its JSON text, so it
// never equals "line".
std::string type_of(const Result& e) {
  if (!e.contains("type") || e["type"].is_null()) return "?";
  return e["type"].is_string() ? e["type"].get<std::string>() : e["type"].dump();
}

double coord(const Result& e, const char* key, const std::string& type) {
  const Result* v = e.contains(key) ? &e[key] : nullptr;
  // Unlike param, booleans are refused here, and a missing coordinate has no default.
  if (v == nullptr || v->is_null() || v->is_boolean()) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " fehlt oder ist ungültig — Geometrie neu zeichnen.");
  }
  std::optional<double> x;
  if (v->is_number()) {
    x = v->get<double>();
  } else if (v->is_string()) {
    x = float_text::parse(v->get<std::string>());
  }
  // Values that are neither number nor string leave x empty and are reported by their JSON text.
  if (!x) {
    const std::string shown = v->is_string() ? text::quote(v->get<std::string>()) : v->dump();
    throw ValueError("Element '" + type + "': Koordinate " + key + "=" + shown + " ist keine Zahl.");
  }
  if (!std::isfinite(*x)) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " ist nicht endlich (NaN/inf).");
  }
  return *x;
}

// Missing or null gives a shared empty array. A non-list, or any item that is not an object,
// throws before anything is read.
const Result& list_of(const Result& job, const char* key) {
  static const Result empty = Result::array();
  if (!job.contains(key) || job[key].is_null()) return empty;
  if (!job[key].is_array()) throw ValueError(std::string("Ungültiger Auftrag: ") + key + " muss eine Liste sein.");
  for (const auto& item : job[key]) {
    if (!item.is_object()) throw ValueError(std::string("Ungültiger Auftrag: ") + key + " enthält ein Element ohne Felder.");
  }
  return job[key];
}

// Read in the order the blocks use them: x2, y2, and for arcs cx, x1, cy, y1.
Entity read_entity(const Result& e) {
  const std::string type = type_of(e);
  Entity r{};
  // Every type other than "line" is read as an arc and must carry cx and cy.
  r.line = type == "line";
  r.x2 = coord(e, "x2", type);
  r.y2 = coord(e, "y2", type);
  if (r.line) {
    // Any failure on x1 or y1, missing or not a number, is swallowed here. read_contour then fills
    // the start from the previous end.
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
    // Only a boolean true makes the arc clockwise; any other value leaves it counter-clockwise.
    r.cw = e.contains("cw") && e["cw"].is_boolean() && e["cw"].get<bool>();
    r.has_start = true;
  }
  return r;
}

// A new outline starts where the previous entity did not end: more than a micron apart.
bool separate(const Entity& prev, const Entity& next) {
  // A piece without its own start never opens an outline. For example, prev ending at (0,0) and
  // next starting at (0.002,0) are separate.
  return next.has_start && std::hypot(next.x1 - prev.x2, next.y1 - prev.y2) > 1e-3;
}

std::vector<Entity> read_contour(const Result& contour) {
  std::vector<Entity> entities;
  entities.reserve(contour.size());
  // Only the first entity must carry its start. It is checked before reading, so a first line
  // without x1 throws instead of being left without a start.
  if (!contour.empty()) {
    const std::string type = type_of(contour[0]);
    coord(contour[0], "x1", type);  // the start point is written first
    coord(contour[0], "y1", type);
  }
  for (const auto& e : contour) entities.push_back(read_entity(e));
  // Filled in ascending order, so a chain of lines without starts passes each end point on to the
  // next. This happens before check_arc, which numbers elements from 1.
  for (std::size_t i = 1; i < entities.size(); ++i) {
    if (!entities[i].has_start) entities[i].x1 = entities[i - 1].x2, entities[i].y1 = entities[i - 1].y2;
  }
  for (std::size_t i = 0; i < entities.size(); ++i) check_arc(entities[i], i);
  return entities;
}

// Formats the piece's start point for the error messages.
std::string at_text(const Entity& e) { return " bei X" + ncwords::word(e.x1) + " Y" + ncwords::word(e.y1); }

}  // namespace werkkalk::cadnc
