/*
 * Byte-level text helpers for NC programs: two ways of cutting lines, stripping and upper-casing
 * with ASCII fast paths, comment removal, number scanning and parsing, integer text and UTF-8
 * repair. split_lines tests each byte against the precomputed LEAD table and calls boundary_at
 * only for candidate bytes. strip decodes with first_cp and last_cp only at non-ASCII bytes.
 * Functions returning views may point into the input or into a caller's buffer, which must outlive
 * the result.
 */
#include "calc/nc/nc_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "calc/common/text.hpp"

namespace werkkalk::nc_text {

namespace {

// Bytes that may start a line boundary: the ASCII breaks and the lead bytes of NEL (C2 85)
// and LS/PS (E2 80 A8/A9).
constexpr bool boundary_lead(unsigned char c) {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0xC2 || c == 0xE2;
}

// Flag per byte value, filled at compile time from boundary_lead.
struct LeadTable {
  bool v[256] = {};
  constexpr LeadTable() {
    for (int i = 0; i < 256; ++i) v[i] = boundary_lead(static_cast<unsigned char>(i));
  }
};
constexpr LeadTable LEAD;

// Length of the line boundary at s[i], 0 when there is none.
std::size_t boundary_at(std::string_view s, std::size_t i) {
  // Called only for LEAD bytes. CR LF is one two-byte break, any other ASCII lead one byte. C2 and
  // E2 count only when the continuation bytes match; 0 tells split_lines to move on by one byte.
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

// Decodes the code point that ends at `end` (exclusive); `len` gets its byte length.
char32_t last_cp(std::string_view s, std::size_t end, std::size_t& len) {
  // Walks back over at most three continuation bytes to reach a lead byte.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const auto cps = text::decode(s.substr(start, end - start));
  len = end - start;
  if (cps.size() != 1) {  // broken sequence: step over one byte, it is no white space
    len = 1;
    return 0xFFFD;
  }
  return cps[0];
}

char32_t first_cp(std::string_view s, std::size_t pos, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[pos]);
  // Sequence length from the lead byte; substr shortens it at the end of s.
  const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  const auto cps = text::decode(s.substr(pos, want));
  len = want;
  if (cps.size() != 1) {
    len = 1;
    return 0xFFFD;
  }
  return cps[0];
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 24 + 1);
  std::size_t start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (!LEAD.v[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    const std::size_t len = boundary_at(text, i);
    if (len == 0) {
      ++i;
      continue;
    }
    // "a\r\nb\n" gives "a" and "b": the break after b closes the line and adds nothing, while text
    // after the last break becomes a final line.
    lines.push_back(text.substr(start, i - start));
    i += len;
    start = i;
  }
  if (start < n) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string_view> split_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is consumed as one break; a lone CR or LF each end a line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string_view strip(std::string_view s) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[first]);
    const char32_t cp = c < 0x80 ? c : first_cp(s, first, len);
    if (!text::is_space(cp)) break;
    first += len;
  }
  while (last > first) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[last - 1]);
    const char32_t cp = c < 0x80 ? c : last_cp(s, last, len);
    // The bound keeps a trailing code point from reaching back into the part already kept at the
    // front.
    if (!text::is_space(cp) || last - len < first) break;
    last -= len;
  }
  return s.substr(first, last - first);
}

std::string_view drop_comments(std::string_view s, std::string& buf, std::string_view replacement) {
  const auto open = s.find('(');
  std::size_t semi = s.find(';');
  // With no "(" ahead of every ";", only the cut at ";" is needed: the result is a view into s and
  // buf is left alone.
  if (open == std::string_view::npos || (semi != std::string_view::npos && semi < open)) {
    return semi == std::string_view::npos ? s : s.substr(0, semi);
  }
  buf.clear();
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto o = s.find('(', pos);
    if (o == std::string_view::npos) break;
    const auto c = s.find(')', o + 1);
    if (c == std::string_view::npos) break;
    buf.append(s.substr(pos, o - pos));
    buf.append(replacement);
    pos = c + 1;
  }
  buf.append(s.substr(pos));
  // ";" is searched only after the comments are gone, so one inside parentheses does not cut. With
  // an empty replacement, "G1 (A;B) X5 ;end" becomes "G1  X5 ".
  semi = buf.find(';');
  if (semi != std::string::npos) buf.resize(semi);
  return buf;
}

std::string_view upper(std::string_view s, std::string& buf) {
  bool lower_seen = false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      buf = text::upper(s);
      return buf;
    }
    if (c >= 'a' && c <= 'z') lower_seen = true;
  }
  // All ASCII and no lowercase letter: s comes back unchanged and buf is not touched.
  if (!lower_seen) return s;
  buf.assign(s);
  for (char& c : buf) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return buf;
}

namespace {
std::size_t digits_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}
}  // namespace

std::size_t number_end(std::string_view s, std::size_t i, bool leading_point, bool bare_point) {
  const std::size_t d = digits_end(s, i);
  // For "10.5X" at 0, d = 2 and f = 4, so 4 comes back. "10.X" gives 2, or 3 with bare_point. ".5"
  // gives 2 only with leading_point.
  const bool point = d < s.size() && s[d] == '.';
  if (d > i) {
    if (!point) return d;
    const std::size_t f = digits_end(s, d + 1);
    return (f > d + 1 || bare_point) ? f : d;
  }
  if (leading_point && point) {
    const std::size_t f = digits_end(s, d + 1);
    if (f > d + 1) return f;
  }
  return i;
}

std::optional<double> decimal_value(std::string_view number) {
  bool negative = false;
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
    negative = number[i] == '-';
    ++i;
  }
  const std::string_view body = number.substr(i);
  // Exact fast path: at most 15 significant digits and a power of ten that a double holds
  // exactly, so one correctly rounded division gives the correctly rounded value.
  std::uint64_t mantissa = 0;
  int digits = 0;
  int frac = 0;
  bool point = false;
  bool fast = true;
  for (char c : body) {
    if (c == '.') {
      point = true;
      continue;
    }
    // Leading zeros are not significant: "0.000125" counts 3 digits and 6 fraction digits. The
    // limits keep the mantissa below 2^53 and frac inside the POW10 table.
    if (mantissa != 0 || c != '0') ++digits;
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    if (point) ++frac;
    if (digits > 15 || frac > 22) {
      fast = false;
      break;
    }
  }
  double v = 0.0;
  if (fast) {
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // "-12.50" arrives as body "12.50": mantissa 1250, frac 2, 1250 / 1e2 = 12.5, negated on
    // return.
    v = static_cast<double>(mantissa) / POW10[frac];
  } else {
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  }
  return negative ? -v : v;
}

// Adding 0.0 turns the negative zero from trunc into +0, so -0.4 prints "0", not "-0".
std::string int_text(double v) { return fmt::format("{:.0f}", std::trunc(v) + 0.0); }

std::string valid_utf8(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  return text::encode(text::decode(s));
}

}  // namespace werkkalk::nc_text
