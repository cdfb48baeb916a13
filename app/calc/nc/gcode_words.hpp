#pragma once
// The address words of an ISO block ("G1", "X-.5", "F1200."), read one way for the program
// check and the cycle-time estimate. Works on a line already upper-cased and cleared of comments.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "calc/nc/nc_text.hpp"

namespace werkkalk::gcode_words {

struct Word {
  char letter;                  // A-Z
  std::string_view number;      // as written after the letter (and any "="), sign included
  std::optional<double> value;  // none when past the double range
  std::size_t start, end;       // the word's place in the line, letter to last digit or point
};

/// What may stand between a letter and its number.
enum class Spacing {
  adjacent,  // nothing: "X10"; "X 10" holds no word
  spaced,    // white space and one "=" as well: "X 10", SINUMERIK's "X=40"
};

/// Walks the words of a line: a letter A-Z, what `spacing` allows, an optional sign, then
/// digits[.[digits]] or .digits. A letter without a number is no word; anything else between
/// words is passed over (the check reports it from the gaps between start and end).
class WordReader {
 public:
  WordReader(std::string_view line, Spacing spacing) : s_(line), spacing_(spacing) {}

  /// The next word, or false at the end of the line.
  bool next(Word& w) {
    const std::size_t n = s_.size();
    while (i_ < n) {
      const std::size_t at = i_;
      if (!nc_text::is_upper_letter(s_[at])) {
        ++i_;
        continue;
      }
      std::size_t j = at + 1;
      if (spacing_ == Spacing::spaced) {
        while (j < n) {
          const auto len = nc_text::space_len(s_, j);
          if (len == 0) break;
          j += len;
        }
        if (j < n && s_[j] == '=') ++j;
      }
      const std::size_t num_start = j;
      if (j < n && (s_[j] == '+' || s_[j] == '-')) ++j;
      const std::size_t d0 = j;
      j = nc_text::number_end(s_, d0, true, true);
      if (j == d0) {
        ++i_;
        continue;
      }
      const auto number = s_.substr(num_start, j - num_start);
      w = {s_[at], number, nc_text::decimal_value(number), at, j};
      i_ = j;
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  Spacing spacing_;
  std::size_t i_ = 0;
};

/// All words of a line, in order.
std::vector<Word> words_of(std::string_view line, Spacing spacing);

}  // namespace werkkalk::gcode_words
