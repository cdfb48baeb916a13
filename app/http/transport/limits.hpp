#pragma once
// What the transport allows a connection: request caps, time-outs and minimum rates, and the
// bounds on connections and on answer bytes waiting for their clients.
#include <chrono>
#include <cstddef>

namespace werkkalk::http {

/// What the transport allows a connection.
struct Limits {
  /// The body cap of a request whose route sets none (App::body_cap). A route's own cap holds
  /// instead, smaller for most uploads, larger for a STEP text sent as a form, and is refused with
  /// the route's own 413 text; a body is refused as it arrives, once it passes its cap.
  std::size_t max_body = 16'000'000;
  /// The request target (414 beyond).
  std::size_t max_uri = 8192;
  /// The header fields together, and in number; a chunked body's trailer counts with them. With
  /// the request line, the parser takes at most 65,000 bytes of a header however these are set
  /// (transport::HEADER_PARSER_LIMIT), below the 65,535 that one field can hold; beyond either the
  /// answer is 431.
  std::size_t max_header_bytes = 48 * 1024;
  std::size_t max_header_count = 100;
  /// A request's header must be complete this long after its first byte arrived.
  std::chrono::milliseconds header_timeout{10'000};
  /// A connection without a request in progress is closed after this long.
  std::chrono::milliseconds idle_timeout{30'000};
  /// A body that stops arriving, or an answer the client stops taking, ends the connection.
  std::chrono::milliseconds body_timeout{30'000};
  /// A body must arrive at this many bytes a second on average once `body_grace` has passed
  /// since its start, and whole within `body_deadline`: one that trickles is cut.
  std::size_t body_min_rate = 1024;
  std::chrono::milliseconds body_grace{10'000};
  std::chrono::milliseconds body_deadline{120'000};
  /// Open connections from one client address; a connection beyond it is closed at once.
  std::size_t max_connections_per_client = 256;
  /// Open connections over all addresses (any program may connect from all of 127.0.0.0/8);
  /// each I/O thread keeps to its share. A new connection beyond it takes the place of the one
  /// that has waited longest for its next request; when none is waiting, of the one that has
  /// made least progress for longest (a header not complete, a body at about the minimum rate);
  /// when every one is being answered or uploads at a good rate, it is closed at once.
  std::size_t max_connections = 4096;
  /// Answer bytes held for clients that have not taken them yet, over all connections; a body that
  /// several connections share (a kept answer, one computation for many asks) counts once and is
  /// judged by all its holders: while one still takes bytes, or the answer cache keeps the body,
  /// cutting the others frees nothing and none is cut for it; when every one is silent or paused
  /// they are cut together, as one answer would be. Only beyond the whole of it,
  /// and never the only answer held, is one cut. A client is judged by
  /// what leaves its socket (transport/readers.hpp): one that has taken nothing since its socket
  /// filled is judged 0.1 s later, or once its first window would have been taken at 32 KB/s
  /// (transport::SLOW_READ_RATE), within `slow_reader_grace` in any case, and of those the
  /// newest are cut first, as a slow reader's reads show only when its window opens again,
  /// seconds apart. One that took bytes within `slow_reader_grace` (a few seconds) is never cut;
  /// after that, only when a newer answer needs the room and it has also taken nothing for four
  /// times the longest wait it has shown. Otherwise a pause is judged by `body_timeout` alone,
  /// which every byte that leaves restarts. A cut answer ends with a reset, so its client sees it
  /// fail.
  std::size_t unsent_budget = 64u << 20;
  std::chrono::milliseconds slow_reader_grace{5'000};
  /// The I/O threads, the handler pool, and the bound on heavy answers being made at once, which
  /// a heavy answer waits for (transport/lanes.hpp); 0: as many as the cores, at least 4.
  unsigned threads = 0;
};

}  // namespace werkkalk::http
