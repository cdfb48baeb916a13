#pragma once
// Socket head cap screws after DIN 912 / ISO 4762 with through holes (DIN EN 20273, medium)
// and counterbores (DIN 974).
#include "calc/common/result.hpp"

namespace werkkalk::shcs {

/// The 18 screw rows M2 … M36, fresh on every call; every value as stored.
Result table();

}  // namespace werkkalk::shcs
