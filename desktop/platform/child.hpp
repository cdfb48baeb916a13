#pragma once
// Child processes: the supervised server with piped streams delivered as events, and short
// system commands whose output is collected.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel.hpp"

namespace werkkalk::desktop {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  std::string data;                 // the line's bytes with their line end, or the error text
  std::optional<int32_t> code;      // Terminated: exit code when the child exited
  std::optional<int> signal;        // Terminated: signal number when a signal ended it
};

using ChildEvents = std::shared_ptr<Channel<ChildEvent>>;

struct ProcessSlot;

/// The started process: it can be killed once, and only while it has not been reaped,
/// so a recycled process id is never hit.
class ChildHandle {
 public:
  ChildHandle(std::shared_ptr<ProcessSlot> slot, int stdin_fd);
  ChildHandle(ChildHandle&& other) noexcept;
  ChildHandle& operator=(ChildHandle&& other) noexcept;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  ~ChildHandle();

  pid_t pid() const;
  /// SIGKILL unless already reaped, then closes the stdin pipe; consumes the handle.
  /// Gives the error text of a failed kill, or none.
  std::optional<std::string> kill();

 private:
  std::shared_ptr<ProcessSlot> slot_;
  int stdin_fd_ = -1;
};

struct Spawned {
  ChildEvents events;  // lines of both streams in read order, Terminated last, then closed
  ChildHandle child;
};

/// Starts `program` with no arguments, the inherited environment and working directory, and
/// all three standard streams as pipes. Throws std::runtime_error with the cause on failure.
Spawned spawn_child(const std::filesystem::path& program);

struct CommandOutput {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid reports it
};

/// Runs a program found on PATH with `args`, empty stdin, output collected, and waits for it.
/// None when it cannot be started.
std::optional<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args);

}  // namespace werkkalk::desktop
