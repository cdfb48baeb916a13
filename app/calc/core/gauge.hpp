#pragma once
// Gauge-block stacks (DIN 861 / ISO 3650) for a target height from one of the standard sets.
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::gauge {

/// Largest target a stack is built for, mm: far above any stack of the sets, and it keeps the
/// µm arithmetic and the number of blocks small.
inline constexpr double MAX_TARGET_MM = 2000.0;

/// Set id -> {label, desc, count}, in set order.
Result sets();

/// {set_id, set_label, target_mm, blocks, count, total, residual_mm, exact}: digit elimination of
/// the fine series, then largest blocks first. Throws ValueError for a target <= 0 or above
/// MAX_TARGET_MM, or an unknown set.
Result stack(double target_mm, std::string_view set_id = "112");

/// Bar drawing of a stack; empty text when it holds no blocks. Never fails.
std::string stack_svg(const Result& stack, int width = 360, int height = 130,
                      std::string_view stroke = svg::SCHEMA_STROKE, std::string_view helper = svg::SCHEMA_HELPER);

}  // namespace werkkalk::gauge
