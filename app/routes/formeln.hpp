#pragma once
// The formula library: the list with its category filter and the detail page of one formula
// with its small calculator.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calc/core/formula_calc.hpp"
#include "calc/core/formulas.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace werkkalk::routes {

/// Registers /formeln and /formel/{formula_id_}.
void register_formeln(http::Router& r);

/// The generic description of a formula shown outside German instead of its German one; empty
/// for German and English (English keeps the German text for the page translation).
std::string formula_generic_desc(std::string_view lang);

/// The library in the page's language, entry by entry in library order: `name` and `desc` are
/// the table's whole-text rows, empty where it has none; the other fields stay empty but the
/// category. Empty for German. Made once per language.
std::span<const formulas::FormulaEntry> formulas_in(std::string_view lang);

/// The detail page's calculation: nothing when no input of the calculator stands in the query
/// with a value; else the result, or the failure as "Eingabe-Fehler: …" (German).
struct FormulaOutcome {
  std::optional<double> result;
  std::optional<std::string> error;
};
FormulaOutcome run_formula(const formula_calc::FormulaCalculator& calc, const http::Params& query);

}  // namespace werkkalk::routes
