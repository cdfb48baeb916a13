#pragma once
// Indexable insert designation after ISO 1832: code tables per position, the assembled
// designation with the German meaning of every chosen code, its geometry and a top view.
#include <optional>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::inserts {

/// The nine code positions; a missing one stays without value.
struct Codes {
  std::optional<std::string> form, relief, tolerance, type_, size, thickness, corner, direction, edge;
};

/// The code tables of the nine positions (form, relief, tolerance, type, size, thickness, corner,
/// direction, edge) in choice order: code -> meaning, or code -> [meaning, value] where the code
/// carries a value. "drehen" selects the turning forms and sizes, any other category the milling ones.
/// Built once; callers only read it.
const Result& options(std::string_view category = "drehen");

/// Designation, decoded choice and geometry. Throws ValueError at the first code that is not
/// in its position's table for the category.
Result build(std::string_view category = "drehen", const Codes& codes = {});

/// Top view of the insert; a placeholder when no form is chosen. Never fails.
std::string shape_svg(const std::optional<std::string>& form, std::optional<double> ic_mm,
                      std::optional<double> corner_mm = std::nullopt, std::string_view category = "drehen",
                      double width = 280, double height = 240, std::string_view stroke = svg::SCHEMA_STROKE,
                      std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::inserts
