// Requests read from arbitrary bytes as a connection reads them: in pieces of any size, header
// into a request, then its body, one request after another. Nothing may throw or crash, and a
// request is either read or refused with a status a client can be answered with.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "http/transport/wire_format.hpp"

using namespace werkkalk::http;
using namespace werkkalk::http::transport;

namespace {

bool answerable(int status) { return status == 400 || status == 413 || status == 414 || status == 431; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the bytes arrive: in pieces of 1 to 256 bytes.
  const std::size_t piece = 1 + data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Limits limits;
  limits.max_uri = 512;
  limits.max_header_bytes = 2048;
  limits.max_header_count = 16;
  const std::size_t body_cap = 4096;

  std::string buffer;
  std::size_t arrived = 0;
  std::optional<HeadParser> head;
  std::optional<BodyParser> body;
  Request req;
  for (int requests = 0; requests < 64;) {
    if (!head && !body) {
      head.emplace();
      start_head(*head, limits);
    }
    Fed fed;
    if (!buffer.empty()) fed = body ? put_body(*body, buffer) : put_head(*head, buffer);
    buffer.erase(0, fed.used);
    if (fed.refused) {
      if (!answerable(fed.refused)) std::abort();
      return 0;  // the connection ends after a refusal
    }
    if (fed.done && head) {
      if (const int refused = head_to_request(*head, limits, req)) {
        if (!answerable(refused)) std::abort();
        return 0;
      }
      const auto length = head->content_length();
      if (head->chunked() || (length && *length > 0)) {
        if (length && *length > body_cap) return 0;  // refused before the body is read
        body.emplace(std::move(*head), limits);
        head.reset();
        body->body_limit(body_cap);
        body->eager(true);
        continue;
      }
      head.reset();
      ++requests;
      continue;
    }
    if (fed.done && body) {
      const std::string got = body->get().body().take();
      if (got.size() > body_cap) std::abort();
      body.reset();
      ++requests;
      continue;
    }
    if (arrived == input.size()) return 0;  // the client stopped sending
    const std::size_t n = std::min(piece, input.size() - arrived);
    buffer.append(input.substr(arrived, n));
    arrived += n;
  }
  return 0;
}
