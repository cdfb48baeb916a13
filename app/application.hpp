#pragma once
// The HTTP application that kernwerk serves: unit and language middleware around everything, the
// static files under /static, the route table, then the server's own small routes.
#include <filesystem>

#include "http/app.hpp"

namespace werkkalk::application {

/// The offline page: one fixed German document (translated like every page on its way out).
extern const char* const OFFLINE_HTML;

/// Builds the application on the folder that holds templates/ and static/. Loads the templates
/// (throws TemplateError when one does not parse). `keep_answers` false renders every page
/// afresh (what the kept answers are compared with, and what a render costs).
http::App build(const std::filesystem::path& app_dir, bool keep_answers = true);

/// The requests that may be answered on the thread that read them (http::Server::
/// answer_on_reading_thread): pages and static files (GET or HEAD outside /api/), made from the
/// address alone: from memory (a static file, a kept page, a quick route) or, for a cheap route,
/// rendered there. Heavy routes are made on the handler pool whatever this says; the JSON
/// interfaces and every request with a body on the pool's cheap threads when cheap.
bool page_or_static_file(const http::Request& req);

}  // namespace werkkalk::application
