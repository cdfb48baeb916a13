#pragma once
// Knurling: the blank diameter on which a knurl pattern closes.
#include "calc/common/result.hpp"

namespace werkkalk::knurl {

/// Whole tooth count and the corrected blank diameter. Throws ValueError on D or pitch ≤ 0,
/// or a tooth count too large to represent.
Result knurl(double nominal_d, double pitch);

}  // namespace werkkalk::knurl
