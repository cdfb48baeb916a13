// The server's shared state and its threads' start and stop: Core's I/O threads each run their
// own io_context and keep their connections from accept to close (no strands).
#include "http/transport/core.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <thread>

#include "http/transport/session.hpp"

namespace werkkalk::http::transport {

namespace {

std::vector<std::unique_ptr<IoThread>> make_io_threads(unsigned n, const Limits& l) {
  // Deadlines are checked by a coarse sweep instead of a timer re-armed on every read and
  // write; a quarter of the shortest time-out keeps each one within 25 % of its length.
  const auto shortest = std::min({l.header_timeout, l.idle_timeout, l.body_timeout,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(LINGER_QUIET)});
  const auto tick = std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(5),
                                                          std::chrono::milliseconds(250));
  std::vector<std::unique_ptr<IoThread>> out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(std::make_unique<IoThread>());
    out.back()->tick = tick;
  }
  return out;
}

}  // namespace

std::vector<Watched> watched(const std::vector<std::unique_ptr<IoThread>>& io_threads) {
  std::vector<Watched> out;
  for (const auto& w : io_threads) out.push_back(w->watched());
  return out;
}

Core::Core(const App& a, Limits l)
    : app(a),
      limits(l),
      threads(l.threads ? l.threads : std::max(4u, std::thread::hardware_concurrency())),
      clients(l.max_connections_per_client),
      io_threads(make_io_threads(threads, l)),
      acceptor(io_threads.front()->ioc),
      accept_retry(io_threads.front()->ioc),
      drain_timer(io_threads.front()->ioc),
      heavy(threads),
      handlers(threads) {
  heavy.wait_for_room([this] { return room_for_heavy(); });
  for (auto& w : io_threads) {
    w->core = this;
    w->open_share = std::max<std::size_t>(1, limits.max_connections / io_threads.size());
  }
}

void Core::want_unsent_room(const IoThread& from) {
  for (auto& w : io_threads) {
    // One such cut waits in a thread's queue at a time: it runs after every ask that came before
    // it, so asks from a flood of answers filling their sockets add no passes over the same answers.
    if (w.get() == &from || w->room_asked.exchange(true)) continue;
    asio::post(w->ioc, [w = w.get()] {
      w->room_asked = false;
      if (w->core->over_unsent_budget()) w->cut_slow_readers(std::chrono::steady_clock::now(), true);
    });
  }
}

void Core::end_cut_holders() {
  for (auto& w : io_threads) {
    if (w->cut_asked.exchange(true)) continue;
    asio::post(w->ioc, [w = w.get()] {
      w->cut_asked = false;
      w->end_cut_holders();
    });
  }
}

void Core::log_cut(const Cut& c) const {
  if (on_cut) return on_cut(c);
  const std::string line = log_line(c) + "\n";
  std::fputs(line.c_str(), stderr);
}

void Core::leave(const std::string& address) {
  if (clients.leave(address)) freed();
}

void Core::accept() {
  // Round robin: each new connection goes to the next I/O thread and stays there.
  IoThread& w = *io_threads[next_io_thread++ % io_threads.size()];
  acceptor.async_accept(w.ioc, [this, &w](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open() || stopping) return;
    if (ec) {
      // Out of descriptors or memory for a moment: try again shortly rather than spin.
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](beast::error_code) { accept(); });
      return;
    }
    // Counted here, in the order the connections came, so that the newest is the one refused.
    beast::error_code ep_ec;
    const auto remote = socket.remote_endpoint(ep_ec);
    std::string address = ep_ec ? std::string() : remote.address().to_string();
    if (!admit(address)) {
      socket.close(ep_ec);
    } else {
      asio::post(w.ioc, [this, &w, socket = std::move(socket), address = std::move(address)]() mutable {
        if (draining || !w.make_room()) {
          beast::error_code ignored;
          socket.close(ignored);
          return leave(address);
        }
        std::make_shared<Session>(*this, w, std::move(socket), std::move(address))->start();
      });
    }
    accept();
  });
}

void Core::stop() {
  if (stopping.exchange(true)) return;
  watch.stop();
  heavy.close();
  cheap_handlers.stop();
  write_handlers.stop();
  asio::post(io_threads.front()->ioc, [this] {
    beast::error_code ec;
    acceptor.close(ec);
  });
  for (auto& w : io_threads) w->ioc.stop();
  handlers.stop();
}

// Runs on the first I/O thread until every connection is gone or the deadline has passed.
void Core::watch_drain() {
  if (connections == 0) {
    // Not drained when the answers still going out were cut: a handler may still be at work.
    drained = cuts_at_stop < 0;
    return stop();
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= drain_until) {
    if (cuts_at_stop < 0) {
      // The answers still going out are cut on their own threads first, so that each is logged
      // and ends with a reset; a thread busy for long does not hold the stop back.
      cuts_at_stop = static_cast<int>(io_threads.size());
      for (auto& w : io_threads) {
        asio::post(w->ioc, [this, w = w.get()] {
          w->cut_sending();
          --cuts_at_stop;
        });
      }
    } else if (cuts_at_stop == 0 || now >= drain_until + std::chrono::seconds(1)) {
      return stop();
    }
  }
  drain_timer.expires_after(std::chrono::milliseconds(10));
  drain_timer.async_wait([this](beast::error_code ec) {
    if (!ec) watch_drain();
  });
}

}  // namespace werkkalk::http::transport

namespace werkkalk::http {

const char* reason_name(CutReason r) {
  switch (r) {
    case CutReason::Budget: return "budget";
    case CutReason::SendTimeout: return "send time-out";
    case CutReason::Idle: return "idle";
    case CutReason::Eviction: return "eviction";
    case CutReason::ClientGone: return "client gone";
    case CutReason::Failed: return "failed";
    case CutReason::Stop: return "stop";
  }
  return "?";
}

std::string log_line(const Cut& c) {
  return "WARNING: Antwort an " + (c.client.empty() ? std::string("?") : c.client) + " abgebrochen (" +
         reason_name(c.reason) + "): " + std::to_string(c.sent) + " Bytes gesendet, " + std::to_string(c.left) +
         " offen";
}

}  // namespace werkkalk::http
