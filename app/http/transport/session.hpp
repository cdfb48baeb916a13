#pragma once
// One connection from accept to close: it reads a request (header, then body within the route's
// cap), hands it to the application, writes the answer and waits for the next. One request at
// a time, so pipelined requests are answered in order; every wait has a deadline that the
// I/O thread's sweep enforces. Boost.Beast parses the request strictly (request line, Content-Length,
// chunked coding).
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/app.hpp"
#include "http/transport/cuts.hpp"
#include "http/transport/lanes.hpp"
#include "http/transport/limits.hpp"
#include "http/transport/readers.hpp"
#include "http/transport/wire_format.hpp"

namespace werkkalk::http::transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct Core;
struct HeldBody;
struct IoThread;

// A refused body is read and dropped for at most this long, so the client sees the answer
// instead of a reset.
inline constexpr auto LINGER_TOTAL = std::chrono::seconds(3);
inline constexpr auto LINGER_QUIET = std::chrono::seconds(1);

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::chrono::steady_clock;

  // `remote` has been admitted (Core::admit) and is given back when the session ends.
  Session(Core& srv, IoThread& io_thread, tcp::socket socket, std::string remote);
  ~Session();
  void start();

  // Called by the sweep: a connection past its deadline is closed; its pending operation ends
  // with operation_aborted and the session goes with its last handler.
  void expire(Clock::time_point now);

  // The client of an answer it has not taken whole (its memory counted against the unsent budget,
  // Core::unsent): its progress, judged by what has left the socket (look); null for none.
  const ReaderProgress* reader() const { return hold_ != Hold::None ? &progress_ : nullptr; }
  // What cutting this connection frees of the answer it holds unsent.
  enum class Frees : unsigned char {
    Own,       // its answer, its own
    Together,  // a shared body, when its other holders are cut with it: every one is silent or paused
    Nothing,   // a shared body that a holder still taking bytes, or the answer cache, keeps
    Cut,       // a shared body whose holders are being cut together already
  };
  // What a cut would free, as judged now, and the holders it was judged with (HeldBody::joins).
  struct Verdict {
    Frees frees = Frees::Own;
    std::size_t joins = 0;
  };
  Verdict cut_verdict() const;
  // Cuts this connection for the unsent budget when `seen` still holds: it takes nothing, and of a
  // shared body no holder has joined or taken bytes since (checked under Core::held_mutex); its
  // other holders are cut with it (HeldBody::cut, Core::end_cut_holders), its bytes counting as
  // freed from now on. False when nothing was cut.
  bool cut_for_budget(const Verdict& seen);
  // A holder of a body cut together (HeldBody::cut).
  bool holds_cut_body() const;
  // Looks what has left the socket since the last look.
  void look(Clock::time_point now);

  // Under a full connection bound: since when this connection has made no progress worth
  // keeping it for (a header not yet complete, a body at about the minimum rate, a refused
  // body being dropped); nullopt for one waiting for a request, being answered or uploading.
  std::optional<Clock::time_point> stalled_since(Clock::time_point now) const;

 private:
  const Limits& limits() const;
  void expires_after(Clock::duration d) { deadline_ = Clock::now() + d; }

  template <class Then>
  void read_some(std::size_t size, Then then);

  // What the session does with an answer its socket could not take at once, judged by what leaves
  // the socket (look, readers.hpp).
  enum class Hold : unsigned char {
    None,    // holds nothing unsent
    Young,   // holds it, its client not judged yet: its bytes count in Core::unsent_young too
    Taking,  // holds it, its client judged to take bytes
    Silent,  // holds it, its client judged to take nothing (never, or not for long)
    Cut,     // holds it, being cut for the budget
  };
  // Counted as one that may still take bytes (HeldBody::taking).
  static bool may_take(Hold h) { return h == Hold::Young || h == Hold::Taking; }
  // From one judged state to the next, keeping the counts of the holder record and the budget.
  void judged_as(Hold next);

  // Where a connection is in its life. A request is in hand (Core::in_hand) from its complete
  // header until its answer has gone: through Body, Answering and Sending.
  enum class Phase : unsigned char {
    Accepted,   // not reading yet
    Waiting,    // for its next request, on the I/O thread's idle list
    Header,     // a request's header arriving
    Body,       // its body arriving
    Answering,  // being answered, on the handler pool or from memory
    Sending,    // its answer going out: a close now cuts it, so the client sees a reset
    Lingering,  // answered and ending: what the client still sends is read and dropped
    Closed,     // no longer counted against the bound, though the session lives until its last handler has run
  };
  static bool in_hand(Phase p) { return p == Phase::Body || p == Phase::Answering || p == Phase::Sending; }
  // Moves to `p`, keeping the idle list and the counts of open connections and requests in hand.
  void enter(Phase p);

  // What the handler pool does with a request.
  enum class Work : unsigned char {
    Route,        // the route's answer
    Form,         // read its form body first
    RefusedBody,  // the route's answer to a body above its cap
  };

  // Between requests: a connection costs its socket and a small buffer until bytes arrive.
  void wait_request();
  void read_header();

  // What the buffer holds and the parser has not taken yet.
  std::string_view buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }
  // Parses what the buffer holds; reads more only when the header is still incomplete.
  void parse_header();
  void on_header();
  // A request refused while it is read (see Fed): answered, then the connection ends.
  void refuse_request(int status);
  // A handler of this connection threw on the I/O thread: refused as malformed while a request
  // is read, else the connection ends. Never the whole server.
  void failed();

  // Each read of the body restarts its time-out, within the body's own deadline; the sweep
  // also cuts a body that arrives too slowly (see expire).
  void body_expires() { deadline_ = std::min(Clock::now() + limits().body_timeout, body_until_); }

  void parse_body();
  void on_body();

  // What the lane rule sees of this request (see lanes.hpp).
  Ask ask(bool body, bool may_stay) const;
  // The application's answer, made on the pool in `lane` (see lanes.hpp): the heavy lane below
  // the I/O threads' priority, after its turn in the queue, or with the answer another ask of the
  // same target is having made (Core::shared). It is dropped before it starts when the client
  // has gone (and nobody waits for the same answer).
  void respond(Lane lane);
  // On a pool thread: the answer, then sent from the I/O thread, and so are the asks that waited
  // for the same answer. `self` is handed back to the I/O thread with the rest, so that no pool
  // thread holds the last reference to a session (its unlinking belongs to its own thread).
  static void answer_on_pool(std::shared_ptr<Session> self, Lane lane);
  // Runs `then` on the session's I/O thread, which takes `self` over.
  static void on_io_thread(std::shared_ptr<Session> self, std::function<void(Session&)> then);
  // The client has gone (the connection failed, or it closed its side after a request without a
  // body): nobody waits for the answer.
  bool client_gone();
  // The answer made here on the reading thread (see lanes.hpp).
  void answer_here();
  Response work();
  // Sends res_, keeping the connection when the request and the server let it.
  void send_answer();

  // An answer made here, not by the application: the connection ends after it, and what the
  // client still sends is read and dropped for a moment so that it sees the answer.
  void refuse(Response r);
  // The route's own answer to a body above its cap, which may render a page: made on the handler
  // pool like any answer, then the connection ends as after refuse().
  void refuse_body();

  // Head and body leave in one gathered write; a body shared with the answer cache is not copied
  // (bench/transport_limits.sh, probe "kept": what unread kept pages hold). What the socket
  // takes at once costs nothing; the rest is counted (Core::unsent) and written as the client
  // takes it, each time it takes bytes restarting its time-out, so a reader is judged by its
  // progress. Once written, the answer and its request are freed (not kept for the next one).
  void send(bool keep);
  void write_out(bool waited);
  void consume(std::size_t n);
  void after_send(beast::error_code ec);
  void linger();
  void drain();
  // Counts the answer whose socket has just filled against the unsent budget, and gives it back.
  // True when it counted a body (its own, or a shared one's first holder), false for one more
  // holder of a body counted already.
  bool hold_unsent(Clock::time_point now);
  void release_unsent();
  // Writes the cut of an answer not all gone out (Core::log_cut): `going` while it is being
  // written, else only when the socket still holds bytes of it.
  void log_cut(CutReason why, bool going);

 public:
  // Ends the connection; an answer still going out is cut (a reset) and logged with `why` (the
  // client's reset or close when none is given), and so is one that a time-out, an eviction or a
  // stop leaves in the socket between requests.
  void close(std::optional<CutReason> why = std::nullopt);

 private:
  friend struct IoThread;

  Core& srv_;
  IoThread& io_thread_;
  Session* prev_ = nullptr;
  Session* next_ = nullptr;
  tcp::socket socket_;
  Clock::time_point deadline_ = Clock::time_point::max();
  beast::flat_buffer buffer_;
  std::optional<HeadParser> head_;
  std::optional<BodyParser> body_;
  Request req_;
  Response res_;
  App::Destination to_;
  // For a heavy ask whose answer others may share while it is made (App::shared_answer_key).
  std::string share_key_;
  App::BodyCap cap_{0, {}, {}};
  std::string out_head_;
  std::string remote_;
  Clock::time_point linger_until_;
  Clock::time_point body_started_;
  Clock::time_point body_until_;
  std::size_t body_received_ = 0;
  Clock::time_point header_started_;
  std::array<asio::const_buffer, 2> out_;
  // The answer waits for its client (hold_): what it holds of its own (its head, a body not
  // shared), counted in Core::unsent, and the holder record of the shared body it holds (res_ keeps
  // the body), counted there once for all its holders.
  Hold hold_ = Hold::None;
  std::size_t unsent_ = 0;
  const SharedBody* shared_held_ = nullptr;
  HeldBody* held_ = nullptr;
  // Handed to the socket over the connection's life, and when this answer began (ReaderProgress).
  std::size_t written_ = 0;
  std::size_t answer_from_ = 0;
  std::size_t answer_end_ = 0;  // where it ends (head and body)
  ReaderProgress progress_;   // while it holds an answer unsent
  Session* idle_prev_ = nullptr;
  Session* idle_next_ = nullptr;
  Phase phase_ = Phase::Accepted;
  Work work_ = Work::Route;
  // What the request in hand said, and what follows its answer.
  struct Facts {
    bool keep = false;         // it asked to keep the connection
    bool http10 = false;
    bool sent_body = false;    // it came with a body
    bool body_unread = false;  // what the client sent was not read whole: the connection ends after the answer
    bool large = false;        // a body or answer worth giving back to the system once done
    bool send_keep = false;    // the answer being written keeps the connection
  };
  Facts facts_;
};

}  // namespace werkkalk::http::transport
