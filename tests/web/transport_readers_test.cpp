// Readers that pause and readers that never read: whole answers, visible cuts, bounded memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cerrno>

#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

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
      const int fd = small_window(connect_to(server.port()), 4096);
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

  std::vector<PacedReader> readers;
  for (const std::size_t rate : {8'000u, 32'000u, 128'000u}) {
    readers.push_back({rate, connect_to(server.port())});
    send_all(readers.back().fd, get_close("/program"));
  }
  std::vector<int> silent;
  const auto start = std::chrono::steady_clock::now();
  // 30 s of reading every 50 ms, as much as each reader's pace allows by now; from 2 s on a client
  // that never reads arrives every 100 ms.
  for (int step = 1; step <= 600; ++step) {
    std::this_thread::sleep_until(start + step * 50ms);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (PacedReader& r : readers) r.take(elapsed);
    if (step >= 40 && step % 2 == 0) silent.push_back(silent_reader(server.port(), "/program"));
  }
  for (const PacedReader& r : readers) {
    EXPECT_FALSE(r.ended) << r.rate << " B/s reader cut after " << r.got.size() << " bytes";
    EXPECT_GT(r.got.size(), 0u) << r.rate;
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

// A client that asks for two answers at once on a kept connection and reads both at a steady pace
// keeps its connection: the end of the first answer, still in the socket when the second begins
// (all of it here), leaves as the client reads, shows it reading and restarts its time-out.
TEST(Transport, AReaderThatPipelinesAnswersIsNotCutWhileTheFirstLeavesTheSocket) {
  constexpr std::size_t RATE = 60'000;  // bytes a second: the first answer's end takes 3 s
  App app = test_app();
  app.routes().get("/part", [](Request& r) {
    return Response::text(std::string(std::stoul(r.query.get_or("n", "0")), 'p'), "text/plain");
  });
  Limits limits;
  limits.body_timeout = 1500ms;
  limits.threads = 2;
  Running server(app, limits);
  // The window opens in small steps, each seen at the server.
  PacedReader reader{RATE, small_window(connect_to(server.port()), 8192)};
  send_all(reader.fd, get_kept("/part?n=200000") + get_close("/part?n=300000"));
  const auto start = std::chrono::steady_clock::now();
  for (int step = 1; !reader.ended; ++step) {
    std::this_thread::sleep_until(start + step * 20ms);
    reader.take(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  close(reader.fd);
  EXPECT_FALSE(reader.reset) << reader.got.size();
  const auto whole = answers(reader.got);
  ASSERT_EQ(whole.size(), 2u) << reader.got.size();
  EXPECT_EQ(whole[0].body.size(), 200'000u);
  EXPECT_EQ(whole[1].body.size(), 300'000u);
}
