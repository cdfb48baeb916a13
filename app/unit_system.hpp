#pragma once
// The unit system: metric inside every calculation, inch for display when the user chooses it.
// The choice travels with each request (query `unit`, cookie `brisvel_unit`).
#include <string>

#include "http/message.hpp"

namespace werkkalk::unit_system {

inline constexpr const char* DEFAULT_UNIT = "metric";

/// "imperial" exactly when the query's `unit` (else the cookie) is "imperial", else "metric";
/// a non-empty query value decides alone.
std::string get_unit(const http::Request& req);

}  // namespace werkkalk::unit_system
