#pragma once
// The NC assistant and the 2D-CAD page with the JSON interfaces their scripts call: block
// explanation and editing, tool list, program download and cutting data under /api/nc/, DXF
// import, program generation and the outlines' ways under /api/cadnc/.
#include <cstddef>

#include "http/router.hpp"

namespace werkkalk::routes {

/// Raw DXF body of /api/cadnc/dxf; the limit itself is still accepted.
inline constexpr std::size_t CADNC_DXF_LIMIT = 5'000'000;
/// JSON bodies of the /api/nc/ and /api/cadnc/ interfaces; the limit itself is still accepted.
inline constexpr std::size_t NC_JSON_LIMIT = 10'000'000;
/// Line entities one DXF import may hand to the drawing; a drawing this large could not become
/// a program within the 1,000,000-line cap anyway.
inline constexpr std::size_t CADNC_MAX_LINES = 100'000;

/// GET /nc-assistent, GET /cnc-cad, POST /api/nc/{export,tools,explain,apply},
/// GET /api/nc/cutting, POST /api/cadnc/{dxf,generate,outlines}.
void register_nc_assist_pages(http::Router& r);

}  // namespace werkkalk::routes
