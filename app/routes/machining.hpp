#pragma once
// The machining calculator pages: cutting data, speeds, conversions, surface finish, coolant,
// machining times, milling aids, grinding, drilling and sawing.
#include "http/router.hpp"

namespace werkkalk::routes {

/// Adds the nineteen machining calculator pages (GET, HTML) to the route table.
void register_machining(http::Router& r);

}  // namespace werkkalk::routes
