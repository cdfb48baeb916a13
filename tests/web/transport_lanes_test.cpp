// Where answers are made: by what a route declares, never by what its answers cost. Cheap answers
// on the thread that read them or on the cheap threads, never behind heavy ones; heavy ones on the
// pool within its bound, clients taking turns, one computation for the asks of one target at once.
// The pool's answers are held on latches: no verdict here depends on how fast the machine is.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <set>

#include "application.hpp"
#include "http/transport/core.hpp"
#include "http/transport/lanes.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

namespace {

using transport::Ask;
using transport::Lane;

std::string post(const std::string& path, const std::string& body, const char* connection = "close") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: " + connection +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A client that goes with a reset: nothing it asked is worth making any more.
void reset(int fd) {
  const linger now{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close(fd);
}

// A heavy route that notes the order in which its answers are made: its answer is `prefix` and the
// query's `key`; the one whose key is "a0" waits at the gate.
struct MadeInOrder {
  Gate gate;
  std::mutex m;
  std::vector<std::string> order;

  void add_to(App& app, const std::string& path, const std::string& key, const std::string& prefix,
              Router::Share share) {
    app.routes().get(path, [this, key, prefix](Request& r) {
      const std::string n = r.query.get_or(key, "");
      {
        std::lock_guard lock(m);
        order.push_back(n);
      }
      if (n == "a0") gate.pass();
      return Response::text(prefix + n, "text/plain");
    }).heavy(share);
  }
  std::vector<std::string> made() {
    std::lock_guard lock(m);
    return order;
  }
};

}  // namespace

// The lane is a pure function of the route's declaration and the request.
TEST(Lanes, TheLaneFollowsTheRoutesDeclarationAndTheRequest) {
  struct Case {
    Ask::Route route;
    bool body;
    bool may_stay;
    bool refused;
    Lane lane;
    const char* why;
  };
  const Case cases[] = {
      {Ask::Route::Cheap, false, true, false, Lane::Here, "cheap, no body, on the reading thread"},
      {Ask::Route::Cheap, false, false, false, Lane::Cheap, "cheap, kept off the reading thread (/api/)"},
      {Ask::Route::Cheap, true, false, false, Lane::Cheap, "cheap with a body"},
      {Ask::Route::Cheap, true, true, false, Lane::Cheap, "a body is never read on the reading thread"},
      {Ask::Route::Heavy, false, true, false, Lane::Heavy, "heavy, even where it could stay"},
      {Ask::Route::Heavy, false, false, false, Lane::Heavy, "heavy, kept off the reading thread"},
      {Ask::Route::Heavy, true, false, false, Lane::Heavy, "heavy with a body"},
      {Ask::Route::None, false, true, false, Lane::Here, "a path no route serves: 404 at once"},
      {Ask::Route::None, false, false, false, Lane::Cheap, "a path no route serves, kept off the reading thread"},
      {Ask::Route::None, true, false, false, Lane::Cheap, "a body sent where no route serves"},
      {Ask::Route::Cheap, true, false, true, Lane::Cheap, "a refused body of a cheap route"},
      {Ask::Route::Heavy, true, false, true, Lane::Cheap, "a refused body of a heavy route: its 413 is cheap"},
      {Ask::Route::Write, true, false, false, Lane::Write, "a small save waits for the disk on the write lane"},
      {Ask::Route::Write, false, true, false, Lane::Write, "a save without a body never stays on the reading thread"},
      {Ask::Route::Write, true, false, true, Lane::Cheap, "a refused save: its 413 writes nothing"},
  };
  for (const Case& c : cases) {
    Ask ask;
    ask.route = c.route;
    ask.body = c.body;
    ask.may_stay = c.may_stay;
    ask.refused = c.refused;
    EXPECT_EQ(transport::lane_of(ask), c.lane) << c.why;
  }
}

// The application's routes say what they are: those whose work grows with their input are heavy,
// the rest cheap; a heavy GET whose answer depends only on what the answer key holds asks to share
// it, a store's does not.
TEST(Lanes, TheApplicationsRoutesDeclareWhetherTheyAreHeavy) {
  const App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  enum Kind { Cheap, Heavy, HeavyShared };
  struct Case {
    const char* method;
    const char* path;
    Kind kind;
  };
  const Case cases[] = {
      {"GET", "/drehzahl", Cheap},
      {"GET", "/lochkreis", HeavyShared},
      {"GET", "/kernloch", Cheap},
      {"GET", "/simulator", Cheap},
      {"GET", "/api/version", Cheap},
      {"GET", "/api/nc/cutting", Cheap},
      {"POST", "/api/tools/save", Heavy},
      {"POST", "/api/journal/delete", Heavy},
      {"GET", "/fraes3d", Cheap},
      {"GET", "/fraesteil", HeavyShared},
      {"GET", "/fraesteil.nc", HeavyShared},
      {"GET", "/lochkreis.dxf", HeavyShared},
      {"GET", "/bohrprogramm", HeavyShared},
      {"GET", "/drehgewinde", HeavyShared},
      {"POST", "/simulator", Heavy},
      {"POST", "/simulator/lint", Heavy},
      {"POST", "/werkzeugbedarf", Heavy},
      {"POST", "/fraes3d/generate", Heavy},
      {"POST", "/api/cadnc/dxf", Heavy},
      {"POST", "/api/nc/export", Heavy},
      {"POST", "/api/machines/check", Heavy},
      {"GET", "/api/tools/list", Heavy},
      {"GET", "/api/journal/list", Heavy},
      {"GET", "/api/programs/get", Heavy},
      {"GET", "/api/journal/entry", Heavy},
      {"GET", "/api/jobs/get", Heavy},
      {"GET", "/api/journal/photo", Heavy},
      {"POST", "/api/journal/photo", Heavy},
  };
  for (const Case& c : cases) {
    const App::Destination to = app.destination(c.method, c.path);
    ASSERT_EQ(to.outcome, Router::Outcome::Matched) << c.method << " " << c.path;
    EXPECT_EQ(to.route->heavy, c.kind != Cheap) << c.method << " " << c.path;
    // Every store and journal POST waits on its store (a save, or a read beside one); nothing else.
    const bool store_post = std::string_view(c.method) == "POST" &&
                            (std::string_view(c.path).starts_with("/api/tools/") ||
                             std::string_view(c.path).starts_with("/api/machines/") ||
                             std::string_view(c.path).starts_with("/api/journal/"));
    EXPECT_EQ(to.route->writes, store_post) << c.method << " " << c.path;
    // Only a GET's answer is ever shared.
    if (std::string_view(c.method) == "GET") {
      EXPECT_EQ(to.route->shared, c.kind == HeavyShared) << c.path;
    }
  }
}

// A route whose work grows with its input declares which asks are small: those answer on the cheap
// lane, the rest in the heavy pool, told from the request before any work (a body by its
// Content-Length before it is read). The lane stays a pure function of declaration and request.
TEST(Lanes, ARouteWhoseWorkGrowsWithItsInputIsCheapForASmallAsk) {
  const App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  struct Case {
    const char* method;
    std::string target;
    std::optional<std::string> length;  // the Content-Length; none for a chunked body or a GET
    Lane lane;
  };
  const auto body = [](std::size_t n) { return std::optional<std::string>(std::to_string(n)); };
  const Case cases[] = {
      {"GET", "/lochkreis", {}, Lane::Cheap},
      {"GET", "/lochkreis?diameter=100&count=6", {}, Lane::Cheap},
      {"GET", "/lochkreis?mode=circle&diameter=100&count=300", {}, Lane::Cheap},
      {"GET", "/lochkreis?diameter=100&count=301", {}, Lane::Heavy},
      {"GET", "/lochkreis?diameter=100&count=5000", {}, Lane::Heavy},
      {"GET", "/lochkreis?diameter=100&count=1e7", {}, Lane::Heavy},
      // Beyond what the page reads as a whole number: no pattern, the form alone.
      {"GET", "/lochkreis?diameter=100&count=99999999999999999", {}, Lane::Cheap},
      {"GET", "/lochkreis?mode=grid&nx=10&ny=30&dx=10&dy=10", {}, Lane::Cheap},
      {"GET", "/lochkreis?mode=grid&nx=10&ny=31&dx=10&dy=10", {}, Lane::Heavy},
      {"GET", "/lochkreis?mode=grid&nx=70&ny=70&dx=10&dy=10", {}, Lane::Heavy},
      {"GET", "/lochkreis?mode=grid&nx=-3000000000&ny=-3000000000&dx=10&dy=10", {}, Lane::Heavy},
      {"GET", "/lochkreis?mode=grid&nx=1&ny=5000&dx=10&dy=10", {}, Lane::Heavy},
      // A diameter or pitch no hole pattern has: its numbers are what cost.
      {"GET", "/lochkreis?mode=circle&diameter=1e300&count=300", {}, Lane::Heavy},
      {"GET", "/lochkreis?diameter=-1e300&count=6", {}, Lane::Heavy},
      {"GET", "/lochkreis?diameter=100000&count=300", {}, Lane::Cheap},
      {"GET", "/lochkreis?diameter=100000,5&count=6", {}, Lane::Heavy},
      {"GET", "/lochkreis?diameter=1e999&count=6", {}, Lane::Cheap},  // no number: the form alone
      {"GET", "/lochkreis?mode=grid&nx=10&ny=30&dx=1e300&dy=10", {}, Lane::Heavy},
      {"GET", "/lochkreis?mode=grid&nx=10&ny=30&dx=10&dy=-100001", {}, Lane::Heavy},
      {"GET", "/lochkreis?mode=grid&nx=10&ny=30&dx=-100000&dy=100000", {}, Lane::Cheap},
      {"POST", "/api/tools/save", body(300), Lane::Write},
      {"POST", "/api/tools/save", body(8192), Lane::Write},
      {"POST", "/api/tools/save", body(8193), Lane::Heavy},
      {"POST", "/api/tools/save", body(1 << 20), Lane::Heavy},
      {"POST", "/api/tools/save", {}, Lane::Heavy},
      {"POST", "/api/tools/save", std::string("300x"), Lane::Heavy},
      {"POST", "/api/journal/create", body(500), Lane::Write},
      {"POST", "/api/tools/delete", body(0), Lane::Write},
      {"POST", "/api/machines/check", body(2000), Lane::Write},
      {"POST", "/api/journal/photo", body(5 << 20), Lane::Heavy},
      {"POST", "/api/programs/save", body(4000), Lane::Write},
      {"POST", "/api/programs/save", body(4 << 20), Lane::Heavy},
      {"GET", "/api/tools/list", {}, Lane::Heavy},
      {"POST", "/simulator", body(300), Lane::Heavy},
      {"GET", "/lochkreis.dxf?diameter=100&count=6", {}, Lane::Heavy},
      {"GET", "/drehzahl?diameter=50", {}, Lane::Cheap},
  };
  for (const Case& c : cases) {
    Headers headers;
    if (c.length) headers.add("Content-Length", *c.length);
    if (std::string_view(c.method) == "POST" && !c.length) headers.add("Transfer-Encoding", "chunked");
    const Request req = Request::make(c.method, c.target, headers);
    const App::Destination to = app.destination(req.method, req.path);
    ASSERT_EQ(to.outcome, Router::Outcome::Matched) << c.target;
    Ask ask;
    ask.route = transport::route_of(to.route, req);
    ask.body = std::string_view(c.method) == "POST";
    EXPECT_EQ(transport::lane_of(ask), c.lane) << c.method << " " << c.target << " " << c.length.value_or("chunked");
  }
  EXPECT_EQ(transport::route_of(nullptr, Request::make("GET", "/nowhere")), Ask::Route::None);
}

// Asks meet on one answer only when nothing an answer may depend on differs: the target, the
// language and unit (query, cookie, accepted languages), the host, origin and authorization.
TEST(Lanes, AsksShareAnAnswerOnlyWhenEverythingItDependsOnIsTheSame) {
  App app;
  app.routes().get("/part.nc", [](Request&) { return Response::text("p", "text/plain"); }).heavy(Router::Share::ByTarget);
  app.routes().get("/api/list", [](Request&) { return Response::text("l", "text/plain"); }).heavy();
  app.routes().post("/part.nc", [](Request&) { return Response::text("p", "text/plain"); }).heavy();
  const auto request = [](const char* method, const char* target,
                          std::vector<std::pair<std::string, std::string>> extra, std::string body = {}) {
    Headers h;
    h.add("host", "127.0.0.1:9200");
    h.add("accept-language", "de");
    for (auto& [name, value] : extra) h.add(name, value);
    return Request::make(method, target, std::move(h), std::move(body));
  };
  const auto key = [&](const Request& r) { return App::shared_answer_key(r, app.destination(r.method, r.path)); };
  const auto base = key(request("GET", "/part.nc?d=8", {}));
  ASSERT_TRUE(base.has_value());
  struct Case {
    Request r;
    bool same;
    const char* why;
  };
  const Case cases[] = {
      {request("GET", "/part.nc?d=8", {}), true, "the same ask"},
      {request("GET", "/part.nc?d=8", {{"user-agent", "other"}}), true, "a header no answer reads"},
      {request("GET", "/part.nc?d=9", {}), false, "another query"},
      {request("HEAD", "/part.nc?d=8", {}), false, "another method"},
      {request("GET", "/part.nc?d=8", {{"cookie", "brisvel_unit=inch"}}), false, "another unit"},
      {request("GET", "/part.nc?d=8", {{"accept-language", "en"}}), false, "more accepted languages"},
      {request("GET", "/part.nc?d=8", {{"origin", "http://127.0.0.1:9200"}}), false, "an origin"},
      {request("GET", "/part.nc?d=8", {{"authorization", "Bearer x"}}), false, "an authorization"},
  };
  for (const Case& c : cases) {
    const auto k = key(c.r);
    ASSERT_TRUE(k.has_value()) << c.why;
    EXPECT_EQ(*k == *base, c.same) << c.why;
  }
  EXPECT_FALSE(key(request("POST", "/part.nc", {}, "x")).has_value()) << "a request with a body";
  EXPECT_FALSE(key(request("GET", "/api/list", {})).has_value()) << "a heavy route that does not ask to share";
  EXPECT_FALSE(key(request("GET", "/nowhere", {})).has_value()) << "no route";
}

// The bound on heavy answers at once: one starts only while fewer are made; the waiting asks of
// different clients take turns, each client's in the order they came; a turn that finds nothing
// to start (its answer made for another ask meanwhile) passes the room on; nothing starts after a
// stop.
TEST(Lanes, HeavyAsksWaitForRoomAndClientsTakeTurns) {
  transport::HeavyQueue queue(2);
  std::vector<std::string> started;
  std::vector<std::string> passed;
  const auto ask = [&](const std::string& client, int n, bool starts = true) {
    queue.queue(client, [&started, &passed, client, n, starts] {
      (starts ? started : passed).push_back(client + std::to_string(n));
      return starts;
    });
  };
  ask("a", 1);
  ask("a", 2);
  for (int n = 3; n <= 6; ++n) ask("a", n);
  ask("b", 1);
  ask("c", 1);
  ask("b", 2);
  ask("d", 1, false);
  EXPECT_EQ(started, std::vector<std::string>({"a1", "a2"}));
  EXPECT_EQ(queue.busy(), 2u);
  EXPECT_EQ(queue.waiting(), 8u);
  for (int i = 0; i < 5; ++i) queue.leave();
  // a came first with asks waiting, then b, c and d; a's four waiting asks do not hold them back,
  // and d's turn, with nothing to start, leaves its room to a's next.
  EXPECT_EQ(started, std::vector<std::string>({"a1", "a2", "a3", "b1", "c1", "a4", "b2"}));
  EXPECT_EQ(passed, std::vector<std::string>({"d1"}));
  EXPECT_EQ(queue.busy(), 2u);
  EXPECT_EQ(queue.waiting(), 2u);
  queue.close();
  queue.leave();
  queue.leave();
  EXPECT_EQ(started.size(), 7u);
  EXPECT_EQ(queue.busy(), 0u);
}

// Each kind of request, over the wire, is answered in the lane the rule gives it.
TEST(Transport, EachRequestIsAnsweredInTheLaneOfItsDeclaration) {
  App app = test_app();
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  app.routes().get("/heavy", [](Request&) { return Response::text("heavy", "text/plain"); }).heavy();
  app.routes().post("/crunch", [](Request& r) { return Response::text(r.body, "text/plain"); }).heavy();
  app.routes().get("/api/cheap", [](Request&) { return Response::text("api", "text/plain"); });
  // Heavy but for a small ask: a body of at most 16 bytes, at most 10 items.
  app.routes().post("/sized", [](Request& r) { return Response::text(r.body, "text/plain"); }).heavy().small_body(16);
  app.routes().get("/items", [](Request& r) { return Response::text(r.query.get_or("n", ""), "text/plain"); })
      .heavy()
      .small_when([](const Request& r) { return std::stoi(r.query.get_or("n", "0")) <= 10; });
  // A save: a small body on the write lane, a large one in the heavy pool.
  app.routes().post("/save", [](Request& r) { return Response::text(r.body, "text/plain"); })
      .heavy()
      .small_body(16)
      .writes();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, [](const Request& r) { return r.method == "GET" && !r.path.starts_with("/api/"); });
  enum Where { FromMemory, Here, Cheap, Heavy, Write };
  struct Case {
    std::string request;
    int status;
    Where where;
  };
  const std::vector<Case> cases = {
      {get_close("/cheap?d=1"), 200, Here},
      {get_close("/health"), 200, FromMemory},
      {get_close("/heavy"), 200, Heavy},
      {get_close("/api/cheap"), 200, Cheap},
      {post("/echo", "abc"), 200, Cheap},
      {post("/crunch", "abc"), 200, Heavy},
      {get_close("/nowhere"), 404, Here},
      {post("/nowhere", "abc"), 404, Cheap},
      {post("/small", std::string(2000, 's')), 413, Cheap},
      {post("/sized", std::string(16, 's')), 200, Cheap},
      {post("/sized", std::string(17, 's')), 200, Heavy},
      {get_close("/items?n=10"), 200, Here},
      {get_close("/items?n=11"), 200, Heavy},
      {post("/save", std::string(16, 's')), 200, Write},
      {post("/save", ""), 200, Write},
      {post("/save", std::string(17, 's')), 200, Heavy},
  };
  for (const Case& c : cases) {
    const auto before = server.server().lane_counts();
    const auto got = answers(raw_exchange(server.port(), c.request));
    ASSERT_EQ(got.size(), 1u) << c.request;
    EXPECT_EQ(got[0].status, c.status) << c.request;
    const auto after = server.server().lane_counts();
    const std::size_t moved[] = {after.from_memory - before.from_memory, after.here - before.here,
                                 after.cheap - before.cheap, after.heavy - before.heavy,
                                 after.written - before.written};
    for (int w = FromMemory; w <= Write; ++w) EXPECT_EQ(moved[w], w == c.where ? 1u : 0u) << c.request << " lane " << w;
  }
}

// Every pool thread held by heavy work: a cheap route is answered on other connections meanwhile.
TEST(Transport, ACheapRouteDoesNotWaitBehindHeavyWork) {
  Gate gate;
  App app = latch_app(gate);
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  std::vector<int> heavy;
  for (unsigned i = 0; i < server.server().threads(); ++i) {
    heavy.push_back(connect_to(server.port()));
    send_all(heavy.back(), get_close("/latch?n=" + std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(heavy.size())));
  for (const char* d : {"2", "3", "4"}) {
    const auto got = answers(raw_exchange(server.port(), get_close(std::string("/cheap?d=") + d)));
    ASSERT_EQ(got.size(), 1u) << d;
    EXPECT_EQ(got[0].body, std::string("d=") + d);
  }
  release_held(gate, heavy, "latch");
}

// Every write thread held by a save waiting for the disk (on a latch here) and more saves queued:
// the cheap answers come meanwhile, a GET under /api/ on the cheap threads among them; the saves
// are all answered once the disk is done.
TEST(Transport, CheapAnswersComeWhileSavesWaitForTheDisk) {
  Gate gate;
  App app = test_app();
  app.routes().post("/api/save", [&gate](Request& r) {
    gate.pass();
    return Response::text("saved " + r.body, "text/plain");
  }).heavy().small_body(64).writes();
  app.routes().get("/api/version", [](Request&) { return Response::text("0.3.6", "text/plain"); });
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, [](const Request& r) { return r.method == "GET" && !r.path.starts_with("/api/"); });
  constexpr int SAVES = static_cast<int>(transport::WRITE_THREADS) + 4;
  std::vector<int> saves;
  for (int i = 0; i < SAVES; ++i) {
    saves.push_back(connect_to(server.port()));
    send_all(saves.back(), post("/api/save", std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(transport::WRITE_THREADS)));
  for (int round = 0; round < 3; ++round) {
    const auto version = answers(raw_exchange(server.port(), get_close("/api/version")));
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].body, "0.3.6");
    const auto page = answers(raw_exchange(server.port(), get_close("/cheap?d=" + std::to_string(round))));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].body, "d=" + std::to_string(round));
  }
  {
    std::lock_guard lock(gate.m);
    EXPECT_EQ(gate.waiting, static_cast<int>(transport::WRITE_THREADS)) << "no save answered before the disk";
  }
  gate.release();
  for (int i = 0; i < SAVES; ++i) {
    const auto got = answers(read_until_close(saves[static_cast<std::size_t>(i)]));
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0].body, "saved " + std::to_string(i));
    close(saves[static_cast<std::size_t>(i)]);
  }
  const auto counts = server.server().lane_counts();
  EXPECT_EQ(counts.written, static_cast<std::size_t>(SAVES));
  EXPECT_EQ(counts.cheap, 3u);
  EXPECT_EQ(counts.here, 3u);
}

// Every slot of the bound held on a latch and more heavy asks waiting: a cheap GET on a new
// connection, a cheap GET on a kept connection, a POST to a cheap /api/ route and a 404 each get
// their answer before the latch opens.
TEST(Transport, CheapAnswersComeWhileHeavyAnswersHoldEverySlot) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string body;
  };
  Gate gate;
  App app = latch_app(gate);
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  app.routes().post("/api/note", [](Request& r) { return Response::text("note " + r.body, "text/plain"); });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, [](const Request& r) { return r.method == "GET" && !r.path.starts_with("/api/"); });
  const int kept = connect_to(server.port());
  ASSERT_EQ(ask(kept, get_kept("/cheap?d=0")).body, "d=0");
  std::vector<int> heavy;
  for (int i = 0; i < 6; ++i) {
    heavy.push_back(connect_to(server.port()));
    send_all(heavy.back(), get_close("/latch?n=" + std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 4; }));
  const std::vector<Case> cases = {
      {"cheap GET, new connection", get_close("/cheap?d=1"), 200, "d=1"},
      {"POST to a cheap /api/ route", post("/api/note", "abc"), 200, "note abc"},
      {"no route", get_close("/nowhere"), 404, ""},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const auto got = answers(raw_exchange(server.port(), c.request));
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0].status, c.status) << c.what;
      if (c.status == 200) {
        EXPECT_EQ(got[0].body, c.body) << c.what;
      }
    }
    const Answer again = ask(kept, get_kept("/cheap?d=kept" + std::to_string(round)));
    EXPECT_EQ(again.status, 200) << "cheap GET, kept connection";
    EXPECT_EQ(again.body, "d=kept" + std::to_string(round)) << "cheap GET, kept connection";
  }
  {
    std::lock_guard lock(gate.m);
    EXPECT_EQ(gate.waiting, static_cast<int>(limits.threads));  // the heavy ones still within the bound
  }
  EXPECT_EQ(server.server().heavy_waiting(), 4u);
  release_held(gate, heavy, "latch");
  EXPECT_EQ(server.server().lane_counts().heavy, 6u);
  close(kept);
}

// The real application: 32 asks of a heavy route not asked before, held on a latch, then the
// cheap speed page on a new connection is answered before any of the 32 ends.
TEST(Transport, ACheapPageIsAnsweredBeforeAnyOf32HeavyAsksEnds) {
  Gate gate;
  std::atomic<int> ended{0};
  App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  app.routes().get("/latch", [&](Request& r) {
    gate.pass();
    ++ended;
    return Response::text("latch " + r.query.get_or("n", ""), "text/plain");
  }).heavy();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, werkkalk::application::page_or_static_file);
  std::vector<int> latched;
  for (int i = 0; i < 32; ++i) {
    latched.push_back(connect_to(server.port()));
    send_all(latched.back(), get_close("/latch?n=" + std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 32 - limits.threads; }));
  for (const char* query : {"diameter=50", "diameter=51"}) {
    const auto got = answers(raw_exchange(
        server.port(), "GET /drehzahl?material=1.0503&" + std::string(query) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(got.size(), 1u) << query;
    EXPECT_EQ(got[0].status, 200) << query;
    EXPECT_NE(got[0].body.find("<html"), std::string::npos) << query;
  }
  EXPECT_EQ(ended.load(), 0);
  gate.release();
  for (int i = 0; i < 32; ++i) {
    const auto got = answers(read_until_close(latched[i]));
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0].body, "latch " + std::to_string(i));
    close(latched[i]);
  }
}

// Asks of one heavy GET target at once, kept by the answer cache or not: its handler runs once and
// every ask gets the same bytes. An ask that differs in a header an answer depends on (its
// language) is made for itself.
TEST(Transport, AsksOfOneHeavyTargetAtOnceShareOneComputation) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    Gate gate;
    std::atomic<int> made{0};
    App app = test_app();
    Router& route = app.routes()
                        .get("/part.nc",
                             [&](Request& r) {
                               const int n = ++made;
                               gate.pass();
                               return Response::text("%\nO" + std::to_string(1000 + n) + " (" +
                                                         r.header("accept-language") + ")\nM30\n%\n",
                                                     "text/plain");
                             })
                        .heavy(Router::Share::ByTarget);
    if (kept) {
      route.cached();
      app.cache_answers([](const Request& r) { return std::optional<std::string>(r.header("accept-language")); });
    }
    Limits limits;
    limits.threads = 4;
    Running server(app, limits, any_get);
    const auto part = [&](const char* language) {
      const int fd = connect_to(server.port());
      send_all(fd, "GET /part.nc?d=8 HTTP/1.1\r\nHost: x\r\nAccept-Language: " + std::string(language) +
                       "\r\nConnection: close\r\n\r\n");
      return fd;
    };
    std::vector<int> same{part("de")};
    ASSERT_TRUE(gate.reached(1));
    for (int i = 0; i < 9; ++i) same.push_back(part("de"));
    const int other = part("en");
    ASSERT_TRUE(gate.reached(2));
    ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == 9; }));
    gate.release();
    for (const int fd : same) {
      const auto got = answers(read_until_close(fd));
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].body, "%\nO1001 (de)\nM30\n%\n");
      close(fd);
    }
    const auto got = answers(read_until_close(other));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "%\nO1002 (en)\nM30\n%\n");
    close(other);
    EXPECT_EQ(made.load(), 2);
    EXPECT_EQ(server.server().lane_counts().heavy, 2u);
  }
}

// A heavy route that does not ask to share computes for each ask, however many ask one target at
// once: a store's list asked right after a save must not get the one made before it.
TEST(Transport, AHeavyRouteWithoutAShareDeclarationComputesForEachAsk) {
  constexpr int ASKS = 6;
  Gate gate;
  std::atomic<int> made{0};
  App app = test_app();
  app.routes().get("/list", [&](Request&) {
    const int n = ++made;
    gate.pass();
    return Response::text("list " + std::to_string(n), "text/plain");
  }).heavy();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  std::vector<int> asks;
  for (int i = 0; i < ASKS; ++i) {
    asks.push_back(connect_to(server.port()));
    send_all(asks.back(), get_close("/list"));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == ASKS - limits.threads; }));
  gate.release();
  std::set<std::string> bodies;
  for (const int fd : asks) {
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u);
    bodies.insert(got[0].body);
    close(fd);
  }
  EXPECT_EQ(made.load(), ASKS);
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(ASKS));
  EXPECT_EQ(server.server().lane_counts().shared, 0u);
  EXPECT_EQ(server.server().lane_counts().heavy, static_cast<std::size_t>(ASKS));
}

// Client A's asks wait in its line, the last of one target T; client B, from another address,
// then asks T. B's ask keeps its own turn rather than taking the place of A's in A's line: T is
// made at B's turn, after one more of A's, and both get it; A's other asks follow.
TEST(Transport, AnAskJoiningAQueuedComputationKeepsItsOwnTurn) {
  MadeInOrder parts;
  Gate& gate = parts.gate;
  App app = test_app();
  parts.add_to(app, "/part.nc", "n", "part ", Router::Share::ByTarget);
  Limits limits;
  limits.threads = 1;
  Running server(app, limits, any_get);
  const auto part = [&](const char* from, const std::string& n) {
    const int fd = connect_from(from, server.port());
    EXPECT_GE(fd, 0) << from;
    send_all(fd, get_close("/part.nc?n=" + n));
    return fd;
  };
  std::vector<std::pair<int, std::string>> a_asks;
  a_asks.emplace_back(part("127.0.0.1", "a0"), "a0");
  ASSERT_TRUE(gate.reached(1));
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::string("a").append(std::to_string(i));
    a_asks.emplace_back(part("127.0.0.1", n), n);
    ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == static_cast<std::size_t>(i); }));
  }
  a_asks.emplace_back(part("127.0.0.1", "T"), "T");
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 9; }));
  const int b = part("127.0.0.2", "T");
  ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == 1; }));
  gate.release();
  const auto b_got = answers(read_until_close(b));
  close(b);
  ASSERT_EQ(b_got.size(), 1u);
  EXPECT_EQ(b_got[0].body, "part T");
  for (const auto& [fd, n] : a_asks) {
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u) << n;
    EXPECT_EQ(got[0].body, "part " + n);
    close(fd);
  }
  // T made once, at B's turn: before seven of A's eight other asks.
  EXPECT_EQ(parts.made(), std::vector<std::string>({"a0", "a1", "T", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
}

// A heavy ask waiting for room whose client has gone: not made, unless another ask waits for the
// same answer; then that one gets it, made once.
TEST(Transport, AHeavyAnswerIsMadeOnlyWhileSomeoneWaitsForIt) {
  struct Case {
    const char* what;
    bool second_stays;
    int made;
    std::size_t dropped;
  };
  const Case cases[] = {
      {"both clients gone", false, 0, 2},
      {"the first gone, the second waits", true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate gate;
    std::atomic<int> made{0};
    App app = latch_app(gate);
    app.routes().get("/part.nc", [&](Request&) {
      ++made;
      return Response::text("part", "text/plain");
    }).heavy(Router::Share::ByTarget);
    Limits limits;
    limits.threads = 1;
    Running server(app, limits, any_get);
    const int latched = connect_to(server.port());
    send_all(latched, get_close("/latch"));
    ASSERT_TRUE(gate.reached(1));
    const int first = connect_to(server.port());
    send_all(first, get_close("/part.nc"));
    ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 1; }));
    const int second = connect_to(server.port());
    send_all(second, get_close("/part.nc"));
    ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == 1; }));
    close(first);
    if (!c.second_stays) close(second);
    release_held(gate, {latched}, "latch");
    // The latch's answer and, when made, the part's.
    ASSERT_TRUE(becomes([&] {
      const auto l = server.server().lane_counts();
      return l.heavy == 1 + static_cast<std::size_t>(c.made) && l.dropped == c.dropped;
    }));
    if (c.second_stays) {
      const auto got = answers(read_until_close(second));
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].body, "part");
      close(second);
    }
    // A new ask after them is made.
    const auto fresh = answers(raw_exchange(server.port(), get_close("/part.nc?fresh")));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(made.load(), c.made + 1);
    EXPECT_EQ(server.server().lane_counts().dropped, c.dropped);
  }
}

// One client's many heavy asks do not make another client's one ask wait behind all of them.
TEST(Transport, HeavyAsksOfManyClientsTakeTurns) {
  MadeInOrder pockets;
  Gate& gate = pockets.gate;
  App app = test_app();
  pockets.add_to(app, "/pocket", "who", "", Router::Share::No);
  Limits limits;
  limits.threads = 1;
  Running server(app, limits, any_get);
  std::vector<std::pair<int, std::string>> asks;
  const auto pocket = [&](const char* from, const std::string& who) {
    const int fd = connect_from(from, server.port());
    ASSERT_GE(fd, 0) << from;
    send_all(fd, get_close("/pocket?who=" + who));
    asks.emplace_back(fd, who);
  };
  pocket("127.0.0.2", "a0");
  ASSERT_TRUE(gate.reached(1));
  for (int i = 1; i <= 8; ++i) pocket("127.0.0.2", std::string("a").append(std::to_string(i)));
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 8; }));
  pocket("127.0.0.3", "b0");
  ASSERT_TRUE(becomes([&] { return server.server().heavy_waiting() == 9; }));
  gate.release();
  for (const auto& [fd, who] : asks) {
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u) << who;
    EXPECT_EQ(got[0].body, who);
    close(fd);
  }
  const std::vector<std::string> order = pockets.made();
  ASSERT_EQ(order.size(), 10u);
  // b's one ask waits for one more of a's, not for all eight.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            std::vector<std::string>({"a0", "a1", "b0", "a2"}));
}

// A cheap route that blocks once on the reading thread: meanwhile that thread's other connections
// are served (another thread takes them over), the blocked answer still arrives whole, and the
// route stays where its declaration puts it: on the reading thread, no hand-off.
TEST(Transport, ACheapRouteThatBlocksHasItsReadingThreadCarriedOnAndStaysCheap) {
  Gate gate;
  App app = test_app();
  app.routes().get("/sometimes", [&](Request& r) {
    const std::string n = r.query.get_or("n", "");
    if (n == "block") gate.pass();
    return Response::text("n=" + n, "text/plain");
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  const int fd = connect_to(server.port());
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=1")).body, "n=1");
  send_all(fd, get_kept("/sometimes?n=block"));
  ASSERT_TRUE(gate.reached(1));
  for (int i = 0; i < 4; ++i) {  // on each I/O thread, the blocked one's included
    const auto health = answers(raw_exchange(server.port(), get_close("/health")));
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].status, 200);
    const auto other = answers(raw_exchange(server.port(), get_close("/sometimes?n=" + std::to_string(10 + i))));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].body, "n=" + std::to_string(10 + i));
  }
  {
    std::lock_guard lock(gate.m);
    EXPECT_FALSE(gate.open);
  }
  gate.release();
  const Answer blocked = ask(fd, "");
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body, "n=block");
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=4")).body, "n=4");
  EXPECT_EQ(server.server().handed_off(), 0u);
  close(fd);
}

// 64 connections asking a heavy route at once: the heavy answers made at once are at most as many
// as the pool has threads.
TEST(Transport, HeavyAnswersStayWithinThePoolsBound) {
  constexpr int CONNECTIONS = 64;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  App app = test_app();
  app.routes().get("/pocket", [&](Request&) {
    const int now = ++running;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    calculate(2ms);
    --running;
    return Response::text("big", "text/plain");
  }).heavy();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  std::vector<int> fds;
  for (int i = 0; i < CONNECTIONS; ++i) {
    fds.push_back(connect_to(server.port()));
    send_all(fds.back(), get_close("/pocket?n=" + std::to_string(i)));
  }
  for (int i = 0; i < CONNECTIONS; ++i) {
    // Heavy answers run below the I/O threads' priority: on a busy machine they may come late.
    const auto a = answers(read_until_close(fds[i], 120'000ms));
    ASSERT_EQ(a.size(), 1u) << i;
    EXPECT_EQ(a[0].body, "big") << i;
    close(fds[i]);
  }
  EXPECT_LE(most.load(), static_cast<int>(limits.threads));
  EXPECT_EQ(server.server().lane_counts().heavy, static_cast<std::size_t>(CONNECTIONS));
}

// Many heavy asks, some of one target, whose clients reset before, while or after they are made,
// beside clients that stay: those get their answers, the server goes on, and each session ends on
// its own I/O thread (what the ThreadSanitizer build of these tests checks).
TEST(Transport, ManyHeavyAsksWhoseClientsResetLeaveTheServerWhole) {
  App app = test_app();
  app.routes().get("/pocket", [](Request& r) {
    calculate(200us);
    return Response::text("pocket " + r.query.get_or("n", ""), "text/plain");
  }).heavy(Router::Share::ByTarget);
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<int, std::string>> staying;
    std::vector<int> going;
    for (int i = 0; i < 48; ++i) {
      // Every third ask is of one shared target.
      const std::string n = i % 3 == 0 ? "shared" : std::to_string(i);
      const int fd = connect_to(server.port());
      send_all(fd, get_close("/pocket?n=" + n));
      if (i % 2 == 0) {
        going.push_back(fd);
      } else {
        staying.emplace_back(fd, n);
      }
      if (i % 8 == 7) {
        for (const int g : going) reset(g);
        going.clear();
      }
    }
    for (const auto& [fd, n] : staying) {
      const auto got = answers(read_until_close(fd));
      ASSERT_EQ(got.size(), 1u) << n;
      EXPECT_EQ(got[0].body, "pocket " + n);
      close(fd);
    }
  }
  const auto health = answers(raw_exchange(server.port(), get_close("/health")));
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].status, 200);
}
