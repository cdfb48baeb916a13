/*
 * Keeps the ordered route table and matches requests against it. Each chaining setter changes only
 * the route added last, so it must follow its add. heads_ holds, at the same index as routes_,
 * each pattern's literal head, letting match pass over most routes by a prefix or equality test
 * before match_pattern walks the pattern. Patterns are checked when added, so matching can assume
 * every '{' has its '}'.
 */
#include "http/router.hpp"

#include <charconv>
#include <stdexcept>

namespace werkkalk::http {

namespace {

// Rejected at registration: "/a/{" (unclosed), "/a/{}" or "/a/{:path}" (empty name), "/a/{x:int}"
// (unknown type) and "/a/{x:path}/b" (path parameter not last).
void check_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') throw std::invalid_argument("route must start with '/': " + std::string(pattern));
  std::size_t i = 0;
  while ((i = pattern.find('{', i)) != std::string_view::npos) {
    const std::size_t close = pattern.find('}', i);
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed '{' in route " + std::string(pattern));
    const std::string_view param = pattern.substr(i + 1, close - i - 1);
    const std::size_t colon = param.find(':');
    if (param.empty() || colon == 0) throw std::invalid_argument("empty parameter in route " + std::string(pattern));
    if (colon != std::string_view::npos) {
      if (param.substr(colon + 1) != "path") throw std::invalid_argument("unknown parameter type in route " + std::string(pattern));
      if (close + 1 != pattern.size()) throw std::invalid_argument("a path parameter must end the route " + std::string(pattern));
    }
    i = close + 1;
  }
}

}  // namespace

// Walks pattern and path together; `params` is replaced only on a full match, so a failed attempt
// leaves it untouched. Example: "/w/{id}/edit" and "/w/7/edit" give id=7.
bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params) {
  std::size_t p = 0;  // in pattern
  std::size_t s = 0;  // in path
  std::map<std::string, std::string> found;
  while (p < pattern.size()) {
    if (pattern[p] != '{') {
      if (s >= path.size() || pattern[p] != path[s]) return false;
      ++p;
      ++s;
      continue;
    }
    const std::size_t close = pattern.find('}', p);
    const std::string_view param = pattern.substr(p + 1, close - p - 1);
    const std::size_t colon = param.find(':');
    if (colon != std::string_view::npos) {
      // A path parameter takes the rest of the path, empty included: "/f/{rest:path}" matches
      // "/f/" with rest="".
      found[std::string(param.substr(0, colon))] = std::string(path.substr(s));
      s = path.size();
      p = close + 1;
      continue;
    }
    std::size_t end = path.find('/', s);
    if (end == std::string_view::npos) end = path.size();
    // A segment parameter needs at least one byte, so "/w/{id}" does not match "/w/".
    if (end == s) return false;
    found[std::string(param)] = std::string(path.substr(s, end - s));
    s = end;
    p = close + 1;
  }
  if (s != path.size()) return false;
  params = std::move(found);
  return true;
}

namespace {

std::pair<std::string, bool> head_of(const std::string& pattern) {
  const auto brace = pattern.find('{');
  // Example: "/w/{id}" gives {"/w/", true}; "/about" has no brace, so substr(0, npos) keeps it
  // whole: {"/about", false}.
  return {pattern.substr(0, brace), brace != std::string::npos};
}

bool may_fit(const std::pair<std::string, bool>& head, std::string_view path) {
  return head.second ? path.starts_with(head.first) : path == head.first;
}

}  // namespace

Router& Router::add(std::string method, std::string pattern, Handler handler) {
  check_pattern(pattern);
  // heads_ and routes_ grow together so index i names the same route in both; include keeps that
  // by appending both.
  heads_.push_back(head_of(pattern));
  routes_.push_back({std::move(method), std::move(pattern), std::move(handler), 0, {}, {}, false, false, false, {}, false});
  return *this;
}

Router::Route& Router::last(const char* what) {
  if (routes_.empty()) throw std::logic_error(std::string(what) + " before any route");
  return routes_.back();
}

Router& Router::body_limit(std::size_t max_bytes, std::string message) {
  Route& r = last("body_limit");
  r.max_body = max_bytes;
  r.too_large = std::move(message);
  return *this;
}

Router& Router::body_limit(std::size_t max_bytes, std::function<Response(const Request&)> answer) {
  // The first overload throws on an empty table, so routes_.back() here always has a route.
  body_limit(max_bytes);
  routes_.back().too_large_answer = std::move(answer);
  return *this;
}

Router& Router::cached() {
  last("cached").cached = true;
  return *this;
}

Router& Router::quick() {
  last("quick").quick = true;
  return *this;
}

Router& Router::heavy(Share share) {
  Route& r = last("heavy");
  r.heavy = true;
  r.shared = share == Share::ByTarget;
  return *this;
}

Router& Router::small_when(std::function<bool(const Request&)> small) {
  Route& r = last("small_when");
  // Order matters in the chain: .heavy().small_body(n) works, the reverse throws.
  if (!r.heavy) throw std::logic_error("small_when: the route is not heavy");
  r.small = std::move(small);
  return *this;
}

Router& Router::small_body(std::size_t bytes) {
  return small_when([bytes](const Request& req) {
    const std::string* length = req.headers.get("content-length");
    if (!length || length->empty()) return false;
    std::size_t n = 0;
    const char* end = length->data() + length->size();
    // The whole value must be digits: with bytes=4096, "4096" is small, while "4097", " 12", "12x"
    // or a number too large for size_t are not.
    const auto [at, ec] = std::from_chars(length->data(), end, n);
    return ec == std::errc() && at == end && n <= bytes;
  });
}

Router& Router::writes() {
  last("writes").writes = true;
  return *this;
}

Router& Router::include(const Router& other) {
  routes_.insert(routes_.end(), other.routes_.begin(), other.routes_.end());
  heads_.insert(heads_.end(), other.heads_.begin(), other.heads_.end());
  return *this;
}

Router::Outcome Router::match(std::string_view method, std::string_view path, const Route*& route,
                              std::map<std::string, std::string>& params) const {
  bool path_seen = false;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (!may_fit(heads_[i], path)) continue;
    const Route& r = routes_[i];
    std::map<std::string, std::string> p;
    // A route without a parameter that gets here already equals the path, so no walk is needed and
    // its params stay empty.
    if (heads_[i].second && !match_pattern(r.pattern, path, p)) continue;
    if (r.method == method || (method == "HEAD" && r.method == "GET")) {
      route = &r;
      params = std::move(p);
      return Outcome::Matched;
    }
    // The path fits but not the method; later routes are still tried, and WrongMethod comes only
    // when none fits both. The Route pointer given out points into routes_ and stays valid only
    // while no route is added.
    path_seen = true;
  }
  return path_seen ? Outcome::WrongMethod : Outcome::NoRoute;
}

}  // namespace werkkalk::http
