#include "http/transport/watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "http/transport/io_thread.hpp"
#include "http/transport/lanes.hpp"

namespace werkkalk::http::transport {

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

void AnswerSlots::enter(bool wait) {
  if (!wait) {
    busy_.fetch_add(1);
    return;
  }
  for (;;) {
    unsigned busy = busy_.load();
    while (busy < size_) {
      if (busy_.compare_exchange_weak(busy, busy + 1)) return;
    }
    std::unique_lock lock(mutex_);
    if (closed_) {
      busy_.fetch_add(1);
      return;
    }
    waiting_.fetch_add(1);
    freed_.wait(lock, [this] { return closed_ || busy_.load() < size_; });
    waiting_.fetch_sub(1);
  }
}

bool AnswerSlots::try_enter() {
  unsigned busy = busy_.load();
  while (busy < size_) {
    if (busy_.compare_exchange_weak(busy, busy + 1)) return true;
  }
  return false;
}

void AnswerSlots::leave() {
  busy_.fetch_sub(1);
  if (waiting_.load() == 0) return;
  std::lock_guard lock(mutex_);
  freed_.notify_one();
}

void AnswerSlots::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

void ReadingAnswer::begin(RouteCost& cost, Clock::time_point since) {
  cost_.store(&cost, std::memory_order_relaxed);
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
  if (running < SLOW_ANSWER) return false;
  // Running or ready to run: a busy machine may keep it from its core for a while.
  if (running < 5 * SLOW_ANSWER && !thread_waits(tid_.load(std::memory_order_relaxed))) return false;
  RouteCost* cost = cost_.load(std::memory_order_relaxed);
  if (!since_.compare_exchange_strong(since, 0, std::memory_order_acq_rel)) return false;
  finishing_.fetch_add(1, std::memory_order_relaxed);
  // Every hand-off demotes: the next asks go to the pool until one shows the route cheap again.
  if (cost) cost->demote();
  return true;
}

void Watch::run_on(IoThread& w) {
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

void Watch::runner(Runner& r, IoThread* w) {
  while (w) {
    w->run();
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    r.idle = true;
    runner_wake_.wait(lock, [this, &r] { return stopping_ || r.next; });
    w = std::exchange(r.next, nullptr);
  }
}

void Watch::run() {
  std::unique_lock lock(mutex_);
  for (auto& w : io_threads_) run_on(*w);
  std::vector<std::uint64_t> seen(io_threads_.size(), 0);
  while (!stopping_) {
    bool busy = false;
    for (std::size_t i = 0; i < io_threads_.size(); ++i) {
      const std::uint64_t n = io_threads_[i]->reading.count();
      busy = busy || n != seen[i] || io_threads_[i]->reading.now();
      seen[i] = n;
    }
    const auto look = busy ? std::chrono::milliseconds(5) : std::chrono::milliseconds(100);
    if (wake_.wait_for(lock, look, [this] { return stopping_; })) break;
    const auto now = std::chrono::steady_clock::now();
    for (auto& w : io_threads_) {
      if (w->reading.take_over(now)) run_on(*w);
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
