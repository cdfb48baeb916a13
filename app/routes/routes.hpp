#pragma once
// The route table of every page and JSON route, and the template environment they render with.
// Each page family lives in its own file under routes/ and adds itself to `build_router` with a
// `register_<family>(http::Router&)` function; the order there is the matching order.
#include <filesystem>
#include <string_view>

#include "http/message.hpp"
#include "http/router.hpp"
#include "template/environment.hpp"

namespace werkkalk::routes {

/// Parses every template below `dir` once; call at start before serving. Throws TemplateError.
void load_templates(const std::filesystem::path& dir);
/// The template environment (load_templates must have run).
const tmpl::Environment& templates();

/// Renders a page template into an HTML answer.
http::Response render(std::string_view template_name, const tmpl::Map& context, int status = 200);

/// Every page and JSON route in matching order.
http::Router build_router();

}  // namespace werkkalk::routes
