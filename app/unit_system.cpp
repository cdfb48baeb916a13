/*
 * Formats metric values for display in the user's unit system and builds the unit keys of each
 * page context. Each Format row holds the labels, default decimals and conversion for one
 * quantity; format reads a number out of a Shown value, converts it when the unit is imperial and
 * rounds it through num_text. The unit is taken from the query, then the cookie, then the default,
 * and get_unit always reduces it to "metric" or "imperial". unit_context joins per-request keys
 * (the switch links) with tables built once per unit system and reused for every page.
 */
#include "unit_system.hpp"

#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::unit_system {

namespace {

// Only the exact text "imperial" counts; "", "Imperial" or any other value means metric.
bool imperial(std::string_view unit) { return unit == "imperial"; }

struct Format {
  const char* metric_text;
  int metric_dec;
  double factor;  // metric value × factor = imperial value
  const char* imperial_text;
  int imperial_dec;
};

constexpr Format LEN{"mm", 2, 1.0 / MM_PER_IN, "in", 3};
constexpr Format SPEED{"m/min", 0, MMIN_TO_SFM, "SFM", 0};
constexpr Format FEED{"mm/min", 0, 1.0 / MM_PER_IN, "in/min", 2};
constexpr Format MASS{"kg", 3, LB_PER_KG, "lb", 3};
constexpr Format AREA{"mm²", 1, IN2_PER_MM2, "in²", 4};
constexpr Format VOLUME{"cm³", 2, IN3_PER_CM3, "in³", 3};
constexpr Format MASS_PER_LEN{"kg/m", 3, LBFT_PER_KGM, "lb/ft", 3};
constexpr Format ROUGHNESS{"µm", 3, UIN_PER_UM, "µin", 0};
constexpr Format DT{"K", 1, DELTA_F_PER_K, "°F", 1};

// Lengths and feeds convert by dividing by 25.4, as written; the others multiply.
double to_imperial(const Format& f, double x) {
  // This is an identity check on the objects: only LEN and FEED themselves divide, so a copied
  // Format would take x * factor instead. Example: 50.8 mm becomes 50.8 / 25.4 = 2 in.
  if (&f == &LEN || &f == &FEED) return x / MM_PER_IN;
  return x * f.factor;
}

// A bool reads as 1 or 0, and lists, maps and callables as no number. Text must parse completely
// after stripping: " 12.5 " gives 12.5, but "12mm" gives nullopt because strtod stops at the m.
std::optional<double> read_number(const Shown& v) {
  if (v.is_number()) return v.as_double();
  if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
  if (!v.is_text()) return std::nullopt;
  const std::string s = text::strip(v.text());
  if (s.empty()) return std::nullopt;
  const char* begin = s.c_str();
  char* end = nullptr;
  const double d = std::strtod(begin, &end);
  if (end != begin + s.size()) return std::nullopt;
  return d;
}

std::string format(const Format& f, const Shown& v, std::string_view unit, std::optional<int> dec) {
  // Text made only of spaces passes this check; read_number then finds no number, so it is shown
  // unchanged.
  if (v.is_undefined() || v.is_none() || (v.is_text() && v.text().empty())) return "—";
  const std::optional<double> x = read_number(v);
  // Text that reads as no number is shown as it came.
  if (!x) return v.str();
  const bool imp = imperial(unit);
  const double shown = imp ? to_imperial(f, *x) : *x;
  // An explicit dec overrides the table default and a negative one becomes 0. Example: 50.8 in
  // imperial gives "2.000 in", and with dec 1 it gives "2.0 in".
  const int places = dec ? std::max(0, *dec) : (imp ? f.imperial_dec : f.metric_dec);
  return num_text(shown, places) + " " + (imp ? f.imperial_text : f.metric_text);
}

tmpl::Value formatter(const Format& f, std::string unit) {
  // The value is the keyword "value" or the first positional argument, and dec is "dec" or the
  // second. A dec that is not an int is ignored, and an int dec is clamped to 0..20. A missing
  // value gives Undefined, which shows "—". f is captured by reference, which is sound because the
  // Formats are namespace-scope constants.
  return tmpl::Value(tmpl::Function([&f, unit](const tmpl::Args& a) {
    const tmpl::Value* v = a.get("value", 0);
    const tmpl::Value* d = a.get("dec", 1);
    std::optional<int> dec;
    if (d && d->is_int()) dec = static_cast<int>(std::clamp<std::int64_t>(d->as_int(), 0, 20));
    return tmpl::Value(format(f, v ? *v : tmpl::Value(), unit, dec));
  }));
}

}  // namespace

std::string get_unit(const http::Request& req) {
  std::string value;
  // A non-empty query value wins over the cookie even when it names no known unit.
  if (const std::string* q = req.query.get("unit"); q && !q->empty()) {
    value = *q;
  } else if (auto c = req.cookie("brisvel_unit"); c && !c->empty()) {
    value = *c;
  } else {
    value = DEFAULT_UNIT;
  }
  return imperial(value) ? "imperial" : "metric";
}

void keep_unit_choice(const http::Request& req, http::Response& res) {
  // The cookie stores the normalized unit, so "?unit=foo" stores "metric". Requests without a
  // query unit leave the cookie as it is.
  if (const std::string* q = req.query.get("unit"); q && !q->empty())
    res.set_cookie(http::choice_cookie("brisvel_unit", get_unit(req)));
}

http::Response unit_middleware(http::Request& req, const http::Next& next) {
  // The handler runs first, so the cookie is added to whatever response it produced.
  http::Response res = next(req);
  keep_unit_choice(req, res);
  return res;
}

std::string switch_unit_url(const http::Request& req, std::string_view unit) {
  return http::url_for_new_value(req.path, req.query.pairs(), "unit") + (imperial(unit) ? "imperial" : "metric");
}

// An empty optional passes through unchanged. Example: 2 in becomes 50.8 mm.
std::optional<double> to_mm(std::optional<double> v, std::string_view unit) {
  return v && imperial(unit) ? std::optional<double>(*v * MM_PER_IN) : v;
}
std::optional<double> to_um(std::optional<double> v, std::string_view unit) {
  return v && imperial(unit) ? std::optional<double>(*v / UIN_PER_UM) : v;
}
std::optional<double> to_delta_k(std::optional<double> v, std::string_view unit) {
  return v && imperial(unit) ? std::optional<double>(*v / DELTA_F_PER_K) : v;
}

std::string num_text(double x, int dec) {
  // NaN and infinities get their own text, so they never reach fmt_fixed.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  return num::fmt_fixed(x, dec);
}

std::string fmt_len(const Shown& v, std::string_view u, std::optional<int> d) { return format(LEN, v, u, d); }
std::string fmt_speed(const Shown& v, std::string_view u, std::optional<int> d) { return format(SPEED, v, u, d); }
std::string fmt_feed(const Shown& v, std::string_view u, std::optional<int> d) { return format(FEED, v, u, d); }
std::string fmt_mass(const Shown& v, std::string_view u, std::optional<int> d) { return format(MASS, v, u, d); }
std::string fmt_area(const Shown& v, std::string_view u, std::optional<int> d) { return format(AREA, v, u, d); }
std::string fmt_volume(const Shown& v, std::string_view u, std::optional<int> d) { return format(VOLUME, v, u, d); }
std::string fmt_mass_per_len(const Shown& v, std::string_view u, std::optional<int> d) {
  return format(MASS_PER_LEN, v, u, d);
}
std::string fmt_roughness(const Shown& v, std::string_view u, std::optional<int> d) {
  return format(ROUGHNESS, v, u, d);
}
std::string fmt_dt(const Shown& v, std::string_view u, std::optional<int> d) { return format(DT, v, u, d); }

std::string len_unit(std::string_view u) { return imperial(u) ? "in" : "mm"; }
std::string speed_unit(std::string_view u) { return imperial(u) ? "SFM" : "m/min"; }
std::string dt_unit(std::string_view u) { return imperial(u) ? "°F" : "K"; }
std::string rough_unit(std::string_view u) { return imperial(u) ? "µin" : "µm"; }

namespace {

// The unit keys that do not depend on the page's address, built once per unit system.
struct UnitTables {
  tmpl::Value supported_units;
  std::vector<std::pair<std::string, tmpl::Value>> keys;
};

// The formatters capture u by copy, so these tables hold no reference to the caller's string.
UnitTables unit_tables(const std::string& u) {
  UnitTables t;
  t.supported_units = tmpl::Value(tmpl::Map{{"metric", "Metrisch (mm)"}, {"imperial", "Imperial (inch)"}});
  t.keys = {{"len_u", tmpl::Value(len_unit(u))},
            {"speed_u", tmpl::Value(speed_unit(u))},
            {"dt_u", tmpl::Value(dt_unit(u))},
            {"rough_u", tmpl::Value(rough_unit(u))},
            {"flen", formatter(LEN, u)},
            {"fspeed", formatter(SPEED, u)},
            {"ffeed", formatter(FEED, u)},
            {"fmass", formatter(MASS, u)},
            {"farea", formatter(AREA, u)},
            {"fvol", formatter(VOLUME, u)},
            {"fmasslen", formatter(MASS_PER_LEN, u)},
            {"frough", formatter(ROUGHNESS, u)},
            {"fdt", formatter(DT, u)}};
  return t;
}

}  // namespace

tmpl::Value unit_urls(const http::Request& req) {
  // This is rebuilt on every request because it depends on the path and query.
  const std::string base = http::url_for_new_value(req.path, req.query.pairs(), "unit");
  tmpl::Map urls;
  urls.reserve(2);
  urls.push("metric", tmpl::Value(base + "metric"));
  urls.push("imperial", tmpl::Value(base + "imperial"));
  return tmpl::Value(std::move(urls));
}

tmpl::Map unit_context(const http::Request& req, std::string_view unit) {
  // Function-local statics are built once, on first use, with thread-safe initialization. Pushing
  // their shared values into each context then copies only pointers.
  static const UnitTables metric = unit_tables("metric");
  static const UnitTables imperial_tables = unit_tables("imperial");
  const bool imp = imperial(unit);
  const UnitTables& tables = imp ? imperial_tables : metric;
  tmpl::Map ctx;
  // The 3 is the three keys pushed before the table keys: current_unit, supported_units and
  // unit_urls.
  ctx.reserve(3 + tables.keys.size());
  ctx.push("current_unit", tmpl::Value(unit));
  ctx.push("supported_units", tables.supported_units);
  ctx.push("unit_urls", unit_urls(req));
  for (const auto& [k, v] : tables.keys) ctx.push(k, v);
  return ctx;
}

}  // namespace werkkalk::unit_system
