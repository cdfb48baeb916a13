#pragma once
// The formula library: 151 workshop formulas in 14 categories, each with a German name, a short
// description, the formula as readable text and a legend of its symbols. An entry is known by the
// slug of its name (formula_id); the calculators of formula_calc hang on the same slugs.
//
// Example:
//   formulas::formula_id("Pfeilhöhe (Sagitta)");       // "pfeilhohe-sagitta"
//   formulas::get_formula("kreisflache")->formula;      // "A = π · r²"
//   formulas::by_category("fraesen", "KUGEL");          // entries 15 and 80
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::formulas {

struct FormulaEntry {
  std::string category;  // key of CATEGORIES, never "alle"
  std::string name;      // unique; the slug is made from it
  std::string desc;      // one or two short sentences
  std::string formula;   // as shown, Unicode symbols
  std::vector<std::pair<std::string, std::string>> vars;  // (symbol, meaning); a symbol may name several ("a, b")
};

/// FORMULAS: the 151 entries in display order. Built once at start, never changed.
const std::vector<FormulaEntry>& formulas();

/// CATEGORIES: (key, German label) in display order, "alle" first (the filter for every entry).
const std::vector<std::pair<std::string, std::string>>& categories();

/// The slug of a formula name: Unicode lower case, umlauts to the bare vowel, ß to "ss", Greek
/// letters named, separators to single hyphens, every other sign dropped. Never fails.
std::string formula_id(std::string_view name);

/// The entry whose name's slug is exactly `slug` (not normalised: a name or other case finds
/// nothing), or nothing.
std::optional<FormulaEntry> get_formula(std::string_view slug);

/// The entries of `category` ("alle" or empty: all; an unknown key: none) in library order,
/// narrowed by `query` (case-blind substring of name, desc or formula) when it is not empty.
std::vector<FormulaEntry> by_category(std::string_view category = "alle",
                                      std::optional<std::string_view> query = std::nullopt);

}  // namespace werkkalk::formulas
