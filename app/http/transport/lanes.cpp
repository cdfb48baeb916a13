/*
 * Picks each answer's lane from its ask and route, and runs the heavy queue. queue adds a client's
 * ask, leave frees a slot, and start_next starts waiting asks in round-robin turns while the bound
 * and the room hook allow.
 */
#include "http/transport/lanes.hpp"

#include <utility>

namespace werkkalk::http::transport {

Lane lane_of(const Ask& ask) {
  if (ask.refused) return Lane::Cheap;
  if (ask.route == Ask::Route::Heavy) return Lane::Heavy;
  if (ask.route == Ask::Route::Write) return Lane::Write;
  // With a body, or when the server does not let it stay, the answer goes to the cheap threads.
  return !ask.body && ask.may_stay ? Lane::Here : Lane::Cheap;
}

Ask::Route route_of(const Router::Route* route, const Request& req) {
  if (!route) return Ask::Route::None;
  // A heavy route counts as cheap or write for a request its small() accepts.
  if (route->heavy && !(route->small && route->small(req))) return Ask::Route::Heavy;
  return route->writes ? Ask::Route::Write : Ask::Route::Cheap;
}

void HeavyQueue::queue(const std::string& client, std::function<bool()> start) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    auto& asks = asks_[client];
    // A client gets a turn only with its first waiting ask; later ones queue behind it.
    if (asks.empty()) turns_.push_back(client);
    asks.push_back(std::move(start));
    ++waiting_;
  }
  start_next();
}

void HeavyQueue::leave() {
  {
    std::lock_guard lock(mutex_);
    --busy_;
  }
  start_next();
}

void HeavyQueue::start_next() {
  for (;;) {
    std::function<bool()> start;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || busy_ >= bound_ || turns_.empty()) return;
      blocked_ = room_ && !room_();
      if (blocked_) return;
      std::string client = std::move(turns_.front());
      turns_.pop_front();
      auto it = asks_.find(client);
      start = std::move(it->second.front());
      it->second.pop_front();
      // Its next ask waits for the turns of the clients behind it.
      if (it->second.empty()) {
        asks_.erase(it);
      } else {
        turns_.push_back(std::move(client));
      }
      --waiting_;
      ++busy_;
    }
    // Run outside the lock; false means nothing was handed on, so its slot goes back and the loop
    // offers the next turn.
    if (!start()) {
      std::lock_guard lock(mutex_);
      --busy_;
    }
  }
}

void HeavyQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::size_t HeavyQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

unsigned HeavyQueue::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

}  // namespace werkkalk::http::transport
