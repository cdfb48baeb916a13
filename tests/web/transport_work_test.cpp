// Calculations off the I/O threads; floods that give way; readers judged by their progress.
#include <gtest/gtest.h>

#include "application.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

// With one I/O thread and one handler thread, a heavy page runs on the handler pool: while it is
// held there, a quick route and a kept answer of the same page are answered by the thread that
// read them; an ask of the page not kept waits for the pool rather than being made on that thread.
TEST(Transport, OnlyWhatMemoryHoldsOfAHeavyRouteIsAnsweredOnTheReadingThread) {
  Gate gate;
  std::atomic<int> renders{0};
  App app = test_app();
  app.routes().get("/quick", [](Request&) { return Response::text("q", "text/plain"); }).quick();
  app.routes()
      .get("/calc",
           [&](Request& r) {
             ++renders;
             if (r.query.get_or("n", "") == "held") gate.pass();
             return Response::text("calc " + r.query.get_or("n", ""), "text/plain");
           })
      .cached()
      .heavy();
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
  EXPECT_EQ(server.server().lane_counts().from_memory, 2u);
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
  const int reader = small_window(connect_to(server.port()), 256 * 1024);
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
  // The silent ones are cut once a slow reader would have taken their first window, which may be
  // after the reader is done; looked at without reading, which would make them readers.
  int cut = 0;
  (void)becomes([&] {
    cut = 0;
    for (const int fd : silent) {
      pollfd p{fd, POLLRDHUP, 0};
      cut += poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP));
    }
    return cut >= 2;
  });
  for (const int fd : silent) close(fd);
  EXPECT_GE(cut, 2);
}

// Answers to clients that never read are cut once they have had the time a slow reader takes for
// its first window, not only after a grace: what unsent answers hold comes back within the budget,
// those that came first kept.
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
  ASSERT_TRUE(becomes([&] { return server.server().unsent().answers <= 5; })) << server.server().unsent().answers;
  std::vector<bool> held;
  for (const int fd : silent) held.push_back(!closed_within(fd, 300ms));
  for (const int fd : silent) close(fd);
  EXPECT_TRUE(held.front());
  EXPECT_LE(std::count(held.begin(), held.end(), true), 5);
  EXPECT_GE(std::count(held.begin(), held.end(), true), 1);
}

// The bound held on a latch, 20 asks of a heavy page wait for room; their clients close before
// it opens. None of them is made once the latch opens, and a new ask is answered after them.
TEST(Transport, AnswersForClientsThatHaveGoneAreNotMade) {
  Gate gate;
  std::atomic<int> made{0};
  App app = latch_app(gate);
  app.routes().get("/pocket", [&](Request& r) {
    ++made;
    return Response::text("pocket " + r.query.get_or("n", ""), "text/plain");
  }).heavy();
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  std::vector<int> latched;
  for (unsigned i = 0; i < limits.threads; ++i) {
    latched.push_back(connect_to(server.port()));
    send_all(latched.back(), get_close("/latch?n=" + std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  const std::size_t before = server.server().handed_off();
  std::vector<int> gone;
  for (int i = 0; i < 20; ++i) {
    gone.push_back(connect_to(server.port()));
    send_all(gone.back(), get_close("/pocket?n=" + std::to_string(i)));
  }
  // All 20 wait for room before their clients close.
  for (int i = 0; i < 1000 && server.server().handed_off() < before + 20; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.server().handed_off(), before + 20);
  for (const int fd : gone) close(fd);
  release_held(gate, latched, "latch");
  const auto fresh = answers(raw_exchange(server.port(), get_close("/pocket?n=fresh")));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].body, "pocket fresh");
  for (int i = 0; i < 1000 && server.server().lane_counts().dropped < 20; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.server().lane_counts().dropped, 20u);
  EXPECT_EQ(made.load(), 1);
}

// Asks of one page the answer cache keeps, made at once: one computation, every client its answer.
TEST(Transport, AsksOfOneKeptPageAtOnceWaitForOneComputation) {
  Gate gate;
  std::atomic<int> made{0};
  App app = test_app();
  app.routes().get("/kept", [&](Request&) {
    ++made;
    gate.pass();
    return Response::text("kept", "text/plain");
  }).cached();
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); });
  Limits limits;
  limits.threads = 4;
  Running server(app, limits, any_get);
  std::vector<int> asks;
  const auto started = [&] {
    const auto l = server.server().lane_counts();
    return l.here + l.cheap + l.heavy;
  };
  asks.push_back(connect_to(server.port()));
  send_all(asks.back(), get_close("/kept?n=1"));
  ASSERT_TRUE(gate.reached(1));
  for (int i = 0; i < 3; ++i) {
    asks.push_back(connect_to(server.port()));
    send_all(asks.back(), get_close("/kept?n=1"));
  }
  for (int i = 0; i < 1000 && started() < 4; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(started(), 4u);
  release_held(gate, asks, "kept");
  EXPECT_EQ(made.load(), 1);
}
