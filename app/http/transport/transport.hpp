#pragma once
// The HTTP/1.1 server that carries an App over TCP: a fixed pool of threads, every connection
// asynchronous, so that idle or slow clients cost a socket and nothing else.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/app.hpp"
#include "http/transport/cuts.hpp"
#include "http/transport/limits.hpp"

namespace werkkalk::http {

namespace transport {
struct Core;
}

class Server {
 public:
  /// `app` must outlive the server.
  explicit Server(const App& app, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds host:port (0 picks a free port) with a large backlog and without SO_REUSEPORT, so a
  /// second server on a taken port fails here. Returns the port, or -1 when binding failed.
  int bind(const std::string& host, int port);
  /// Where answers are made (transport/lanes.hpp) follows what a route declares: a heavy route's
  /// (Router::heavy) on the handler pool, once fewer heavy answers than the pool's size are being
  /// made, the asks of different clients taking turns, and asks of one GET target at once sharing
  /// one computation where the route asks for it; every other answer never waits for heavy ones.
  /// Of those, requests without a body that `which` selects are answered on the I/O thread that
  /// read them (a static file, a kept answer or a quick route from memory,
  /// App::answer_from_memory; a cheap route made there), sparing them the trip to a pool and back;
  /// the rest on the pool's cheap threads. An answer that runs long on a reading thread has the
  /// thread's other connections carried on by another thread meanwhile (transport/watch.hpp). A
  /// kept page over loopback: bench_web BM_SpeedPageLoopbackOnReadingThread against ...OnPool; a
  /// cheap page beside heavy work: bench/cheap_page.sh; every cheap route at its largest input:
  /// bench_cheap_routes. Call before listen().
  void answer_on_reading_thread(std::function<bool(const Request&)> which);
  /// `freed` is called, on an I/O thread, each time much memory has just been freed: the last
  /// open connection closed, or a large body or answer is done with. It must return quickly
  /// (see idle_since for when to act on it). Call before listen().
  void when_freed(std::function<void()> freed);
  /// `cut` is called, on an I/O thread, for every connection ended while its answer had not all
  /// gone out (the budget, a send time-out, an idle time-out with bytes still in the socket, an
  /// eviction, the client's reset): its reason, the bytes that left and those left over. It must
  /// return quickly. Unset, each is written to standard error (log_line). Call before listen().
  void when_cut(std::function<void(const Cut&)> cut);
  /// `hook` is called, on an I/O thread, after a client has been judged to take nothing and before
  /// it is cut for the unsent budget: the cut checks again, under the holders' lock, that the body's
  /// holders are those judged and that none takes bytes, and is dropped otherwise. For tests that
  /// interleave a client with that cut. Call before listen().
  void before_budget_cut(std::function<void()> hook);
  /// Since when no request has been in hand (from its complete header until its answer has
  /// gone); nullopt while one is. Safe from any thread.
  std::optional<std::chrono::steady_clock::time_point> idle_since() const;
  /// Serves until stop(); the I/O threads run on threads of their own, and the calling thread,
  /// blocked until then, watches the answers made on them.
  void listen();
  bool is_running() const;
  /// Ends listen(): stops accepting and drops every connection. Safe from any thread.
  void stop();
  /// Ends listen() gently: stops accepting, closes the connections waiting for a request and
  /// lets each request in hand be answered (its connection then closes), then stops; stop() at
  /// the latest after `grace`. Safe from any thread.
  void shutdown(std::chrono::milliseconds grace);
  /// True when the last shutdown() saw every connection finish before its deadline.
  bool drained() const;
  /// Requests handed to the handler pool so far.
  std::size_t handed_off() const;
  /// Where the answers so far were made (see transport/lanes.hpp), and those not made because
  /// their client had gone before they started.
  struct LaneCounts {
    std::size_t from_memory = 0;  // kept answers, static files, quick routes on the reading thread
    std::size_t here = 0;         // made on the reading thread
    std::size_t cheap = 0;        // on the pool's cheap threads
    std::size_t heavy = 0;        // on the handler pool, within its bound
    std::size_t dropped = 0;
    std::size_t shared = 0;       // heavy asks that joined an answer another ask had asked for already
    std::size_t written = 0;      // on the write lane's threads
    // Heavy asks given a body made for another ask of the same target and still held (being sent):
    // neither made nor copied again. Of the asks of one target, `heavy` counts the bodies made.
    std::size_t shared_sent = 0;
  };
  LaneCounts lane_counts() const;
  /// Heavy asks waiting for room in the bound now.
  std::size_t heavy_waiting() const;
  /// Answers held for clients that have not taken them whole (Limits::unsent_budget): the bytes
  /// counted against the budget and, of those, the bytes not judged yet; the answers counted (a
  /// body shared by several connections once); the connections that hold them.
  struct Unsent {
    std::size_t bytes = 0;
    std::size_t unjudged_bytes = 0;
    std::size_t answers = 0;
    std::size_t connections = 0;
  };
  Unsent unsent() const;
  /// The number of worker threads listen() runs.
  unsigned threads() const;

 private:
  std::shared_ptr<transport::Core> core_;
};

}  // namespace werkkalk::http
