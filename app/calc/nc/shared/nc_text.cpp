/*
 * Holds the out-of-line text helpers for NC readers: two line splitters (the Python-style one
 * driven by LineReader, and an LF-only one with its own eight-byte scan), stripping and
 * upper-casing that stay on ASCII fast paths, comment removal, number scanning, integer text, and
 * page prefaulting for large buffers. Returned views point into the input or into a caller's
 * buffer, so they hold only while that storage lives and the buffer is not reused.
 */
#include "calc/nc/shared/nc_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "calc/common/text.hpp"

namespace werkkalk::nc_text {

void prefault(const void* data, std::size_t bytes, const std::atomic<bool>& stop) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t PAGE = 4096;
  constexpr std::uintptr_t CHUNK = std::uintptr_t{2} << 20;
  if (bytes < PREFAULT_WORTH_IT) return;
  // Only whole pages inside the buffer are advised: data at 0x1001 with 0x3000 bytes rounds to
  // 0x2000..0x4000. Going 2 MiB per call lets `stop` end the work between calls.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + PAGE - 1) & ~(PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(PAGE - 1);
  for (auto at = begin; at < end && !stop.load(std::memory_order_relaxed); at += CHUNK) {
    // An older kernel refuses the advice; the pages are then mapped as they are written.
    if (madvise(reinterpret_cast<void*>(at), std::min(CHUNK, end - at), MADV_POPULATE_WRITE) != 0) return;
  }
#else
  (void)data;
  (void)bytes;
  (void)stop;
#endif
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Guesses one line per 24 bytes so most texts need no regrowth.
  lines.reserve(text.size() / 24 + 1);
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) lines.push_back(line);
  return lines;
}

namespace {

// First CR or LF from i on, or s.size(). Eight bytes at a time: a byte equal to the pattern
// byte becomes zero, and the lowest zero byte is found exactly (BM_SplitLf against
// BM_SplitLfPlain in bench/text_scan.cpp).
std::size_t next_cr_or_lf(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGH = 0x8080808080808080ull;
    const auto zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const std::uint64_t hit = zero_byte(w ^ (ONES * '\n')) | zero_byte(w ^ (ONES * '\r'));
      // memcpy puts s[i] in the lowest byte on a little-endian host, so the trailing zero bits
      // divided by eight give the byte offset.
      if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
    }
  }
  while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
  return i;
}

}  // namespace

std::vector<std::string_view> split_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32 + 1);
  std::size_t start = 0;
  for (std::size_t i = next_cr_or_lf(text, 0); i < text.size(); i = next_cr_or_lf(text, i + 1)) {
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break: for "a\r\nb" the LF is skipped, giving "a" and "b", and the next
    // search starts after it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Always pushed, so "a\n" ends with an empty line and an empty text gives one empty line.
  lines.push_back(text.substr(start));
  return lines;
}

std::size_t space_len(std::string_view s, std::size_t pos) {
  const text::Decoded d = text::decode_at(s, pos);
  return text::is_space(d.cp) ? d.len : 0;
}

std::string_view strip_unicode(std::string_view s) {
  const auto [first, last] = text::trimmed_range(s, text::is_space);
  return s.substr(first, last - first);
}

std::string_view drop_paren_comments(std::string_view s, std::string& buf, std::string_view replacement) {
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
  // The cut runs on the rebuilt text, so a ";" inside a closed comment goes with it: "G1 (A;B) X1;
  // c" gives "G1  X1".
  const auto semi = buf.find(';');
  if (semi != std::string::npos) buf.resize(semi);
  return buf;
}

std::string_view upper(std::string_view s, std::string& buf) {
  bool lower_seen = false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // One byte outside ASCII sends the whole text to text::upper.
      buf = text::upper(s);
      return buf;
    }
    if (c >= 'a' && c <= 'z') lower_seen = true;
  }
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
  const bool point = d < s.size() && s[d] == '.';
  if (d > i) {
    if (!point) return d;
    const std::size_t f = digits_end(s, d + 1);
    // "10.5" ends after the 5; "10." ends after the point only with bare_point, else before it.
    return (f > d + 1 || bare_point) ? f : d;
  }
  // ".5" is taken only with leading_point; a point with no digit after it starts no number.
  if (leading_point && point) {
    const std::size_t f = digits_end(s, d + 1);
    if (f > d + 1) return f;
  }
  return i;
}

std::optional<double> decimal_value_slow(std::string_view body, bool negative) {
  double v = 0.0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// Adding 0.0 turns the -0 that trunc gives for -0.5 into +0, so it prints "0".
std::string int_text(double v) { return fmt::format("{:.0f}", std::trunc(v) + 0.0); }

std::size_t line_count(std::string_view s) {
  if (s.empty()) return 0;
  // "a\nb" counts 2 and "a\n" counts 1, since a final LF starts no new line.
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + (s.back() == '\n' ? 0 : 1);
}

std::string_view head_lines(std::string_view code, std::size_t limit) {
  if (code.size() <= limit) return code;
  // The last LF within the first `limit` bytes ends the head: "ab\ncd\nef" with limit 5 keeps
  // "ab\n"; with no LF there the text is cut at `limit`.
  const std::size_t end = code.rfind('\n', limit - 1);
  return code.substr(0, end == std::string_view::npos ? limit : end + 1);
}

}  // namespace werkkalk::nc_text
