/*
 * Turns the bytes read from a socket into a Request, and a Response into the bytes of its head. A
 * request's head is parsed by a HeadParser: start_head first, then put_head until it is done.
 * head_to_request checks the head and copies it out, and the parser is then moved into a
 * BodyParser. put_body feeds that parser, passing chunked bodies piece by piece so the last
 * chunk's trailer stays within the header bounds the head left unused. BodyBytes gathers the body,
 * and every refusal comes back as an HTTP status.
 */
#include "http/transport/wire_format.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <exception>
#include <limits>
#include <stdexcept>

namespace werkkalk::http::transport {

namespace asio = boost::asio;

void start_head(HeadParser& p, const Limits& l) {
  // No body limit yet (boost::none would refuse every body): the route's cap comes with the header.
  p.body_limit(std::numeric_limits<std::uint64_t>::max());
  // This only bounds what the parser holds; the exact URI, field-count and byte checks follow in
  // head_to_request. For example, max_uri 8000 and max_header_bytes 16000 give 25024, unless
  // HEADER_PARSER_LIMIT is lower.
  p.header_limit(static_cast<std::uint32_t>(std::min(l.max_uri + l.max_header_bytes + 1024, HEADER_PARSER_LIMIT)));
}

Fed put_head(HeadParser& p, std::string_view bytes) {
  Fed fed;
  try {
    beast::error_code ec;
    // fed.used counts the bytes consumed; the caller keeps the rest for the next call or for the
    // body.
    fed.used = p.put(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec == bhttp::error::header_limit) {
      // The parser takes the request line as soon as it is whole: none yet, and it is too long.
      fed.refused = p.get().target().empty() ? 414 : 431;
    } else if (ec && ec != bhttp::error::need_more) {
      fed.refused = 400;
    } else {
      fed.done = p.is_header_done();
    }
  } catch (const std::length_error&) {
    fed.refused = 431;  // a field beyond what the parser holds
  } catch (const std::exception&) {
    fed.refused = 400;
  }
  return fed;
}

// Returns 0 when `out` was filled, otherwise the status to refuse with; `out` is left untouched on
// refusal.
int head_to_request(const HeadParser& p, const Limits& l, Request& out) {
  try {
    const auto& h = p.get();
    const std::string_view target(h.target().data(), h.target().size());
    if (target.size() > l.max_uri) return 414;
    // A request carrying any of these fields more than once is refused.
    for (const auto once : {bhttp::field::host, bhttp::field::origin, bhttp::field::authorization})
      if (h.count(once) > 1) return 400;
    Headers headers;
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (const auto& field : h) {
      const auto name = field.name_string();
      const auto value = field.value();
      // This is the same measure BodyParser uses, so the trailer gets exactly the budget the head
      // left.
      bytes += field_bytes(name.size(), value.size());
      if (++count > l.max_header_count || bytes > l.max_header_bytes) return 431;
      headers.add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
    }
    // Chunked is the one transfer coding we take; anything else cannot be framed safely.
    if (const std::string* te = headers.get("transfer-encoding");
        te && (!p.chunked() || !iequals(*te, "chunked") || headers.all("transfer-encoding").size() != 1))
      return 400;
    const auto method = h.method_string();
    out = Request::make(std::string(method.data(), method.size()), target, std::move(headers));
    return 0;
  } catch (const std::exception&) {
    return 400;
  }
}

// The trailer may use only what the head left of the bounds. For example, max_header_bytes 8000
// with a 6500-byte head leaves 1500 bytes, and a head over the bound leaves 0.
BodyParser::BodyParser(HeadParser&& head, const Limits& l)
    : bhttp::request_parser<BlockBody>(std::move(head)),
      on_chunk_([this](std::uint64_t size, beast::string_view, beast::error_code&) {
        // A size of 0 is the last chunk, which next_piece handles itself. Any other size marks
        // that many data bytes to pass straight through, with after_data_ making the next line
        // start with a CRLF.
        if (size == 0) return;
        chunk_left_ = size;
        after_data_ = true;
      }) {
  std::size_t bytes = 0;
  std::size_t count = 0;
  for (const auto& field : get()) {
    bytes += field_bytes(field.name_string().size(), field.value().size());
    ++count;
  }
  const std::size_t bound = std::min(l.max_header_bytes, HEADER_PARSER_LIMIT);
  trailer_bytes_ = bound - std::min(bound, bytes);
  trailer_fields_ = l.max_header_count - std::min(l.max_header_count, count);
  on_chunk_header(on_chunk_);
}

BodyParser::Piece BodyParser::give(std::size_t n) {
  // Resets the scan state so the next line is searched from its start.
  held_ = Held{};
  return {n, 0};
}

// Returns how many bytes of `rest` may go to Beast, a status to refuse with, or nothing yet (give
// 0) when more bytes are needed. An ordinary size line is given whole once its CRLF has arrived.
BodyParser::Piece BodyParser::next_piece(std::string_view rest) {
  if (chunk_left_ > 0) return give(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, rest.size())));
  constexpr std::size_t npos = std::string_view::npos;
  // After a chunk's data its CRLF, then the next chunk's line.
  const std::size_t from = after_data_ ? 2 : 0;
  // A lone '\r' passes this check and waits for its '\n'.
  if (from > 0 && (rest[0] != '\r' || (rest.size() > 1 && rest[1] != '\n'))) return {0, 400};
  if (held_.line_end == npos) {
    const std::size_t end = rest.find("\r\n", std::max(from, held_.looked));
    if (end == npos) {
      if (rest.size() > from + CHUNK_LINE_LIMIT + 1) return {0, 400};
      // Resumes the search here next time, one byte back, since a trailing '\r' may begin the
      // CRLF.
      held_.looked = std::max(from, rest.size() - 1);
      return {};
    }
    if (end - from > CHUNK_LINE_LIMIT) return {0, 400};
    // The last chunk is a size of zeros; any other line goes to Beast to judge.
    const std::string_view line = rest.substr(from, end - from);
    const std::size_t digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
    // "1a" and "" go to Beast as they are, while "000" or "0;ext" (only zeros before the first
    // other character) become the last chunk.
    if (digits == 0 || line.substr(0, digits).find_first_not_of('0') != npos) return give(end + 2);
    held_.line_end = end;
    held_.line = held_.looked = end + 2;
  }
  // The last chunk: held until an empty line ends its trailer.
  const std::size_t trailer = held_.line_end + 2;
  for (;;) {
    const std::size_t end = rest.find("\r\n", held_.looked);
    if (end == npos) break;
    // An empty line ends the trailer, so everything up to and including it goes to Beast at once.
    if (end == held_.line) return give(end + 2);
    held_.line = held_.looked = end + 2;
    // Bytes are counted from the trailer's start, CRLFs included.
    if (++held_.fields > trailer_fields_ || held_.line - trailer > trailer_bytes_) return {0, 431};
  }
  // A line under way already beyond the bound (the last byte may begin the empty line).
  if (rest.size() - trailer > trailer_bytes_ + 1) return {0, 431};
  held_.looked = std::max(held_.line, rest.size() - 1);
  return {};
}

Fed put_body(BodyParser& p, std::string_view bytes) {
  Fed fed;
  try {
    // Each pass gives at most one piece, which keeps chunk_left_ in step with what Beast took.
    while (fed.used < bytes.size() && !p.is_done()) {
      const std::string_view rest = bytes.substr(fed.used);
      std::size_t give = rest.size();
      if (p.chunked()) {
        const BodyParser::Piece piece = p.next_piece(rest);
        if (piece.refused) {
          fed.refused = piece.refused;
          return fed;
        }
        if (piece.give == 0) break;
        give = piece.give;
      }
      // This is read before put, because put may reach a chunk line whose callback sets
      // chunk_left_ anew.
      const bool data = p.chunk_left_ > 0;
      beast::error_code ec;
      const std::size_t n = p.put(asio::buffer(rest.data(), give), ec);
      fed.used += n;
      if (data) p.chunk_left_ -= std::min<std::uint64_t>(n, p.chunk_left_);
      if (ec == bhttp::error::need_more) break;
      if (ec) {
        fed.refused = ec == bhttp::error::body_limit ? 413 : 400;
        return fed;
      }
      // Stops rather than loop when the parser takes nothing.
      if (n == 0) break;
    }
    fed.done = p.is_done();
  } catch (const std::length_error&) {
    fed.refused = 431;  // a trailer field beyond what the parser holds
  } catch (const std::exception&) {
    fed.refused = 400;
  }
  return fed;
}

// A known length goes into one string. Otherwise blocks are used (the first 16 KiB, then BLOCK),
// each filled to capacity, so bytes already held are never moved as the body grows.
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
  // Several blocks are joined into one string, each freed as soon as it is copied.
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

// The response's own content-length, connection and transfer-encoding lines are dropped and
// written from `body_size` and `keep` instead. For example, status 304 gets no content-length, and
// keep-alive is named only for HTTP/1.0 clients, whose default is to close.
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
