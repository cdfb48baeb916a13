#include "http/transport/readers.hpp"

#include <algorithm>

namespace werkkalk::http::transport {

namespace {

constexpr int PAUSE_FACTOR = 4;
// More than a client's receive window can hold (net.core.rmem_max, doubled by the kernel, is
// 416 KiB unless raised): what leaves a socket beyond it went to a client that reads.
constexpr std::size_t WINDOW_AT_MOST = 512 * 1024;

}  // namespace

ReaderProgress ReaderProgress::fill(Clock::time_point now, std::size_t from) {
  ReaderProgress p;
  p.filled = p.took = p.looked = now;
  p.from = from;
  return p;
}

void ReaderProgress::saw(std::size_t gone_now, Clock::time_point now, Clock::duration first_take,
                         Clock::duration grace) {
  if (gone_at_fill == UNSEEN) {
    gone_at_fill = gone_now;
    // Of this answer, taken before the socket ever filled more than any window holds: a reader,
    // paused now.
    took_any = gone_now > from + WINDOW_AT_MOST;
  }
  if (!based) {
    // Right after the socket filled, bytes still go while the client's window settles (delayed
    // acknowledgements open it some 40 ms later), whether or not it reads: no sign of reading,
    // unless more than any window holds has gone. The first look once `first_take` has passed
    // is the base its reads are seen against.
    if (gone_now > gone_at_fill + WINDOW_AT_MOST && !took_any) {
      took_any = true;
      took = looked;  // some time since the look before this one
    }
    gone = std::max(gone, gone_now);
    looked = now;
    if (now - filled < first_take && !took_any) return;
    based = true;
    based_at = now;
    // What it took before its socket filled, its window settled: a slow reader empties that
    // before its next bytes leave.
    const std::size_t window = std::min(gone - std::min(gone, from), WINDOW_AT_MOST);
    const auto at_slow_rate = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(window) / static_cast<double>(SLOW_READ_RATE)));
    first_window = std::min(at_slow_rate, std::max(grace, first_take));
  } else if (gone_now > gone) {
    gone = gone_now;
    // The bytes left after the look before this one, maybe long before this one: a client that
    // has stopped reading still receives what its window holds right after its last read.
    gap = std::max(gap, std::max(looked, took) - took);
    took = std::max(looked, took);
    took_any = true;
  }
  looked = now;
  judged = judged || took_any || (now - based_at >= first_take && now - filled >= first_window);
}

Reader judge(const ReaderProgress& p, ReaderProgress::Clock::time_point now, const Limits& limits) {
  if (now - p.took >= limits.body_timeout) return Reader::TimedOut;
  if (!p.judged) return Reader::Unjudged;
  if (!p.took_any) return Reader::NeverTook;
  const auto pause = std::max<ReaderProgress::Clock::duration>(limits.slow_reader_grace, PAUSE_FACTOR * p.gap);
  return now - p.took >= pause ? Reader::Paused : Reader::Reading;
}

}  // namespace werkkalk::http::transport
