#pragma once
// The server's HTTP wiring: what kernwerk serves on 127.0.0.1:9200.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/app.hpp"

namespace werkkalk::server {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORT = 9200;

/// The Host header values a desktop server accepts on `port` (DNS-rebinding guard).
std::vector<std::string> desktop_hosts(int port);

/// Process-wide allocator settings for a long-running server; call first in main, before any
/// thread starts. Memory tuning of the server process belongs here, in one place.
void setup_memory();

/// Gives back to the system what the allocator keeps once a burst of clients has gone. Freed
/// answers, bodies and parser buffers stay inside glibc's arenas (mostly below the top of a
/// heap, where it never trims by itself): hundreds of megabytes after many clients that did not
/// read. wake() is cheap and may be called from any thread; `give_back` runs on a thread of its
/// own, at most once per `gap`, and once more after the last wake() that came during a gap.
class MemoryReturn {
 public:
  explicit MemoryReturn(std::function<void()> give_back, std::chrono::milliseconds gap = std::chrono::seconds(1));
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;
  void wake();

 private:
  void run();
  std::function<void()> give_back_;
  std::chrono::milliseconds gap_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;
};

/// Returns the free pages of every arena to the system (malloc_trim).
void trim_free_memory();

/// Serves the application on HOST:PORT until the process ends. Returns 1 when the port cannot
/// be bound (SO_REUSEPORT stays off, so a second server fails here).
int serve();

}  // namespace werkkalk::server
