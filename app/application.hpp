#pragma once
// The HTTP application that kernwerk serves: language middleware around everything, the static
// files under /static, the route table, then the server's own small routes.
#include <filesystem>

#include "http/app.hpp"

namespace werkkalk::application {

/// The offline page: one fixed German document (translated like every page on its way out).
extern const char* const OFFLINE_HTML;

/// Builds the application on the folder that holds templates/ and static/. Loads the templates
/// (throws TemplateError when one does not parse). `keep_answers` false renders every page
/// afresh (what the kept answers are compared with, and what a render costs).
http::App build(const std::filesystem::path& app_dir, bool keep_answers = true);

/// True for the requests worth answering on the thread that read them (http::Server::answer_inline):
/// pages and static files (GET or HEAD outside /api/), which are made from the address alone and
/// read no store. The store and JSON interfaces, and every request with a body, may take long.
bool cheap_request(const http::Request& req);

}  // namespace werkkalk::application
