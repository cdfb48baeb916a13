// Start page, hubs, search, version answer and redirects through the whole application.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "config.hpp"
#include "routes/core.hpp"
#include "version.hpp"

using namespace werkkalk;

namespace {

const http::App& app() {
  static const http::App a = [] { return application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app"); }();
  return a;
}

http::Response get(const std::string& target) {
  http::Request r = http::Request::make("GET", target, {});
  return app().handle(r);
}

bool has(const std::string& body, const std::string& piece) { return body.find(piece) != std::string::npos; }

}  // namespace

TEST(Pages, StartPageAnswersWithTheOverview) {
  const auto res = get("/");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "href=\"/hub/drehen\""));
  EXPECT_FALSE(has(res.body, "class=\"back\""));
}

TEST(Pages, HubPageListsItsTilesAndLeadsBackToStart) {
  const auto res = get("/hub/drehen");
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "Drehbearbeitungsrechner"));
  EXPECT_TRUE(has(res.body, "href=\"/zeiten?mode=plandrehen\""));
  EXPECT_TRUE(has(res.body, "href=\"/\">← Start"));
  const auto en = get("/hub/drehen?lang=en");
  EXPECT_EQ(en.status, 200);
  EXPECT_TRUE(has(en.body, "<html lang=\"en\""));
  for (const char* name : {"Drehen", "xyz", "werkzeuge-extra"}) {
    const auto miss = get(std::string("/hub/") + name + "?lang=en");
    EXPECT_EQ(miss.status, 404) << name;
    EXPECT_EQ(miss.body, std::string("Unbekannter Hub: ") + name);
    EXPECT_EQ(miss.headers.value("content-type"), "text/plain; charset=utf-8");
  }
  // The hub name is echoed escaped, never as markup.
  EXPECT_EQ(get("/hub/%3Cb%3E").body, "Unbekannter Hub: <b>");
}

TEST(Pages, BackLinksComeFromTheFirstHubListingThePage) {
  const struct {
    const char* path;
    const char* back;
  } cases[] = {{"/zeiten", "/hub/drehen"}, {"/kernloch", "/hub/bohren"}, {"/formeln", "/hub/drehen"},
               {"/suche", "/hub/programme"}, {"/hub/bohren", "/"}, {"/wissen", "/"}};
  for (const auto& c : cases) {
    const auto parent = routes::parent_for(c.path);
    ASSERT_TRUE(parent) << c.path;
    EXPECT_EQ(parent->first, c.back) << c.path;
  }
  EXPECT_EQ(routes::parent_for("/kernloch")->second, "Bohrbearbeitungsrechner");
}

TEST(Pages, VersionAnswer) {
  for (const char* target : {"/api/version", "/api/version?lang=en"}) {
    const auto res = get(target);
    EXPECT_EQ(res.status, 200);
    const std::string base = config::settings().download_base;
    EXPECT_EQ(res.body, nlohmann::ordered_json({{"version", "0.3.6"},
                                                {"downloads",
                                                 {{"mac", base + "Brisvel-Werkkalk-latest-aarch64.dmg"},
                                                  {"win", base + "Brisvel-Werkkalk-latest-x64-setup.exe"},
                                                  {"win_msi", base + "Brisvel-Werkkalk-latest-x64.msi"}}}})
                            .dump());
    EXPECT_EQ(res.headers.value("access-control-allow-origin"), "*");
    EXPECT_EQ(res.headers.value("cache-control"), "no-store");
  }
}

TEST(Pages, Redirects) {
  EXPECT_EQ(get("/downloads?x=1").status, 307);
  EXPECT_EQ(get("/downloads?x=1").headers.value("location"), "/download");
  EXPECT_EQ(get("/animationen").headers.value("location"), "/hub/drehen");
}

TEST(Pages, SearchFindsPagesFormulasAndMaterials) {
  auto res = get("/suche?q=1.4301");
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "href=\"/werkstoffe#1.4301\""));
  res = get("/suche?q=Kreis+Fl%C3%A4che");
  EXPECT_TRUE(has(res.body, "href=\"/formeln?category=geometrie&amp;q=Kreis+Fl%C3%A4che\""));
  EXPECT_TRUE(has(res.body, "Kreisfläche"));
  EXPECT_FALSE(has(get("/suche").body, "Treffer"));
  const auto it = get("/suche?q=Kreisfl%C3%A4che&lang=it");
  EXPECT_TRUE(has(it.body, "Formula tecnica con simboli e unità per il calcolo in officina."));
  // The query is echoed escaped.
  EXPECT_TRUE(has(get("/suche?q=%22%3E%3Cscript%3E").body, "value=\"&#34;&gt;&lt;script&gt;\"") ||
              has(get("/suche?q=%22%3E%3Cscript%3E").body, "value=\"&quot;&gt;&lt;script&gt;\""));
}
