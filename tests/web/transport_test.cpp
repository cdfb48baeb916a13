// The transport against raw sockets: slow and silent clients, body framing and caps,
// keep-alive and pipelining, and the headers every answer carries.
#include <gtest/gtest.h>

#include "application.hpp"
#include "http/multipart.hpp"
#include "http/query.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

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
    // A wait for the answer, not a verdict on how soon a busy machine gives it.
    const auto got = answers(read_until_close(fd, 60'000ms));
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
