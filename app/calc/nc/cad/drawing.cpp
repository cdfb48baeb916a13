// Reading the 2D-CAD page's job.
#include "calc/nc/cad/drawing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/readable_words.hpp"
#include "calc/nc/shared/float_text.hpp"
#include "calc/nc/shared/ncwords.hpp"

namespace werkkalk::cadnc {

namespace {

bool takes_default(const Result* v) {
  return v == nullptr || v->is_null() || (v->is_boolean() && !v->get<bool>()) ||
         (v->is_number() && v->get<double>() == 0) || (v->is_string() && v->get<std::string>().empty());
}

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

// A control takes words of at most 8 digits. The writer's lengths have four decimals, so a length
// is judged as it is written, rounded to them: its whole part has at most four digits. Feeds and
// speeds are written as given, so their own words are counted.
constexpr int MOST_DIGITS = 8;
constexpr double MOST_LENGTH = 9999.9999;  // mm, as written

// Whether the length's word, rounded to four places, has at most four digits before its point.
bool writable(double v) { return std::fabs(num::round_to(v, 4)) <= MOST_LENGTH; }

// A number a message quotes: as the user gave it, without a point on whole numbers.
std::string given(double v) {
  std::string t = num::fmt_repr(v);
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  return t;
}

// A length the drawing gives a message quotes: with four decimals, or as given where that would be
// hundreds of digits.
std::string length_text(double v) { return std::fabs(v) < 1e12 ? ncwords::word(v) : given(v); }

// How far an arc's end may lie off its circle, or its start from its centre, before no control
// runs it: the program's rounding stays well below it.
constexpr double ARC_TOLERANCE = 1e-3;

void check_arc(const Entity& e, std::size_t index) {
  if (e.line) return;
  const double r1 = std::hypot(e.x1 - e.cx, e.y1 - e.cy), r2 = std::hypot(e.x2 - e.cx, e.y2 - e.cy);
  const std::string element = "Element " + std::to_string(index + 1) + at_text(e) + ": ";
  // A centre so far off that the arc's radius or reach is no number: that coordinate is named.
  const auto too_far = [&] {
    const bool x = std::fabs(e.cx) >= std::fabs(e.cy);
    return ValueError(std::string("Element 'arc': Koordinate ") + (x ? "cx=" : "cy=") + given(x ? e.cx : e.cy) +
                      " ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort).");
  };
  if (!std::isfinite(r1) || !std::isfinite(r2)) throw too_far();
  if (!(r1 > ARC_TOLERANCE)) {
    throw ValueError(element + "Bogen ohne Radius, sein Mittelpunkt liegt auf dem Anfangspunkt — Geometrie neu zeichnen.");
  }
  if (!(std::fabs(r1 - r2) <= ARC_TOLERANCE)) {
    throw ValueError(element + "Bogen mit Radius " + length_text(r1) + " am Anfang und " + length_text(r2) +
                     " am Ende — Mittelpunkt oder Endpunkt neu zeichnen.");
  }
  // Where its I/J words would be too long the program writes the arc as chords on it: each point
  // of it must then be one a control takes. Its farthest points lie where it crosses the axes
  // through its centre.
  if (readable_centre(e)) return;
  const double from = std::atan2(e.y1 - e.cy, e.x1 - e.cx), sweep = sweep_of(e);
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double at = quarter * std::numbers::pi / 2;
    double past = (sweep > 0 ? at - from : from - at);
    past -= TWO_PI * std::floor(past / TWO_PI);
    if (past > std::fabs(sweep)) continue;
    const double sign = quarter < 2 ? 1 : -1;
    const double x = quarter % 2 == 0 ? e.cx + sign * r1 : e.cx, y = quarter % 2 == 0 ? e.cy : e.cy + sign * r1;
    if (!std::isfinite(x) || !std::isfinite(y)) throw too_far();
    if (!writable(x) || !writable(y)) {
      throw ValueError(element + "Bogen reicht bis X" + length_text(x) + " Y" + length_text(y) +
                       " — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort); Mittelpunkt oder Drehsinn prüfen.");
    }
  }
}

std::size_t digits(const std::string& word) {
  return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// A length written in mm with four decimals: not above 0 there (the word would be "0") or past
// 9999.9999 there is refused naming `what`.
double length_word(double v, const char* what) {
  if (!(num::round_to(v, 4) > 0)) throw ValueError(std::string(what) + " muss > 0 sein.");
  if (!writable(v)) {
    throw ValueError(std::string(what) + " " + given(v) + " mm ist zu groß — höchstens 9999.9999 mm (8 Ziffern je NC-Wort).");
  }
  return v;
}

// A feed written with four decimals, and its plunge feed, a third of it with one.
double feed_word(double v, const char* what, bool plunge) {
  if (!(num::round_to(v, 4) > 0)) throw ValueError(std::string(what) + " muss > 0 sein.");
  if (plunge && !(num::round_to(v / 3, 1) > 0)) throw ValueError(std::string(what) + " muss über 0.15 mm/min liegen.");
  const bool long_word = digits(ncwords::word(v, {4, true, false})) > MOST_DIGITS ||
                         (plunge && digits(ncwords::word(num::round_to(v / 3, 1), {4, true, false})) > MOST_DIGITS);
  if (long_word) {
    throw ValueError(std::string(what) + " " + given(v) +
                     " mm/min braucht mehr als 8 Ziffern — höchstens 8 Ziffern je NC-Wort (z. B. 99999.999).");
  }
  return v;
}

// A spindle speed: its whole part, from 1 to 8 digits.
std::int64_t speed_word(double v, const char* what) {
  if (!(std::trunc(v) >= 1)) throw ValueError(std::string(what) + " muss > 0 sein.");
  if (!(v < 1e8)) throw ValueError(std::string(what) + " " + given(v) + " 1/min ist zu groß — höchstens 99999999 (8 Ziffern je NC-Wort).");
  return num::trunc_int(v);
}

}  // namespace

Params read_params(const Result& job) {
  static const Result empty = Result::object();
  const Result& p = job.contains("params") && job["params"].is_object() ? job["params"] : empty;
  if (job.contains("params") && !job["params"].is_null() && !job["params"].is_object()) {
    throw ValueError("Ungültiger Auftrag: params muss ein Objekt sein.");
  }
  Params r;
  r.tool_dia = length_word(param(p, "tool_dia", 10), "Fräser-Ø");
  r.depth = length_word(std::fabs(param(p, "depth", 5)), "Frästiefe");
  r.ap = std::fabs(param(p, "ap", r.depth));
  r.f = feed_word(param(p, "f", 500), "Vorschub F", true);
  r.s = speed_word(param(p, "s", 3000), "Drehzahl S");
  const Result* comp = p.contains("comp") ? &p["comp"] : nullptr;
  const std::string side = comp && comp->is_string() ? comp->get<std::string>() : "none";
  r.comp = side == "left" ? Comp::LEFT : side == "right" ? Comp::RIGHT : Comp::NONE;
  r.drill_d = length_word(param(p, "drill_d", 6.8), "Bohrer-Ø");
  r.drill_depth = length_word(std::fabs(param(p, "drill_depth", r.depth)), "Bohrtiefe");
  r.drill_f = feed_word(param(p, "drill_f", 150), "Bohrvorschub", false);
  r.drill_s = speed_word(param(p, "drill_s", static_cast<double>(r.s)), "Bohrdrehzahl");
  r.peck = param(p, "peck", 0);
  if (r.peck > 0) length_word(r.peck, "Spanbruch-Zustellung Q");
  return r;
}

std::string type_of(const Result& e) {
  const auto type = e.find("type");
  if (type == e.end() || type->is_null()) return "?";
  return type->is_string() ? type->get<std::string>() : type->dump();
}

namespace {

// The number a coordinate's value holds: a JSON number, or a text read as one.
std::optional<double> number_in(const Result& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return float_text::parse(v.get<std::string>());
  return std::nullopt;
}

}  // namespace

double coord(const Result& e, const char* key, const std::string& type) {
  const auto found = e.find(key);
  const Result* v = found != e.end() ? &*found : nullptr;
  if (v == nullptr || v->is_null() || v->is_boolean()) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " fehlt oder ist ungültig — Geometrie neu zeichnen.");
  }
  const std::optional<double> x = number_in(*v);
  if (!x) {
    const std::string shown = v->is_string() ? text::quote(v->get<std::string>()) : v->dump();
    throw ValueError("Element '" + type + "': Koordinate " + key + "=" + shown + " ist keine Zahl.");
  }
  if (!std::isfinite(*x)) {
    throw ValueError("Element '" + type + "': Koordinate " + key + " ist nicht endlich (NaN/inf).");
  }
  // A point the tool goes to is written as a word; an arc's centre only as an offset from its start.
  const bool centre = key[0] == 'c';
  if (!centre && !writable(*x)) {
    throw ValueError("Element '" + type + "': Koordinate " + key + "=" + given(*x) +
                     " ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort).");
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

// Read in the order the blocks use them: x2, y2, and for arcs cx, x1, cy, y1.
Entity read_entity(const Result& e) {
  const std::string type = type_of(e);
  Entity r{};
  r.line = type == "line";
  r.x2 = coord(e, "x2", type);
  r.y2 = coord(e, "y2", type);
  if (r.line) {
    // A line block writes only its end point: a line without a number for its start continues
    // from where the one before ended. A start given as a number no control takes is refused, as
    // the tool would go there.
    const auto holds_number = [&](const char* key) {
      const auto found = e.find(key);
      return found != e.end() && number_in(*found).has_value();
    };
    r.has_start = holds_number("x1") && holds_number("y1");
    if (r.has_start) {
      r.x1 = coord(e, "x1", type);
      r.y1 = coord(e, "y1", type);
    } else {
      for (const char* key : {"x1", "y1"})
        if (holds_number(key)) coord(e, key, type);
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

std::vector<Entity> read_contour(const Result& contour) {
  std::vector<Entity> entities;
  entities.reserve(contour.size());
  if (!contour.empty()) {
    const std::string type = type_of(contour[0]);
    coord(contour[0], "x1", type);  // the start point is written first
    coord(contour[0], "y1", type);
  }
  for (const auto& e : contour) entities.push_back(read_entity(e));
  for (std::size_t i = 1; i < entities.size(); ++i) {
    if (!entities[i].has_start) entities[i].x1 = entities[i - 1].x2, entities[i].y1 = entities[i - 1].y2;
  }
  for (std::size_t i = 0; i < entities.size(); ++i) check_arc(entities[i], i);
  // Lines that all end, as written, where the tool stands leave nothing to cut: it would only
  // plunge there (and with compensation run its leads round nothing). An arc always has length.
  const auto word = [](double v) { return num::round_to(v, 4); };
  bool cuts = false;
  for (std::size_t i = 0; i < entities.size() && !cuts; ++i) {
    const Entity& e = entities[i];
    const bool from_start = i == 0 || separate(entities[i - 1], e);
    const double x = from_start ? e.x1 : entities[i - 1].x2, y = from_start ? e.y1 : entities[i - 1].y2;
    cuts = !e.line || word(e.x2) != word(x) || word(e.y2) != word(y);
  }
  if (!entities.empty() && !cuts) {
    throw ValueError("Kontur ohne Länge: jedes Element endet, wo es beginnt — nichts zu fräsen; Geometrie neu zeichnen.");
  }
  return entities;
}

double centre_offset(const Entity& e, bool along_x) {
  const double d = along_x ? e.cx - e.x1 : e.cy - e.y1;
  return std::fabs(d) < 1e-9 * std::hypot(e.cx - e.x1, e.cy - e.y1) ? 0.0 : d;
}

void check_position(double x, double y) {
  if (writable(x) && writable(y)) return;
  throw ValueError("Anfahr- oder Abfahrweg bei X" + length_text(x) + " Y" + length_text(y) +
                   " liegt außerhalb ±9999.9999 mm (8 Ziffern je NC-Wort) — Kontur weiter innen zeichnen.");
}

std::string at_text(const Entity& e) { return " bei X" + ncwords::word(e.x1) + " Y" + ncwords::word(e.y1); }

}  // namespace werkkalk::cadnc
