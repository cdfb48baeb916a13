#pragma once
// The address words of an ISO block ("G1", "X-.5", "F1200."): the one reader of NC words for the
// backplot, the program check, the cycle-time estimate and the block explainer. They read the
// same numbers; where they differ (what may stand between letter and number, whether the line is
// upper-cased already) is a named option of the grammar, so that "X.5" is 0.5 for all of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "calc/nc/nc_text.hpp"

namespace werkkalk::gcode_words {

struct Word {
  char letter;                  // A-Z
  std::string_view number;      // as written after the letter (and any "="), sign included
  std::optional<double> value;  // none when past the double range
  std::size_t start, end;       // byte offsets of the word in the line, letter to last digit or point
};

/// A word grammar: what may stand between a letter and its number. Every grammar reads an
/// optional sign and then digits[.[digits]] or .digits: "X10", "X10.", "X.5", "Z-.25".
struct Grammar {
  bool blanks = false;      // white space: "X 10"
  bool assign = false;      // then one "=": SINUMERIK's "X=40"
  bool lower_case = false;  // a-z count as A-Z (for a line that was not upper-cased)
};

/// The backplot: a controller's words as punched ("X 10" is none) and SINUMERIK's "X=40", which
/// moves the tool as "X40" does.
inline constexpr Grammar BACKPLOT{false, true, true};
/// The cycle-time estimate: the words as punched, on a line it upper-cased.
inline constexpr Grammar CYCLE_TIME{false, false, false};
/// The program check: blanks and "X=40" as well, so that nothing it can read is reported as
/// unreadable; on a line it upper-cased.
inline constexpr Grammar CHECK{true, true, false};
/// The block explainer: blanks between letter and number (hand-written "X 10"), either case.
inline constexpr Grammar EXPLAINER{true, false, true};

/// The code of a G or M word: the whole part of its value ("G43.4" is G43's family), none when
/// it is not finite or past any 64-bit code.
inline std::optional<long long> code_of(double v) {
  if (!(v > -9.0e18 && v < 9.0e18)) return std::nullopt;  // also refuses nan
  return static_cast<long long>(v);                       // truncates toward zero
}

/// A mill's drilling cycles: G73 and G81–G89 (on a lathe G74 and G76 are turning cycles).
inline bool drilling_cycle(long long g) { return g == 73 || (g >= 81 && g <= 89); }
/// The fixed cycles that work a hole at each position on a mill: the drilling cycles, left-hand
/// tapping G74 and fine boring G76.
inline bool fixed_cycle(long long g) { return g == 74 || g == 76 || drilling_cycle(g); }

namespace detail {
// Byte classes of the word scan: most bytes between the words are passed over by one look-up.
enum : std::uint8_t { UPPER = 1, LOWER = 2, ANY_LETTER = 3, STOP = 4 };
struct Classes {
  std::uint8_t v[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 256; ++c) {
      if (c >= 'A' && c <= 'Z') v[c] = UPPER;
      if (c >= 'a' && c <= 'z') v[c] = LOWER;
      if (c == '(' || c == ';' || c >= 0x80) v[c] = STOP;
    }
  }
};
inline constexpr Classes CLASS{};
inline constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace detail

/// Walks the words of a line: a letter, what the grammar allows, an optional sign, then a number.
/// A letter without a number is no word; anything else between words is passed over (the check
/// reports it from the gaps between start and end).
class WordReader {
 public:
  /// With `stop_at_comment`, a "(" or ";" or a byte outside ASCII ends the walk with stopped()
  /// set: a caller that reads the plain line first and removes comments or upper-cases the Unicode
  /// way only when it must.
  WordReader(std::string_view line, Grammar grammar, bool stop_at_comment = false)
      : s_(line), g_(grammar), stop_(stop_at_comment) {}

  /// The next word, or false at the end of the line (or where it stopped).
  bool next(Word& w) {
    const char* const b = s_.data();
    const char* const e = b + s_.size();
    const char* p = b + i_;
    while (p < e) {
      const auto c = static_cast<unsigned char>(*p);
      const std::uint8_t cls = detail::CLASS.v[c];
      if (!(cls & (g_.lower_case ? detail::ANY_LETTER : detail::UPPER))) {
        if (stop_ && (cls & detail::STOP)) {
          stopped_ = true;
          i_ = s_.size();
          return false;
        }
        ++p;
        continue;
      }
      const char* q = p + 1;
      if (g_.blanks) {
        while (q < e) {
          if (*q == ' ') {
            ++q;
            continue;
          }
          const auto len = nc_text::space_len(s_, static_cast<std::size_t>(q - b));
          if (len == 0) break;
          q += len;
        }
      }
      if (g_.assign && q < e && *q == '=') ++q;
      const char* const num = q;
      const bool negative = q < e && *q == '-';
      if (q < e && (*q == '+' || *q == '-')) ++q;
      // The digits make an integer mantissa while they are scanned, exact up to 15 digits;
      // longer numbers go through the general reader.
      const char* const d0 = q;
      std::uint64_t mantissa = 0;
      q = digits(q, e, mantissa);
      const auto whole = static_cast<std::size_t>(q - d0);
      std::size_t frac = 0;
      if (q < e && *q == '.' && (whole > 0 || (q + 1 < e && nc_text::is_digit(q[1])))) {
        const char* const f0 = ++q;
        q = digits(q, e, mantissa);
        frac = static_cast<std::size_t>(q - f0);
      }
      if (whole + frac == 0) {
        ++p;
        continue;
      }
      const std::string_view number(num, static_cast<std::size_t>(q - num));
      std::optional<double> v;
      if (whole + frac <= 15) {
        const double m = static_cast<double>(mantissa) / detail::POW10[frac];
        v = negative ? -m : m;
      } else {
        v = nc_text::decimal_value(number);
      }
      w = {static_cast<char>(c & 0xDF), number, v, static_cast<std::size_t>(p - b), static_cast<std::size_t>(q - b)};
      i_ = static_cast<std::size_t>(q - b);
      return true;
    }
    i_ = s_.size();
    return false;
  }

  /// Whether the walk ended at a comment or a byte outside ASCII (only with stop_at_comment).
  bool stopped() const { return stopped_; }

 private:
  static const char* digits(const char* q, const char* e, std::uint64_t& mantissa) {
    while (q < e && nc_text::is_digit(*q)) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    return q;
  }

  std::string_view s_;
  Grammar g_;
  bool stop_;
  bool stopped_ = false;
  std::size_t i_ = 0;
};

/// All words of a line, in order.
std::vector<Word> words_of(std::string_view line, Grammar grammar);

}  // namespace werkkalk::gcode_words
