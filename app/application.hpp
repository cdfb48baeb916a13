#pragma once
// The HTTP application that kernwerk serves: language middleware around everything, the static
// files under /static, the route table, then the server's own small routes.
#include <filesystem>

#include "http/app.hpp"

namespace werkkalk::application {

/// The offline page: one fixed German document (translated like every page on its way out).
extern const char* const OFFLINE_HTML;

/// Builds the application on the folder that holds templates/ and static/. Loads the templates
/// (throws TemplateError when one does not parse).
http::App build(const std::filesystem::path& app_dir);

}  // namespace werkkalk::application
