#pragma once
// The pages around the calculators: start page, hubs, search, the version answer and redirects.
#include <filesystem>

#include "http/router.hpp"

namespace werkkalk::routes {

/// Hands the hub table and the page pictures (found in `static_dir`) to the route core; call
/// once at start, before serving.
void wire_hubs_and_heroes(const std::filesystem::path& static_dir);
/// The static folder the page pictures are looked up in (set by wire_hubs_and_heroes).
std::filesystem::path& static_folder();
/// Registers /, /hub/{name}, /suche, /api/version, /downloads and /animationen.
void register_pages(http::Router& r);

}  // namespace werkkalk::routes
