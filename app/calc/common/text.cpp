#include "calc/common/text.hpp"

#include <fmt/format.h>
#include <bit>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace werkkalk::text {

Decoded decode_multibyte_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Length, value bits of the lead byte, and the range of the second byte, which excludes
  // overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
  std::size_t n;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, false};
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {0xFFFD, k, false};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, n, true};
}

Decoded decode_before(std::string_view s, std::size_t end) {
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1, true};
  // The sequence can begin at most three continuation bytes back.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const Decoded d = decode_at(s.substr(0, end), start);
  if (d.len == end - start) return d;
  return {0xFFFD, 1, false};
}

bool valid_utf8(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step, ten times the rate of a walk over the sequences on a page (BM_ValidUtf8
  // against BM_ValidUtf8Walk in bench/translate.cpp). A block of ASCII and letters of two or three bytes (ä, µ, "–", a
  // Cyrillic word) is settled by its bit masks: its continuation bytes are exactly those its
  // lead bytes call for. A block with a four-byte letter, a lead byte E0 or ED (their second
  // byte has a narrower range) or a byte no sequence may hold is walked sequence by sequence.
  unsigned carry = 0;    // continuation bytes the next block must begin with (bits 0 and 1)
  std::size_t open = 0;  // where the sequence they finish begins
  const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i df = _mm_set1_epi8(static_cast<char>(0xDF));
  const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((high | carry) == 0) {
      i += 16;
      continue;
    }
    // Signed compares: 80..BF lie below C0, C2..DF between C1 and E0, E0..EF between DF and F0.
    const auto cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, c0)));
    const auto lead2 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, c1), _mm_cmplt_epi8(v, e0))));
    const auto lead3 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, df), _mm_cmplt_epi8(v, f0))));
    const auto narrow =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, ed))));
    if ((high & ~(cont | lead2 | lead3)) == 0 && narrow == 0) {
      const unsigned expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | carry;
      if (cont != (expected & 0xFFFFu)) return false;
      carry = expected >> 16;
      // The last lead byte of the block begins the sequence that runs on.
      if (carry != 0) open = i + static_cast<std::size_t>(31 - std::countl_zero(lead2 | lead3));
      i += 16;
      continue;
    }
    const std::size_t end = i + 16;
    std::size_t j = carry != 0 ? open : i;
    while (j < end) {
      if (b[j] < 0x80) {  // on to the block's next byte beyond ASCII
        const unsigned rest = high >> (j - i);
        if (rest == 0) {
          j = end;
          break;
        }
        j += static_cast<std::size_t>(std::countr_zero(rest));
        continue;
      }
      const Decoded d = decode_at(s, j);
      if (!d.valid) return false;
      j += d.len;
    }
    i = j;
    carry = 0;
  }
  if (carry != 0) i = open;
#endif
  while (i < n) {
    // Eight ASCII bytes a step: the last few bytes, or all of them without SSE2.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, b + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const Decoded d = decode_at(s, i);
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
}

std::string repair_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t i = 0;
  while (i < s.size()) {
    // Well-formed stretches go over in one piece.
    std::size_t j = i;
    Decoded d{};
    while (j < s.size() && (d = decode_at(s, j)).valid) j += d.len;
    out.append(s, i, j - i);
    if (j == s.size()) break;
    out += "\uFFFD";
    i = j + d.len;
  }
  return out;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

namespace {

icu::UnicodeString to_icu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string from_icu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string lower(std::string_view s) {
  if (is_ascii(s)) {  // the common case, without a round trip through UTF-16
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto u = to_icu(s);
  u.toLower(icu::Locale::getRoot());
  return from_icu(u);
}

std::string upper(std::string_view s) {
  auto u = to_icu(s);
  u.toUpper(icu::Locale::getRoot());
  return from_icu(u);
}

std::string casefold(std::string_view s) {
  auto u = to_icu(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return from_icu(u);
}

bool is_space_beyond_ascii(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  const auto dir = u_charDirection(c);
  return dir == U_WHITE_SPACE_NEUTRAL || dir == U_BLOCK_SEPARATOR || dir == U_SEGMENT_SEPARATOR;
}

bool is_word(char32_t cp) {
  if (cp < 0x80) return cp == '_' || (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  // Letters by category, as str.isalpha counts them: the Alphabetic property would add marks.
  const auto c = static_cast<UChar32>(cp);
  return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

int digit_value(char32_t cp) {
  if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
  if (cp < 0x80) return -1;
  const auto c = static_cast<UChar32>(cp);
  if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(c);
}

namespace {

std::string strip_impl(std::string_view s, bool left, bool right) {
  const auto [a, b] = trimmed_range(s, is_space, left, right);
  return repair_utf8(s.substr(a, b - a));
}

}  // namespace

std::string strip(std::string_view s) { return strip_impl(s, true, true); }
std::string lstrip(std::string_view s) { return strip_impl(s, true, false); }
std::string rstrip(std::string_view s) { return strip_impl(s, false, true); }

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> parts;
  std::string current;
  bool in_word = false;
  for (char32_t cp : decode(s)) {
    if (is_space(cp)) {
      if (in_word) parts.push_back(std::move(current));
      current.clear();
      in_word = false;
    } else {
      append_utf8(current, cp);
      in_word = true;
    }
  }
  if (in_word) parts.push_back(std::move(current));
  return parts;
}

std::string cut(std::string_view s, std::size_t n) {
  auto cps = decode(s);
  if (cps.size() > n) cps.resize(n);
  return encode(cps);
}

std::size_t length(std::string_view s) { return decode(s).size(); }

std::vector<std::string> splitlines(std::string_view s) {
  std::vector<std::string> lines;
  const auto cps = decode(s);
  std::u32string current;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    const bool ends = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
                      c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!ends) {
      current.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
    lines.push_back(encode(current));
    current.clear();
  }
  if (!current.empty()) lines.push_back(encode(current));
  return lines;
}

namespace {

bool is_printable(char32_t cp) {
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quote(std::string_view s) {
  const auto cps = decode(s);
  bool has_single = false;
  bool has_double = false;
  for (char32_t c : cps) {
    has_single |= c == '\'';
    has_double |= c == '"';
  }
  const char q = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, q);
  for (char32_t c : cps) {
    if (c == static_cast<char32_t>(q) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x7F || is_printable(c)) {
      append_utf8(out, c);
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
    }
  }
  out += q;
  return out;
}

void append_quote_plus(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto kept = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
  };
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of bytes that stay as they are go in one piece.
    std::size_t j = i;
    while (j < s.size() && kept(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s.data() + i, j - i);
    if (j == s.size()) break;
    const auto c = static_cast<unsigned char>(s[j]);
    if (c == ' ') {
      out += '+';
    } else {
      const char esc[3] = {'%', HEX[c >> 4], HEX[c & 15]};
      out.append(esc, 3);
    }
    i = j + 1;
  }
}

std::string quote_plus(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_quote_plus(out, s);
  return out;
}

namespace {
// Position of the first byte at or after `i` that escaping replaces, or s.size(). Most texts
// hold none, so sixteen bytes are looked at a step (BM_MarkupEscape against BM_MarkupEscapePlain
// in bench/text_scan.cpp).
std::size_t next_special(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  const auto specials = [](__m128i v) {
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; i + 16 <= s.size(); i += 16) {
    const unsigned mask = specials(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  // A shorter rest, as most texts are, in one step: its first and last `half` bytes, which may
  // overlap, side by side.
  const std::size_t n = s.size() - i;
  if (n >= 4) {
    const char* p = s.data() + i;
    const std::size_t half = n >= 8 ? 8 : 4;
    __m128i v;
    if (half == 8) {
      v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
    } else {
      std::int32_t a;
      std::int32_t b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
    }
    const unsigned mask = specials(v) & ((1u << (2 * half)) - 1);
    if (mask == 0) return s.size();
    const unsigned first = mask & ((1u << half) - 1);
    if (first != 0) return i + static_cast<std::size_t>(std::countr_zero(first));
    return i + n - half + static_cast<std::size_t>(std::countr_zero(mask >> half));
  }
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return i;
  }
  return s.size();
}
}  // namespace

void append_markup_escaped(std::string& out, std::string_view s, std::string_view quot, std::string_view apos) {
  std::size_t i = next_special(s, 0);
  if (i == s.size()) {
    out.append(s);  // most texts
    return;
  }
  // Runs without a special character and the entities between them gather on the stack and go
  // out a block at a time, not in two appends for each special character.
  char buf[1024];
  std::size_t used = 0;
  const auto put = [&](const char* p, std::size_t n) {
    if (used + n > sizeof buf) {
      out.append(buf, used);
      used = 0;
      if (n > sizeof buf) return void(out.append(p, n));
    }
    std::memcpy(buf + used, p, n);
    used += n;
  };
  std::size_t start = 0;
  for (; i < s.size(); i = next_special(s, i + 1)) {
    put(s.data() + start, i - start);
    switch (s[i]) {
      case '&': put("&amp;", 5); break;
      case '<': put("&lt;", 4); break;
      case '>': put("&gt;", 4); break;
      case '"': put(quot.data(), quot.size()); break;
      default: put(apos.data(), apos.size()); break;
    }
    start = i + 1;
  }
  put(s.data() + start, s.size() - start);
  out.append(buf, used);
}

}  // namespace werkkalk::text
