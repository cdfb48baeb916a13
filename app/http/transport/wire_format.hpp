#pragma once
// The transport's framing on the wire: a request read from its bytes (header into a request,
// then its body, where Beast parses it into), and the head written before an answer's body.
// Reading never throws: whatever the parser raises refuses the request instead.
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "http/transport/limits.hpp"

namespace werkkalk::http::transport {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// A request body. A Content-Length body goes into one string reserved once; a chunked body
// goes into blocks while it arrives (no copies of what came before) and is joined at the end,
// each block freed as it is copied, so a body costs its size and one block (bench/http_vs_nginx.sh
// prints the resident memory while a 300 MB chunked body arrives).
struct BodyBytes {
  static constexpr std::size_t BLOCK = 1 << 20;
  std::string whole;
  std::vector<std::string> blocks;
  bool known_length = false;

  void append(const char* data, std::size_t n);
  // The whole body; the blocks are freed as they are joined.
  std::string take();
};

// The Beast body type that reads into BodyBytes.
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

// The most a request's header may hold, its request line included. Below what one field of the
// parser can hold (65,535 bytes; it throws beyond that), so no field reaches that far.
inline constexpr std::size_t HEADER_PARSER_LIMIT = 65'000;
// The most a chunk's line (its size and extensions) may hold; the parser itself has no bound.
inline constexpr std::size_t CHUNK_LINE_LIMIT = 8 * 1024;

// What feeding bytes to a parser came to.
struct Fed {
  std::size_t used = 0;  // bytes the parser took; the rest stays for the next feed
  bool done = false;     // the header (or the body) is complete
  int refused = 0;       // else, when not 0, the status that refuses the request
};

// What a header field counts against the header's byte bound, a trailer's as well.
inline std::size_t field_bytes(std::size_t name, std::size_t value) { return name + value + 4; }

// The parser of a request's body, carrying on from its header's. A chunked body is handed to
// Beast a piece at a time: a chunk's data, the next chunk's line once it is whole and within
// CHUNK_LINE_LIMIT, and the last chunk only together with its whole trailer, whose fields count
// against the header's bounds (Beast bounds neither, and Boost 1.74 asserts when it has the last
// chunk's line and a trailer comes in pieces).
class BodyParser : public bhttp::request_parser<BlockBody> {
 public:
  BodyParser(HeadParser&& head, const Limits& l);

 private:
  friend Fed put_body(BodyParser& p, std::string_view bytes);
  // How much of `rest` (what Beast has not taken) to hand it next; nothing to wait for more.
  struct Piece {
    std::size_t give = 0;
    int refused = 0;
  };
  Piece next_piece(std::string_view rest);
  Piece give(std::size_t n);

  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> on_chunk_;
  std::uint64_t chunk_left_ = 0;  // of the chunk begun, data Beast has not taken
  bool after_data_ = false;       // a chunk with data came: the next line follows its CRLF
  std::size_t trailer_bytes_;     // what the header left of its bounds for a trailer
  std::size_t trailer_fields_;
  // Bytes held at a chunk's line: how far they have been searched for line ends, the chunk
  // line's end once found, and of a last chunk's trailer the line begun and the lines complete.
  struct Held {
    std::size_t looked = 0;
    std::size_t line_end = std::string_view::npos;
    std::size_t line = 0;
    std::size_t fields = 0;
  } held_;
};

// A parser for the next request's header under `l`. Its body cap is set once the route is known.
void start_head(HeadParser& p, const Limits& l);

// Feeds the header bytes not yet taken. Refusals: 414 for a request line too long, 431 for a
// header too large, 400 for anything malformed.
Fed put_head(HeadParser& p, std::string_view bytes);

// The request a complete header makes, without its body: 0, or the status that refuses it (414
// for a target too long, 431 for too many or too large headers, 400 for a transfer coding other
// than chunked alone, and for more than one Host, Origin or Authorization: a proxy that adds its
// own would otherwise be judged by the client's).
int head_to_request(const HeadParser& p, const Limits& l, Request& out);

// Feeds body bytes. Refusals: 413 for a body above the parser's body limit, 431 for a trailer
// beyond the header's bounds, 400 for a malformed body or a chunk line beyond CHUNK_LINE_LIMIT.
Fed put_body(BodyParser& p, std::string_view bytes);

// The head of an answer into `h`: status line and headers, with our own Content-Length and the
// headers every answer carries. `keep` says whether the connection stays open.
void answer_head(std::string& h, const Response& r, std::size_t body_size, bool keep, bool http10);

}  // namespace werkkalk::http::transport
