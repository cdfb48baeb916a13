/*
 * Tests the shared route helpers: how form fields are read as numbers, the navigation tables, the
 * back target taken from the hub list, the context every page is rendered with, the CORS preflight
 * answer, the desktop API base and the message for unreadable fields. set_hubs sets state that
 * parent_for and page_context both read, so each test that sets hubs clears them again at its end.
 * Pages go through an App with the unit and language middleware, so language and unit come from
 * the query.
 */
#include "routes/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "application.hpp"
#include "config.hpp"
#include "http/query.hpp"
#include "i18n/localize.hpp"
#include "routes/routes.hpp"
#include "unit_system.hpp"

using namespace werkkalk;
using namespace werkkalk::routes;

TEST(RouteCore, ReadFloat) {
  struct Case {
    const char* in;
    std::optional<double> out;
  };
  // A comma reads as the decimal point, and surrounding whitespace, the no-break space included,
  // is trimmed. Thousands separators of either kind and hex are refused. An underscore is accepted
  // only singly between digits. nan, inf and overflow like 1e999 give nothing, while underflow
  // like 1e-999 gives 0. Arabic-Indic and Devanagari digits read, but the Arabic decimal separator
  // and superscript digits do not.
  const Case cases[] = {
      {"1,5", 1.5},       {" 2.5 ", 2.5},     {"1,000.5", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"nan", std::nullopt}, {"-inf", std::nullopt}, {"Infinity", std::nullopt},
      {"1e999", std::nullopt}, {"1e-999", 0.0}, {".5", 0.5},          {"5.", 5.0},
      {"1_000", 1000.0},  {"_1", std::nullopt}, {"1__0", std::nullopt}, {"1_", std::nullopt},
      {"+3e2", 300.0},    {"1e", std::nullopt}, {"e5", std::nullopt},     {"٣٫", std::nullopt},
      {"٣", 3.0},         {"१२.५", 12.5},     {"²", std::nullopt},        {"\xC2\xA0" "7\t", 7.0},
      {"1 000", std::nullopt}, {"0x10", std::nullopt}, {"-", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_float(std::string_view(c.in)), c.out) << c.in;
  // "-0" reads as negative zero, which compares equal to 0.0, so the sign bit is checked on its
  // own.
  const auto minus_zero = read_float(std::string_view("-0"));
  ASSERT_TRUE(minus_zero);
  EXPECT_TRUE(std::signbit(*minus_zero));
  // The pointer overload stands for an absent parameter, and null gives no value.
  EXPECT_EQ(read_float(static_cast<const std::string*>(nullptr)), std::nullopt);
}

TEST(RouteCore, ReadInt) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> out;
  };
  // The text is read as a float and cut toward zero, so 7.9 gives 7 and -2.9 gives -2. Unreadable
  // text, or a value too large for it to accept, gives the default 4. 1e15 is kept, while 1e300
  // and -1e16 fall back to the default.
  const Case cases[] = {{"7.9", 7},  {"x", 4},    {"", 4},     {"0", 0},         {"-2.9", -2},
                        {"1e3", 1000}, {"1e300", 4}, {"1e15", 1000000000000000}, {"-1e16", 4}};
  for (const Case& c : cases) {
    const std::string s = c.in;
    EXPECT_EQ(read_int(&s, 4), c.out) << c.in;
  }
  // Without a string the result is nullopt, not a default.
  EXPECT_EQ(read_int(nullptr), std::nullopt);
}

TEST(RouteCore, NavigationTables) {
  EXPECT_EQ(nav_icons().map().size(), 36u);
  EXPECT_EQ(nav_icons().map().find("clock")->text(), R"(<circle cx="12" cy="12" r="9"/><path d="M12 6v6l4 2"/>)");
  EXPECT_TRUE(nav_icons().map().find("play")->is_markup());
  ASSERT_EQ(nav().list().size(), 18u);
  EXPECT_EQ(nav().list()[0].map().find("icon"), nullptr);
  EXPECT_EQ(nav().list()[17].map().find("url")->text(), "/einstellungen");
  // Every icon named by an item in any group must exist in nav_icons.
  for (const auto& g : nav_groups().list()) {
    for (const auto& i : g.map().find("items")->list())
      EXPECT_TRUE(nav_icons().map().find(i.map().find("icon")->text())) << i.map().find("icon")->text();
  }
}

TEST(RouteCore, ParentFor) {
  // Hub links may carry a query, and the active path is matched against their path part. /zeiten
  // is listed in both hubs, and the first hub, drehen, is the one chosen.
  set_hubs({{"drehen", "Drehbearbeitungsrechner", {"/drehzahl", "/zeiten?mode=drehen", "/formeln?category=x"}},
            {"bohren", "Bohrbearbeitungsrechner", {"/kernloch", "/zeiten?mode=bohren"}}});
  struct Case {
    const char* active;
    const char* url;
    const char* label;
  };
  const Case cases[] = {{"/zeiten", "/hub/drehen", "Drehbearbeitungsrechner"},
                        {"/kernloch", "/hub/bohren", "Bohrbearbeitungsrechner"},
                        {"/formeln", "/hub/drehen", "Drehbearbeitungsrechner"},
                        {"/hub/bohren", "/", "Start"},
                        {"/wissen", "/", "Start"}};
  for (const Case& c : cases) {
    const auto p = parent_for(c.active);
    ASSERT_TRUE(p) << c.active;
    EXPECT_EQ(p->first, c.url);
    EXPECT_EQ(p->second, c.label);
  }
  EXPECT_FALSE(parent_for("/"));
  EXPECT_FALSE(parent_for(""));
  // Clears the shared hub list so that later tests start without hubs.
  set_hubs({});
}

TEST(RouteCore, PageContextKeysAndTranslation) {
  set_hubs({{"bohren", "Bohrbearbeitungsrechner", {"/kernloch"}}});
  const auto req = http::Request::make("GET", "/kernloch?lang=en&d=Sprache");
  const tmpl::Map ctx = page_context(req, "/kernloch",
                                     tmpl::Map{{"result", tmpl::Map{{"notes", "Neu versuchen"}, {"n", 1200}}},
                                               {"form", tmpl::Map{{"d", "Sprache"}}},
                                               {"page_schema_svg", tmpl::Markup{"<svg/>"}}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : ctx) keys.push_back(k);
  // page_context puts its own keys first, in this fixed order, and the page's keys after them.
  const std::vector<std::string> head{"request", "nav", "nav_groups", "nav_icons", "active", "parent_url",
                                      "parent_label", "page_schema_svg", "app_name", "current_lang",
                                      "supported_langs", "language_urls", "ui", "tr", "current_unit"};
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + head.size()), head);
  EXPECT_EQ(keys.back(), "form");
  // Labels and text values under result are translated into the request language. Values under
  // form are the user's own input and stay as typed, even when they match a translatable word like
  // "Sprache".
  EXPECT_EQ(ctx.find("parent_label")->text(), i18n::tr("Bohrbearbeitungsrechner", "en"));
  EXPECT_EQ(ctx.find("app_name")->text(), i18n::tr("Brisvel Werkkalk", "en"));
  EXPECT_EQ(ctx.find("result")->map().find("notes")->text(), "Try again");
  EXPECT_EQ(ctx.find("form")->map().find("d")->text(), "Sprache");  // user input is never translated
  EXPECT_EQ(ctx.find("page_schema_svg")->text(), "<svg/>");
  EXPECT_TRUE(ctx.find("parent_url")->is_text());
  // At "/" there is no parent, so parent_url is none. In German the nav key holds the shared table
  // itself, and the address comparison proves no copy was made.
  const tmpl::Map start = page_context(http::Request::make("GET", "/"), "/", {});
  EXPECT_TRUE(start.find("parent_url")->is_none());
  EXPECT_EQ(&start.find("nav")->list(), &nav().list());  // German hands the shared table itself
  set_hubs({});
}

TEST(RouteCore, PageContextsOfOnePageFollowEachRequest) {
  // The same page asked again and again, with other queries, languages, units and hubs: every
  // key that names the request, its language or unit, or the back target follows the request.
  struct Case {
    const char* target;
    const char* lang;
    const char* unit;
    const char* fr_url;
  };
  // The French link takes lang out of its place and appends lang=fr at the end, keeping the other
  // parameters in order. For example "/kernloch?lang=en&d=1" becomes "/kernloch?d=1&lang=fr".
  const Case cases[] = {
      {"/kernloch?lang=en&d=1", "en", "metric", "/kernloch?d=1&lang=fr"},
      {"/kernloch?lang=en&d=2&unit=imperial", "en", "imperial", "/kernloch?d=2&unit=imperial&lang=fr"},
      {"/kernloch?lang=fr&d=2", "fr", "metric", "/kernloch?d=2&lang=fr"},
      {"/kernloch?d=3", "de", "metric", "/kernloch?d=3&lang=fr"},
  };
  // Every case runs three rounds under each of three hub labels. Any value kept over from an
  // earlier request or an earlier hub list would then show up as a mismatch.
  for (const char* hub_label : {"Bohrbearbeitungsrechner", "Fräsbearbeitungsrechner", "Bohrbearbeitungsrechner"}) {
    set_hubs({{"bohren", hub_label, {"/kernloch"}}});
    for (int round = 0; round < 3; ++round) {
      for (const Case& c : cases) {
        const auto req = http::Request::make("GET", c.target);
        const tmpl::Map ctx = page_context(req, "/kernloch", tmpl::Map{{"note", "Neu versuchen"}});
        const std::string where = std::string(c.target) + " " + hub_label;
        EXPECT_EQ(ctx.find("request")->map().find("url")->text(), c.target) << where;
        EXPECT_EQ(ctx.find("current_lang")->text(), c.lang) << where;
        EXPECT_EQ(ctx.find("current_unit")->text(), c.unit) << where;
        // len_u follows the unit: "in" for imperial, otherwise "mm".
        EXPECT_EQ(ctx.find("len_u")->text(), std::string_view(c.unit) == "imperial" ? "in" : "mm") << where;
        EXPECT_EQ(ctx.find("language_urls")->map().find("fr")->text(), c.fr_url) << where;
        // The expected link is url_for_new_value's result for "unit" with "metric" appended, built
        // from the same query pairs.
        EXPECT_EQ(ctx.find("unit_urls")->map().find("metric")->text(),
                  http::url_for_new_value("/kernloch", req.query.pairs(), "unit") + "metric")
            << where;
        EXPECT_EQ(ctx.find("parent_label")->text(), i18n::tr(hub_label, c.lang)) << where;
        EXPECT_EQ(ctx.find("note")->text(), i18n::tr("Neu versuchen", c.lang)) << where;
      }
    }
  }
  set_hubs({});
}

// OPTIONS on an API path answers 204 with an empty body, fixed allow headers and no-store. The
// Origin is echoed only when it is allowed, here the one matching Host. It is left out when absent
// or foreign.
TEST(RouteCore, PreflightEchoesOnlyAllowedOrigins) {
  const auto app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  struct Case {
    const char* target;
    const char* origin;
    const char* allowed;
  };
  const Case cases[] = {{"/api/journal/entry", nullptr, nullptr},
                        {"/api/tools/", "http://127.0.0.1:9200", "http://127.0.0.1:9200"},
                        {"/api/nc/a/b", "http://evil.example", nullptr}};
  for (const Case& c : cases) {
    http::Headers h;
    h.add("Host", "127.0.0.1:9200");
    if (c.origin) h.add("Origin", c.origin);
    http::Request r = http::Request::make("OPTIONS", c.target, h);
    const http::Response res = app.answer_copied(r);
    EXPECT_EQ(res.status, 204) << c.target;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.headers.value("access-control-allow-methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(res.headers.value("access-control-allow-headers"), "Authorization, Content-Type");
    EXPECT_EQ(res.headers.value("cache-control"), "no-store");
    const std::string* acao = res.headers.get("access-control-allow-origin");
    if (c.allowed) {
      ASSERT_TRUE(acao) << c.target;
      EXPECT_EQ(*acao, c.allowed);
    } else {
      EXPECT_EQ(acao, nullptr) << c.target;
    }
  }
}

TEST(RouteCore, ApiBaseFollowsTheDesktopFlag) {
  // api_base reads BRISVEL_DESKTOP at each call. Unset it gives an empty base, and set it gives
  // the configured remote base. The variable is unset again at the end to leave the environment as
  // it was found.
  unsetenv("BRISVEL_DESKTOP");
  EXPECT_EQ(api_base(), "");
  setenv("BRISVEL_DESKTOP", "1", 1);
  EXPECT_EQ(api_base(), config::settings().remote_api_base);
  unsetenv("BRISVEL_DESKTOP");
}

TEST(RouteCore, PageInEnglishWithCookies) {
  // A page rendered through the whole application with ?lang=en&unit=imperial.
  routes::load_templates(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app" / "templates");
  http::App app;
  app.add_middleware(unit_system::unit_middleware);
  app.add_middleware(i18n::language_middleware);
  app.routes().get("/probe", [](http::Request& req) {
    return render_page(req, "base.html", "/probe", tmpl::Map{});
  });
  http::Request r = http::Request::make("GET", "/probe?lang=en&unit=imperial");
  const http::Response res = app.answer_copied(r);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("<html lang=\"en\">"), std::string::npos);
  std::string menu = "aria-label=\"";
  menu += i18n::t("open_menu", "en");
  menu += "\"";
  EXPECT_NE(res.body.find(menu), std::string::npos);
  EXPECT_EQ(res.body.find("Menü öffnen"), std::string::npos);
  // The link that switches to metric keeps lang and replaces unit, with "&" escaped as "&amp;" in
  // the HTML.
  EXPECT_NE(res.body.find("?lang=en&amp;unit=metric"), std::string::npos);  // unit link keeps the query
  // Both choices from the query are stored as cookies for 31536000 s, which is 365 days, with
  // language first.
  EXPECT_EQ(res.headers.all("set-cookie"),
            (std::vector<std::string>{"brisvel_lang=en; Max-Age=31536000; Path=/; SameSite=lax",
                                      "brisvel_unit=imperial; Max-Age=31536000; Path=/; SameSite=lax"}));
}

// Only text outside the number grammar is "no number"; what the grammar reads but cannot use
// (inf, nan, 1e999) and what is empty count as missing without a word.
TEST(RouteCore, NotANumber) {
  const std::pair<const char*, bool> cases[] = {
      {"abc", true}, {"12x", true},   {"1,000.5", true}, {"--1", true}, {"1e", true},     {"12,5", false},
      {"-3", false}, {"0", false},    {" 7 ", false},    {"", false},   {"  ", false},    {"inf", false},
      {"nan", false}, {"1e999", false}, {"1_000", false},
  };
  for (const auto& [text, no_number] : cases) {
    const std::string v = text;
    EXPECT_EQ(not_a_number(&v), no_number) << text;
  }
  // An absent parameter is not reported as a non-number.
  EXPECT_FALSE(not_a_number(nullptr));
}

// The message names each field by its label's text and stands after the form that holds the
// first; a field without a label is named by its parameter, and a page without a form gets the
// message at the end of its content.
TEST(RouteCore, ReportUnreadableNamesFieldsByTheirLabels) {
  const std::string form =
      "<main class=\"content\">\n<form class=\"calc\">"
      "<input type=\"hidden\" name=\"d\" value=\"x\">"
      "<label>Schnitt-Ø <abbr>(mm)</abbr>\n <input name=\"d\" value=\"abc\"></label>"
      "<label for=\"hb\">Härte (HB)</label><input id=\"hb\" name=\"hb\" value=\"hart\">"
      "<input name=\"bare\" value=\"?\"></form>\n<p>Rest</p>\n  </main>";
  // A name given twice is reported once, in the order given. A label wrapping its input gives its
  // text with inner tags removed and whitespace collapsed, and a label with for= is matched
  // through the input's id. The hidden input of the same name does not stop the label from being
  // found. Names without a label are HTML-escaped, so a&b becomes a&amp;b.
  const struct {
    std::string page;
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {form, {"d"},
       "</form>\n<p class=\"error unreadable\" role=\"alert\" id=\"unreadable\"><span>Keine gültige Zahl in:</span> "
       "<span>Schnitt-Ø (mm)</span></p>\n<p>Rest</p>"},
      {form, {"hb", "d", "bare", "d"},
       "</form>\n<p class=\"error unreadable\" role=\"alert\" id=\"unreadable\"><span>Keine gültige Zahl in:</span> "
       "<span>Härte (HB)</span>, <span>Schnitt-Ø (mm)</span>, <span>bare</span></p>\n<p>Rest</p>"},
      {"<main class=\"content\">\n<p>x</p>\n  </main>", {"a&b"},
       "<p>x</p>\n<p class=\"error unreadable\" role=\"alert\" id=\"unreadable\"><span>Keine gültige Zahl in:</span> "
       "<span>a&amp;b</span></p>\n  </main>"},
  };
  for (const auto& c : cases) {
    http::Response page = http::Response::html(c.page);
    report_unreadable(page, c.names);
    EXPECT_NE(page.body.find(c.want), std::string::npos) << page.body;
  }
  http::Response untouched = http::Response::html(form);
  // With no names, the body stays byte for byte the same.
  report_unreadable(untouched, {});
  EXPECT_EQ(untouched.body, form);
}
