#include "http/app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/text.hpp"
#include "http/multipart.hpp"

namespace werkkalk::http {

namespace fs = std::filesystem;

namespace {

constexpr const char* TOO_MANY_FIELDS = "Das Formular hat zu viele Felder.";

}  // namespace

// The kept answers, shared by every thread: many readers under a shared lock, one writer. An
// answer being made is made once: asks of the same key meanwhile wait for it (Making).
struct App::AnswerCache {
  using Kept = std::shared_ptr<const Response>;
  // An answer being made, and what it came to: kept, or null (not kept: each waiter makes its own).
  struct Making {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    Kept kept;
  };
  AnswerKey key;
  std::function<void()> on_drop;
  std::shared_mutex mutex;
  memo::Bounded<std::string, Kept> answers;
  std::mutex making_mutex;
  std::unordered_map<std::string, std::shared_ptr<Making>> making;

  AnswerCache(AnswerKey k, memo::Limits limits) : key(std::move(k)), answers(limits) {}

  Kept find(const std::string& k) {
    std::shared_lock lock(mutex);
    const Kept* hit = answers.find(k);
    return hit ? *hit : nullptr;
  }

  // The answer of `k` being made by another thread, to wait for; null when the caller is to make
  // it (and must call made() after).
  std::shared_ptr<Making> join(const std::string& k) {
    std::lock_guard lock(making_mutex);
    auto [it, added] = making.try_emplace(k);
    if (added) {
      it->second = std::make_shared<Making>();
      return nullptr;
    }
    return it->second;
  }

  // The answer of `k` that join() left to the caller is made: `kept`, or null when not kept.
  void made(const std::string& k, Kept kept) {
    std::shared_ptr<Making> m;
    {
      std::lock_guard lock(making_mutex);
      auto it = making.find(k);
      if (it == making.end()) return;
      m = std::move(it->second);
      making.erase(it);
    }
    {
      std::lock_guard lock(m->mutex);
      m->done = true;
      m->kept = std::move(kept);
    }
    m->done_cv.notify_all();
  }

  static Kept wait(Making& m) {
    std::unique_lock lock(m.mutex);
    m.done_cv.wait(lock, [&m] { return m.done; });
    return m.kept;
  }

  // Moves the body of `res` into a shared block that the kept copy and `res` both point to.
  // What counts is what the answer holds in memory (see held_bytes): a target may be 8 KB long,
  // and a body grown while it was written may have room for as much again.
  Kept keep(std::string k, Response& res) {
    if (res.body.capacity() - res.body.size() > res.body.size() / 16) res.body.shrink_to_fit();
    k.shrink_to_fit();
    res.share_body();
    auto copy = std::make_shared<const Response>(res);
    Kept kept = copy;
    const std::size_t size = held_bytes(k, *copy);
    // The answers that make room are freed after the lock, so that readers do not wait while
    // megabytes go back.
    std::vector<Kept> dropped;
    {
      std::unique_lock lock(mutex);
      answers.keep(std::move(k), std::move(copy), size, &dropped);
    }
    if (!dropped.empty()) {
      dropped.clear();
      if (on_drop) on_drop();
    }
    return kept;
  }
};

void App::cache_answers(AnswerKey key, std::size_t max_entries, std::size_t max_bytes) {
  cache_ = std::make_shared<AnswerCache>(std::move(key), memo::Limits{max_entries, max_bytes});
}

void App::when_answers_dropped(std::function<void()> dropped) {
  if (cache_) cache_->on_drop = std::move(dropped);
}

std::size_t App::cached_answers() const {
  if (!cache_) return 0;
  std::shared_lock lock(cache_->mutex);
  return cache_->answers.size();
}

std::size_t App::cached_bytes() const {
  if (!cache_) return 0;
  std::shared_lock lock(cache_->mutex);
  return cache_->answers.bytes();
}

void App::mount_static(std::string prefix, fs::path dir) {
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  mounts_.push_back({std::move(prefix), std::make_shared<StaticFiles>(std::move(dir))});
}

Response too_large_answer(const App::BodyCap& cap, const Request& req) {
  if (cap.answer) return cap.answer(req);
  return cap.message.empty() ? status_answer(413) : Response::error(cap.message, 413);
}

App::Destination App::destination(std::string_view method, std::string_view path) const {
  Destination d;
  for (const Mount& m : mounts_) {
    if (path.size() > m.prefix.size() && path.compare(0, m.prefix.size(), m.prefix) == 0 &&
        path[m.prefix.size()] == '/') {
      d.mount = &m;
      return d;
    }
  }
  d.outcome = routes_.match(method, path, d.route, d.params);
  return d;
}

App::BodyCap App::body_cap(const Destination& d, std::size_t global) {
  if (d.outcome == Router::Outcome::Matched && d.route->max_body != 0)
    return {d.route->max_body, d.route->too_large, d.route->too_large_answer};
  return {global, {}, {}};
}

std::size_t App::largest_body_cap(std::size_t global) const {
  std::size_t largest = global;
  for (const Router::Route& r : routes_.routes()) largest = std::max(largest, r.max_body);
  return largest;
}

Response App::dispatch(Request& req, const Destination& to) const {
  if (to.mount) {
    if (req.method != "GET" && req.method != "HEAD") return status_answer(405);
    return to.mount->files->get(std::string_view(req.path).substr(to.mount->prefix.size() + 1));
  }
  switch (to.outcome) {
    case Router::Outcome::Matched:
      // The transport refuses a larger body while it arrives; this holds for requests made in process.
      if (to.route->max_body != 0 && req.body.size() > to.route->max_body) return too_large_answer(body_cap(to, 0), req);
      return to.route->handler(req);
    case Router::Outcome::WrongMethod: return status_answer(405);
    case Router::Outcome::NoRoute: break;
  }
  return status_answer(404);
}

Response App::run(Request& req, std::size_t layer, const Destination* to, const Next* last) const {
  if (layer == middleware_.size()) return last ? (*last)(req) : dispatch(req, *to);
  return middleware_[layer](req, [this, layer, to, last](Request& r) { return run(r, layer + 1, to, last); });
}

namespace {

// `make`'s answer; a failure becomes a 500 JSON answer and a line on standard error.
template <class Make>
Response guarded(const Request& req, const Make& make) {
  try {
    return make();
  } catch (const std::exception& e) {
    fmt::print(stderr, "ERROR: {} {}: {}\n", req.method, req.path, e.what());
  } catch (...) {
    fmt::print(stderr, "ERROR: {} {}: unbekannter Fehler\n", req.method, req.path);
  }
  return status_answer(500);
}

}  // namespace

std::optional<Response> App::read_form(Request& req) const {
  const std::string content_type = req.header("content-type");
  const std::string boundary = multipart_boundary(content_type);
  const bool urlencoded = media_type_is(content_type, "application/x-www-form-urlencoded");
  if (boundary.empty() && !urlencoded) return std::nullopt;
  const std::size_t fields = urlencoded ? query_field_count(req.body) : multipart_part_count(req.body, boundary);
  if (fields > MAX_FORM_FIELDS) return refuse_body(req, {MAX_FORM_FIELDS, TOO_MANY_FIELDS, {}});
  if (urlencoded) {
    req.form = Params(parse_query(req.body));
    return std::nullopt;
  }
  auto parts = parse_multipart(req.body, boundary);
  std::string().swap(req.body);
  if (!parts) return status_answer(400);
  for (UploadedFile& p : *parts) {
    if (p.filename.empty()) {
      req.form.add(std::move(p.name), text::repair_utf8(p.content));
      std::string().swap(p.content);
    } else {
      req.files.push_back(std::move(p));
    }
  }
  return std::nullopt;
}

Response App::refuse_body(Request& req, const BodyCap& cap) const {
  const Next last = [&cap](Request& r) { return too_large_answer(cap, r); };
  return guarded(req, [&] { return run(req, 0, nullptr, &last); });
}

Response App::answer_copied(Request& req) const {
  Response res = answer_shared(req);
  if (res.shared_body) {
    res.body = res.shared_body->bytes;
    res.shared_body.reset();
  }
  return res;
}

bool App::host_allowed(const Request& req) const {
  if (allowed_hosts_.empty()) return true;
  const std::string* host = req.headers.get("host");
  if (!host) return false;
  for (const std::string& h : allowed_hosts_) {
    if (iequals(*host, h)) return true;
  }
  return false;
}

std::optional<std::string> App::answer_key(const Request& req, const Destination& to) const {
  // A GET that carries a body or form is made afresh: a page may read its form whatever the method.
  if (!cache_ || to.outcome != Router::Outcome::Matched || !to.route->cached || req.method != "GET" ||
      !req.body.empty() || !req.form.empty() || !req.files.empty())
    return std::nullopt;
  std::optional<std::string> extra = cache_->key(req);
  if (!extra) return std::nullopt;
  std::string key = req.target;
  key += '\n';
  key += *extra;
  return key;
}

std::optional<std::string> App::shared_answer_key(const Request& req, const Destination& to) {
  if (to.outcome != Router::Outcome::Matched || !to.route->shared || (req.method != "GET" && req.method != "HEAD") ||
      !req.body.empty())
    return std::nullopt;
  std::string key = req.method + ' ' + req.target;
  for (const char* name : {"host", "origin", "authorization", "cookie", "accept-language"}) {
    key += '\n';
    // Every line of a repeated field, each ended, so that no two requests' fields run together.
    for (const std::string& value : req.headers.all(name)) {
      key += value;
      key += '\r';
    }
  }
  return key;
}

std::optional<Response> App::answer_from_memory(Request& req, Destination& to) const {
  if (to.mount || !host_allowed(req) || (to.outcome == Router::Outcome::Matched && to.route->quick))
    return answer_shared(req, std::move(to));
  try {
    if (const std::optional<std::string> key = answer_key(req, to)) {
      if (auto hit = cache_->find(*key)) return *hit;
    }
  } catch (...) {
    // answer_shared finds the same failure on the pool and answers it.
  }
  return std::nullopt;
}

Response App::answer_shared(Request& req, Destination to) const {
  if (!host_allowed(req)) return Response::error("Ungültiger Host-Header.", 400);
  req.path_params = std::move(to.params);
  return guarded(req, [&] {
    if (std::optional<std::string> key = answer_key(req, to)) {
      if (auto hit = cache_->find(*key)) return *hit;
      // The same answer asked for meanwhile is made once: a heavy page asked by many at once
      // costs one computation, not one each.
      if (auto other = cache_->join(*key)) {
        if (auto kept = AnswerCache::wait(*other)) return *kept;
        return run(req, 0, &to);
      }
      // Whatever happens here, the asks waiting for it are let go.
      struct Made {
        AnswerCache& cache;
        const std::string& key;
        AnswerCache::Kept kept;
        ~Made() { cache.made(key, std::move(kept)); }
      } made{*cache_, *key, nullptr};
      if (auto hit = cache_->find(*key)) return *(made.kept = std::move(hit));
      Response res = run(req, 0, &to);
      if (res.status == 200) made.kept = cache_->keep(*key, res);
      return res;
    }
    return run(req, 0, &to);
  });
}

}  // namespace werkkalk::http
