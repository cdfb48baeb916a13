#pragma once
// Where an answer is made, decided in one place (lane_of) from what its route declares and what
// the request is, never from what answers have cost: a route whose work grows with its input is
// registered heavy (Router::Route::heavy), as blocking work is declared to an event loop's worker
// executor, and may declare which of its asks are small (Router::Route::small: a few hundred holes,
// a body of a few kilobytes), which are then cheap; every other route is cheap.
// - Here: on the thread that read the request (no hand-off, no wait behind heavy work).
// - Cheap: on the pool's cheap threads, beside heavy work and never waiting for its room.
// - Heavy: on the handler pool, within its bound on heavy answers at once (HeavyQueue), the asks
//   of many clients taking turns.
// - Write: the small asks of a route that writes to a store (Router::Route::writes) on threads of
//   their own, where they wait for the disk (a store commits the saves that queue meanwhile
//   together, store::Database::write) while no cheap answer waits behind them.
// A cheap answer that runs long by mistake on a reading thread has that thread's other
// connections carried on by another thread (watch.hpp); that changes no lane.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/message.hpp"
#include "http/router.hpp"

namespace werkkalk::http::transport {

// Where an answer is made.
enum class Lane : unsigned char { Here, Cheap, Heavy, Write };

// What the lane of an answer depends on.
struct Ask {
  enum class Route : unsigned char {
    Cheap,
    Heavy,
    Write,  // a small ask of a route that writes to a store
    None,   // no route or mount serves the path (404, 405)
  };
  Route route = Route::Cheap;
  bool body = false;      // the request comes with a body
  bool may_stay = false;  // the server lets it be answered on the reading thread (Server::answer_on_reading_thread)
  bool refused = false;   // its body is refused for its size: the route's 413
};

// A heavy route's answer is made on the pool within the bound, whatever the request; a small ask
// of a route that writes on the write lane. Every other answer (a cheap route's, a path no route
// serves, a refused body) waits neither for heavy ones nor for the disk: on the reading thread
// when no body is read and the server lets it stay there, else on the cheap threads.
Lane lane_of(const Ask& ask);

// What a route's declaration makes of a request (Ask::route): heavy for a heavy route, but for the
// asks it declares small, which are cheap, or writes for a route that writes; `route` null when
// no route serves it.
Ask::Route route_of(const Router::Route* route, const Request& req);

// The heavy answers being made and those waiting for room: one starts only while fewer than the
// bound are being made. The waiting asks of different clients take turns (round robin), each
// client's in the order they came, so one client's many asks do not hold back another's one.
class HeavyQueue {
 public:
  explicit HeavyQueue(unsigned bound) : bound_(bound) {}
  // A heavy ask of `client`: `start` runs once there is room and its turn has come (at once on
  // the calling thread, or on the thread of the answer whose end makes room). It returns true
  // when it has handed an answer on to be made, which then counts as being made until leave();
  // false when its turn had nothing left to start (the answer it waits for is being made for
  // another ask already), and the room goes to the next turn. It must only hand the answer on,
  // not make it.
  void queue(const std::string& client, std::function<bool()> start);
  // A heavy answer has ended: the next waiting one starts when there is room.
  void leave();
  // `room` says whether the answers held for their clients leave room for a new heavy answer;
  // while it says no, the asks wait and the readers of those answers are not cut for them
  // (blocked). Call room_made() once room may have been made. Set before the first ask.
  void wait_for_room(std::function<bool()> room) { room_ = std::move(room); }
  void room_made() { start_next(); }
  bool blocked() const { return blocked_.load(std::memory_order_relaxed); }
  // A stop: nothing waiting starts any more.
  void close();
  // Asks waiting for room, and answers being made.
  std::size_t waiting() const;
  unsigned busy() const;

 private:
  void start_next();
  const unsigned bound_;
  std::function<bool()> room_;
  std::atomic<bool> blocked_{false};
  mutable std::mutex mutex_;
  unsigned busy_ = 0;
  std::size_t waiting_ = 0;
  bool closed_ = false;
  // Clients with asks waiting, in their turn's order, and each one's asks.
  std::deque<std::string> turns_;
  std::unordered_map<std::string, std::deque<std::function<bool()>>> asks_;
};

// A heavy answer being made, counted in its HeavyQueue for as long as it lives.
class Answering {
 public:
  explicit Answering(HeavyQueue& queue) : queue_(queue) {}
  ~Answering() { queue_.leave(); }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;

 private:
  HeavyQueue& queue_;
};

// Heavy asks of one target (App::shared_answer_key), of a route that asks for it
// (Router::Route::shared): one computation and one body for all of them. Each ask that comes while
// the answer is made keeps its own turn in the HeavyQueue; the first whose turn comes makes the
// answer (take), and every ask of the key that waits then, before or after its own turn, gets its
// bytes, holding no thread and no room in the bound meanwhile. Once made, the answer's body is
// given to every later ask of the key for as long as any ask still holds it (it is being sent, or
// kept): no computation and no second copy. `Waiter` is whatever the transport keeps of a
// waiting ask.
template <class Waiter>
class SharedAnswers {
 public:
  enum class Joined : unsigned char {
    First,      // the first ask of an answer not made yet
    Waiting,    // waits for the answer another ask has asked for
    BeingSent,  // the answer is made and still held: it is the ask's (join's `sent`)
  };
  // `waiter` asks for the answer of `key`: it waits for it (First, Waiting), or gets the answer
  // earlier asks are still being sent in `sent` and does not wait (BeingSent).
  Joined join(const std::string& key, Waiter waiter, Response& sent) {
    std::lock_guard lock(mutex_);
    if (auto s = sending_.find(key); s != sending_.end()) {
      if (std::shared_ptr<const SharedBody> body = s->second.body.lock()) {
        sent = s->second.head;
        sent.shared_body = std::move(body);
        return Joined::BeingSent;
      }
      sending_.erase(s);
    }
    auto [it, added] = answers_.try_emplace(key);
    it->second.waiting.push_back(std::move(waiter));
    return added ? Joined::First : Joined::Waiting;
  }
  // The turn of `waiter` has come: true when it makes the answer of `key` (made() follows). False
  // when the answer is being made already or `waiter` no longer waits for it (it was handed the
  // answer, or given up).
  bool take(const std::string& key, const Waiter& waiter) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    if (it == answers_.end() || it->second.making) return false;
    auto& waiting = it->second.waiting;
    auto w = std::find(waiting.begin(), waiting.end(), waiter);
    if (w == waiting.end()) return false;
    waiting.erase(w);
    it->second.making = true;
    return true;
  }
  // The answer of `key` is made: the asks that waited for it. A whole answer (status 200) with a
  // shared body goes to later asks too while that body is held.
  std::vector<Waiter> made(const std::string& key, const Response& answer) {
    std::vector<Waiter> waiters;
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(key); it != answers_.end()) {
      waiters = std::move(it->second.waiting);
      answers_.erase(it);
    }
    if (answer.status == 200 && answer.shared_body) {
      // Bodies no longer held leave their keys behind: cleared whenever the keys have doubled.
      if (sending_.size() >= sweep_at_) {
        std::erase_if(sending_, [](const auto& s) { return s.second.body.expired(); });
        sweep_at_ = std::max<std::size_t>(16, 2 * sending_.size());
      }
      Sending& s = sending_[key];
      s.head = answer;
      s.head.shared_body.reset();
      s.head.body.clear();
      s.body = answer.shared_body;
    }
    return waiters;
  }
  // Gives up the answer of `key` when `gone` holds for each ask that waits for it (its maker's
  // client having gone): true, with those asks moved to `waiters`. Otherwise it is still made.
  template <class Gone>
  bool give_up_if(const std::string& key, const Gone& gone, std::vector<Waiter>& waiters) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    if (it != answers_.end()) {
      for (const Waiter& w : it->second.waiting) {
        if (!gone(w)) return false;
      }
      waiters = std::move(it->second.waiting);
      answers_.erase(it);
    }
    return true;
  }

 private:
  struct Answer {
    bool making = false;
    std::vector<Waiter> waiting;  // but the one making it
  };
  // A made answer: its head, and its body while some ask holds it.
  struct Sending {
    Response head;
    std::weak_ptr<const SharedBody> body;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Answer> answers_;
  std::unordered_map<std::string, Sending> sending_;
  std::size_t sweep_at_ = 16;
};

}  // namespace werkkalk::http::transport
