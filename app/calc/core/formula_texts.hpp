#pragma once
// Our descriptions, formula texts and legends for the library entries that the source names
// but does not write out; each formula text states what its calculator in formula_calc computes.
#include <vector>

#include "calc/core/formulas_data.hpp"

namespace werkkalk::formulas {

/// The written-out texts of our own entries, by library position.
const std::vector<data::Written>& own_texts();

}  // namespace werkkalk::formulas
