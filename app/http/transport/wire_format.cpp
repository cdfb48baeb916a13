#include "http/transport/wire_format.hpp"

#include <algorithm>
#include <boost/beast/http/status.hpp>

namespace werkkalk::http::transport {

void BodyBytes::append(const char* data, std::size_t n) {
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

std::string BodyBytes::take() {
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

void answer_head(std::string& h, const Response& r, std::size_t body_size, bool keep, bool http10) {
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
  h.clear();
  h += "HTTP/1.1 ";
  h += std::to_string(r.status);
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
    h += std::to_string(body_size);
    h += "\r\n";
  }
  if (!keep) {
    h += "connection: close\r\n";
  } else if (http10) {
    h += "connection: keep-alive\r\n";
  }
  h += "\r\n";
}

}  // namespace werkkalk::http::transport
