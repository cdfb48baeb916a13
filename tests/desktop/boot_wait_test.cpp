#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback.hpp"
#include "startup.hpp"

using namespace werkkalk::desktop;
using namespace std::chrono_literals;

namespace {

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
    EXPECT_LT(took, SHORT.deadline + SHORT.request_timeout + 1500ms);
    EXPECT_GT(requests, 5);  // polled every pause, not once
  }
}

TEST(BootWait, AServerThatComesUpLaterIsSeen) {
  fixture::Loopback lb;
  lb.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_GE(requests, 2);
  lb.stop();
}

TEST(BootWait, BodyIsNotWaitedFor) {
  fixture::Loopback lb;
  lb.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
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
