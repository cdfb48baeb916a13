#pragma once
// Where an answer is made, decided in one place (lane_of): on the thread that read the request
// (no hand-off, no wait behind heavy work, at the I/O threads' priority), on the pool's cheap
// threads (beside heavy work, never waiting for its room), or on the handler pool within the bound
// on heavy answers at once. A route is cheap or heavy by the CPU time of its answers (RouteCost).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "http/app.hpp"

namespace werkkalk::http::transport {

// A route's answers cost, on average, less than this much of their thread's CPU time: cheap.
inline constexpr std::chrono::nanoseconds CHEAP_ANSWER = std::chrono::milliseconds(2);
// An answer that takes this much CPU time is slow: its route is heavy until an answer's CPU time
// shows it cheap again. So is one on the reading thread found waiting for something (not for a
// core) this long: that thread's connections are then carried on by another thread meanwhile
// (ReadingAnswer::take_over), as they are when it has run five times as long by the clock, which
// alone makes no route heavy.
inline constexpr std::chrono::nanoseconds SLOW_ANSWER = std::chrono::milliseconds(10);

// The CPU time the calling thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

// Where an answer is made.
enum class Lane : unsigned char {
  Here,   // on the thread that read the request
  Cheap,  // on the pool's cheap threads: never waits for heavy answers
  Heavy,  // on the handler pool, once the bound on answers at once has room (AnswerSlots)
};

// The answers being made at once, wherever they run, and the heavy answers waiting for room: a
// heavy one starts only while fewer than the bound are being made, so heavy work stays within it;
// an answer on the reading thread or a cheap one never waits (it is counted all the same).
class AnswerSlots {
 public:
  explicit AnswerSlots(unsigned size) : size_(size) {}
  ~AnswerSlots();
  // One more answer is being made, however many are.
  void enter() { busy_.fetch_add(1); }
  // One more, when fewer than the bound are being made; false (and none more) otherwise.
  bool try_enter();
  // One answer fewer; the heavy answer that has waited longest starts when there is room.
  void leave();
  // A heavy answer: `start` runs, counted as being made, once there is room (at once, on the
  // calling thread, or on the thread of the answer whose end makes it).
  void queue(std::function<void()> start);
  // A stop: nothing queued starts any more.
  void close();

 private:
  // Starts queued answers while there is room.
  void start_queued();
  const unsigned size_;
  std::atomic<unsigned> busy_{0};
  std::atomic<unsigned> queued_{0};
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
  bool closed_ = false;
};

// An answer being made, counted in its AnswerSlots for as long as it lives.
class Answering {
 public:
  // One counted already (lane_of, AnswerSlots::queue).
  explicit Answering(AnswerSlots& slots) : slots_(slots) {}
  ~Answering() { slots_.leave(); }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

 private:
  AnswerSlots& slots_;
};

// What one route's answers cost: a moving average of their CPU time, over the last eight or so,
// and whether its last answer was slow. Updated by whichever thread answered, without a lock: a
// sample lost to a race does no harm.
class RouteCost {
 public:
  // Not slow lately, and cheap on average or not measured yet.
  bool cheap() const;
  // An answer took `cpu` of its thread's time. Only CPU time counts: by the clock, an answer
  // waits for a core whenever the machine is busy, however little it costs, and on the pool
  // (below the I/O threads' priority) all the more. A slow one makes the route heavy without
  // entering its average; a cheap one makes it cheap again.
  void measured(std::chrono::nanoseconds cpu);
  // An answer on the reading thread was taken over while it waited for something, or used more
  // CPU time than a cheap answer costs before it was done (ReadingAnswer::take_over): heavy until
  // an answer's CPU time shows it cheap.
  void demote();

 private:
  friend Lane lane_of(RouteCost* cost, bool may_stay, bool finishing, AnswerSlots& slots);
  // What the route's cost alone says of its next answer.
  enum class Wish : unsigned char {
    Here,   // cheap or not measured yet
    Retry,  // slow just now after cheap answers (a cold start, a busy moment): once more here
    Trial,  // heavy by slow answers alone: tried here now and then, while the bound has room
    Heavy,
  };
  Wish wish();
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

// The lane of one answer; `cost` is its route's (null for a path no route serves), `may_stay`
// whether the server lets this request be answered on the reading thread (no body, selected by
// Server::answer_on_reading_thread), `finishing` whether that thread's I/O thread is still
// finishing an answer taken over (one more found slow there could not be taken over).
// - On the reading thread: a route cheap or not measured yet (its first ask waits behind
//   nothing), and the ask right after one slow answer of a cheap route; now and then one heavy by
//   slow answers alone (none of its answers cost much on average) while the bound has room, so
//   that it is cheap again as soon as an answer's CPU time says so: after twice as many asks
//   each time it stays heavy, up to every 64th.
// - Cheap: the answer of a route measured cheap that the reading thread may not make, and one to
//   a path no route serves (404, 405).
// - Heavy: every other.
// An answer given Here or Cheap is counted in `slots` from here on; a Heavy one once it starts.
Lane lane_of(RouteCost* cost, bool may_stay, bool finishing, AnswerSlots& slots);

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
