/*
 * Computes the cross-section areas, masses and bar-stock needs of semi-finished shapes. basic_area
 * handles the round, tube/ring, rect and hex shapes and signals every other key through its flag.
 * area adds square, plate/sheet and the square and rectangular tubes on top of it. compute_ext
 * turns an area, a length and a density (given directly or taken from a material) into volume and
 * mass. bar_stock plans cuts per bar and, given a shape and density, adds weight and cost through
 * mass_per_meter. SHAPES and FIELD_LABELS describe the input form, and shapes_to_result serves
 * SHAPES to it.
 */
#include "calc/core/weight.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/materials.hpp"

namespace werkkalk::weight {

namespace {

constexpr double PI = std::numbers::pi;

// A dimension is missing when absent or zero; non-finite input counts as missing too.
double dim(const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : 0.0; }
// This rejects zero and negatives; dim has already turned NaN and infinities into 0.
bool positive(double v) { return v > 0; }

// Because this is noreturn, area may end without a return statement.
[[noreturn]] void unknown_shape(std::string_view shape) {
  throw ValueError("Unbekannte Form: " + text::quote(shape));
}

// known is set before anything else, so a caller can tell "not my shape" (0 with known false) from
// a thrown validation error.
double basic_area(std::string_view shape, const Dims& dims, bool& known) {
  known = true;
  const double d = dim(dims.d), di = dim(dims.di), a = dim(dims.a), b = dim(dims.b), sw = dim(dims.sw);
  if (shape == "round") {
    if (!positive(d)) throw ValueError("Durchmesser muss > 0 sein");
    return PI / 4 * (d * d);
  }
  if (shape == "tube" || shape == "ring") {
    if (!positive(d) || !positive(di)) throw ValueError("Außen- und Innen-Ø müssen > 0 sein");
    if (di >= d) throw ValueError("Innen-Ø muss kleiner als Außen-Ø sein");
    return PI / 4 * (d * d - di * di);
  }
  if (shape == "rect") {
    if (!positive(a) || !positive(b)) throw ValueError("Kantenlängen müssen > 0 sein");
    return a * b;
  }
  if (shape == "hex") {
    if (!positive(sw)) throw ValueError("Schlüsselweite muss > 0 sein");
    // A hexagon across flats sw has area √3/2·sw²; for example, sw = 10 gives 86.6 mm².
    return std::sqrt(3.0) / 2 * (sw * sw);
  }
  known = false;
  return 0;
}

double round_n(double x, int n) { return num::round_to(x, n); }

}  // namespace

// Each entry holds the key, the German label, the dimension fields the form asks for and the label
// of the length input.
const std::vector<Shape> SHAPES = {
    {"round", "Rundmaterial", {"d"}, "Länge"},
    {"square", "Quadrat", {"a"}, "Länge"},
    {"rect", "Rechteck", {"a", "b"}, "Länge"},
    {"hex", "Sechskant", {"sw"}, "Länge"},
    {"tube", "Rundrohr", {"d", "di"}, "Länge"},
    {"ring", "Ring", {"d", "di"}, "Dicke"},
    {"plate", "Platte", {"a", "b"}, "Dicke"},
    {"sheet", "Blech", {"a", "b"}, "Dicke"},
    {"square_tube", "Vierkantrohr", {"a", "wall"}, "Länge"},
    {"rect_tube", "Rechteckrohr", {"a", "b", "wall"}, "Länge"},
};

// Each entry holds the field key, a short label and an input placeholder.
const std::vector<FieldLabel> FIELD_LABELS = {
    {"d", "Außen-Ø", "Außendurchmesser eingeben …"},
    {"di", "Innen-Ø", "Innendurchmesser eingeben …"},
    {"a", "Breite a", "Breite eingeben …"},
    {"b", "Länge b", "Länge eingeben …"},
    {"sw", "SW", "Schlüsselweite eingeben …"},
    {"wall", "Wandstärke", "Wandstärke eingeben …"},
};

double area(std::string_view shape, const Dims& dims) {
  bool known = false;
  const double basic = basic_area(shape, dims, known);
  if (known) return basic;
  const double a = dim(dims.a), b = dim(dims.b), sw = dim(dims.sw), wall = dim(dims.wall);
  if (shape == "square") {
    // When a is missing or zero, the edge falls back to sw, a field the square's form does not
    // list.
    const double edge = a != 0 ? a : sw;
    if (!positive(edge)) throw ValueError("Kantenlänge a muss > 0 sein");
    return edge * edge;
  }
  if (shape == "plate" || shape == "sheet") {
    if (!positive(a) || !positive(b)) throw ValueError("Breite und Länge müssen > 0 sein");
    return a * b;
  }
  if (shape == "square_tube") {
    if (!positive(a) || !positive(wall)) throw ValueError("Außenkante a und Wandstärke wall > 0");
    if (2 * wall >= a) throw ValueError("Wandstärke zu groß für die Außenkante");
    // For example, a = 40 and wall = 3 give 1600 − 34² = 444 mm².
    return a * a - (a - 2 * wall) * (a - 2 * wall);
  }
  if (shape == "rect_tube") {
    if (!positive(a) || !positive(b) || !positive(wall)) throw ValueError("a, b und wall > 0 erforderlich");
    if (2 * wall >= std::min(a, b)) throw ValueError("Wandstärke zu groß");
    return a * b - (a - 2 * wall) * (b - 2 * wall);
  }
  unknown_shape(shape);
}

// This accepts only the shapes of basic_area. Square, plate, sheet and the two tubes throw
// "Unbekannte Form" here even though area knows them.
double mass_per_meter(std::string_view shape, std::optional<double> density, const Dims& dims) {
  if (!density || !(*density > 0) || !std::isfinite(*density)) throw ValueError("Dichte muss > 0 sein");
  bool known = false;
  const double a = basic_area(shape, dims, known);
  if (!known) unknown_shape(shape);
  // With density in g/cm³, mm² × g/cm³ / 1000 is kg per metre; round d = 20 at 7.85 gives 314.16 ×
  // 7.85 / 1000 ≈ 2.466.
  return a * *density / 1000;
}

Result compute_ext(const ComputeInput& in) {
  if (!(in.length_mm > 0) || !std::isfinite(in.length_mm)) throw ValueError("Länge / Dicke muss > 0 sein");
  if (in.count < 1) throw ValueError("Anzahl muss ≥ 1 sein");
  double rho = 0;
  const materials::MaterialRecord* material = nullptr;
  if (in.density) {
    // A zero or negative density would report weights and prices of nothing.
    if (!(*in.density > 0) || !std::isfinite(*in.density)) throw ValueError("Dichte muss > 0 sein");
    rho = *in.density;
  } else {
    if (!in.material_id || in.material_id->empty()) throw ValueError("Dichte oder Werkstoff angeben");
    material = materials::get_material(*in.material_id);
    if (material == nullptr) throw ValueError("Unbekannter Werkstoff: " + text::quote(*in.material_id));
    rho = material->density;
  }
  std::string_view label;
  // Keys in SHAPES are unique, so at most one entry matches. An unknown shape leaves the label
  // empty, but area throws before it is used.
  for (const auto& s : SHAPES)
    if (s.key == in.shape) label = s.label;
  const double a = area(in.shape, in.dims);
  const double len = in.length_mm;
  // mm² × mm / 1000 is cm³; mass is per_m × metres of length.
  const double volume = a * len / 1000;
  const double per_m = a * rho / 1000;
  const double mass = per_m * len / 1000;
  const double total = mass * static_cast<double>(in.count);

  Result r;
  r["shape"] = in.shape;
  r["shape_label"] = label;
  r["length_mm"] = len;
  r["count"] = in.count;
  r["density"] = round_n(rho, 3);
  if (material != nullptr)
    r["material"] = material->name;
  else
    r["material"] = nullptr;
  r["area_mm2"] = round_n(a, 2);
  r["volume_cm3"] = round_n(volume, 2);
  r["mass_per_m_kg"] = round_n(per_m, 3);
  r["mass_kg"] = round_n(mass, 3);
  r["mass_total_kg"] = round_n(total, 3);
  return r;
}

Result bar_stock(const BarInput& in) {
  if (!(in.part_len > 0) || in.qty < 1) throw ValueError("Teillänge > 0 und Stückzahl ≥ 1 erforderlich");
  if (!(in.saw_kerf >= 0) || !(in.allowance >= 0) || !(in.clamp_rest >= 0))
    throw ValueError("Sägeschnitt, Aufmaß und Spannrest dürfen nicht negativ sein");
  if (!(in.stock_len > 0)) throw ValueError("Stangenlänge muss > 0 sein");

  const double need = in.part_len + in.allowance + in.saw_kerf;
  const double usable = in.stock_len - in.clamp_rest;
  if (usable < need)
    throw ValueError("Bedarf je Teil (" + num::fmt_g(need) + " mm) passt nicht auf die nutzbare Stangenlänge (" +
                     num::fmt_g(usable) + " mm = Stange − Spannrest)");
  // Because usable ≥ need and need > 0, per_bar is at least 1, so the divisions below are safe.
  // For example, 48 + 1 + 3 = 52 mm of need and 3000 − 100 = 2900 mm of usable bar give 55 parts
  // per bar.
  const long long per_bar = num::floor_int(usable / need);
  // Rounds up: 120 parts at 55 per bar give 2 full bars plus one more, so 3 bars with 10 parts on
  // the last and 2900 − 520 = 2380 mm left over.
  const long long bars = in.qty / per_bar + (in.qty % per_bar != 0 ? 1 : 0);
  const long long on_last = in.qty - (bars - 1) * per_bar;
  const double rest = usable - static_cast<double>(on_last) * need;
  const double total_stock = static_cast<double>(bars) * in.stock_len;
  const double qty = static_cast<double>(in.qty);
  // Saw kerf is excluded from used material, so in the example utilization is 120 × 49 / 9000 =
  // 65.3 %.
  const double used = qty * (in.part_len + in.allowance);

  Result r;
  r["need_per_part_mm"] = round_n(need, 2);
  r["usable_per_bar_mm"] = round_n(usable, 1);
  r["parts_per_bar"] = per_bar;
  r["bars"] = bars;
  r["parts_on_last_bar"] = on_last;
  r["rest_last_bar_mm"] = round_n(rest, 1);
  r["total_stock_m"] = round_n(total_stock / 1000, 2);
  r["utilization_pct"] = round_n(used / total_stock * 100, 1);
  r["saw_loss_mm"] = round_n(qty * in.saw_kerf, 1);
  r["notes"] = "Bedarf/Teil = Teillänge + Aufmaß + Sägeschnitt; nutzbar = Stange − Spannrest.";

  // A missing or zero density skips the weight block; a negative one reaches mass_per_meter and
  // throws there.
  if (in.shape && in.density && *in.density != 0) {
    const double per_m = mass_per_meter(*in.shape, in.density, in.dims);
    // The mass covers every bar bought, offcuts included, so the cost per part is that total
    // divided by qty.
    const double total_mass = per_m * total_stock / 1000;
    r["kg_per_m"] = round_n(per_m, 3);
    r["total_kg"] = round_n(total_mass, 1);
    r["kg_per_part"] = round_n(per_m * need / 1000, 3);
    if (in.price_per_kg && *in.price_per_kg > 0) {
      // Costs from the unrounded mass: the rounded total_kg would shift cents on long batches.
      r["total_cost"] = round_n(total_mass * *in.price_per_kg, 2);
      r["cost_per_part"] = round_n(total_mass * *in.price_per_kg / qty, 2);
    }
  }
  return r;
}

// Returns an object keyed by shape key, giving each shape its label, its field list in form order
// and the label of its length input.
Result shapes_to_result() {
  Result out = Result::object();
  for (const auto& s : SHAPES) {
    Result e;
    e["label"] = s.label;
    e["fields"] = Result::array();
    for (auto f : s.fields) e["fields"].push_back(f);
    e["length_label"] = s.length_label;
    out[std::string(s.key)] = e;
  }
  return out;
}

}  // namespace werkkalk::weight
