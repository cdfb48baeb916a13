#include "routes/routes.hpp"

#include <memory>
#include <stdexcept>

namespace werkkalk::routes {

namespace {
std::unique_ptr<tmpl::Environment>& environment() {
  static std::unique_ptr<tmpl::Environment> env;
  return env;
}
}  // namespace

void load_templates(const std::filesystem::path& dir) {
  environment() = std::make_unique<tmpl::Environment>(dir);
}

const tmpl::Environment& templates() {
  if (!environment()) throw std::logic_error("templates not loaded");
  return *environment();
}

http::Response render(std::string_view template_name, const tmpl::Map& context, int status) {
  return http::Response::html(templates().render(template_name, context), status);
}

http::Router build_router() {
  http::Router r;
  // Page families register here, in matching order.
  return r;
}

}  // namespace werkkalk::routes
