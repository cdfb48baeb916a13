#include "http/transport/lanes.hpp"

#include <time.h>

#include <algorithm>
#include <functional>

namespace werkkalk::http::transport {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void RouteCost::measured(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall, bool on_reading_thread) {
  // By the clock only on the reading thread: on the pool, below the I/O threads' priority, an
  // answer waits for a core whenever the machine is busy, however little it costs.
  if (cpu >= SLOW_ANSWER || (on_reading_thread && wall >= SLOW_ANSWER)) {
    average_.store(std::max(cpu, SLOW_ANSWER).count(), std::memory_order_relaxed);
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
