#pragma once
// Start-up of the shell and its windows: the application is built and run, the boot wait polls
// the server, then the main window opens on it and the splash window closes.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/app.hpp"

namespace werkkalk::desktop {

inline constexpr const char* SERVER_URL = "http://127.0.0.1:9200/";

struct BootTimings {
  std::chrono::milliseconds request_timeout{400};
  std::chrono::milliseconds pause{250};
  std::chrono::milliseconds deadline{30000};  // on the monotonic clock, looked at before each request
};

inline constexpr const char* PORT_TAKEN_TEXT = "Port 9200 ist von einem anderen Programm belegt \u2026";

enum class BootOutcome { Ready, TimedOut, PortTaken };

struct BootChecks {
  std::function<bool()> answer_is_ours;  // asked after a 2xx answer; none: every answer counts
  std::function<bool()> port_taken;      // asked after every other poll; true ends the wait
};

/// Polls `url` until it answers 2xx from our server (Ready), the port is found taken for good
/// (PortTaken) or the deadline passes (TimedOut). The first request goes out at once; only a
/// failed one is followed by the pause. Throws when no client can be made.
BootOutcome wait_for_own_server(const std::string& url, const BootTimings& timings, const BootChecks& checks);

/// The same, where any 2xx answer counts: true when ready.
bool wait_until_ready(const std::string& url, const BootTimings& timings = {});

/// Body of the boot-wait thread: waits for the server, opens `main`, closes `splash`. When the
/// server child has ended (`child_ended`) and another program holds the port, the splash window
/// says so and stays.
void wait_for_server(AppHandle app, std::shared_ptr<const std::atomic<bool>> child_ended);

/// Describes, builds and runs the application; never returns.
[[noreturn]] void run();

}  // namespace werkkalk::desktop
