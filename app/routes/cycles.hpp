#pragma once
// NC cycle generator pages: drilling, tapping, thread and keyway milling, the combined thread
// page, lathe thread and taper, keyway broaching, probing programs, and the hole pattern as DXF.
#include "http/router.hpp"

namespace werkkalk::routes {

void register_cycles(http::Router& r);
/// The lathe, broaching, combined thread and probing pages (register_cycles adds them).
void register_cycles_lathe(http::Router& r);

}  // namespace werkkalk::routes
