/*
 * Tests for the shell's boot wait against a local HTTP server on a free loopback port.
 * `wait_until_ready` polls a URL until a 2xx status arrives or the deadline passes.
 * `wait_for_own_server` adds two callbacks: one asks whether the answering server is ours, the
 * other whether the port is taken for good. The cases cover late servers, hanging requests, slow
 * bodies and answers from other programs. Each server runs on its own thread, so handlers count
 * requests with atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback.hpp"
#include "startup.hpp"

using namespace werkkalk::desktop;
using namespace std::chrono_literals;

namespace {

// Going by how the tests use them, the fields are the time-out of one request, the pause between
// polls and the overall deadline. Here that is 400 ms, 50 ms and 1500 ms.
const BootTimings SHORT{400ms, 50ms, 1500ms};

}  // namespace

TEST(BootWait, ReadyOnTheFirst2xxAnswer) {
  fixture::Loopback lb;
  std::atomic<int> requests = 0;
  lb.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.status = 204;
  });
  lb.start();
  EXPECT_TRUE(wait_until_ready(lb.url("/"), SHORT));
  // A single request shows that the wait returns on the first 204 and does not poll again.
  EXPECT_EQ(requests, 1);
}

TEST(BootWait, OtherStatusesAreNotReadyUntilTheDeadline) {
  for (const int status : {404, 500, 301}) {
    fixture::Loopback lb;
    std::atomic<int> requests = 0;
    lb.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = status;
    });
    lb.start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_until_ready(lb.url("/"), SHORT)) << status;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, SHORT.deadline);
    // The upper bound allows the deadline, plus one request still in flight up to its time-out,
    // plus scheduling slack.
    EXPECT_LT(took, SHORT.deadline + SHORT.request_timeout + 1500ms);
    EXPECT_GT(requests, 5);  // polled every pause, not once
  }
}

TEST(BootWait, AServerThatComesUpLaterIsSeen) {
  fixture::Loopback lb;
  lb.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  // The port is bound when `Loopback` is built but nothing answers until `start` runs 400 ms
  // later. Early polls fail and a later one, still inside the 1500 ms deadline, must succeed.
  std::thread later([&] {
    std::this_thread::sleep_for(400ms);
    lb.start();
  });
  EXPECT_TRUE(wait_until_ready(lb.url("/"), SHORT));
  later.join();
}

TEST(BootWait, AHangingRequestIsGivenUpAfterItsTimeOut) {
  fixture::Loopback lb;
  std::atomic<int> requests = 0;
  lb.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    // The first request hangs past its time-out; the next one answers.
    if (++requests == 1) std::this_thread::sleep_for(3000ms);
    res.set_content("ok", "text/plain");
  });
  lb.start();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until_ready(lb.url("/"), {200ms, 50ms, 5000ms}));
  // Staying under 2000 ms proves the first request was dropped after its 200 ms time-out and not
  // waited on for the full 3000 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_GE(requests, 2);
  lb.stop();
}

TEST(BootWait, BodyIsNotWaitedFor) {
  fixture::Loopback lb;
  lb.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    // Headers and the first three bytes go out at once, then the body stalls for 3000 ms.
    // Readiness must be decided from the status alone, inside the 1000 ms deadline.
    res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& sink) {
      sink.write("<p>", 3);
      std::this_thread::sleep_for(3000ms);
      sink.done();
      return true;
    });
  });
  lb.start();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until_ready(lb.url("/"), {400ms, 50ms, 1000ms}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  lb.stop();
}

// A 2xx answer counts only when it comes from our server; the wait ends early only when the port
// is found taken for good.
TEST(BootWait, ForeignAnswersAreNotReadyAndATakenPortEndsTheWait) {
  struct Case {
    const char* note;
    int status;
    bool ours;
    bool taken;
    BootOutcome outcome;
  };
  const Case cases[] = {
      {"our server answers", 200, true, false, BootOutcome::Ready},
      {"another program answers, our child still starting", 200, false, false, BootOutcome::TimedOut},
      {"another program answers, our child gone", 200, false, true, BootOutcome::PortTaken},
      {"another program that answers no page, our child gone", 404, true, true, BootOutcome::PortTaken},
  };
  for (const auto& c : cases) {
    fixture::Loopback lb;
    lb.server.Get("/", [&](const httplib::Request&, httplib::Response& res) { res.status = c.status; });
    lb.start();
    std::atomic<int> asked_ours = 0;
    // The first callback answers "is this our server" and is counted; the second answers "is the
    // port taken for good".
    const BootChecks checks{[&] {
                              ++asked_ours;
                              return c.ours;
                            },
                            [&] { return c.taken; }};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_own_server(lb.url("/"), SHORT, checks), c.outcome) << c.note;
    // Only the timed-out case runs to the deadline; every other outcome must come earlier.
    if (c.outcome != BootOutcome::TimedOut) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, SHORT.deadline) << c.note;
    }
    // A non-2xx answer must never reach the ownership check. The 404 case's `ours` value is
    // therefore never read, and its outcome comes from `taken` alone.
    if (c.status != 200) {
      EXPECT_EQ(asked_ours, 0) << c.note;
    }
  }
}
