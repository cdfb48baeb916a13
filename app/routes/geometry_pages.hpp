#pragma once
// The geometry, hole, thread, fit and measuring calculator pages: tap drills, hole patterns,
// true position, gauge blocks, geometry and triangles, measuring aids, thermal expansion,
// three-wire measurement, process capability, ISO fits, units and the C-axis feed.
#include "http/router.hpp"

namespace werkkalk::routes {

/// Adds the thirteen pages (GET, HTML) to the route table.
void register_geometry_pages(http::Router& r);

}  // namespace werkkalk::routes
