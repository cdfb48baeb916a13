#pragma once
// Process capability: measured values read from free text, mean, spread, Cp/Cpk with a verdict,
// and a histogram of the values.
#include <optional>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::spc {

/// Largest number of histogram bins.
inline constexpr int MAX_BINS = 1000;

/// The numbers of a free text in order: separators are white space and ';', a comma is a
/// decimal point, commas at a token's ends are dropped; anything else is skipped. Never fails.
std::vector<double> parse_values(std::string_view text);

/// Mean, sample spread, Cp, Cpk, Cpu, Cpl and the verdict. Throws ValueError on fewer than two values.
Result analyze(const std::vector<double>& values, std::optional<double> usl = std::nullopt,
               std::optional<double> lsl = std::nullopt);

/// Equal-width bins from the smallest to the largest value, each {lo, hi, count}.
/// Throws ValueError on bins outside 1 … MAX_BINS.
Result histogram(const std::vector<double>& values, int bins = 10);

}  // namespace werkkalk::spc
