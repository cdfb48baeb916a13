#include "http/transport/lanes.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string_view>

namespace werkkalk::http::transport {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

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

void RouteCost::measured(std::chrono::nanoseconds cpu) {
  if (cpu >= SLOW_ANSWER) {
    average_.store(cpu.count(), std::memory_order_relaxed);
    return;
  }
  const std::int64_t was = average_.load(std::memory_order_relaxed);
  const std::int64_t now = was == UNMEASURED ? cpu.count() : was + (cpu.count() - was) / 8;
  average_.store(now, std::memory_order_relaxed);
}

void RouteCost::demote() {
  const std::int64_t was = average_.load(std::memory_order_relaxed);
  if (was == UNMEASURED || was < SLOW_ANSWER.count()) average_.store(SLOW_ANSWER.count(), std::memory_order_relaxed);
}

RouteCosts::RouteCosts(const App& app)
    : first_(app.routes().routes().data()), costs_(app.routes().routes().size()) {}

RouteCost* RouteCosts::of(const App::Destination& to) {
  if (to.outcome != Router::Outcome::Matched || std::less<>{}(to.route, first_)) return nullptr;
  const auto i = static_cast<std::size_t>(to.route - first_);
  return i < costs_.size() ? &costs_[i] : nullptr;
}

}  // namespace werkkalk::http::transport
