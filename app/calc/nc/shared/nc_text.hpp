#pragma once
// Room shared/, helpers all NC rooms use: program text lines and words, the one number reader, NC number words.
// Uses no other room; only calc/common/.

// Line and word helpers shared by the readers of NC program text. They work on UTF-8 bytes
// without copying where they can: the parser has to keep pace with merely splitting a
// million-line program, so the common ASCII case never allocates.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/text.hpp"

namespace werkkalk::nc_text {

namespace detail {
// Bytes that may start a line boundary: the ASCII breaks and the lead bytes of NEL (C2 85)
// and LS/PS (E2 80 A8/A9).
struct LeadTable {
  bool v[256] = {};
  constexpr LeadTable() {
    for (int c = 0; c < 256; ++c) v[c] = (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0xC2 || c == 0xE2;
  }
};
inline constexpr LeadTable LEAD;

// Length of the line boundary at s[i], 0 when there is none.
inline std::size_t boundary_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\r') return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
  if (c < 0x80) return 1;
  if (c == 0xC2) return (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) ? 2 : 0;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto t = static_cast<unsigned char>(s[i + 2]);
    if (t == 0xA8 || t == 0xA9) return 3;
  }
  return 0;
}

// First position from i on that holds a control byte or a byte outside ASCII, the only bytes
// that can start a line boundary; s.size() when there is none. Eight bytes at a time: a byte
// below 0x20 borrows in the subtraction, one from 0x80 has its top bit set, and the lowest
// marked byte is always a true one (a borrow only marks bytes above it). BM_SplitLines against
// BM_SplitLinesPlain in bench/text_scan.cpp shows the gain.
inline std::size_t next_candidate(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const std::uint64_t marked = ((w - 0x2020202020202020ull) | w) & 0x8080808080808080ull;
      if (marked != 0) return i + static_cast<std::size_t>(std::countr_zero(marked) / 8);
    }
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80) return i;
  }
  return n;
}
}  // namespace detail

/// Walks the lines of a text as split_lines cuts them, without building a list.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  /// The next line, or false at the end.
  bool next(std::string_view& line) {
    const std::size_t n = text_.size();
    if (pos_ >= n) return false;
    const std::size_t start = pos_;
    for (std::size_t i = pos_; i < n; ++i) {
      i = detail::next_candidate(text_, i);
      if (i >= n) break;
      if (!detail::LEAD.v[static_cast<unsigned char>(text_[i])]) continue;
      const std::size_t len = detail::boundary_at(text_, i);
      if (len == 0) continue;
      line = text_.substr(start, i - start);
      pos_ = i + len;
      return true;
    }
    line = text_.substr(start);
    pos_ = n;
    return true;
  }
  /// Where the next line starts, to come back to it with seek().
  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

/// Lines as Python's str.splitlines() cuts them: LF, CR LF, CR, VT, FF, FS, GS, RS, NEL,
/// LS and PS end a line; a final line break adds no empty line. Views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// How many lines `s` holds: a last line without "\n" counts, an empty text has none.
std::size_t line_count(std::string_view s);
/// The whole lines of `code` within its first `limit` bytes; the first line cut there when it is longer.
std::string_view head_lines(std::string_view code, std::size_t limit);

/// Lines as the comparison and the explainer cut them: CR LF and CR become LF, split at every
/// LF; a final line break leaves an empty last line, an empty text is one empty line.
std::vector<std::string_view> split_lf(std::string_view text);

/// Buffers from this size on are worth mapping ahead (see prefault).
inline constexpr std::size_t PREFAULT_WORTH_IT = std::size_t{8} << 20;

/// Maps the pages of a large, not yet touched buffer ahead of its use, a few megabytes per call,
/// until all are mapped or `stop` is set. The kernel clears every new page: for the hundred
/// megabytes of a million segments that costs as much as reading the program, so the reader
/// has it done on another core while it reads. Huge pages would cost less, but waiting for the
/// kernel to free one made single runs twice as slow. Does nothing for small buffers or where
/// the system cannot do it.
void prefault(const void* data, std::size_t bytes, const std::atomic<bool>& stop);

/// Byte length of the Unicode white-space character at s[pos], 0 when there is none.
std::size_t space_len(std::string_view s, std::size_t pos);

/// strip() for text whose ends are not ASCII.
std::string_view strip_unicode(std::string_view s);

/// str.strip(): Unicode white space off both ends, as a view into `s`.
inline std::string_view strip(std::string_view s) {
  while (!s.empty() && text::is_space_byte(s.front())) s.remove_prefix(1);
  while (!s.empty() && text::is_space_byte(s.back())) s.remove_suffix(1);
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
    return strip_unicode(s);
  }
  return s;
}

/// Removes every "(…)" comment (to the next ")", not nested; an unclosed "(" stays), or puts
/// `replacement` in its place, then cuts from the first ";" on. Returns a view into `s` or
/// into `buf`.
inline std::string_view drop_comments(std::string_view s, std::string& buf, std::string_view replacement = {});

/// drop_comments() for a line that holds a "(".
std::string_view drop_paren_comments(std::string_view s, std::string& buf, std::string_view replacement);

inline std::string_view drop_comments(std::string_view s, std::string& buf, std::string_view replacement) {
  // One pass over a short line beats two library searches.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ';') return s.substr(0, i);
    if (s[i] == '(') return drop_paren_comments(s, buf, replacement);
  }
  return s;
}

/// str.upper(): ASCII in place of the common case, ICU for anything else. View into s or buf.
std::string_view upper(std::string_view s, std::string& buf);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

/// End of an unsigned number at s[i]: digits with an optional point and further digits.
/// `leading_point` also takes ".5"; without `bare_point` a point needs a digit after it
/// ("10." then ends before the point). Returns i when no number starts there.
std::size_t number_end(std::string_view s, std::size_t i, bool leading_point, bool bare_point);

/// Value of a number text "[+-]digits[.digits]" or "[+-].digits" (already matched by the
/// caller's grammar). No value when it is not finite (a run of digits past the double range).
inline std::optional<double> decimal_value(std::string_view number);

/// The rare long number of decimal_value; body is unsigned.
std::optional<double> decimal_value_slow(std::string_view body, bool negative);

inline std::optional<double> decimal_value(std::string_view number) {
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  // Exact fast path: at most 15 digits give a mantissa and a power of ten that a double
  // holds exactly, so one correctly rounded division gives the correctly rounded value; BM_DecimalValue
  // against BM_DecimalValuePlain (from_chars) in bench/text_scan.cpp shows the gain.
  if (number.size() > 16) return decimal_value_slow(number, negative);
  static constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                     1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
  std::uint64_t mantissa = 0;
  std::size_t point = number.size();
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      point = i;
      continue;
    }
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
  }
  const std::size_t frac = point == number.size() ? 0 : number.size() - point - 1;
  if (point == number.size() && number.size() == 16) return decimal_value_slow(number, negative);
  const double v = static_cast<double>(mantissa) / POW10[frac];
  return negative ? -v : v;
}

/// Python's "{:g}"-free integer text of a truncated double: the exact digits of trunc(v)
/// ("1e20" gives "100000000000000000000"), as int(v) prints. v must be finite.
std::string int_text(double v);

}  // namespace werkkalk::nc_text
