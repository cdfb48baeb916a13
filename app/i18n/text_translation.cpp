// Text translation: the translation of one text, found in the table as written, in its decoded
// form, through a caption rule, or without the non-word characters at its ends; and the memo of
// what that search made of texts seen before.
#include "i18n/text_translation.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/text.hpp"
#include "i18n/html_entities.hpp"
#include "i18n/table.hpp"
#include "i18n/text_lookup.hpp"

namespace werkkalk::i18n {

namespace {

// ---- UTF-8 walking for trimming and decoration, without decoding whole texts ----

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    len = 1;
    return b0 < 0x80 ? b0 : 0xFFFD;
  }
  char32_t cp = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

// Start of the code point that ends just before `end`.
std::size_t back_one(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

// Word characters as Python's \w counts them: letters, numbers of any script, "_".
bool is_word(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  if (mask & U_GC_L_MASK) return true;
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

template <class Pred>
std::pair<std::size_t, std::size_t> trim_by(std::string_view s, Pred skip) {
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t len;
    if (!skip(decode_at(s, a, len))) break;
    a += len;
  }
  std::size_t b = s.size();
  while (b > a) {
    const std::size_t p = back_one(s, b);
    std::size_t len;
    if (!skip(decode_at(s, p, len))) break;
    b = p;
  }
  return {a, b};
}

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

bool space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
  return text::is_space(c);
}

const Catalog& cat() { return catalog(); }

// `find(key)`, else `find` of its decoded form, that hit escaped again for the page: texts with
// quotes or ">" stand escaped in a page.
template <class Find>
bool find_as_written_or_decoded(std::string_view key, Replacement& r, Find find) {
  if (auto hit = find(key)) {
    r.set(std::move(*hit));
    return true;
  }
  if (key.find('&') == std::string_view::npos) return false;
  const std::string decoded = html_unescape(key);
  if (decoded == key) return false;
  if (auto hit = find(std::string_view(decoded))) {
    r.set(html_escape(*hit));
    return true;
  }
  return false;
}

// Table text for a key, also through its decoded form.
bool lookup(std::string_view key, int li, Replacement& r) {
  return find_as_written_or_decoded(key, r, [li](std::string_view k) { return cat().lookup(k, li); });
}

// A trimmed text's translation when no row holds it as written: its decoded form, a caption
// rule, else the text without the non-word characters at its ends. [r.begin, r.end) is set
// relative to the text.
bool find_beyond_row(std::string_view stripped, int li, Replacement& r) {
  r.begin = 0;
  r.end = stripped.size();
  if (lookup(stripped, li, r)) return true;
  if (find_as_written_or_decoded(stripped, r, [li](std::string_view k) { return cat().pattern_lookup(k, li); }))
    return true;
  const auto [c, d] = trim_by(stripped, [](char32_t ch) { return !is_word(ch); });
  if (c < d && (c > 0 || d < stripped.size()) && lookup(stripped.substr(c, d - c), li, r)) {
    r.begin = c;
    r.end = d;
    return true;
  }
  return false;
}

// What find_beyond_row made of texts seen before: it depends on nothing but the text, the
// language and the table, which never changes once loaded. A text is kept the second time it
// comes, so the many texts a page shows once (numbers, names) do not crowd out the repeated
// ones. Each thread keeps its own, so look-ups take no lock. An entry is named by a hash of
// the text and holds the text, so a hit is only ever taken for the very same text.
class TextMemo {
 public:
  static constexpr std::size_t MAX_TEXT = 512;
  static constexpr memo::Limits LIMITS{8192, 2 * 1024 * 1024};

  struct Entry {
    int lang = 0;
    bool found = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string german;
    std::string translation;
  };

  // Valid until the next offer().
  const Entry* find(std::uint64_t h, int lang, std::string_view text) {
    const Entry* e = table_.find(h);
    if (!e || e->lang != lang || e->german != text) return nullptr;
    return e;
  }

  void offer(std::uint64_t h, int lang, std::string_view text, bool found, const Replacement& r) {
    if (text.size() > MAX_TEXT || !seen_.again(h)) return;
    Entry e{lang, found, r.begin, r.end, std::string(text), found ? std::string(r.text()) : std::string()};
    const std::size_t bytes = Table::NODE + text::heap_bytes(e.german) + text::heap_bytes(e.translation);
    table_.keep(h, std::move(e), bytes);
  }

  std::size_t bytes() const { return table_.bytes(); }

 private:
  using Table = memo::Bounded<std::uint64_t, Entry>;
  Table table_{LIMITS};
  memo::Sightings<> seen_{11};  // 4096 prints
};

TextMemo& text_memo() {
  thread_local TextMemo memo;
  return memo;
}

std::optional<std::string> translate_fragment(std::string_view fragment, int li) {
  Replacement r;
  if (!find_translation(fragment, li, r)) return std::nullopt;
  if (r.begin == 0 && r.end == fragment.size()) return std::string(r.text());
  std::string out;
  out.reserve(fragment.size() + r.text().size());
  out.append(fragment.substr(0, r.begin));
  out += r.text();
  out.append(fragment.substr(r.end));
  return out;
}

}  // namespace

bool find_translation(std::string_view fragment, int li, Replacement& r) {
  const auto [a, b] = trim_by(fragment, space);
  if (a == b) return false;
  const std::string_view stripped = fragment.substr(a, b - a);
  // A row for the whole text, the usual hit, costs no more than the memo would.
  if (auto hit = cat().lookup(stripped, li)) {
    r.begin = a;
    r.end = b;
    r.set(*hit);
    return true;
  }
  TextMemo& memo = text_memo();
  const std::uint64_t h = text_print(li, stripped);
  if (const TextMemo::Entry* e = memo.find(h, li, stripped)) {
    if (!e->found) return false;
    r.begin = a + e->begin;
    r.end = a + e->end;
    r.set(std::string_view(e->translation));
    return true;
  }
  const bool found = find_beyond_row(stripped, li, r);
  memo.offer(h, li, stripped, found, r);
  if (!found) return false;
  r.begin += a;
  r.end += a;
  return true;
}

std::string translate_text_in(std::string_view text, int li) {
  if (text.empty()) return std::string();
  if (auto hit = cat().lookup(text, li)) return std::string(*hit);
  if (auto t = translate_fragment(text, li)) return *t;
  return std::string(text);
}

std::uint64_t text_print(int li, std::string_view text) {
  return text_hash(text) ^ (static_cast<std::uint64_t>(li) * 0x9E3779B97F4A7C15ull);
}

std::size_t text_memo_bytes() { return text_memo().bytes(); }

std::size_t text_memo_bound() { return TextMemo::LIMITS.bytes; }

std::string t(std::string_view key, std::string_view lang) {
  std::string_view s = cat().ui_text(key, lang);
  if (s.empty()) s = cat().ui_text(key, DEFAULT_LANG);
  return std::string(s.empty() ? key : s);
}

std::string translate_text(std::string_view text, std::string_view lang) {
  if (lang == DEFAULT_LANG || text.empty()) return std::string(text);
  return translate_text_in(text, cat().lang_index(lang));
}

}  // namespace werkkalk::i18n
