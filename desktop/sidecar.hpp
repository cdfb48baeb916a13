#pragma once
// Supervision of the server child: replace a server of another version on the port, start
// `kernwerk` from beside the shell, forward its output, and kill it when the shell exits.
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/child.hpp"

namespace werkkalk::desktop {

inline constexpr const char* VERSION_URL = "http://127.0.0.1:9200/api/version";
inline constexpr std::chrono::milliseconds VERSION_TIMEOUT{600};
inline constexpr std::chrono::milliseconds PAUSE_AFTER_KILLS{600};
inline constexpr int SERVER_PORT = 9200;

/// The shell's one shared state: the handle of the running server child. Whoever takes it kills it.
class SidecarState {
 public:
  explicit SidecarState(ChildHandle child) : child_(std::move(child)) {}
  /// Moves the handle out under the lock; none when it was taken before.
  std::optional<ChildHandle> take();

 private:
  std::mutex mutex_;
  std::optional<ChildHandle> child_;
};

/// The `version` text of a server's /api/version answer; none unless a 2xx answer with a JSON
/// object whose `version` is a string arrives within the time-out (and its body within another).
std::optional<std::string> query_server_version(const std::string& url, std::chrono::milliseconds timeout);

/// The server program: `kernwerk` in the folder of the running executable.
/// Throws std::runtime_error when that folder cannot be determined.
std::filesystem::path server_program_path();

/// Process ids in `lsof -t` output that may be killed: each line, trimmed, must be a decimal
/// number above 1 that is not `own_pid` and that `is_ours` accepts. Output order, no repeats.
std::vector<pid_t> listener_pids(const std::string& lsof_output, pid_t own_pid,
                                 const std::function<bool(pid_t)>& is_ours);

/// True when `pid` runs as the current user and its executable is `program` (also when the
/// file was replaced since it started).
bool runs_program(pid_t pid, const std::filesystem::path& program);

/// Socket inodes of the listening sockets on `port` in a /proc/net/tcp or /proc/net/tcp6 text.
std::vector<unsigned long> listening_inodes(std::string_view proc_net_tcp, int port);

/// True when one of the process's open files is a socket with one of `inodes`.
bool holds_socket(pid_t pid, const std::vector<unsigned long>& inodes);

enum class PortHolder { Nobody, Ours, Foreign };

/// Who listens on port 9200: nobody; this installation's server (a process running `program`
/// holds the socket, or the listener answers with `own_version` as a second instance does);
/// or another program.
PortHolder port_holder(const std::filesystem::path& program, const std::string& own_version);

/// Kills every listener on TCP port 9200 that is this installation's server, then pauses 600 ms.
void kill_port_listeners();

/// Writes each line of the child as "[kernwerk] " + line + LF (its stream to out or err) and the
/// end as "[kernwerk exited] code=Some(n)" or "code=None"; returns after the end.
void forward_server_output(const ChildEvents& events, std::FILE* out = stdout, std::FILE* err = stderr);

/// The start-up hook: version check, start of the server child, forwarding and the boot wait.
void setup_hook(const AppHandle& app);

/// The run-event callback: kills the child when the application exits.
void on_run_event(const AppHandle& app, const RunEvent& event);

}  // namespace werkkalk::desktop
