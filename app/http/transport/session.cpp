#include "http/transport/session.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <limits>
#include <utility>

#include "calc/common/workers.hpp"
#include "http/transport/core.hpp"

namespace werkkalk::http::transport {

namespace {

// Bodies above this are worth giving back to the system once answered.
constexpr std::size_t LARGE_REQUEST = 1 << 20;
// Linux doubles it for its own bookkeeping: 256 KiB per connection, enough for a fast loopback.
constexpr int SEND_BUFFER = 128 * 1024;
// What a connection waiting for its next request keeps of its read buffer.
constexpr std::size_t IDLE_BUFFER = 4 * 1024;

// Empties `x` and frees what it held. Assigning an empty object is not enough: a string given
// a short one keeps its own block (libstdc++ copies into it), so a connection waiting for its
// next request would hold its last answer and target for as long as it stays open.
template <class T>
void discard(T& x) {
  T gone(std::move(x));
  x = T();
}

}  // namespace

const Limits& Session::limits() const { return srv_.limits; }

Session::Session(Core& srv, IoThread& io_thread, tcp::socket socket, std::string remote)
    : srv_(srv), io_thread_(io_thread), socket_(std::move(socket)), remote_(std::move(remote)) {
  io_thread_.adopt(*this);
  ++srv_.connections;
}

Session::~Session() {
  enter(Phase::Closed);
  // Ended without close(): a handler that threw past its guards (IoThread::run) or a stop.
  release_unsent();
  --srv_.connections;
  srv_.leave(remote_);
  io_thread_.release(*this);
}

void Session::enter(Phase p) {
  if (p == phase_ || phase_ == Phase::Closed) return;
  if (phase_ == Phase::Waiting) io_thread_.leave_idle(*this);
  if (p == Phase::Waiting) io_thread_.enter_idle(*this);
  if (!in_hand(phase_) && in_hand(p)) ++srv_.in_hand;
  if (in_hand(phase_) && !in_hand(p)) {
    srv_.last_done = Clock::now().time_since_epoch().count();
    --srv_.in_hand;
  }
  if (p == Phase::Closed) io_thread_.closed();
  phase_ = p;
}

void Session::start() {
  beast::error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  // A fixed send buffer: left to itself the kernel grows it to megabytes for a client that
  // reads nothing, memory the unsent budget would not see.
  socket_.set_option(asio::socket_base::send_buffer_size(SEND_BUFFER), ec);
  // Answers are written by hand (write_out), so that what the socket takes at once is known.
  socket_.non_blocking(true, ec);
  if (ec) return close();
  wait_request();
}

void Session::expire(Clock::time_point now) {
  if (now >= deadline_) return close(phase_ == Phase::Waiting ? CutReason::Idle : CutReason::SendTimeout);
  // An answer waiting for its client: every byte that leaves restarts its time-out.
  if (hold_ != Hold::None && judge(progress_, now, limits()) == Reader::TimedOut) return close(CutReason::SendTimeout);
  // A holder of a body whose holders are cut together (on another thread, maybe).
  if (holds_cut_body()) return close(CutReason::Budget);
  // A body that trickles: behind the average rate it must keep once its grace has passed.
  if (body_ && now - body_started_ >= limits().body_grace &&
      static_cast<double>(body_received_) <
          static_cast<double>(limits().body_min_rate) * std::chrono::duration<double>(now - body_started_).count())
    close();
}

void Session::look(Clock::time_point now) {
  if (hold_ == Hold::None || hold_ == Hold::Cut) return;
  int queued = 0;
  if (ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0) return;
  const std::size_t gone = written_ - std::min<std::size_t>(written_, static_cast<std::size_t>(std::max(queued, 0)));
  progress_.saw(gone, now, std::min<Clock::duration>(limits().slow_reader_grace, FIRST_TAKE), limits().slow_reader_grace);
  if (!progress_.judged) return;
  judged_as(judge(progress_, now, limits()) == Reader::Reading ? Hold::Taking : Hold::Silent);
}

void Session::judged_as(Hold next) {
  if (next == hold_) return;
  // What the holder record knows of this holder: whether it may still be taking bytes. One seen
  // taking again voids a cut of its body not carried out yet: cutting the others frees nothing.
  if (held_ && may_take(hold_) != may_take(next)) {
    std::lock_guard held(srv_.held_mutex);
    if (may_take(next)) {
      ++held_->taking;
      if (held_->cut.exchange(false)) srv_.unsent_cut -= held_->size;
    } else {
      --held_->taking;
    }
  }
  if (hold_ == Hold::Young) {
    std::lock_guard judging(srv_.judging);
    if (!progress_.took_any) io_thread_.judged_never_took(progress_.filled);
    srv_.unsent_young -= unsent_;
    --io_thread_.young;
    // A shared body is judged with the first of its holders that is.
    if (held_) {
      std::lock_guard held(srv_.held_mutex);
      if (std::exchange(held_->unjudged, false)) srv_.unsent_young -= held_->size;
    }
  }
  hold_ = next;
}

bool Session::holds_cut_body() const { return held_ && held_->cut.load(); }

Session::Verdict Session::cut_verdict() const {
  if (!held_) return {};
  if (held_->cut) return {Frees::Cut, 0};
  std::lock_guard held(srv_.held_mutex);
  if (held_->taking > 0) return {Frees::Nothing, held_->joins};
  // Each holder keeps the body through its answer (res_); a reference beyond theirs is the answer
  // cache's or the static files' (or an answer about to go out): cutting them frees nothing.
  if (static_cast<std::size_t>(res_.shared_body.use_count()) > held_->holders) return {Frees::Nothing, held_->joins};
  return {Frees::Together, held_->joins};
}

bool Session::cut_for_budget(const Verdict& seen) {
  // Judged at the same look as the verdict; looked at again since, maybe, and taking now.
  if (hold_ != Hold::Silent) return false;
  if (held_ && !held_->cut) {
    std::lock_guard held(srv_.held_mutex);
    // Between the verdict and here another thread may have seen a holder take bytes, or a new
    // client joined the body: cutting the holders judged then would end one that takes it.
    if (held_->taking > 0 || held_->joins != seen.joins ||
        static_cast<std::size_t>(res_.shared_body.use_count()) > held_->holders)
      return false;
    if (!held_->cut.exchange(true)) srv_.unsent_cut += held_->size;
    srv_.end_cut_holders();
  }
  hold_ = Hold::Cut;
  close(CutReason::Budget);
  return true;
}

std::optional<Session::Clock::time_point> Session::stalled_since(Clock::time_point now) const {
  if (phase_ == Phase::Closed) return std::nullopt;
  if (phase_ == Phase::Lingering) return linger_until_ - LINGER_TOTAL;
  if (phase_ == Phase::Header) return header_started_;
  if (body_) {
    // Up to twice the minimum rate counts as trickling; a second's grace for a body just begun.
    const double seconds = std::max(1.0, std::chrono::duration<double>(now - body_started_).count());
    if (static_cast<double>(body_received_) <= 2.0 * static_cast<double>(limits().body_min_rate) * seconds)
      return body_started_;
  }
  return std::nullopt;
}

template <class Then>
void Session::read_some(std::size_t size, Then then) {
  socket_.async_read_some(buffer_.prepare(size),
                          [self = shared_from_this(), then](beast::error_code ec, std::size_t n) {
                            if (ec) return self->close();
                            self->buffer_.commit(n);
                            try {
                              then(*self);
                            } catch (const std::exception&) {
                              self->failed();
                            }
                          });
}

void Session::failed() {
  // A request still being read is refused; one being answered cannot be, and simply ends.
  if (phase_ == Phase::Waiting || phase_ == Phase::Header || phase_ == Phase::Body) {
    try {
      return refuse_request(400);
    } catch (const std::exception&) {
    }
  }
  close(CutReason::Failed);
}

void Session::wait_request() {
  // Closed while its last answer went out (the write may still complete without error).
  if (phase_ == Phase::Closed || srv_.draining) return close();
  if (buffer_.size() > 0) return read_header();
  if (buffer_.capacity() > IDLE_BUFFER) buffer_.shrink_to_fit();
  expires_after(limits().idle_timeout);
  enter(Phase::Waiting);
  read_some(2048, [](Session& s) { s.read_header(); });
}

void Session::read_header() {
  enter(Phase::Header);
  head_.emplace();
  share_key_.clear();
  facts_.sent_body = false;
  start_head(*head_, limits());
  expires_after(limits().header_timeout);
  header_started_ = Clock::now();
  parse_header();
}

void Session::parse_header() {
  if (buffer_.size() > 0) {
    const Fed fed = put_head(*head_, buffered());
    buffer_.consume(fed.used);
    if (fed.refused) return refuse_request(fed.refused);
    if (fed.done) return on_header();
  }
  read_some(8192, [](Session& s) { s.parse_header(); });
}

void Session::refuse_request(int status) {
  enter(Phase::Answering);
  head_.reset();
  body_.reset();
  if (status == 413) return refuse_body();
  refuse(status_answer(status));
}

void Session::on_header() {
  enter(Phase::Answering);
  if (const int refused = head_to_request(*head_, limits(), req_)) return refuse_request(refused);
  req_.remote_addr = remote_;
  facts_.keep = head_->keep_alive();
  facts_.http10 = head_->get().version() < 11;

  to_ = srv_.app.destination(req_.method, req_.path);

  const auto length = head_->content_length();
  const bool has_body = head_->chunked() || (length && *length > 0);
  facts_.sent_body = has_body;
  const bool may_stay = !has_body && srv_.on_reading_thread && srv_.on_reading_thread(req_);
  // What memory holds is answered here.
  if (may_stay) {
    if (std::optional<Response> ready = srv_.app.answer_from_memory(req_, to_)) {
      res_ = std::move(*ready);
      srv_.counted(Answered::FromMemory);
      return send(facts_.keep && !srv_.draining);
    }
  }
  if (!has_body || !App::serves(to_)) {
    // Nothing would read a body sent here: answered at once, the connection dropped after it.
    facts_.body_unread = has_body;
    const Lane lane = lane_of(ask(has_body, may_stay));
    return lane == Lane::Here ? answer_here() : respond(lane);
  }
  cap_ = App::body_cap(to_, limits().max_body);
  if (length && *length > cap_.max_bytes) return refuse_body();

  enter(Phase::Body);
  body_.emplace(std::move(*head_), limits());
  head_.reset();
  body_->body_limit(static_cast<std::uint64_t>(cap_.max_bytes));
  body_->eager(true);
  body_started_ = Clock::now();
  body_until_ = body_started_ + limits().body_deadline;
  body_received_ = 0;
  body_expires();
  if (iequals(req_.header("expect"), "100-continue")) {
    static const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(CONTINUE), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->written_ += n;
      self->parse_body();
    });
    return;
  }
  parse_body();
}

void Session::parse_body() {
  if (buffer_.size() > 0) {
    const Fed fed = put_body(*body_, buffered());
    buffer_.consume(fed.used);
    body_received_ += fed.used;
    if (fed.refused) return refuse_request(fed.refused);
  }
  if (body_->is_done()) return on_body();
  body_expires();
  read_some(64 * 1024, [](Session& s) { s.parse_body(); });
}

void Session::on_body() {
  req_.body = body_->get().body().take();
  body_.reset();
  facts_.large = req_.body.size() > LARGE_REQUEST;
  work_ = Work::Form;
  respond(lane_of(ask(true, false)));
}

Ask Session::ask(bool body, bool may_stay) const {
  Ask a;
  a.body = body;
  a.may_stay = may_stay;
  if (!App::serves(to_)) {
    a.route = Ask::Route::None;
  } else if (to_.outcome == Router::Outcome::Matched) {
    a.route = route_of(to_.route, req_);
  }
  return a;
}

void Session::respond(Lane lane) {
  enter(Phase::Answering);
  deadline_ = Clock::time_point::max();  // no time-out runs while the application works
  std::shared_ptr<Session> self = shared_from_this();
  if (lane == Lane::Cheap || lane == Lane::Write) {
    ++srv_.handed_off;
    return asio::post(lane == Lane::Cheap ? srv_.cheap_handlers : srv_.write_handlers,
                      [self = std::move(self), lane]() mutable { answer_on_pool(std::move(self), lane); });
  }
  if (std::optional<std::string> key = App::shared_answer_key(req_, to_)) {
    using Joined = decltype(srv_.shared)::Joined;
    const Joined joined = srv_.shared.join(*key, self, res_);
    if (joined == Joined::BeingSent) {
      // Its body is still going out to an earlier ask: sent again from the same block.
      srv_.counted(Answered::SharedSent);
      return send_answer();
    }
    if (joined == Joined::Waiting) srv_.counted(Answered::Shared);
    share_key_ = std::move(*key);
  }
  ++srv_.handed_off;
  // Its own turn, whether it joined an answer already asked for or not: the first turn of those
  // waiting for one answer starts it, and the later ones find it made or being made.
  srv_.heavy.queue(remote_, [self = std::move(self), key = share_key_]() mutable {
    if (!key.empty() && !self->srv_.shared.take(key, self)) {
      // Its session goes, when this was the last hold on it, on its own thread.
      on_io_thread(std::move(self), [](Session&) {});
      return false;
    }
    auto& pool = self->srv_.handlers;
    asio::post(pool, [self = std::move(self)]() mutable {
      workers::lower_thread_priority();
      answer_on_pool(std::move(self), Lane::Heavy);
    });
    return true;
  });
}

void Session::answer_on_pool(std::shared_ptr<Session> self, Lane lane) {
  Session& s = *self;
  Core& srv = s.srv_;
  std::vector<std::shared_ptr<Session>> waiters;
  {
    std::optional<Answering> answering;
    if (lane == Lane::Heavy) answering.emplace(srv.heavy);
    // Nobody is left to take it: the work is not done, and nobody waits behind it.
    const auto gone = [](const std::shared_ptr<Session>& w) { return w->client_gone(); };
    if (s.client_gone() && (s.share_key_.empty() || srv.shared.give_up_if(s.share_key_, gone, waiters))) {
      waiters.push_back(std::move(self));
      for (std::shared_ptr<Session>& w : waiters) {
        srv.counted(Answered::Dropped);
        on_io_thread(std::move(w), [](Session& gone_session) { gone_session.close(); });
      }
      return;
    }
    srv.counted(answered_on(lane));
    try {
      s.res_ = s.work();
    } catch (...) {
      // Past the application's own guard (out of memory, say): this ask fails, not the thread,
      // and the asks waiting for it are answered.
      s.res_ = status_answer(500);
    }
    // One body for every ask that waited, and for those that come while it is held: each sends
    // it, none copies it.
    if (!s.share_key_.empty()) {
      s.res_.share_body();
      waiters = srv.shared.made(s.share_key_, s.res_);
    }
  }
  for (std::shared_ptr<Session>& w : waiters) {
    on_io_thread(std::move(w), [res = s.res_](Session& waiter) {
      waiter.res_ = res;
      waiter.send_answer();
    });
  }
  on_io_thread(std::move(self), [](Session& answered) { answered.send_answer(); });
}

void Session::on_io_thread(std::shared_ptr<Session> self, std::function<void(Session&)> then) {
  auto& ioc = self->io_thread_.ioc;
  asio::post(ioc, [self = std::move(self), then = std::move(then)] { then(*self); });
}

void Session::send_answer() { send(facts_.keep && !facts_.body_unread && !srv_.draining); }

bool Session::client_gone() {
  // The read side alone: what the client still sends (a pipelined request) waits unread. A client
  // that sent a body may mark its end by closing its side and still read the answer; one that
  // sent none has nothing to mark, and a close says it has gone.
  char c;
  const ssize_t n = ::recv(socket_.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return !facts_.sent_body;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void Session::refuse_body() {
  facts_.body_unread = true;
  work_ = Work::RefusedBody;
  Ask refused;
  refused.refused = true;
  respond(lane_of(refused));
}

void Session::answer_here() {
  deadline_ = Clock::time_point::max();
  const auto since = Clock::now();
  srv_.counted(Answered::Here);
  io_thread_.reading.begin(since);
  try {
    res_ = work();
  } catch (...) {
    // Ended for the watch as well, or it would hand this io_context to a second thread while this
    // one still runs it. Taken over meanwhile, the connection is no longer this thread's to touch.
    if (io_thread_.reading.end(since)) throw;
    return ReadingAnswer::leave_rest([self = shared_from_this()] { self->close(); });
  }
  if (io_thread_.reading.end(since)) return send_answer();
  // Taken over: this thread is no longer the connection's and leaves the rest to the new one.
  ReadingAnswer::leave_rest([self = shared_from_this()] { self->send_answer(); });
}

Response Session::work() {
  const Work work = std::exchange(work_, Work::Route);
  if (work == Work::RefusedBody) return srv_.app.refuse_body(req_, cap_);
  if (work == Work::Form) {
    if (std::optional<Response> refusal = srv_.app.read_form(req_)) {
      facts_.body_unread = true;
      return std::move(*refusal);
    }
  }
  return srv_.app.answer_shared(req_, std::move(to_));
}

void Session::refuse(Response r) {
  res_ = std::move(r);
  facts_.body_unread = true;
  send(false);
}

void Session::send(bool keep) {
  enter(Phase::Sending);
  const bool head_only = req_.method == "HEAD";
  const std::string_view body = res_.payload();
  answer_head(out_head_, res_, body.size(), keep, facts_.http10);
  out_ = {asio::buffer(out_head_), head_only ? asio::const_buffer() : asio::buffer(body.data(), body.size())};
  answer_end_ = written_ + out_[0].size() + out_[1].size();
  facts_.large = facts_.large || body.size() > 4 * LARGE_REQUEST;
  facts_.send_keep = keep;
  answer_from_ = written_;
  write_out(false);
}

void Session::write_out(bool waited) {
  std::size_t n = 0;
  beast::error_code ec;
  while (out_[0].size() + out_[1].size() > 0) {
    const std::size_t wrote = socket_.write_some(out_, ec);
    if (ec) break;
    n += wrote;
    consume(wrote);
  }
  written_ += n;
  if (out_[0].size() + out_[1].size() == 0) {
    if (waited) return after_send({});
    // Taken at once: the next pipelined request is read from the loop, not from inside this call.
    return asio::post(io_thread_.ioc, [self = shared_from_this()] { self->after_send({}); });
  }
  if (ec != asio::error::would_block && ec != asio::error::try_again) return after_send(ec);
  const auto now = Clock::now();
  if (hold_ == Hold::None) {
    const bool counted = hold_unsent(now);
    look(now);
    // One more holder of a body counted already adds its head alone: it needs no room, and no
    // paused reader is cut for it (the sweeps still keep the budget).
    if (counted && srv_.over_unsent_budget()) {
      io_thread_.cut_slow_readers(now, true, this);
      if (srv_.over_unsent_budget()) srv_.want_unsent_room(io_thread_);
    }
    // The time-out runs from here; what leaves the socket restarts it (expire).
    deadline_ = Clock::time_point::max();
  } else {
    look(now);
  }
  socket_.async_write_some(out_, [self = shared_from_this()](beast::error_code wrote_ec, std::size_t wrote) {
    if (wrote_ec) return self->after_send(wrote_ec);
    self->consume(wrote);
    self->written_ += wrote;
    self->write_out(true);
  });
}

bool Session::hold_unsent(Clock::time_point now) {
  // The socket is full: from here on the answer waits for its client. A body of its own counts
  // here; a shared one (the answer cache's, or one computation's for many asks) counts once for
  // all the connections that hold it unsent, from the first to the last: its memory is there
  // once, whoever holds it, and stays as long as any of them does.
  progress_ = ReaderProgress::fill(now, answer_from_);
  hold_ = Hold::Young;
  ++srv_.unsent_holders;
  const SharedBody* shared = res_.shared_body.get();
  unsent_ = out_head_.capacity() + (shared ? 0 : std::max(res_.body.capacity(), res_.body.size()));
  bool counted_answer = !shared;
  if (shared) {
    std::lock_guard held(srv_.held_mutex);
    auto [it, first] = srv_.held.try_emplace(shared);
    HeldBody& h = it->second;
    if (first) {
      h.size = shared->bytes.size();
      srv_.unsent += h.size;
      srv_.unsent_young += h.size;
      counted_answer = true;
    } else if (h.cut.exchange(false)) {
      // A new holder that may take it: the holders not ended yet are judged again.
      srv_.unsent_cut -= h.size;
    }
    ++h.holders;
    ++h.taking;
    ++h.joins;
    shared_held_ = shared;
    held_ = &h;
  }
  srv_.unsent_young += unsent_;
  ++io_thread_.young;
  srv_.unsent += unsent_;
  if (counted_answer) ++srv_.unsent_answers;
  return counted_answer;
}

void Session::consume(std::size_t n) {
  const std::size_t head = std::min(n, out_[0].size());
  out_[0] += head;
  out_[1] += n - head;
}

void Session::after_send(beast::error_code ec) {
  if (ec && phase_ == Phase::Sending) log_cut(CutReason::ClientGone, true);
  release_unsent();
  // The request is done with; what follows is decided below (Waiting is left at once otherwise).
  enter(Phase::Waiting);
  if (!facts_.large) srv_.answer_freed(std::max(res_.body.capacity(), res_.body.size()));
  discard(res_);
  discard(req_);
  head_.reset();
  body_.reset();
  out_ = {};
  if (facts_.large) {
    // Given back once the server is quiet, not here between requests.
    facts_.large = false;
    srv_.freed();
  }
  if (ec) return close();
  if (!facts_.send_keep) return facts_.body_unread ? linger() : close();
  wait_request();
}

void Session::linger() {
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close();
  buffer_.consume(buffer_.size());
  enter(Phase::Lingering);
  linger_until_ = Clock::now() + LINGER_TOTAL;
  drain();
}

void Session::drain() {
  const auto now = Clock::now();
  if (now >= linger_until_) return close();
  deadline_ = std::min(now + LINGER_QUIET, linger_until_);
  buffer_.consume(buffer_.size());
  read_some(16 * 1024, [](Session& s) { s.drain(); });
}

void Session::release_unsent() {
  if (hold_ == Hold::None) return;
  if (hold_ == Hold::Young) {
    srv_.unsent_young -= unsent_;
    --io_thread_.young;
  }
  srv_.unsent -= unsent_;
  if (!held_) {
    --srv_.unsent_answers;
  } else {
    std::lock_guard held(srv_.held_mutex);
    if (may_take(hold_)) --held_->taking;
    if (--held_->holders == 0) {
      // The last holder: the body's memory no longer waits for any client.
      const std::size_t size = held_->size;
      if (held_->unjudged) srv_.unsent_young -= size;
      srv_.unsent -= size;
      if (held_->cut) srv_.unsent_cut -= size;
      --srv_.unsent_answers;
      srv_.held.erase(shared_held_);
    }
  }
  held_ = nullptr;
  shared_held_ = nullptr;
  --srv_.unsent_holders;
  unsent_ = 0;
  hold_ = Hold::None;
  // Heavy answers that wait for room may start.
  if (!srv_.stopping && srv_.heavy.blocked() && srv_.room_for_heavy()) srv_.heavy.room_made();
}

void Session::log_cut(CutReason why, bool going) {
  if (phase_ == Phase::Closed || written_ <= answer_from_) return;
  int queued = 0;
  if (ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0) queued = 0;
  if (!going && queued <= 0) return;
  const std::size_t gone = written_ - std::min<std::size_t>(written_, static_cast<std::size_t>(std::max(queued, 0)));
  Cut c;
  c.reason = why;
  c.client = remote_;
  c.sent = gone - std::min(gone, answer_from_);
  c.left = answer_end_ - std::min(answer_end_, gone);
  srv_.log_cut(c);
}

void Session::close(std::optional<CutReason> why) {
  // An answer cut while it goes out (the budget, its time-out, a stop) ends with a reset, not
  // with the end of a stream: every client reports that as a failed transfer, even one that does
  // not check the length, and the kernel drops what it still held for the client at once.
  const bool cut = phase_ == Phase::Sending;
  // Between requests only a time-out, an eviction or a stop cuts what the socket still holds.
  if (cut || (why && phase_ == Phase::Waiting)) log_cut(why.value_or(CutReason::ClientGone), cut);
  enter(Phase::Closed);
  release_unsent();
  deadline_ = Clock::time_point::max();
  beast::error_code ec;
  if (cut) {
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
  } else {
    socket_.shutdown(tcp::socket::shutdown_both, ec);
  }
  socket_.close(ec);
}

}  // namespace werkkalk::http::transport
