#pragma once
// A server of our own transport on an ephemeral loopback port for the length of a test, and
// raw-socket helpers for what an HTTP client library would smooth over.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/transport/transport.hpp"

namespace werkkalk::testing {

class Running {
 public:
  /// `on_reading_thread` as http::Server::answer_on_reading_thread (none: every request goes to
  /// the handler pool).
  /// `configure` sets up the server further before it listens.
  explicit Running(const http::App& app, http::Limits limits = {},
                   std::function<bool(const http::Request&)> on_reading_thread = {},
                   const std::function<void(http::Server&)>& configure = {})
      : srv_(app, limits) {
    if (on_reading_thread) srv_.answer_on_reading_thread(std::move(on_reading_thread));
    if (configure) configure(srv_);
    // The server's log of cuts, written as the product writes it and kept for the test.
    srv_.when_cut([this](const http::Cut& c) {
      std::fprintf(stderr, "%s\n", http::log_line(c).c_str());
      std::lock_guard lock(cuts_mutex_);
      cuts_.push_back(c);
    });
    port_ = srv_.bind("127.0.0.1", 0);
    thread_ = std::thread([this] { srv_.listen(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Running() {
    srv_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  const http::Server& server() const { return srv_; }
  http::Server& server() { return srv_; }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }
  /// The cuts the server has logged so far (http::Server::when_cut).
  std::vector<http::Cut> cuts() const {
    std::lock_guard lock(cuts_mutex_);
    return cuts_;
  }

 private:
  mutable std::mutex cuts_mutex_;
  std::vector<http::Cut> cuts_;
  http::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

/// A connected TCP socket to 127.0.0.1:port, or -1.
inline int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Writes all of `bytes`; false when the peer stopped taking them.
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Reads until the peer closes or `wait` passes without a byte; returns what came.
inline std::string read_until_close(int fd, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

/// Sends raw bytes and returns everything the server answers until it closes (or `wait` passes
/// without a byte).
inline std::string raw_exchange(int port, const std::string& bytes,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
  const int fd = connect_to(port);
  if (fd < 0) return "";
  send_all(fd, bytes);
  std::string out = read_until_close(fd, wait);
  close(fd);
  return out;
}

}  // namespace werkkalk::testing
