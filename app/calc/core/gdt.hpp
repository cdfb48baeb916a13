#pragma once
// The GD&T symbols after ISO 1101 / ASME Y14.5, in German, grouped by kind of tolerance.
#include "calc/common/result.hpp"

namespace werkkalk::gdt {

/// Every item {symbol, name, category, with_datum, description} in table order.
Result all_symbols();
/// Category -> items, categories in order of first appearance.
Result by_category();

}  // namespace werkkalk::gdt
