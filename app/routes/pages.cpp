#include "routes/pages.hpp"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/core/formulas.hpp"
#include "calc/core/materials.hpp"
#include "config.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "routes/by_language.hpp"
#include "routes/core.hpp"
#include "routes/formeln.hpp"
#include "site/hubs.hpp"
#include "site/page_schema.hpp"
#include "site/search.hpp"
#include "version.hpp"

namespace werkkalk::routes {

namespace {

// Installer names, in the order the download page lists them.
constexpr const char* WIN_EXE = "Brisvel-Werkkalk-latest-x64-setup.exe";
constexpr const char* WIN_MSI = "Brisvel-Werkkalk-latest-x64.msi";
constexpr const char* MAC_DMG = "Brisvel-Werkkalk-latest-aarch64.dmg";

std::string text_of(const tmpl::Map& m, std::string_view key) {
  const tmpl::Value* v = m.find(key);
  return v != nullptr && v->is_string() ? v->text() : std::string();
}

// NAV without its start entry, as the search reads it; built once.
const std::vector<search::NavItem>& search_items() {
  static const std::vector<search::NavItem> items = [] {
    std::vector<search::NavItem> out;
    const auto& list = nav().list();
    for (std::size_t i = 1; i < list.size(); ++i) {
      const auto& m = list[i].map();
      out.push_back({text_of(m, "url"), text_of(m, "icon"), text_of(m, "label"), text_of(m, "desc")});
    }
    return out;
  }();
  return items;
}

// The search entries in the page's language: a machinist searches in the words the page shows
// ("feed", "avance").
std::span<const search::NavItem> search_items_in(std::string_view lang) {
  static const auto by_lang = in_each_language(search_items(), [](const search::NavItem& item, const std::string& l) {
    return search::NavItem{item.url, item.icon, i18n::tr(item.label, l), i18n::tr(item.desc, l)};
  });
  return in_language(by_lang, lang);
}

// A hub's picture is shown only when the static folder holds it: a missing file would be a
// broken image on the page.
bool static_file_exists(std::string_view address) {
  constexpr std::string_view PREFIX = "/static/";
  if (address.substr(0, PREFIX.size()) != PREFIX) return false;
  std::string_view file = address.substr(PREFIX.size());
  file = file.substr(0, file.find('?'));
  if (!page_schema::slug_for(file)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(static_folder() / std::string(file), ec);
}

http::Response hub_page(http::Request& req) {
  const std::string name = req.param("name");
  const hubs::Hub* hub = hubs::get(name);
  if (hub == nullptr) {
    return http::Response::text("Unbekannter Hub: " + name, "text/plain; charset=utf-8", 404);
  }
  const std::string lang = i18n::get_lang(req);
  Result record = hubs::to_result(*hub);
  if (record.contains("hero_image") && !static_file_exists(record["hero_image"].get<std::string>())) {
    record.erase("hero_image");
  }
  tmpl::Map own;
  own.push("hub", i18n::localize_hub(tmpl::Value::from_json(record), lang));
  own.push("hub_key", name);
  return render_page(req, "calc/hub.html", "/hub/" + name, own);
}

http::Response search_page(http::Request& req) {
  const std::string q = req.query.get_or("q", "");
  const auto& mats = materials::MATERIALS();
  const std::string lang = i18n::get_lang(req);
  const auto read = formulas_in(lang);
  Result found = search::search_all(q, search_items(), formulas::formulas(), mats, search::DEFAULT_LIMIT,
                                    search_items_in(lang), read);
  if (lang != "de") {
    // Outside German a formula hit is named by its formula, as the formula list names it;
    // it is found by the words of the page's language all the same.
    const std::string formula_word = i18n::tr("Formel", lang);
    for (auto& hit : found["formulas"]) {
      hit["label"] = formula_word + ": " + hit["formula"].get<std::string>();
      hit["desc"] = formula_generic_desc(lang);
    }
    // A material hit reads "group · vc=… · kc=…": only the group is words.
    for (auto& hit : found["materials"]) {
      const std::string desc = hit["desc"].get<std::string>();
      const std::size_t cut = desc.find(" · ");
      hit["desc"] = i18n::tr(desc.substr(0, cut), lang) + (cut == std::string::npos ? "" : desc.substr(cut));
    }
  }
  tmpl::Map own;
  own.push("result", tmpl::Value::from_json(found));
  own.push("form", tmpl::Value(tmpl::Map{{"q", q}}));
  return render_page(req, "calc/suche.html", "/suche", own);
}

http::Response settings_page(http::Request& req) {
  tmpl::Map own;
  own.push("app_version", config::settings().version);
  own.push("is_desktop", config::desktop_mode());  // read on every request
  return render_page(req, "calc/einstellungen.html", "/einstellungen", own);
}

http::Response download_page(http::Request& req) {
  tmpl::Map own;
  own.push("version", APP_VERSION);
  own.push("win_size", "≈ 69 MB");
  own.push("mac_size", "≈ 90 MB");
  own.push("win_exe", WIN_EXE);
  own.push("win_msi", WIN_MSI);
  own.push("mac_dmg", MAC_DMG);
  return render_page(req, "calc/downloads.html", "/download", own);
}

http::Response version(http::Request&) {
  const std::string& base = config::settings().download_base;
  nlohmann::ordered_json body;
  body["version"] = APP_VERSION;
  body["downloads"] = {{"mac", base + MAC_DMG}, {"win", base + WIN_EXE}, {"win_msi", base + WIN_MSI}};
  http::Response res = http::Response::json(body);
  res.headers.set("access-control-allow-origin", "*");
  res.headers.set("cache-control", "no-store");
  return res;
}

}  // namespace

std::filesystem::path& static_folder() {
  static std::filesystem::path dir;
  return dir;
}

void wire_hubs_and_heroes(const std::filesystem::path& static_dir) {
  static_folder() = static_dir;
  std::vector<HubRef> refs;
  for (const auto& hub : hubs::HUBS()) {
    HubRef ref{hub.key, hub.label, {}};
    for (const auto& tile : hub.tiles) ref.tile_urls.push_back(tile.url);
    refs.push_back(std::move(ref));
  }
  set_hubs(std::move(refs));
  set_page_schema([](std::string_view active) {
    const auto hero = page_schema::get(active, static_folder());
    return hero ? tmpl::Value(tmpl::Markup{*hero}) : tmpl::Value::none();
  });
}

void register_pages(http::Router& r) {
  // Pages that show only fixed tables in the request's language and unit are kept once rendered.
  r.get("/", [](http::Request& req) { return render_page(req, "index.html", "/", {}); }).cached();
  r.get("/hub/{name}", hub_page).cached();
  r.get("/einstellungen", settings_page);
  r.get("/download", download_page).cached();
  // Pages without keys of their own: path -> template.
  static const std::pair<const char*, const char*> PLAIN[] = {
      {"/app", "calc/app_install.html"},        {"/schule", "calc/schule.html"},
      {"/fahrplan", "calc/fahrplan.html"},      {"/quellen", "calc/quellen.html"},
      {"/wissenschaftlich", "calc/wissenschaftlich.html"}, {"/macros", "calc/macros.html"},
      {"/zeichnung", "calc/zeichnung.html"},
  };
  for (const auto& [path, tmpl_name] : PLAIN) {
    r.get(path, [path = path, tmpl_name = tmpl_name](http::Request& req) { return render_page(req, tmpl_name, path, {}); })
        .cached();
  }
  register_formeln(r);
  r.get("/suche", search_page);
  r.get("/api/version", version);
  r.get("/downloads", [](http::Request& req) { return http::Response::redirect(self_url(req, "/download"), 307); });
  r.get("/animationen", [](http::Request& req) { return http::Response::redirect(self_url(req, "/hub/drehen"), 307); });
}

}  // namespace werkkalk::routes
