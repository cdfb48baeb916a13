// The server's threads and its stop: Core's I/O threads each run their own io_context and keep
// their connections from accept to close (no strands); the application runs on a pool of its
// own, so a slow handler never holds up the reads and writes of other connections. A stop ends
// everything at once; a shutdown first lets the requests in hand be answered.
#include "http/transport.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "http/transport/session.hpp"
#include "http/transport/core.hpp"

namespace werkkalk::http {

namespace transport {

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

Core::Core(const App& a, Limits l)
    : app(a),
      limits(l),
      threads(l.threads ? l.threads : std::max(4u, std::thread::hardware_concurrency())),
      clients(l.max_connections_per_client),
      io_threads(make_io_threads(threads, l)),
      acceptor(io_threads.front()->ioc),
      accept_retry(io_threads.front()->ioc),
      drain_timer(io_threads.front()->ioc),
      handlers(threads) {
  for (auto& w : io_threads) {
    w->core = this;
    w->unsent_share = std::max<std::size_t>(1, limits.unsent_budget / io_threads.size());
    w->open_share = std::max<std::size_t>(1, limits.max_connections / io_threads.size());
  }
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

}  // namespace transport

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using transport::Core;

struct Server::Impl : Core {
  using Core::Core;
};

Server::Server(const App& app, Limits limits) : impl_(std::make_shared<Impl>(app, limits)) {}

Server::~Server() { stop(); }

unsigned Server::threads() const { return impl_->threads; }

int Server::bind(const std::string& host, int port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return -1;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return -1;
  // SO_REUSEADDR only (a restart need not wait for TIME_WAIT); without SO_REUSEPORT a second
  // listener on the same port fails to bind.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(4096, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return -1;
  }
  return acceptor.local_endpoint().port();
}

void Server::listen() {
  Impl& s = *impl_;
  if (!s.acceptor.is_open() || s.stopping) return;
  s.accept();
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> guards;
  for (auto& w : s.io_threads) {
    guards.push_back(asio::make_work_guard(w->ioc));
    w->arm_sweep();
  }
  std::vector<std::thread> pool;
  pool.reserve(s.io_threads.size() - 1);
  for (std::size_t i = 1; i < s.io_threads.size(); ++i) pool.emplace_back([w = s.io_threads[i].get()] { w->ioc.run(); });
  s.running = true;
  s.io_threads.front()->ioc.run();
  for (std::thread& t : pool) t.join();
  s.running = false;
}

void Server::answer_on_reading_thread(std::function<bool(const Request&)> which) {
  impl_->on_reading_thread = std::move(which);
}

void Server::when_freed(std::function<void()> freed) { impl_->on_freed = std::move(freed); }

std::optional<std::chrono::steady_clock::time_point> Server::idle_since() const {
  if (impl_->in_hand > 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(impl_->last_done.load()));
}

bool Server::is_running() const { return impl_->running; }

void Core::stop() {
  if (stopping.exchange(true)) return;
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
    drained = true;
    return stop();
  }
  if (std::chrono::steady_clock::now() >= drain_until) return stop();
  drain_timer.expires_after(std::chrono::milliseconds(10));
  drain_timer.async_wait([this](beast::error_code ec) {
    if (!ec) watch_drain();
  });
}

void Server::stop() { impl_->stop(); }

void Server::shutdown(std::chrono::milliseconds grace) {
  Impl& s = *impl_;
  if (s.stopping || s.draining.exchange(true)) return;
  asio::post(s.io_threads.front()->ioc, [&s, grace] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.drain_until = std::chrono::steady_clock::now() + grace;
    s.watch_drain();
  });
  // Connections between requests end now; the others once their answer has gone out.
  for (auto& w : s.io_threads) asio::post(w->ioc, [w = w.get()] { w->close_idle(); });
}

bool Server::drained() const { return impl_->drained; }

}  // namespace werkkalk::http
