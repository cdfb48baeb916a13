// Answers kept in memory: only GET answers of marked routes, keyed by target and the
// application's key, and byte for byte what a fresh render gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "application.hpp"
#include "http/app.hpp"

using namespace werkkalk;

namespace {

http::Response send(const http::App& app, const std::string& method, const std::string& target,
                    http::Headers h = {}) {
  http::Request r = http::Request::make(method, target, std::move(h));
  return app.handle(r);
}

}  // namespace

TEST(AnswerCache, KeepsOnlyGetAnswersOfMarkedRoutesWithStatus200) {
  int calls = 0;
  http::App app;
  auto counted = [&calls](int status) {
    return [&calls, status](http::Request& r) {
      ++calls;
      return http::Response::text(r.target + " " + r.header("x-lang") + " #" + std::to_string(calls), "text/plain",
                                  status);
    };
  };
  app.routes().get("/fixed", counted(200)).cached();
  app.routes().post("/fixed", counted(200)).cached();
  app.routes().get("/gone", counted(404)).cached();
  app.routes().get("/plain", counted(200));
  // The key: the x-lang header; "none" keeps the request away from the table.
  app.cache_answers([](const http::Request& r) -> std::optional<std::string> {
    if (r.header("x-lang") == "none") return std::nullopt;
    return r.header("x-lang");
  });
  struct Case {
    const char* method;
    const char* target;
    const char* lang;
    bool calls_handler;
  };
  const Case cases[] = {
      {"GET", "/fixed", "de", true},        {"GET", "/fixed", "de", false},
      {"GET", "/fixed", "en", true},        {"GET", "/fixed", "en", false},
      {"GET", "/fixed?x=1", "de", true},    {"GET", "/fixed?x=1", "de", false},
      {"GET", "/fixed", "none", true},      {"GET", "/fixed", "none", true},
      {"HEAD", "/fixed", "de", true},       {"POST", "/fixed", "de", true},
      {"POST", "/fixed", "de", true},       {"GET", "/gone", "de", true},
      {"GET", "/gone", "de", true},         {"GET", "/plain", "de", true},
      {"GET", "/plain", "de", true},
  };
  std::map<std::string, std::string> first;
  for (const Case& c : cases) {
    const int before = calls;
    http::Headers h;
    h.add("x-lang", c.lang);
    const http::Response res = send(app, c.method, c.target, h);
    EXPECT_EQ(calls - before, c.calls_handler ? 1 : 0) << c.method << " " << c.target << " " << c.lang;
    const std::string key = std::string(c.method) + c.target + c.lang;
    if (!c.calls_handler) {
      EXPECT_EQ(res.body, first[key]) << key;
    }
    first.emplace(key, res.body);
  }
  EXPECT_EQ(app.cached_answers(), 3u);
}

TEST(AnswerCache, StartsAfreshWhenFull) {
  int calls = 0;
  http::App app;
  app.routes().get("/p/{n}", [&calls](http::Request&) {
    ++calls;
    return http::Response::text(std::string(100, 'x'), "text/plain");
  }).cached();
  app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); }, 2, 250);
  for (const char* t : {"/p/1", "/p/2", "/p/1", "/p/2"}) send(app, "GET", t);
  EXPECT_EQ(calls, 2);
  send(app, "GET", "/p/3");  // a third answer does not fit: the table starts afresh with it
  EXPECT_EQ(app.cached_answers(), 1u);
  send(app, "GET", "/p/1");
  EXPECT_EQ(calls, 4);
}

// The transport's entry hands out the kept body itself; handle() still gives a body of its own.
TEST(AnswerCache, AnswersShareTheKeptBodyAndHandleCopiesIt) {
  http::App app;
  app.routes().get("/page", [](http::Request&) { return http::Response::html(std::string(30000, 'p')); }).cached();
  app.routes().get("/plain", [](http::Request&) { return http::Response::html("fresh"); });
  app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); });
  auto answer = [&app](const char* target) {
    http::Request r = http::Request::make("GET", target);
    return app.answer(r);
  };
  const http::Response first = answer("/page");
  const http::Response second = answer("/page");
  ASSERT_TRUE(first.shared_body && second.shared_body);
  EXPECT_EQ(first.shared_body, second.shared_body);
  EXPECT_TRUE(second.body.empty());
  EXPECT_EQ(second.payload(), std::string(30000, 'p'));
  EXPECT_EQ(second.headers.value("content-type"), "text/html; charset=utf-8");

  const http::Response copied = send(app, "GET", "/page");
  EXPECT_FALSE(copied.shared_body);
  EXPECT_EQ(copied.body, std::string(30000, 'p'));

  const http::Response plain = answer("/plain");
  EXPECT_FALSE(plain.shared_body);
  EXPECT_EQ(plain.payload(), "fresh");
}

// The real pages: the kept answer equals the fresh one, and language, unit and their cookies
// and Accept-Language are part of the key.
TEST(AnswerCache, PagesFromMemoryEqualFreshOnesInEveryLanguageAndUnit) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  struct Case {
    const char* target;
    const char* header;
    const char* value;
    const char* must_contain;
  };
  const Case cases[] = {
      {"/", "", "", "<html lang=\"de\""},
      {"/", "cookie", "brisvel_lang=en", "<html lang=\"en\""},
      {"/", "accept-language", "fr-FR,fr;q=0.9", "<html lang=\"fr\""},
      {"/", "cookie", "brisvel_unit=imperial", "data-unit=\"imperial\""},
      {"/?lang=ru", "", "", "<html lang=\"ru\""},
      {"/?unit=imperial&lang=it", "", "", "data-unit=\"imperial\""},
      {"/hub/drehen", "", "", "<html lang=\"de\""},
      {"/hub/drehen", "cookie", "brisvel_lang=tr; brisvel_unit=imperial", "<html lang=\"tr\""},
      {"/hub/fraesen?lang=nl", "", "", "<html lang=\"nl\""},
      {"/download", "cookie", "brisvel_lang=es", "<html lang=\"es\""},
      {"/quellen", "", "", "<html lang=\"de\""},
      {"/gewinde?lang=en", "", "", "<html lang=\"en\""},
      {"/gewinde?series=UNC", "cookie", "brisvel_lang=nl; brisvel_unit=imperial", "<html lang=\"nl\""},
      {"/werkstoffe", "", "", "<html lang=\"de\""},
      {"/werkstoffe", "accept-language", "ru", "<html lang=\"ru\""},
  };
  std::set<std::string> bodies;
  for (const Case& c : cases) {
    http::Headers h;
    if (*c.header) h.add(c.header, c.value);
    const std::size_t kept = app.cached_answers();
    const http::Response fresh = send(app, "GET", c.target, h);
    ASSERT_EQ(fresh.status, 200) << c.target;
    EXPECT_NE(fresh.body.find(c.must_contain), std::string::npos) << c.target << " " << c.value;
    EXPECT_EQ(app.cached_answers(), kept + 1) << c.target << " " << c.value;
    const http::Response again = send(app, "GET", c.target, h);
    EXPECT_EQ(app.cached_answers(), kept + 1) << c.target << " " << c.value;
    EXPECT_EQ(again.status, fresh.status);
    EXPECT_EQ(again.body, fresh.body) << c.target << " " << c.value;
    EXPECT_EQ(again.headers.lines(), fresh.headers.lines()) << c.target << " " << c.value;
    bodies.insert(fresh.body);
  }
  EXPECT_EQ(bodies.size(), std::size(cases));  // every case a page of its own
}

TEST(AnswerCache, CalculatorStoreAndFormPagesAreNeverKept) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  const char* targets[] = {"/drehzahl?material=1.0503&diameter=50", "/einstellungen", "/suche?q=stahl",
                           "/werkzeuge", "/wissen", "/formeln", "/hub/unbekannt", "/static/style.css"};
  for (const char* t : targets) {
    send(app, "GET", t);
    send(app, "GET", t);
  }
  http::Headers form;
  form.add("content-type", "application/x-www-form-urlencoded");
  send(app, "POST", "/simulator", form);
  EXPECT_EQ(app.cached_answers(), 0u);
}

TEST(AnswerCache, OnlyPathsAMarkedRouteCanMatchAreLookedUp) {
  auto ok = [](http::Request&) { return http::Response::text("x", "text/plain"); };
  http::Router pages;
  pages.get("/", ok).cached();
  pages.get("/hub/{name}", ok).cached();
  pages.get("/health", ok);
  http::Router all;
  all.include(pages);  // marks travel with included routes
  const std::pair<const char*, bool> cases[] = {
      {"/", true},          {"/hub/drehen", true}, {"/hub/", true},  {"/health", false},
      {"/hub", false},      {"/hubx", false},      {"", false},      {"/drehzahl", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(all.may_be_cached(path), expected) << path;
}
