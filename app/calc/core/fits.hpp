#pragma once
// Limits and fits after ISO 286-1 for nominal sizes up to 500 mm, from tabulated deviations.
// Shaft positions d..n (js), hole positions D..N (JS); interference positions are not covered.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::fits {

extern const std::vector<std::string> SHAFT_LETTERS;  // choices of the fits page
extern const std::vector<std::string> HOLE_LETTERS;
extern const std::vector<int> GRADES;

/// {upper, lower, it} in µm (whole values as integers). Any kind but "hole" means a shaft.
/// Throws ValueError: grade first, then the nominal size, then the letter.
Result deviations(double nominal, std::string_view letter, std::int64_t grade, std::string_view kind = "shaft");

/// A hole/shaft fit with limit sizes, clearances and the kind of fit. Throws ValueError (hole first).
Result fit(double nominal, std::string_view hole_letter, std::int64_t hole_grade, std::string_view shaft_letter,
           std::int64_t shaft_grade);

/// Schematic drawing of a fit result; empty text when its nominal is missing or not positive.
std::string fit_svg(const Result& result, int width = 360, int height = 200,
                    std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::fits
