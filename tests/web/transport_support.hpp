#pragma once
// What the transport tests share: a small application, raw-socket clients and readers of answers.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/transport/transport.hpp"
#include "web/running.hpp"

namespace werkkalk::testing::transport_support {

using namespace werkkalk::http;
using namespace std::chrono_literals;


inline App test_app() {
  App app;
  app.routes().get("/health", [](Request&) { return Response::json({{"status", "ok"}}); }).quick();
  app.routes().get("/page", [](Request& r) { return Response::html("<p>" + r.query.get_or("x", "") + "</p>"); });
  app.routes().post("/echo", [](Request& r) {
    return Response::json({{"bytes", r.body.size()}, {"head", r.body.substr(0, 8)}});
  });
  app.routes().post("/small", [](Request& r) { return Response::json({{"bytes", r.body.size()}}); })
      .body_limit(1000, "Höchstens 1000 Bytes.");
  return app;
}

// The answers in `raw`, split by their Content-Length: status and body of each.
struct Answer {
  int status;
  std::string head;
  std::string body;
};
inline std::vector<Answer> answers(std::string_view raw, int head_request = -1) {
  std::vector<Answer> out;
  while (!raw.empty()) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos || raw.substr(0, 9) != "HTTP/1.1 ") break;
    Answer a;
    a.status = std::stoi(std::string(raw.substr(9, 3)));
    a.head = std::string(raw.substr(0, end + 2));
    std::size_t length = 0;
    const std::size_t cl = a.head.find("content-length: ");
    if (cl != std::string::npos) length = std::stoul(a.head.substr(cl + 16));
    raw.remove_prefix(end + 4);
    if (a.status == 100) {
      out.push_back(a);
      continue;
    }
    if (static_cast<int>(out.size()) == head_request) length = 0;
    a.body = std::string(raw.substr(0, length));
    raw.remove_prefix(std::min(length, raw.size()));
    out.push_back(std::move(a));
  }
  return out;
}

inline std::string chunked(std::size_t total, std::size_t chunk) {
  std::string out;
  char size_line[32];
  for (std::size_t sent = 0; sent < total; sent += chunk) {
    const std::size_t n = std::min(chunk, total - sent);
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
    out += size_line;
    out.append(n, 'c');
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// True when the server has ended `fd` (hung up or reset), seen without reading from it: a client
// that reads is one that takes bytes, and is judged as one.
inline bool ended_by_server(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP));
}

// True when the server has closed `fd` (EOF or reset) within `wait`.
inline bool closed_within(int fd, std::chrono::milliseconds wait) {
  (void)read_until_close(fd, wait);
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return read(fd, &c, 1) <= 0;
}

// Clients that ask for each of `targets` in turn, each once the answer before has begun to
// arrive and 150 ms more have passed, and take nothing until `meanwhile` has run: whether each
// then got its answer of `size` bytes whole. The answers wait in the order they were asked for,
// however slowly a loaded machine makes them; then all are read at once, so that none waits for
// the others past its time-out.
inline std::vector<bool> silent_readers(int port, const std::vector<std::string>& targets, std::size_t size,
                                 const std::function<void()>& meanwhile) {
  std::vector<int> silent;
  for (const std::string& target : targets) {
    silent.push_back(connect_to(port));
    send_all(silent.back(), "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    pollfd begun{silent.back(), POLLIN, 0};
    poll(&begun, 1, 10'000);
    std::this_thread::sleep_for(150ms);
  }
  meanwhile();
  std::vector<std::string> raw(silent.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < silent.size(); ++i) readers.emplace_back([&, i] { raw[i] = read_until_close(silent[i]); });
  for (std::thread& t : readers) t.join();
  std::vector<bool> whole;
  for (std::size_t i = 0; i < silent.size(); ++i) {
    const auto got = answers(raw[i]);
    whole.push_back(got.size() == 1 && got[0].body.size() == size);
    close(silent[i]);
  }
  return whole;
}

// The test application with /big answering `big`.
inline App big_app(const std::string& big) {
  App app = test_app();
  app.routes().get("/big", [&big](Request&) { return Response::text(big, "text/plain"); });
  return app;
}

// Over a budget of two answers, of five clients that took nothing the first kept its answer (the
// second too, unless a reader beside them needed its room) and the three after them were cut:
// until its window opens, a slow reader that came first cannot be told from a newer client that
// never reads.
inline void expect_newest_cut(const std::vector<bool>& whole) {
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_TRUE(whole[0]);
  EXPECT_EQ(std::vector<bool>(whole.begin() + 2, whole.end()), std::vector<bool>(3, false));
}


// A connected TCP socket from `source` (any address of 127.0.0.0/8) to 127.0.0.1:port, or -1.
inline int connect_from(const std::string& source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The status of the one answer to a GET of `path` on the open connection `fd`, 0 for none.
inline int get_status(int fd, const std::string& path) {
  if (!send_all(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n")) return 0;
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) return 0;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return raw.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(raw.substr(9, 3)) : 0;
}


// A handler that waits until the test opens the gate (10 s at most).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, 10s, [this] { return open; });
  }
  // True once `n` handlers wait at the gate (within 10 s).
  bool reached(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

// The test application with a heavy /latch whose answers ("latch") wait at `gate`.
inline App latch_app(Gate& gate) {
  App app = test_app();
  app.routes().get("/latch", [&gate](Request&) {
    gate.pass();
    return Response::text("latch", "text/plain");
  }).heavy();
  return app;
}

// The handlers held at `gate` have not been let through yet: once it opens, each connection of
// `held` gets its one answer, `body`, whole, and is closed.
inline void release_held(Gate& gate, const std::vector<int>& held, const std::string& body) {
  {
    std::lock_guard lock(gate.m);
    EXPECT_FALSE(gate.open);
  }
  gate.release();
  for (const int fd : held) {
    const auto got = answers(read_until_close(fd));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, body);
    close(fd);
  }
}

inline bool any_get(const Request& r) { return r.method == "GET"; }

// Waits for `holds` (within 10 s): a state the server reaches, not a time.
template <class Holds>
bool becomes(const Holds& holds) {
  for (int i = 0; i < 1000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return holds();
}

// Spends `d` of the calling thread's CPU time, as a page that calculates does.
inline void calculate(std::chrono::microseconds d) {
  const auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto until = cpu() + d;
  while (cpu() < until) {
  }
}

// Sends `request` on `fd` and reads its one answer (the connection stays open).
inline Answer ask(int fd, const std::string& request) {
  send_all(fd, request);
  std::string raw;
  char buf[4096];
  for (;;) {
    const auto got = answers(raw);
    if (got.size() == 1) {
      const std::size_t cl = got[0].head.find("content-length: ");
      if (cl != std::string::npos && got[0].body.size() == std::stoul(got[0].head.substr(cl + 16))) return got[0];
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return {0, {}, raw};
}

inline std::string get_kept(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

inline std::string get_close(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

// Asks for `target` on a connection kept alive whose client reads nothing (until the test looks).
inline int silent_reader(int port, const std::string& target) {
  const int fd = connect_to(port);
  send_all(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  return fd;
}

// Reads at least `n` bytes (less only when the server closes or 10 s pass without a byte).
inline std::string read_at_least(int fd, std::size_t n) {
  std::string out;
  std::vector<char> buf(64 * 1024);
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(got));
  }
  return out;
}

// How the server ended `fd`: the bytes that came, and whether the end was a reset (a cut
// answer) rather than the end of the stream.
struct Ending {
  std::string bytes;
  bool reset = false;
};
inline Ending read_to_end(int fd) {
  Ending e;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got < 0) e.reset = errno == ECONNRESET;
    if (got <= 0) break;
    e.bytes.append(buf.data(), static_cast<std::size_t>(got));
  }
  return e;
}

// A fixed receive window (small by default), so that what the client does not take waits in the server.
inline int small_window(int fd, int window = 64 * 1024) {
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  return fd;
}

// A small unsent budget and a grace of 100 ms, on two I/O threads.
inline Limits tight_budget(std::size_t budget) {
  Limits limits;
  limits.unsent_budget = budget;
  limits.slow_reader_grace = 100ms;
  limits.threads = 2;
  return limits;
}

// A client that asks for /big with a small window, takes at least `first` bytes and then pauses
// for `pause`: its connection and what it took.
inline std::pair<int, std::string> pausing_reader(int port, std::size_t first, std::chrono::milliseconds pause) {
  const int fd = small_window(connect_to(port));
  send_all(fd, get_close("/big"));
  std::string got = read_at_least(fd, first);
  std::this_thread::sleep_for(pause);
  return {fd, std::move(got)};
}

// A client that takes its answers at `rate` bytes a second: each step reads what is due after
// `elapsed` seconds and has arrived, and notes how the connection ended.
struct PacedReader {
  PacedReader(std::size_t bytes_a_second, int connection) : rate(bytes_a_second), fd(connection) {}
  std::size_t rate;
  int fd;
  std::string got;
  bool ended = false;
  bool reset = false;

  void take(double elapsed) {
    static thread_local std::vector<char> buf(128 * 1024);
    const auto due = static_cast<std::size_t>(static_cast<double>(rate) * elapsed);
    while (!ended && got.size() < due) {
      const ssize_t n = recv(fd, buf.data(), std::min(buf.size(), due - got.size()), MSG_DONTWAIT);
      if (n > 0) {
        got.append(buf.data(), static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        reset = n < 0 && errno == ECONNRESET;
        ended = true;
      }
    }
  }
};

// The heap this process has in use, where the servers of these tests keep what they hold.
inline std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}


// The threads of this process, the servers of these tests included.
inline std::size_t threads_now() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

}  // namespace werkkalk::testing::transport_support
