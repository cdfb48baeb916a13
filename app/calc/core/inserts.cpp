/*
 * Builds a nested Result of code tables for the nine insert positions from the static data arrays,
 * then uses those tables both to check and decode a chosen set of codes and to draw a top view.
 * options() builds the turning and milling tables once and keeps them in function-local statics,
 * and build() and shape_svg() both read through it. The shape of those tables is what the three
 * functions share: each code maps either to a bare meaning string or to a [meaning, value] array.
 * build() checks every code that is set, joins the designation string with "?" for missing
 * positions, and takes the numbers out of the array entries. shape_svg() falls back to defaults
 * when the form is unknown or the size is missing.
 */
#include "calc/core/inserts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/inserts_data.hpp"

namespace werkkalk::inserts {

namespace {

// Turns a static data array into an object keyed by each row's code, with `value` mapping each row
// to its entry, in array order.
template <class Row, std::size_t N, class Value>
Result table(const Row (&rows)[N], Value value) {
  Result t = Result::object();
  for (const auto& r : rows) t[r.code] = value(r);
  return t;
}

// Positions that carry no value map to the bare meaning string, which value_of later reports as no
// value.
Result meaning_only(const data::Code& c) { return c.meaning; }

// Entries that carry a value become [meaning, value] arrays: build() reads index 0 and value_of
// reads index 1. Only form and size depend on `turning`; the other seven tables are the same for
// both categories.
Result build_options(bool turning) {
  auto form = [](const data::Form& f) { return Result::array({f.meaning, f.apex_deg}); };
  auto sized = [](const data::Sized& s) { return Result::array({s.meaning, s.mm}); };
  Result o = Result::object();
  o["form"] = turning ? table(data::FORMS_TURN, form) : table(data::FORMS_MILL, form);
  o["relief"] = table(data::RELIEFS, [](const data::Relief& r) {
    // A relief without an angle is still an array, with null as its second element, so value_of
    // reports null for it rather than failing.
    return Result::array({r.meaning, r.has_angle ? Result(r.angle_deg) : Result()});
  });
  o["tolerance"] = table(data::TOLERANCES, meaning_only);
  o["type"] = table(data::TYPES, meaning_only);
  o["size"] = turning ? table(data::SIZES_TURN, sized) : table(data::SIZES_MILL, sized);
  o["thickness"] = table(data::THICKNESS, sized);
  o["corner"] = table(data::CORNERS, [](const data::Corner& c) {
    return Result::array({c.meaning, to_result(c.radius_mm)});
  });
  o["direction"] = table(data::DIRECTIONS, meaning_only);
  o["edge"] = table(data::EDGES, meaning_only);
  return o;
}

// The value a code carries in its table, or no value.
Result value_of(const Result& tables, const char* key, const std::optional<std::string>& code) {
  // A missing code gives null. In build() this runs only after the loop has checked every set
  // code, so the .at lookups find their entries.
  if (!code) return nullptr;
  const auto& entry = tables.at(key).at(*code);
  return entry.is_array() ? entry[1] : Result();
}

std::string f2(double v) { return num::fmt_fixed(v, 2); }

}  // namespace

// The two tables are built on the first call and shared afterwards. Any category other than
// exactly "drehen", including unknown strings, gets the milling tables.
const Result& options(std::string_view category) {
  static const Result turning = build_options(true);
  static const Result milling = build_options(false);
  return category == "drehen" ? turning : milling;
}

Result build(std::string_view category, const Codes& codes) {
  const Result& tables = options(category);
  // Pairs each position's table key with a pointer into `codes`, so one loop handles all nine in a
  // fixed order; the first unknown code in this order decides the error message.
  const std::pair<const char*, const std::optional<std::string>*> positions[] = {
      {"form", &codes.form},           {"relief", &codes.relief}, {"tolerance", &codes.tolerance},
      {"type", &codes.type_},          {"size", &codes.size},     {"thickness", &codes.thickness},
      {"corner", &codes.corner},       {"direction", &codes.direction}, {"edge", &codes.edge}};
  Result chosen = Result::object();
  for (const auto& [key, code] : positions) {
    if (!*code) {
      chosen[key] = nullptr;
      continue;
    }
    const auto& t = tables.at(key);
    const auto it = t.find(**code);
    if (it == t.end()) throw ValueError(std::string("Ungültiger Code für ") + key + ": " + text::quote(**code));
    Result c;
    c["code"] = **code;
    // The meaning is the first array element for codes that carry a value, and the plain string
    // otherwise.
    c["meaning"] = it->is_array() ? (*it)[0] : *it;
    chosen[key] = std::move(c);
  }
  // Form, relief, tolerance and type are joined without spaces, then size, thickness and corner
  // follow, each after a space; for example C, N, M, G, 12, 04, 08 gives "CNMG 12 04 08". Missing
  // positions show as "?", while direction and edge are appended only when set.
  auto or_q = [](const std::optional<std::string>& c) { return c ? *c : std::string("?"); };
  std::string designation = or_q(codes.form) + or_q(codes.relief) + or_q(codes.tolerance) + or_q(codes.type_) + " " +
                            or_q(codes.size) + " " + or_q(codes.thickness) + " " + or_q(codes.corner);
  if (codes.direction) designation += " " + *codes.direction;
  if (codes.edge) designation += " " + *codes.edge;

  Result geometry;
  geometry["form"] = codes.form ? Result(*codes.form) : Result();
  geometry["ic_mm"] = value_of(tables, "size", codes.size);
  geometry["corner_mm"] = value_of(tables, "corner", codes.corner);
  geometry["thickness_mm"] = value_of(tables, "thickness", codes.thickness);
  geometry["relief_deg"] = value_of(tables, "relief", codes.relief);
  geometry["apex_deg"] = value_of(tables, "form", codes.form);

  Result r;
  r["category"] = category;
  r["designation"] = text::strip(designation);
  r["chosen"] = std::move(chosen);
  r["geometry"] = std::move(geometry);
  return r;
}

std::string shape_svg(const std::optional<std::string>& form, std::optional<double> ic_mm,
                      std::optional<double> corner_mm, std::string_view category, double width, double height,
                      std::string_view stroke, std::string_view helper) {
  auto b = svg::Builder::result(width, height);
  if (!form) {
    b.raw(fmt::format(
        R"~(<text x="50%" y="50%" text-anchor="middle" dy=".3em" fill="rgba(255,255,255,.45)" font-size="12" font-family="{}">Form wählen für Schema</text>)~",
        svg::SCHEMA_FONT));
    return b.finish();
  }
  const auto& forms = options(category).at("form");
  const auto known = forms.find(*form);
  // A form missing from the category's table gets a 90° apex and is drawn by the rhombus branch
  // below.
  const double apex = known != forms.end() ? (*known)[1].get<double>() : 90.0;
  // A non-finite value counts as missing, like every page input.
  if (ic_mm && !std::isfinite(*ic_mm)) ic_mm.reset();
  const double corner = corner_mm && std::isfinite(*corner_mm) ? *corner_mm : 0.0;
  // A missing or zero IC is drawn at 12.7 mm; a non-finite IC was cleared above, so it lands here
  // too.
  const double ic = ic_mm && *ic_mm != 0 ? *ic_mm : 12.7;
  // Fits 1.8 × IC into the frame less 20 px on each side, taking the tighter axis. For example,
  // 280 × 240 with IC 12.7 gives min(240, 200) / 22.86 ≈ 8.75 px per mm.
  const double s = std::min((width - 40) / (1.8 * ic), (height - 40) / (1.8 * ic));
  const double cx = width / 2, cy = height / 2;
  const double r_ic = ic / 2 * s;
  const std::string fill = fmt::format(R"~(fill="rgba(242,88,27,.18)" stroke="{}" stroke-width="2")~", stroke);

  b.raw(fmt::format(
      R"~(<circle cx="{}" cy="{}" r="{}" fill="none" stroke="rgba(255,255,255,.25)" stroke-width="1" stroke-dasharray="3,3"/>)~",
      f2(cx), f2(cy), f2(r_ic)));
  // Joins the points as space-separated "x,y" pairs with two decimals and writes them with the
  // shared fill style.
  auto polygon = [&](const std::vector<std::pair<double, double>>& pts) {
    std::string points;
    for (const auto& [x, y] : pts) {
      if (!points.empty()) points += ' ';
      points += f2(x);
      points += ',';
      points += f2(y);
    }
    b.raw(fmt::format(R"~(<polygon points="{}" {}/>)~", points, fill));
  };
  const std::string& f = *form;
  // Only the exact category "fraesen" enables the H, P and O polygons; under turning these forms
  // fall through to the rhombus branch.
  const bool milling = category == "fraesen";
  if (f == "R") {
    b.raw(fmt::format(R"~(<circle cx="{}" cy="{}" r="{}" {}/>)~", f2(cx), f2(cy), f2(r_ic), fill));
  } else if (f == "S") {
    const double side = ic * s, rc = corner * s;
    b.raw(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" rx="{}" ry="{}" {}/>)~", f2(cx - side / 2),
                      f2(cy - side / 2), f2(side), f2(side), f2(rc), f2(rc), fill));
  } else if (f == "T" || f == "W") {
    // An equilateral triangle whose inscribed circle has radius r has a circumradius of 2r, so the
    // apex sits 2r above the centre and the base corners sit r below it, at ±r·√3. T and W are
    // drawn identically.
    const double r = ic / 2;
    polygon({{cx, cy - 2 * r * s}, {cx + r * std::sqrt(3.0) * s, cy + r * s}, {cx - r * std::sqrt(3.0) * s, cy + r * s}});
  } else if (milling && (f == "H" || f == "P" || f == "O")) {
    const int n = f == "H" ? 6 : f == "P" ? 5 : 8;
    // The circumradius is the inradius / cos(π/n), so the polygon's inscribed circle equals the
    // IC; for example, a hexagon with IC 10 has 5 / cos 30° ≈ 5.77 mm.
    const double circum = ic / 2 / std::cos(M_PI / n) * s;
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) {
      const double a = -M_PI / 2 + i * 2 * M_PI / n;  // first corner straight above the centre
      pts.emplace_back(cx + circum * std::cos(a), cy + circum * std::sin(a));
    }
    polygon(pts);
  } else {
    // Rhombus with the apex angle at top and bottom; its inscribed circle is the IC.
    const double a = apex * (M_PI / 180.0);
    // The distance between opposite sides of a rhombus is side · sin(a), so this side makes that
    // distance equal to the IC; for example, 80° and IC 12.7 give a side of ≈ 12.90 mm.
    const double side = ic / std::sin(a);
    // The half diagonals are side · cos(a/2) along the apex bisector (vertical) and side ·
    // sin(a/2) across it (horizontal).
    const double half_v = side * std::cos(a / 2) * s, half_h = side * std::sin(a / 2) * s;
    const double top = cy - half_v;
    polygon({{cx, top}, {cx + half_h, cy}, {cx, cy + half_v}, {cx - half_h, cy}});
    b.raw(fmt::format(R"~(<text x="{}" y="{}" fill="{}" font-size="11" text-anchor="middle" font-family="{}">{}</text>)~",
                      f2(cx), f2(top - 4), stroke, svg::SCHEMA_FONT, svg::esc("α = " + num::fmt_g(apex) + "°")));
    if (corner != 0) {
      // Draws a dashed circle of radius 1.5 × corner that touches the top apex to mark the corner;
      // nothing is drawn for a zero corner.
      const double rr = 1.5 * corner * s;
      b.raw(fmt::format(
          R"~(<circle cx="{}" cy="{}" r="{}" fill="none" stroke="{}" stroke-width="1" stroke-dasharray="2,2"/>)~",
          f2(cx), f2(top + rr), f2(rr), helper));
    }
  }
  b.raw(fmt::format(R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="rgba(255,255,255,.3)" stroke-width="1"/>)~",
                    f2(cx - r_ic), f2(cy), f2(cx + r_ic), f2(cy)));
  // The label shows the values actually drawn, so the 12.7 and 0 defaults appear here when inputs
  // are missing.
  const std::string label =
      "IC = " + num::fmt_g(ic) + " mm · r = " + num::fmt_g(corner) + " mm";
  b.raw(fmt::format(R"~(<text x="{}" y="{}" fill="rgba(255,255,255,.7)" font-size="11" text-anchor="middle" font-family="{}">{}</text>)~",
                    f2(cx), f2(height - 8), svg::SCHEMA_FONT, svg::esc(label)));
  return b.finish();
}

}  // namespace werkkalk::inserts
