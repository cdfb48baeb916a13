/*
 * Tests the HTTP layer on its own: route matching with parameters and path tails, middleware
 * order, failing handlers, the host check, static file mounting, cookies, redirects and download
 * names. Most tests build a fresh App, register routes or middleware, and drive it through
 * answer_copied with table-driven cases, so each case states the method, target and expected
 * status or body. The static mount test writes a throwaway file tree under the temp directory and
 * removes it at the end.
 */
#include "http/app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/media_types.hpp"

using namespace werkkalk::http;
namespace fs = std::filesystem;

namespace {

// Builds a GET request and answers it with answer_copied, so the whole body comes back in
// res.body.
Response get(const App& app, const std::string& target, Headers h = {}) {
  Request r = Request::make("GET", target, std::move(h));
  return app.answer_copied(r);
}

}  // namespace

TEST(Router, FirstRegisteredRouteWinsWithParamsAndTails) {
  App app;
  auto echo = [](std::string tag) {
    return [tag](Request& r) {
      std::string s = tag;
      for (const auto& [k, v] : r.path_params) s += " " + k + "=" + v;
      return Response::text(s, "text/plain");
    };
  };
  // "/hub/special" is registered after this pattern, so the case for it expects "hub
  // name=special": the first route that matches wins and the later one is never reached.
  app.routes().get("/hub/{name}", echo("hub"));
  app.routes().get("/hub/special", echo("never"));
  // A {rest:path} tail may hold slashes and may be empty: "/api/tools/" gives rest="" and
  // "/api/tools/3/photos" gives rest="3/photos".
  app.routes().options("/api/tools/{rest:path}", echo("preflight"));
  app.routes().get("/files/{dir}/x/{file:path}", echo("file"));
  app.routes().get("/plain", echo("plain"));
  Router more;
  more.post("/more/{id}", echo("more"));
  app.include(more);  // matched after the routes above, by the same rules
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  // A path that matches some route but not for this method gives 405 (GET on the OPTIONS-only
  // tail, POST on /plain), while no matching path gives 404; HEAD is answered by the GET route.
  const Case cases[] = {
      {"GET", "/hub/fraesen?x=1", 200, "hub name=fraesen"},
      {"GET", "/hub/special", 200, "hub name=special"},
      {"GET", "/hub/", 404, nullptr},
      {"GET", "/hub/a/b", 404, nullptr},
      {"OPTIONS", "/api/tools/", 200, "preflight rest="},
      {"OPTIONS", "/api/tools/3/photos", 200, "preflight rest=3/photos"},
      {"GET", "/api/tools/3", 405, nullptr},
      {"GET", "/files/d/x/a/b.txt", 200, "file dir=d file=a/b.txt"},
      {"HEAD", "/hub/x", 200, "hub name=x"},
      {"GET", "/nowhere", 404, nullptr},
      {"GET", "/plain", 200, "plain"},
      {"GET", "/plain?x=1", 200, "plain"},
      {"GET", "/plainer", 404, nullptr},
      {"GET", "/plain/", 404, nullptr},
      {"POST", "/plain", 405, nullptr},
      {"POST", "/more/7", 200, "more id=7"},
      {"GET", "/more/7", 405, nullptr},
      {"POST", "/more/", 404, nullptr},
  };
  for (const Case& c : cases) {
    Request r = Request::make(c.method, c.target);
    const Response res = app.answer_copied(r);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    if (c.body) {
      EXPECT_EQ(res.body, c.body) << c.target;
    }
  }
  // Unmatched paths get a JSON detail body rather than an empty one.
  EXPECT_EQ(get(app, "/nowhere").body, R"({"detail":"Not Found"})");
  // Patterns are checked when registered: they must start with '/', and a path tail must be the
  // last segment, else invalid_argument.
  EXPECT_THROW(Router().get("no-slash", echo("x")), std::invalid_argument);
  EXPECT_THROW(Router().get("/a/{rest:path}/b", echo("x")), std::invalid_argument);
}

TEST(Middleware, RunsInDeclaredOrderAndCanReplaceTheBody) {
  App app;
  for (const char* tag : {"1", "2", "3"}) {
    const std::string t = tag;
    // Each of these three appends its tag to the request body before calling next and to the
    // response body after, so tags go in as 1,2,3 and come back as 3,2,1.
    app.add_middleware([t](Request& r, const Next& next) {
      r.body += t;
      Response res = next(r);
      res.body += t;
      return res;
    });
  }
  // Registered last, so it runs innermost: for /block it answers without calling next, yet the
  // three outer layers still wrap its answer, giving "123block321".
  app.add_middleware([](Request& r, const Next& next) {
    if (r.path == "/block") return Response::text(r.body + "block", "text/plain");
    return next(r);
  });
  app.routes().get("/test", [](Request& r) { return Response::text(r.body + "test", "text/plain"); });
  EXPECT_EQ(get(app, "/test").body, "123test321");
  EXPECT_EQ(get(app, "/block").body, "123block321");
}

TEST(App, FailingHandlerGivesJson500NotACrash) {
  App app;
  // The exception must be turned into a JSON 500 answer instead of escaping answer_copied.
  app.routes().get("/boom", [](Request&) -> Response { throw std::runtime_error("kaputt"); });
  const Response res = get(app, "/boom");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.content_type(), "application/json");
}

TEST(App, HostCheckRefusesForeignHosts) {
  App app;
  app.set_allowed_hosts({"127.0.0.1:9200", "localhost:9200"});
  app.routes().get("/health", [](Request&) { return Response::json({{"status", "ok"}}); });
  struct Case {
    const char* host;
    int status;
  };
  const Case cases[] = {{"127.0.0.1:9200", 200}, {"LOCALHOST:9200", 200}, {"evil.example:9200", 400},
                        {"127.0.0.1", 400},      {"localhost:9201", 400}, {nullptr, 400}};
  for (const Case& c : cases) {
    Headers h;
    if (c.host) h.add("Host", c.host);
    EXPECT_EQ(get(app, "/health", h).status, c.status) << (c.host ? c.host : "(none)");
  }
}

TEST(StaticMount, ServesFilesWithMediaTypesAndNothingOutside) {
  // The process id in the name keeps parallel runs from sharing one directory.
  const fs::path root = fs::temp_directory_path() / ("wk-static-" + std::to_string(::getpid()));
  fs::create_directories(root / "static" / "img");
  std::ofstream(root / "static" / "style.css") << "body{}";
  std::ofstream(root / "static" / "img" / "a.PNG") << "png";
  std::ofstream(root / "static" / "app.webmanifest") << "{}";
  std::ofstream(root / "secret.txt") << "secret";
  // A link inside the mount that points back to the root: reaching secret.txt through it must
  // still give 404.
  fs::create_directory_symlink(root, root / "static" / "link");
  media_types::register_type(".webmanifest", "application/manifest+json");

  App app;
  app.mount_static("/static", root / "static");
  // The mount serves only paths below /static, so "/static" itself reaches this route.
  app.routes().get("/static", [](Request&) { return Response::text("route", "text/plain"); });
  struct Case {
    const char* target;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"/static/style.css", 200, "text/css; charset=utf-8"},
      {"/static/img/a.PNG", 200, "image/png"},
      {"/static/app.webmanifest", 200, "application/manifest+json"},
      {"/static/%73tyle.css", 200, "text/css; charset=utf-8"},
      {"/static/../secret.txt", 404, nullptr},
      {"/static/%2e%2e/secret.txt", 404, nullptr},
      {"/static/img/../../secret.txt", 404, nullptr},
      {"/static/link/secret.txt", 404, nullptr},
      {"/static/img", 404, nullptr},
      {"/static/missing.js", 404, nullptr},
      {"/static", 200, "text/plain"},
  };
  for (const Case& c : cases) {
    const Response res = get(app, c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    if (c.type) {
      EXPECT_EQ(res.content_type(), c.type) << c.target;
    }
  }
  fs::remove_all(root);
}

// The redirect percent-encodes the space and the two UTF-8 bytes of "ä". In the download name,
// quote, CR and LF each become '_', and "ä" becomes a single '_', while filename* carries the
// exact bytes percent-encoded. For a repeated cookie name the later value wins.
TEST(Response, CookiesRedirectsAndDownloads) {
  Cookie c{"brisvel_lang", "en", 31536000};
  EXPECT_EQ(format_set_cookie(c), "brisvel_lang=en; Max-Age=31536000; Path=/; SameSite=lax");
  EXPECT_EQ(Response::redirect("/a b?x=ä").headers.value("location"), "/a%20b?x=%C3%A4");
  EXPECT_EQ(content_disposition("Welle 1.nc"), "attachment; filename=\"Welle 1.nc\"");
  EXPECT_EQ(content_disposition("Flansch\"\r\nX: ä.nc"),
            "attachment; filename=\"Flansch___X: _.nc\"; filename*=UTF-8''Flansch%22%0D%0AX%3A%20%C3%A4.nc");
  Request r = Request::make("GET", "/", Headers{});
  r.headers.add("Cookie", "a=1; brisvel_unit=imperial; a=2");
  EXPECT_EQ(r.cookie("a"), "2");
  EXPECT_EQ(r.cookie("brisvel_unit"), "imperial");
  EXPECT_FALSE(r.cookie("b"));
}

TEST(Response, DownloadNamesFitAFileSystem) {
  struct Case {
    std::string name;
    std::size_t max;
    std::string capped;
  };
  // Names are cut to max bytes keeping the extension: 300 'a' plus ".dxf" at 255 leaves 251 'a'.
  // "Flanschä.nc" is 12 bytes; cutting one would split "ä", so the whole character goes. An
  // extension too long for the limit is dropped and the name simply cut.
  const Case cases[] = {
      {"Welle.nc", 255, "Welle.nc"},
      {std::string(300, 'a') + ".dxf", 255, std::string(251, 'a') + ".dxf"},
      {"Flanschä.nc", 11, "Flansch.nc"},  // "ä" would be cut in half
      {"abcdefghij", 4, "abcd"},
      {"abc." + std::string(40, 'x'), 10, "abc.xxxxxx"},  // no extension worth keeping
  };
  for (const Case& c : cases) EXPECT_EQ(cap_file_name(c.name, c.max), c.capped) << c.name;
  // content_disposition caps the name at 255 bytes too: 200 'a' + 52 'b' + ".nc" = 255.
  const std::string header = content_disposition(std::string(200, 'a') + std::string(100, 'b') + ".nc");
  EXPECT_EQ(header, "attachment; filename=\"" + std::string(200, 'a') + std::string(52, 'b') + ".nc\"");
}
