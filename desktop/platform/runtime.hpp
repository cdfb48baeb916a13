#pragma once
// The shell's task runtime: a few worker threads that run spawned tasks in order of arrival.
// Tasks may block (the output forwarding waits on its channel), so each gets a worker to itself
// while it runs; more tasks than workers wait their turn.
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/channel.hpp"

namespace werkkalk::desktop {

class Runtime {
 public:
  explicit Runtime(std::size_t workers);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Runs `task` on a worker; the caller does not wait. Workers live as long as the process.
  void spawn(std::function<void()> task);

  /// Runs a blocking call on a thread of its own, so it never holds up a worker.
  static void spawn_blocking(std::function<void()> call);

 private:
  std::shared_ptr<Channel<std::function<void()>>> queue_;
};

}  // namespace werkkalk::desktop
