// The transport against raw sockets: slow and silent clients, body framing and caps,
// keep-alive and pipelining, and the headers every answer carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "application.hpp"
#include "http/multipart.hpp"
#include "http/query.hpp"
#include "http/transport/lanes.hpp"
#include "http/transport/transport.hpp"
#include "web/running.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace std::chrono_literals;

namespace {

App test_app() {
  App app;
  app.routes().get("/health", [](Request&) { return Response::json({{"status", "ok"}}); }).quick();
  app.routes().get("/page", [](Request& r) { return Response::html("<p>" + r.query.get_or("x", "") + "</p>"); });
  app.routes().post("/echo", [](Request& r) {
    return Response::json({{"bytes", r.body.size()}, {"head", r.body.substr(0, 8)}});
  });
  app.routes().post("/small", [](Request& r) { return Response::json({{"bytes", r.body.size()}}); })
      .body_limit(1000, "Höchstens 1000 Bytes.");
  return app;
}

// The answers in `raw`, split by their Content-Length: status and body of each.
struct Answer {
  int status;
  std::string head;
  std::string body;
};
std::vector<Answer> answers(std::string_view raw, int head_request = -1) {
  std::vector<Answer> out;
  while (!raw.empty()) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos || raw.substr(0, 9) != "HTTP/1.1 ") break;
    Answer a;
    a.status = std::stoi(std::string(raw.substr(9, 3)));
    a.head = std::string(raw.substr(0, end + 2));
    std::size_t length = 0;
    const std::size_t cl = a.head.find("content-length: ");
    if (cl != std::string::npos) length = std::stoul(a.head.substr(cl + 16));
    raw.remove_prefix(end + 4);
    if (a.status == 100) {
      out.push_back(a);
      continue;
    }
    if (static_cast<int>(out.size()) == head_request) length = 0;
    a.body = std::string(raw.substr(0, length));
    raw.remove_prefix(std::min(length, raw.size()));
    out.push_back(std::move(a));
  }
  return out;
}

std::string chunked(std::size_t total, std::size_t chunk) {
  std::string out;
  char size_line[32];
  for (std::size_t sent = 0; sent < total; sent += chunk) {
    const std::size_t n = std::min(chunk, total - sent);
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    out += size_line;
    out.append(n, 'c');
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// True when the server has closed `fd` (EOF or reset) within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
  (void)read_until_close(fd, wait);
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return read(fd, &c, 1) <= 0;
}

// Clients that ask for each of `targets` in turn, each once the answer before has begun to
// arrive and 150 ms more have passed, and take nothing until `meanwhile` has run: whether each
// then got its answer of `size` bytes whole. The answers wait in the order they were asked for,
// however slowly a loaded machine makes them.
std::vector<bool> silent_readers(int port, const std::vector<std::string>& targets, std::size_t size,
                                 const std::function<void()>& meanwhile) {
  std::vector<int> silent;
  for (const std::string& target : targets) {
    silent.push_back(connect_to(port));
    send_all(silent.back(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    pollfd begun{silent.back(), POLLIN, 0};
    poll(&begun, 1, 10'000);
    std::this_thread::sleep_for(150ms);
  }
  meanwhile();
  std::vector<bool> whole;
  for (const int fd : silent) {
    const auto got = answers(read_until_close(fd));
    whole.push_back(got.size() == 1 && got[0].body.size() == size);
    close(fd);
  }
  return whole;
}

// The test application with /big answering `big`.
App big_app(const std::string& big) {
  App app = test_app();
  app.routes().get("/big", [&big](Request&) { return Response::text(big, "text/plain"); });
  return app;
}

// Over a budget of two answers, of five clients that took nothing the first kept its answer (the
// second too, unless a reader beside them needed its room) and the three after them were cut:
// until its window opens, a slow reader that came first cannot be told from a newer client that
// never reads.
void expect_newest_cut(const std::vector<bool>& whole) {
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_TRUE(whole[0]);
  EXPECT_EQ(std::vector<bool>(whole.begin() + 2, whole.end()), std::vector<bool>(3, false));
}

}  // namespace

TEST(Transport, IdleAndDrippingClientsCostASocketOnly) {
  App app = test_app();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits);
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(server.port()));
  std::vector<int> dripping;
  for (int i = 0; i < 20; ++i) {
    dripping.push_back(connect_to(server.port()));
    send_all(dripping.back(), "GET /health HTTP/1.1\r\nHo");
  }
  // With two workers and 220 stalled connections, fresh clients are still answered, repeatedly.
  for (int round = 0; round < 3; ++round) {
    for (const int fd : dripping) send_all(fd, "s");
    auto cli = server.client();
    cli.set_connection_timeout(2);
    cli.set_read_timeout(2);
    auto res = cli.Get("/health");
    ASSERT_TRUE(res) << round;
    EXPECT_EQ(res->status, 200);
  }
  for (const int fd : idle) close(fd);
  for (const int fd : dripping) close(fd);
}

TEST(Transport, IdleAndHeaderTimeOutsCloseTheConnection) {
  App app = test_app();
  Limits limits;
  limits.idle_timeout = 300ms;
  limits.header_timeout = 400ms;
  Running server(app, limits);

  const int silent = connect_to(server.port());
  EXPECT_TRUE(closed_within(silent, 3000ms));
  close(silent);

  // One byte every 50 ms would never end a header; the header time-out ends the connection.
  const int drip = connect_to(server.port());
  const std::string request = "GET /health HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'p');
  bool cut = false;
  for (char c : request) {
    if (!send_all(drip, std::string_view(&c, 1))) {
      cut = true;
      break;
    }
    pollfd p{drip, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char b;
      if (read(drip, &b, 1) <= 0) {
        cut = true;
        break;
      }
    }
  }
  EXPECT_TRUE(cut);
  close(drip);

  // A keep-alive connection is closed after its idle time, not after a request count.
  const int kept = connect_to(server.port());
  send_all(kept, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(closed_within(kept, 3000ms));
  close(kept);
}

TEST(Transport, ABodyThatStopsIsCutAndOneThatKeepsComingIsRead) {
  App app = test_app();
  Limits limits;
  limits.body_timeout = 300ms;
  limits.threads = 2;
  Running server(app, limits);

  const int stalled = connect_to(server.port());
  send_all(stalled, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhello");
  EXPECT_TRUE(closed_within(stalled, 3000ms));
  close(stalled);

  // Each piece within the time-out, the whole body well beyond it.
  const int slow = connect_to(server.port());
  send_all(slow, "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 10\r\n\r\n");
  for (char c : std::string("0123456789")) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(send_all(slow, std::string_view(&c, 1)));
  }
  const auto got = answers(read_until_close(slow));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"bytes":10,"head":"01234567"})");
  close(slow);
}

// Connections spread over the workers; each is answered in order while the others run.
TEST(Transport, ManyConnectionsAtOnceAreEachAnsweredInOrder) {
  App app = test_app();
  Limits limits;
  limits.threads = 3;
  Running server(app, limits);
  std::vector<std::thread> clients;
  std::vector<std::string> replies(12);
  for (std::size_t c = 0; c < replies.size(); ++c) {
    clients.emplace_back([&, c] {
      std::string requests;
      for (int i = 0; i < 20; ++i)
        requests += "GET /page?x=" + std::to_string(c * 100 + static_cast<std::size_t>(i)) + " HTTP/1.1\r\nHost: x\r\n\r\n";
      requests += "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
      replies[c] = raw_exchange(server.port(), requests);
    });
  }
  for (std::thread& t : clients) t.join();
  for (std::size_t c = 0; c < replies.size(); ++c) {
    const auto got = answers(replies[c]);
    ASSERT_EQ(got.size(), 21u) << c;
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(got[static_cast<std::size_t>(i)].body, "<p>" + std::to_string(c * 100 + static_cast<std::size_t>(i)) + "</p>");
  }
}

// An answer larger than the socket takes at once, to a client that reads it slowly, arrives whole
// and the connection serves the next request.
TEST(Transport, AnswersLargerThanTheSocketBufferArriveWhole) {
  std::string big(6'000'000, ' ');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  App app = test_app();
  app.routes().get("/big", [&big](Request&) { return Response::text(big, "text/plain"); });
  Running server(app);
  const int fd = connect_to(server.port());
  send_all(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /page?x=2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(200ms);
  const auto got = answers(read_until_close(fd));
  close(fd);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].body == big);
  EXPECT_EQ(got[1].body, "<p>2</p>");
}

TEST(Transport, KeepAliveHasNoSmallRequestCapAndPipelinedRequestsAnswerInOrder) {
  App app = test_app();
  Running server(app);
  const int fd = connect_to(server.port());
  for (int i = 0; i < 50; ++i) {
    const std::string x = std::to_string(i);
    ASSERT_TRUE(send_all(fd, "GET /page?x=" + x + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string got;
    char buf[4096];
    while (got.find("</p>") == std::string::npos) {
      const ssize_t n = read(fd, buf, sizeof buf);
      ASSERT_GT(n, 0) << "request " << i;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(got.find("<p>" + x + "</p>"), std::string::npos);
    EXPECT_EQ(got.find("connection: close"), std::string::npos);
  }
  close(fd);

  const std::string pipelined =
      "GET /page?x=1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: t\r\n\r\n"
      "HEAD /page?x=4 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /page?x=5 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const auto got = answers(raw_exchange(server.port(), pipelined), 3);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].body, "<p>1</p>");
  EXPECT_EQ(got[1].body, R"({"bytes":5,"head":"hello"})");
  EXPECT_EQ(got[2].body, R"({"bytes":5,"head":"abcde"})");
  EXPECT_EQ(got[3].status, 200);
  EXPECT_NE(got[3].head.find("content-length: 8"), std::string::npos);
  EXPECT_EQ(got[3].body, "");
  EXPECT_EQ(got[4].body, "<p>5</p>");
  EXPECT_NE(got[4].head.find("connection: close"), std::string::npos);
}

TEST(Transport, MalformedFramingIs400AndEndsTheConnection) {
  App app = test_app();
  Running server(app);
  for (const char* head : {"Content-Length: abc", "Content-Length: -1", "Content-Length: 1e3", "Content-Length: 5, 6",
                           "Content-Length: 5\r\nContent-Length: 6", "Content-Length: 5\r\nTransfer-Encoding: chunked",
                           "Transfer-Encoding: chunked\r\nContent-Length: 5", "Transfer-Encoding: gzip", "Transfer-Encoding: gzip, chunked",
                           "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked", "Content-Length: 99999999999999999999"}) {
    const std::string reply =
        raw_exchange(server.port(), "POST /echo HTTP/1.1\r\nHost: x\r\n" + std::string(head) +
                                        "\r\n\r\nhello\r\n0\r\n\r\nGET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto got = answers(reply);
    ASSERT_EQ(got.size(), 1u) << head << "\n" << reply;
    EXPECT_EQ(got[0].status, 400) << head;
    EXPECT_EQ(got[0].body, R"({"error":"Ungültige Anfrage."})") << head;
  }
  // A bad chunk size, and garbage in place of a request line.
  for (const char* bytes : {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
                            "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"}) {
    const auto got = answers(raw_exchange(server.port(), bytes));
    ASSERT_EQ(got.size(), 1u) << bytes;
    EXPECT_EQ(got[0].status, 400);
  }
}

// One field larger than the parser holds (or a header as large) is refused with 431 and ends that
// connection only, however the caps are set; the server answers the next connection as before.
TEST(Transport, AnOversizedHeaderFieldIs431AndTheServerGoesOn) {
  App app = test_app();
  Limits roomy;  // caps set far above what one field can hold
  roomy.max_uri = 100'000;
  roomy.max_header_bytes = 1 << 20;
  struct Case {
    const char* what;
    std::string request;
  };
  const auto field = [](std::size_t value) { return "X-Big: " + std::string(value, 'a') + "\r\n"; };
  const auto get = [](const std::string& fields) { return "GET /health HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n"; };
  const std::vector<Case> cases = {
      {"value of 65,535", get(field(65'535))},
      {"value of 65,536", get(field(65'536))},
      {"value of 70,000", get(field(70'000))},
      {"value of 74,000", get(field(74'000))},
      {"name of 65,600", get(std::string(65'600, 'N') + ": a\r\n")},
      {"trailer value of 70,000", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "3\r\nabc\r\n0\r\n" + field(70'000) + "\r\n"},
  };
  for (const Limits& limits : {Limits{}, roomy}) {
    Running server(app, limits);
    for (const Case& c : cases) {
      const auto got = answers(raw_exchange(server.port(), c.request));
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0].status, 431) << c.what;
      const auto health = answers(raw_exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
      ASSERT_EQ(health.size(), 1u) << c.what;
      EXPECT_EQ(health[0].status, 200) << c.what;
    }
  }
}

TEST(Transport, EveryBodyIsCappedWhileItArrives) {
  App app = test_app();
  Limits limits;
  limits.max_body = 100000;
  Running server(app, limits);
  struct Case {
    const char* path;
    std::string framing;  // header lines that frame the body
    std::string body;
    int status;
    const char* error;  // the 413 text, or nullptr
  };
  const Case cases[] = {
      {"/echo", "Transfer-Encoding: chunked\r\n", chunked(100000, 4096), 200, nullptr},
      {"/echo", "Transfer-Encoding: chunked\r\n", chunked(100001, 4096), 413, "Die Anfrage ist zu groß."},
      {"/small", "Transfer-Encoding: chunked\r\n", chunked(1000, 100), 200, nullptr},
      {"/small", "Transfer-Encoding: chunked\r\n", chunked(1001, 100), 413, "Höchstens 1000 Bytes."},
      // One chunk that declares more than the cap is refused before any of it is read.
      {"/small", "Transfer-Encoding: chunked\r\n", "FFFFFFFFFF\r\nabc", 413, "Höchstens 1000 Bytes."},
      {"/small", "Content-Length: 1001\r\n", std::string(1001, 'a'), 413, "Höchstens 1000 Bytes."},
  };
  for (const Case& c : cases) {
    const auto got = answers(raw_exchange(
        server.port(), std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.framing + "\r\n" + c.body));
    ASSERT_EQ(got.size(), 1u) << c.path << " " << c.body.size();
    EXPECT_EQ(got[0].status, c.status) << c.path << " " << c.body.size();
    if (c.error) {
      EXPECT_EQ(got[0].body, nlohmann::ordered_json({{"error", c.error}}).dump()) << c.path;
    }
  }

  // The 413 comes while the client is still sending: the server stops reading at the cap.
  const int fd = connect_to(server.port());
  send_all(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string part = chunked(200000, 8192);
  send_all(fd, std::string_view(part).substr(0, part.size() - 5));  // no final chunk
  const auto early = answers(read_until_close(fd));
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].status, 413);
  close(fd);

  // No length and no chunking: a request has no body; what follows is read as the next request.
  const auto lengthless = answers(raw_exchange(
      server.port(), "POST /echo HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(300000, 'z')));
  ASSERT_EQ(lengthless.size(), 2u);
  EXPECT_EQ(lengthless[0].body, R"({"bytes":0,"head":""})");
  EXPECT_GE(lengthless[1].status, 400);
}

// The upload interfaces' own limits hold while the body arrives: each answers its own 413 (the
// NC and CAD interfaces with their header set) though the last chunk never comes.
TEST(Transport, UploadInterfacesRefuseAtTheirOwnLimitWhileTheBodyArrives) {
  const App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  Running server(app);
  struct Case {
    const char* path;
    std::size_t limit;
    const char* error;
    bool header_set;
  };
  const Case cases[] = {
      {"/drehteil/dxf", 2'000'000, "DXF größer als 2 MB.", false},
      {"/fraes3d/generate", 15'000'000, "STL größer als 15 MB — im CAD dezimieren.", false},
      {"/simulator/lint", 1'000'000, "Programm größer als 1 MB.", false},
      {"/api/cadnc/dxf", 5'000'000, "DXF größer als 5 MB.", true},
      {"/api/nc/explain", 10'000'000, "Anfrage größer als 10 MB.", true},
      {"/api/cadnc/generate", 10'000'000, "Anfrage größer als 10 MB.", true},
  };
  for (const Case& c : cases) {
    const int fd = connect_to(server.port());
    send_all(fd, std::string("POST ") + c.path +
                     " HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nOrigin: http://127.0.0.1:9200\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n");
    const std::string body = chunked(c.limit + 1, 65536);
    send_all(fd, std::string_view(body).substr(0, body.size() - 5));  // no final chunk
    shutdown(fd, SHUT_WR);
    const auto got = answers(read_until_close(fd));
    close(fd);
    ASSERT_EQ(got.size(), 1u) << c.path;
    EXPECT_EQ(got[0].status, 413) << c.path;
    EXPECT_EQ(got[0].body, nlohmann::ordered_json({{"error", c.error}}).dump()) << c.path;
    EXPECT_EQ(got[0].head.find("access-control-allow-origin: http://127.0.0.1:9200\r\n") != std::string::npos,
              c.header_set)
        << c.path;
  }
}

TEST(Transport, BodiesForPathsWithoutARouteAreNotRead) {
  App app = test_app();
  Running server(app);
  for (const char* path : {"/health", "/nowhere"}) {
    const int fd = connect_to(server.port());
    send_all(fd, std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nabc");
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u) << path;
    EXPECT_EQ(got[0].status, std::string(path) == "/health" ? 405 : 404);
    EXPECT_NE(got[0].head.find("connection: close"), std::string::npos);
    close(fd);
  }
}

TEST(Transport, ExpectContinueIsAnsweredOrRefused) {
  App app = test_app();
  Running server(app);
  const int fd = connect_to(server.port());
  send_all(fd, "POST /small HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  char buf[256];
  const ssize_t n = read(fd, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "HTTP/1.1 100 Continue\r\n\r\n");
  send_all(fd, "abc");
  shutdown(fd, SHUT_WR);
  const auto got = answers(read_until_close(fd));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"bytes":3})");
  close(fd);

  const auto refused = answers(raw_exchange(
      server.port(), "POST /small HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n"));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 413);
}

TEST(Transport, EveryAnswerRefusesSniffingAndPagesRefuseFraming) {
  App app = test_app();
  Running server(app);
  const auto got = answers(raw_exchange(server.port(),
                                        "GET /page HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(got.size(), 3u);
  for (const Answer& a : got) EXPECT_NE(a.head.find("x-content-type-options: nosniff\r\n"), std::string::npos);
  EXPECT_NE(got[0].head.find("x-frame-options: DENY\r\n"), std::string::npos);
  EXPECT_EQ(got[1].head.find("x-frame-options"), std::string::npos);
}

TEST(Transport, ASecondServerCannotBindATakenPort) {
  App app = test_app();
  Server first(app);
  const int port = first.bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  Server second(app);
  EXPECT_EQ(second.bind("127.0.0.1", port), -1);
}

TEST(Multipart, PartsFieldsAndMalformedBodies) {
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a;b c\""), "a;b c");
  EXPECT_EQ(multipart_boundary("application/json; boundary=abc"), "");

  const std::string body =
      "preamble\r\n--XY\r\n"
      "Content-Disposition: form-data; name=\"dialect\"\r\n\r\nfanuc\r\n"
      "--XY\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a;b \\\"c\\\".nc\"\r\nContent-Type: text/plain\r\n\r\n"
      "G0 X1\r\n--X\r\nG1\r\n"
      "--XY--\r\nepilogue";
  const auto parts = parse_multipart(body, "XY");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "dialect");
  EXPECT_EQ((*parts)[0].filename, "");
  EXPECT_EQ((*parts)[0].content, "fanuc");
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].filename, "a;b \"c\".nc");
  EXPECT_EQ((*parts)[1].content_type, "text/plain");
  EXPECT_EQ((*parts)[1].content, "G0 X1\r\n--X\r\nG1");

  for (const char* bad : {"", "no boundary here", "--XY\r\nContent-Disposition: form-data; name=a\r\n\r\nunterminated",
                          "--XY\r\nContent-Disposition: form-data; name=a", "--XYjunk"}) {
    EXPECT_FALSE(parse_multipart(bad, "XY")) << bad;
  }
  const auto empty = parse_multipart("--XY--\r\n", "XY");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A handler that takes long holds a thread of the handler pool, never an I/O thread: with two
// of each, fresh connections (half of them dealt to the busy one's I/O thread) are answered.
TEST(Transport, ASlowHandlerDoesNotHoldUpOtherConnections) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  App app = test_app();
  app.routes().get("/slow", [&](Request&) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return Response::json({{"slow", true}});
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits);
  const int slow = connect_to(server.port());
  send_all(slow, "GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 8; ++i) {
    const auto got = answers(raw_exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(got.size(), 1u) << i;
    EXPECT_EQ(got[0].status, 200);
  }
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  const auto got = answers(read_until_close(slow));
  close(slow);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"slow":true})");
}

// Both form codings are read up to a fixed number of fields; one more is refused before any is
// parsed, however small each field is.
TEST(Transport, FormsWithTooManyFieldsAreRefused) {
  App app = test_app();
  app.routes().post("/form", [](Request& r) {
    return Response::json({{"fields", r.form.pairs().size()}, {"files", r.files.size()}});
  });
  Running server(app);
  const auto urlencoded = [](std::size_t n) {
    std::string body = "a=1";
    for (std::size_t i = 1; i < n; ++i) body += "&a=";
    return body;
  };
  const auto multipart = [](std::size_t n) {
    std::string body;
    for (std::size_t i = 0; i < n; ++i)
      body += "--B\r\nContent-Disposition: form-data; name=\"a\"" + std::string(i == 0 ? "; filename=\"p.nc\"" : "") +
              "\r\n\r\nx\r\n";
    return body + "--B--\r\n";
  };
  struct Case {
    const char* type;
    std::string body;
    int status;
    std::string answer;
  };
  const std::string refused = R"({"error":"Das Formular hat zu viele Felder."})";
  const Case cases[] = {
      {"application/x-www-form-urlencoded", urlencoded(MAX_FORM_FIELDS), 200, R"({"fields":500,"files":0})"},
      {"application/x-www-form-urlencoded", urlencoded(MAX_FORM_FIELDS + 1), 413, refused},
      {"application/x-www-form-urlencoded", std::string(3'000'000, '&'), 413, refused},
      {"multipart/form-data; boundary=B", multipart(MAX_FORM_FIELDS), 200, R"({"fields":499,"files":1})"},
      {"multipart/form-data; boundary=B", multipart(MAX_FORM_FIELDS + 1), 413, refused},
      {"multipart/form-data; boundary=B", multipart(200'000), 413, refused},
  };
  for (const Case& c : cases) {
    const auto got = answers(raw_exchange(server.port(), std::string("POST /form HTTP/1.1\r\nHost: x\r\nConnection: close\r\n") +
                                                             "Content-Type: " + c.type + "\r\nContent-Length: " +
                                                             std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
    ASSERT_EQ(got.size(), 1u) << c.type << " " << c.body.size();
    EXPECT_EQ(got[0].status, c.status) << c.type << " " << c.body.size();
    EXPECT_EQ(got[0].body, c.answer) << c.type << " " << c.body.size();
  }
}

// A body that trickles is cut: behind the least rate once its grace has passed, or past its
// deadline however steadily it comes.
TEST(Transport, ATricklingBodyIsCut) {
  App app = test_app();
  struct Case {
    const char* what;
    std::size_t min_rate;
    std::chrono::milliseconds grace, deadline, gap;
  };
  const Case cases[] = {
      {"below the least rate", 1000, 300ms, 60'000ms, 100ms},
      {"past the deadline", 1, 60'000ms, 600ms, 50ms},
  };
  for (const Case& c : cases) {
    Limits limits;
    limits.body_min_rate = c.min_rate;
    limits.body_grace = c.grace;
    limits.body_deadline = c.deadline;
    Running server(app, limits);
    const int fd = connect_to(server.port());
    send_all(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    // Each byte well within the body time-out; the whole would take 10,000 gaps.
    while (!cut && std::chrono::steady_clock::now() - start < 20s) {
      cut = !send_all(fd, "x") || closed_within(fd, c.gap);
    }
    EXPECT_TRUE(cut) << c.what;
    close(fd);
    auto res = server.client().Get("/health");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 200) << c.what;
  }
}

// One client address holds at most its share of connections: the newest beyond it is closed at
// once, those already open go on, and a closed one makes room again.
TEST(Transport, ConnectionsPerClientAreLimitedNewestRefused) {
  App app = test_app();
  Limits limits;
  limits.max_connections_per_client = 4;
  limits.threads = 2;
  Running server(app, limits);
  std::vector<int> open;
  for (int i = 0; i < 4; ++i) open.push_back(connect_to(server.port()));
  const int extra = connect_to(server.port());
  EXPECT_TRUE(closed_within(extra, 3000ms));
  close(extra);
  for (const int fd : open) {
    send_all(fd, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
  }
  close(open.back());
  open.pop_back();
  std::this_thread::sleep_for(200ms);
  const auto got = answers(raw_exchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 200);
  for (const int fd : open) close(fd);
}

// Answers waiting for clients that do not read are held within a budget: over it, the newest are
// cut, while those that came first and a client that reads get theirs whole.
TEST(Transport, UnsentAnswersStayWithinTheirBudget) {
  const std::string big(16'000'000, 'b');
  const App app = big_app(big);
  Limits limits;
  limits.unsent_budget = 40'000'000;
  limits.slow_reader_grace = 100ms;
  limits.threads = 2;
  Running server(app, limits);
  expect_newest_cut(silent_readers(server.port(), std::vector<std::string>(5, "/big"), big.size(), [&] {
    std::this_thread::sleep_for(500ms);
    // A client that reads is served in full beside them.
    const auto read = answers(raw_exchange(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].body == big);
  }));
}

// A binary STL of a wavy surface: 2 * side * side triangles, enough work for a 3D job to last.
static std::string wavy_stl(int side) {
  std::string out(80, '\0');
  const auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(static_cast<std::uint32_t>(2 * side * side));
  const auto z = [](int i, int j) { return static_cast<float>(5 * std::sin(i / 7.0) * std::cos(j / 5.0)); };
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto& tri : corners) {
        for (const float n : {0.f, 0.f, 1.f}) put(n);
        for (const auto& p : tri) {
          put(static_cast<float>(p[0] * 0.5));
          put(static_cast<float>(p[1] * 0.5));
          put(z(p[0], p[1]));
        }
        put(std::uint16_t{0});
      }
    }
  }
  return out;
}

// 3D jobs run two at a time; one that finds both slots taken is refused at once with a German
// message and a time to come back, and the server answers everything else meanwhile.
TEST(Transport, A3DJobBeyondItsTwoSlotsIsRefusedAtOnce) {
  const App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  Running server(app);
  const std::string model = wavy_stl(80);
  const std::string job = "POST /fraes3d/generate?fd=6&rd=10&rap=2 HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n"
                          "Content-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(model.size()) + "\r\n\r\n" + model;
  std::vector<std::string> replies(6);
  std::vector<std::thread> clients;
  for (std::string& reply : replies) {
    clients.emplace_back([&] {
      const int fd = connect_to(server.port());
      send_all(fd, job);
      reply = read_until_close(fd, 60'000ms);
      close(fd);
    });
  }
  const auto health = answers(raw_exchange(server.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nConnection: close\r\n\r\n"));
  for (std::thread& t : clients) t.join();
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].status, 200);
  int done = 0;
  int busy = 0;
  for (const std::string& reply : replies) {
    const auto got = answers(reply);
    ASSERT_EQ(got.size(), 1u);
    if (got[0].status == 200) {
      ++done;
      EXPECT_NE(got[0].body.find("\"code\""), std::string::npos);
    } else {
      ++busy;
      EXPECT_EQ(got[0].status, 503);
      EXPECT_NE(got[0].head.find("retry-after: 5\r\n"), std::string::npos);
      EXPECT_EQ(got[0].body,
                R"({"error":"Es laufen schon zwei 3D-Berechnungen — bitte in einigen Sekunden erneut senden."})");
    }
  }
  EXPECT_GE(done, 2);
  EXPECT_GE(busy, 1);
}

// ---- Bounds on every unsent byte and every connection; the media types of forms; a clean stop.

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "server.hpp"

namespace {

// A connected TCP socket from `source` (any address of 127.0.0.0/8) to 127.0.0.1:port, or -1.
int connect_from(const std::string& source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The status of the one answer to a GET of `path` on the open connection `fd`, 0 for none.
int get_status(int fd, const std::string& path) {
  if (!send_all(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n")) return 0;
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) return 0;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return raw.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(raw.substr(9, 3)) : 0;
}

}  // namespace

// Answers kept by the answer cache count against the budget like rendered ones, once for every
// connection that holds one unsent: silent readers of one shared page, and of distinct pages
// that the table dropped while the connections still held them, are cut newest first.
TEST(Transport, KeptAnswersCountAgainstTheUnsentBudget) {
  constexpr std::size_t PAGE = 12'000'000;
  for (const bool distinct : {false, true}) {
    SCOPED_TRACE(distinct ? "distinct pages" : "one page");
    App app = test_app();
    app.routes()
        .get("/kept", [](Request& r) { return Response::text(std::string(PAGE, r.query.get_or("n", "a")[0]), "text/plain"); })
        .cached();
    // Room for one page only: every distinct page pushes the one before out of the table.
    app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 512, PAGE + 1000);
    Limits limits;
    limits.unsent_budget = 30'000'000;
    limits.slow_reader_grace = 100ms;
    limits.threads = 1;
    Running server(app, limits);
    std::vector<std::string> targets;
    for (char page = 'a'; page < 'f'; ++page) targets.push_back("/kept?n=" + std::string(1, distinct ? page : 'a'));
    expect_newest_cut(silent_readers(server.port(), targets, PAGE, [&] {
      std::this_thread::sleep_for(400ms);
      EXPECT_EQ(app.cached_answers(), 1u);
    }));
  }
}

// All connections together are bounded, whatever address they come from: a new one takes the
// place of the one that has waited longest for a request; when none waits, of the one whose
// unfinished header began first.
TEST(Transport, AllConnectionsAreBoundedOldestIdleClosedFirst) {
  App app = test_app();
  Limits limits;
  limits.max_connections = 6;
  limits.max_connections_per_client = 4;
  limits.threads = 1;
  Running server(app, limits);
  const auto from = [](int i) { return "127.0.0." + std::to_string(2 + i % 3); };
  std::vector<int> open;
  for (int i = 0; i < 6; ++i) {
    open.push_back(connect_from(from(i), server.port()));
    ASSERT_GE(open.back(), 0);
    std::this_thread::sleep_for(20ms);
  }
  // The oldest is busy: half its header has come.
  send_all(open[0], "GET /health HTTP/1.1\r\nHo");
  std::this_thread::sleep_for(200ms);

  // Two newcomers from a fourth address: the two oldest idle ones make room, in that order.
  const int first = connect_from("127.0.0.9", server.port());
  EXPECT_TRUE(closed_within(open[1], 1000ms));
  EXPECT_FALSE(closed_within(open[2], 200ms));
  const int second = connect_from("127.0.0.9", server.port());
  EXPECT_TRUE(closed_within(open[2], 1000ms));
  EXPECT_EQ(get_status(first, "/health"), 200);
  EXPECT_EQ(get_status(second, "/health"), 200);
  send_all(open[0], "st: x\r\n\r\n");
  char buf[512];
  ASSERT_GT(read(open[0], buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
  for (int i = 3; i < 6; ++i) EXPECT_EQ(get_status(open[i], "/health"), 200) << i;

  // All six with a header under way: a seventh takes the place of the one whose header began
  // first and is answered; the five others go on.
  std::vector<int> busy{open[0], open[3], open[4], open[5], first, second};
  for (const int fd : busy) {
    send_all(fd, "GET /health HTTP/1.1\r\n");
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(200ms);
  const int seventh = connect_from("127.0.0.10", server.port());
  EXPECT_EQ(get_status(seventh, "/health"), 200);
  EXPECT_TRUE(closed_within(open[0], 1000ms));
  for (std::size_t i = 1; i < busy.size(); ++i) {
    send_all(busy[i], "Host: x\r\n\r\n");
    ASSERT_GT(read(busy[i], buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
  }
  for (const int fd : open) close(fd);
  close(first);
  close(second);
  close(seventh);
}

// Media types are matched without regard to case and with their parameters: a form sent as
// "Application/X-WWW-Form-URLEncoded; charset=UTF-8" is read, a look-alike type is not.
TEST(Transport, FormMediaTypesAreMatchedInAnyCase) {
  App app = test_app();
  app.routes().post("/form", [](Request& r) { return Response::text("a=" + r.form.get_or("a", "-"), "text/plain"); });
  Running server(app);
  const std::string multipart = "--XY\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n7\r\n--XY--\r\n";
  struct Case {
    const char* type;
    std::string body;
    const char* seen;
  };
  const Case cases[] = {
      {"application/x-www-form-urlencoded", "a=7", "a=7"},
      {"Application/X-WWW-Form-URLEncoded", "a=7", "a=7"},
      {"application/x-www-form-urlencoded; charset=UTF-8", "a=7", "a=7"},
      {"APPLICATION/X-WWW-FORM-URLENCODED ;Charset=utf-8", "a=7", "a=7"},
      {"application/x-www-form-urlencodedx", "a=7", "a=-"},
      {"text/plain", "a=7", "a=-"},
      {"multipart/form-data; boundary=XY", multipart, "a=7"},
      {"Multipart/Form-Data; Boundary=XY", multipart, "a=7"},
      {"multipart/form-datax; boundary=XY", multipart, "a=-"},
  };
  for (const Case& c : cases) {
    const auto got = answers(raw_exchange(server.port(), "POST /form HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                         "Content-Type: " + std::string(c.type) +
                                                             "\r\nContent-Length: " + std::to_string(c.body.size()) +
                                                             "\r\n\r\n" + c.body));
    ASSERT_EQ(got.size(), 1u) << c.type;
    EXPECT_EQ(got[0].body, c.seen) << c.type;
  }
  // A request made in process reads its form the same way.
  Headers h;
  h.add("content-type", "Application/X-WWW-Form-URLEncoded; charset=UTF-8");
  EXPECT_EQ(Request::make("POST", "/form", h, "a=7").form.get_or("a", "-"), "7");
}

// SIGTERM and SIGINT stop the server cleanly: it accepts no more, closes connections waiting
// for a request, answers the request in hand and exits with 0; one that outlasts the grace, or
// a second signal, ends it at once, still with 0. The port is free afterwards.
TEST(Transport, AStopSignalAnswersTheRequestInHandAndExitsZero) {
  struct Case {
    int signal;
    int second_signal;  // 0: none
    std::chrono::milliseconds handler;
    std::chrono::milliseconds grace;
    bool answered;
  };
  const Case cases[] = {
      {SIGTERM, 0, 600ms, 5000ms, true},
      {SIGINT, 0, 600ms, 5000ms, true},
      {SIGTERM, 0, 4000ms, 300ms, false},
      {SIGINT, SIGINT, 4000ms, 5000ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.second_signal ? " twice" : "") + ", handler " +
                 std::to_string(c.handler.count()) + " ms");
    // The child tells its port, and when the slow request has reached its handler.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::fflush(nullptr);  // the child must not print the parent's buffered output again
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      werkkalk::server::block_stop_signals();
      App app = test_app();
      app.routes().get("/slow", [&c, &pipe_fds](Request&) {
        if (write(pipe_fds[1], "s", 1) != 1) _exit(3);
        std::this_thread::sleep_for(c.handler);
        return Response::json({{"status", "done"}});
      });
      Limits limits;
      limits.threads = 2;
      Server srv(app, limits);
      const int port = srv.bind("127.0.0.1", 0);
      if (write(pipe_fds[1], &port, sizeof port) != sizeof port) _exit(3);
      _exit(werkkalk::server::serve_until_signal(srv, c.grace));
    }
    close(pipe_fds[1]);
    int port = 0;
    ASSERT_EQ(read(pipe_fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ASSERT_GT(port, 0);

    const int idle = connect_to(port);
    EXPECT_EQ(get_status(idle, "/health"), 200);
    const int in_hand = connect_to(port);
    send_all(in_hand, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    pollfd started{pipe_fds[0], POLLIN, 0};
    const bool in_handler = poll(&started, 1, 10'000) == 1;
    close(pipe_fds[0]);
    if (!in_handler) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "the request never reached its handler";
    }
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, c.signal);
    EXPECT_TRUE(closed_within(idle, 1000ms));
    if (c.second_signal) kill(pid, c.second_signal);
    const auto got = answers(read_until_close(in_hand, 6000ms));
    if (c.answered) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].status, 200);
      EXPECT_EQ(got[0].body, R"({"status":"done"})");
      EXPECT_NE(got[0].head.find("connection: close\r\n"), std::string::npos);
    } else {
      EXPECT_TRUE(got.empty());
    }
    close(in_hand);
    close(idle);

    int status = -1;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running 10 s after the signal";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Not held by the request that outlasted the grace.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, c.answered ? 3000ms : c.handler);
    EXPECT_EQ(connect_to(port), -1);
    const App quiet;
    Server again(quiet);
    EXPECT_EQ(again.bind("127.0.0.1", port), port);
  }
}

// The connection bound fits the descriptor limit: the soft limit is raised as far as the bound
// and a reserve need, and a hard limit too low for them lowers the bound instead.
TEST(Transport, TheConnectionBoundFitsTheDescriptorLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 2000) GTEST_SKIP() << "hard descriptor limit " << before.rlim_max;
  rlimit low = before;
  low.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(werkkalk::server::connection_bound(1000), 1000u);
  rlimit raised{};
  getrlimit(RLIMIT_NOFILE, &raised);
  EXPECT_GE(raised.rlim_cur, 1000u + 100u);
  EXPECT_LE(raised.rlim_cur, before.rlim_max);
  setrlimit(RLIMIT_NOFILE, &before);

  // A hard limit of 1,000: the bound shrinks to leave the reserve free (checked in a child, as
  // the hard limit cannot be raised again).
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit tight{1000, 1000};
    if (setrlimit(RLIMIT_NOFILE, &tight) != 0) _exit(2);
    const std::size_t bound = werkkalk::server::connection_bound(4096);
    _exit(bound >= 500 && bound <= 800 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- JSON bodies are sized up before they are parsed ------------------------------------------

#include <cstdio>
#include <optional>
#include <string_view>

#include "routes/nc_assist_pages.hpp"
#include "routes/store_pages.hpp"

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

Answer post_json(int port, std::string_view path, const std::string& body) {
  const auto got = answers(raw_exchange(port, std::string("POST ") + std::string(path) +
                                                  " HTTP/1.1\r\nHost: 127.0.0.1:9200\r\nOrigin: http://127.0.0.1:9200\r\n"
                                                  "Connection: close\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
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

// ---- Calculations off the I/O threads; floods that give way; readers judged by their progress.

namespace {

// A handler that waits until the test opens the gate (10 s at most).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, 10s, [this] { return open; });
  }
  // True once `n` handlers wait at the gate (within 10 s).
  bool reached(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

bool any_get(const Request& r) { return r.method == "GET"; }

// Spends `d` of the calling thread's CPU time, as a page that calculates does.
void calculate(std::chrono::microseconds d) {
  const auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto until = cpu() + d;
  while (cpu() < until) {
  }
}

// Sends `request` on `fd` and reads its one answer (the connection stays open).
Answer ask(int fd, const std::string& request) {
  send_all(fd, request);
  std::string raw;
  char buf[4096];
  for (;;) {
    const auto got = answers(raw);
    if (got.size() == 1) {
      const std::size_t cl = got[0].head.find("content-length: ");
      if (cl != std::string::npos && got[0].body.size() == std::stoul(got[0].head.substr(cl + 16))) return got[0];
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return {0, {}, raw};
}

std::string get_kept(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

std::string get_close(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

}  // namespace

// With one I/O thread and one handler thread, a page that calculates (a few milliseconds of CPU
// time an answer) runs on the handler pool:
// while it calculates, a quick route and a kept page are answered by the thread that read them;
// a page not kept waits for the pool rather than being rendered on that thread.
TEST(Transport, OnlyWhatMemoryHoldsIsAnsweredOnTheReadingThread) {
  Gate gate;
  std::atomic<int> renders{0};
  App app = test_app();
  app.routes().get("/quick", [](Request&) { return Response::text("q", "text/plain"); }).quick();
  app.routes()
      .get("/calc",
           [&](Request& r) {
             ++renders;
             calculate(3ms);
             if (r.query.get_or("n", "") == "held") gate.pass();
             return Response::text("calc " + r.query.get_or("n", ""), "text/plain");
           })
      .cached();
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); });
  Limits limits;
  limits.threads = 1;
  Running server(app, limits, any_get);
  const auto kept = answers(raw_exchange(server.port(), get_close("/calc?n=kept")));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].body, "calc kept");

  const int held = connect_to(server.port());
  send_all(held, get_close("/calc?n=held"));
  ASSERT_TRUE(gate.reached(1));
  const int fresh = connect_to(server.port());
  send_all(fresh, get_close("/calc?n=fresh"));
  for (const char* target : {"/quick", "/calc?n=kept"}) {
    const auto got = answers(raw_exchange(server.port(), get_close(target)));
    ASSERT_EQ(got.size(), 1u) << target;
    EXPECT_EQ(got[0].status, 200) << target;
  }
  EXPECT_EQ(renders.load(), 2);  // the kept page was not made again, the fresh one not yet
  pollfd p{fresh, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  gate.release();
  const auto held_answer = answers(read_until_close(held));
  const auto fresh_answer = answers(read_until_close(fresh));
  ASSERT_EQ(held_answer.size(), 1u);
  ASSERT_EQ(fresh_answer.size(), 1u);
  EXPECT_EQ(held_answer[0].body, "calc held");
  EXPECT_EQ(fresh_answer[0].body, "calc fresh");
  close(held);
  close(fresh);
}

// Every connection busy: a newcomer takes the place of the one that has made least progress for
// longest (a header half sent, a body trickling), never of one being answered, and gets its
// answer; the connections that keep sending go on.
TEST(Transport, UnderAFullBoundTheConnectionOfLeastProgressGivesWay) {
  struct Flood {
    const char* what;
    std::string stall;
  };
  const Flood floods[] = {
      {"headers", "GET /health HTTP/1.1\r\nHo"},
      {"bodies", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nxx"},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.what);
    Gate gate;
    App app = test_app();
    app.routes().get("/held", [&](Request&) {
      gate.pass();
      return Response::text("held", "text/plain");
    });
    Limits limits;
    limits.threads = 1;
    limits.max_connections = 8;
    Running server(app, limits, any_get);
    // The oldest connection is being answered; the seven after it stall.
    const int answered = connect_to(server.port());
    send_all(answered, get_close("/held"));
    ASSERT_TRUE(gate.reached(1));
    std::vector<int> stalled;
    for (int i = 0; i < 7; ++i) {
      stalled.push_back(connect_to(server.port()));
      send_all(stalled.back(), flood.stall);
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    std::vector<int> newcomers;
    for (std::size_t round = 0; round < 3; ++round) {
      newcomers.push_back(connect_to(server.port()));
      EXPECT_EQ(get_status(newcomers.back(), "/health"), 200) << round;
      // The stalled connection that began first made way.
      EXPECT_TRUE(closed_within(stalled[round], 2000ms)) << round;
      // The newcomer stalls in turn, after all the others.
      send_all(newcomers.back(), "GET /health HTTP/1.1\r\n");
    }
    EXPECT_FALSE(closed_within(stalled.back(), 100ms));
    gate.release();
    const auto got = answers(read_until_close(answered));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "held");
    for (const int fd : stalled) close(fd);
    for (const int fd : newcomers) close(fd);
    close(answered);
  }
}

// Asks for `target` on a connection kept alive whose client reads nothing (until the test looks).
static int silent_reader(int port, const std::string& target) {
  const int fd = connect_to(port);
  send_all(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  return fd;
}

// A client that keeps taking a 16 MB answer gets all of it, however long that takes, on a thread
// over its share of the unsent budget; the clients beside it that take nothing are cut.
TEST(Transport, AReaderThatKeepsTakingGetsItsWholeAnswer) {
  const std::string big(16'000'000, 'b');
  const App app = big_app(big);
  Limits limits;
  // The answer alone is over the budget.
  limits.unsent_budget = 12'000'000;
  limits.threads = 1;
  Running server(app, limits);
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(silent_reader(server.port(), "/big"));
  const int reader = connect_to(server.port());
  const int window = 256 * 1024;
  setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  send_all(reader, get_close("/big"));
  // A steady pace of about 6 MB/s: the answer takes longer than many graces.
  std::string got;
  std::vector<char> buf(32 * 1024);
  for (;;) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t n = read(reader, buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(5ms);
  }
  close(reader);
  const auto whole = answers(got);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
  int cut = 0;
  for (const int fd : silent) {
    cut += closed_within(fd, 1000ms);
    close(fd);
  }
  EXPECT_GE(cut, 2);
}

// Answers to clients that never read are cut once they have had FIRST_TAKE to begin, not only
// after a grace: what unsent answers hold stays within the budget, those that came first kept.
TEST(Transport, ABurstOfReadersThatNeverReadStaysWithinTheBudget) {
  constexpr std::size_t ANSWER = 2'000'000;
  App app = test_app();
  app.routes().get("/two", [](Request& r) { return Response::text(std::string(ANSWER, r.query.get_or("n", "a")[0]), "text/plain"); });
  Limits limits;
  limits.unsent_budget = 8'000'000;
  limits.slow_reader_grace = 60s;  // a sweep alone would cut none of them within the test
  limits.threads = 1;
  Running server(app, limits);
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i) {
    silent.push_back(silent_reader(server.port(), "/two?n=" + std::string(1, static_cast<char>('a' + i))));
    pollfd begun{silent.back(), POLLIN, 0};
    poll(&begun, 1, 10'000);
  }
  // At most the budget's worth and the newest answer are still held: five of 2 MB.
  std::vector<bool> held;
  for (const int fd : silent) held.push_back(!closed_within(fd, 300ms));
  for (const int fd : silent) close(fd);
  EXPECT_TRUE(held.front());
  EXPECT_LE(std::count(held.begin(), held.end(), true), 5);
  EXPECT_GE(std::count(held.begin(), held.end(), true), 1);
}

// ---- Readers that pause and readers that never read: whole answers, visible cuts, bounded memory.

#include <malloc.h>

#include <cerrno>

namespace {

// Reads at least `n` bytes (less only when the server closes or 10 s pass without a byte).
std::string read_at_least(int fd, std::size_t n) {
  std::string out;
  std::vector<char> buf(64 * 1024);
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(got));
  }
  return out;
}

// How the server ended `fd`: the bytes that came, and whether the end was a reset (a cut
// answer) rather than the end of the stream.
struct Ending {
  std::string bytes;
  bool reset = false;
};
Ending read_to_end(int fd) {
  Ending e;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got < 0) e.reset = errno == ECONNRESET;
    if (got <= 0) break;
    e.bytes.append(buf.data(), static_cast<std::size_t>(got));
  }
  return e;
}

// A small fixed receive window, so that what the client does not take waits in the server.
int small_window(int fd) {
  const int window = 64 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  return fd;
}

// A small unsent budget and a grace of 100 ms, on two I/O threads.
Limits tight_budget(std::size_t budget) {
  Limits limits;
  limits.unsent_budget = budget;
  limits.slow_reader_grace = 100ms;
  limits.threads = 2;
  return limits;
}

// A client that asks for /big with a small window, takes at least `first` bytes and then pauses
// for `pause`: its connection and what it took.
std::pair<int, std::string> pausing_reader(int port, std::size_t first, std::chrono::milliseconds pause) {
  const int fd = small_window(connect_to(port));
  send_all(fd, get_close("/big"));
  std::string got = read_at_least(fd, first);
  std::this_thread::sleep_for(pause);
  return {fd, std::move(got)};
}

// The heap this process has in use, where the servers of these tests keep what they hold.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

// A reader alone on an idle server that pauses far beyond the grace gets its whole answer,
// though that answer alone is over the budget: the only answer held is never cut for it, and
// while nothing else waits a pause is judged against the time-out.
TEST(Transport, AReaderAloneThatPausesGetsItsWholeAnswer) {
  const std::string big(11'900'000, 'n');
  const App app = big_app(big);
  Running server(app, tight_budget(4'000'000));
  const auto [fd, got] = pausing_reader(server.port(), 2'000'000, 1500ms);
  const Ending rest = read_to_end(fd);
  close(fd);
  EXPECT_FALSE(rest.reset);
  const auto whole = answers(got + rest.bytes);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].status, 200);
  EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
}

// Over the budget, a paused reader whose room a newer answer needs is cut, and the cut shows:
// the connection ends with a reset, never the end of a stream after a short body. The newer
// reader, on the other I/O thread, gets its answer whole.
TEST(Transport, AReaderCutForTheBudgetSeesAReset) {
  const std::string big(6'000'000, 'r');
  const App app = big_app(big);
  Running server(app, tight_budget(8'000'000));
  const auto [paused, first] = pausing_reader(server.port(), 1'000'000, 300ms);
  const int newer = small_window(connect_to(server.port()));
  send_all(newer, get_close("/big"));
  const Ending taken = read_to_end(newer);
  const Ending cut = read_to_end(paused);
  close(paused);
  close(newer);
  EXPECT_TRUE(cut.reset);
  EXPECT_LT(first.size() + cut.bytes.size(), big.size());
  EXPECT_FALSE(taken.reset);
  const auto got = answers(taken.bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].body == big) << got[0].body.size();
}

// Clients that never read, each asking its own answer of each kind a server gives (a page made
// afresh behind a long address, a kept page, a download, a program far larger than a socket
// takes), make the server hold no more than the unsent budget, the kept answers and a few
// kilobytes a connection: an answer handed to the socket is freed with its request, not kept
// until the connection's next request.
TEST(Transport, ReadersThatNeverReadHoldNoMoreThanTheBudgetForEveryKindOfAnswer) {
  constexpr int READERS = 200;
  constexpr std::size_t BUDGET = 8'000'000;
  constexpr std::size_t KEPT = 2'000'000;
  constexpr std::size_t PER_CONNECTION = 8 * 1024;
  constexpr std::size_t AT_WORK = 4'000'000;  // answers being made and handed over meanwhile
  // A page grows while it is written (its block larger than its bytes) and repeats its address.
  const auto page = [](Request& r) {
    std::string out;
    while (out.size() < 177'000) out += "<a href=\"/seite?n=" + r.query.get_or("n", "") + "\">Seite</a>\n";
    return Response::html(std::move(out));
  };
  App app = test_app();
  app.routes().get("/made", page);
  app.routes().get("/kept", page).cached();
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 512, KEPT);
  app.routes().get("/download", [](Request& r) {
    return Response::download(std::string(180'000, 'G') + r.query.get_or("n", ""), "text/plain; charset=utf-8", "teil.nc");
  });
  app.routes().get("/program", [](Request& r) {
    return Response::text(std::string(1'900'000, 'N') + r.query.get_or("n", ""), "text/plain; charset=utf-8");
  });
  const std::string long_tail(7'800, '7');
  const struct {
    const char* kind;
    std::string path;
    std::string tail;
  } kinds[] = {{"page made afresh", "/made", long_tail},
               {"kept page", "/kept", long_tail},
               {"download", "/download", ""},
               {"program larger than the socket takes", "/program", ""}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    Limits limits;
    limits.unsent_budget = BUDGET;
    limits.threads = 2;
    Running server(app, limits);
    (void)raw_exchange(server.port(), get_close(k.path + "?n=warm"));
    const std::size_t before = heap_in_use();
    std::vector<int> silent;
    for (int i = 0; i < READERS; ++i) {
      const int fd = connect_to(server.port());
      const int window = 4096;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
      send_all(fd, "GET " + k.path + "?n=" + std::to_string(i) + k.tail + " HTTP/1.1\r\nHost: x\r\n\r\n");
      silent.push_back(fd);
    }
    for (const int fd : silent) {
      pollfd begun{fd, POLLIN, 0};
      poll(&begun, 1, 10'000);
    }
    // The server cuts the never-readers on its next sweep; on a loaded machine that sweep and
    // the freeing of what it cut may run late, so the count is read until it settles (well
    // inside the 30 s time-out that would end them anyway).
    const std::size_t bound = BUDGET + KEPT + READERS * PER_CONNECTION + AT_WORK;
    std::size_t held = 0;
    for (const auto until = std::chrono::steady_clock::now() + 5s;;) {
      std::this_thread::sleep_for(300ms);
      held = heap_in_use() - std::min(heap_in_use(), before);
      if (held <= bound || std::chrono::steady_clock::now() >= until) break;
    }
    for (const int fd : silent) close(fd);
    EXPECT_LE(held, bound) << held;
  }
}

// A route measured cheap is answered on the thread that read it from its second answer on: no
// hand-off to the pool. A route that calculates, one that `which` leaves out and a request with
// a body go to the pool every time.
TEST(Transport, ACheapRouteNeedsNoHandOffFromItsSecondAnswerOn) {
  App app = test_app();
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  app.routes().get("/costly", [](Request&) {
    calculate(3ms);
    return Response::text("costly", "text/plain");
  });
  app.routes().get("/api/cheap", [](Request&) { return Response::text("api", "text/plain"); });
  Limits limits;
  limits.threads = 1;
  Running server(app, limits, [](const Request& r) { return r.method == "GET" && !r.path.starts_with("/api/"); });
  struct Case {
    std::string request;
    std::string body;
    bool handed_off_again;
  };
  const std::vector<Case> cases = {
      {get_kept("/cheap?d=1"), "d=1", false},
      {get_kept("/costly"), "costly", true},
      {get_kept("/api/cheap"), "api", true},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", R"({"bytes":3,"head":"abc"})", true},
  };
  for (const Case& c : cases) {
    const int fd = connect_to(server.port());
    const Answer first = ask(fd, c.request);
    EXPECT_EQ(first.body, c.body) << c.request;
    const std::size_t before = server.server().handed_off();
    for (int i = 0; i < 3; ++i) {
      const Answer again = ask(fd, c.request);
      EXPECT_EQ(again.status, 200) << c.request;
      EXPECT_EQ(again.body, c.body) << c.request;
    }
    EXPECT_EQ(server.server().handed_off() - before, c.handed_off_again ? 3u : 0u) << c.request;
    close(fd);
  }
}

// Every pool thread held by heavy work: a cheap route, measured once before, is answered on
// another connection while they are still held.
TEST(Transport, ACheapRouteDoesNotWaitBehindHeavyWork) {
  Gate gate;
  App app = test_app();
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  app.routes().get("/heavy", [&](Request&) {
    gate.pass();
    return Response::text("heavy", "text/plain");
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  ASSERT_EQ(answers(raw_exchange(server.port(), get_close("/cheap?d=1")))[0].body, "d=1");
  std::vector<int> heavy;
  for (unsigned i = 0; i < server.server().threads(); ++i) {
    heavy.push_back(connect_to(server.port()));
    send_all(heavy.back(), get_close("/heavy"));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(heavy.size())));
  for (const char* d : {"2", "3", "4"}) {
    const auto got = answers(raw_exchange(server.port(), get_close(std::string("/cheap?d=") + d)));
    ASSERT_EQ(got.size(), 1u) << d;
    EXPECT_EQ(got[0].body, std::string("d=") + d);
  }
  {
    std::lock_guard lock(gate.m);
    EXPECT_FALSE(gate.open);
  }
  gate.release();
  for (const int fd : heavy) {
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "heavy");
    close(fd);
  }
}

// A route measured cheap that blocks once on the reading thread: meanwhile that thread's other
// connections are served (another thread takes them over), the route goes to the pool from
// then on, and the blocked answer still arrives whole.
TEST(Transport, ACheapRouteThatBlocksIsDemotedAndItsReadingThreadServesMeanwhile) {
  Gate gate;
  App app = test_app();
  app.routes().get("/sometimes", [&](Request& r) {
    const std::string n = r.query.get_or("n", "");
    if (n == "block") gate.pass();
    return Response::text("n=" + n, "text/plain");
  });
  Limits limits;
  limits.threads = 1;
  Running server(app, limits, any_get);
  const int fd = connect_to(server.port());
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=1")).body, "n=1");
  const std::size_t cheap = server.server().handed_off();
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=2")).body, "n=2");
  ASSERT_EQ(server.server().handed_off(), cheap);  // answered on the reading thread

  send_all(fd, get_kept("/sometimes?n=block"));
  ASSERT_TRUE(gate.reached(1));
  const auto health = answers(raw_exchange(server.port(), get_close("/health")));
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].status, 200);
  const auto demoted = answers(raw_exchange(server.port(), get_close("/sometimes?n=3")));
  ASSERT_EQ(demoted.size(), 1u);
  EXPECT_EQ(demoted[0].body, "n=3");
  EXPECT_EQ(server.server().handed_off(), cheap + 1);
  {
    std::lock_guard lock(gate.m);
    EXPECT_FALSE(gate.open);
  }
  gate.release();
  const Answer blocked = ask(fd, "");
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body, "n=block");
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=4")).body, "n=4");
  EXPECT_EQ(server.server().handed_off(), cheap + 2);
  close(fd);
}

// What makes a route cheap or heavy: the average CPU time of its answers, and one answer of much
// CPU time or found waiting (demote). Many cheap answers bring a demoted route back.
TEST(Lanes, ARouteIsCheapByItsCostAndHeavyAfterOneSlowAnswer) {
  using transport::RouteCost;
  using us = std::chrono::microseconds;
  struct Step {
    us cpu;  // 0: demoted instead
    int times;
    bool cheap_after;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const us little(100);
  const std::vector<Case> cases = {
      {"cheap from its first answer", {{little, 1, true}}},
      {"found waiting", {{little, 1, true}, {us(0), 1, false}}},
      {"much CPU once", {{little, 20, true}, {us(12'000), 1, false}}},
      {"a little more CPU once", {{little, 20, true}, {us(4'000), 1, true}}},
      {"a calculation", {{us(3'000), 4, false}}},
      {"back after many cheap answers", {{us(0), 1, false}, {little, 2, false}, {little, 40, true}}},
      {"a calculation back after many more", {{us(200'000), 1, false}, {little, 20, false}, {little, 40, true}}},
  };
  for (const Case& c : cases) {
    RouteCost cost;
    EXPECT_FALSE(cost.cheap()) << c.what;  // unmeasured
    for (const Step& s : c.steps) {
      for (int i = 0; i < s.times; ++i) {
        if (s.cpu == us(0)) {
          cost.demote();
        } else {
          cost.measured(s.cpu);
        }
      }
      EXPECT_EQ(cost.cheap(), s.cheap_after) << c.what;
    }
  }
}

// Readers that take a kept answer of several megabytes slowly, at 8, 32 and 128 KB/s, are not cut
// while clients that never read keep the server over its budget: a slow reader's reads show at
// the server only when its window opens again (eight seconds apart at 8 KB/s), and until the
// first time it cannot be told from a client that never reads, so the newer of those give way.
TEST(Transport, SlowReadersAreNotCutWhileClientsThatNeverReadKeepTheServerOverBudget) {
  constexpr std::size_t ANSWER = 4'600'000;
  App app = test_app();
  app.routes().get("/program", [](Request&) { return Response::text(std::string(ANSWER, 'N'), "text/plain"); }).cached();
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 16, 2 * ANSWER);
  Limits limits;
  limits.unsent_budget = 16'000'000;  // the three readers and not one more
  limits.threads = 2;
  Running server(app, limits);
  (void)raw_exchange(server.port(), get_close("/program"));  // kept from here on

  struct Reader {
    std::size_t rate;  // bytes a second
    int fd;
    std::size_t got = 0;
    bool ended = false;
  };
  std::vector<Reader> readers;
  for (const std::size_t rate : {8'000u, 32'000u, 128'000u}) {
    readers.push_back({rate, connect_to(server.port())});
    send_all(readers.back().fd, get_close("/program"));
  }
  std::vector<int> silent;
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buf(128 * 1024);
  // 30 s of reading every 50 ms, as much as each reader's pace allows by now; from 2 s on a client
  // that never reads arrives every 100 ms.
  for (int step = 1; step <= 600; ++step) {
    std::this_thread::sleep_until(start + step * 50ms);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (Reader& r : readers) {
      const auto due = static_cast<std::size_t>(static_cast<double>(r.rate) * elapsed);
      while (!r.ended && r.got < due) {
        const ssize_t n = recv(r.fd, buf.data(), std::min(buf.size(), due - r.got), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) r.ended = true;
        if (n > 0) r.got += static_cast<std::size_t>(n);
      }
    }
    if (step >= 40 && step % 2 == 0) silent.push_back(silent_reader(server.port(), "/program"));
  }
  for (const Reader& r : readers) {
    EXPECT_FALSE(r.ended) << r.rate << " B/s reader cut after " << r.got << " bytes";
    EXPECT_GT(r.got, 0u) << r.rate;
    close(r.fd);
  }
  // The budget held: clients that never read were cut meanwhile.
  std::size_t cut = 0;
  for (const int fd : silent) {
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP))) ++cut;
  }
  for (const int fd : silent) close(fd);
  EXPECT_GT(cut, silent.size() / 2) << cut << " of " << silent.size();
}
