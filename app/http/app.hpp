#pragma once
// The HTTP application: a chain of middleware around the static mounts and the ordered routes.
// `answer_copied` runs a request without any socket (tests, benchmarks); http::Server carries it
// over the wire within its limits (http/transport/limits.hpp).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/answers.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"

namespace werkkalk::http {

using Next = std::function<Response(Request&)>;
using Middleware = std::function<Response(Request&, const Next&)>;

class App {
  struct Mount;

 public:
  std::string title;
  std::string version;

  /// The first middleware added is the outermost: it sees the request first and the answer last.
  void add_middleware(Middleware m) { middleware_.push_back(std::move(m)); }
  /// Serves the files below `dir` under `prefix` ("/static") from memory (see StaticFiles);
  /// matched before every route.
  void mount_static(std::string prefix, std::filesystem::path dir);
  /// Appends routes; requests are matched in the order of registration.
  void include(const Router& r) { routes_.include(r); }
  Router& routes() { return routes_; }
  const Router& routes() const { return routes_; }

  /// Host header values accepted ("127.0.0.1:9200"); empty accepts any (a plain web deployment
  /// behind its own proxy). Other hosts get 400, which defeats DNS rebinding.
  void set_allowed_hosts(std::vector<std::string> hosts) { allowed_hosts_ = std::move(hosts); }

  /// Where a request goes: a static mount, else the route it matched with its path parameters,
  /// else nowhere (the outcome tells a path served under another method from an unknown one).
  /// Found once per request and carried to the answer.
  struct Destination {
    const Mount* mount = nullptr;
    Router::Outcome outcome = Router::Outcome::NoRoute;
    const Router::Route* route = nullptr;
    std::map<std::string, std::string> params;
  };
  Destination destination(std::string_view method, std::string_view path) const;
  /// True when a route or a mount serves the request, so that a body sent with it is worth reading.
  static bool serves(const Destination& d) { return d.mount || d.outcome == Router::Outcome::Matched; }

  /// The body cap for a request: the matched route's own (with its 413 text), else `global`.
  struct BodyCap {
    std::size_t max_bytes;
    std::string message;
    std::function<Response(const Request&)> answer;
  };
  static BodyCap body_cap(const Destination& d, std::size_t global);
  BodyCap body_cap(std::string_view method, std::string_view path, std::size_t global) const {
    return body_cap(destination(method, path), global);
  }
  /// The largest body any route takes, at least `global`.
  std::size_t largest_body_cap(std::size_t global) const;

  /// What the answers of routes marked `cached` depend on besides the request target: the
  /// language and unit a request settles on, say. Two requests with the same target and key
  /// must get the same bytes. No key keeps the request away from the table.
  using AnswerKey = std::function<std::optional<std::string>(const Request&)>;
  /// Keeps the GET answers with status 200 of routes marked `cached`, after every middleware,
  /// keyed by target and `key`; at most `max_entries` answers and `max_bytes` of memory held
  /// for them (held_bytes: bodies, keys, headers and the blocks around them), in a
  /// memo::Bounded table: when an answer does not fit, the answers not asked for since room was
  /// last made go, or all when the rest still fill half. A request with a body or form is
  /// neither answered from the table nor kept. bench_web BM_SpeedPageEnglishInProcess (kept)
  /// against BM_SpeedPageEnglishRendered shows what a kept answer spares.
  void cache_answers(AnswerKey key, std::size_t max_entries = 512, std::size_t max_bytes = 32u << 20);
  /// `dropped` is called after answers have made room and are freed: up to
  /// `max_bytes` given back at once, spread over the arenas of the threads that made them.
  /// Call after cache_answers().
  void when_answers_dropped(std::function<void()> dropped);
  /// The number of answers kept now, and the memory they hold.
  std::size_t cached_answers() const;
  std::size_t cached_bytes() const;

  /// What asks of a heavy route's GET (or HEAD) without a body share when they come at once (see
  /// Router::Route::shared): one computation and its bytes, kept afterwards or not. The key holds
  /// the method, the target and every header an answer may depend on (host, origin,
  /// authorization, cookies, accepted languages), so only asks with the same answer meet.
  /// nullopt for every other request.
  static std::optional<std::string> shared_answer_key(const Request& req, const Destination& to);
  /// Runs one request through host check, middleware, mounts and routes. Never throws: a
  /// failing handler becomes a 500 JSON answer and a line on standard error. An answer kept in
  /// the cache comes with its body shared (Response::shared_body), not copied: what the
  /// transport sends. `to` is the request's destination, found before (see destination()).
  Response answer_shared(Request& req, Destination to) const;
  Response answer_shared(Request& req) const { return answer_shared(req, destination(req.method, req.path)); }
  /// The answer when it needs no calculation: a static file, a kept answer, a route marked
  /// quick, or the refusal of a foreign host; nullopt for every other request, which
  /// answer_shared then makes. What the transport answers on the thread that read the request.
  std::optional<Response> answer_from_memory(Request& req, Destination& to) const;
  /// As answer_shared, with the body copied into Response::body: an answer its caller may change.
  Response answer_copied(Request& req) const;
  /// Reads a form body (url-encoded or multipart, by its media type) into req.form and
  /// req.files. Fields are counted before anything is parsed: every field costs far more than
  /// its bytes, so their number, not the body's size, bounds the memory. Returns the refusal
  /// when there are too many or the body is malformed.
  std::optional<Response> read_form(Request& req) const;
  /// The answer to a body above `cap`, refused before it was read (see body_cap): the route's
  /// own 413, through the middleware like every other answer.
  Response refuse_body(Request& req, const BodyCap& cap) const;

 private:
  struct Mount {
    std::string prefix;
    std::shared_ptr<const StaticFiles> files;
  };
  struct AnswerCache;
  Response dispatch(Request& req, const Destination& to) const;
  bool host_allowed(const Request& req) const;
  // The key a kept answer of `to` has, when the request may be answered from the table.
  std::optional<std::string> answer_key(const Request& req, const Destination& to) const;
  // The middleware from `layer` on, then `last`, or the destination when there is none.
  Response run(Request& req, std::size_t layer, const Destination* to, const Next* last = nullptr) const;

  std::vector<Middleware> middleware_;
  std::vector<Mount> mounts_;
  Router routes_;
  std::vector<std::string> allowed_hosts_;
  std::shared_ptr<AnswerCache> cache_;
};

/// 413 as the route makes it, else with the cap's own text, else the general one.
Response too_large_answer(const App::BodyCap& cap, const Request& req);

}  // namespace werkkalk::http
