#pragma once
// The server's HTTP wiring: what kernwerk serves on 127.0.0.1:9200.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/app.hpp"
#include "http/transport/transport.hpp"

namespace werkkalk::server {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORT = 9200;

/// The Host header values a desktop server accepts on `port` (DNS-rebinding guard).
std::vector<std::string> desktop_hosts(int port);

/// Process-wide allocator settings for a long-running server; call first in main, before any
/// thread starts. Memory tuning of the server process belongs here, in one place.
void setup_memory();

/// How long a stop by signal lets the requests in hand finish before the server stops anyway.
inline constexpr std::chrono::milliseconds STOP_GRACE{5000};

/// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts afterwards, so
/// that serve() alone takes them; call first in main, before any thread starts.
void block_stop_signals();

/// Runs `srv` (bound already) until SIGTERM or SIGINT arrives, then stops accepting, lets the
/// requests in hand be answered within `grace` and returns 0. A second signal, or requests still
/// running at the deadline, end the process at once with 0 (the stores' files are safe from a
/// kill). The signals must be blocked (block_stop_signals).
int serve_until_signal(http::Server& srv, std::chrono::milliseconds grace = STOP_GRACE);

/// The connection bound (Limits::max_connections) the process's descriptor limit allows: the
/// soft limit is raised towards the hard one as far as `wanted` and a reserve for stores and
/// files need; the bound is `wanted`, or less when the system allows fewer descriptors.
std::size_t connection_bound(std::size_t wanted);

/// Gives back to the system what the allocator keeps once a burst of clients has gone. Freed
/// answers, bodies and parser buffers stay inside glibc's arenas (mostly below the top of a
/// heap, where it never trims by itself): hundreds of megabytes after many clients that did not
/// read. wake() is cheap and may be called from any thread; `give_back` runs on a thread of its
/// own once the server has been quiet for `quiet` (no request in hand, see watch), never while
/// it works (the pages it returns would be faulted back by the next requests), at most once per
/// `gap`, and once more after the last wake() that came during a gap.
class MemoryReturn {
 public:
  using Clock = std::chrono::steady_clock;
  explicit MemoryReturn(std::function<void()> give_back, std::chrono::milliseconds gap = std::chrono::seconds(1),
                        std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;
  void wake();
  /// `idle_since` tells since when no request has been in hand, nullopt while one is
  /// (http::Server::idle_since); without it every moment counts as quiet. Call before wake().
  void watch(std::function<std::optional<Clock::time_point>()> idle_since);

 private:
  void run();
  // Waits, with the lock held, until the server has been quiet long enough; false on stop.
  bool wait_quiet(std::unique_lock<std::mutex>& lock);
  std::function<void()> give_back_;
  std::chrono::milliseconds gap_;
  std::chrono::milliseconds quiet_;
  std::function<std::optional<Clock::time_point>()> idle_since_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

/// Returns the free pages of every arena to the system (malloc_trim).
void trim_free_memory();

/// Serves the application on HOST:PORT until SIGTERM or SIGINT (exit code 0). Returns 1 when the
/// port cannot be bound (SO_REUSEPORT stays off, so a second server fails here).
int serve();

}  // namespace werkkalk::server
