#pragma once
// A blocking HTTP client for the shell's loopback requests.
#include <chrono>
#include <string>

namespace werkkalk::desktop {

struct HttpResult {
  bool ok = false;     // an answer arrived in time (any status)
  long status = 0;
  std::string body;    // empty when the body was not read
  std::string error;   // why there is no answer
};

class BlockingClient {
 public:
  /// The time-out bounds the request up to the answer's head and, once more, reading the body.
  /// Throws std::runtime_error when the client cannot be made.
  explicit BlockingClient(std::chrono::milliseconds timeout);

  /// GET without proxies or redirects. With read_body false the answer ends at its head.
  /// Bodies above max_body bytes count as unreadable.
  HttpResult get(const std::string& url, bool read_body = true, std::size_t max_body = 1 << 20) const;

 private:
  std::chrono::milliseconds timeout_;
};

/// Once per process, before any thread makes a client.
void http_global_init();

}  // namespace werkkalk::desktop
