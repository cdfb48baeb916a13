/*
 * Buffers bytes across reads and cuts them into lines that keep their ends; an unfinished tail
 * waits for later bytes or for finish.
 */
#include "platform/lines.hpp"

namespace werkkalk::desktop {

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < pending_.size()) {
    auto end = pending_.find('\n', start);
    // A CR ends a line only where no LF follows it, so "a\rb\n" gives one line.
    if (end == std::string::npos) end = pending_.find('\r', start);
    if (end == std::string::npos) break;
    lines.emplace_back(pending_, start, end + 1 - start);
    start = end + 1;
  }
  pending_.erase(0, start);
  return lines;
}

std::vector<std::string> LineSplitter::finish() {
  std::vector<std::string> lines;
  if (!pending_.empty()) lines.push_back(std::move(pending_));
  pending_.clear();
  return lines;
}

}  // namespace werkkalk::desktop
