/*
 * Performs one HTTP or HTTPS GET per call with libcurl. It drives a multi handle in its own
 * polling loop, so the time-out applies separately to waiting for the response head and to reading
 * the body. The header and body callbacks share a Transfer record: the header callback marks when
 * a final head has arrived, and the body callback collects the body up to a limit. Proxies and
 * redirects are off. A caller can stop once the head is in and read only the status.
 */
#include "platform/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace werkkalk::desktop {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* curl = nullptr;
  bool head_done = false;
  Clock::time_point head_at;
  std::string body;
  std::size_t max_body = 0;
  bool too_large = false;
};

// Called once per header line. A line holding only CRLF or LF ends a head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !t->head_done) {  // a 1xx head is followed by the real one
      t->head_done = true;
      t->head_at = Clock::now();
    }
  }
  return n;
}

// Returning less than n makes libcurl abort the transfer, and too_large lets the result name the
// cause. For example, with max_body 1000 and 900 bytes kept, a 200-byte chunk would make 1100, so
// the transfer stops.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

}  // namespace

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

BlockingClient::BlockingClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
  // A zero or negative time-out would end every request at once.
  if (timeout.count() <= 0) throw std::runtime_error("time-out must be positive");
}

HttpResult BlockingClient::get(const std::string& url, bool read_body, std::size_t max_body) const {
  HttpResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!curl || !multi) {
    result.error = "HTTP client unavailable";
    return result;
  }
  Transfer t;
  t.curl = curl.get();
  t.max_body = max_body;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Tells libcurl not to use signals, since clients may run off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_multi_add_handle(multi.get(), h);

  // Our own loop, so that the head and the body each get the full time-out.
  const auto start = Clock::now();
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result.error = "transfer failed";
      break;
    }
    const auto now = Clock::now();
    // A head-only request succeeds as soon as the head is in, even while body bytes are still
    // arriving.
    if (t.head_done && !read_body) {
      result.ok = true;
      break;
    }
    if (!running) break;
    // With a 5 s time-out, a head arriving at 4 s passes, and the body may then run until 9 s.
    if (!t.head_done && now - start >= timeout_) {
      result.error = "operation timed out";
      break;
    }
    if (t.head_done && now - t.head_at >= timeout_) {
      result.error = "timed out reading the body";
      break;
    }
    // Waits up to 10 ms for socket activity before the next round.
    curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr);
  }
  // Reached when libcurl finished on its own. The DONE message gives the transfer's result code.
  if (!running && result.error.empty() && !result.ok) {
    int left = 0;
    CURLcode code = CURLE_OK;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
    if (code == CURLE_OK) {
      result.ok = true;
    } else {
      result.error = t.too_large ? "body too large" : curl_easy_strerror(code);
    }
  }
  if (result.ok) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (read_body) result.body = std::move(t.body);
  }
  // Detaches the easy handle before the unique_ptrs free the multi handle and then the easy
  // handle.
  curl_multi_remove_handle(multi.get(), h);
  return result;
}

}  // namespace werkkalk::desktop
