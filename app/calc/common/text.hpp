#pragma once
// Unicode text helpers with the semantics of Python's str methods, through ICU.
// Input is UTF-8; an invalid byte counts as U+FFFD and is written back as U+FFFD.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::text {

/// One code point read from UTF-8 text.
struct Decoded {
  char32_t cp;      // U+FFFD for an invalid piece
  std::size_t len;  // its bytes, at least 1
  bool valid;       // a well-formed sequence (a U+FFFD written as such is one)
};

/// Multi-byte part of decode_at.
Decoded decode_multibyte_at(std::string_view s, std::size_t i);

/// The code point that starts at s[i] (i < s.size()). A well-formed sequence decodes; anything
/// else is U+FFFD for its maximal invalid subpart (ICU's rule: a cut-short sequence is one,
/// an overlong form, a surrogate, a byte past F4 or a stray continuation byte one per byte).
inline Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
  return decode_multibyte_at(s, i);
}

/// The code point that ends just before s[end] (0 < end <= s.size()), as decode_at reads it
/// from where it starts; a byte that ends no sequence there is U+FFFD of length 1.
Decoded decode_before(std::string_view s, std::size_t end);

/// Decodes UTF-8 into code points (invalid sequences become U+FFFD).
std::u32string decode(std::string_view s);
/// Encodes code points as UTF-8.
std::string encode(std::u32string_view s);
/// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.
bool valid_utf8(std::string_view s);
/// A copy made valid UTF-8: every maximal invalid subpart (ICU's rule: a cut-short sequence is one
/// U+FFFD, an overlong form, a surrogate, a byte past F4 or a stray continuation byte one each).
/// Valid text comes back unchanged.
std::string repair_utf8(std::string_view s);
/// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

/// Full Unicode lower-casing (str.lower): "STRAẞE" -> "straße", final sigma handled.
std::string lower(std::string_view s);
/// Full Unicode upper-casing (str.upper): "straße" -> "STRASSE".
std::string upper(std::string_view s);
/// Case folding for case-blind comparison (str.casefold): "Straße" -> "strasse".
std::string casefold(std::string_view s);

/// White space as C's isspace counts it: " \t\n\v\f\r". The test of file formats that
/// define their white space so (STL keywords, an empty program).
constexpr bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
/// A byte that is white space as str.isspace counts it: C's set and the separators 0x1C-0x1F.
/// A byte from 0x80 on is part of a longer sequence and never is.
constexpr bool is_space_byte(char c) { return is_c_space(c) || (c >= '\x1c' && c <= '\x1f'); }
/// is_space beyond ASCII.
bool is_space_beyond_ascii(char32_t cp);
/// White space as str.isspace counts it (Zs, and the bidi classes WS, B, S).
inline bool is_space(char32_t cp) {
  return cp < 0x80 ? is_space_byte(static_cast<char>(cp)) : is_space_beyond_ascii(cp);
}
/// A word character as Python's regex \w counts it: str.isalnum() (letters of category L,
/// numbers of any kind) or "_".
bool is_word(char32_t cp);
/// Value 0-9 of a decimal digit of any script (category Nd), else -1.
int digit_value(char32_t cp);

/// [begin, end) of s without the code points at its ends for which `drop` holds.
template <class Drop>
std::pair<std::size_t, std::size_t> trimmed_range(std::string_view s, Drop drop, bool left = true, bool right = true) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (left && a < b) {
    const Decoded d = decode_at(s, a);
    if (!drop(d.cp)) break;
    a += d.len;
  }
  while (right && b > a) {
    const Decoded d = decode_before(s, b);
    if (!drop(d.cp) || b - d.len < a) break;
    b -= d.len;
  }
  return {a, b};
}

/// str.strip(), str.lstrip(), str.rstrip() without arguments.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
/// str.split() without arguments: runs of white space separate, none at the ends.
std::vector<std::string> split_ws(std::string_view s);
/// The first n code points (s[:n]).
std::string cut(std::string_view s, std::size_t n);
/// Number of code points (len(s)).
std::size_t length(std::string_view s);
/// str.splitlines(): \n, \r, \r\n, \v, \f, \x1c-\x1e, U+0085, U+2028, U+2029 end a line.
std::vector<std::string> splitlines(std::string_view s);

/// A user's text in its printable form between quotes, as Python's repr shows it:
/// 'xyz', control characters escaped ('a\nb'), double quotes when the text holds a ' only.
std::string quote(std::string_view s);

/// Form encoding of one text (a query name or value): ASCII letters, digits and "_.-~" stay,
/// a space becomes "+", every other byte of the UTF-8 form "%XX" with upper-case hex.
std::string quote_plus(std::string_view s);
/// quote_plus appended to `out`.
void append_quote_plus(std::string& out, std::string_view s);

/// Appends s with & < > " ' written as character references; the forms of the two quotes differ
/// between the writers that rely on them (templates, Python's html.escape, SVG), so they are given.
void append_markup_escaped(std::string& out, std::string_view s, std::string_view quot, std::string_view apos);

/// The bytes a string holds on the heap: none while it fits in itself, else its capacity and
/// the terminating zero. What memos and caches count against their bounds.
inline std::size_t heap_bytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

}  // namespace werkkalk::text
