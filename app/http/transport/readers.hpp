#pragma once
// How a client takes an answer its socket could not take at once, seen from what leaves that
// socket, and the one rule that judges it (judge): a pure function of that record and the clock.
#include <chrono>
#include <cstddef>
#include <limits>

#include "http/transport/limits.hpp"

namespace werkkalk::http::transport {

// How long after its socket filled the bytes leaving it are no sign of reading (the client's
// window still settles), and how long after that a client that took nothing counts, over the
// unsent budget, as one that does not read.
inline constexpr auto FIRST_TAKE = std::chrono::milliseconds(100);
// A slow but ordinary reader, in bytes a second: a client that took nothing is judged no sooner
// than it would have taken its first window (what its socket took before it filled) at this rate.
inline constexpr std::size_t SLOW_READ_RATE = 32'000;

// One answer's client as its looks at the socket saw it. A client's reads show only when its
// window opens again, which for a slow reader on loopback may be seconds apart, so the longest
// such wait it has shown is kept as well.
struct ReaderProgress {
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t UNSEEN = std::numeric_limits<std::size_t>::max();

  Clock::time_point filled;   // when the socket first filled
  Clock::time_point took;     // when bytes were last seen leaving it (`filled` before)
  Clock::time_point looked;   // the last look
  Clock::time_point based_at;  // when `gone` became the base its reads are seen against
  Clock::duration gap{};      // the longest wait for bytes to leave so far, from `filled` on
  Clock::duration first_window{};  // how long its first window takes at SLOW_READ_RATE
  // Bytes handed to the socket over the connection's life: where this answer began, what had gone
  // when the socket filled (UNSEEN before the first look) and at the last look. The end of an
  // answer before it may still wait in the socket, and its leaving shows the client reading.
  std::size_t from = 0;
  std::size_t gone_at_fill = UNSEEN;
  std::size_t gone = 0;
  bool took_any = false;  // bytes have left since the socket filled
  bool based = false;
  bool judged = false;    // seen long enough to be judged (FIRST_TAKE)

  // The socket of an answer whose bytes begin at `from` filled at `now`.
  static ReaderProgress fill(Clock::time_point now, std::size_t from);
  // A look at `now` found `gone` bytes gone from the socket over the connection's life.
  // `first_take`: FIRST_TAKE, or less under a shorter grace; `grace`: the longest a client that
  // took nothing waits to be judged, however large its first window.
  void saw(std::size_t gone_now, Clock::time_point now, Clock::duration first_take, Clock::duration grace = {});
};

// What a client is, by its progress.
enum class Reader : unsigned char {
  Unjudged,   // its socket filled too short a while ago to tell
  Reading,    // took bytes lately: never cut for room
  Paused,     // took bytes, but none for long: cut when a newer answer needs the room
  NeverTook,  // took nothing since its socket filled: over the budget, the newest are cut first
  TimedOut,   // took nothing for the time-out: its connection ends
};

// The rule. A client that took nothing for `body_timeout` has timed out. One that took bytes is
// reading while it took some within `slow_reader_grace` (a few seconds) and within PAUSE_FACTOR
// times the longest wait it has shown (the window opens by larger steps after the first, so the
// next wait of a steady reader may be twice as long); after that it has paused.
Reader judge(const ReaderProgress& p, ReaderProgress::Clock::time_point now, const Limits& limits);

}  // namespace werkkalk::http::transport
