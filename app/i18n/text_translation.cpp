// Text translation: the translation of one text, found in the table as written, in its decoded
// form, through a caption rule, or without the non-word characters at its ends; and the memo of
// what that search made of texts seen before.
#include "i18n/text_translation.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/byte_hash.hpp"
#include "calc/common/text.hpp"
#include "i18n/html_entities.hpp"
#include "i18n/table.hpp"
#include "i18n/text_lookup.hpp"

namespace werkkalk::i18n {

namespace {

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
  const auto [c, d] = text::trimmed_range(stripped, [](char32_t ch) { return !text::is_word(ch); });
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
  const auto [a, b] = text::trimmed_range(fragment, text::is_space);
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
  return text::byte_hash(text) ^ (static_cast<std::uint64_t>(li) * 0x9E3779B97F4A7C15ull);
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
