/*
 * Assembles the HTTP application on one folder: it registers the manifest media type, wraps every
 * request in the unit and language middleware, mounts the static folder, loads the templates and
 * the route table, then adds the server's small routes (language switch, health, service worker
 * script, web app manifest, offline page). When answers are kept, each kept page is keyed by
 * language, unit, a stamp of the static folder and the API base, so a change in any of them leads
 * to a fresh render. page_or_static_file separately tells the server which requests are GET or
 * HEAD outside /api/.
 */
#include "application.hpp"

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "http/media_types.hpp"
#include "http/static_files.hpp"
#include "i18n/localize.hpp"
#include "routes/core.hpp"
#include "routes/pages.hpp"
#include "routes/routes.hpp"
#include "unit_system.hpp"

namespace werkkalk::application {

namespace fs = std::filesystem;

// Served unchanged by /offline; its button only reloads the current location, and its icon comes
// through the /static mount.
const char* const OFFLINE_HTML = R"HTML(<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<meta name="theme-color" content="#f2581b">
<title>Offline · Brisvel Werkkalk</title>
<style>
html,body{height:100%;margin:0}
body{display:flex;align-items:center;justify-content:center;background:#252525;
background-image:radial-gradient(circle at 100% 0,rgba(242,88,27,.42),transparent 55%),
radial-gradient(circle at 0 100%,rgba(53,102,146,.62),transparent 55%);
color:#f3f4f6;font-family:Inter,system-ui,-apple-system,"Segoe UI",sans-serif}
.box{max-width:380px;padding:24px;text-align:center}
.box img{width:96px;height:96px;border-radius:18px}
p{color:#aeb4bd;line-height:1.5}
button{background:#f2581b;color:#fff;font-weight:600;border:0;border-radius:12px;padding:12px 22px;font-size:16px;cursor:pointer}
</style>
</head>
<body>
<div class="box">
<img src="/static/icon-192.png" alt="Brisvel Werkkalk">
<h1>Du bist offline</h1>
<p>Die zuletzt besuchten Rechner sind im Cache. Sobald du wieder online bist, lädt die App neu.</p>
<button type="button" onclick="location.reload()">Neu versuchen</button>
</div>
</body>
</html>
)HTML";

namespace {

// Given to the manifest and sw.js, so a browser asks for them again instead of reusing a stored
// copy.
constexpr const char* NO_CACHE = "no-cache, no-store, must-revalidate";

// A `next` target is followed only when it is a path on this server: "//host", "/\host",
// a scheme or a line break could lead elsewhere or split the header.
bool local_path(const std::string& next) {
  if (next.empty() || next[0] != '/') return false;
  if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return false;
  for (char c : next) {
    // The unsigned cast lets bytes from 0x80 up (parts of UTF-8 letters) pass, while control
    // characters below 0x20 and DEL fail; "/hub/drehen" passes, "//x" fails one line above, ""
    // fails at the first test.
    if (c == '\r' || c == '\n' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Maps the eight page languages to regional tags; any other code, such as "pl", falls back to
// "de-DE".
std::string manifest_lang_tag(const std::string& lang) {
  static const std::pair<const char*, const char*> TAGS[] = {
      {"de", "de-DE"}, {"en", "en-GB"}, {"it", "it-IT"}, {"fr", "fr-FR"},
      {"es", "es-ES"}, {"ru", "ru-RU"}, {"nl", "nl-NL"}, {"tr", "tr-TR"}};
  for (const auto& [code, tag] : TAGS) {
    if (lang == code) return tag;
  }
  return "de-DE";
}

// Status 303 makes the browser follow the redirect with a GET; /sprache/en?next=//x leaves for "/"
// yet still sets the language cookie.
http::Response switch_language(http::Request& req) {
  const std::string lang = i18n::normalize_lang(req.param("lang"));
  const std::string next = req.query.get_or("next", "");
  http::Response res = http::Response::redirect(local_path(next) ? next : "/", 303);
  res.set_cookie(http::choice_cookie("brisvel_lang", lang));
  return res;
}

// Answers from the settings alone, with no request data.
http::Response health(http::Request&) {
  const auto& s = config::settings();
  return http::Response::json({{"status", "ok"}, {"app", s.app_name}, {"version", s.version}});
}

// Built anew per request in the request's language: start_url and every shortcut carry ?lang= so
// the installed app opens in that language, and ordered_json keeps the keys in the order written
// here.
http::Response manifest(http::Request& req) {
  using json = nlohmann::ordered_json;
  const std::string l = i18n::get_lang(req);
  auto shortcut = [](std::string name, std::string url) {
    return json{{"name", std::move(name)},
                {"url", std::move(url)},
                {"icons", json::array({json{{"src", "/static/icon-192.png"}, {"sizes", "192x192"}}})}};
  };
  auto icon = [](const char* src, const char* sizes, const char* purpose) {
    return json{{"src", src}, {"sizes", sizes}, {"type", "image/png"}, {"purpose", purpose}};
  };
  json m{
      {"name", i18n::tr("Brisvel Werkkalk", l)},
      {"short_name", "Brisvel CNC"},
      {"id", "/?source=pwa"},
      {"description", i18n::tr("200+ Werkkalk für Werkstatt, Programmierung und Konstruktion — Drehen, Fräsen, "
                               "Bohren, Schleifen, Gewinde, Messen.",
                               l)},
      {"start_url", "/?lang=" + l},
      {"scope", "/"},
      {"display", "standalone"},
      {"orientation", "any"},
      {"background_color", "#252525"},
      {"theme_color", "#f2581b"},
      {"lang", manifest_lang_tag(l)},
      {"categories", json::array({"productivity", "utilities", "education"})},
      {"icons", json::array({icon("/static/icon-192.png", "192x192", "any"),
                             icon("/static/icon-512.png", "512x512", "any"),
                             icon("/static/icon-512.png", "512x512", "maskable")})},
      {"shortcuts", json::array({shortcut(i18n::tr("Drehen", l), "/hub/drehen?lang=" + l),
                                 shortcut(i18n::tr("Fräsen", l), "/hub/fraesen?lang=" + l),
                                 shortcut(i18n::tr("Bohren", l), "/hub/bohren?lang=" + l),
                                 shortcut(i18n::t("search", l), "/suche?lang=" + l),
                                 shortcut(i18n::tr("Handy-App", l), "/app?lang=" + l)})},
  };
  // The dump is compact (indent -1), keeps translated non-ASCII text as UTF-8 instead of escaping
  // it, and replaces invalid UTF-8 instead of throwing.
  http::Response res = http::Response::text(m.dump(-1, ' ', false, json::error_handler_t::replace),
                                            "application/manifest+json");
  res.headers.add("cache-control", NO_CACHE);
  return res;
}

// What a cached page depends on besides its address: language, unit, which files the static
// folder holds, as pages show a picture only once it is there, and the address base that page
// scripts call (desktop mode is read per request). The folder is looked at once a second at
// most: for up to a second after a picture is added, pages kept without it are still given;
// after that it shows on the next request.
std::optional<std::string> answer_key(const http::FolderStamp& pictures, const http::Request& req) {
  const auto stamp = pictures.get();
  // Without a folder stamp no key is built at all.
  if (!stamp) return std::nullopt;
  // Newlines separate the four parts, giving for example "en\n<unit>\n<stamp>\n<base>".
  std::string key = i18n::get_lang(req);
  key += '\n';
  key += unit_system::get_unit(req);
  key += '\n';
  key += std::to_string(*stamp);
  key += '\n';
  key += routes::api_base();
  return key;
}

}  // namespace

http::App build(const fs::path& app_dir, bool keep_answers) {
  // Registered before the static mount, so .webmanifest files are served with the manifest type.
  http::media_types::register_type(".webmanifest", "application/manifest+json");

  http::App app;
  app.title = config::settings().app_name;
  app.version = config::settings().version;
  // Outermost first: the unit cookie follows the language cookie.
  app.add_middleware(unit_system::unit_middleware);
  app.add_middleware(i18n::language_middleware);

  const fs::path static_dir = app_dir / "static";
  app.mount_static("/static", static_dir);

  // Templates are loaded before the router is built; a template that does not parse throws out of
  // build.
  routes::load_templates(app_dir / "templates");
  routes::wire_hubs_and_heroes(static_dir);
  app.include(routes::build_router());

  app.routes().get("/sprache/{lang}", switch_language).quick();
  app.routes().get("/health", health).quick();
  // The StaticFiles reader is made once and kept in the closure; any non-200 answer, such as a
  // missing file, goes back untouched, otherwise the type is forced to JavaScript and the worker
  // is allowed the scope "/".
  app.routes().get("/sw.js", [files = http::StaticFiles(static_dir)](http::Request&) {
    http::Response res = files.get("sw.js");
    if (res.status != 200) return res;
    res.headers.set("content-type", "application/javascript");
    res.headers.add("service-worker-allowed", "/");
    res.headers.add("cache-control", NO_CACHE);
    return res;
  });
  app.routes().get("/manifest.webmanifest", manifest).quick();
  app.routes().get("/offline", [](http::Request&) { return http::Response::html(OFFLINE_HTML); }).quick();
  // With keep_answers false no answer cache is installed and every page is rendered per request.
  if (keep_answers) {
    // The FolderStamp is captured once, so every key computation shares its once-a-second look at
    // the folder.
    app.cache_answers([pictures = http::FolderStamp(static_dir)](const http::Request& req) {
      return answer_key(pictures, req);
    });
  }
  return app;
}

bool page_or_static_file(const http::Request& req) {
  // rfind with position 0 is a prefix test: "/api/x" is excluded, "/api" without the slash is not,
  // and any POST gives false.
  return (req.method == "GET" || req.method == "HEAD") && req.path.rfind("/api/", 0) != 0;
}

}  // namespace werkkalk::application
