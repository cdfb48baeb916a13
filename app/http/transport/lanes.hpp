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
// An answer that takes this much CPU time is slow: its route is heavy from then on. So is one on
// the reading thread found waiting for something (not for a core) this long; that thread's
// connections are then carried on by another thread meanwhile, as they are when its answer runs
// five times as long.
inline constexpr std::chrono::nanoseconds SLOW_ANSWER = std::chrono::milliseconds(10);

// The CPU time the calling thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

// The calling thread's id, for thread_waits.
int this_thread_id();
// True when thread `tid` of this process is waiting for something (asleep), not running or
// ready to run.
bool thread_waits(int tid);

// What one route's answers cost: a moving average of their CPU time, over the last eight or so.
// Updated by whichever thread answered, without a lock: a sample lost to a race does no harm.
class RouteCost {
 public:
  bool cheap() const { return average_.load(std::memory_order_relaxed) < CHEAP_ANSWER.count(); }
  // An answer took `cpu` of its thread's time. Only CPU time counts: by the clock, an answer
  // waits for a core whenever the machine is busy, however little it costs, and on the pool
  // (below the I/O threads' priority) all the more.
  void measured(std::chrono::nanoseconds cpu);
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
