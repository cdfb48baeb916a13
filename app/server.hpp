#pragma once
// The server's HTTP wiring: what kernwerk serves on 127.0.0.1:9200.
#include <httplib.h>

namespace werkkalk::server {

inline constexpr const char* HOST = "127.0.0.1";
inline constexpr int PORT = 9200;

/// Registers every route on `srv` and applies our socket and size settings.
void configure(httplib::Server& srv);

/// Serves on HOST:PORT until the process ends. Returns 1 when the port cannot be bound.
int serve();

}  // namespace werkkalk::server
