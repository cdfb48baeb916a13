// Answers kept in memory: only GET answers of marked routes, keyed by target and the
// application's key, and byte for byte what a fresh render gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "application.hpp"
#include "config.hpp"
#include "http/app.hpp"

using namespace werkkalk;

namespace {

http::Response send(const http::App& app, const std::string& method, const std::string& target,
                    http::Headers h = {}) {
  http::Request r = http::Request::make(method, target, std::move(h));
  return app.answer_copied(r);
}

// Kept pages /p/{n} of 100 bytes that count their renders, at most `entries` of them kept.
void count_renders(http::App& app, int& calls, std::size_t entries) {
  app.routes().get("/p/{n}", [&calls](http::Request&) {
    ++calls;
    return http::Response::text(std::string(100, 'x'), "text/plain");
  }).cached();
  app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); }, entries, 4000);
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
  count_renders(app, calls, 2);
  for (const char* t : {"/p/1", "/p/2", "/p/1", "/p/2"}) send(app, "GET", t);
  EXPECT_EQ(calls, 2);
  int dropped = 0;
  app.when_answers_dropped([&dropped] { ++dropped; });
  send(app, "GET", "/p/3");  // a third answer does not fit: the table starts afresh with it
  EXPECT_EQ(app.cached_answers(), 1u);
  EXPECT_EQ(dropped, 1);
  send(app, "GET", "/p/1");
  EXPECT_EQ(calls, 4);
}

// Room is made from the answers nobody asked for again: the one asked for stays, and the memory
// of the others is given back.
TEST(AnswerCache, AnAnswerAskedForAgainOutlivesTheOthersWhenRoomIsMade) {
  int calls = 0;
  http::App app;
  count_renders(app, calls, 4);
  int dropped = 0;
  app.when_answers_dropped([&dropped] { ++dropped; });
  for (const char* t : {"/p/1", "/p/2", "/p/3", "/p/4", "/p/1"}) send(app, "GET", t);
  EXPECT_EQ(calls, 4);
  send(app, "GET", "/p/5");
  EXPECT_EQ(app.cached_answers(), 2u);
  EXPECT_EQ(dropped, 1);
  send(app, "GET", "/p/1");
  EXPECT_EQ(calls, 5);
  send(app, "GET", "/p/2");
  EXPECT_EQ(calls, 6);
}

// A flood of distinct addresses costs one render each and stays within the bounds, long
// addresses counted with their answers.
TEST(AnswerCache, DistinctAddressesStayWithinEntriesAndBytes) {
  int calls = 0;
  http::App app;
  app.routes().get("/p/{n:path}", [&calls](http::Request&) {
    ++calls;
    return http::Response::text(std::string(10, 'x'), "text/plain");
  }).cached();
  app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); }, 50, 20000);
  const std::string long_tail(8000, 'y');
  for (int i = 0; i < 200; ++i) {
    send(app, "GET", "/p/" + std::to_string(i) + long_tail);
    EXPECT_LE(app.cached_answers(), 2u) << i;  // about 8.4 KB each
    EXPECT_LE(app.cached_bytes(), 20000u) << i;
  }
  for (int i = 0; i < 300; ++i) {
    send(app, "GET", "/p/s" + std::to_string(i));
    EXPECT_LE(app.cached_answers(), 50u) << i;
    EXPECT_LE(app.cached_bytes(), 20000u) << i;
  }
  EXPECT_EQ(calls, 500);
  send(app, "GET", "/p/s299");
  EXPECT_EQ(calls, 500);
}

// The bound is on memory: a long header or target counts as much as a body, and a body with
// room to spare is kept at its size.
TEST(AnswerCache, CountsHeadersKeyAndRoomOfAKeptAnswer) {
  struct Case {
    std::size_t header;
    std::size_t target;
    std::size_t body;
    std::size_t room;  // reserved beyond the body
    bool kept;
  };
  const Case cases[] = {
      {0, 0, 1000, 0, true},      {0, 0, 1000, 1 << 20, true}, {9000, 0, 1000, 0, false},
      {0, 9000, 1000, 0, false},  {0, 0, 9000, 0, false},      {4000, 3000, 1000, 0, false},
      {3000, 3000, 1000, 0, true},
  };
  for (const Case& c : cases) {
    int calls = 0;
    http::App app;
    app.routes().get("/p/{n:path}", [&](http::Request&) {
      ++calls;
      std::string body(c.body, 'b');
      body.reserve(c.body + c.room);
      http::Response res = http::Response::text(std::move(body), "text/plain");
      res.headers.add("x-long", std::string(c.header, 'h'));
      return res;
    }).cached();
    app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); }, 10, 8192);
    const std::string target = "/p/" + std::string(c.target, 't');
    const http::Response first = send(app, "GET", target);
    const http::Response second = send(app, "GET", target);
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(calls, c.kept ? 1 : 2) << c.header << " " << c.target << " " << c.body << " " << c.room;
    EXPECT_EQ(app.cached_answers(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_GE(app.cached_bytes(), c.header + c.target + c.body);
      EXPECT_LT(app.cached_bytes(), c.header + c.target + c.body + 1024);
    }
  }
}

TEST(AnswerCache, HeldBytesCountEveryHeapBlock) {
  http::Response small = http::Response::text("ok", "text/plain");
  http::Response large = small;
  large.headers.add("x-a", std::string(500, 'a'));
  large.shared_body = std::make_shared<const http::SharedBody>(std::string(700, 'b'));
  const std::size_t base = http::held_bytes("k", small);
  EXPECT_GT(base, sizeof(http::Response));
  EXPECT_GE(http::held_bytes("k", large), base + 1200);
  EXPECT_GE(http::held_bytes(std::string(900, 'k'), small), base + 900);
}

// answer_shared hands out the kept body itself; answer_copied gives a body of its own.
TEST(AnswerCache, AnswerSharedSharesTheKeptBodyAnswerCopiedCopiesIt) {
  http::App app;
  app.routes().get("/page", [](http::Request&) { return http::Response::html(std::string(30000, 'p')); }).cached();
  app.routes().get("/plain", [](http::Request&) { return http::Response::html("fresh"); });
  app.cache_answers([](const http::Request&) { return std::optional<std::string>(""); });
  auto answer = [&app](const char* target) {
    http::Request r = http::Request::make("GET", target);
    return app.answer_shared(r);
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

TEST(AnswerCache, StoreSettingsSearchAndPostedPagesAreNeverKept) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  const char* targets[] = {"/einstellungen", "/suche?q=stahl", "/werkzeuge", "/wissen", "/api/tools/list",
                           "/hub/unbekannt", "/formel/unbekannt", "/static/style.css"};
  for (const char* t : targets) {
    send(app, "GET", t);
    send(app, "GET", t);
  }
  http::Headers form;
  form.add("content-type", "application/x-www-form-urlencoded");
  send(app, "POST", "/simulator", form);
  EXPECT_EQ(app.cached_answers(), 0u);
}

// A page may read its form whatever the method: a GET with a body is worked out every time and
// leaves no answer that a plain GET of the same address would get.
TEST(AnswerCache, GetWithAFormBodyIsNeitherKeptNorAnsweredFromMemory) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  http::Headers form;
  form.add("content-type", "application/x-www-form-urlencoded");
  const auto with_body = [&] {
    http::Request r = http::Request::make("GET", "/nc-zeit", form, "code=G01+X100+F100");
    return app.answer_copied(r);
  };
  const http::Response timed = with_body();
  ASSERT_EQ(timed.status, 200);
  EXPECT_EQ(app.cached_answers(), 0u);
  const http::Response plain = send(app, "GET", "/nc-zeit");
  EXPECT_EQ(app.cached_answers(), 1u);
  EXPECT_NE(plain.body, timed.body);
  EXPECT_EQ(with_body().body, timed.body);
}

// Marks are for pages only: no interface under /api/ (the store lists read their files on every
// request), nothing but GET, and the store pages' shells stay unmarked too.
TEST(AnswerCache, NoInterfaceNorStorePageIsMarked) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app", false);
  const std::set<std::string> store_pages = {"/werkzeuge", "/lose",          "/maschinen", "/programme-lib",
                                             "/messprotokoll", "/einrichteblatt", "/wissen"};
  std::size_t marked = 0;
  for (const http::Router::Route& r : const_cast<http::App&>(app).routes().routes()) {
    if (!r.cached) continue;
    ++marked;
    EXPECT_EQ(r.method, "GET") << r.pattern;
    EXPECT_NE(r.pattern.rfind("/api/", 0), 0u) << r.pattern;
    EXPECT_EQ(store_pages.count(r.pattern), 0u) << r.pattern;
  }
  EXPECT_GT(marked, 0u);
}

// The calculator and generator pages kept in memory give what a fresh render gives, whichever way
// the request names its language and unit: a cookie and Accept-Language that settle on the same
// language share one kept answer.
TEST(AnswerCache, CalculatorPagesFromMemoryEqualAFreshRender) {
  const auto root = std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app";
  const http::App kept = application::build(root);
  const http::App fresh = application::build(root, false);
  const char* targets[] = {
      "/drehzahl?material=1.0503&diameter=50",
      "/drehzahl",
      "/simulator?demo=bhc",
      "/simulator?demo=square&z_safe=5&travel_x=40",
      "/bohrprogramm?mode=circle&diameter=100&count=4&dialect=fanuc&cycle=G83&z_depth=-12,5&z_top=0&feed=150",
      "/passungen?mode=fit&nominal=25&hole=H7&shaft=g6",
      "/geometrie?mode=triangle&a=3&b=4&c=5",
      "/zeiten?mode=drehen&length=100&f=0.2&rpm=1000",
      "/formel/schnittgeschwindigkeit-aus-drehzahl?D=40&n=1000",
      "/schnittdaten?material=1.0503&d=20",
      "/fraesteil",
      "/nc-zeit",
      "/lochkreis.dxf?mode=circle&diameter=100&count=4",
      "/drehzahl?material=1.0503&diameter=0,5&max_rpm=x",
  };
  struct Variant {
    const char* query;  // added to the target
    const char* header;
    const char* value;
    bool new_entry;  // false: the answer kept for the variant before serves it
  };
  const Variant variants[] = {
      {"", "", "", true},
      {"", "cookie", "brisvel_lang=en", true},
      {"", "accept-language", "en-GB,en;q=0.8", false},
      {"", "cookie", "brisvel_unit=imperial", true},
      {"", "cookie", "brisvel_lang=en; brisvel_unit=imperial", true},
      {"lang=en&unit=imperial", "", "", true},
      {"lang=en&unit=imperial", "cookie", "brisvel_lang=ru; brisvel_unit=metric", false},
  };
  for (const char* target : targets) {
    for (const Variant& v : variants) {
      std::string t = target;
      if (*v.query) {
        t += t.find('?') == std::string::npos ? '?' : '&';
        t += v.query;
      }
      http::Headers h;
      if (*v.header) h.add(v.header, v.value);
      const std::size_t before = kept.cached_answers();
      const http::Response from_memory = send(kept, "GET", t, h);
      const http::Response made = send(fresh, "GET", t, h);
      ASSERT_EQ(made.status, 200) << t;
      EXPECT_EQ(kept.cached_answers(), before + (v.new_entry ? 1 : 0)) << t << " " << v.value;
      EXPECT_EQ(from_memory.status, made.status) << t;
      EXPECT_EQ(from_memory.headers.lines(), made.headers.lines()) << t << " " << v.value;
      EXPECT_TRUE(from_memory.body == made.body) << t << " " << v.value;
    }
  }
  EXPECT_EQ(fresh.cached_answers(), 0u);
}

// Pages hand their scripts the address base of the interfaces, which follows the desktop flag
// on every request: a page kept before the flag changed is not given after it.
TEST(AnswerCache, TheScriptsAddressBaseIsPartOfTheKey) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  setenv("CNC_REMOTE_API_BASE", "http://192.0.2.1:9200", 1);
  config::load_settings();
  const char* target = "/schnittdaten?material=1.0503&d=20";
  const std::string remote = "data-machines-api=\"http://192.0.2.1:9200\"";
  for (const bool desktop : {false, true, false, true}) {
    if (desktop) setenv("BRISVEL_DESKTOP", "1", 1);
    else unsetenv("BRISVEL_DESKTOP");
    const std::string body = send(app, "GET", target).body;
    EXPECT_EQ(body.find(remote) != std::string::npos, desktop);
    EXPECT_EQ(body.find("data-machines-api=\"\"") != std::string::npos, !desktop);
  }
  EXPECT_EQ(app.cached_answers(), 2u);
  unsetenv("BRISVEL_DESKTOP");
  unsetenv("CNC_REMOTE_API_BASE");
  config::load_settings();
}

TEST(AnswerCache, TheCachedMarkTravelsWithIncludedRoutes) {
  auto ok = [](http::Request&) { return http::Response::text("x", "text/plain"); };
  http::Router pages;
  pages.get("/", ok).cached();
  pages.get("/hub/{name}", ok).cached();
  pages.get("/health", ok);
  http::Router all;
  all.include(pages);  // marks travel with included routes
  const std::pair<const char*, bool> cases[] = {
      {"/", true},          {"/hub/drehen", true}, {"/hub/", false}, {"/health", false},
      {"/hub", false},      {"/hubx", false},      {"", false},      {"/drehzahl", false},
  };
  for (const auto& [path, expected] : cases) {
    const http::Router::Route* route = nullptr;
    std::map<std::string, std::string> params;
    const bool matched = all.match("GET", path, route, params) == http::Router::Outcome::Matched;
    EXPECT_EQ(matched && route->cached, expected) << path;
  }
}
