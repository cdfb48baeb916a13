#pragma once
// The setup journal page /wissen and its interfaces under /api/journal/.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace werkkalk::routes {

/// Largest body of a photo upload (a JPEG of 3,000,000 bytes is 4,000,000 characters of Base64).
inline constexpr std::size_t PHOTO_BODY_LIMIT = std::size_t{5} << 20;

/// Base64 (RFC 4648 alphabet) read leniently: characters outside the alphabet, line breaks
/// included, are skipped and padding that completes a quad ends the data. No value when the
/// data characters end in an incomplete quad (wrong length or missing padding).
std::optional<std::string> decode_base64_lenient(std::string_view text);

/// Content-Disposition of a download: "attachment" with the name as an RFC 8187 `filename*`.
std::string attachment_disposition(std::string_view filename);

void register_journal_pages(http::Router& r);

}  // namespace werkkalk::routes
