#pragma once
// The calculators of the formula library: 90 small computations, each hung on a library entry by
// the entry's slug. Every input arrives as a double by its key; the result is one double,
// unrounded, computed in the written order of the entry's formula.
//
// Example:
//   const auto* c = formula_calc::get_computer("kreisflache");
//   c->compute({{"r", 25.0}});   // 1963.4954084936207
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::formula_calc {

struct CalcInput {
  std::string key;           // form field name and argument name
  std::string label;         // German field label
  std::string unit;          // shown beside the field ("" for tooth counts, "·" for ratios)
  std::string default_text;  // decimal text with a point, used for a missing input
};

struct CalcResult {
  std::string key;
  std::string label;
  std::string unit;
};

using Values = std::map<std::string, double, std::less<>>;

struct FormulaCalculator {
  std::vector<CalcInput> inputs;  // form order
  CalcResult result;
  double (*func)(const Values&) = nullptr;

  /// Computes the result from the inputs by key; an input missing from `values` takes its
  /// default. Throws ValueError with a German sentence when an operation has no value (a zero
  /// divisor, the root of a negative number, an arc sine outside −1…1, a fractional power of a
  /// negative number) or leaves the double range; every operation is checked, not only the end.
  double compute(const Values& values) const;
};

/// COMPUTERS: (slug, calculator) in the order of the library's categories. Built once at start.
const std::vector<std::pair<std::string, FormulaCalculator>>& computers();

/// The calculator of a library entry's slug, or nullptr when the entry has none.
const FormulaCalculator* get_computer(std::string_view slug);

/// The messages of the failed operations.
inline constexpr std::string_view DIVISION_BY_ZERO = "Division durch null";
inline constexpr std::string_view NEGATIVE_ROOT = "Wurzel aus einer negativen Zahl";
inline constexpr std::string_view ASIN_RANGE = "Arkussinus nur für Werte von −1 bis 1";
inline constexpr std::string_view NEGATIVE_POWER = "Gebrochene Potenz einer negativen Zahl";
inline constexpr std::string_view OUT_OF_RANGE = "Ergebnis außerhalb des Zahlenbereichs";

}  // namespace werkkalk::formula_calc
