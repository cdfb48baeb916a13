// JSON bodies are sized up before they are parsed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "application.hpp"
#include "routes/nc_assist_pages.hpp"
#include "routes/store_pages.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

namespace {

// `head`, then `item` repeated (comma-separated) until the whole is about `size` bytes, then `tail`.
std::string repeated(std::string_view head, std::string_view item, std::string_view tail, std::size_t size) {
  std::string out(head);
  out.reserve(size + tail.size());
  while (out.size() + item.size() + 1 + tail.size() <= size) {
    if (out.size() > head.size()) out += ',';
    out += item;
  }
  return out + std::string(tail);
}

// These interfaces are heavy: on a busy machine their answers, below the I/O threads' priority,
// may take long to begin.
constexpr std::chrono::milliseconds HEAVY_WAIT{120'000};

Answer post_json(int port, std::string_view path, const std::string& body) {
  const auto got = answers(raw_exchange(port, std::string("POST ") + std::string(path) +
                                                  " HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nOrigin: http://127.0.0.1:9200\r\n"
                                                  "Connection: close\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                                    HEAVY_WAIT));
  return got.size() == 1 ? got[0] : Answer{0, "", ""};
}

// The desktop's access rules for the store interfaces while a test runs.
struct DesktopAccess {
  DesktopAccess() {
    werkkalk::routes::AccessRules r;
    r.desktop = true;
    werkkalk::routes::set_access_rules(r);
  }
  ~DesktopAccess() { werkkalk::routes::set_access_rules(std::nullopt); }
};

// A CAD drawing of `lines` imported lines with four-decimal coordinates and `drills` points.
std::string drawing(std::size_t lines, std::size_t drills) {
  std::string out = R"({"contour":[)";
  char item[160];
  for (std::size_t i = 0; i < lines; ++i) {
    const double x = 100 + 0.0123 * static_cast<double>(i), y = 50 + 0.0456 * static_cast<double>(i);
    std::snprintf(item, sizeof item, R"(%s{"type":"line","x1":%.4f,"y1":%.4f,"x2":%.4f,"y2":%.4f})", i ? "," : "",
                  x, y, x + 0.0123, y + 0.0456);
    out += item;
  }
  out += R"(],"drills":[)";
  for (std::size_t i = 0; i < drills; ++i) {
    std::snprintf(item, sizeof item, R"(%s{"x":%zu.25,"y":-%zu.5})", i ? "," : "", i % 300, i % 200);
    out += item;
  }
  return out + R"(],"params":{"depth":2,"ap":2,"comp":"left"}})";
}

}  // namespace

// Bodies of many tiny values, lists and deep nesting are refused from their bytes, before a
// document is built, on every interface that reads JSON and right up to each one's cap.
TEST(Transport, JsonBodiesAreRefusedByTheirShapeBeforeTheyAreParsed) {
  const App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  Running server(app);
  const DesktopAccess desktop;
  constexpr std::size_t STORE_CAP = std::size_t{16} << 20;  // program, machine check and journal program
  constexpr std::size_t NC_CAP = 10'000'000;
  const char* const NOT_OBJECT = "Der Inhalt muss ein JSON-Objekt sein.";
  const char* const TOO_MANY = "Der Inhalt hat zu viele Einträge.";
  const char* const TOO_DEEP = "Der Inhalt ist zu tief verschachtelt.";
  struct Case {
    const char* path;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      // A list is no body of ours, whatever it holds and however it ends.
      {"/api/programs/save", repeated("[", "0", "]", STORE_CAP), NOT_OBJECT},
      {"/api/programs/save", repeated("[", "{}", "]", STORE_CAP), NOT_OBJECT},
      {"/api/journal/program", repeated("[", "\"\"", "]", STORE_CAP), NOT_OBJECT},
      {"/api/machines/check", "\xEF\xBB\xBF \r\n\t" + repeated("[", "0", "", STORE_CAP - 8), NOT_OBJECT},
      {"/api/tools/save", "[{\"name\":\"Fräser\"}]", NOT_OBJECT},
      {"/api/nc/explain", repeated("[", "0", "]", NC_CAP), NOT_OBJECT},
      {"/api/cadnc/generate", repeated(" [", "{}", "]", NC_CAP), NOT_OBJECT},
      // The same values inside an object: too many of them, or too large a document.
      {"/api/programs/save", repeated(R"({"name":"P","code":[)", "0", "]}", STORE_CAP), TOO_MANY},
      {"/api/programs/save", repeated(R"({"name":"P","code":[)", "{}", "]}", STORE_CAP), TOO_MANY},
      {"/api/journal/program", repeated(R"({"id":1,"text":[)", "\"\"", "]}", STORE_CAP), TOO_MANY},
      {"/api/machines/check", repeated(R"({"code":[)", "[]", "]}", STORE_CAP), TOO_MANY},
      {"/api/nc/tools", repeated(R"({"code":[)", "0", "]}", NC_CAP), TOO_MANY},
      {"/api/nc/apply", repeated(R"({"edits":{"X":1},"x":[)", "\"\"", "]}", NC_CAP), TOO_MANY},
      {"/api/cadnc/generate", repeated(R"({"contour":[)", "{}", "]}", NC_CAP), TOO_MANY},
      {"/api/cadnc/generate", repeated(R"({"drills":[)", "{\"\":0}", "]}", NC_CAP), TOO_MANY},
      // Texts of 16 bytes and more get a block of their own: counted by their length.
      {"/api/nc/export", repeated(R"({"code":[)", "\"G1 X1 Y1 Z1 F100\"", "]}", NC_CAP), TOO_MANY},
      // Objects of a few members: fewer values than a body may hold, but too large a document.
      {"/api/programs/save", repeated(R"({"x":[)", R"({"a":0,"b":0,"c":0,"d":0})", "]}", STORE_CAP), TOO_MANY},
      {"/api/tools/save", repeated("{", "\"k\":0", "}", 1 << 20), TOO_MANY},
      {"/api/programs/save", std::string(100, '{') + std::string(100, '}'), TOO_DEEP},
      {"/api/nc/explain", "{\"a\":" + std::string(10000, '[') + "0", TOO_DEEP},
  };
  for (const Case& c : cases) {
    const Answer a = post_json(server.port(), c.path, c.body);
    EXPECT_EQ(a.status, 400) << c.path << " " << c.body.substr(0, 40);
    EXPECT_EQ(a.body, nlohmann::ordered_json({{"error", c.error}}).dump()) << c.path << " " << c.body.substr(0, 40);
    EXPECT_NE(a.head.find("access-control-allow-origin: http://127.0.0.1:9200\r\n"), std::string::npos) << c.path;
  }

  // What the interfaces really take is read as before: the largest drawing an import gives with
  // points drilled beside it, a whole program of 16 MiB, a list of a million numbers.
  const std::string large = drawing(werkkalk::routes::CADNC_MAX_LINES, 500);
  EXPECT_EQ(werkkalk::routes::json_body_refusal(large), std::nullopt);
  const Answer cad = post_json(server.port(), "/api/cadnc/generate", drawing(2000, 500));
  EXPECT_EQ(cad.status, 200) << cad.body.substr(0, 200);
  EXPECT_NE(cad.body.find("G41"), std::string::npos);
  const std::string program = repeated(R"({"name":"P","code":")", "G1 X1", "\"}", STORE_CAP);
  EXPECT_EQ(werkkalk::routes::json_body_refusal(program), std::nullopt);
  // The object, the code, the list and its numbers: exactly as many values as a body may hold.
  const auto numbers = [](std::size_t n) {
    std::string out = R"({"code":"T1 M6\nT2 M6","x":[0)";
    for (std::size_t i = 1; i < n; ++i) out += ",0";
    return out + "]}";
  };
  const Answer tools = post_json(server.port(), "/api/nc/tools", numbers(werkkalk::routes::MAX_JSON_VALUES - 3));
  EXPECT_EQ(tools.status, 200) << tools.body;
  EXPECT_EQ(tools.body, R"({"tools":[{"tnr":"1","name":""},{"tnr":"2","name":""}]})");
  const Answer one_more = post_json(server.port(), "/api/nc/tools", numbers(werkkalk::routes::MAX_JSON_VALUES - 2));
  EXPECT_EQ(one_more.body, nlohmann::ordered_json({{"error", TOO_MANY}}).dump());
}
