#pragma once
// multipart/form-data bodies as browsers and HTTP clients send them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace werkkalk::http {

/// The boundary of a multipart/form-data Content-Type ("" when it is none or has none).
std::string multipart_boundary(std::string_view content_type);

/// Splits a body into its parts (in order; `filename` empty for plain fields). nullopt for a
/// body that is not well-formed: no opening boundary, a part without its header end, no
/// closing boundary.
std::optional<std::vector<UploadedFile>> parse_multipart(std::string_view body, std::string_view boundary);

/// The most parts parse_multipart can find in `body` (every delimiter line counted), without
/// reading any part.
std::size_t multipart_part_count(std::string_view body, std::string_view boundary);

}  // namespace werkkalk::http
