#pragma once
// Answers the framework makes itself, and what a kept answer holds in memory: used by the
// application, its static files and the transport alike.
#include <cstddef>
#include <string>

#include "http/message.hpp"

namespace werkkalk::http {

/// The memory an answer kept under `key` holds: every heap block of its key, headers and body
/// with the fixed parts around them.
std::size_t held_bytes(const std::string& key, const Response& kept);

/// The JSON answer the framework gives for a status without a route's own body.
Response status_answer(int status);

}  // namespace werkkalk::http
