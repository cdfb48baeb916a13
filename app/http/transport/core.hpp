#pragma once
// What every connection of a Server shares: the application, the caps, the I/O threads with
// their connections, the acceptor and the handler pool, and the state of a stop.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/error.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/app.hpp"
#include "http/transport/cuts.hpp"
#include "http/transport/limits.hpp"
#include "http/transport/io_thread.hpp"
#include "http/transport/lanes.hpp"
#include "http/transport/watch.hpp"

namespace werkkalk::http::transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

class Session;

// Where answers were made, for Server::lane_counts.
enum class Answered : unsigned char {
  FromMemory,  // kept, a static file or a quick route, on the reading thread
  Here,        // made on the reading thread
  Cheap,       // made on the pool's cheap threads
  Heavy,       // made on the handler pool, within the bound on heavy answers at once
  Dropped,     // not made: the client had gone before it started
  Shared,      // a heavy ask that joins the same answer asked for by another
  Write,       // made on the write lane's threads
  SharedSent,  // a heavy ask given the body of the same answer still going out to another (the last)
};

// Where an answer made on a pool's thread is counted.
inline Answered answered_on(Lane lane) {
  return lane == Lane::Heavy ? Answered::Heavy : lane == Lane::Write ? Answered::Write : Answered::Cheap;
}

// A body that several connections hold unsent (SharedBody): its holder record, kept by the
// transport beside the sessions that hold it (Core::held), under Core::held_mutex.
struct HeldBody {
  std::size_t size = 0;
  std::size_t holders = 0;  // connections holding it unsent
  std::size_t taking = 0;   // of those, not judged yet or still taking bytes (Session::look)
  std::size_t joins = 0;    // holders that have joined it so far: a cut judged before another joined is void
  bool unjudged = true;     // its bytes count in Core::unsent_young
  // Every holder was silent or paused: they are being cut together and its bytes count as freed
  // (Core::unsent_cut). Read without the lock by the sweeps that end its holders.
  std::atomic<bool> cut{false};
};

// The cheap lane's own threads (see lanes.hpp): a cheap answer never waits for heavy work.
inline constexpr unsigned CHEAP_THREADS = 2;
// The write lane's threads: each save waits on one for its group's flush to disk, so as many
// saves as these can join one group (store::Database::write); they wait, and cost no CPU.
inline constexpr unsigned WRITE_THREADS = 16;

// The I/O threads as the watch sees them.
std::vector<Watched> watched(const std::vector<std::unique_ptr<IoThread>>& io_threads);

// What every connection shares: the application, the caps and the I/O threads.
struct Core {
  const App& app;
  Limits limits;
  std::function<bool(const Request&)> on_reading_thread;
  std::function<void()> on_freed;
  unsigned threads;
  // Before the I/O threads: sessions that go with them still give back their share.
  ClientCounts clients;
  std::atomic<std::size_t> connections{0};              // sessions alive, over all I/O threads
  // Requests between their complete header and their answer sent, over all I/O threads, and when
  // the last one ended (steady_clock ticks).
  std::atomic<std::size_t> in_hand{0};
  std::atomic<std::chrono::steady_clock::rep> last_done{0};
  // Answer bytes held for clients that have not taken them yet, over all I/O threads, and the
  // number of answers that hold them (Limits::unsent_budget): a body several connections share
  // counts once, bytes and answer, however many hold it. And the connections that hold them.
  std::atomic<std::size_t> unsent{0};
  std::atomic<std::size_t> unsent_answers{0};
  std::atomic<std::size_t> unsent_holders{0};
  // Of `unsent`, what answers hold whose socket filled too short a while ago to judge their
  // clients (FIRST_TAKE).
  std::atomic<std::size_t> unsent_young{0};
  // Of `unsent`, the shared bodies whose holders are being cut together (HeldBody::cut): freed
  // once their last holder has gone, a sweep later at most.
  std::atomic<std::size_t> unsent_cut{0};
  // The holder records of the shared bodies held unsent; taken after `judging` when both are.
  std::mutex held_mutex;
  std::unordered_map<const SharedBody*, HeldBody> held;
  // Where a cut or time-out of an answer still going out is written (Server::when_cut); standard
  // error when unset.
  std::function<void(const Cut&)> on_cut;
  // Called on an I/O thread between the verdict that a client takes nothing and its cut for the
  // budget (Server::before_budget_cut), which checks the verdict again.
  std::function<void()> before_budget_cut;
  // Held while an answer becomes judged and while a thread cuts clients that took nothing: the
  // budget, and each thread's newest such client, change together, so no thread finds the server
  // over its judged budget before it can see the newer client that put it there.
  std::mutex judging;
  std::atomic<std::size_t> answers_freed{0};  // answer bytes gone so far (answer_freed)
  // How many requests went to the pool, and where each answer was made (by Answered).
  std::atomic<std::size_t> handed_off{0};
  std::array<std::atomic<std::size_t>, static_cast<std::size_t>(Answered::SharedSent) + 1> answered{};
  std::vector<std::unique_ptr<IoThread>> io_threads;
  // After the I/O threads: it runs on the first one and must go before it.
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  std::size_t next_io_thread = 0;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  // A stop that lets the requests in hand finish: no new connections, none kept alive.
  std::atomic<bool> draining{false};
  std::atomic<bool> drained{false};
  asio::steady_timer drain_timer;
  std::chrono::steady_clock::time_point drain_until;
  // The I/O threads that have not yet cut their answers still going out at the drain's end
  // (IoThread::cut_sending); none asked yet while negative.
  std::atomic<int> cuts_at_stop{-1};
  // The threads that run the I/O threads; the heavy answers being made and waiting for room,
  // and the heavy asks of one target waiting for one answer. Sessions they hold go before the
  // I/O threads.
  Watch watch{watched(io_threads)};
  HeavyQueue heavy;
  SharedAnswers<std::shared_ptr<Session>> shared;
  // Last: they go first, so no handler outlives the I/O threads its sessions belong to.
  asio::thread_pool handlers;
  asio::thread_pool cheap_handlers{CHEAP_THREADS};
  asio::thread_pool write_handlers{WRITE_THREADS};

  Core(const App& a, Limits l);

  void counted(Answered a) { answered[static_cast<std::size_t>(a)].fetch_add(1, std::memory_order_relaxed); }
  // A connection from `address` may open (see ClientCounts).
  bool admit(const std::string& address) { return clients.admit(address); }
  // A connection admitted from `address` has closed; calls `freed` when it was the last.
  void leave(const std::string& address);
  // The unsent bytes that no cut has freed already (unsent_cut). Each read once: other I/O
  // threads change them meanwhile, and a second read of `unsent` larger than the first would
  // wrap the difference round.
  std::size_t unsent_left() const {
    const std::size_t all = unsent.load();
    return all - std::min(all, unsent_cut.load());
  }
  bool over_unsent_budget() const { return unsent_left() > limits.unsent_budget; }
  // A new heavy answer waits while the answers held for their clients fill the budget; not for an
  // answer held alone, whose reader is never cut for the room and may take its time.
  bool room_for_heavy() const { return !over_unsent_budget() || unsent_answers <= 1; }
  // Over the budget without the answers not judged yet.
  bool over_judged_budget() const {
    const std::size_t left = unsent_left();
    return left - std::min(left, unsent_young.load()) > limits.unsent_budget;
  }
  // The holders of a body cut together (HeldBody::cut) end on every I/O thread now, not at its
  // next sweep.
  void end_cut_holders();
  // Writes a cut or time-out of an answer going out (on_cut, or standard error).
  void log_cut(const Cut& c) const;
  // A newer answer on `from` needs room that its own connections could not make: the other I/O
  // threads cut theirs (IoThread::cut_slow_readers).
  void want_unsent_room(const IoThread& from);
  // Much memory has just been freed (see Server::when_freed).
  void freed() {
    if (on_freed && !stopping) on_freed();
  }
  // An answer of `bytes` has gone and is freed. Many small ones add up as one large one does:
  // their blocks stay with the arenas of the threads that made them until given back, so
  // `freed` is called each time another 64 MiB of answers has gone.
  void answer_freed(std::size_t bytes) {
    constexpr std::size_t STEP = 64u << 20;
    const std::size_t before = answers_freed.fetch_add(bytes, std::memory_order_relaxed);
    if ((before + bytes) / STEP != before / STEP) freed();
  }
  void accept();
  // Runs every I/O thread on a thread of its own and watches them until stop(); blocks.
  void serve() {
    running = true;
    watch.run();
    running = false;
  }
  void stop();
  void watch_drain();
};

}  // namespace werkkalk::http::transport
