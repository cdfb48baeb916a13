// Readers that pause and readers that never read: whole answers, visible cuts, bounded memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cerrno>

#include "http/transport/readers.hpp"
#include "web/transport_support.hpp"

using namespace werkkalk::http;
using namespace werkkalk::testing;
using namespace werkkalk::testing::transport_support;
using namespace std::chrono_literals;

namespace {

// Each reader was given its one answer whole, never cut; their connections closed.
void expect_each_got_it_whole(const std::vector<PacedReader>& readers, std::size_t size) {
  for (const PacedReader& r : readers) {
    EXPECT_FALSE(r.reset) << "cut after " << r.got.size() << " bytes";
    const auto got = answers(r.got);
    EXPECT_EQ(got.size(), 1u);
    if (got.size() == 1) {
      EXPECT_EQ(got[0].body.size(), size);
    }
    close(r.fd);
  }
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

// A heavy answer does not wait for the room of an answer held alone, however far over the budget:
// its reader is never cut for it, so the wait would last as long as that reader pauses.
TEST(Transport, AnAnswerHeldAloneOverTheBudgetKeepsNoHeavyAnswerWaiting) {
  const std::string big(11'900'000, 'n');
  App app = big_app(big);
  app.routes().get("/made", [](Request&) { return Response::text("made", "text/plain"); }).heavy();
  Running server(app, tight_budget(4'000'000));
  const int fd = small_window(connect_to(server.port()));
  send_all(fd, get_close("/big"));
  const std::string first = read_at_least(fd, 2'000'000);
  // The reader pauses until the heavy answer is there.
  const int other = connect_to(server.port());
  send_all(other, get_close("/made"));
  const bool made = becomes([&] {
    pollfd p{other, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  });
  const Ending rest = read_to_end(fd);
  const Ending answer = read_to_end(other);
  close(fd);
  close(other);
  EXPECT_TRUE(made);
  const auto got = answers(answer.bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "made");
  EXPECT_FALSE(rest.reset);
  const auto whole = answers(first + rest.bytes);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
}

// Over the budget, a paused reader whose room a newer answer needs is cut, and the cut shows:
// the connection ends with a reset, never the end of a stream after a short body. The newer
// reader, on the other I/O thread, gets its answer whole.
TEST(Transport, AReaderCutForTheBudgetSeesAReset) {
  const std::string big(6'000'000, 'r');
  const App app = big_app(big);
  Running server(app, tight_budget(8'000'000));
  // Paused far longer than four times the longest wait a loaded machine shows while it reads.
  const auto [paused, first] = pausing_reader(server.port(), 1'000'000, 2000ms);
  const int newer = small_window(connect_to(server.port()));
  send_all(newer, get_close("/big"));
  const Ending taken = read_to_end(newer);
  const Ending cut = read_to_end(paused);
  close(paused);
  close(newer);
  EXPECT_TRUE(cut.reset);
  EXPECT_LT(first.size() + cut.bytes.size(), big.size());
  // The log names the cut, its reason and how far the answer got.
  const auto cuts = server.cuts();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].reason, CutReason::Budget);
  EXPECT_GE(cuts[0].sent, first.size() + cut.bytes.size());
  EXPECT_GT(cuts[0].left, 0u);
  EXPECT_GT(cuts[0].sent + cuts[0].left, big.size());
  EXPECT_LT(cuts[0].sent + cuts[0].left, big.size() + 1000);
  EXPECT_FALSE(taken.reset);
  const auto got = answers(taken.bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].body == big) << got[0].body.size();
}

// A stop that lets the answers in hand go out for a while, and then a client still taking one: its
// answer is cut with a reset, never with an end that looks whole, and the log names the stop.
TEST(Transport, AnAnswerStillGoingOutWhenAStopsGraceEndsIsCutAndLogged) {
  const std::string big(6'000'000, 's');
  const App app = big_app(big);
  Running server(app);
  const int fd = small_window(silent_reader(server.port(), "/big"), 4096);
  ASSERT_TRUE(becomes([&] { return server.server().unsent().connections == 1; }));
  server.server().shutdown(100ms);
  ASSERT_TRUE(becomes([&] { return !server.cuts().empty(); }));
  const Ending end = read_to_end(fd);
  close(fd);
  EXPECT_TRUE(end.reset) << end.bytes.size();
  EXPECT_LT(end.bytes.size(), big.size());
  const auto cuts = server.cuts();
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0].reason, CutReason::Stop);
  EXPECT_GT(cuts[0].left, 0u);
}

// Over the budget, a paused reader is cut only for an answer that needs room: one more client of a
// kept body, counted already, adds its head alone, and the paused reader gets its whole answer.
TEST(Transport, AClientJoiningABodyCountedAlreadyCutsNoPausedReader) {
  const std::string big(6'000'000, 'r');
  const std::string kept(3'000'000, 'k');
  App app = big_app(big);
  app.routes().get("/kept", [&kept](Request&) { return Response::text(kept, "text/plain"); }).cached();
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 16, 2 * kept.size());
  Running server(app, tight_budget(8'000'000));
  const int first = small_window(connect_to(server.port()));
  send_all(first, get_close("/kept"));
  ASSERT_TRUE(becomes([&] { return server.server().unsent().connections == 1; }));
  // Paused far longer than four times the longest wait a loaded machine shows while it reads; the
  // kept body meanwhile counts against the budget with it, over it together.
  const auto [paused, got] = pausing_reader(server.port(), 1'000'000, 2000ms);
  const int joining = small_window(connect_to(server.port()));
  send_all(joining, get_close("/kept"));
  ASSERT_TRUE(becomes([&] { return server.server().unsent().connections == 3; }));
  EXPECT_EQ(server.server().unsent().answers, 2u);
  const Ending rest = read_to_end(paused);
  EXPECT_TRUE(server.cuts().empty());
  close(paused);
  close(first);
  close(joining);
  EXPECT_FALSE(rest.reset) << "cut after " << got.size() + rest.bytes.size() << " bytes";
  const auto whole = answers(got + rest.bytes);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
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
    // The server cuts the never-readers on its next sweep; on a loaded machine (a whole test run
    // beside it) that sweep and the freeing of what it cut may run seconds late, so the count is
    // read until it is within the bound, short of the 30 s time-out that would end them anyway
    // (those would be logged as time-outs, not for the budget, and fail below).
    const std::size_t bound = BUDGET + KEPT + READERS * PER_CONNECTION + AT_WORK;
    std::size_t held = 0;
    for (const auto until = std::chrono::steady_clock::now() + 25s;;) {
      std::this_thread::sleep_for(300ms);
      held = heap_in_use() - std::min(heap_in_use(), before);
      if (held <= bound || std::chrono::steady_clock::now() >= until) break;
    }
    // Every one cut is in the log as cut for the budget.
    for (const Cut& c : server.cuts()) EXPECT_EQ(c.reason, CutReason::Budget) << log_line(c);
    for (const int fd : silent) close(fd);
    EXPECT_LE(held, bound) << held;
  }
}

// Readers that take answers of several megabytes slowly, at 8, 32 and 128 KB/s, are not cut
// while clients that never read keep the server over its budget: a slow reader's reads show at
// the server only when its window opens again (eight seconds apart at 8 KB/s), and until the
// first time it cannot be told from a client that never reads, so the newer of those give way.
// Each has an answer of its own: one body many share counts once and would need no room. Those of
// the clients that never read are smaller, so that a slow machine makes them as fast as they come.
TEST(Transport, SlowReadersAreNotCutWhileClientsThatNeverReadKeepTheServerOverBudget) {
  constexpr std::size_t ANSWER = 4'600'000;
  const std::string program(ANSWER / 4, 'N');
  App app = test_app();
  app.routes().get("/program", [](Request&) { return Response::text(std::string(ANSWER, 'N'), "text/plain"); }).cached();
  app.routes().get("/copy", [&program](Request&) { return Response::text(program, "text/plain"); });
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 16, 2 * ANSWER);
  Limits limits;
  limits.unsent_budget = 16'000'000;  // the three readers and two more of a quarter of their size
  limits.threads = 2;
  Running server(app, limits);

  std::vector<PacedReader> readers;
  for (const std::size_t rate : {8'000u, 32'000u, 128'000u}) {
    readers.push_back({rate, connect_to(server.port())});
    send_all(readers.back().fd, get_close("/program?r=" + std::to_string(rate)));
  }
  std::vector<int> silent;
  const auto start = std::chrono::steady_clock::now();
  // 30 s of reading every 50 ms, as much as each reader's pace allows by now; from 2 s on a client
  // that never reads arrives every 100 ms.
  for (int step = 1; step <= 600; ++step) {
    std::this_thread::sleep_until(start + step * 50ms);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (PacedReader& r : readers) r.take(elapsed);
    if (step >= 40 && step % 2 == 0) silent.push_back(silent_reader(server.port(), "/copy?n=" + std::to_string(step)));
  }
  // The budget held: clients that never read were cut meanwhile.
  std::size_t cut = 0;
  for (const int fd : silent) cut += ended_by_server(fd) ? 1 : 0;
  // Each in the server's log, read before any client here closes, with its reason: the budget or
  // the time-out of one that took nothing.
  const auto cuts = server.cuts();
  EXPECT_GE(cuts.size(), cut);
  for (const Cut& c : cuts) {
    EXPECT_TRUE(c.reason == CutReason::Budget || c.reason == CutReason::SendTimeout) << log_line(c);
  }
  for (const PacedReader& r : readers) {
    EXPECT_FALSE(r.ended) << r.rate << " B/s reader cut after " << r.got.size() << " bytes";
    EXPECT_GT(r.got.size(), 0u) << r.rate;
    close(r.fd);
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

// The rule that judges a reader, from its progress record and the clock alone: looks every 50 ms
// see 100 KB leave while it reads and nothing while it pauses; the verdict at the end of the last
// step. A reader that took bytes within the last few seconds is never cut for room, however short
// its gaps were before; one that never read is judged after its first 0.1 s; silence for the
// time-out ends either.
TEST(Readers, AReaderIsJudgedByWhatItTookAndWhen) {
  using transport::Reader;
  using transport::ReaderProgress;
  using ms = std::chrono::milliseconds;
  struct Step {
    ms read;
    ms pause;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Reader verdict;
  };
  const std::vector<Case> cases = {
      {"first pause of 0.7 s", {{1000ms, 700ms}}, Reader::Reading},
      {"first pause of 1.5 s", {{1000ms, 1500ms}}, Reader::Reading},
      {"first pause of 3 s", {{1000ms, 3000ms}}, Reader::Reading},
      {"first pause past the grace", {{1000ms, 5500ms}}, Reader::Paused},
      {"repeated pauses of 3 s", {{1000ms, 3000ms}, {1000ms, 3000ms}, {1000ms, 3000ms}}, Reader::Reading},
      {"after pauses of 3 s, one of 10 s", {{1000ms, 3000ms}, {1000ms, 10'000ms}}, Reader::Reading},
      {"after pauses of 3 s, one of 13 s", {{1000ms, 3000ms}, {1000ms, 13'000ms}}, Reader::Paused},
      {"never read, its socket just filled", {{0ms, 50ms}}, Reader::Unjudged},
      {"never read", {{0ms, 300ms}}, Reader::NeverTook},
      {"never read, for the time-out", {{0ms, 30'000ms}}, Reader::TimedOut},
      {"read, then silent past the time-out", {{1000ms, 3000ms}, {1000ms, 30'050ms}}, Reader::TimedOut},
  };
  const Limits limits;  // a grace of 5 s, a time-out of 30 s
  const auto first_take = std::min<ReaderProgress::Clock::duration>(limits.slow_reader_grace, transport::FIRST_TAKE);
  for (const Case& c : cases) {
    const auto t0 = ReaderProgress::Clock::time_point() + std::chrono::hours(1);
    auto p = ReaderProgress::fill(t0, 0);
    auto now = t0;
    std::size_t gone = 0;
    p.saw(gone, now, first_take);
    for (const Step& s : c.steps) {
      for (const auto end = now + s.read; now < end;) {
        now += 50ms;
        gone += 100'000;
        p.saw(gone, now, first_take);
      }
      for (const auto end = now + s.pause; now < end;) {
        now += 50ms;
        p.saw(gone, now, first_take);
      }
    }
    EXPECT_EQ(transport::judge(p, now, limits), c.verdict) << c.what;
  }
}

// One reader of a large program pausing 0.7, 1.5 and 3 s after each 2 MB, beside clients that
// never read arriving all the while and keeping the server over its budget (each newer answer
// wanting room): it takes the whole program every time, and the never-readers are cut.
TEST(Transport, AReaderPausingAfterEachTwoMegabytesKeepsItsAnswerBesideAFullBudget) {
  const std::string big(8'000'000, 'p');
  App app = big_app(big);
  app.routes().get("/two", [](Request& r) { return Response::text(std::string(2'000'000, r.query.get_or("n", "a")[0]), "text/plain"); });
  for (const auto pause : {700ms, 1500ms, 3000ms}) {
    SCOPED_TRACE(pause.count());
    Limits limits;  // the product's grace
    limits.unsent_budget = 8'000'000;
    limits.threads = 2;
    Running server(app, limits);
    std::atomic<bool> done{false};
    std::vector<int> silent;
    std::thread newer([&] {
      for (int i = 0; !done && i < 400; ++i) {
        silent.push_back(silent_reader(server.port(), "/two?n=" + std::string(1, static_cast<char>('a' + i % 26))));
        std::this_thread::sleep_for(100ms);
      }
    });
    const int fd = small_window(connect_to(server.port()));
    send_all(fd, get_close("/big"));
    std::string got;
    Ending rest;
    for (std::size_t next = 2'000'000; next < big.size(); next += 2'000'000) {
      got += read_at_least(fd, next + 200 - got.size());
      std::this_thread::sleep_for(pause);
    }
    rest = read_to_end(fd);
    done = true;
    newer.join();
    close(fd);
    // The never-readers are cut once judged, when a slow reader would have taken its first
    // window; looked at without reading, which would make them readers.
    std::size_t cut = 0;
    EXPECT_TRUE(becomes([&] {
      cut = 0;
      for (const int s : silent) cut += ended_by_server(s) ? 1 : 0;
      return cut > 0;
    }));
    for (const int s : silent) close(s);
    EXPECT_FALSE(rest.reset);
    const auto whole = answers(got + rest.bytes);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
    EXPECT_GT(cut, 0u);
  }
}

// Twenty asks of one heavy target at once get the bytes of one computation, and their clients
// start reading only once every one of them holds the answer unsent and has been judged as one
// that took nothing, then take it at 1 MB/s each: all get it whole. Twenty times the body is far
// over the budget; the body itself, which is what the server holds, is not.
TEST(Transport, ClientsOfOneSharedAnswerThatStartReadingLateGetItWhole) {
  constexpr int CLIENTS = 20;
  constexpr std::size_t ANSWER = 4'600'000;
  Gate gate;
  App app = test_app();
  app.routes().get("/part.nc", [&gate](Request&) {
    gate.pass();
    return Response::text(std::string(ANSWER, 'N'), "text/plain");
  }).heavy(Router::Share::ByTarget);
  Limits limits;  // the product's budget, grace and time-outs
  limits.threads = 2;
  Running server(app, limits, any_get);
  std::vector<PacedReader> readers;
  for (int i = 0; i < CLIENTS; ++i) {
    readers.push_back({1'000'000, small_window(connect_to(server.port()))});
    send_all(readers.back().fd, get_close("/part.nc?d=8"));
  }
  ASSERT_TRUE(gate.reached(1));
  ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == CLIENTS - 1; }));
  gate.release();
  ASSERT_TRUE(becomes([&] {
    const auto u = server.server().unsent();
    return u.connections == CLIENTS && u.unjudged_bytes == 0;
  }));
  const auto held = server.server().unsent();
  EXPECT_EQ(held.answers, 1u);
  EXPECT_LT(held.bytes, 2 * ANSWER);
  const auto start = std::chrono::steady_clock::now();
  for (int step = 1; step <= 1200; ++step) {
    std::this_thread::sleep_until(start + step * 50ms);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool all_ended = true;
    for (PacedReader& r : readers) {
      r.take(elapsed);
      all_ended = all_ended && r.ended;
    }
    if (all_ended) break;
  }
  expect_each_got_it_whole(readers, ANSWER);
}

// A reader that pauses after 2 MB of a kept 12 MB answer while 14 clients ask the same answer and
// take it at full pace: every one of them gets it whole, the pausing reader too. Its body is one
// in memory however many hold it: no newer answer needs room that cutting it would make.
TEST(Transport, APausingReaderBesideFourteenClientsOfOneSharedAnswerGetsItWhole) {
  constexpr int FAST = 14;
  const std::string big(12'000'000, 'p');
  App app = test_app();
  app.routes().get("/part.nc", [&big](Request&) { return Response::text(big, "text/plain"); })
      .cached()
      .heavy(Router::Share::ByTarget);
  app.cache_answers([](const Request&) { return std::optional<std::string>(""); }, 16, 2 * big.size());
  // The product's budget; a pause counts as one from 0.1 s on.
  Running server(app, tight_budget(64u << 20), any_get);
  const int pausing = small_window(connect_to(server.port()));
  send_all(pausing, get_close("/part.nc?d=8"));
  std::string got = read_at_least(pausing, 2'000'000);
  // Well into its pause, the others come, one after another on a steady machine and all at once
  // on a loaded one.
  std::this_thread::sleep_for(1000ms);
  std::vector<std::string> fast_got(FAST);
  std::vector<std::thread> fast;
  for (std::string& into : fast_got) {
    fast.emplace_back([&server, &into] {
      const int fd = small_window(connect_to(server.port()));
      send_all(fd, get_close("/part.nc?d=8"));
      into = read_until_close(fd, 10'000ms);
      close(fd);
    });
  }
  for (std::thread& t : fast) t.join();
  const Ending rest = read_to_end(pausing);
  close(pausing);
  EXPECT_FALSE(rest.reset) << "cut after " << got.size() + rest.bytes.size() << " bytes";
  const auto whole = answers(got + rest.bytes);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].body == big) << whole[0].body.size();
  for (const std::string& raw : fast_got) {
    const auto one = answers(raw);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].body == big) << one[0].body.size();
  }
}

// Forty bodies, each the one computation of two asks whose clients never read: far over the
// budget, and no holder of any of them takes a byte. Each body is judged by both its holders and
// they are cut together, the newest bodies first, until the unsent bytes are back within the
// budget; the bodies left keep both their holders. Every cut is in the log with its reason.
TEST(Transport, ManyBodiesEachHeldByTwoClientsThatNeverReadAreCutTogetherWithinTheBudget) {
  constexpr int BODIES = 40;
  constexpr std::size_t ANSWER = 1'000'000;
  constexpr std::size_t BUDGET = 8'000'000;
  Gate gate;
  App app = test_app();
  app.routes().get("/part.nc", [&gate](Request& r) {
    gate.pass();
    return Response::text(std::string(ANSWER, 'N') + r.query.get_or("i", ""), "text/plain");
  }).heavy(Router::Share::ByTarget);
  Running server(app, tight_budget(BUDGET), any_get);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < BODIES; ++i) {
    const std::string target = "/part.nc?i=" + std::to_string(i);
    pairs.emplace_back(small_window(silent_reader(server.port(), target), 4096),
                       small_window(silent_reader(server.port(), target), 4096));
  }
  // Both asks of each target wait for one computation.
  ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == BODIES; }));
  gate.release();
  // Every answer made and begun: the bodies all reached their holders (or their cut).
  for (const auto& [a, b] : pairs) {
    for (const int fd : {a, b}) {
      pollfd begun{fd, POLLIN, 0};
      ASSERT_EQ(poll(&begun, 1, 10'000), 1);
    }
  }
  ASSERT_TRUE(becomes([&] { return server.server().unsent().bytes <= BUDGET; })) << server.server().unsent().bytes;
  // The holders of a body go together: both ended, or both still holding it. A client sees its
  // end a moment after the server cut it, so wait until what the clients see agrees with the server.
  const auto ended = ended_by_server;
  int cut = 0;
  ASSERT_TRUE(becomes([&] {
    cut = 0;
    for (const auto& [a, b] : pairs) {
      if (ended(a) != ended(b)) return false;
      cut += ended(a) ? 1 : 0;
    }
    return server.server().unsent().answers == static_cast<std::size_t>(BODIES - cut);
  })) << cut << " seen cut, " << server.server().unsent().answers << " held";
  const auto held = server.server().unsent();
  EXPECT_EQ(held.answers, static_cast<std::size_t>(BODIES - cut));
  EXPECT_EQ(held.connections, 2u * static_cast<std::size_t>(BODIES - cut));
  // Cut until within the budget, not far below it.
  EXPECT_GE(BODIES - cut, static_cast<int>(BUDGET / ANSWER) - 3) << cut;
  const auto cuts = server.cuts();
  EXPECT_EQ(cuts.size(), 2u * static_cast<std::size_t>(cut));
  for (const Cut& c : cuts) {
    EXPECT_EQ(c.reason, CutReason::Budget);
    EXPECT_GT(c.left, 0u);
  }
  for (const auto& [a, b] : pairs) {
    close(a);
    close(b);
  }
}

// A hundred clients ask one program a quarter of a second apart, each long after the answer
// before it was made, and take it 16 KB every 0.16 s: while an earlier client still takes the
// body, a later ask gets the same one, neither made nor copied again. Every client gets it whole,
// the server made it a few times at most (its own count), and a budget of three copies holds.
TEST(Transport, StaggeredClientsOfOneProgramShareTheBodyStillBeingSent) {
  constexpr int CLIENTS = 100;
  constexpr std::size_t ANSWER = 600'000;
  constexpr double STEP = 0.16;
  constexpr std::size_t TAKE = 16'000;
  App app = test_app();
  app.routes().get("/part.nc", [](Request&) {
    return Response::text(std::string(ANSWER, 'N'), "text/plain");
  }).heavy(Router::Share::ByTarget);
  Limits limits;  // the product's grace and time-outs
  limits.unsent_budget = 3 * ANSWER;
  limits.threads = 2;
  Running server(app, limits, any_get);
  struct Client {
    PacedReader reader;
    std::chrono::steady_clock::time_point asked;
  };
  std::vector<Client> clients;
  const auto start = std::chrono::steady_clock::now();
  for (int tick = 0;; ++tick) {
    const auto now = std::chrono::steady_clock::now();
    if (clients.size() < CLIENTS && now >= start + clients.size() * 250ms) {
      clients.push_back({{static_cast<std::size_t>(TAKE / STEP), small_window(connect_to(server.port()))}, now});
      send_all(clients.back().reader.fd, get_close("/part.nc?d=8"));
    }
    bool all_ended = clients.size() == CLIENTS;
    for (Client& c : clients) {
      // What is due by the last whole step since it asked.
      const double since = std::chrono::duration<double>(now - c.asked).count();
      c.reader.take(std::floor(since / STEP) * STEP);
      all_ended = all_ended && c.reader.ended;
    }
    // Bounded in case the server stops answering: every reader far past its due end.
    if (all_ended || tick > 15'000) break;
    std::this_thread::sleep_until(start + (tick + 1) * 20ms);
  }
  for (const Client& c : clients) {
    EXPECT_FALSE(c.reader.reset) << "cut after " << c.reader.got.size() << " bytes";
    const auto got = answers(c.reader.got);
    ASSERT_EQ(got.size(), 1u) << c.reader.got.size();
    EXPECT_EQ(got[0].body.size(), ANSWER);
    close(c.reader.fd);
  }
  const auto lanes = server.server().lane_counts();
  EXPECT_LE(lanes.heavy, 3u);
  EXPECT_EQ(lanes.heavy + lanes.shared + lanes.shared_sent, static_cast<std::size_t>(CLIENTS));
  EXPECT_TRUE(server.cuts().empty());
}

// Over the budget, a body held by two clients that never read is judged to be cut together; a
// third client of the same body joins it after that verdict and before the cut (the hook holds
// the cut until it has). The cut checks again and is dropped: the body has a holder that may take
// it, and all three then read it whole.
TEST(Transport, AClientJoiningABodyAfterItsVerdictVoidsTheCut) {
  constexpr std::size_t ANSWER = 1'000'000;
  const std::string big(ANSWER, 'y');
  Gate gate;
  App app = big_app(big);
  app.routes().get("/part.nc", [&gate](Request&) {
    gate.pass();
    return Response::text(std::string(ANSWER, 'N'), "text/plain");
  }).heavy(Router::Share::ByTarget);
  std::mutex m;
  bool hooked = false;
  std::function<void()> hook;
  // Over the budget with two answers held; two I/O threads.
  Running server(app, tight_budget(ANSWER * 3 / 2), any_get, [&](Server& s) {
    s.before_budget_cut([&] {
      std::lock_guard lock(m);
      if (!hooked && hook) hook();
      hooked = true;
    });
  });
  // Connections are dealt to the I/O threads in turn: the first two holders on the first, the
  // joining client and the other answer on the second, so that the joining client is served
  // while the first thread waits between its verdict and its cut.
  const int a = connect_to(server.port());
  const int c = connect_to(server.port());
  const int b = connect_to(server.port());
  const int y = small_window(connect_to(server.port()), 4096);
  ASSERT_EQ(ask(c, get_kept("/health")).status, 200);
  {
    std::lock_guard lock(m);
    hook = [&] {
      send_all(c, get_close("/part.nc?d=8"));
      EXPECT_TRUE(becomes([&] { return server.server().unsent().connections == 4; }));
    };
  }
  // The older answer, its own; then one body for both holders, made once both wait for it.
  send_all(y, get_close("/big"));
  ASSERT_TRUE(becomes([&] { return server.server().unsent().connections == 1; }));
  send_all(a, get_close("/part.nc?d=8"));
  ASSERT_TRUE(gate.reached(1));
  send_all(b, get_close("/part.nc?d=8"));
  ASSERT_TRUE(becomes([&] { return server.server().lane_counts().shared == 1; }));
  gate.release();
  ASSERT_TRUE(becomes([&] {
    std::lock_guard lock(m);
    return hooked;
  }));
  // All three read at once, as fast as they can.
  std::vector<PacedReader> readers;
  for (const int fd : {a, b, c}) readers.push_back({1'000'000'000, fd});
  const auto start = std::chrono::steady_clock::now();
  for (int step = 1; step < 4000; ++step) {
    bool all_ended = true;
    for (PacedReader& r : readers) {
      r.take(1.0);
      all_ended = all_ended && r.ended;
    }
    if (all_ended) break;
    std::this_thread::sleep_until(start + step * 5ms);
  }
  expect_each_got_it_whole(readers, ANSWER);
  close(y);
  // The third ask was given the body still held, not made again.
  const auto lanes = server.server().lane_counts();
  EXPECT_EQ(lanes.heavy, 1u);
  EXPECT_EQ(lanes.shared_sent, 1u);
}

// A client that took nothing since its socket filled is judged no sooner than a slow but ordinary
// reader (32 KB/s) would have taken its first window: 128 KB, four seconds; a grace shorter than
// that judges it at the grace.
TEST(Readers, AClientThatTookNothingIsJudgedOnceASlowReaderWouldHaveTakenItsFirstWindow) {
  using transport::Reader;
  using transport::ReaderProgress;
  struct Case {
    std::chrono::milliseconds grace;
    std::chrono::milliseconds after;
    Reader verdict;
  };
  const Case cases[] = {
      {5000ms, 3800ms, Reader::Unjudged},
      {5000ms, 4200ms, Reader::NeverTook},
      {1000ms, 800ms, Reader::Unjudged},
      {1000ms, 1200ms, Reader::NeverTook},
  };
  for (const Case& c : cases) {
    Limits limits;
    limits.slow_reader_grace = c.grace;
    const auto t0 = ReaderProgress::Clock::time_point() + std::chrono::hours(1);
    auto p = ReaderProgress::fill(t0, 1000);
    for (auto now = t0; now <= t0 + c.after; now += 50ms) p.saw(1000 + 128'000, now, transport::FIRST_TAKE, c.grace);
    EXPECT_EQ(transport::judge(p, t0 + c.after, limits), c.verdict) << c.grace.count() << " " << c.after.count();
  }
}
