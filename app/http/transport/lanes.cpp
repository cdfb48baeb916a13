#include "http/transport/lanes.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace werkkalk::http::transport {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

bool RouteCost::cheap() const {
  if (slow_.load(std::memory_order_relaxed)) return false;
  const std::int64_t average = average_.load(std::memory_order_relaxed);
  return average == UNMEASURED || average < CHEAP_ANSWER.count();
}

RouteCost::Wish RouteCost::wish() {
  if (cheap()) return Wish::Here;
  if (retry_.exchange(false, std::memory_order_relaxed)) return Wish::Retry;
  // Heavy by its average: its answers on the pool measure it as well.
  if (average_.load(std::memory_order_relaxed) != UNMEASURED && !cheap_on_average()) return Wish::Heavy;
  int skip = skip_.load(std::memory_order_relaxed);
  while (skip > 0) {
    if (skip_.compare_exchange_weak(skip, skip - 1, std::memory_order_relaxed)) return Wish::Heavy;
  }
  return Wish::Trial;
}

Lane lane_of(RouteCost* cost, bool may_stay, bool finishing, AnswerSlots& slots) {
  // Off the reading thread nothing watches an answer: a route not measured yet may be heavy.
  if (!cost || (!may_stay && cost->cheap() && cost->average_.load(std::memory_order_relaxed) != RouteCost::UNMEASURED)) {
    slots.enter();
    return Lane::Cheap;
  }
  if (!may_stay) return Lane::Heavy;
  switch (cost->wish()) {
    case RouteCost::Wish::Here: slots.enter(); return Lane::Here;
    case RouteCost::Wish::Retry:
      if (finishing) return Lane::Heavy;
      slots.enter();
      return Lane::Here;
    case RouteCost::Wish::Trial: return !finishing && slots.try_enter() ? Lane::Here : Lane::Heavy;
    case RouteCost::Wish::Heavy: break;
  }
  return Lane::Heavy;
}

bool RouteCost::cheap_on_average() const {
  return average_.load(std::memory_order_relaxed) < CHEAP_ANSWER.count();
}

void RouteCost::stays_heavy() {
  const int wait = std::min(std::max(1, 2 * wait_.load(std::memory_order_relaxed)), 64);
  wait_.store(wait, std::memory_order_relaxed);
  skip_.store(wait, std::memory_order_relaxed);
}

void RouteCost::slow(bool was_cheap) {
  slow_.store(true, std::memory_order_relaxed);
  // Counted whether or not it was cheap: the ask tried after it, slow too, is the second in a row.
  const bool first = slow_streak_.fetch_add(1, std::memory_order_relaxed) == 0;
  if (was_cheap || first) {
    // Slow just now after cheap answers, or after one that was not slow (a cold start, a busy
    // moment): the next ask is tried on the reading thread.
    retry_.store(true, std::memory_order_relaxed);
  } else if (!retry_.load(std::memory_order_relaxed)) {
    stays_heavy();
  }
}

void RouteCost::measured(std::chrono::nanoseconds cpu) {
  const bool was_cheap = cheap();
  if (cpu >= SLOW_ANSWER) return slow(was_cheap);  // slow by itself: not the route's average
  slow_streak_.store(0, std::memory_order_relaxed);
  const std::int64_t was = average_.load(std::memory_order_relaxed);
  switch (samples_.fetch_add(1, std::memory_order_relaxed)) {
    case 0:
      average_.store(cpu.count(), std::memory_order_relaxed);
      // The first answer is made cold (templates, tables, caches filled on first use): the
      // second is made on the reading thread too, and the cheaper of the two begins the average.
      if (cpu >= CHEAP_ANSWER) retry_.store(true, std::memory_order_relaxed);
      break;
    case 1: average_.store(std::min<std::int64_t>(was, cpu.count()), std::memory_order_relaxed); break;
    default: average_.store(was + (cpu.count() - was) / 8, std::memory_order_relaxed);
  }
  if (cpu < CHEAP_ANSWER) {
    slow_.store(false, std::memory_order_relaxed);
    wait_.store(0, std::memory_order_relaxed);
    skip_.store(0, std::memory_order_relaxed);
  }
}

void RouteCost::demote() { slow(cheap()); }

AnswerSlots::~AnswerSlots() = default;

bool AnswerSlots::try_enter() {
  unsigned busy = busy_.load();
  while (busy < size_) {
    if (busy_.compare_exchange_weak(busy, busy + 1)) return true;
  }
  return false;
}

void AnswerSlots::leave() {
  busy_.fetch_sub(1);
  // Seen here, or the queue's own look after it counted itself sees this answer gone.
  if (queued_.load() > 0) start_queued();
}

void AnswerSlots::queue(std::function<void()> start) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    waiting_.push_back(std::move(start));
    queued_.fetch_add(1);
  }
  start_queued();
}

void AnswerSlots::start_queued() {
  for (;;) {
    std::function<void()> start;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || waiting_.empty() || !try_enter()) return;
      start = std::move(waiting_.front());
      waiting_.pop_front();
      queued_.fetch_sub(1);
    }
    start();
  }
}

void AnswerSlots::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

RouteCosts::RouteCosts(const App& app)
    : first_(app.routes().routes().data()), costs_(app.routes().routes().size()) {}

RouteCost* RouteCosts::of(const App::Destination& to) {
  if (to.outcome != Router::Outcome::Matched || std::less<>{}(to.route, first_)) return nullptr;
  const auto i = static_cast<std::size_t>(to.route - first_);
  return i < costs_.size() ? &costs_[i] : nullptr;
}

}  // namespace werkkalk::http::transport
