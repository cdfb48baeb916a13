#pragma once
// Two lanes for the routes: what a route's answers have cost decides whether the next one is made
// on the thread that read the request (cheap: no hand-off, no wait behind heavy work, at the I/O
// threads' priority) or on the handler pool (heavy, below that priority). A route's first ask is
// made on the reading thread; one slow answer makes it heavy until an answer's CPU time shows it
// cheap again (see RouteCost::here).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "http/app.hpp"

namespace werkkalk::http::transport {

// A route's answers cost, on average, less than this much of their thread's CPU time: cheap.
inline constexpr std::chrono::nanoseconds CHEAP_ANSWER = std::chrono::milliseconds(2);
// An answer that takes this much CPU time is slow: its route is heavy until an answer's CPU time
// shows it cheap again. So is one on the reading thread found waiting for something (not for a
// core) this long, or running five times as long: that thread's connections are then carried on
// by another thread meanwhile (ReadingAnswer::take_over).
inline constexpr std::chrono::nanoseconds SLOW_ANSWER = std::chrono::milliseconds(10);

// The CPU time the calling thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

// What one route's answers cost: a moving average of their CPU time, over the last eight or so,
// and whether its last answer was slow. Updated by whichever thread answered, without a lock: a
// sample lost to a race does no harm.
// Where an answer is made.
enum class Lane : unsigned char {
  Here,   // on the reading thread
  Retry,  // on the reading thread, unless its I/O thread is still finishing an answer taken over
  Trial,  // as Retry, and only while the pool's bound has room for one more answer
  Pool,   // on the handler pool
};

class RouteCost {
 public:
  // Not slow lately, and cheap on average or not measured yet.
  bool cheap() const;
  // Where the next answer is made: on the reading thread while the route is cheap or not
  // measured yet (its first ask waits behind nothing), and the ask right after one slow answer
  // of a cheap route (a cold start, a busy moment); tried there now and then while it is heavy
  // by slow answers alone (none of its answers cost much on average), so that it is cheap again
  // as soon as an answer's CPU time says so: after twice as many asks each time it stays heavy,
  // up to every 64th. One found slow there is taken over (ReadingAnswer::take_over).
  Lane lane();
  // An answer took `cpu` of its thread's time. Only CPU time counts: by the clock, an answer
  // waits for a core whenever the machine is busy, however little it costs, and on the pool
  // (below the I/O threads' priority) all the more. A slow one makes the route heavy without
  // entering its average; a cheap one makes it cheap again.
  void measured(std::chrono::nanoseconds cpu);
  // An answer on the reading thread was taken over: slow by the clock, heavy until an answer's
  // CPU time shows it cheap.
  void demote();

 private:
  static constexpr std::int64_t UNMEASURED = INT64_MAX;
  // Not cheap: the next trial on the reading thread waits twice as many asks as the last.
  void stays_heavy();
  void slow(bool was_cheap);
  bool cheap_on_average() const;
  std::atomic<std::int64_t> average_{UNMEASURED};
  std::atomic<unsigned> samples_{0};  // answers in the average
  std::atomic<unsigned> slow_streak_{0};  // slow answers in a row
  std::atomic<bool> slow_{false};
  std::atomic<int> wait_{0};  // asks on the pool between two trials
  std::atomic<int> skip_{0};  // of those, still to come
  std::atomic<bool> retry_{false};  // slow just now after cheap answers: the next ask is a Retry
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
