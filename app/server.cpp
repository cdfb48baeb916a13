#include "server.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "application.hpp"
#include "config.hpp"
#include "http/transport.hpp"

namespace werkkalk::server {

namespace {

// Idle keep-alive connections cost a descriptor each: take what the system allows.
void raise_descriptor_limit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

void setup_memory() {
  // glibc gives every thread that allocates its own arena (up to 8 per core) and keeps freed
  // memory in each: one arena per thread (the I/O threads and as many handler threads) bounds
  // the heap of a busy server, and no fewer, as threads sharing an arena wait on its lock for
  // every allocation.
  mallopt(M_ARENA_MAX, static_cast<int>(2 * std::max(4u, std::thread::hardware_concurrency())));
  // Blocks of a megabyte and more (bodies, large pages, jobs) come straight from the system and
  // go back to it when freed; a fixed threshold also stops glibc from raising it by itself.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

MemoryReturn::MemoryReturn(std::function<void()> give_back, std::chrono::milliseconds gap)
    : give_back_(std::move(give_back)), gap_(gap), thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void MemoryReturn::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_one();
}

void MemoryReturn::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_ || stop_; });
    if (stop_) return;
    pending_ = false;
    lock.unlock();
    give_back_();
    lock.lock();
    // Wakes during the gap are gathered into one more round after it.
    if (cv_.wait_for(lock, gap_, [this] { return stop_; })) return;
  }
}

void trim_free_memory() { malloc_trim(0); }

std::vector<std::string> desktop_hosts(int port) {
  return {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port)};
}

int serve() {
  // Before the application and the server, so that it outlives everything that may wake it.
  MemoryReturn memory(trim_free_memory);
  http::App app = application::build(config::app_root() / "app");
  app.when_answers_dropped([&memory] { memory.wake(); });
  if (config::desktop_mode()) app.set_allowed_hosts(desktop_hosts(PORT));
  raise_descriptor_limit();
  http::Server srv(app);
  srv.answer_inline(application::cheap_request);
  srv.when_quiet([&memory] { memory.wake(); });
  if (srv.bind(HOST, PORT) < 0) {
    fmt::print(stderr, "ERROR: [Errno 98] Adresse {}:{} ist bereits belegt\n", HOST, PORT);
    return 1;
  }
  fmt::print(stderr, "INFO: kernwerk läuft auf http://{}:{} (Strg+C beendet)\n", HOST, PORT);
  srv.listen();
  return 0;
}

}  // namespace werkkalk::server
