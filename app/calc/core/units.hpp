#pragma once
// Conversion of lengths, cutting speeds and feeds between metric and inch units, and inch
// fractions (1 1/4, 7/16) to decimals and back.
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::units {

struct Unit {
  std::string_view key;
  double factor;  // to the category's base unit (mm, m/min, mm)
  std::string_view label;
};

struct Category {
  std::string_view key;
  std::vector<Unit> units;
};

extern const std::vector<Category> CATEGORIES;

/// value·factor(from) / factor(to), unrounded. Throws ValueError "Unbekannte Kategorie: …" or
/// "Unbekannte Einheit für diese Kategorie".
double convert(double value, std::string_view category, std::string_view from_unit, std::string_view to_unit);

/// Unit key -> German label of one category, in table order. Throws "Unbekannte Kategorie: …".
Result units_for(std::string_view category);

/// Decimal value of an inch fraction text: "1 1/4\"", "5/8″", "0,375", "-1 1/4".
/// Throws ValueError "Leere Eingabe", "Nenner darf nicht 0 sein", or a message naming a part
/// that is no finite number. Works in a loop, so no input can exhaust the stack.
double fraction_to_decimal(std::string_view text);

/// Nearest fraction with a power-of-two denominator ("3 9/64", "-1 1/4", "0").
/// Throws ValueError when max_denom is not a power of two or the value is not finite.
std::string decimal_to_fraction(double value, long long max_denom = 64);

}  // namespace werkkalk::units
