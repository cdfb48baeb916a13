/*
 * Holds the GET handlers for the stock, boring-bar, knurling, drilling, insert and gear
 * calculators. Most of them follow the same order. A CalcPage reads and echoes the form fields,
 * needs declares what the form must hint for, and calculate runs a lambda that returns nullopt
 * until its inputs are complete. render then fills the template. The insert page is the exception:
 * it reads the query itself and calls render_page. Lookup tables that do not depend on the request
 * are built once into function-local statics.
 */
#include "routes/stock_pages.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/core/boring.hpp"
#include "calc/core/drilling.hpp"
#include "calc/core/gear.hpp"
#include "calc/core/inserts.hpp"
#include "calc/core/knurl.hpp"
#include "calc/core/materials.hpp"
#include "calc/core/spline.hpp"
#include "calc/core/weight.hpp"
#include "i18n/localize.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/material_groups.hpp"
#include "unit_system.hpp"

namespace werkkalk::routes {

namespace {

using Num = std::optional<double>;
using tmpl::Value;
// Short alias, because most required fields must be given and nonzero.
constexpr auto NONZERO = Needed::nonzero;

// The message to_count uses when a typed tooth count is too large for an int.
constexpr const char* TEETH_MAX = "Zähnezahl zu groß";

// A missing field and an empty field both count as no text.
bool has_text(const std::string* s) { return s && !s->empty(); }

// A deflection under a negative force or a gear with a negative face width reads like a
// measurement; the calculators take them, so the pages refuse them.
void refuse_negative(const Num& v, const char* message) {
  // An absent value passes. Zero passes too; only a value below zero is refused.
  if (v && *v < 0) throw ValueError(message);
}

// ---- /gewicht --------------------------------------------------------------------------------

const weight::Shape* find_shape(std::string_view key) {
  // Linear search of the shape table. nullptr tells the caller that the key is unknown.
  for (const auto& s : weight::SHAPES)
    if (s.key == key) return &s;
  return nullptr;
}

// Any field name not listed here falls through to the wall thickness. The callers only pass names
// taken from FIELD_LABELS or the shape's own fields.
std::optional<double>& dim_field(weight::Dims& dims, std::string_view field) {
  if (field == "d") return dims.d;
  if (field == "di") return dims.di;
  if (field == "a") return dims.a;
  if (field == "b") return dims.b;
  if (field == "sw") return dims.sw;
  return dims.wall;
}

// An unlisted field is shown under its raw name.
std::string_view field_label(std::string_view field) {
  for (const auto& f : weight::FIELD_LABELS)
    if (f.field == field) return f.label;
  return field;
}

// Follows the shape's field order, not the table order. A field with no FIELD_LABELS entry gets no
// input.
Value shape_fields(const weight::Shape& shape) {
  tmpl::List out;
  for (std::string_view field : shape.fields) {
    for (const auto& f : weight::FIELD_LABELS) {
      if (f.field != field) continue;
      out.push_back(Value(tmpl::Map{{"key", Value(f.field)}, {"label", Value(f.label)},
                                    {"placeholder", Value(f.placeholder)}}));
    }
  }
  return Value(std::move(out));
}

// /gewicht: the weight, and optionally the cost, of a batch of stock pieces of one cross-section
// shape.
http::Response gewicht(http::Request& req) {
  CalcPage page(req);
  std::string shape_key = page.option("shape", "round", false);
  // An unknown shape key from the query falls back to "round", so shape is never null below.
  const weight::Shape* shape = find_shape(shape_key);
  if (shape == nullptr) {
    shape_key = "round";
    shape = find_shape(shape_key);
  }
  page.show("shape", shape_key);
  const Num length = page.length("length");
  // The count defaults to "1" in the form. Inside the calculation an absent count also counts as
  // 1.
  const auto count = page.whole("count", "1");
  const std::string* material = page.echo("material");
  const Num density = page.number("density");
  // Every dimension is echoed and read in the unit system; only the shape's own go to the calculator.
  weight::Dims typed;
  // Reading every dimension, not only this shape's, keeps the values a user typed for another
  // shape in the form after switching shapes.
  for (const auto& f : weight::FIELD_LABELS) dim_field(typed, f.field) = page.length(f.field);
  const Num price = page.number("price");
  // The labels as the form shows them, with the unit of the request's unit system.
  const std::string unit = " (" + unit_system::len_unit(page.unit()) + ")";
  std::vector<std::string> labels;
  for (std::string_view field : shape->fields) labels.push_back(std::string(field_label(field)) + unit);
  labels.push_back(std::string(shape->length_label) + unit);
  std::vector<Needed> needed;
  // labels holds the dimension labels first and the length label last, so labels[i] pairs with
  // shape->fields[i]. The length is taken from labels.back().
  for (std::size_t i = 0; i < shape->fields.size(); ++i) needed.push_back({shape->fields[i], labels[i], Needed::number});
  needed.push_back({"length", labels.back(), NONZERO});
  page.needs(std::move(needed), {{1, {{"material", "Werkstoff", Needed::text}, {"density", "Dichte (g/cm³)", NONZERO}}}});

  // Returns nullopt, which means no result yet, as soon as the length, any of the shape's
  // dimensions, or both density and material are missing.
  page.calculate([&]() -> std::optional<Result> {
    if (!given(length)) return std::nullopt;
    weight::ComputeInput in;
    for (std::string_view field : shape->fields) {
      const Num& v = dim_field(typed, field);
      if (!v) return std::nullopt;
      dim_field(in.dims, field) = v;
    }
    // One of the two is enough: a typed density, or a material name for the calculator to look up.
    if (!given(density) && !has_text(material)) return std::nullopt;
    in.shape = shape_key;
    in.length_mm = *length;
    in.density = density;  // a typed density wins over the material, 0 included
    if (has_text(material)) in.material_id = *material;
    in.count = given(count) ? *count : 1;
    Result r = weight::compute_ext(in);
    // Example: mass_kg 2.5 at a price of 4 per kg gives cost_each 10.0. A price of zero or below
    // adds no cost fields.
    if (price && *price > 0) {
      r["price_kg"] = *price;
      r["cost_each"] = num::round_to(r["mass_kg"].get<double>() * *price, 2);
      r["cost_total"] = num::round_to(r["mass_total_kg"].get<double>() * *price, 2);
    }
    return r;
  });

  // Built from the static shape table on the first request and then shared by every later one.
  static const Value shapes = Value::from_json(weight::shapes_to_result());
  return page.render("calc/gewicht.html", "/gewicht",
                     {{"shape", Value(shape_key)},
                      {"shapes", shapes},
                      {"shape_fields", shape_fields(*shape)},
                      {"length_label", Value(shape->length_label)},
                      {"shape_svg", Value(tmpl::Markup{weight::shape_svg_3d(shape_key)})},
                      {"groups", material_groups()}});
}

// ---- /materialbedarf -------------------------------------------------------------------------

const Value& material_list() {
  // Pairs of [id, name] for the material select, built once per process.
  static const Value list = [] {
    tmpl::List out;
    for (const auto& m : materials::MATERIALS()) out.push_back(Value(tmpl::List{Value(m.id), Value(m.name)}));
    return Value(std::move(out));
  }();
  return list;
}

// The cross-section only for the shapes the bar calculator weighs, and only when complete.
weight::Dims bar_section(std::string_view shape, const Num& d, const Num& di, const Num& a, const Num& b,
                         const Num& sw) {
  weight::Dims dims;
  // Each shape takes only its own dimensions. Example: "rect" with a given but b missing gives an
  // empty section, and so does an unknown shape.
  if (shape == "round" && given(d)) dims.d = d;
  if (shape == "hex" && given(sw)) dims.sw = sw;
  if (shape == "rect" && given(a) && given(b)) {
    dims.a = a;
    dims.b = b;
  }
  if (shape == "tube" && given(d) && given(di)) {
    dims.d = d;
    dims.di = di;
  }
  return dims;
}

// /materialbedarf: how much bar stock a batch of parts needs, given saw kerf, clamping rest and
// allowance.
http::Response materialbedarf(http::Request& req) {
  CalcPage page(req);
  // The part length is a length like any other: 45.5 mm must not be cut to 45 mm of demand.
  const Num part_len = page.number("part_len");
  const auto qty = page.whole("qty");
  const Num kerf = page.number("kerf", "2.5");
  const Num stock_len = page.number("stock_len", "3000");
  const Num clamp = page.number("clamp", "80");
  const Num allow = page.number("allow", "2");
  const std::string* shape_raw = page.echo("shape", "round");
  // An empty shape field falls back to "round", just like an absent one.
  const std::string shape = has_text(shape_raw) ? *shape_raw : std::string("round");
  const Num d = page.number("d");
  const Num sw = page.number("sw");
  const Num a = page.number("a");
  const Num b = page.number("b");
  const Num di = page.number("di");
  const std::string* material = page.echo("material");
  const Num density = page.number("density");
  const Num price = page.number("price");
  page.needs({{"part_len", "Teillänge (mm)", NONZERO}, {"qty", "Stückzahl", Needed::whole}});

  page.calculate([&]() -> std::optional<Result> {
    if (!given(part_len) || !given(qty)) return std::nullopt;
    // The typed material text may match a known material, which then supplies a density.
    const materials::MaterialRecord* matched = material ? match_material(*material) : nullptr;
    std::optional<double> rho;
    if (matched != nullptr) rho = matched->density;
    // A typed density overrides the matched material's density. density_used below then reports
    // the typed value.
    if (given(density)) rho = density;

    weight::BarInput in;
    in.part_len = *part_len;
    in.qty = *qty;
    // The fallbacks repeat the form defaults, for a field the user cleared.
    in.saw_kerf = kerf.value_or(2.5);
    in.stock_len = given(stock_len) ? *stock_len : 3000.0;
    in.clamp_rest = clamp.value_or(80.0);
    in.allowance = allow.value_or(2.0);
    // The shape only goes in when some density is known. Without one, the calculator gets the
    // input's default shape.
    if (rho) in.shape = shape;
    in.density = rho;
    in.price_per_kg = price;
    in.dims = bar_section(shape, d, di, a, b, sw);
    Result r = weight::bar_stock(in);
    // The matched name and the density used are only reported when a material name matched. rho is
    // then always set.
    if (matched != nullptr) {
      r["matched_material"] = matched->name;
      r["density_used"] = *rho;
    }
    return r;
  });
  return page.render("calc/materialbedarf.html", "/materialbedarf", {{"material_list", material_list()}});
}

// ---- /bohrstange, /bohrstange-kraft ----------------------------------------------------------

bool is_shank_material(std::string_view key) {
  // Checks a key against the boring-bar shank material table.
  for (const auto& m : boring::SHANK_MATERIALS())
    if (m.key == key) return true;
  return false;
}

// A map keyed by material key, holding each material's label, modulus and L/D limit. It is built
// once for the template.
const Value& shank_materials() {
  static const Value table = [] {
    tmpl::Map out;
    for (const auto& m : boring::SHANK_MATERIALS()) {
      out.push(m.key, Value(tmpl::Map{{"label", Value(m.label)}, {"e_mpa", Value(m.e_mpa)}, {"ld_max", Value(m.ld_max)}}));
    }
    return Value(std::move(out));
  }();
  return table;
}

constexpr const char* FORCE_NEGATIVE = "Schnittkraft darf nicht negativ sein";

// /bohrstange: deflection of a boring bar from a force that is either typed or estimated.
http::Response bohrstange(http::Request& req) {
  CalcPage page(req);
  std::string material = page.option("material", "stahl", false);
  // An unknown material key becomes "stahl", and that corrected key is what the form shows.
  if (!is_shank_material(material)) material = "stahl";
  page.show("material", material);
  const Num d = page.number("d");
  const Num length = page.number("length");
  const Num force = page.number("force");
  const Num kc = page.number("kc");
  const Num ap = page.number("ap");
  const Num f = page.number("f");
  // The force is typed or estimated from kc · aₚ · f: the hint follows the way the form was begun.
  std::vector<Needed> needed = {{"d", "Stangen-Ø d (mm)", NONZERO}, {"length", "Auskraglänge L (mm)", NONZERO}};
  // Example: if f is typed but no force is, the hints ask for kc, aₚ and f. An empty form asks for
  // the force.
  if (!given(force) && (given(kc) || given(ap) || given(f)))
    needed.insert(needed.end(), {{"kc", "Spezifische Schnittkraft kc (N/mm²)", NONZERO},
                                 {"ap", "Schnitttiefe aₚ (mm)", NONZERO},
                                 {"f", "Vorschub f (mm/U)", NONZERO}});
  else
    needed.push_back({"force", "Schnittkraft F (N)", NONZERO});
  page.needs(std::move(needed));
  page.calculate([&]() -> std::optional<Result> {
    if (!given(d) || !given(length)) return std::nullopt;
    // Needs either a force or all three cutting values. A partial set waits without producing a
    // result.
    if (!given(force) && !(given(kc) && given(ap) && given(f))) return std::nullopt;
    refuse_negative(force, FORCE_NEGATIVE);
    // A force typed as 0 beside complete cutting data stays 0: the calculator takes a given force.
    return boring::full_analysis(*d, *length, material, kc, ap, f, force);
  });
  return page.render("calc/bohrstange.html", "/bohrstange", {{"materials", shank_materials()}});
}

// /bohrstange-kraft: the boring-bar analysis driven by cutting data, with the field names this
// template expects.
http::Response bohrstange_kraft(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num length = page.number("length");
  std::string material = page.option("material", "carbide", false);
  // Any key outside these three becomes "hartmetall", and that is the key shown and passed on.
  if (material != "stahl" && material != "hartmetall" && material != "stahl-damped") material = "hartmetall";
  page.show("material", material);
  const Num ap = page.number("ap", "1");
  const Num fn = page.number("fn", "0.1");
  const Num kc = page.number("kc", "2000");
  page.needs({{"diameter", "Stangen-Ø d (mm)", NONZERO},
              {"length", "Auskraglänge L (mm)", NONZERO},
              {"ap", "Schnitttiefe aₚ (mm)", NONZERO},
              {"fn", "Vorschub f (mm/U)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter) || !given(length) || !given(ap) || !given(fn)) return std::nullopt;
    // An absent kc falls back to 2000, the form default.
    Result r = boring::full_analysis(*diameter, *length, material, given(kc) ? *kc : 2000.0, ap, fn);
    // Renames L_over_D and turns the single warning into a flag and a list. warnings is empty when
    // there is no warning.
    r["ld_ratio"] = r["L_over_D"];
    r["stable"] = r["warning"].is_null();
    r["warnings"] = Result::array();
    if (!r["warning"].is_null()) r["warnings"].push_back(r["warning"]);
    return r;
  });
  return page.render("calc/bohrstange_kraft.html", "/bohrstange-kraft", {{"material", Value(material)}});
}

// ---- /knurl, /bohren -------------------------------------------------------------------------

http::Response knurl_route(http::Request& req) {
  // /knurl: both the diameter and the pitch are required.
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num pitch = page.number("pitch");
  page.needs({{"diameter", "Nenn-Ø (mm)", NONZERO}, {"pitch", "Teilung der Rändelung (mm)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter) || !given(pitch)) return std::nullopt;
    return knurl::knurl(*diameter, *pitch);
  });
  return page.render("calc/knurl.html", "/knurl", {});
}

// /bohren: four calculating modes and one table-only mode, all chosen by "mode".
http::Response bohren(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "anschnitt", false);
  const Num diameter = page.number("diameter");
  const Num angle = page.number("angle");
  const Num depth = page.number("depth");
  const Num peck = page.number("peck");
  // These stay none unless the matching mode is chosen, so each table is only built for its own
  // page.
  Value zentrier_rows = Value::none();
  Value norm_sizes = Value::none();
  if (mode == "zentrier") zentrier_rows = Value::from_json(drilling::din333_table());
  if (mode == "norm") norm_sizes = Value::from_json(drilling::din338_table());
  // The centre drill table asks for nothing.
  const Needed drill{"diameter", "Bohrer-Ø D (mm)", NONZERO};
  // Deep-hole drilling needs a depth as well as the diameter. Every other mode except the
  // centre-drill table needs only the diameter.
  if (mode == "tiefloch") page.needs({{"depth", "Bohrtiefe (mm)", NONZERO}, drill});
  else if (mode != "zentrier") page.needs({drill});
  page.calculate([&]() -> std::optional<Result> {
    // An absent point angle falls back to 118°. An absent peck value further down falls back to
    // 3.0.
    if (mode == "anschnitt" && given(diameter)) return drilling::point_depth(*diameter, given(angle) ? *angle : 118.0);
    if (mode == "reibahle" && given(diameter)) return drilling::reaming_allowance(*diameter);
    if (mode == "tiefloch" && given(depth) && given(diameter))
      return drilling::pecking(*depth, *diameter, given(peck) ? *peck : 3.0);
    if (mode == "norm" && given(diameter)) return drilling::din338_nearest(*diameter);
    // The "zentrier" mode and any unknown mode never produce a result; they only render.
    return std::nullopt;
  });
  return page.render("calc/bohren.html", "/bohren",
                     {{"mode", Value(mode)}, {"zentrier_rows", zentrier_rows}, {"norm_sizes", norm_sizes}});
}

// ---- /wsp ------------------------------------------------------------------------------------

struct Preset {
  // The four single-letter codes used to build the preset's query string.
  std::string_view code, label, form, relief, tolerance, type;
};

// Each entry becomes a link that pre-fills the milling insert form. The code and label are shown
// as they stand.
constexpr std::array<Preset, 11> MILLING_PRESETS{{
    {"APMT", "Parallelogramm-Fräsen", "A", "P", "M", "T"},
    {"APKT", "Parallelogramm scharfkantig", "A", "P", "K", "T"},
    {"SEKT", "Eckfräsen 90°", "S", "E", "K", "T"},
    {"SEHT", "Quadratisch gehont", "S", "E", "H", "T"},
    {"SDKT", "Quadratisch · Spanleitstufe", "S", "D", "K", "T"},
    {"ONMU", "Achteck-Planfräser", "O", "N", "M", "U"},
    {"ONUX", "Achteckig (Alternative)", "O", "N", "U", "X"},
    {"RDKT", "Rundes Kopierfräsen", "R", "D", "K", "T"},
    {"RCMT", "Rund positiv", "R", "C", "M", "T"},
    {"CNMG", "Rhombisch 80° (Referenz)", "C", "N", "M", "G"},
    {"APMX", "Parallelogramm erweitert", "A", "P", "M", "X"},
}};

const Value& milling_presets() {
  static const Value list = [] {
    tmpl::List out;
    for (const Preset& p : MILLING_PRESETS) {
      // Example: the APMT entry gives "/wsp?category=fraesen&form=A&relief=P&tolerance=M&type_=T".
      std::string url = "/wsp?category=fraesen&form=" + std::string(p.form) + "&relief=" + std::string(p.relief) +
                        "&tolerance=" + std::string(p.tolerance) + "&type_=" + std::string(p.type);
      out.push_back(Value(tmpl::Map{{"code", Value(p.code)}, {"label", Value(p.label)}, {"url", Value(url)}}));
    }
    return Value(std::move(out));
  }();
  return list;
}

// Non-numbers, such as null or a missing member, become nullopt.
std::optional<double> optional_number(const Result& v) {
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// /wsp: an indexable-insert designation built from its single-letter codes. It reads the query
// directly instead of going through CalcPage.
http::Response wsp(http::Request& req) {
  // Only "drehen" and "fraesen" are accepted; anything else, or a missing value, becomes "drehen".
  std::string category = req.query.get("category") ? *req.query.get("category") : "drehen";
  if (category != "drehen" && category != "fraesen") category = "drehen";
  // An absent or empty query value leaves that code position unset.
  auto code = [&](std::string_view name) -> std::optional<std::string> {
    const std::string* v = req.query.get(name);
    if (!has_text(v)) return std::nullopt;
    return *v;
  };
  inserts::Codes codes;
  codes.form = code("form");
  codes.relief = code("relief");
  codes.tolerance = code("tolerance");
  codes.type_ = code("type_");
  codes.size = code("size");
  codes.thickness = code("thickness");
  codes.corner = code("corner");
  codes.direction = code("direction");
  codes.edge = code("edge");

  const std::string lang = i18n::get_lang(req);
  Result result;
  Value error = Value::none();
  try {
    // If the given codes are rejected, the page still renders. It shows the blank designation and
    // the translated error.
    result = inserts::build(category, codes);
  } catch (const std::exception& e) {
    // Always a designation: the empty one of question marks beside the message.
    result = inserts::build(category);
    error = Value(i18n::tr(e.what(), lang));
  }
  const Result& geometry = result["geometry"];
  std::optional<std::string> form;
  if (geometry["form"].is_string()) form = geometry["form"].get<std::string>();
  // The picture takes its form, inscribed circle and corner radius from the built geometry. Any of
  // these that is missing or not of the right type becomes nullopt.
  const std::string svg =
      inserts::shape_svg(form, optional_number(geometry["ic_mm"]), optional_number(geometry["corner_mm"]), category);

  const Value result_value = Value::from_json(result);
  tmpl::Map own;
  own.push("category", Value(category));
  own.push("result", i18n::localize_value(result_value, lang));
  own.push("chosen", i18n::localize_value(Value::from_json(result["chosen"]), lang));
  own.push("opts", i18n::localize_value(Value::from_json(inserts::options(category)), lang));
  own.push("svg_markup", Value(tmpl::Markup{svg}));
  // The milling presets only appear on the milling category.
  own.push("presets", category == "fraesen" ? i18n::localize_value(milling_presets(), lang) : Value::none());
  own.push("error", error);
  return render_page(req, "calc/wsp.html", "/wsp", own);
}

// ---- /verzahnung -----------------------------------------------------------------------------

http::Response verzahnung(http::Request& req) {
  // /verzahnung: a single gear in "rad" mode, a gear pair in "paar" mode, and the DIN 5480 spline
  // table in "spline" mode.
  CalcPage page(req);
  const std::string mode = page.option("mode", "rad", false);
  // Chooses which pair of values defines the single gear: m_z, d_z or da_z.
  const std::string input = page.option("input", "m_z");
  const Num module = page.number("module");
  const auto z = page.whole("z");
  const Num d = page.number("d");
  const Num da = page.number("da");
  const Num x = page.number("x", "0");
  const Num b = page.number("b");
  const auto z1 = page.whole("z1");
  const auto z2 = page.whole("z2");
  Value spline_rows = Value::none();
  if (mode == "spline") spline_rows = Value::from_json(spline::din5480_table());
  // The spline table asks for nothing.
  const Needed module_m{"module", "Modul m (mm)", NONZERO};
  // The hints follow the mode. For "rad" the size field follows the input choice, and spline mode
  // asks for nothing.
  if (mode == "paar") {
    page.needs({module_m, {"z1", "Zähnezahl Ritzel z₁", Needed::whole}, {"z2", "Zähnezahl Rad z₂", Needed::whole}});
  } else if (mode == "rad") {
    const Needed size = input == "d_z"    ? Needed{"d", "Teilkreis-Ø d (mm)", NONZERO}
                        : input == "da_z" ? Needed{"da", "Kopfkreis-Ø da (mm)", NONZERO}
                                          : module_m;
    page.needs({size, {"z", "Zähnezahl z", Needed::whole}});
  }
  page.calculate([&]() -> std::optional<Result> {
    if (mode == "rad" && given(z)) {
      // Converts the tooth count to an int and fails with TEETH_MAX when it is too large. Every
      // gear path below uses the converted count.
      const int teeth = to_count(*z, TEETH_MAX);
      if (input == "m_z" && given(module)) {
        refuse_negative(b, "Zahnbreite muss > 0 sein");
        // A face width of 0 is a width like any other; only a missing one takes the default.
        return gear::gear(*module, teeth, 20.0, given(x) ? *x : 0.0, b);
      }
      if (input == "d_z" && given(d)) return gear::from_pitch_and_count(*d, teeth);
      if (input == "da_z" && given(da)) return gear::from_tip_and_count(*da, teeth);
    }
    // The pair needs a module and both tooth counts. Each count goes through the same conversion
    // as above.
    if (mode == "paar" && given(module) && given(z1) && given(z2))
      return gear::center_distance(*module, to_count(*z1, TEETH_MAX), to_count(*z2, TEETH_MAX));
    return std::nullopt;
  });
  return page.render("calc/verzahnung.html", "/verzahnung", {{"mode", Value(mode)}, {"spline_rows", spline_rows}});
}

}  // namespace

// Every route registered here is marked cached.
void register_stock_pages(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  r.get("/gewicht", gewicht).cached();
  r.get("/materialbedarf", materialbedarf).cached();
  r.get("/bohrstange", bohrstange).cached();
  r.get("/bohrstange-kraft", bohrstange_kraft).cached();
  r.get("/knurl", knurl_route).cached();
  r.get("/bohren", bohren).cached();
  r.get("/wsp", wsp).cached();
  r.get("/verzahnung", verzahnung).cached();
}

}  // namespace werkkalk::routes
