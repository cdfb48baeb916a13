// The bytes on the wire: Boost.Beast parses requests strictly (request line, Content-Length,
// chunked coding) on Asio sockets; every wait has a time-out and every body a cap that holds
// while the body arrives, whatever its framing. One connection handles one request at a time,
// so pipelined requests are answered in order. Each I/O thread runs its own io_context and
// keeps its connections from accept to close (no strands); the application runs on a pool of
// its own, so a slow handler never holds up the reads and writes of other connections.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <functional>
#include <memory>
#include <limits>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calc/common/text.hpp"
#include "http/multipart.hpp"
#include "http/query.hpp"
#include "http/transport.hpp"

namespace werkkalk::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bodies above this are worth giving back to the system once answered.
constexpr std::size_t LARGE_REQUEST = 1 << 20;
// A refused body is read and dropped for at most this long, so the client sees the answer
// instead of a reset.
constexpr auto LINGER_TOTAL = std::chrono::seconds(3);
constexpr auto LINGER_QUIET = std::chrono::seconds(1);
constexpr const char* TOO_MANY_FIELDS = "Das Formular hat zu viele Felder.";

// A request body. A Content-Length body goes into one string reserved once; a chunked body
// goes into blocks while it arrives (no copies of what came before) and is joined at the end,
// each block freed as it is copied, so a body costs its size and one block.
struct BodyBytes {
  static constexpr std::size_t BLOCK = 1 << 20;
  std::string whole;
  std::vector<std::string> blocks;
  bool known_length = false;

  void append(const char* data, std::size_t n) {
    if (known_length) {
      whole.append(data, n);
      return;
    }
    while (n > 0) {
      if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
        blocks.emplace_back();
        blocks.back().reserve(blocks.size() == 1 ? 16 * 1024 : BLOCK);
      }
      std::string& b = blocks.back();
      const std::size_t take = std::min(n, b.capacity() - b.size());
      b.append(data, take);
      data += take;
      n -= take;
    }
  }

  std::string take() {
    if (known_length || blocks.empty()) return std::move(whole);
    if (blocks.size() == 1) return std::move(blocks.front());
    std::size_t total = 0;
    for (const std::string& b : blocks) total += b.size();
    std::string out;
    out.reserve(total);
    for (std::string& b : blocks) {
      out += b;
      std::string().swap(b);
    }
    blocks.clear();
    return out;
  }
};

struct BlockBody {
  using value_type = BodyBytes;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    // The parser has checked a known length against the cap before this.
    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      body_.known_length = length.has_value();
      if (length) body_.whole.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (const auto b : beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using HeadParser = bhttp::request_parser<bhttp::empty_body>;
using BodyParser = bhttp::request_parser<BlockBody>;

// The head of an answer into `h`: status line and headers, with our own Content-Length and the
// headers every answer carries. `keep` says whether the connection stays open.
void answer_head(std::string& h, const Response& r, std::size_t body_size, bool keep, bool http10) {
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
  char number[24];
  h.clear();
  h += "HTTP/1.1 ";
  h.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, r.status).ptr - number));
  h += ' ';
  h.append(reason.data(), reason.size());
  h += "\r\n";
  bool nosniff = false;
  bool frame = false;
  bool html = false;
  for (const auto& [name, value] : r.headers.lines()) {
    if (iequals(name, "content-length") || iequals(name, "connection") || iequals(name, "transfer-encoding"))
      continue;
    if (iequals(name, "x-content-type-options")) nosniff = true;
    if (iequals(name, "x-frame-options")) frame = true;
    if (iequals(name, "content-type") && value.find("text/html") != std::string::npos) html = true;
    h += name;
    h += ": ";
    h += value;
    h += "\r\n";
  }
  if (!nosniff) h += "x-content-type-options: nosniff\r\n";
  // Pages are never shown inside another site's frame (clickjacking).
  if (html && !frame) h += "x-frame-options: DENY\r\n";
  if (r.status >= 200 && r.status != 204 && r.status != 304) {
    h += "content-length: ";
    h.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, body_size).ptr - number));
    h += "\r\n";
  }
  if (!keep) {
    h += "connection: close\r\n";
  } else if (http10) {
    h += "connection: keep-alive\r\n";
  }
  h += "\r\n";
}

class Session;
struct Core;

// One thread's share of the server: its own io_context, so a connection lives on one thread
// from accept to close and needs no strand, and the connections whose deadlines it sweeps.
struct Worker {
  Core* core = nullptr;
  // Answer bytes this worker's connections hold for clients that have not taken them yet, and
  // its share of Limits::unsent_budget.
  std::size_t unsent = 0;
  std::size_t unsent_share = 0;
  // Its open connections and its share of Limits::max_connections.
  std::size_t open = 0;
  std::size_t open_share = 0;
  // Declared before the io_context: handlers destroyed with it still unlink their sessions.
  Session* sessions = nullptr;
  // Connections waiting for their next request, the one waiting longest first.
  Session* idle_first = nullptr;
  Session* idle_last = nullptr;
  asio::io_context ioc{1};
  asio::steady_timer sweep{ioc};
  std::chrono::steady_clock::duration tick{};

  void arm_sweep();
  void cut_slow_readers(std::chrono::steady_clock::time_point now);
  bool make_room();
  void close_idle();
};

// What every connection shares: the application, the caps and the workers.
struct Core {
  const App& app;
  Limits limits;
  std::function<bool(const Request&)> cheap;
  std::function<void()> quiet;
  unsigned threads;
  // Before the workers: sessions that go with them still give back their share.
  std::mutex clients_mutex;
  std::unordered_map<std::string, std::size_t> clients;  // open connections per address
  std::atomic<std::size_t> connections{0};              // sessions alive, over all workers
  std::vector<std::unique_ptr<Worker>> workers;
  // After the workers: it runs on the first one and must go before it.
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  std::size_t next_worker = 0;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  // A stop that lets the requests in hand finish: no new connections, none kept alive.
  std::atomic<bool> draining{false};
  std::atomic<bool> drained{false};
  asio::steady_timer drain_timer;
  std::chrono::steady_clock::time_point drain_until;
  // Last: it goes first, so no handler outlives the workers its sessions belong to.
  asio::thread_pool handlers;

  Core(const App& a, Limits l)
      : app(a),
        limits(l),
        threads(l.threads ? l.threads : std::max(4u, std::thread::hardware_concurrency())),
        workers(make_workers(threads, l)),
        acceptor(workers.front()->ioc),
        accept_retry(workers.front()->ioc),
        drain_timer(workers.front()->ioc),
        handlers(threads) {
    for (auto& w : workers) {
      w->core = this;
      w->unsent_share = std::max<std::size_t>(1, limits.unsent_budget / workers.size());
      w->open_share = std::max<std::size_t>(1, limits.max_connections / workers.size());
    }
  }

  // Counts a new connection from `address`; false when that client has its share open already,
  // so the newest is refused and those already served go on.
  bool admit(const std::string& address) {
    std::lock_guard lock(clients_mutex);
    std::size_t& open = clients[address];
    if (open >= limits.max_connections_per_client) {
      if (open == 0) clients.erase(address);
      return false;
    }
    ++open;
    return true;
  }
  void leave(const std::string& address) {
    bool last = false;
    {
      std::lock_guard lock(clients_mutex);
      auto it = clients.find(address);
      if (it != clients.end() && --it->second == 0) clients.erase(it);
      last = clients.empty();
    }
    if (last && quiet && !stopping) quiet();
  }

  static std::vector<std::unique_ptr<Worker>> make_workers(unsigned n, const Limits& l) {
    // Deadlines are checked by a coarse sweep instead of a timer re-armed on every read and
    // write; a quarter of the shortest time-out keeps each one within 25 % of its length.
    const auto shortest = std::min({l.header_timeout, l.idle_timeout, l.body_timeout,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(LINGER_QUIET)});
    const auto tick = std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(5),
                                                            std::chrono::milliseconds(250));
    std::vector<std::unique_ptr<Worker>> out;
    for (unsigned i = 0; i < n; ++i) {
      out.push_back(std::make_unique<Worker>());
      out.back()->tick = tick;
    }
    return out;
  }

  void accept();
  void stop();
  void watch_drain();
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::chrono::steady_clock;

  // `remote` has been admitted (Core::admit) and is given back when the session ends.
  Session(Core& srv, Worker& worker, tcp::socket socket, std::string remote)
      : srv_(srv), worker_(worker), socket_(std::move(socket)), remote_(std::move(remote)) {
    next_ = worker_.sessions;
    if (next_) next_->prev_ = this;
    worker_.sessions = this;
    ++worker_.open;
    ++srv_.connections;
  }
  ~Session() {
    no_longer_open();
    --srv_.connections;
    srv_.leave(remote_);
    if (prev_) {
      prev_->next_ = next_;
    } else {
      worker_.sessions = next_;
    }
    if (next_) next_->prev_ = prev_;
  }

  void start() {
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    wait_request();
  }

  Session* next() const { return next_; }

  // Called by the sweep: a connection past its deadline is closed; its pending operation ends
  // with operation_aborted and the session goes with its last handler.
  void expire(Clock::time_point now) {
    if (now >= deadline_) return close();
    // A body that trickles: behind the average rate it must keep once its grace has passed.
    if (body_ && now - body_started_ >= limits().body_grace &&
        static_cast<double>(body_received_) <
            static_cast<double>(limits().body_min_rate) * std::chrono::duration<double>(now - body_started_).count())
      close();
  }

  // Since when the answer being written has waited for its client; nullopt when none waits.
  std::optional<Clock::time_point> unsent_since() const {
    if (unsent_ == 0) return std::nullopt;
    return write_started_;
  }

 private:
  const Limits& limits() const { return srv_.limits; }
  void expires_after(Clock::duration d) { deadline_ = Clock::now() + d; }

  template <class Then>
  void read_some(std::size_t size, Then then) {
    socket_.async_read_some(buffer_.prepare(size),
                            [self = shared_from_this(), then](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              then(*self);
                            });
  }

  // Between requests: a connection costs its socket and a small buffer until bytes arrive.
  void wait_request() {
    // Closed while its last answer went out (the write may still complete without error).
    if (!open_ || srv_.draining) return close();
    if (buffer_.size() > 0) return read_header();
    if (buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
    expires_after(limits().idle_timeout);
    enter_idle();
    read_some(2048, [](Session& s) {
      s.leave_idle();
      s.read_header();
    });
  }

  void enter_idle() {
    idle_ = true;
    idle_prev_ = worker_.idle_last;
    idle_next_ = nullptr;
    if (idle_prev_) {
      idle_prev_->idle_next_ = this;
    } else {
      worker_.idle_first = this;
    }
    worker_.idle_last = this;
  }

  void leave_idle() {
    if (!idle_) return;
    idle_ = false;
    if (idle_prev_) {
      idle_prev_->idle_next_ = idle_next_;
    } else {
      worker_.idle_first = idle_next_;
    }
    if (idle_next_) {
      idle_next_->idle_prev_ = idle_prev_;
    } else {
      worker_.idle_last = idle_prev_;
    }
    idle_prev_ = idle_next_ = nullptr;
  }

  // A closed connection stops counting against the bound at once, though the session lives
  // until its last handler has run.
  void no_longer_open() {
    leave_idle();
    if (!open_) return;
    open_ = false;
    --worker_.open;
  }

  void read_header() {
    head_.emplace();
    // The route's cap is applied once the header is known (boost::none would refuse every body).
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    head_->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(limits().max_uri + limits().max_header_bytes + 1024, UINT32_MAX)));
    expires_after(limits().header_timeout);
    parse_header();
  }

  // Parses what the buffer holds; reads more only when the header is still incomplete.
  void parse_header() {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      const std::size_t n = head_->put(buffer_.data(), ec);
      buffer_.consume(n);
      if (ec && ec != bhttp::error::need_more) return on_header(ec);
      if (head_->is_header_done()) return on_header({});
    }
    read_some(8192, [](Session& s) { s.parse_header(); });
  }

  // A header that broke a cap: the request line alone too long is 414, the rest 431.
  int header_limit_status() const {
    const auto data = static_cast<const char*>(buffer_.data().data());
    const std::string_view seen(data, buffer_.size());
    const std::size_t eol = seen.find("\r\n");
    return (eol == std::string_view::npos || eol > limits().max_uri + 16) ? 414 : 431;
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      if (ec == bhttp::error::header_limit) return refuse(status_answer(header_limit_status()));
      return refuse(status_answer(400));
    }
    const auto& h = head_->get();
    const std::string_view target(h.target().data(), h.target().size());
    if (target.size() > limits().max_uri) return refuse(status_answer(414));
    Headers headers;
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (const auto& field : h) {
      const auto name = field.name_string();
      const auto value = field.value();
      bytes += name.size() + value.size() + 4;
      if (++count > limits().max_header_count || bytes > limits().max_header_bytes)
        return refuse(status_answer(431));
      headers.add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
    }
    // Chunked is the one transfer coding we take; anything else cannot be framed safely.
    if (const std::string* te = headers.get("transfer-encoding"); te && (!head_->chunked() || !iequals(*te, "chunked") ||
                                                                         headers.all("transfer-encoding").size() != 1))
      return refuse(status_answer(400));
    const auto method = h.method_string();
    req_ = Request::make(std::string(method.data(), method.size()), target, std::move(headers));
    req_.remote_addr = remote_;
    keep_ = head_->keep_alive();
    http10_ = h.version() < 11;

    const auto length = head_->content_length();
    const bool has_body = head_->chunked() || (length && *length > 0);
    if (!has_body) {
      if (srv_.cheap && srv_.cheap(req_)) {
        res_ = srv_.app.answer(req_);
        return send(keep_ && !srv_.draining);
      }
      return respond();
    }
    // Nothing would read it: answer at once and drop the connection after the answer.
    if (!srv_.app.serves(req_.method, req_.path)) {
      body_unread_ = true;
      return respond();
    }
    cap_ = srv_.app.body_cap(req_.method, req_.path, limits().max_body);
    if (length && *length > cap_.max_bytes) return refuse(srv_.app.refuse_body(req_, cap_));

    body_.emplace(std::move(*head_));
    head_.reset();
    body_->body_limit(static_cast<std::uint64_t>(cap_.max_bytes));
    body_->eager(true);
    body_started_ = Clock::now();
    body_until_ = body_started_ + limits().body_deadline;
    body_received_ = 0;
    body_expires();
    if (iequals(req_.header("expect"), "100-continue")) {
      static const std::string CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(CONTINUE), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->parse_body();
      });
      return;
    }
    parse_body();
  }

  // Each read of the body restarts its time-out, within the body's own deadline; the sweep
  // also cuts a body that arrives too slowly (see expire).
  void body_expires() { deadline_ = std::min(Clock::now() + limits().body_timeout, body_until_); }

  void parse_body() {
    while (buffer_.size() > 0 && !body_->is_done()) {
      beast::error_code ec;
      const std::size_t n = body_->put(buffer_.data(), ec);
      buffer_.consume(n);
      body_received_ += n;
      if (ec == bhttp::error::need_more) break;
      if (ec) return on_body(ec);
      if (n == 0) break;
    }
    if (body_->is_done()) return on_body({});
    body_expires();
    read_some(64 * 1024, [](Session& s) { s.parse_body(); });
  }

  void on_body(beast::error_code ec) {
    if (ec) {
      if (ec == bhttp::error::body_limit) return refuse(srv_.app.refuse_body(req_, cap_));
      return refuse(status_answer(400));
    }
    req_.body = body_->get().body().take();
    body_.reset();
    large_ = req_.body.size() > LARGE_REQUEST;
    form_ = true;
    respond();
  }

  // The application's answer, made on the handler pool; the I/O thread only reads and writes.
  void respond() {
    deadline_ = Clock::time_point::max();  // no time-out runs while the application works
    asio::post(srv_.handlers, [self = shared_from_this()]() mutable {
      self->res_ = self->work();
      Worker& w = self->worker_;
      // The session goes back with its last reference, so it is unlinked on its own thread.
      asio::post(w.ioc, [self = std::move(self)] { self->send(self->keep_ && !self->body_unread_ && !self->srv_.draining); });
    });
  }

  Response work() {
    if (form_) {
      form_ = false;
      if (std::optional<Response> refusal = read_form()) {
        body_unread_ = true;
        return std::move(*refusal);
      }
    }
    return srv_.app.answer(req_);
  }

  // A form body into fields and files. Fields are counted before anything is parsed: every
  // field costs far more than its bytes, so their number, not the body's size, bounds the memory.
  std::optional<Response> read_form() {
    const std::string content_type = req_.header("content-type");
    const std::string boundary = multipart_boundary(content_type);
    const bool urlencoded = media_type_is(content_type, "application/x-www-form-urlencoded");
    if (boundary.empty() && !urlencoded) return std::nullopt;
    const std::size_t fields = urlencoded ? query_field_count(req_.body) : multipart_part_count(req_.body, boundary);
    if (fields > MAX_FORM_FIELDS) return srv_.app.refuse_body(req_, {MAX_FORM_FIELDS, TOO_MANY_FIELDS, {}});
    if (urlencoded) {
      req_.form = Params(parse_query(req_.body));
      return std::nullopt;
    }
    auto parts = parse_multipart(req_.body, boundary);
    std::string().swap(req_.body);
    if (!parts) return status_answer(400);
    for (UploadedFile& p : *parts) {
      if (p.filename.empty()) {
        req_.form.add(std::move(p.name), text::repair_utf8(p.content));
        std::string().swap(p.content);
      } else {
        req_.files.push_back(std::move(p));
      }
    }
    return std::nullopt;
  }

  // An answer made here, not by the application: the connection ends after it, and what the
  // client still sends is read and dropped for a moment so that it sees the answer.
  void refuse(Response r) {
    res_ = std::move(r);
    body_unread_ = true;
    send(false);
  }

  // Head and body leave in one gathered write; a body shared with the answer cache is not copied.
  void send(bool keep) {
    const bool head_only = req_.method == "HEAD";
    const std::string_view body = res_.payload();
    answer_head(out_head_, res_, body.size(), keep, http10_);
    std::array<asio::const_buffer, 2> bufs{asio::buffer(out_head_),
                                           head_only ? asio::const_buffer() : asio::buffer(body.data(), body.size())};
    large_ = large_ || body.size() > 4 * LARGE_REQUEST;
    // Every answer counts against the budget, one shared with the answer cache too: the
    // connection keeps it alive after the cache has dropped it, so each holder counts it.
    write_started_ = Clock::now();
    unsent_ = out_head_.size() + (head_only ? 0 : body.size());
    worker_.unsent += unsent_;
    if (worker_.unsent > worker_.unsent_share) worker_.cut_slow_readers(write_started_);
    expires_after(limits().body_timeout);
    asio::async_write(socket_, bufs, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      self->after_send(ec, keep);
    });
  }

  void after_send(beast::error_code ec, bool keep) {
    release_unsent();
    res_ = Response();
    req_ = Request();
    head_.reset();
    body_.reset();
    if (large_) {
      large_ = false;
      malloc_trim(0);
    }
    if (ec) return close();
    if (!keep) return body_unread_ ? linger() : close();
    wait_request();
  }

  void linger() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    buffer_.consume(buffer_.size());
    linger_until_ = Clock::now() + LINGER_TOTAL;
    drain();
  }

  void drain() {
    const auto now = Clock::now();
    if (now >= linger_until_) return close();
    deadline_ = std::min(now + LINGER_QUIET, linger_until_);
    buffer_.consume(buffer_.size());
    read_some(16 * 1024, [](Session& s) { s.drain(); });
  }

  void release_unsent() {
    worker_.unsent -= unsent_;
    unsent_ = 0;
  }

 public:
  void close() {
    no_longer_open();
    release_unsent();
    deadline_ = Clock::time_point::max();
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  Core& srv_;
  Worker& worker_;
  Session* prev_ = nullptr;
  Session* next_ = nullptr;
  tcp::socket socket_;
  Clock::time_point deadline_ = Clock::time_point::max();
  beast::flat_buffer buffer_;
  std::optional<HeadParser> head_;
  std::optional<BodyParser> body_;
  Request req_;
  Response res_;
  App::BodyCap cap_{0, {}, {}};
  std::string out_head_;
  std::string remote_;
  Clock::time_point linger_until_;
  Clock::time_point body_started_;
  Clock::time_point body_until_;
  std::size_t body_received_ = 0;
  Clock::time_point write_started_;
  std::size_t unsent_ = 0;
  Session* idle_prev_ = nullptr;
  Session* idle_next_ = nullptr;
  bool idle_ = false;
  bool open_ = true;
  bool keep_ = false;
  bool http10_ = false;
  bool body_unread_ = false;
  bool large_ = false;
  bool form_ = false;
};

void Worker::arm_sweep() {
  sweep.expires_after(tick);
  sweep.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const auto now = std::chrono::steady_clock::now();
    for (Session* s = sessions; s; s = s->next()) s->expire(now);
    if (unsent > unsent_share) cut_slow_readers(now);
    arm_sweep();
  });
}

// Over its share of the budget of unsent bytes: this worker's connections whose answers have
// waited longest are cut first, until it is back within its share. Each worker keeps to its own
// share (connections are dealt to them in turn), so no connection is touched from another thread.
void Worker::cut_slow_readers(std::chrono::steady_clock::time_point now) {
  std::vector<std::pair<std::chrono::steady_clock::time_point, Session*>> waiting;
  for (Session* s = sessions; s; s = s->next()) {
    const auto since = s->unsent_since();
    if (since && now - *since >= core->limits.slow_reader_grace) waiting.emplace_back(*since, s);
  }
  std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [since, s] : waiting) {
    if (unsent <= unsent_share) break;
    s->close();
  }
}

// A new connection on a worker at its share of the bound: the connections that have waited
// longest for a request make room. False when every one is busy with a request.
bool Worker::make_room() {
  while (open >= open_share && idle_first) idle_first->close();
  return open < open_share;
}

void Worker::close_idle() {
  while (idle_first) idle_first->close();
}

void Core::accept() {
  // Round robin: each new connection goes to the next worker and stays there.
  Worker& w = *workers[next_worker++ % workers.size()];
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

}  // namespace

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
  for (auto& w : s.workers) {
    guards.push_back(asio::make_work_guard(w->ioc));
    w->arm_sweep();
  }
  std::vector<std::thread> pool;
  pool.reserve(s.workers.size() - 1);
  for (std::size_t i = 1; i < s.workers.size(); ++i) pool.emplace_back([w = s.workers[i].get()] { w->ioc.run(); });
  s.running = true;
  s.workers.front()->ioc.run();
  for (std::thread& t : pool) t.join();
  s.running = false;
}

void Server::answer_inline(std::function<bool(const Request&)> cheap) { impl_->cheap = std::move(cheap); }

void Server::when_quiet(std::function<void()> quiet) { impl_->quiet = std::move(quiet); }

bool Server::is_running() const { return impl_->running; }

void Core::stop() {
  if (stopping.exchange(true)) return;
  asio::post(workers.front()->ioc, [this] {
    beast::error_code ec;
    acceptor.close(ec);
  });
  for (auto& w : workers) w->ioc.stop();
  handlers.stop();
}

// Runs on the first worker until every connection is gone or the deadline has passed.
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
  asio::post(s.workers.front()->ioc, [&s, grace] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.drain_until = std::chrono::steady_clock::now() + grace;
    s.watch_drain();
  });
  // Connections between requests end now; the others once their answer has gone out.
  for (auto& w : s.workers) asio::post(w->ioc, [w = w.get()] { w->close_idle(); });
}

bool Server::drained() const { return impl_->drained; }

}  // namespace werkkalk::http
