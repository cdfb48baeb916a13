#pragma once
// Splits a child's output stream into lines that keep their line ends.
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::desktop {

/// A line ends after the first LF of the bytes read so far; where they hold no LF but a CR,
/// after that CR. Whatever is left at the end of the stream comes without a line end.
class LineSplitter {
 public:
  /// Adds one read's bytes and gives the lines they complete.
  std::vector<std::string> feed(std::string_view bytes);
  /// The end of the stream: the unfinished rest, if any.
  std::vector<std::string> finish();

 private:
  std::string pending_;
};

}  // namespace werkkalk::desktop
