#pragma once
// The watch over the answers made on the reading threads: one that waits or runs too long has its
// I/O thread's io_context handed to another thread, so that the thread's other connections are
// served meanwhile. And the bound on answers being made at once, wherever they run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace werkkalk::http::transport {

struct IoThread;
class RouteCost;

// The calling thread's id, for thread_waits.
int this_thread_id();
// True when thread `tid` of this process is waiting for something (asleep), not running or
// ready to run.
bool thread_waits(int tid);

// Answers being made at once, on the pool, on the reading threads and on threads that finish an
// answer taken over: the pool starts one only while fewer than its size are being made, so heavy
// work stays within the pool's bound wherever it runs. An answer on a reading thread never waits.
class AnswerSlots {
 public:
  explicit AnswerSlots(unsigned size) : size_(size) {}
  // One more answer is being made; with `wait`, once fewer than the size are.
  void enter(bool wait);
  // One more, when fewer than the size are being made; false (and none more) otherwise.
  bool try_enter();
  void leave();
  // A stop: nothing waits any more.
  void close();

 private:
  const unsigned size_;
  std::atomic<unsigned> busy_{0};
  std::atomic<unsigned> waiting_{0};
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// An answer being made, counted in its AnswerSlots for as long as it lives.
class Answering {
 public:
  Answering(AnswerSlots& slots, bool wait) : slots_(slots) { slots_.enter(wait); }
  // One already counted by AnswerSlots::try_enter.
  struct Entered {};
  Answering(AnswerSlots& slots, Entered) : slots_(slots) {}
  ~Answering() { slots_.leave(); }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

 private:
  AnswerSlots& slots_;
};

// The answer being made on one I/O thread's reading thread, as the watch sees it.
class ReadingAnswer {
 public:
  using Clock = std::chrono::steady_clock;
  // An answer of `cost`'s route is made on the reading thread from `since` until end().
  void begin(RouteCost& cost, Clock::time_point since);
  // False when it was taken over meanwhile.
  bool end(Clock::time_point since);
  // An answer that has waited for something for SLOW_ANSWER, or run five times as long, is taken
  // over and demotes its route; not while the thread of an answer taken over before is still
  // finishing it, so an I/O thread has at most one thread more at a time. True when taken over.
  bool take_over(Clock::time_point now);
  // The thread of an answer taken over has finished it.
  void finished() { finishing_.fetch_sub(1, std::memory_order_relaxed); }
  // An answer taken over is still being finished: one more found slow could not be taken over.
  bool finishing() const { return finishing_.load(std::memory_order_relaxed) > 0; }
  // Answers made so far; the watch looks more often while they come.
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  bool now() const { return since_.load(std::memory_order_relaxed) != 0; }

 private:
  // Since when (steady_clock ticks) an answer is being made, 0 when none, and its route's cost.
  std::atomic<Clock::rep> since_{0};
  std::atomic<RouteCost*> cost_{nullptr};
  std::atomic<int> tid_{0};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<int> finishing_{0};
};

// The threads that run the I/O threads' io_contexts: one each, and one more for an I/O thread
// whose answer was taken over, kept once that answer is done for the next takeover.
class Watch {
 public:
  explicit Watch(const std::vector<std::unique_ptr<IoThread>>& io_threads) : io_threads_(io_threads) {}
  // Runs every I/O thread and watches them until stop(); blocks. It looks often while answers
  // are made on the reading threads, seldom while none are.
  void run();
  void stop();

 private:
  struct Runner {
    std::thread thread;
    IoThread* next = nullptr;
    bool idle = false;
  };
  // Runs `w` on an idle runner, or on a new one when none is idle.
  void run_on(IoThread& w);
  void runner(Runner& r, IoThread* w);

  const std::vector<std::unique_ptr<IoThread>>& io_threads_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;         // the watch: a stop
  std::condition_variable runner_wake_;  // idle runners: work or a stop
  std::list<Runner> runners_;
};

}  // namespace werkkalk::http::transport
