#pragma once
// Finding the translation of the text inside a fragment of a page or a value: what the page,
// value and language files share below the public calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace werkkalk::i18n {

// A translation found in a fragment: its bytes [begin, end) give way to text().
class Replacement {
 public:
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text() const { return made_ ? std::string_view(owned_) : table_; }
  void set(std::string_view table_text) {
    table_ = table_text;
    made_ = false;
  }
  void set(std::string made) {
    owned_ = std::move(made);
    made_ = true;
  }

 private:
  std::string_view table_;
  std::string owned_;  // a text made for this fragment (decoded look-up, pattern rule)
  bool made_ = false;
};

// What names a text in a language in the memos (with the text kept to verify a hit).
std::uint64_t text_print(int li, std::string_view text);

// The fragment's trimmed content translated, surrounding white space kept: the whole content,
// else a contour-solver message, else the content without the non-word characters at its ends.
// A translation taken from the memo stays valid until the next call.
bool find_translation(std::string_view fragment, int li, Replacement& r);

// translate_text below German, by language index.
std::string translate_text_in(std::string_view text, int li);

// The calling thread's text memo: the bytes it holds as counted, and its bound.
std::size_t text_memo_bytes();
std::size_t text_memo_bound();

}  // namespace werkkalk::i18n
