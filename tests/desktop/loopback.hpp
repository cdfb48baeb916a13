#pragma once
// A stand-in HTTP server on an ephemeral loopback port for the shell's client tests.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace werkkalk::desktop::fixture {

class Loopback {
 public:
  httplib::Server server;

  /// Binds now (so the port is known), serves once start() is called.
  Loopback() { port_ = server.bind_to_any_port("127.0.0.1"); }
  ~Loopback() { stop(); }

  void start() {
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace werkkalk::desktop::fixture
