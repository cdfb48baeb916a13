#pragma once
// Start-up of the shell and its windows: the application is built and run, the boot wait polls
// the server, then the main window opens on it and the splash window closes.
#include <chrono>
#include <string>

#include "platform/app.hpp"

namespace werkkalk::desktop {

inline constexpr const char* SERVER_URL = "http://127.0.0.1:9200/";

struct BootTimings {
  std::chrono::milliseconds request_timeout{400};
  std::chrono::milliseconds pause{250};
  std::chrono::milliseconds deadline{30000};  // on the monotonic clock, looked at before each request
};

/// Polls `url` until it answers 2xx (true) or the deadline passes (false). The first request
/// goes out at once; only a failed one is followed by the pause. Throws when no client can be made.
bool wait_until_ready(const std::string& url, const BootTimings& timings = {});

/// Body of the boot-wait thread: waits for the server, opens `main`, closes `splash`.
void wait_for_server(AppHandle app);

/// Describes, builds and runs the application; never returns.
[[noreturn]] void run();

}  // namespace werkkalk::desktop
