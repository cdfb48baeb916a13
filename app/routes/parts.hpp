#pragma once
// Part-program pages: the contour point solver, the turned part with its DXF import, the
// milled part, and 3D toolpaths from an STL model.
#include <cstddef>

#include "http/router.hpp"

namespace werkkalk::routes {

/// Upload limits on the raw body, each limit itself still accepted.
inline constexpr std::size_t DXF_UPLOAD_LIMIT = 2'000'000;
inline constexpr std::size_t STL_UPLOAD_LIMIT = 15'000'000;

/// Depth layers one milling operation or the 3D roughing may cut; more is refused on the page.
inline constexpr double MAX_PAGE_LAYERS = 1000;

/// /kontur, /drehteil, POST /drehteil/dxf, /fraesteil, /fraes3d, POST /fraes3d/generate.
void register_parts(http::Router& r);

}  // namespace werkkalk::routes
