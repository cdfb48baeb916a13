/*
 * Checks how query_server_version reads a version from an HTTP server on the loopback fixture. It
 * returns the text of a string "version" field only when a 2xx answer holds one JSON object;
 * anything else gives an empty optional. Each test registers all its routes on the fixture's
 * server before calling start(). Then it queries them in turn with VERSION_TIMEOUT. The tests
 * cover which answers count, a port with nothing listening, and the time-out that applies
 * separately to the head and to the body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "loopback.hpp"
#include "sidecar.hpp"

using namespace werkkalk::desktop;
using namespace std::chrono_literals;

// The string comes back verbatim, with no trimming and no stripping of a leading v ("0.3.6 " and
// "v0.3.6" stay as they are). Any 2xx counts, as 201 shows. A number, an array, HTML, a missing
// key, trailing text after the object, or a 3xx, 4xx or 5xx status each give nullopt.
TEST(VersionCheck, OnlyATextVersionInA2xxJsonObjectCounts) {
  fixture::Loopback lb;
  struct Case {
    const char* path;
    int status;
    const char* body;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"/same", 200, R"({"version": "0.3.6", "downloads": {}})", "0.3.6"},
      {"/older", 200, R"({"version":"0.3.5"})", "0.3.5"},
      {"/v", 200, R"({"version":"v0.3.6"})", "v0.3.6"},
      {"/blank", 200, R"({"version":"0.3.6 "})", "0.3.6 "},
      {"/created", 201, R"({"version":"0.3.6"})", "0.3.6"},
      {"/number", 200, R"({"version": 0.36})", std::nullopt},
      {"/array", 200, R"(["0.3.6"])", std::nullopt},
      {"/html", 200, "<html>0.3.6</html>", std::nullopt},
      {"/missing", 200, R"({"ver":"0.3.6"})", std::nullopt},
      {"/trailing", 200, R"({"version":"0.3.6"} x)", std::nullopt},
      {"/notfound", 404, R"({"version":"0.3.6"})", std::nullopt},
      {"/error", 500, R"({"version":"0.3.6"})", std::nullopt},
      {"/redirect", 302, R"({"version":"0.3.6"})", std::nullopt},
  };
  // Every route is added before start(), because the loop below only queries.
  for (const auto& c : cases) {
    lb.server.Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
  }
  lb.start();
  for (const auto& c : cases) EXPECT_EQ(query_server_version(lb.url(c.path), VERSION_TIMEOUT), c.version) << c.path;
}

TEST(VersionCheck, NothingListeningCountsAsNoAnswer) {
  int port;
  {
    fixture::Loopback gone;
    // The port comes from a Loopback that is destroyed at the end of this block, so nothing is
    // listening on it when the query runs.
    port = gone.port();
  }
  EXPECT_FALSE(query_server_version("http://127.0.0.1:" + std::to_string(port) + "/api/version", VERSION_TIMEOUT));
}

// The head and the body each get the time-out: a head after 350 ms and the body 350 ms later still
// count although together they pass it; a head that takes too long or a body that stalls do not.
TEST(VersionCheck, HeadAndBodyEachGetTheTimeOut) {
  fixture::Loopback lb;
  // The returned handler waits `head` before the headers go out. It then sends the first half of
  // the JSON object, waits `body`, and finishes it.
  auto slow = [](std::chrono::milliseconds head, std::chrono::milliseconds body) {
    return [head, body](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(head);
      res.set_chunked_content_provider("application/json", [body](size_t, httplib::DataSink& sink) {
        sink.write("{\"version\":", 11);
        std::this_thread::sleep_for(body);
        sink.write("\"0.3.6\"}", 8);
        sink.done();
        return true;
      });
    };
  };
  lb.server.Get("/each-in-time", slow(350ms, 350ms));
  lb.server.Get("/body-stalls", slow(0ms, 3000ms));
  lb.server.Get("/slow-head", slow(3000ms, 0ms));
  lb.start();
  EXPECT_EQ(query_server_version(lb.url("/each-in-time"), VERSION_TIMEOUT), "0.3.6");
  for (const char* path : {"/body-stalls", "/slow-head"}) {
    // Both refusals must end within 2500 ms, well short of the 3000 ms sleeps, which shows the
    // client gave up on its own time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(query_server_version(lb.url(path), VERSION_TIMEOUT)) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << path;
  }
  lb.stop();
}
