#pragma once
// The reference table pages: thread tables, hardness conversion, the material table, the G/M
// code reference, stub Acme, UN threads with plating, splines, GD&T symbols, socket head cap
// screws and tool wear mechanisms.
#include "http/router.hpp"

namespace werkkalk::routes {

/// Adds the ten reference pages (GET, HTML) to the route table.
void register_reference_pages(http::Router& r);

}  // namespace werkkalk::routes
