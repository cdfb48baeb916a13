#pragma once
// Two lanes for the routes: what a route's answers have cost decides whether the next one is made
// on the thread that read the request (cheap: no hand-off, no wait behind heavy work, at the I/O
// threads' priority) or on the handler pool (heavy, below that priority). A route is heavy until
// an answer has been measured; one slow answer makes it heavy again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "http/app.hpp"

namespace werkkalk::http::transport {

// A route's answers cost, on average, less than this much of their thread's CPU time: cheap.
inline constexpr std::chrono::nanoseconds CHEAP_ANSWER = std::chrono::milliseconds(1);
// An answer that takes this long on the reading thread, by the clock, is slow: its route is heavy
// from then on, and the reading thread's connections are carried on by another thread meanwhile.
inline constexpr std::chrono::nanoseconds SLOW_ANSWER = std::chrono::milliseconds(10);

// The CPU time the calling thread has used.
std::chrono::nanoseconds thread_cpu_time();

// What one route's answers cost: a moving average of their CPU time, over the last eight or so.
// Updated by whichever thread answered, without a lock: a sample lost to a race does no harm.
class RouteCost {
 public:
  bool cheap() const { return average_.load(std::memory_order_relaxed) < CHEAP_ANSWER.count(); }
  // An answer took `cpu` of its thread's time and `wall` by the clock.
  void measured(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall, bool on_reading_thread);
  // One slow answer: heavy until many cheap ones have brought the average down again.
  void demote();

 private:
  static constexpr std::int64_t UNMEASURED = INT64_MAX;
  std::atomic<std::int64_t> average_{UNMEASURED};
};

// The cost of every route of an application, found by its destination.
class RouteCosts {
 public:
  explicit RouteCosts(const App& app);
  // The matched route's cost; null for a mount, an unknown path or a route added later.
  RouteCost* of(const App::Destination& to);

 private:
  const Router::Route* first_;
  std::vector<RouteCost> costs_;
};

}  // namespace werkkalk::http::transport
