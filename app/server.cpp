#include "server.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "application.hpp"
#include "config.hpp"

namespace werkkalk::server {

namespace {

// Descriptors kept free of connections: store files and their journals, files being read.
constexpr rlim_t DESCRIPTOR_RESERVE = 256;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

std::size_t connection_bound(std::size_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return wanted;
  const rlim_t needed = static_cast<rlim_t>(wanted) + DESCRIPTOR_RESERVE;
  if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < needed) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max == RLIM_INFINITY ? needed : std::min(needed, r.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= needed) return wanted;
  // Never fewer than a browser's handful, however tight the system's limit.
  return std::max<std::size_t>(16, r.rlim_cur > 2 * DESCRIPTOR_RESERVE ? r.rlim_cur - DESCRIPTOR_RESERVE : r.rlim_cur / 2);
}

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int serve_until_signal(http::Server& srv, std::chrono::milliseconds grace) {
  const sigset_t set = stop_signals();
  std::atomic<bool> served{false};
  std::atomic<bool> forced{false};
  std::thread waiter([&] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0 || served) return;
    srv.shutdown(grace);
    if (sigwait(&set, &sig) != 0 || served) return;
    forced = true;
    srv.stop();
  });
  srv.listen();
  served = true;
  // Where the answers were made, for bench/cheap_page.sh.
  const http::Server::LaneCounts lanes = srv.lane_counts();
  fmt::print(stderr,
             "INFO: Antworten: {} aus dem Speicher, {} auf dem lesenden Thread, {} leicht im Pool, {} schwer im Pool, "
             "{} schreibend im Pool, {} verworfen (Client weg), {} mit einer gleichen geteilt, {} mit einer noch gesendeten geteilt\n",
             lanes.from_memory, lanes.here, lanes.cheap, lanes.heavy, lanes.written, lanes.dropped, lanes.shared,
             lanes.shared_sent);
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter if no signal came
  waiter.join();
  // A request still running would be cut short by the clean-up and may hold a store: end here,
  // as a kill would, which every store's file survives.
  if (forced || !srv.drained()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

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

MemoryReturn::MemoryReturn(std::function<void()> give_back, std::chrono::milliseconds gap,
                           std::chrono::milliseconds quiet)
    : give_back_(std::move(give_back)), gap_(gap), quiet_(quiet), thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void MemoryReturn::watch(std::function<std::optional<Clock::time_point>()> idle_since) {
  std::lock_guard lock(mutex_);
  idle_since_ = std::move(idle_since);
}

void MemoryReturn::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_one();
}

bool MemoryReturn::wait_quiet(std::unique_lock<std::mutex>& lock) {
  // Looked at every few milliseconds: a busy server is asked a few hundred times a second at
  // most, and only while memory waits to go back.
  constexpr auto LOOK = std::chrono::milliseconds(20);
  for (;;) {
    if (stop_) return false;
    if (!idle_since_) return true;
    const auto since = idle_since_();
    const auto now = Clock::now();
    if (since && now - *since >= quiet_) return true;
    const auto wait = since ? std::min<Clock::duration>(quiet_ - (now - *since), LOOK) : Clock::duration(LOOK);
    cv_.wait_for(lock, wait, [this] { return stop_; });
  }
}

void MemoryReturn::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return pending_ || stop_; });
    if (!wait_quiet(lock)) return;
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
  // Before any thread starts, so that none of them takes the signals.
  block_stop_signals();
  // Before the application and the server, so that it outlives everything that may wake it.
  MemoryReturn memory(trim_free_memory);
  http::App app = application::build(config::app_root() / "app");
  app.when_answers_dropped([&memory] { memory.wake(); });
  if (config::desktop_mode()) app.set_allowed_hosts(desktop_hosts(PORT));
  http::Limits limits;
  limits.max_connections = connection_bound(limits.max_connections);
  http::Server srv(app, limits);
  srv.answer_on_reading_thread(application::page_or_static_file);
  srv.when_freed([&memory] { memory.wake(); });
  memory.watch([&srv] { return srv.idle_since(); });
  if (srv.bind(HOST, PORT) < 0) {
    fmt::print(stderr, "ERROR: [Errno 98] Adresse {}:{} ist bereits belegt\n", HOST, PORT);
    return 1;
  }
  fmt::print(stderr, "INFO: kernwerk läuft auf http://{}:{} (Strg+C beendet)\n", HOST, PORT);
  const int code = serve_until_signal(srv);
  memory.watch({});  // the server goes before it
  return code;
}

}  // namespace werkkalk::server
