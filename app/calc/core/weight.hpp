#pragma once
// Stock weight of ten cross-section shapes, bar-stock demand for a batch and the shape pictures.
// Units: mm, cm³, kg, kg/m, density g/cm³; A in mm² equals the volume in cm³ of one metre.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::weight {

struct Shape {
  std::string_view key;
  std::string_view label;
  std::vector<std::string_view> fields;  // dimension fields in input order
  std::string_view length_label;
};

struct FieldLabel {
  std::string_view field;
  std::string_view label;
  std::string_view placeholder;
};

extern const std::vector<Shape> SHAPES;
extern const std::vector<FieldLabel> FIELD_LABELS;

/// Dimension fields in mm; absent or zero counts as missing.
struct Dims {
  std::optional<double> d{}, di{}, a{}, b{}, sw{}, wall{};
};

struct ComputeInput {
  std::string shape;
  double length_mm = 0;  // thickness for ring, plate and sheet
  std::optional<double> density;  // g/cm³; wins over the material
  std::optional<std::string> material_id;
  long long count = 1;
  Dims dims;
};

/// Stock mass. Throws ValueError for a missing length, count < 1, a density ≤ 0, no density
/// and no material, an unknown material, and the cross-section messages of the shape.
Result compute_ext(const ComputeInput& in);

struct BarInput {
  double part_len = 0;   // mm
  long long qty = 0;
  double saw_kerf = 0;   // mm
  double stock_len = 0;  // mm
  double clamp_rest = 0; // mm left in the chuck or bar loader
  double allowance = 0;  // mm
  std::optional<std::string> shape{};  // round, tube, rect or hex for the weight figures
  std::optional<double> density{};     // g/cm³; zero counts as not given
  std::optional<double> price_per_kg{};
  Dims dims{};
};

/// Bar-stock demand; throws ValueError for bad lengths or a part that does not fit the bar.
Result bar_stock(const BarInput& in);

/// kg/m for round, tube, rect and hex. Throws "Dichte muss > 0 sein" for a density that is
/// missing, zero or negative, "Unbekannte Form: …" for other shapes, and the cross-section messages.
double mass_per_meter(std::string_view shape, std::optional<double> density, const Dims& dims);

/// Cross-section area in mm² for all ten shapes; throws the shape's ValueError.
double area(std::string_view shape, const Dims& dims);

/// Isometric picture of the shape (SVG text), no dimensions; an unknown shape gives the frame
/// with the shadow alone. Never fails.
std::string shape_svg_3d(std::string_view shape, double width = 420, double height = 260);

/// SHAPES as an ordered mapping key -> {label, fields, length_label} for the pages.
Result shapes_to_result();

}  // namespace werkkalk::weight
