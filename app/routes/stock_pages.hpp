#pragma once
// Stock, tool and gear pages: stock weight and cost, bar demand for a batch, boring-bar
// deflection, knurling, the drilling aids, the indexable-insert designation and gears.
#include "http/router.hpp"

namespace werkkalk::routes {

/// /gewicht, /materialbedarf, /bohrstange, /bohrstange-kraft, /knurl, /bohren, /wsp, /verzahnung.
void register_stock_pages(http::Router& r);

}  // namespace werkkalk::routes
