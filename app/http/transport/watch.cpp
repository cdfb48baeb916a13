#include "http/transport/watch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

namespace werkkalk::http::transport {

namespace {

// Set by an answer that was taken over while it was made on this thread: what is left of it,
// for the thread that took over.
thread_local std::function<void()> taken_over_rest;

}  // namespace

int this_thread_id() {
  static thread_local const int tid = static_cast<int>(gettid());
  return tid;
}

bool thread_waits(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  // "tid (name) S ...": the state follows the last parenthesis (the name may hold any).
  const std::string_view stat(buf, static_cast<std::size_t>(n));
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string_view::npos || paren + 2 >= stat.size()) return false;
  const char state = stat[paren + 2];
  return state == 'S' || state == 'D';
}

void ReadingAnswer::begin(Clock::time_point since) {
  tid_.store(this_thread_id(), std::memory_order_relaxed);
  since_.store(since.time_since_epoch().count(), std::memory_order_release);
  count_.fetch_add(1, std::memory_order_relaxed);
}

bool ReadingAnswer::end(Clock::time_point since) {
  auto expected = since.time_since_epoch().count();
  return since_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool ReadingAnswer::take_over(Clock::time_point now) {
  auto since = since_.load(std::memory_order_acquire);
  if (since == 0 || finishing_.load(std::memory_order_relaxed) > 0) return false;
  const Clock::duration running(now.time_since_epoch().count() - since);
  if (running < TAKE_OVER_WAITING) return false;
  if (running < TAKE_OVER_RUNNING && !thread_waits(tid_.load(std::memory_order_relaxed))) return false;
  if (!since_.compare_exchange_strong(since, 0, std::memory_order_acq_rel)) return false;
  finishing_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void ReadingAnswer::leave_rest(std::function<void()> rest) { taken_over_rest = std::move(rest); }

void Watch::serve(const Watched& w) {
  for (;;) {
    try {
      if (w.ioc->run_one() == 0) return;
    } catch (const std::exception& e) {
      // Past the guards of the connection it came from: that connection goes with the handler
      // that threw, and the thread serves the others on.
      fmt::print(stderr, "ERROR: {}\n", e.what());
    }
    if (taken_over_rest) {
      // Posted from outside the io_context's handlers, so that the thread that runs it now is
      // woken for it.
      boost::asio::post(*w.ioc, std::exchange(taken_over_rest, nullptr));
      w.reading->finished();
      return;
    }
  }
}

void Watch::run_on(const Watched& w) {
  for (Runner& r : runners_) {
    if (r.idle) {
      r.idle = false;
      r.next = &w;
      runner_wake_.notify_all();
      return;
    }
  }
  Runner& r = runners_.emplace_back();
  r.thread = std::thread([this, &r, &w] { runner(r, &w); });
}

void Watch::runner(Runner& r, const Watched* w) {
  while (w) {
    serve(*w);
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    r.idle = true;
    runner_wake_.wait(lock, [this, &r] { return stopping_ || r.next; });
    w = std::exchange(r.next, nullptr);
  }
}

void Watch::run() {
  std::unique_lock lock(mutex_);
  for (const Watched& w : io_threads_) run_on(w);
  std::vector<std::uint64_t> seen(io_threads_.size(), 0);
  while (!stopping_) {
    bool busy = false;
    for (std::size_t i = 0; i < io_threads_.size(); ++i) {
      const std::uint64_t n = io_threads_[i].reading->count();
      busy = busy || n != seen[i] || io_threads_[i].reading->now() || io_threads_[i].reading->finishing();
      seen[i] = n;
    }
    const auto look = busy ? std::chrono::milliseconds(5) : std::chrono::milliseconds(100);
    if (wake_.wait_for(lock, look, [this] { return stopping_; })) break;
    const auto now = std::chrono::steady_clock::now();
    for (const Watched& w : io_threads_) {
      if (w.reading->take_over(now)) run_on(w);
    }
  }
  lock.unlock();
  runner_wake_.notify_all();
  for (Runner& r : runners_) r.thread.join();
  runners_.clear();
}

void Watch::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  runner_wake_.notify_all();
}

}  // namespace werkkalk::http::transport
