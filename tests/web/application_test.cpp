// The server's own routes, run through the whole application (middleware included).
#include "application.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "i18n/localize.hpp"
#include "routes/routes.hpp"

using namespace werkkalk;

namespace {

// Builds the full application once, on first use, from the source tree's app directory; every test
// here shares that one instance and whatever it keeps between requests.
const http::App& app() {
  static const http::App a = [] {
    return application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  }();
  return a;
}

http::Response get(const std::string& target, http::Headers h = {}) {
  http::Request r = http::Request::make("GET", target, std::move(h));
  return app().answer_copied(r);
}

}  // namespace

// The switch always answers 303 with an empty body and exactly one cookie. Only a local path
// survives as next: empty, relative, "//host", backslash, absolute URLs, "javascript:" and
// anything holding CR or LF fall back to "/". A percent-encoded next is decoded once, so
// "%3Fd%3D50" becomes a real query, while an encoded non-ASCII path stays encoded. An unknown
// language such as "xx" still sets brisvel_lang=de.
TEST(OwnRoutes, LanguageSwitchFollowsOnlyLocalPaths) {
  struct Case {
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"/sprache/de?next=/drehzahl", "/drehzahl"},
      {"/sprache/de?next=/drehzahl%3Fd%3D50%26unit%3Dimperial", "/drehzahl?d=50&unit=imperial"},
      {"/sprache/de-AT", "/"},
      {"/sprache/de?next=", "/"},
      {"/sprache/de?next=drehzahl", "/"},
      {"/sprache/de?next=//evil.example/x", "/"},
      {"/sprache/de?next=/%5Cevil.example", "/"},
      {"/sprache/de?next=https://evil.example/", "/"},
      {"/sprache/de?next=javascript:alert(1)", "/"},
      {"/sprache/de?next=/a%0D%0ASet-Cookie:x=1", "/"},
      {"/sprache/de?next=/a%0Ab", "/"},
      {"/sprache/de?next=/gr%C3%B6%C3%9Fe%20x", "/gr%C3%B6%C3%9Fe%20x"},
      {"/sprache/xx?next=/", "/"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    EXPECT_EQ(res.status, 303) << c.target;
    EXPECT_EQ(res.headers.value("location"), c.location) << c.target;
    EXPECT_EQ(res.body, "") << c.target;
    const auto cookies = res.headers.all("set-cookie");
    ASSERT_EQ(cookies.size(), 1u) << c.target;
    EXPECT_EQ(cookies[0], "brisvel_lang=de; Max-Age=31536000; Path=/; SameSite=lax") << c.target;
  }
}

// Language tags are lower-cased and cut to their primary part before the cookie is set: "EN" gives
// en, "en-GB" gives en, "de-AT" gives de.
TEST(OwnRoutes, LanguageSwitchSetsTheNormalisedLanguage) {
  struct Case {
    const char* target;
    const char* location;
    std::vector<std::string> langs;
  };
  const Case cases[] = {
      {"/sprache/EN?next=/drehzahl", "/drehzahl", {"en"}},
      {"/sprache/de-AT", "/", {"de"}},
      {"/sprache/fr?next=//evil.example", "/", {"fr"}},
      {"/sprache/fr?next=drehzahl", "/", {"fr"}},
      {"/sprache/en-GB?next=/x", "/x", {"en"}},
      // The route's cookie first, the middleware's (from the query) behind it: the browser keeps the later.
      {"/sprache/it?lang=fr", "/", {"it", "fr"}},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    EXPECT_EQ(res.headers.value("location"), c.location) << c.target;
    std::vector<std::string> langs;
    for (const std::string& cookie : res.headers.all("set-cookie"))
      langs.push_back(cookie.substr(13, cookie.find(';') - 13));
    EXPECT_EQ(langs, c.langs) << c.target;
  }
}

TEST(OwnRoutes, ManifestInTheRequestsLanguage) {
  // The lang query must reach every URL in the manifest: start_url and each shortcut end in
  // "?lang=ru", and lang carries a region, ru-RU.
  const http::Response ru = get("/manifest.webmanifest?lang=ru");
  const auto m = nlohmann::ordered_json::parse(ru.body);
  EXPECT_EQ(m["start_url"], "/?lang=ru");
  EXPECT_EQ(m["lang"], "ru-RU");
  for (const auto& s : m["shortcuts"]) EXPECT_TRUE(s["url"].get<std::string>().ends_with("?lang=ru"));
  EXPECT_EQ(m["shortcuts"][3]["name"], i18n::t("search", "ru"));
  EXPECT_EQ(m["name"], i18n::tr("Brisvel Werkkalk", "ru"));
  const std::string german = nlohmann::ordered_json::parse(get("/manifest.webmanifest?lang=de").body)["description"];
  // Each non-German language must have a description of its own, not an empty one and not the
  // German text.
  for (const char* lang : {"en", "it", "fr", "es", "ru", "nl", "tr"}) {
    const auto description =
        nlohmann::ordered_json::parse(get(std::string("/manifest.webmanifest?lang=") + lang).body)["description"];
    EXPECT_NE(description, german) << lang;
    EXPECT_FALSE(description.get<std::string>().empty()) << lang;
  }
  // A language named in the query is also stored as a cookie on the answer.
  EXPECT_EQ(ru.headers.all("set-cookie"),
            std::vector<std::string>{"brisvel_lang=ru; Max-Age=31536000; Path=/; SameSite=lax"});
  http::Headers h;
  h.add("Accept-Language", "fr-CH,fr;q=0.9");
  // Accept-Language picks the language but the region comes from the language: fr-CH yields fr-FR,
  // and en yields en-GB.
  EXPECT_EQ(nlohmann::ordered_json::parse(get("/manifest.webmanifest", h).body)["lang"], "fr-FR");
  EXPECT_EQ(nlohmann::ordered_json::parse(get("/manifest.webmanifest?lang=en").body)["lang"], "en-GB");
}

TEST(OwnRoutes, OfflinePageInTurkish) {
  const http::Response res = get("/offline?lang=tr");
  EXPECT_NE(res.body.find("<html lang=\"tr\">"), std::string::npos);
  EXPECT_NE(res.body.find(i18n::tr("Du bist offline", "tr")), std::string::npos);
  // No German text may be left over in the Turkish page.
  EXPECT_EQ(res.body.find("Du bist offline"), std::string::npos);
  EXPECT_EQ(res.headers.all("set-cookie"),
            std::vector<std::string>{"brisvel_lang=tr; Max-Age=31536000; Path=/; SameSite=lax"});
}

TEST(OwnRoutes, HealthAnswersStatusAppAndVersionInOrder) {
  for (const char* target : {"/health", "/health?lang=en"}) {
    const http::Response res = get(target);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type(), "application/json");
    // Compared as a whole string, so member order matters; the lang query changes nothing in it.
    EXPECT_EQ(res.body, R"({"status":"ok","app":"Brisvel Werkkalk","version":"0.3.6"})");
  }
}

TEST(OwnRoutes, ServiceWorkerFromTheRootWithItsHeaders) {
  const http::Response res = get("/sw.js");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.content_type(), "application/javascript");
  EXPECT_EQ(res.headers.value("service-worker-allowed"), "/");
  EXPECT_EQ(res.headers.value("cache-control"), "no-cache, no-store, must-revalidate");
  const http::Response mounted = get("/static/sw.js");
  EXPECT_EQ(mounted.body, res.body);
  // The same file served from the static mount has the same body but not the service-worker
  // header, which only the root route adds.
  EXPECT_EQ(mounted.headers.get("service-worker-allowed"), nullptr);
}

TEST(OwnRoutes, ManifestMembersInOrder) {
  const http::Response res = get("/manifest.webmanifest");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.content_type(), "application/manifest+json");
  EXPECT_EQ(res.headers.value("cache-control"), "no-cache, no-store, must-revalidate");
  // ordered_json keeps members in document order, so the keys list checks the order as well as the
  // names.
  const auto m = nlohmann::ordered_json::parse(res.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "short_name", "id", "description", "start_url", "scope",
                                            "display", "orientation", "background_color", "theme_color", "lang",
                                            "categories", "icons", "shortcuts"}));
  EXPECT_EQ(m["name"], "Brisvel Werkkalk");
  EXPECT_EQ(m["short_name"], "Brisvel CNC");
  EXPECT_EQ(m["start_url"], "/?lang=de");
  EXPECT_EQ(m["lang"], "de-DE");
  EXPECT_EQ(m["icons"][2].dump(),
            R"({"src":"/static/icon-512.png","sizes":"512x512","type":"image/png","purpose":"maskable"})");
  ASSERT_EQ(m["shortcuts"].size(), 5u);
  EXPECT_EQ(m["shortcuts"][1].dump(),
            R"({"name":"Fräsen","url":"/hub/fraesen?lang=de","icons":[{"src":"/static/icon-192.png","sizes":"192x192"}]})");
  EXPECT_EQ(m["shortcuts"][4]["url"], "/app?lang=de");
  // Without a query or cookie the Accept-Language header decides; a quality suffix on a bare tag does not count.
  http::Headers h;
  h.add("Accept-Language", "fr;q=0.9");
  EXPECT_EQ(nlohmann::ordered_json::parse(get("/manifest.webmanifest", h).body)["lang"], "de-DE");
}

TEST(OwnRoutes, OfflinePageAndStaticFiles) {
  const http::Response res = get("/offline");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.is_html());
  EXPECT_NE(res.body.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(res.body.find("<title>Offline · Brisvel Werkkalk</title>"), std::string::npos);
  EXPECT_NE(res.body.find("Du bist offline"), std::string::npos);
  EXPECT_NE(res.body.find("Neu versuchen"), std::string::npos);
  EXPECT_EQ(get("/static/manifest.webmanifest").content_type(), "application/manifest+json");
  EXPECT_EQ(get("/static/icon-192.png").content_type(), "image/png");
  EXPECT_EQ(get("/static/style.css").content_type(), "text/css; charset=utf-8");
  EXPECT_EQ(get("/static/nope.css").status, 404);
  // Unit choice in the query is kept in a cookie, on JSON answers too.
  const auto cookies = get("/health?unit=Imperial").headers.all("set-cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0], "brisvel_unit=metric; Max-Age=31536000; Path=/; SameSite=lax");
}

TEST(OwnRoutes, BaseTemplateRendersWithAnEmptyContext) {
  (void)app();
  // Rendering with an empty context must still give a full page, falling back to lang "de".
  const std::string html = routes::templates().render("base.html", {});
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"de\">", 0), 0u);
}
