#pragma once
// A closable queue between threads: many senders, one receiver, arrival order kept.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace werkkalk::desktop {

template <class T>
class Channel {
 public:
  /// Queues a value; a value sent after close() is dropped.
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      items_.push_back(std::move(value));
    }
    ready_.notify_one();
  }

  /// Blocks until a value arrives; none once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace werkkalk::desktop
