#pragma once
// What bounds the connections: each I/O thread's share of the open connections, the answers
// it cuts when those clients have not taken stand over the budget, the deadlines it sweeps, and
// the open connections per client address.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/transport/readers.hpp"
#include "http/transport/watch.hpp"

namespace werkkalk::http::transport {

namespace asio = boost::asio;

class Session;

struct Core;

// One thread's share of the server: its own io_context, so a connection lives on one thread
// from accept to close and needs no strand, and the connections whose deadlines it sweeps.
struct IoThread {
  Core* core = nullptr;
  // Its open connections and its share of Limits::max_connections.
  std::size_t open = 0;
  std::size_t open_share = 0;
  // Its answers whose clients are not judged yet (ReaderProgress::judged).
  std::size_t young = 0;

 private:
  // Declared before the io_context: handlers destroyed with it still unlink their sessions.
  Session* sessions_ = nullptr;
  Session* idle_first_ = nullptr;
  Session* idle_last_ = nullptr;
  // When the socket of this thread's newest judged answer whose client has taken nothing filled
  // (0 for none), as its last cut_slow_readers found it or raised since (judged_never_took): the
  // newest over all threads are cut first. Written under Core::judging.
  std::atomic<std::chrono::steady_clock::rep> newest_never_took_{0};

 public:
  // An answer of this thread whose client took nothing is judged from now on (Session::look);
  // called under Core::judging.
  void judged_never_took(std::chrono::steady_clock::time_point filled);
  // A cut asked for by another thread (Core::want_unsent_room) waits in this one's queue; so does
  // the end of the holders of bodies cut together (Core::end_cut_holders).
  std::atomic<bool> room_asked{false};
  std::atomic<bool> cut_asked{false};
  // The answer being made on the reading thread, for the watch (see watch.hpp).
  ReadingAnswer reading;
  asio::io_context ioc{1};
  asio::steady_timer sweep{ioc};
  std::chrono::steady_clock::duration tick{};

  // A session lives on this thread from its start to its end; while it waits for its next
  // request it is on the idle list too, the one waiting longest first.
  void adopt(Session& s);
  void release(Session& s);
  void enter_idle(Session& s);
  void leave_idle(Session& s);
  // A session that has closed no longer counts against the bound, though it lives on until its
  // last handler has run.
  void closed() { --open; }

  // As the watch sees this thread (Watch::serve runs its io_context).
  Watched watched() { return {&ioc, &reading}; }

  void arm_sweep();
  // Over the unsent budget (Core::unsent): cuts this thread's answers whose clients take nothing
  // (see io_thread.cpp for the order).
  // `room_wanted`: a newer answer, `newest` when it is this thread's, needs the room. Each answer
  // is looked at first (Session::look), but `newest` and, when `looked`, all of them: their
  // caller has just looked at them at `now`, and each look asks the kernel.
  void cut_slow_readers(std::chrono::steady_clock::time_point now, bool room_wanted, const Session* newest = nullptr,
                        bool looked = false);
  // Ends this thread's holders of bodies cut together (HeldBody::cut).
  void end_cut_holders();
  bool make_room();
  void close_idle();
  // Cuts the answers still going out when a stop's grace has passed: each client sees a reset,
  // not an end that looks whole, and each cut is logged.
  void cut_sending();
};

// Open connections per client address (Limits::max_connections_per_client), over all threads.
class ClientCounts {
 public:
  explicit ClientCounts(std::size_t per_client) : per_client_(per_client) {}
  // Counts a new connection from `address`; false when that client has its share open already,
  // so the newest is refused and those already served go on.
  bool admit(const std::string& address);
  // Gives back a connection counted by admit(); true when no client has one open any more.
  bool leave(const std::string& address);

 private:
  std::size_t per_client_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> open_;
};

}  // namespace werkkalk::http::transport
