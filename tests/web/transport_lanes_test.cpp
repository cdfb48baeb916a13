// Where answers are made: cheap routes on the thread that read them, heavy ones on the pool
// within its bound, and a route made heavy by a slow answer cheap again.
#include <gtest/gtest.h>

#include "application.hpp"
#include "http/transport/lanes.hpp"

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

// A route not measured yet or measured cheap is answered on the thread that read it: no hand-off
// to the pool. A route that calculates, one that `which` leaves out and a request with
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
    // The first two answers of a route are made on the reading thread (the first one cold).
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ask(fd, c.request).body, c.body) << c.request;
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
  release_held(gate, heavy, "heavy");
}

// Every slot of the bound held by heavy answers, and more waiting: a cheap route answers on a new
// connection, on the reading thread, on the pool (a route kept off the reading thread, a request
// with a body) and for a path no route serves.
TEST(Transport, ACheapRouteAnswersWhileHeavyAnswersHoldEverySlot) {
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  Gate gate;
  App app = test_app();
  app.routes().get("/cheap", [](Request& r) { return Response::text("d=" + r.query.get_or("d", ""), "text/plain"); });
  app.routes().get("/api/cheap", [](Request& r) { return Response::text("api " + r.query.get_or("d", ""), "text/plain"); });
  app.routes().get("/heavy", [&](Request& r) {
    calculate(3ms);  // heavy by its average
    if (r.query.get_or("n", "") != "warm") gate.pass();
    return Response::text("heavy", "text/plain");
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, [](const Request& r) { return r.method == "GET" && !r.path.starts_with("/api/"); });
  for (int i = 0; i < 2; ++i) ASSERT_EQ(answers(raw_exchange(server.port(), get_close("/heavy?n=warm")))[0].body, "heavy");
  // Measured once each: off the reading thread, a route not measured yet may be heavy.
  const std::vector<Case> cases = {
      {get_close("/cheap?d=1"), 200, "d=1"},
      {get_close("/api/cheap?d=2"), 200, "api 2"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc", 200,
       R"({"bytes":3,"head":"abc"})"},
      {get_close("/nowhere"), 404, ""},
  };
  for (const Case& c : cases) ASSERT_EQ(answers(raw_exchange(server.port(), c.request)).size(), 1u) << c.request;
  const auto before = server.server().lane_counts();
  std::vector<int> heavy;
  for (int i = 0; i < 6; ++i) {
    heavy.push_back(connect_to(server.port()));
    send_all(heavy.back(), get_close("/heavy?n=" + std::to_string(i)));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const auto got = answers(raw_exchange(server.port(), c.request));
      ASSERT_EQ(got.size(), 1u) << c.request;
      EXPECT_EQ(got[0].status, c.status) << c.request;
      if (c.status == 200) {
        EXPECT_EQ(got[0].body, c.body) << c.request;
      }
    }
  }
  {
    std::lock_guard lock(gate.m);
    EXPECT_EQ(gate.waiting, static_cast<int>(limits.threads));  // the heavy ones still within the bound
  }
  const auto lanes = server.server().lane_counts();
  EXPECT_EQ(lanes.cheap - before.cheap, 6u);
  EXPECT_EQ(lanes.here - before.here, 2u);
  release_held(gate, heavy, "heavy");
  EXPECT_EQ(server.server().lane_counts().heavy - before.heavy, 6u);
}

// A route measured cheap that blocks once on the reading thread: meanwhile that thread's other
// connections are served (another thread takes them over), the route's next ask goes to the
// pool, and the blocked answer still arrives whole.
TEST(Transport, ACheapRouteThatBlocksIsDemotedAndItsReadingThreadServesMeanwhile) {
  Gate gate;
  App app = test_app();
  app.routes().get("/sometimes", [&](Request& r) {
    const std::string n = r.query.get_or("n", "");
    if (n == "block") gate.pass();
    return Response::text("n=" + n, "text/plain");
  });
  Limits limits;
  limits.threads = 2;  // the blocked answer holds one of the pool's two answers at once
  Running server(app, limits, any_get);
  const int fd = connect_to(server.port());
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=1")).body, "n=1");
  const std::size_t cheap = server.server().handed_off();
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=2")).body, "n=2");
  ASSERT_EQ(server.server().handed_off(), cheap);  // answered on the reading thread

  send_all(fd, get_kept("/sometimes?n=block"));
  ASSERT_TRUE(gate.reached(1));
  for (int i = 0; i < 3; ++i) {  // on each I/O thread, the blocked one's included
    const auto health = answers(raw_exchange(server.port(), get_close("/health")));
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].status, 200);
  }
  // Asked on each I/O thread: on the blocked one's it cannot be watched again, so it goes to the
  // pool; on the other it may be tried there.
  for (int i = 0; i < 2; ++i) {
    const auto demoted = answers(raw_exchange(server.port(), get_close("/sometimes?n=3")));
    ASSERT_EQ(demoted.size(), 1u);
    EXPECT_EQ(demoted[0].body, "n=3");
  }
  const std::size_t demoted = server.server().handed_off();
  EXPECT_GE(demoted, cheap + 1);
  {
    std::lock_guard lock(gate.m);
    EXPECT_FALSE(gate.open);
  }
  gate.release();
  const Answer blocked = ask(fd, "");
  EXPECT_EQ(blocked.status, 200);
  EXPECT_EQ(blocked.body, "n=block");
  EXPECT_EQ(ask(fd, get_kept("/sometimes?n=4")).body, "n=4");
  // Those answers showed the route cheap again: back on the reading thread.
  EXPECT_EQ(server.server().handed_off(), demoted);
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
      {"a little more CPU once", {{little, 20, true}, {us(6'000), 1, true}}},
      {"a calculation", {{us(3'000), 4, false}}},
      {"demoted, back after one cheap answer", {{little, 1, true}, {us(0), 1, false}, {little, 1, true}}},
      {"slow by CPU once, back after one cheap answer", {{little, 3, true}, {us(12'000), 1, false}, {little, 1, true}}},
      {"slow first answer (made cold), back after one cheap answer", {{us(200'000), 1, false}, {little, 1, true}}},
      {"a calculation back after many cheap answers", {{us(3'000), 4, false}, {little, 2, false}, {little, 30, true}}},
  };
  for (const Case& c : cases) {
    RouteCost cost;
    EXPECT_TRUE(cost.cheap()) << c.what;  // unmeasured: its first ask is made on the reading thread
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


// One slow answer of a cheap route (a cold start, a busy moment) has the next ask tried on the
// reading thread again, unless that thread still finishes an answer taken over; a second slow
// answer in a row, there, sends the asks after it to the heavy lane. A route's asks with a body,
// and those the server keeps off the reading thread, go to the cheap lane while it is cheap.
TEST(Lanes, OneSlowAnswerIsTriedAgainOnTheReadingThreadTwoInARowAreNot) {
  using transport::Lane;
  using transport::lane_of;
  using transport::RouteCost;
  struct Case {
    const char* what;
    bool taken_over;  // slow because its reading thread was taken over, else by its CPU time
  };
  transport::AnswerSlots slots(64);
  for (const Case& c : {Case{"slow by CPU", false}, Case{"taken over", true}}) {
    RouteCost cost;
    // Not measured yet: on the reading thread, where the watch sees it, else with the heavy ones.
    EXPECT_EQ(lane_of(&cost, true, false, slots), Lane::Here) << c.what;
    EXPECT_EQ(lane_of(&cost, false, false, slots), Lane::Heavy) << c.what;
    cost.measured(std::chrono::microseconds(100));
    EXPECT_EQ(lane_of(&cost, true, false, slots), Lane::Here) << c.what;
    EXPECT_EQ(lane_of(&cost, true, true, slots), Lane::Here) << c.what;
    EXPECT_EQ(lane_of(&cost, false, false, slots), Lane::Cheap) << c.what;
    const auto slow = [&] { c.taken_over ? cost.demote() : cost.measured(std::chrono::milliseconds(12)); };
    slow();
    EXPECT_EQ(lane_of(&cost, false, false, slots), Lane::Heavy) << c.what;
    EXPECT_EQ(lane_of(&cost, true, false, slots), Lane::Here) << c.what;
    slow();
    EXPECT_EQ(lane_of(&cost, true, false, slots), Lane::Heavy) << c.what;
  }
  // Slow once, while the reading thread still finishes an answer taken over: to the heavy lane.
  RouteCost cost;
  cost.measured(std::chrono::microseconds(100));
  cost.demote();
  EXPECT_EQ(lane_of(&cost, true, true, slots), Lane::Heavy);
  // No route: a 404 or 405 is cheap.
  EXPECT_EQ(lane_of(nullptr, true, false, slots), Lane::Cheap);
}

// The bound on answers at once: a heavy answer starts only while fewer are made anywhere, cheap
// ones and those on the reading thread never wait (they count all the same), and the heavy ones
// that waited start in the order they came as answers end.
TEST(Lanes, HeavyAnswersWaitForRoomCheapOnesNever) {
  transport::AnswerSlots slots(2);
  std::vector<int> started;
  const auto heavy = [&](int n) { slots.queue([&started, n] { started.push_back(n); }); };
  heavy(1);
  slots.enter();  // a cheap one beside it: the bound is full
  heavy(2);
  heavy(3);
  EXPECT_EQ(started, std::vector<int>({1}));
  EXPECT_FALSE(slots.try_enter());
  slots.enter();  // cheap: over the bound, never refused
  slots.leave();
  slots.leave();  // the cheap ones end: room for one
  EXPECT_EQ(started, std::vector<int>({1, 2}));
  slots.leave();  // the first heavy one ends
  EXPECT_EQ(started, std::vector<int>({1, 2, 3}));
  slots.leave();
  EXPECT_TRUE(slots.try_enter());
  slots.close();
  heavy(4);
  slots.leave();
  EXPECT_EQ(started, std::vector<int>({1, 2, 3}));
}

// A route cheap for its small inputs, then 64 connections asking a heavy input at once: the watch
// adds at most one thread per reading thread, and the heavy answers made at once, wherever they
// run, are at most as many as the pool has threads.
TEST(Transport, HeavyInputsToACheapRouteStayWithinThePoolsBound) {
  constexpr int CONNECTIONS = 64;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  App app = test_app();
  app.routes().get("/pocket", [&](Request& r) {
    if (r.query.get_or("size", "") != "big") return Response::text("small", "text/plain");
    const int now = ++running;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    calculate(60ms);
    --running;
    return Response::text("big", "text/plain");
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, any_get);
  for (int i = 0; i < 5; ++i) {
    const auto got = answers(raw_exchange(server.port(), get_close("/pocket?n=" + std::to_string(i))));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].body, "small");
  }
  const std::size_t base = threads_now();
  std::vector<int> fds;
  for (int i = 0; i < CONNECTIONS; ++i) {
    fds.push_back(connect_to(server.port()));
    send_all(fds.back(), get_close("/pocket?size=big&n=" + std::to_string(i)));
  }
  std::vector<std::string> got(CONNECTIONS);
  std::vector<bool> done(CONNECTIONS, false);
  std::size_t peak = base;
  std::vector<char> buf(4096);
  // Every answer within 60 s, the thread count looked at all the while.
  for (int round = 0; round < 6000 && std::count(done.begin(), done.end(), false) > 0; ++round) {
    std::vector<pollfd> wait;
    for (int i = 0; i < CONNECTIONS; ++i) {
      if (!done[i]) wait.push_back({fds[i], POLLIN, 0});
    }
    poll(wait.data(), wait.size(), 10);
    for (int i = 0; i < CONNECTIONS; ++i) {
      if (done[i]) continue;
      const ssize_t n = recv(fds[i], buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) got[i].append(buf.data(), static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) done[i] = true;
    }
    peak = std::max(peak, threads_now());
  }
  for (int i = 0; i < CONNECTIONS; ++i) {
    const auto a = answers(got[i]);
    ASSERT_EQ(a.size(), 1u) << i;
    EXPECT_EQ(a[0].body, "big") << i;
    close(fds[i]);
  }
  EXPECT_LE(peak, base + limits.threads);  // one more thread per I/O thread at most
  EXPECT_LE(most.load(), static_cast<int>(limits.threads));
}

// With every pool thread held by heavy answers, a cold server answers its cheap speed page on the
// thread that read it: the first ask, and the ask after one answer slow by CPU time (as a busy
// machine may make any).
TEST(Transport, ACheapPageIsAnsweredWhileThePoolIsHeldFirstAndAfterOneSlowAnswer) {
  Gate gate;
  App app = werkkalk::application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  app.routes().get("/latch", [&](Request& r) {
    calculate(3ms);  // heavy by its average
    if (r.query.get_or("n", "") != "warm") gate.pass();
    return Response::text("latch", "text/plain");
  });
  app.add_middleware([](Request& r, const Next& next) {
    if (r.query.get_or("slow", "") == "1") calculate(20ms);
    return next(r);
  });
  Limits limits;
  limits.threads = 2;
  Running server(app, limits, [](const Request& r) { return r.path != "/latch" && werkkalk::application::page_or_static_file(r); });
  for (int i = 0; i < 2; ++i) ASSERT_EQ(answers(raw_exchange(server.port(), get_close("/latch?n=warm"))).size(), 1u);
  std::vector<int> latched;
  for (unsigned i = 0; i < limits.threads; ++i) {
    latched.push_back(connect_to(server.port()));
    send_all(latched.back(), get_close("/latch"));
  }
  ASSERT_TRUE(gate.reached(static_cast<int>(limits.threads)));
  // Made cold, the first answer is slow itself.
  for (const char* query : {"diameter=50", "diameter=51", "diameter=52&slow=1", "diameter=53"}) {
    const auto got = answers(raw_exchange(server.port(), get_close(std::string("/drehzahl?material=1.0503&") + query)));
    ASSERT_EQ(got.size(), 1u) << query;
    EXPECT_EQ(got[0].status, 200) << query;
    EXPECT_NE(got[0].body.find("<html"), std::string::npos) << query;
  }
  release_held(gate, latched, "latch");
}
