// Character reference decoding with the rules of HTML5 (as Python's html.unescape applies them).
#include <algorithm>

#include "calc/common/text.hpp"
#include "i18n/html_entities.hpp"

namespace werkkalk::i18n {

namespace {

// Numeric references that HTML5 maps elsewhere (0x80-0x9F as windows-1252).
char32_t remap_numeric(char32_t n) {
  // Indexed by n - 0x80. A value 0 becomes U+FFFD, and any other value outside 0x80-0x9F comes
  // back unchanged.
  static constexpr char32_t WIN1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (n == 0) return 0xFFFD;
  if (n >= 0x80 && n <= 0x9F) return WIN1252[n - 0x80];
  return n;
}

bool dropped_codepoint(char32_t n) {
  // The last test matches every code point whose low 16 bits are FFFE or FFFF in any plane. For
  // example, 0x1FFFF & 0xFFFE gives 0xFFFE.
  return (n >= 0x1 && n <= 0x8) || n == 0xB || (n >= 0xE && n <= 0x1F) || (n >= 0x7F && n <= 0x9F) ||
         (n >= 0xFDD0 && n <= 0xFDEF) || (n & 0xFFFE) == 0xFFFE;
}

const std::string_view* find_entity(std::string_view name) {
  const auto& table = html_entities();
  // Binary search, so html_entities() must stay sorted by name. Only an exact match counts; a name
  // that merely starts like an entry returns null.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
  return it != table.end() && it->name == name ? &it->text : nullptr;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_dec(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string html_unescape(std::string_view s) {
  // Without any '&' nothing can change, so the input is copied as it is.
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const std::size_t start = i + 1;
    if (start < s.size() && s[start] == '#') {
      const bool hex = start + 1 < s.size() && (s[start + 1] == 'x' || s[start + 1] == 'X');
      std::size_t j = start + 1 + (hex ? 1 : 0);
      const std::size_t digits_start = j;
      char32_t n = 0;
      bool huge = false;
      // Digits keep being consumed after the value passes 0x10FFFF, but they are no longer added.
      // The largest step, 0x10FFFF * 16 + 15, still fits in char32_t, so n cannot overflow.
      while (j < s.size() && (hex ? is_hex(s[j]) : is_dec(s[j]))) {
        const char c = s[j];
        const unsigned d = is_dec(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        if (!huge) {
          n = n * (hex ? 16 : 10) + d;
          if (n > 0x10FFFF) huge = true;
        }
        ++j;
      }
      // "&#" or "&#x" with no digits is not a reference. The '&' is written literally and the scan
      // resumes at the next byte.
      if (j == digits_start) {
        out += '&';
        ++i;
        continue;
      }
      // The ';' is optional; "&#252" decodes just like "&#252;".
      if (j < s.size() && s[j] == ';') ++j;
      i = j;
      if (huge || (n >= 0xD800 && n <= 0xDFFF)) {
        text::append_utf8(out, 0xFFFD);
        continue;
      }
      if (n == 0x0D) {
        out += '\r';
        continue;
      }
      const char32_t mapped = remap_numeric(n);
      // Only values that remap_numeric leaves unchanged are dropped. A table entry that maps a
      // value to itself leaves it in 0x80-0x9F, where it is dropped.
      if (mapped == n && dropped_codepoint(n)) continue;
      text::append_utf8(out, mapped);
      continue;
    }
    // A name: up to 32 characters that are not white space, "<", "&", "#" or ";", then ";".
    std::size_t j = start;
    while (j < s.size() && j - start < 32 && std::string_view("\t\n\f <&#;").find(s[j]) == std::string_view::npos) ++j;
    if (j == start) {
      out += '&';
      ++i;
      continue;
    }
    std::size_t end = j;
    // The name keeps its ';' when one follows, because the table spells names that way ("amp;").
    if (end < s.size() && s[end] == ';') ++end;
    const std::string_view name = s.substr(start, end - start);
    if (const std::string_view* t = find_entity(name)) {
      out += *t;
      i = end;
      continue;
    }
    bool found = false;
    // Prefixes are tried from longest to shortest, down to two characters. For "&ampxy;", first
    // "ampxy;" is missed, then "ampxy", "ampx" and "amp" are tried. The hit on "amp" writes its
    // text followed by "xy;".
    for (std::size_t x = name.size() - 1; x >= 2 && x < name.size(); --x) {
      if (const std::string_view* t = find_entity(name.substr(0, x))) {
        out += *t;
        out.append(name.substr(x));
        found = true;
        break;
      }
    }
    // An unknown name stays as written, with its '&' and any ';'.
    if (!found) {
      out += '&';
      out.append(name);
    }
    i = end;
  }
  return out;
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Quotes are written as "&quot;" and apostrophes as "&#x27;", so the text is also safe inside
  // attributes of either quote style.
  text::append_markup_escaped(out, s, "&quot;", "&#x27;");
  return out;
}

}  // namespace werkkalk::i18n
