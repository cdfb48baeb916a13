#pragma once
// The watch over the answers made on the reading threads: one that waits or runs too long has its
// I/O thread's io_context handed to another thread, so that the thread's other connections are
// served meanwhile; the thread that made it leaves the rest of it to that one. A safety net for a
// cheap route that runs long by mistake: it changes no lane (lanes.hpp).
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace werkkalk::http::transport {

// An answer on a reading thread found waiting for something (not for a core) this long is taken
// over; one running or ready to run, five times as long (a busy machine may keep it from its core).
inline constexpr std::chrono::milliseconds TAKE_OVER_WAITING{10};
inline constexpr std::chrono::milliseconds TAKE_OVER_RUNNING = 5 * TAKE_OVER_WAITING;

// The calling thread's id, for thread_waits.
int this_thread_id();
// True when thread `tid` of this process is waiting for something (asleep), not running or
// ready to run.
bool thread_waits(int tid);

// The answer being made on one I/O thread's reading thread, as the watch sees it.
class ReadingAnswer {
 public:
  using Clock = std::chrono::steady_clock;
  // An answer is made on the calling (reading) thread from `since` until end().
  void begin(Clock::time_point since);
  // False when it was taken over meanwhile: the calling thread must then leave the rest of it to
  // the thread that took over (leave_rest) and touch nothing else of its connections.
  bool end(Clock::time_point since);
  // An answer that has waited for something for TAKE_OVER_WAITING, or run TAKE_OVER_RUNNING, is
  // taken over; not while the thread of an answer taken over before is still finishing it, so an
  // I/O thread has at most one thread more at a time. True when taken over.
  bool take_over(Clock::time_point now);
  // What is left of an answer taken over, for the thread that took over; called by the thread
  // that made it, which then returns from running the io_context (Watch::serve).
  static void leave_rest(std::function<void()> rest);
  // The thread of an answer taken over has finished it.
  void finished() { finishing_.fetch_sub(1, std::memory_order_relaxed); }
  // An answer taken over is still being finished: one more found slow could not be taken over.
  bool finishing() const { return finishing_.load(std::memory_order_relaxed) > 0; }
  // Answers made so far; the watch looks more often while they come.
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  bool now() const { return since_.load(std::memory_order_relaxed) != 0; }

 private:
  // Since when (steady_clock ticks) an answer is being made, 0 when none, and the thread making it.
  std::atomic<Clock::rep> since_{0};
  std::atomic<int> tid_{0};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<int> finishing_{0};
};

// One I/O thread as the watch sees it: its io_context and the answer being made on it.
struct Watched {
  boost::asio::io_context* ioc;
  ReadingAnswer* reading;
};

// The threads that run the I/O threads' io_contexts: one each, and one more for an I/O thread
// whose answer was taken over, kept once that answer is done for the next takeover.
class Watch {
 public:
  explicit Watch(std::vector<Watched> io_threads) : io_threads_(std::move(io_threads)) {}
  // Runs every I/O thread and watches them until stop(); blocks. It looks often while answers
  // are made on the reading threads, seldom while none are.
  void run();
  void stop();

 private:
  struct Runner {
    std::thread thread;
    const Watched* next = nullptr;
    bool idle = false;
  };
  // Runs `w` on an idle runner, or on a new one when none is idle.
  void run_on(const Watched& w);
  void runner(Runner& r, const Watched* w);
  // Runs `w`'s io_context on the calling thread until it stops, or until an answer made here was
  // taken over: then this thread passes the rest of it to the thread that took over and returns.
  static void serve(const Watched& w);

  const std::vector<Watched> io_threads_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;         // the watch: a stop
  std::condition_variable runner_wake_;  // idle runners: work or a stop
  std::list<Runner> runners_;
};

}  // namespace werkkalk::http::transport
