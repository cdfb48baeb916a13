#pragma once
// NC number words: the shortest decimal text of a value rounded to the writer's decimals.
// One place for every NC writer, so "0" vs "-0" and trailing points are decided once.
#include <cstdint>
#include <string>

namespace werkkalk::ncwords {

struct Style {
  int decimals = 4;                 // rounding of the word (correctly rounded from the double)
  bool keep_negative_zero = false;  // a negative value that rounds to zero stays "-0"
  bool trailing_point = false;      // whole numbers keep a point: "10.", "-0."
};

/// The value with `style.decimals` decimals, trailing zeros and then a trailing point removed;
/// a value that rounds to zero is "0" (or "-0" when kept). "nan"/"inf" pass through; callers
/// refuse non-finite input before writing. Never fails.
std::string word(double x, const Style& style);

/// The common word: 4 decimals, never "-0", no trailing point (12.30 -> "12.3", -5 -> "-5").
std::string word(double x);

/// Signed word for plain-text coordinates: "+0" for zero, "+50", "-2.5".
std::string signed_word(double x);

/// Signed word with `decimals` places (Heidenhain mill coordinates use 3): "+5", "-12.5", "+0".
std::string signed_word(double x, int decimals);

/// Signed word in `style`: "+" for values >= 0 (negative zero included); a negative value that
/// rounds to zero is "+0" unless `style.keep_negative_zero` keeps it "-0". Never fails.
std::string signed_word(double x, const Style& style);

/// Two address words of common words: pair('X', 10, 'Y', -2.5) gives "X10 Y-2.5".
std::string pair(char a, double u, char b, double v);

/// Two address words of signed words for plain text: "X+10 Y-2.5".
std::string signed_pair(char a, double u, char b, double v);

/// ISO (Fanuc-style) length, angle or feed word: the common word with `decimals` places and a
/// point on a whole value ("50.", "-10.", "0."), since those controls read a word without one in
/// their least input increment (X50 = 0.05 mm). Counts and codes take int_word instead.
std::string iso_word(double x, int decimals = 4);

/// Two ISO address words: iso_pair('X', 50, 'Y', 0) gives "X50. Y0.".
std::string iso_pair(char a, double u, char b, double v, int decimals = 4);

/// Integer part (toward zero) in plain digits, for speed and count words. Throws ValueError
/// for non-finite or out-of-range values instead of undefined behaviour.
std::string int_word(double x);

/// Whole number zero-padded to at least `width` digits: tool words "T01", "H01".
std::string padded_int_word(std::int64_t n, int width);

}  // namespace werkkalk::ncwords
