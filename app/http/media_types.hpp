#pragma once
// The process-wide table of media types by file extension, used by the static mount and file
// answers. Filled with the common types; the application registers its own at start.
#include <string>
#include <string_view>

namespace werkkalk::http::media_types {

/// Registers (or replaces) the type for an extension such as ".webmanifest"; call at start only.
void register_type(std::string_view extension, std::string_view media_type);
/// The media type for a file name by its extension (any case); "application/octet-stream" if unknown.
std::string for_path(std::string_view filename);

}  // namespace werkkalk::http::media_types
