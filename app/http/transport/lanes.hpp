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
// An answer is slow when it takes this much CPU time, or this long by the clock while its thread
// waited for something (not when it only waited for a core on a busy machine): its route is
// heavy from then on. An answer on the reading thread that waits this long, or runs five times
// as long, has that thread's connections carried on by another thread meanwhile.
inline constexpr std::chrono::nanoseconds SLOW_ANSWER = std::chrono::milliseconds(10);

// What the calling thread has used so far: CPU time, and the times it gave up its core to wait.
struct ThreadUse {
  std::chrono::nanoseconds cpu;
  long waits;
  static ThreadUse now();
};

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
  // An answer took `cpu` of its thread's time and `wall` by the clock; `waited` when its thread
  // gave up its core to wait meanwhile.
  void measured(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall, bool waited);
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
