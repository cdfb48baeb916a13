/*
 * Keeps one template environment for the whole process and builds the router from the page
 * families. load_templates fills the environment; templates and render read it afterwards. Until
 * load_templates has run, templates throws and so does render. build_router first adds the shared
 * preflight routes, then lets each page family add its own routes in a fixed order.
 */
#include "routes/routes.hpp"

#include "routes/core.hpp"
#include "routes/journal_pages.hpp"
#include "routes/cycles.hpp"
#include "routes/geometry_pages.hpp"
#include "routes/machining.hpp"
#include "routes/nc_assist_pages.hpp"
#include "routes/nc_tool_pages.hpp"
#include "routes/pages.hpp"
#include "routes/parts.hpp"
#include "routes/reference_pages.hpp"
#include "routes/stock_pages.hpp"
#include "routes/store_pages.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace werkkalk::routes {

namespace {
// A function-local static, so the holder exists on first use. It stays empty until load_templates
// replaces it.
std::unique_ptr<tmpl::Environment>& environment() {
  static std::unique_ptr<tmpl::Environment> env;
  return env;
}
}  // namespace

void load_templates(const std::filesystem::path& dir) {
  // A second call replaces the environment. A reference handed out earlier by templates then
  // points into the old one.
  environment() = std::make_unique<tmpl::Environment>(dir);
}

const tmpl::Environment& templates() {
  // Rendering before load_templates fails loudly here and does not dereference an empty pointer.
  if (!environment()) throw std::logic_error("templates not loaded");
  return *environment();
}

http::Response render(std::string_view template_name, const tmpl::Map& context, int status) {
  return http::Response::html(templates().render(template_name, context), status);
}

http::Router build_router() {
  http::Router r;
  // Preflight of the JSON interfaces of the tools, CAD, jobs, machines, programs, NC and journal families.
  for (const char* prefix : {"/api/tools/", "/api/cadnc/", "/api/jobs/", "/api/machines/", "/api/programs/",
                             "/api/nc/", "/api/journal/"}) {
    // Matches any path below each prefix, for example "/api/jobs/save". Every such OPTIONS request
    // goes to the one preflight handler.
    r.options(std::string(prefix) + "{rest:path}", [](http::Request& req) { return preflight(req); });
  }
  // Page families register here, in matching order.
  register_pages(r);
  register_machining(r);
  register_cycles(r);
  register_parts(r);
  register_nc_assist_pages(r);
  register_geometry_pages(r);
  register_stock_pages(r);
  register_nc_tool_pages(r);
  register_reference_pages(r);
  register_store_pages(r);
  register_journal_pages(r);
  return r;
}

}  // namespace werkkalk::routes
