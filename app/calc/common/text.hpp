#pragma once
// Unicode text helpers with the semantics of Python's str methods, through ICU.
// Input is UTF-8; an invalid byte counts as U+FFFD and is written back as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::text {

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

/// White space as str.isspace counts it (Zs, and the bidi classes WS, B, S).
bool is_space(char32_t cp);
/// A word character as Python's regex \w counts it: str.isalnum() or "_".
bool is_word(char32_t cp);
/// Value 0-9 of a decimal digit of any script (category Nd), else -1.
int digit_value(char32_t cp);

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
