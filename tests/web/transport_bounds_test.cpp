// Bounds on every unsent byte, every connection and every byte of a request; the media types of
// forms; a clean stop.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "http/transport/wire_format.hpp"
#include "server.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

// A request's bytes beyond their bounds are refused, ending that connection only: a chunk line
// (size and extensions) beyond 8 KiB with 400, a trailer that takes the header's fields beyond
// their bytes or their count with 431, and a second Host, Origin or Authorization with 400, as any
// malformed request (a proxy that adds its own would otherwise be judged by the client's).
TEST(Transport, ChunkLinesTrailersAndRepeatedHeadersAreBounded) {
  App app = test_app();
  Running server(app);
  // Its three fields take 56 of the header's 49,152 bytes and 3 of its 100 fields.
  const std::string post =
      "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Trailer lines "X-T: …" of `bytes` together (each line's CRLF included), the last one longer.
  const auto trailer = [](std::size_t lines, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::size_t value = i + 1 < lines ? 1 : bytes - 8 * (lines - 1) - 7;
      out += "X-T: " + std::string(value, 'v') + "\r\n";
    }
    return out;
  };
  const auto get = [](const std::string& fields) {
    return "GET /health HTTP/1.1\r\n" + fields + "Connection: close\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"chunk extension of 1 MB", post + "3;e=" + std::string(1 << 20, 'a') + "\r\nabc\r\n0\r\n\r\n", 400},
      {"chunk line of 8,192 bytes", post + "3;e=" + std::string(8188, 'a') + "\r\nabc\r\n0\r\n\r\n", 200},
      {"chunk line of 8,193 bytes", post + "3;e=" + std::string(8189, 'a') + "\r\nabc\r\n0\r\n\r\n", 400},
      {"last chunk line of 8,193 bytes", post + "3\r\nabc\r\n0;e=" + std::string(8189, 'a') + "\r\n\r\n", 400},
      {"trailer of 49,152 bytes", post + "3\r\nabc\r\n0\r\n" + trailer(1, 49'152) + "\r\n", 431},
      {"trailer of 101 fields", post + "3\r\nabc\r\n0\r\n" + trailer(101, 808) + "\r\n", 431},
      {"trailer filling the header's bytes", post + "3\r\nabc\r\n0\r\n" + trailer(1, 49'152 - 56) + "\r\n", 200},
      {"trailer one byte beyond them", post + "3\r\nabc\r\n0\r\n" + trailer(1, 49'152 - 55) + "\r\n", 431},
      {"trailer filling the header's fields", post + "3\r\nabc\r\n0\r\n" + trailer(97, 776) + "\r\n", 200},
      {"trailer one field beyond them", post + "3\r\nabc\r\n0\r\n" + trailer(98, 784) + "\r\n", 431},
      {"two Host headers", get("Host: 127.0.0.1:9200\r\nHost: evil.example\r\n"), 400},
      {"Host twice in other cases", get("Host: 127.0.0.1:9200\r\nhOST: 127.0.0.1:9200\r\n"), 400},
      {"two Origin headers", get("Host: x\r\nOrigin: http://x\r\nOrigin: http://evil.example\r\n"), 400},
      {"two Authorization headers", get("Host: x\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\n"), 400},
      {"each once", get("Host: x\r\nOrigin: http://x\r\nAuthorization: Bearer a\r\n"), 200},
  };
  for (const Case& c : cases) {
    const auto got = answers(raw_exchange(server.port(), c.request));
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(got[0].body, c.request.starts_with("POST") ? R"({"bytes":3,"head":"abc"})" : R"({"status":"ok"})")
          << c.what;
    } else {
      EXPECT_EQ(got[0].body, status_answer(c.status).body) << c.what;
    }
    const auto health = answers(raw_exchange(server.port(), get("Host: x\r\n")));
    ASSERT_EQ(health.size(), 1u) << c.what;
    EXPECT_EQ(health[0].status, 200) << c.what;
  }
}

// A chunked body comes to the same however its bytes arrive (whole, in pieces of 7, byte by
// byte): its body with what follows it left for the next request, or the same refusal. The last
// chunk and its trailer in separate pieces is what Boost 1.74's parser asserts on when it gets
// them so (the fuzz target for requests runs with its assertions on).
TEST(Transport, AChunkedBodyComesToTheSameInAnyPieces) {
  using namespace werkkalk::http::transport;
  // Its two fields leave 98 of the header's 100 to a trailer.
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const auto fields = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
    return out;
  };
  struct Case {
    const char* what;
    std::string body;
    int refused;
    const char* seen;  // the body read, when not refused
  };
  const std::vector<Case> cases = {
      {"last chunk and a trailer field", "0\r\nX-A: 1\r\n\r\nGET", 0, ""},
      {"chunks, extensions and two trailer fields", "3;a=b\r\nabc\r\n2\r\nde\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\nGET", 0,
       "abcde"},
      {"last chunk of zeros with an extension", "3\r\nabc\r\n000;e\r\n\r\nGET", 0, "abc"},
      {"chunk line of 8,192 bytes", "3;e=" + std::string(8188, 'a') + "\r\nabc\r\n0\r\n\r\nGET", 0, "abc"},
      {"chunk line of 8,193 bytes", "3;e=" + std::string(8189, 'a') + "\r\nabc\r\n0\r\n\r\n", 400, nullptr},
      {"last chunk line of 8,193 bytes", "0;e=" + std::string(8189, 'a') + "\r\n\r\n", 400, nullptr},
      {"no CRLF after a chunk's data", "3\r\nabcXY0\r\n\r\n", 400, nullptr},
      {"no size", "zz\r\nabc\r\n0\r\n\r\n", 400, nullptr},
      {"a trailer line that is no field", "0\r\nX\r\n\r\n", 400, nullptr},
      {"a trailer beyond the header's bytes", "0\r\nX-T: " + std::string(49'152, 'v') + "\r\n\r\n", 431, nullptr},
      {"a trailer of the header's fields", "0\r\n" + fields(98) + "\r\nGET", 0, ""},
      {"a trailer beyond the header's fields", "0\r\n" + fields(99) + "\r\n", 431, nullptr},
  };
  const Limits limits;
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      HeadParser h;
      start_head(h, limits);
      ASSERT_TRUE(put_head(h, head).done);
      Request req;
      ASSERT_EQ(head_to_request(h, limits, req), 0);
      BodyParser body(std::move(h), limits);
      body.body_limit(1'000'000);
      body.eager(true);
      std::string buffer;
      Fed fed;
      std::size_t arrived = 0;
      while (!fed.done && !fed.refused && arrived < c.body.size()) {
        buffer += c.body.substr(arrived, piece);
        arrived += piece;
        fed = put_body(body, buffer);
        buffer.erase(0, fed.used);
      }
      EXPECT_EQ(fed.refused, c.refused);
      if (c.seen) {
        ASSERT_TRUE(fed.done);
        EXPECT_EQ(body.get().body().take(), c.seen);
        // What follows the body is left for the next request.
        EXPECT_EQ(buffer + c.body.substr(std::min(arrived, c.body.size())), c.body.ends_with("GET") ? "GET" : "");
      }
    }
  }
}

// Answers kept by the answer cache count against the budget like rendered ones: silent readers of
// distinct pages, which the table dropped while the connections still held them, are cut newest
// first; the newest page, still in the table, keeps its reader, as cutting it would free nothing.
// Silent readers of one kept page hold one body: it counts once, however many connections hold
// it, and cutting them would free nothing, so all keep it (their time-outs and the connection
// bound end them).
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
    const auto whole = silent_readers(server.port(), targets, PAGE, [&] {
      std::this_thread::sleep_for(400ms);
      EXPECT_EQ(app.cached_answers(), 1u);
      if (!distinct) {
        const auto held = server.server().unsent();
        EXPECT_EQ(held.connections, 5u);
        EXPECT_EQ(held.answers, 1u);
        EXPECT_LT(held.bytes, 2 * PAGE);
      }
    });
    if (distinct) {
      EXPECT_EQ(whole, std::vector<bool>({true, false, false, false, true}));
    } else {
      EXPECT_EQ(whole, std::vector<bool>(5, true));
    }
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
