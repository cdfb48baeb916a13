// Start page, hubs, search, version answer and redirects through the whole application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "config.hpp"
#include "routes/formeln.hpp"
#include "routes/core.hpp"
#include "version.hpp"

using namespace werkkalk;

namespace {

// Built once per test binary; settings are loaded before the application is built, and the tests
// later read config::settings() for their expected values.
const http::App& app() {
  static const http::App a = [] {
    config::load_settings();
    return application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  }();
  return a;
}

// Sends a plain GET without headers through the whole application and returns the answer.
http::Response get(const std::string& target) {
  http::Request r = http::Request::make("GET", target, {});
  return app().answer_copied(r);
}

bool has(const std::string& body, const std::string& piece) { return body.find(piece) != std::string::npos; }

}  // namespace

TEST(Pages, StartPageAnswersWithTheOverview) {
  const auto res = get("/");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "href=\"/hub/drehen\""));
  // The start page is the root, so it has no back link.
  EXPECT_FALSE(has(res.body, "class=\"back\""));
}

TEST(Pages, HubPictureOnlyWhenItsFileIsThere) {
  // The turning hub names /static/g71-schruppzyklus-poster.png, which the static folder lacks:
  // no broken image.
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app/static/g71-schruppzyklus-poster.png"));
  EXPECT_FALSE(has(get("/hub/drehen").body, "class=\"hub-hero\""));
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
  // Names are matched exactly: "Drehen" differs in case, and "werkzeuge-extra" uses a hyphen where
  // the existing hub uses "werkzeuge_extra".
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
    // parent_for yields the back link's path as first and its label as second; hub pages and
    // /wissen point back to "/".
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
    // ordered_json keeps the keys in insertion order, so the dumped text fixes both the key order
    // and the spacing of the expected body.
    EXPECT_EQ(res.body, nlohmann::ordered_json({{"version", "0.3.6"},
                                                {"downloads",
                                                 {{"mac", base + "Brisvel-Werkkalk-latest-aarch64.dmg"},
                                                  {"win", base + "Brisvel-Werkkalk-latest-x64-setup.exe"},
                                                  {"win_msi", base + "Brisvel-Werkkalk-latest-x64.msi"}}}})
                            .dump());
    // The same answer, including the open CORS header and no-store, is expected with and without a
    // language parameter.
    EXPECT_EQ(res.headers.value("access-control-allow-origin"), "*");
    EXPECT_EQ(res.headers.value("cache-control"), "no-store");
  }
}

TEST(Pages, Redirects) {
  EXPECT_EQ(get("/downloads?x=1").status, 307);
  // The query string is dropped from the redirect target.
  EXPECT_EQ(get("/downloads?x=1").headers.value("location"), "/download");
  EXPECT_EQ(get("/animationen").headers.value("location"), "/hub/drehen");
}

TEST(Pages, SearchFindsPagesFormulasAndMaterials) {
  auto res = get("/suche?q=1.4301");
  ASSERT_EQ(res.status, 200);
  // A material hit links to the material list, anchored by its number.
  EXPECT_TRUE(has(res.body, "href=\"/werkstoffe#1.4301\""));
  res = get("/suche?q=Kreis+Fl%C3%A4che");
  // A formula hit links to the list filtered by its category and carries the query as typed, with
  // "&" escaped as "&amp;" in the attribute.
  EXPECT_TRUE(has(res.body, "href=\"/formeln?category=geometrie&amp;q=Kreis+Fl%C3%A4che\""));
  EXPECT_TRUE(has(res.body, "Kreisfläche"));
  // Without a q parameter no hit count is shown.
  EXPECT_FALSE(has(get("/suche").body, "Treffer"));
  const auto it = get("/suche?q=Kreisfl%C3%A4che&lang=it");
  EXPECT_TRUE(has(it.body, "Formula tecnica con simboli e unità per il calcolo in officina."));
  const auto en = get("/suche?q=Kreisfl%C3%A4che&lang=en");
  EXPECT_TRUE(has(en.body, "q=Kreisfl%C3%A4che\">Formula: A = π · r²</a> <code>A = π · r²</code> <span></span>"));
  // The query is echoed escaped.
  EXPECT_TRUE(has(get("/suche?q=%22%3E%3Cscript%3E").body, "value=\"&#34;&gt;&lt;script&gt;\"") ||
              has(get("/suche?q=%22%3E%3Cscript%3E").body, "value=\"&quot;&gt;&lt;script&gt;\""));
}

namespace {

// The formula hits of a search page: the link texts in order.
std::vector<std::string> formula_hits(const std::string& body) {
  std::vector<std::string> out;
  const std::string mark = "<a href=\"/formeln?category=";
  // Collects every formula link's text between its '>' and "</a>"; searching again from p + 1
  // moves past the current match so no link is counted twice.
  for (auto p = body.find(mark); p != std::string::npos; p = body.find(mark, p + 1)) {
    const auto start = body.find('>', p) + 1;
    out.push_back(body.substr(start, body.find("</a>", start) - start));
  }
  return out;
}

}  // namespace

TEST(Pages, SearchFindsFormulasByTheirNameInThePageLanguage) {
  // Found by the words of the page's language; named by the formula, as the formula list names it.
  const auto label = [](const char* word, std::string_view german_name) {
    for (const auto& f : formulas::formulas()) {
      // Looks the formula up by its German name and builds the link text, for example "Formula: A
      // = π · r²"; an unknown name gives "?", which makes the comparison fail visibly.
      if (f.name == german_name) return std::string(word) + ": " + f.formula;
    }
    return std::string("?");
  };
  const struct {
    const char* query;  // URL-encoded
    const char* lang;
    const char* word;     // "Formel" in that language
    const char* formula;  // the German name of the first formula hit
  } cases[] = {
      {"circle+area", "en", "Formula", "Kreisfläche"},
      {"Kreisfl%C3%A4che", "en", "Formula", "Kreisfläche"},  // the German word still finds it
      {"aire+du+cercle", "fr", "Formule", "Kreisfläche"},
      {"%D0%BF%D0%BB%D0%BE%D1%89%D0%B0%D0%B4%D1%8C+%D0%BA%D1%80%D1%83%D0%B3%D0%B0", "ru", "Формула", "Kreisfläche"},
      {"REAMER+FEED", "en", "Formula", "Vorschub für Reibahle"},
      {"ilerleme+h%C4%B1z%C4%B1", "tr", "Formül", "Vorschubgeschwindigkeit"},
      {"bend+allowance", "en", "Formula", "Biegezugabe (BA)"},
  };
  for (const auto& c : cases) {
    const auto res = get(std::string("/suche?q=") + c.query + "&lang=" + c.lang);
    ASSERT_EQ(res.status, 200) << c.query;
    const auto hits = formula_hits(res.body);
    ASSERT_FALSE(hits.empty()) << c.query << " " << c.lang;
    EXPECT_EQ(hits[0], label(c.word, c.formula)) << c.query << " " << c.lang;
  }
  // The German page matches German texts only, and shows the German names.
  EXPECT_TRUE(formula_hits(get("/suche?q=circle+area").body).empty());
  // A German search lists plain formula names, without the "Formel: " prefix used in other
  // languages.
  EXPECT_EQ(formula_hits(get("/suche?q=Reibahle").body),
            (std::vector<std::string>{"Vorschub für Reibahle", "Drehzahl für Reibahle"}));
  // One language's words do not find hits in another.
  EXPECT_TRUE(formula_hits(get("/suche?q=circle+area&lang=fr").body).empty());
}

TEST(Pages, SearchAnswersOddQueriesInEveryLanguage) {
  const std::string long_query(20000, 'e');
  // The queries cover empty and blank input, escaped special characters, invalid and truncated
  // UTF-8, an embedded NUL, and 20000-character queries with and without a leading Cyrillic
  // letter.
  const std::string odd[] = {"", "%20%20", "%25%26%23%3C%3E%22", "%FF%FE%C3", "%C3%28", "%E2%82", "%00x",
                             long_query, "%D0%B0" + long_query};
  for (const char* lang : {"de", "en", "fr", "ru", "tr"}) {
    for (const auto& q : odd) {
      const auto res = get("/suche?q=" + q + "&lang=" + lang);
      EXPECT_EQ(res.status, 200) << lang << " " << q.substr(0, 20);
      // The page must still come out in the requested language and not fall back to another one.
      EXPECT_TRUE(has(res.body, "<html lang=\"" + std::string(lang) + "\"")) << lang << " " << q.substr(0, 20);
    }
  }
}

TEST(Pages, EveryPageAnswersInGermanAndEnglish) {
  for (const char* path : {"/", "/hub/drehen", "/hub/werkzeuge_extra", "/einstellungen", "/download", "/app", "/schule",
                           "/fahrplan", "/quellen", "/wissenschaftlich", "/macros", "/zeichnung", "/formeln",
                           "/formeln?category=bohren", "/formel/kreisflache", "/formel/kreisflache?r=3",
                           "/suche?q=drehzahl"}) {
    const auto de = get(path);
    EXPECT_EQ(de.status, 200) << path << "\n" << de.body.substr(0, 400);
    EXPECT_TRUE(has(de.body, "<html lang=\"de\"")) << path;
    // Appends lang with "&" when the path already has a query, so "/formel/kreisflache?r=3"
    // becomes "/formel/kreisflache?r=3&lang=en".
    const std::string sep = std::string(path).find('?') == std::string::npos ? "?" : "&";
    const auto en = get(path + sep + "lang=en");
    EXPECT_EQ(en.status, 200) << path;
    EXPECT_TRUE(has(en.body, "<html lang=\"en\"")) << path;
  }
  // The pages' own texts come out in English.
  EXPECT_TRUE(has(get("/?lang=en").body, "<h1>Overview of all calculators</h1>"));
  EXPECT_TRUE(has(get("/formel/kreisflache?lang=en").body, "<button type=\"submit\">Calculate</button>"));
}

namespace {

// The formula items of a list page: the detail links in order.
std::vector<std::string> formula_links(const std::string& body) {
  std::vector<std::string> out;
  const std::string mark = "<h2><a href=\"/formel/";
  for (auto p = body.find(mark); p != std::string::npos; p = body.find(mark, p + 1)) {
    // The mark is 21 characters long, and stepping back by the 8 of "/formel/" puts start at the
    // slash, so each entry reads like "/formel/kreisflache".
    const auto start = p + mark.size() - std::string("/formel/").size();
    out.push_back(body.substr(start, body.find('"', start) - start));
  }
  return out;
}

}  // namespace

TEST(Pages, FormulaListFiltersByCategoryAndText) {
  const auto all = get("/formeln?category=nichts");
  ASSERT_EQ(all.status, 200);
  // An unknown category falls back to the full list of 151 formulas, with "alle" selected.
  EXPECT_EQ(formula_links(all.body).size(), 151u);
  EXPECT_TRUE(has(all.body, "<option value=\"alle\" selected>"));
  const auto scallop = formula_links(get("/formeln?category=fraesen&q=SCALLOP").body);
  ASSERT_FALSE(scallop.empty());
  // The uppercase query SCALLOP is expected to match formulas whose slugs contain "scallop" in
  // lower case.
  for (const auto& link : scallop) EXPECT_NE(link.find("scallop"), std::string::npos) << link;
  EXPECT_EQ(formula_links(get("/formeln?category=bohren&q=Kreisfl%C3%A4che").body).size(), 0u);
  // The query is echoed as typed, escaped.
  EXPECT_TRUE(has(get("/formeln?q=%3Cb%3E").body, "value=\"&lt;b&gt;\""));
}

TEST(Pages, SearchHitsOutsideGermanLeadToAListThatShowsThem) {
  const struct {
    const char* query;  // URL-encoded
    const char* lang;
    const char* link;  // the first hit's formula
  } cases[] = {
      {"circle+area", "en", "/formel/kreisflache"},
      {"ilerleme+h%C4%B1z%C4%B1", "tr", "/formel/vorschubgeschwindigkeit"},
      {"%D1%80%D0%B0%D0%B7%D0%B2%D1%91%D1%80%D1%82%D0%BA%D0%B8", "ru", "/formel/vorschub-fur-reibahle"},
  };
  for (const auto& c : cases) {
    const std::string body = get(std::string("/suche?q=") + c.query + "&lang=" + c.lang).body;
    const auto at = body.find("<a href=\"/formeln?category=");
    ASSERT_NE(at, std::string::npos) << c.query;
    // The 9 characters skipped are `<a href="`, so raw is the attribute value up to its closing
    // quote.
    const std::string raw = body.substr(at + 9, body.find('"', at + 9) - at - 9);
    std::string href;  // the link as the browser follows it: "&amp;" is "&"
    for (std::size_t i = 0; i < raw.size(); ++i) {
      href += raw[i];
      // At an "&amp;" the '&' has already been appended, and skipping 4 more drops "amp;", so
      // "a&amp;q=x" becomes "a&q=x".
      if (raw.compare(i, 5, "&amp;") == 0) i += 4;
    }
    // The followed list is requested in the search's language, because the hit's words only match
    // in that language.
    const auto links = formula_links(get(href + "&lang=" + c.lang).body);
    EXPECT_NE(std::find(links.begin(), links.end(), c.link), links.end()) << href;
  }
  // German lists match German texts only; the category still narrows.
  EXPECT_TRUE(formula_links(get("/formeln?q=circle+area").body).empty());
  // English words with lang=en still find nothing once the category rules out the formula.
  EXPECT_TRUE(formula_links(get("/formeln?category=bohren&q=circle+area&lang=en").body).empty());
}

TEST(Pages, FormulaItemsOutsideGermanKeepTheirLinks) {
  const auto de = get("/formeln?category=geometrie");
  EXPECT_TRUE(has(de.body, "<a href=\"/formel/kreisflache\">Kreisfläche</a>"));
  const auto it = get("/formeln?category=geometrie&lang=it");
  // The Italian list keeps the same detail links in the same order as the German one, while the
  // item texts change.
  EXPECT_EQ(formula_links(it.body), formula_links(de.body));
  EXPECT_TRUE(has(it.body, "A = π · r²</a>"));
  EXPECT_TRUE(has(it.body, "Formula tecnica con simboli e unità per il calcolo in officina."));
  EXPECT_FALSE(has(it.body, ">Kreisfläche<"));
  // English has no generic description: the German one goes through the translation table.
  EXPECT_TRUE(has(get("/formel/kreisflache?lang=en").body, "<p>Area from radius.</p>"));
}

TEST(Pages, FormulaDetailCalculates) {
  const struct {
    const char* target;
    int status;
    const char* expect;
    const char* absent;
  } cases[] = {
      {"/formel/kreisflache", 200, "<code>A = π · r²</code>", "class=\"error\""},
      {"/formel/kreisflache", 200, "name=\"r\" value=\"\"", "314.15"},
      {"/formel/kreisflache?r=10", 200, "A = 314.1592654 mm²", "class=\"error\""},
      {"/formel/kreisflache?r=10%2C0", 200, "A = 314.1592654 mm²", "class=\"error\""},
      {"/formel/kreisflache?r=abc", 200, "<p class=\"error\">Eingabe-Fehler: Keine gültige Zahl für r: &#39;abc&#39;</p>",
       "mm²</span>"},
      {"/formel/kreisflache?r=inf", 200, "Eingabe-Fehler: ", "mm²</span>"},
      {"/formel/kreisflache?x=10", 200, "name=\"r\" value=\"\"", "mm²</span>"},
      {"/formel/gibt-es-nicht", 404, "<code>?</code>", "<h2>Rechner</h2>"},
      {"/formel/Kreisflache", 404, "Nicht gefunden", "<h2>Rechner</h2>"},
  };
  for (const auto& c : cases) {
    const auto res = get(c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_TRUE(has(res.body, c.expect)) << c.target << " lacks " << c.expect;
    EXPECT_FALSE(has(res.body, c.absent)) << c.target << " has " << c.absent;
    // Every detail page, including the 404s, links back to the turning hub.
    EXPECT_TRUE(has(res.body, "<a class=\"back\" href=\"/hub/drehen\">")) << c.target;
  }
}

TEST(Pages, FormulaCalculatorTakesDefaultsForMissingInputs) {
  formula_calc::FormulaCalculator calc;
  // Each input carries a default, and "3,5" uses a decimal comma.
  calc.inputs = {{"a", "A", "mm", "2"}, {"b", "B", "mm", "3,5"}};
  calc.func = [](const formula_calc::Values& v) { return v.at("a") * v.at("b"); };
  const auto run = [&](const char* query) { return routes::run_formula(calc, http::Params(http::parse_query(query))); };
  EXPECT_FALSE(run("").result);
  EXPECT_FALSE(run("").error);
  // An empty value or an unknown name alone does not count as input, so nothing is calculated.
  EXPECT_FALSE(run("a=&c=1").result);
  EXPECT_EQ(*run("a=4").result, 14.0);
  // An empty a takes its default: 2 · 10 = 20, as a=4 gives 4 · 3.5 = 14.
  EXPECT_EQ(*run("b=10&a=").result, 20.0);
  EXPECT_EQ(*run("a=1&a=5").result, 17.5);  // the last of a repeated name
  EXPECT_EQ(*run("a=x").error, "Eingabe-Fehler: Keine gültige Zahl für a: 'x'");
  calc.func = [](const formula_calc::Values& v) { return v.at("a") / v.at("b"); };
  // A result that is no finite number is a failure, never shown.
  EXPECT_EQ(*run("a=1&b=0").error, "Eingabe-Fehler: Ergebnis außerhalb des Zahlenbereichs");
}

TEST(Pages, SettingsDownloadAndInformation) {
  const auto settings = get("/einstellungen");
  EXPECT_TRUE(has(settings.body, "<td translate=\"no\">" + config::settings().version + "</td>"));
  // Language, units, favourites and the application: no material choice that no page would read.
  EXPECT_FALSE(has(settings.body, "<select"));
  EXPECT_FALSE(has(settings.body, "1.4301"));
  EXPECT_FALSE(has(settings.body, "default_material"));
  // Only the exact value "1" marks the desktop application; "true", "0" and " 1" with a leading
  // space do not.
  for (const auto& [value, desktop] : {std::pair{"1", true}, {"true", false}, {"0", false}, {" 1", false}}) {
    setenv("BRISVEL_DESKTOP", value, 1);
    EXPECT_EQ(has(get("/einstellungen").body, "<td>Desktop-Anwendung</td>"), desktop) << value;
  }
  // The variable is removed again so the next check and later tests see the browser case.
  unsetenv("BRISVEL_DESKTOP");
  EXPECT_TRUE(has(get("/einstellungen").body, "<td>Browser</td>"));
  const auto dl = get("/download");
  // The download page lists all three installer files, their approximate sizes and the version.
  for (const char* piece : {"/downloads/Brisvel-Werkkalk-latest-x64-setup.exe", "/downloads/Brisvel-Werkkalk-latest-x64.msi",
                            "/downloads/Brisvel-Werkkalk-latest-aarch64.dmg", "≈ 69 MB", "≈ 90 MB", ">0.3.6<"}) {
    EXPECT_TRUE(has(dl.body, piece)) << piece;
  }
}
