#include "http/transport/io_thread.hpp"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "http/transport/core.hpp"
#include "http/transport/session.hpp"

namespace werkkalk::http::transport {

namespace beast = boost::beast;

void IoThread::adopt(Session& s) {
  s.next_ = sessions_;
  if (s.next_) s.next_->prev_ = &s;
  sessions_ = &s;
  ++open;
}

void IoThread::release(Session& s) {
  if (s.prev_) {
    s.prev_->next_ = s.next_;
  } else {
    sessions_ = s.next_;
  }
  if (s.next_) s.next_->prev_ = s.prev_;
}

void IoThread::enter_idle(Session& s) {
  s.idle_prev_ = idle_last_;
  s.idle_next_ = nullptr;
  if (s.idle_prev_) {
    s.idle_prev_->idle_next_ = &s;
  } else {
    idle_first_ = &s;
  }
  idle_last_ = &s;
}

void IoThread::leave_idle(Session& s) {
  if (s.idle_prev_) {
    s.idle_prev_->idle_next_ = s.idle_next_;
  } else {
    idle_first_ = s.idle_next_;
  }
  if (s.idle_next_) {
    s.idle_next_->idle_prev_ = s.idle_prev_;
  } else {
    idle_last_ = s.idle_prev_;
  }
  s.idle_prev_ = s.idle_next_ = nullptr;
}

void IoThread::arm_sweep() {
  // Answers whose clients are not judged yet are looked at more often (Session::look).
  sweep.expires_after(young > 0 ? std::min<std::chrono::steady_clock::duration>(tick, FIRST_TAKE / 2) : tick);
  sweep.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    for (Session* s = sessions_; s; s = s->next_) {
      s->look(now);
      s->expire(now);
    }
    // Heavy answers waiting for room want it as a newer answer filling its socket does.
    const bool waiting = core->heavy.blocked();
    if (core->over_unsent_budget()) cut_slow_readers(now, waiting, nullptr, true);
    if (waiting && core->room_for_heavy()) core->heavy.room_made();
    arm_sweep();
  });
}

// Over the whole budget of unsent bytes, counted over all I/O threads, this thread's answers
// whose clients take nothing are cut until the server is back within it, never the only answer
// held. A reader is judged by what leaves its socket, and a slow one shows its reads only when its
// window opens again: on loopback some 64 KiB apart, eight seconds at 8 KB/s. So:
// - A client that has taken nothing since its socket filled is judged FIRST_TAKE after that (or
//   after the grace, when shorter), the newest first: until its window opens, a slow reader that
//   came first cannot be told from a newer client that never reads, and those already served go
//   on. Answers not judged yet do not count against the budget for these cuts; those older than
//   the ones cut wait for their time-out.
// - A client that has taken bytes is cut only when a newer answer needs the room and it has
//   paused (see judge): one that took bytes within the last few seconds is still reading. Those
//   that waited longest go first.
// Each thread cuts only its own connections; one that cannot make the room asks the others
// (Core::want_unsent_room).
void IoThread::judged_never_took(std::chrono::steady_clock::time_point filled) {
  newest_never_took_.store(std::max(newest_never_took_.load(), filled.time_since_epoch().count()));
}

void IoThread::cut_slow_readers(std::chrono::steady_clock::time_point now, bool room_wanted, const Session* newest,
                                bool looked) {
  struct Judged {
    std::chrono::steady_clock::time_point at;  // when its socket filled, or when it last took bytes
    Session* session;
    Session::Verdict verdict;
  };
  std::vector<Judged> never_took;
  std::vector<Judged> paused;
  std::vector<Session*> cut_together;
  for (Session* s = sessions_; s; s = s->next_) {
    if (s == newest) continue;
    if (!looked) s->look(now);
    const ReaderProgress* p = s->reader();
    if (!p || !p->judged) continue;
    // A shared body is judged by all its holders: while one still takes bytes (or the answer
    // cache keeps it) cutting the others frees nothing, and the time-outs and the connection
    // bound end a silent one; when every one is silent or paused they are cut together.
    const Session::Verdict verdict = s->cut_verdict();
    if (verdict.frees == Session::Frees::Nothing) continue;
    if (verdict.frees == Session::Frees::Cut) {
      cut_together.push_back(s);
      continue;
    }
    switch (judge(*p, now, core->limits)) {
      case Reader::Unjudged:
      case Reader::Reading: break;
      case Reader::NeverTook: never_took.push_back({p->filled, s, verdict}); break;
      case Reader::Paused:
        if (room_wanted) paused.push_back({p->took, s, verdict});
        break;
      case Reader::TimedOut:
        // Ends at the next sweep in any case.
        if (!p->took_any) {
          never_took.push_back({p->filled, s, verdict});
        } else if (room_wanted) {
          paused.push_back({p->took, s, verdict});
        }
        break;
    }
  }
  std::sort(never_took.begin(), never_took.end(), [](const Judged& a, const Judged& b) { return a.at > b.at; });
  // The newest over all threads go first: a thread whose newest is older than another's leaves
  // the cut to that one (its own sweep, a tick later at most).
  const auto publish = [this](std::size_t i, const std::vector<Judged>& list) {
    newest_never_took_.store(i < list.size() ? list[i].at.time_since_epoch().count() : 0);
  };
  // The verdict is checked again by the cut itself (Session::cut_for_budget). The hook runs
  // without `judging`, so that it may wait for what other threads do meanwhile.
  const auto cut = [this](const Judged& j, std::unique_lock<std::mutex>* judging) {
    if (core->before_budget_cut) {
      if (judging) judging->unlock();
      core->before_budget_cut();
      if (judging) judging->lock();
    }
    return j.session->cut_for_budget(j.verdict);
  };
  for (Session* s : cut_together) s->close(CutReason::Budget);
  std::unique_lock judging(core->judging);
  publish(0, never_took);
  for (std::size_t i = 0; i < never_took.size(); ++i) {
    Session* s = never_took[i].session;
    // The other holders of a body cut together go with it, whatever the budget says now.
    if (s->holds_cut_body()) {
      s->close(CutReason::Budget);
      publish(i + 1, never_took);
      continue;
    }
    if (!core->over_judged_budget() || core->unsent_answers <= 1) break;
    const auto filled = never_took[i].at.time_since_epoch().count();
    bool newest_here = true;
    for (const auto& w : core->io_threads) {
      newest_here = newest_here && (w.get() == this || w->newest_never_took_.load() <= filled);
    }
    if (!newest_here) break;
    (void)cut(never_took[i], &judging);
    publish(i + 1, never_took);
  }
  judging.unlock();
  std::sort(paused.begin(), paused.end(), [](const Judged& a, const Judged& b) { return a.at < b.at; });
  for (const Judged& j : paused) {
    if (j.session->holds_cut_body()) {
      j.session->close(CutReason::Budget);
      continue;
    }
    if (!core->over_unsent_budget() || core->unsent_answers <= 1) break;
    (void)cut(j, nullptr);
  }
}

void IoThread::end_cut_holders() {
  for (Session* s = sessions_; s; s = s->next_) {
    if (s->holds_cut_body()) s->close(CutReason::Budget);
  }
}

// A new connection on an I/O thread at its share of the bound: the connections that have waited
// longest for a request make room, and when none is left, the one that has made least progress
// for longest (a header not complete, a body at about the minimum rate). False when every
// connection is being answered or sends its body at a good rate.
bool IoThread::make_room() {
  while (open >= open_share && idle_first_) idle_first_->close(CutReason::Eviction);
  if (open < open_share) return true;
  const auto now = std::chrono::steady_clock::now();
  Session* slowest = nullptr;
  auto since = std::chrono::steady_clock::time_point::max();
  for (Session* s = sessions_; s; s = s->next_) {
    const auto stalled = s->stalled_since(now);
    if (stalled && *stalled < since) {
      since = *stalled;
      slowest = s;
    }
  }
  if (slowest) slowest->close(CutReason::Eviction);
  return open < open_share;
}

void IoThread::close_idle() {
  while (idle_first_) idle_first_->close(CutReason::Stop);
}

void IoThread::cut_sending() {
  for (Session* s = sessions_; s; s = s->next_) {
    if (s->phase_ == Session::Phase::Sending) s->close(CutReason::Stop);
  }
}

bool ClientCounts::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  std::size_t& open = open_[address];
  if (open >= per_client_) {
    if (open == 0) open_.erase(address);
    return false;
  }
  ++open;
  return true;
}

bool ClientCounts::leave(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(address);
  if (it != open_.end() && --it->second == 0) open_.erase(it);
  return open_.empty();
}

}  // namespace werkkalk::http::transport
