#pragma once
// The server's HTTP wiring: what kernwerk serves on 127.0.0.1:9200.
#include <string>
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

/// Serves the application on HOST:PORT until the process ends. Returns 1 when the port cannot
/// be bound (SO_REUSEPORT stays off, so a second server fails here).
int serve();

}  // namespace werkkalk::server
