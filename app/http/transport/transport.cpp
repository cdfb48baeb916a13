// The server over its Core: it binds, runs the I/O threads and stops. The application runs on
// a pool of its own, so a slow handler never holds up the reads and writes of other connections.
// A stop ends everything at once; a shutdown first lets the requests in hand be answered.
#include "http/transport/transport.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "http/transport/session.hpp"
#include "http/transport/core.hpp"

namespace werkkalk::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using transport::Core;

Server::Server(const App& app, Limits limits) : core_(std::make_shared<Core>(app, limits)) {}

Server::~Server() { stop(); }

unsigned Server::threads() const { return core_->threads; }

int Server::bind(const std::string& host, int port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return -1;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = core_->acceptor;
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
  Core& s = *core_;
  if (!s.acceptor.is_open() || s.stopping) return;
  s.accept();
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> guards;
  for (auto& w : s.io_threads) {
    guards.push_back(asio::make_work_guard(w->ioc));
    w->arm_sweep();
  }
  s.serve();
}

std::size_t Server::handed_off() const { return core_->handed_off; }

Server::LaneCounts Server::lane_counts() const {
  const auto n = [this](transport::Answered a) { return core_->answered[static_cast<std::size_t>(a)].load(); };
  return {n(transport::Answered::FromMemory), n(transport::Answered::Here), n(transport::Answered::Cheap),
          n(transport::Answered::Heavy), n(transport::Answered::Dropped), n(transport::Answered::Shared),
          n(transport::Answered::Write), n(transport::Answered::SharedSent)};
}

std::size_t Server::heavy_waiting() const { return core_->heavy.waiting(); }

Server::Unsent Server::unsent() const {
  return {core_->unsent.load(), core_->unsent_young.load(), core_->unsent_answers.load(), core_->unsent_holders.load()};
}

void Server::answer_on_reading_thread(std::function<bool(const Request&)> which) {
  core_->on_reading_thread = std::move(which);
}

void Server::when_cut(std::function<void(const Cut&)> cut) { core_->on_cut = std::move(cut); }

void Server::before_budget_cut(std::function<void()> hook) { core_->before_budget_cut = std::move(hook); }

void Server::when_freed(std::function<void()> freed) { core_->on_freed = std::move(freed); }

std::optional<std::chrono::steady_clock::time_point> Server::idle_since() const {
  if (core_->in_hand > 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(core_->last_done.load()));
}

bool Server::is_running() const { return core_->running; }

void Server::stop() { core_->stop(); }

void Server::shutdown(std::chrono::milliseconds grace) {
  Core& s = *core_;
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

bool Server::drained() const { return core_->drained; }

}  // namespace werkkalk::http
