// The layer over a real socket: bodies, forms, caps and what the library would otherwise do.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "http/app.hpp"
#include "server.hpp"
#include "web/running.hpp"

using namespace werkkalk::http;
using werkkalk::testing::raw_exchange;
using werkkalk::testing::Running;

namespace {

// Builds an app that reports what it received. /echo lists query pairs, form pairs, files as
// [name, filename, size] and the body size. /upload refuses bodies over 1000 bytes itself, and
// /page answers HTML that sets two cookies. A middleware appends a comment to every HTML answer
// after the handler has built it.
App echo_app() {
  App app;
  app.routes().add("POST", "/echo", [](Request& r) {
    nlohmann::ordered_json j;
    j["query"] = nlohmann::ordered_json::array();
    for (const auto& [k, v] : r.query.pairs()) j["query"].push_back({k, v});
    j["form"] = nlohmann::ordered_json::array();
    // A value over 40 characters is shown as its length, so the 20000-byte form field comes back
    // as "20000".
    for (const auto& [k, v] : r.form.pairs()) j["form"].push_back({k, v.size() > 40 ? std::to_string(v.size()) : v});
    j["files"] = nlohmann::ordered_json::array();
    for (const auto& f : r.files) j["files"].push_back({f.name, f.filename, f.content.size()});
    j["body"] = r.body.size();
    return Response::json(j);
  });
  app.routes().post("/upload", [](Request& r) {
    // The route's own cap, checked in the handler after the whole body has been read: 1000 bytes
    // pass and 1001 are refused.
    if (r.body.size() > 1000) return Response::error("Die Datei ist zu groß (max. 1000 Bytes).", 413);
    return Response::json({{"bytes", r.body.size()}});
  });
  app.routes().get("/page", [](Request& r) {
    Response res = Response::html("<p>" + r.query.get_or("x", "") + "</p>");
    res.set_cookie({"a", "1", 10});
    res.set_cookie({"b", "2", 10});
    return res;
  });
  app.add_middleware([](Request& r, const Next& next) {
    // The handler runs first, so the body grows after it is built and its length has to be taken
    // again.
    Response res = next(r);
    if (res.is_html()) res.body += "<!-- längerer Text -->";
    return res;
  });
  return app;
}

}  // namespace

TEST(Transport, FormFieldsStayApartFromTheQueryAndHaveNo8KiBLimit) {
  App app = echo_app();
  Running server(app);
  auto cli = server.client();
  // The client sends the target as written, so "+" reaches the server and has to be decoded as a
  // space ("q r").
  cli.set_url_encode(false);
  const std::string big(20000, 'x');
  // The query and the form both have a key "a", and the two are expected not to mix.
  auto res = cli.Post("/echo?a=1&a=2&b=q+r", "a=form&big=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto j = nlohmann::ordered_json::parse(res->body);
  EXPECT_EQ(j["query"].dump(), R"([["a","1"],["a","2"],["b","q r"]])");
  EXPECT_EQ(j["form"].dump(), R"([["a","form"],["big","20000"]])");
}

TEST(Transport, MultipartFormsGiveFieldsAndFiles) {
  App app = echo_app();
  Running server(app);
  auto cli = server.client();
  // A part without a filename becomes a form field, and one with a filename becomes a file.
  httplib::MultipartFormDataItems items{{"dialect", "fanuc", "", ""},
                                        {"file", std::string(50000, 'G'), "teil.nc", "text/plain"}};
  auto res = cli.Post("/echo?x=1", items);
  ASSERT_TRUE(res);
  const auto j = nlohmann::ordered_json::parse(res->body);
  EXPECT_EQ(j["query"].dump(), R"([["x","1"]])");
  EXPECT_EQ(j["form"].dump(), R"([["dialect","fanuc"]])");
  EXPECT_EQ(j["files"].dump(), R"([["file","teil.nc",50000]])");
}

TEST(Transport, BodyCapsAnswer413WithJson) {
  App app = echo_app();
  Limits limits;
  limits.max_body = 100000;
  Running server(app, limits);
  auto cli = server.client();

  // A route's own smaller limit, with its own text.
  auto own = cli.Post("/upload", std::string(1001, 'a'), "application/octet-stream");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 413);
  EXPECT_EQ(own->body, R"({"error":"Die Datei ist zu groß (max. 1000 Bytes)."})");
  auto exact = cli.Post("/upload", std::string(1000, 'a'), "application/octet-stream");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->status, 200);

  // Above the server's cap: refused before the body is read.
  const std::string reply = raw_exchange(server.port(),
                                         "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                                         "Content-Length: 100001\r\nConnection: close\r\n\r\n" +
                                             std::string(100001, 'a'));
  // rfind with position 0 checks that the reply begins with the 413 status line.
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"error":"Die Anfrage ist zu groß."})"), std::string::npos) << reply;
}

TEST(Transport, RouteBodyCapsWinOverTheGlobalOne) {
  App app = echo_app();
  app.routes().post("/small", [](Request& r) { return Response::json({{"bytes", r.body.size()}}); })
      .body_limit(10, "Höchstens 10 Bytes.");
  app.routes().post("/large", [](Request& r) { return Response::json({{"bytes", r.body.size()}}); })
      .body_limit(300000);
  Limits limits;
  limits.max_body = 100000;
  Running server(app, limits);
  auto cli = server.client();
  struct Case {
    const char* path;
    std::size_t bytes;
    int status;
  };
  // /large passes above the global 100000 bytes and /small fails below it, while /echo has no cap
  // of its own and so falls back to the global one.
  for (const Case& c : {Case{"/small", 10, 200}, Case{"/small", 11, 413}, Case{"/large", 300000, 200},
                        Case{"/large", 300001, 413}, Case{"/echo", 100001, 413}}) {
    auto res = cli.Post(c.path, std::string(c.bytes, 'a'), "application/octet-stream");
    ASSERT_TRUE(res) << c.path << " " << c.bytes;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.bytes;
  }
  // A 50-byte file part plus the multipart framing is over 10 bytes, so the route's own message
  // comes back.
  auto multipart = cli.Post("/small", httplib::MultipartFormDataItems{{"f", std::string(50, 'x'), "a.nc", "text/plain"}});
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 413);
  EXPECT_EQ(multipart->body, R"({"error":"Höchstens 10 Bytes."})");

  // In process the same cap holds.
  Request req = Request::make("POST", "/small", {});
  req.body = std::string(11, 'a');
  // The cap also holds without a socket, when the app answers a request built in process.
  EXPECT_EQ(app.answer_copied(req).status, 413);
}

TEST(Transport, UriAndHeaderCaps) {
  App app = echo_app();
  Limits limits;
  limits.max_uri = 100;
  limits.max_header_count = 5;
  Running server(app, limits);
  auto cli = server.client();
  // A URI over max_uri gets 414, and more headers than max_header_count get 431.
  auto long_uri = cli.Get(("/page?x=" + std::string(200, 'a')).c_str());
  ASSERT_TRUE(long_uri);
  EXPECT_EQ(long_uri->status, 414);
  httplib::Headers many;
  for (int i = 0; i < 10; ++i) many.emplace("X-H" + std::to_string(i), "v");
  auto too_many = cli.Get("/page", many);
  ASSERT_TRUE(too_many);
  EXPECT_EQ(too_many->status, 431);
}

TEST(Transport, MiddlewareBodyGetsItsOwnLengthAndCookiesStaySeparate) {
  App app = echo_app();
  Running server(app);
  auto cli = server.client();
  auto res = cli.Get("/page?x=%C3%A4");
  ASSERT_TRUE(res);
  // "%C3%A4" is decoded to ä, and the middleware's text follows the handler's.
  EXPECT_EQ(res->body, "<p>ä</p><!-- längerer Text -->");
  // Content-Length has to count the bytes of the final body, middleware text and the two-byte ä
  // included.
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
  EXPECT_EQ(res->get_header_value_count("Set-Cookie"), 2u);
  auto missing = cli.Get("/none");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // An unknown route is answered with JSON as well.
  EXPECT_EQ(missing->get_header_value("Content-Type"), "application/json");
}

// The moment a burst has gone: the last open connection closing, and nothing before.
TEST(Server, TellsWhenTheLastConnectionHasClosed) {
  App app;
  app.routes().get("/x", [](Request&) { return Response::text("x", "text/plain"); });
  std::atomic<int> quiet{0};
  Server srv(app);
  // The callback counts each time the server reports that its last connection has closed.
  srv.when_freed([&quiet] { ++quiet; });
  const int port = srv.bind("127.0.0.1", 0);
  std::thread serving([&srv] { srv.listen(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto answered = [](int fd) {
    if (!werkkalk::testing::send_all(fd, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n")) return false;
    std::string got;
    char buf[512];
    // Reads until the end of the header is followed by the one-byte body "x".
    while (got.find("\r\n\r\nx") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.rfind("HTTP/1.1 200", 0) == 0;
  };
  auto wait_for = [&quiet](int n) {
    // Polls for up to about five seconds, because the callback runs on the server's side.
    for (int i = 0; i < 5000 && quiet < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return quiet.load();
  };
  const int a = werkkalk::testing::connect_to(port);
  const int b = werkkalk::testing::connect_to(port);
  ASSERT_TRUE(answered(a));
  ASSERT_TRUE(answered(b));
  // Closing a leaves b open, and c opens before b closes, so no close here leaves the server
  // without a connection.
  close(a);
  const int c = werkkalk::testing::connect_to(port);
  ASSERT_TRUE(answered(c));
  close(b);
  // Neither a nor b was the last: c is still open.
  const int e = werkkalk::testing::connect_to(port);
  ASSERT_TRUE(answered(e));
  EXPECT_EQ(quiet.load(), 0);
  close(c);
  close(e);
  // Only when c and e have both closed is no connection left: the first call.
  EXPECT_EQ(wait_for(1), 1);
  const int d = werkkalk::testing::connect_to(port);
  ASSERT_TRUE(answered(d));
  close(d);
  EXPECT_EQ(wait_for(2), 2);
  // The pause shows that no late extra call follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(quiet.load(), 2);
  srv.stop();
  serving.join();
}

// Many wakes in a burst give back once at once and once after the gap, never once each.
TEST(Server, MemoryReturnGathersWakesWithinItsGap) {
  std::atomic<int> rounds{0};
  {
    // Runs the callback on a wake, and gathers further wakes within one second into a single later
    // round.
    werkkalk::server::MemoryReturn memory([&rounds] { ++rounds; }, std::chrono::seconds(1));
    auto wait_for = [&rounds](int n) {
      for (int i = 0; i < 5000 && rounds < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return rounds.load();
    };
    // The first wake gives a round at once.
    memory.wake();
    ASSERT_EQ(wait_for(1), 1);
    // These wakes come within the gap, so none of them runs a round now; together they give one
    // round after the gap.
    for (int i = 0; i < 100; ++i) memory.wake();  // within the gap
    EXPECT_EQ(rounds.load(), 1);
    EXPECT_EQ(wait_for(2), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rounds.load(), 2);  // nothing woke it since
  }
  // Built without any wake and destroyed at the end of the test.
  werkkalk::server::MemoryReturn idle([&rounds] { ++rounds; });  // ends at once without a wake
}

// Memory goes back only once the server has been quiet for a moment: never while a request is in
// hand, and not until the last one ended `quiet` ago.
TEST(Server, MemoryReturnWaitsForAQuietMoment) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> rounds{0};
  std::mutex m;
  // Set to the time the last request ended; nullopt means a request is in hand.
  std::optional<Clock::time_point> idle;  // nullopt: a request in hand
  // A one-second gap, plus a quiet time of 100 ms that must pass after the last request before a
  // round may run.
  werkkalk::server::MemoryReturn memory([&rounds] { ++rounds; }, std::chrono::seconds(1), std::chrono::milliseconds(100));
  memory.watch([&] {
    std::lock_guard lock(m);
    return idle;
  });
  memory.wake();
  // For 400 ms a request is in hand, so the wake must not run a round.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(rounds.load(), 0);
  {
    std::lock_guard lock(m);
    // From now on, about 100 ms without a request allows the round.
    idle = Clock::now();
  }
  for (int i = 0; i < 5000 && rounds < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(rounds.load(), 1);
  // Drops the watcher, whose lambda holds m and idle by reference.
  memory.watch({});
}

// The server tells whether a request is in hand: from its complete header until its answer has gone.
TEST(Server, TellsWhetherARequestIsInHand) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  App app;
  // The handler blocks until the test sets `release`, which keeps the request in hand for as long
  // as the test needs.
  app.routes().get("/held", [&](Request&) {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return Response::text("h", "text/plain");
  });
  werkkalk::testing::Running server(app);
  // Before any connection the server reports a time since which it has been idle.
  ASSERT_TRUE(server.server().idle_since());
  const int fd = werkkalk::testing::connect_to(server.port());
  werkkalk::testing::send_all(fd, "GET /held HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  // While the handler blocks, the server has no idle time to report.
  EXPECT_FALSE(server.server().idle_since());
  // Taken before the handler is let go, so an idle time at or after it was marked once the answer
  // was done, not when the request came in.
  const auto before = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_NE(werkkalk::testing::read_until_close(fd).find("\r\n\r\nh"), std::string::npos);
  close(fd);
  std::optional<std::chrono::steady_clock::time_point> idle;
  // Polls until idle_since gives a time again, keeping that time in `idle`.
  for (int i = 0; i < 5000 && !(idle = server.server().idle_since()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(idle);
  EXPECT_GE(*idle, before);
}
