/*
 * Runs spawned tasks on detached workers that share one channel, each worker holding its own copy
 * of the channel's pointer, and runs each blocking call on a detached thread of its own.
 */
#include "platform/runtime.hpp"

#include <cstdio>
#include <exception>
#include <thread>

namespace werkkalk::desktop {

namespace {

// Only std::exception is caught and printed to stderr, so its worker goes on.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  }
}

}  // namespace

Runtime::Runtime(std::size_t workers) : queue_(std::make_shared<Channel<std::function<void()>>>()) {
  for (std::size_t i = 0; i < workers; ++i) {
    std::thread([queue = queue_] {
      while (auto task = queue->recv()) run_guarded(*task);
    }).detach();
  }
}

void Runtime::spawn(std::function<void()> task) { queue_->send(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> call) {
  std::thread([call = std::move(call)] { run_guarded(call); }).detach();
}

}  // namespace werkkalk::desktop
