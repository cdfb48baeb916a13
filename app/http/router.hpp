#pragma once
// The ordered route table: first registered, first matched. Patterns are literal paths with
// "{name}" for one path segment and "{name:path}" for the rest of the path (may be empty).
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace werkkalk::http {

using Handler = std::function<Response(Request&)>;

class Router {
 public:
  struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
    /// The largest body this route takes, in bytes; 0 leaves the application's global cap.
    std::size_t max_body = 0;
    /// The `error` text of the 413 answer for a larger body; empty gives the general one.
    std::string too_large;
    /// When set, makes that 413 answer itself (a route whose answers carry headers of their own).
    std::function<Response(const Request&)> too_large_answer;
    /// App may answer it from memory (see App::cache_answers). A route may carry it only when
    /// its GET answer depends on nothing but the request target and what the application's
    /// answer key holds (language, unit, the static folder's stamp, the browser API base): no
    /// store or other file read per request, no clock, no random, no other header or cookie,
    /// no setting that may change while the server runs. A GET with a body is never kept.
    bool cached = false;
    /// Its answer is made at once from the request alone (no calculation, store or file): the
    /// transport answers it on the thread that read it.
    bool quick = false;
    /// Its work grows with its input (a program or file written, an upload or pasted program
    /// read, a store list): the transport makes its answers on the handler pool within its
    /// bound, never on a reading thread. Every other route is cheap (transport/lanes.hpp).
    bool heavy = false;
    /// Of a heavy route whose work grows with its input: the asks that are small, told from the
    /// request before any work (its target and header, a body by its Content-Length before it is
    /// read), which answer on the cheap lane. Unset, every ask of a heavy route is heavy.
    std::function<bool(const Request&)> small;
    /// Its answers write to a store, or wait on one that is being written, and so wait for the
    /// disk: those not heavy answer on the write lane, where no cheap answer waits behind them
    /// (transport/lanes.hpp).
    bool writes = false;
    /// A heavy route that asks for it (Share::ByTarget), its GET answer made from what the answer
    /// key holds alone: asks of one target at once share one computation (App::shared_answer_key).
    /// Never assumed: a store or journal GET, where an ask that comes after a write must see it,
    /// computes for each ask.
    bool shared = false;
  };

  /// Throws std::invalid_argument for a malformed pattern (a programming error, found at start).
  Router& add(std::string method, std::string pattern, Handler handler);
  Router& get(std::string pattern, Handler handler) { return add("GET", std::move(pattern), std::move(handler)); }
  Router& post(std::string pattern, Handler handler) { return add("POST", std::move(pattern), std::move(handler)); }
  Router& options(std::string pattern, Handler handler) {
    return add("OPTIONS", std::move(pattern), std::move(handler));
  }
  /// Sets the body cap of the route added last (see Route::max_body); the transport answers a
  /// larger body with 413 and `message` before it reads the body further.
  Router& body_limit(std::size_t max_bytes, std::string message = {});
  /// As above, with the route's own 413 answer.
  Router& body_limit(std::size_t max_bytes, std::function<Response(const Request&)> answer);
  /// Marks the route added last as one whose answers App may keep (see Route::cached for when).
  Router& cached();
  /// Marks the route added last as quick (see Route::quick).
  Router& quick();
  /// Marks the route added last as heavy (see Route::heavy); it shares a computation only where
  /// it says so (Route::shared).
  enum class Share : bool { No, ByTarget };
  Router& heavy(Share share = Share::No);
  /// Declares of the heavy route added last which of its asks are small (see Route::small).
  Router& small_when(std::function<bool(const Request&)> small);
  /// small_when for a route whose work grows with its body: a body whose Content-Length says at
  /// most `bytes` is small; one whose length is not said (chunked) is not.
  Router& small_body(std::size_t bytes);
  /// Marks the route added last as one that writes to a store (see Route::writes).
  Router& writes();
  /// Appends every route of `other`, keeping its order.
  Router& include(const Router& other);

  enum class Outcome { Matched, WrongMethod, NoRoute };
  /// Finds the first route for method and path; HEAD is served by GET routes.
  Outcome match(std::string_view method, std::string_view path, const Route*& route,
                std::map<std::string, std::string>& params) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  // The route added last; throws std::logic_error naming `what` when there is none.
  Route& last(const char* what);
  std::vector<Route> routes_;
  /// Of each route: its pattern up to the first parameter, and whether it has one. A path
  /// that does not start with the head (or, without a parameter, is not it) is passed over
  /// without a closer look (bench_web BM_Destination*: the last route 0.2-0.4 us, an unknown
  /// path 0.2 us, against 0.8-1.3 us matching every pattern).
  std::vector<std::pair<std::string, bool>> heads_;
};

/// True when `path` fits `pattern`; fills `params`.
bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params);

}  // namespace werkkalk::http
