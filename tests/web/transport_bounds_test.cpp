// Bounds on every unsent byte and every connection; the media types of forms; a clean stop.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include "server.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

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
