#pragma once
// A connection ended while its answer had not all gone out: why, and how far the answer got.
// Every one is written to the server's log (Server::when_cut), so that a client's reset can be
// told from the server's side.
#include <cstddef>
#include <string>

namespace werkkalk::http {

enum class CutReason : unsigned char {
  Budget,       // its client took nothing (or paused) while the unsent bytes were over their budget
  SendTimeout,  // its client took nothing for the body time-out
  Idle,         // answered and waiting for the next request; the socket still held answer bytes
  Eviction,     // it made room for a new connection under a full connection bound
  ClientGone,   // the client reset or closed the connection
  Failed,       // a handler of the connection failed
  Stop,         // the server stops
};

struct Cut {
  CutReason reason = CutReason::Budget;
  std::string client;      // its address
  std::size_t sent = 0;    // bytes of the answer (head and body) that have left the socket
  std::size_t left = 0;    // bytes of it that never reached the client
};

// The reason's name in the log ("budget", "send time-out", …).
const char* reason_name(CutReason r);
// The log line: "WARNING: Antwort an 127.0.0.1 abgebrochen (budget): 1200000 Bytes gesendet, 3400000 offen".
std::string log_line(const Cut& c);

}  // namespace werkkalk::http
