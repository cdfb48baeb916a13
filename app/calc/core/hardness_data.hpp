#pragma once
// The hardness comparison table, generated: one row per HV value, columns in SCALES order.
#include <optional>
namespace werkkalk::hardness::data {
extern const std::optional<double> TABLE[22][8];
}  // namespace werkkalk::hardness::data
