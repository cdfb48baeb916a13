#include "i18n/localize.hpp"

#include <string.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/common/text.hpp"
#include "i18n/html_entities.hpp"
#include "i18n/table.hpp"
#include "unit_system.hpp"

namespace werkkalk::i18n {

namespace {

constexpr long long ONE_YEAR = 31536000;

// ---- UTF-8 walking for trimming and decoration, without decoding whole texts ----
// The names the code below uses, for text's walker and predicates.

using text::is_word;

template <class Pred>
std::pair<std::size_t, std::size_t> trim_by(std::string_view s, Pred skip) {
  return text::trimmed_range(s, skip);
}

// White space as str.isspace counts it: of a byte (never one of a longer sequence), of a code point.
bool ascii_space(unsigned char c) { return text::is_space_byte(static_cast<char>(c)); }
bool space(char32_t c) { return text::is_space(c); }

const Catalog& cat() { return catalog(); }

// A translation found in a fragment: its bytes [begin, end) give way to text().
class Replacement {
 public:
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text() const { return made_ ? std::string_view(owned_) : table_; }
  void set(std::string_view table_text) {
    table_ = table_text;
    made_ = false;
  }
  void set(std::string made) {
    owned_ = std::move(made);
    made_ = true;
  }

 private:
  std::string_view table_;
  std::string owned_;  // a text made for this fragment (decoded look-up, pattern rule)
  bool made_ = false;
};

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

bool ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// trim_by(s, space), with ASCII edges (nearly every text of a page) settled without decoding.
std::pair<std::size_t, std::size_t> trim_space(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && ascii_space(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && ascii_space(static_cast<unsigned char>(s[b - 1]))) --b;
  if (a < b && (static_cast<unsigned char>(s[a]) >= 0x80 || static_cast<unsigned char>(s[b - 1]) >= 0x80)) {
    return trim_by(s, space);
  }
  return {a, b};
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
  // Word characters at both ends leave nothing to take off.
  if (ascii_word(stripped.front()) && ascii_word(stripped.back())) return false;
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
// ones. Each thread keeps its own, so look-ups take no lock; bounded: when full, all go.
class TextMemo {
 public:
  static constexpr std::size_t MAX_TEXT = 512;
  static constexpr std::size_t MAX_ENTRIES = 8192;
  static constexpr std::size_t MAX_BYTES = 2 * 1024 * 1024;

  struct Entry {
    int lang = 0;
    bool found = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string german;
    std::string translation;
  };

  static std::uint64_t name(int lang, std::string_view text) {
    return text_hash(text) ^ (static_cast<std::uint64_t>(lang) * 0x9E3779B97F4A7C15ull);
  }

  // Valid until the next offer().
  const Entry* find(std::uint64_t h, int lang, std::string_view text) const {
    const auto it = entries_.find(h);
    if (it == entries_.end() || it->second.lang != lang || it->second.german != text) return nullptr;
    return &it->second;
  }

  void offer(std::uint64_t h, int lang, std::string_view text, bool found, const Replacement& r) {
    if (text.size() > MAX_TEXT) return;
    std::uint64_t& seen = seen_[h % SEEN];
    if (seen != h) {
      seen = h;
      return;
    }
    const std::size_t bytes = NODE + text.size() + 1 + (found ? r.text().size() + 1 : 0);
    if (entries_.size() >= MAX_ENTRIES || bytes_ + bytes > MAX_BYTES) {
      entries_.clear();
      bytes_ = 0;
    }
    const auto [it, fresh] = entries_.try_emplace(h);
    if (!fresh) bytes_ -= held(it->second);
    it->second = Entry{lang, found, r.begin, r.end, std::string(text), found ? std::string(r.text()) : std::string()};
    bytes_ += held(it->second);
  }

  std::size_t bytes() const { return bytes_; }

 private:
  // An entry's node in the table (with the link and the bucket pointing at it), and its texts.
  static constexpr std::size_t NODE = sizeof(std::pair<const std::uint64_t, Entry>) + 2 * sizeof(void*);
  static std::size_t held(const Entry& e) { return NODE + text::heap_bytes(e.german) + text::heap_bytes(e.translation); }

  static constexpr std::size_t SEEN = 4096;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::size_t bytes_ = 0;
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(SEEN);
};

TextMemo& text_memo() {
  thread_local TextMemo memo;
  return memo;
}

// The fragment's trimmed content translated, surrounding white space kept: the whole content,
// else a contour-solver message, else the content without the non-word characters at its ends.
// A translation taken from the memo stays valid until the next call.
bool find_translation(std::string_view fragment, int li, Replacement& r) {
  const auto [a, b] = trim_space(fragment);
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
  const std::uint64_t h = TextMemo::name(li, stripped);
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

// ---- translate_html ----

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool istarts_with(std::string_view s, std::size_t at, std::string_view prefix) {
  if (at + prefix.size() > s.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (lower_ascii(s[at + k]) != prefix[k]) return false;
  }
  return true;
}

// Elements whose content is set aside whole: code, styles, and what the user typed.
constexpr std::string_view RAW_ELEMENTS[] = {"script", "style", "textarea"};

// Translations of page pieces seen before. A page is cut into pieces at places chosen by the
// bytes just before them (so the same stretch of two pages is cut the same way, wherever it
// stands), and a piece whose translation depended on nothing beyond its own bytes is kept with
// its translation once it has come twice. The layout's header, navigation and footer are the
// same bytes on every page. Each thread keeps its own, so look-ups take no lock. The total is
// bounded: when full, the pieces not taken since the last time go (all of them when that is not
// enough). A piece is only ever taken for the very same bytes, so it can give no other output.
class PieceCache {
 public:
  // Pieces shorter than this are not worth keeping; their first PREFIX bytes name them.
  static constexpr std::size_t PREFIX = 64;  // eight words (name() reads them)
  static constexpr std::size_t MAX_PIECE = 256 * 1024;
  static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;
  static constexpr std::size_t MAX_ENTRIES = 8192;

  struct Entry {
    int lang = 0;
    std::string german;
    std::string translated;
    bool used = false;        // taken since room was last made
    bool well_formed = true;  // the German bytes are well-formed UTF-8
  };

  // The piece known to start at html[at] in `lang`, or nothing.
  const Entry* find(int lang, std::string_view html, std::size_t at) {
    if (entries_.empty() || html.size() - at < PREFIX) return nullptr;
    const auto it = entries_.find(name(lang, html.substr(at, PREFIX)));
    if (it == entries_.end()) return nullptr;
    Entry& e = it->second;
    if (e.lang != lang || e.german.size() > html.size() - at ||
        std::memcmp(e.german.data(), html.data() + at, e.german.size()) != 0)
      return nullptr;
    e.used = true;
    return &e;
  }

  // A finished piece and its translation; kept the second time it comes.
  void offer(int lang, std::string_view german, std::string_view translated) {
    if (german.size() < PREFIX || german.size() > MAX_PIECE) return;
    const std::uint64_t whole = text_hash(german) ^ (static_cast<std::uint64_t>(lang) * 0x9E3779B97F4A7C15ull);
    // Two places a bucket, the newer first, so two pieces that meet in a bucket both get in.
    std::uint64_t* bucket = &seen_[(whole % SEEN_BUCKETS) * 2];
    if (bucket[0] != whole && bucket[1] != whole) {
      bucket[1] = bucket[0];
      bucket[0] = whole;
      return;
    }
    if (bytes_ + NODE + german.size() + translated.size() + 2 > MAX_BYTES || entries_.size() >= MAX_ENTRIES)
      make_room();
    const auto [it, fresh] = entries_.try_emplace(name(lang, german.substr(0, PREFIX)));
    if (!fresh) bytes_ -= held(it->second);
    it->second = Entry{lang, std::string(german), std::string(translated), true, text::valid_utf8(german)};
    bytes_ += held(it->second);
  }

  std::size_t bytes() const { return bytes_; }

 private:
  // The first PREFIX bytes, eight words multiplied side by side (no chain of steps).
  static std::uint64_t name(int lang, std::string_view prefix) {
    static constexpr std::uint64_t K[8] = {0x9E3779B97F4A7C15ull, 0xff51afd7ed558ccdull, 0xc4ceb9fe1a85ec53ull,
                                           0x2545F4914F6CDD1Dull, 0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full,
                                           0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull};
    std::uint64_t h = static_cast<std::uint64_t>(lang);
    for (std::size_t k = 0; k < 8; ++k) {
      std::uint64_t w;
      std::memcpy(&w, prefix.data() + 8 * k, 8);
      h ^= (w ^ (w >> 29)) * K[k];
    }
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  }

  // Pieces not taken since the last time room was made go first; when they are not enough, all.
  void make_room() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.used) {
        it->second.used = false;
        ++it;
      } else {
        bytes_ -= held(it->second);
        it = entries_.erase(it);
      }
    }
    if (bytes_ > MAX_BYTES / 2 || entries_.size() > MAX_ENTRIES / 2) {
      entries_.clear();
      bytes_ = 0;
    }
  }

  // An entry's node in the table (with the link and the bucket pointing at it), and its texts.
  static constexpr std::size_t NODE = sizeof(std::pair<const std::uint64_t, Entry>) + 2 * sizeof(void*);
  static std::size_t held(const Entry& e) { return NODE + text::heap_bytes(e.german) + text::heap_bytes(e.translated); }

  static constexpr std::size_t SEEN_BUCKETS = 4096;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::size_t bytes_ = 0;
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(SEEN_BUCKETS * 2);
};

PieceCache& piece_cache() {
  thread_local PieceCache cache;
  return cache;
}

// Whether the scan cuts a piece at `at`: one place in 16, chosen by the 16 bytes before it.
bool piece_boundary(std::string_view html, std::size_t at) {
  if (at < 16) return false;
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, html.data() + at - 16, 8);
  std::memcpy(&b, html.data() + at - 8, 8);
  std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xff51afd7ed558ccdull;
  h ^= h >> 29;
  return (h >> 60) == 0;
}

// One scan from '<' to '>': text between tags is looked up, tags are only searched for the
// attributes that carry text. The output is written only where a translation goes in; the bytes
// between two translations are copied in one piece.
class HtmlTranslator {
 public:
  HtmlTranslator(std::string_view html, std::string_view lang) : html_(html), li_(cat().lang_index(lang)) {}

  // Whether the page is well-formed UTF-8, found while it is translated: the bytes of a known
  // piece were checked when it was kept, so only the rest is looked at. Pieces begin and end
  // right after a '>', where no sequence of several bytes can be cut, so the page is
  // well-formed exactly when each stretch is. Call after run().
  bool well_formed() const { return well_formed_; }

  std::string run() {
    out_.reserve(html_.size() + html_.size() / 4);
    const std::size_t n = html_.size();
    std::size_t i = skip_known_pieces(0);
    std::size_t text_start = i;
    while (i < n) {
      const std::size_t lt = find(html_, '<', i, n);
      if (lt == n) break;
      if (lt + 1 < n) {
        const char c = lower_ascii(html_[lt + 1]);
        if (c == 's' || c == 't') {
          if (std::size_t end = raw_block_end(lt)) {
            text(text_start, lt);
            i = text_start = between_tags(end);
            continue;
          }
        }
      }
      const std::size_t gt = find(html_, '>', lt + 1, n);
      if (gt == n) break;  // no more tags: the rest is text
      if (gt == lt + 1) {  // "<>" is text
        i = gt + 1;
        continue;
      }
      text(text_start, lt);
      if (std::size_t end = untranslated_element_end(lt, gt)) {
        i = text_start = between_tags(end);
        continue;
      }
      rewrite_tag(lt, gt);
      i = text_start = between_tags(gt + 1);
    }
    text(text_start, n);
    out_.append(html_.substr(copied_));
    check_utf8(n);
    return std::move(out_);
  }

 private:
  // The scan stands between two tags at `at` (no text pending): where a piece ends, the piece is
  // offered to the cache and the pieces known from here on are taken from it. Where the scan
  // goes on.
  std::size_t between_tags(std::size_t at) {
    if (!piece_boundary(html_, at)) return at;
    if (piece_self_contained_) {
      flush(at);
      cache_.offer(li_, html_.substr(piece_start_, at - piece_start_), std::string_view(out_).substr(piece_out_));
    }
    return skip_known_pieces(at);
  }

  std::size_t skip_known_pieces(std::size_t at) {
    while (const PieceCache::Entry* e = cache_.find(li_, html_, at)) {
      if (e->well_formed) {
        check_utf8(at);
        checked_ = at + e->german.size();
      }
      flush(at);
      out_ += e->translated;
      at += e->german.size();
      copied_ = at;
    }
    piece_start_ = at;
    piece_out_ = out_.size() + (at - copied_);
    piece_self_contained_ = true;
    return at;
  }

  // The page from the last known piece up to `at` checked.
  void check_utf8(std::size_t at) {
    if (well_formed_ && checked_ < at) well_formed_ = text::valid_utf8(html_.substr(checked_, at - checked_));
    checked_ = std::max(checked_, at);
  }

  // The page up to `at` into the output.
  void flush(std::size_t at) {
    out_.append(html_.substr(copied_, at - copied_));
    copied_ = at;
  }

  // Position of `c` in s[from, to), or `to`.
  static std::size_t find(std::string_view s, char c, std::size_t from, std::size_t to) {
    const void* hit = memchr(s.data() + from, c, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : to;
  }

  // html_[from, to) gives way to `with` (a quote in it as &quot; inside an attribute value).
  void replace(std::size_t from, std::size_t to, std::string_view with, bool in_attribute) {
    flush(from);
    if (!in_attribute || with.find('"') == std::string_view::npos) {
      out_ += with;
    } else {
      // A quote in a translation would end the attribute early.
      for (char c : with) {
        if (c == '"') {
          out_ += "&quot;";
        } else {
          out_ += c;
        }
      }
    }
    copied_ = to;
  }

  void text(std::size_t from, std::size_t to) {
    if (from == to || !find_translation(html_.substr(from, to - from), li_, found_)) return;
    replace(from + found_.begin, from + found_.end, found_.text(), false);
  }

  // End of a <script>/<style>/<textarea> block that starts at `lt`, or 0 when none starts there
  // or it is never closed.
  std::size_t raw_block_end(std::size_t lt) {
    for (std::size_t k = 0; k < std::size(RAW_ELEMENTS); ++k) {
      const std::string_view name = RAW_ELEMENTS[k];
      if (!istarts_with(html_, lt + 1, name)) continue;
      const std::size_t after = lt + 1 + name.size();
      if (after < html_.size() && ascii_word(html_[after])) continue;
      const std::size_t gt = html_.find('>', after);
      if (gt == std::string_view::npos) return 0;
      return closing_tag_end(k, name, gt + 1);
    }
    return 0;
  }

  // End of the first "</name" + white space + ">" at or after `from`; 0 when there is none.
  // A search that failed is remembered, so unclosed blocks cost one scan in total.
  std::size_t closing_tag_end(std::size_t k, std::string_view name, std::size_t from) {
    if (from >= no_close_from_[k]) {
      piece_self_contained_ = false;
      return 0;
    }
    std::size_t p = from;
    for (;;) {
      p = html_.find("</", p);
      if (p == std::string_view::npos) {
        no_close_from_[k] = from;
        piece_self_contained_ = false;
        return 0;
      }
      if (istarts_with(html_, p + 2, name)) {
        std::size_t q = p + 2 + name.size();
        while (q < html_.size() && (html_[q] == ' ' || html_[q] == '\t' || html_[q] == '\n' || html_[q] == '\r' ||
                                    html_[q] == '\f'))
          ++q;
        if (q < html_.size() && html_[q] == '>') return q + 1;
      }
      p += 2;
    }
  }

  // Whether the tag html_[lt, gt] holds translate="no": only its '=' signs can be the mark's.
  bool marked_untranslated(std::size_t lt, std::size_t gt) const {
    for (std::size_t eq = find(html_, '=', lt, gt); eq < gt; eq = find(html_, '=', eq + 1, gt)) {
      if (eq >= lt + 9 && eq + 5 <= gt && html_.compare(eq - 9, MARK.size(), MARK) == 0) return true;
    }
    return false;
  }

  // An element marked translate="no" (its start tag html_[lt, gt]) is kept whole, nested
  // elements of its name included: the end of the element, or 0.
  std::size_t untranslated_element_end(std::size_t lt, std::size_t gt) {
    if (gt - lt < 2 || html_[lt + 1] == '/' || !marked_untranslated(lt, gt)) return 0;
    std::size_t e = lt + 1;
    while (e < gt && ascii_word(html_[e])) ++e;
    if (e == lt + 1) return 0;
    const std::size_t after = gt + 1;
    if (html_[gt - 1] == '/') return after;  // self-closing
    char name_buf[32];
    std::string name_long;
    std::string_view name;
    if (e - lt - 1 <= sizeof name_buf) {
      for (std::size_t k = lt + 1; k < e; ++k) name_buf[k - lt - 1] = lower_ascii(html_[k]);
      name = std::string_view(name_buf, e - lt - 1);
    } else {
      name_long.assign(html_.substr(lt + 1, e - lt - 1));
      for (char& c : name_long) c = lower_ascii(c);
      name = name_long;
    }
    int depth = 1;
    std::size_t p = after;
    while (depth > 0) {
      p = html_.find('<', p);
      if (p == std::string_view::npos) {
        piece_self_contained_ = false;
        return 0;
      }
      const bool closing = p + 1 < html_.size() && html_[p + 1] == '/';
      const std::size_t s = p + (closing ? 2 : 1);
      if (istarts_with(html_, s, name) && (s + name.size() >= html_.size() || !ascii_word(html_[s + name.size()]))) {
        depth += closing ? -1 : 1;
        if (depth == 0) {
          const std::size_t close = html_.find('>', s);
          if (close != std::string_view::npos) return close + 1;
          piece_self_contained_ = false;
          return 0;
        }
      }
      p = s;
    }
    return 0;
  }

  // title, alt, placeholder, aria-label and label in double quotes get their value translated.
  // Only the places where `="` stands can start such a value, so the scan jumps between them.
  void rewrite_tag(std::size_t lt, std::size_t gt) {
    const std::string_view tag = html_.substr(lt, gt + 1 - lt);
    std::size_t eq = tag.find('=');
    while (eq != std::string_view::npos && eq + 1 < tag.size()) {
      if (tag[eq + 1] != '"' || !names_text_attribute(tag, eq)) {
        eq = tag.find('=', eq + 1);
        continue;
      }
      const std::size_t value_start = eq + 2;
      const std::size_t close = tag.find('"', value_start);
      if (close == std::string_view::npos) break;
      if (find_translation(tag.substr(value_start, close - value_start), li_, found_)) {
        replace(lt + value_start + found_.begin, lt + value_start + found_.end, found_.text(), true);
      }
      eq = tag.find('=', close + 1);
    }
  }

  // Whether a translatable attribute's name ends just before the '=' at `eq`.
  static bool names_text_attribute(std::string_view tag, std::size_t eq) {
    static constexpr std::string_view NAMES[] = {"title", "alt", "placeholder", "aria-label", "label"};
    const char last = tag[eq - 1];
    if (last != 'e' && last != 't' && last != 'r' && last != 'l') return false;
    for (std::string_view name : NAMES) {
      if (eq < name.size() || tag.compare(eq - name.size(), name.size(), name) != 0) continue;
      const std::size_t start = eq - name.size();
      if (start == 0 || !ascii_word(tag[start - 1])) return true;
    }
    return false;
  }

  std::string_view html_;
  int li_;
  static constexpr std::string_view MARK = "translate=\"no\"";
  std::string out_;
  std::size_t copied_ = 0;  // html_ before this is in out_ already
  Replacement found_;
  std::size_t no_close_from_[std::size(RAW_ELEMENTS)] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
  PieceCache& cache_ = piece_cache();
  std::size_t piece_start_ = 0;  // the running piece: where it starts in the page and the output
  std::size_t piece_out_ = 0;
  bool piece_self_contained_ = true;  // false once a search inside it ran to the page's end
  std::size_t checked_ = 0;           // the page before this is known to be well-formed UTF-8
  bool well_formed_ = true;
};

tmpl::Value translate_fields(const tmpl::Value& record, std::initializer_list<std::string_view> fields,
                             std::string_view lang, bool absent_as_empty) {
  if (!record.is_map()) return record;
  tmpl::Map out;
  out.reserve(record.map().size() + fields.size());
  for (const auto& [k, v] : record.map()) {
    bool field = false;
    for (std::string_view f : fields) field = field || k == f;
    out.push(k, field && v.is_text() ? tmpl::Value(tr(v.text(), lang)) : v);
  }
  if (absent_as_empty) {
    for (std::string_view f : fields) {
      if (!out.find(f)) out.push(std::string(f), tmpl::Value(std::string()));
    }
  }
  return tmpl::Value(std::move(out));
}

// Localized forms of lists and mappings (navigation, material and option tables) per language,
// so a page does not translate the same table on every request. An entry is named by its
// source's address and holds the source weakly: while the source lives, no other value can
// have that address, and once it is gone the entry is stale and made anew. Each thread keeps
// its own, so look-ups take no lock; a table made for one request only leaves a stale entry,
// which is swept when the cache grows past its bound.
class LocalizedCache {
 public:
  enum Kind { VALUE, NAV, NAV_GROUPS };

  template <class Make>
  tmpl::Value get(const tmpl::Value& source, int li, Kind kind, const Make& make) {
    std::shared_ptr<const void> owner;
    if (source.is_list()) {
      owner = source.list_ptr();
    } else if (source.is_map()) {
      owner = source.map_ptr();
    }
    if (!owner || li <= 0) return make();
    const Key key{owner.get(), li * 4 + kind};
    if (auto it = entries_.find(key); it != entries_.end() && !it->second.source.expired()) {
      return it->second.localized;
    }
    // Made before the table is touched: making it localizes the source's members through this
    // same cache, which may grow or sweep it.
    tmpl::Value localized = make();
    if (entries_.size() >= MAX_ENTRIES) sweep();
    entries_.insert_or_assign(key, Entry{owner, localized});
    return localized;
  }

 private:
  static constexpr std::size_t MAX_ENTRIES = 1024;
  struct Key {
    const void* id;
    int slot;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<const void*>{}(k.id) * 31 + static_cast<std::size_t>(k.slot);
    }
  };
  struct Entry {
    std::weak_ptr<const void> source;
    tmpl::Value localized;
  };

  // Stale entries go; when the live ones alone fill half the bound, all go.
  void sweep() {
    std::erase_if(entries_, [](const auto& e) { return e.second.source.expired(); });
    if (entries_.size() >= MAX_ENTRIES / 2) entries_.clear();
  }

  std::unordered_map<Key, Entry, KeyHash> entries_;
};

LocalizedCache& localized_cache() {
  thread_local LocalizedCache cache;
  return cache;
}

// A list or mapping held beyond this request (a table), and large enough to be worth keeping.
bool shared_table(const tmpl::Value& v) {
  if (v.is_list()) return v.list().size() >= 2 && v.list_ptr().use_count() > 1;
  if (v.is_map()) return v.map().size() >= 2 && v.map_ptr().use_count() > 1;
  return false;
}

tmpl::Value map_list(const tmpl::Value& list, const std::function<tmpl::Value(const tmpl::Value&)>& f) {
  if (!list.is_list()) return list;
  tmpl::List out;
  out.reserve(list.list().size());
  for (const tmpl::Value& v : list.list()) out.push_back(f(v));
  return tmpl::Value(std::move(out));
}

// Position of `what` in s from `from` on, or npos (memmem: no stop at every first byte).
std::size_t search(std::string_view s, std::string_view what, std::size_t from) {
  const void* hit = memmem(s.data() + from, s.size() - from, what.data(), what.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

// The document's language in its root element. There is one root, so the search stops at the
// first: the rest of the page is not scanned for it.
void set_document_lang(std::string& html, std::string_view lang) {
  constexpr std::string_view OPEN = "<html lang=\"";
  constexpr std::string_view GERMAN = "<html lang=\"de\"";
  const std::size_t p = search(html, GERMAN, 0);
  if (p != std::string::npos) html.replace(p + OPEN.size(), 2, lang);
}

}  // namespace

std::size_t thread_memo_bytes() { return text_memo().bytes() + piece_cache().bytes(); }

std::size_t thread_memo_bound() { return TextMemo::MAX_BYTES + PieceCache::MAX_BYTES; }

std::string normalize_lang(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::string(DEFAULT_LANG);
  if (cat().is_supported(*value)) return std::string(*value);  // the usual case, without ICU
  std::string s = text::lower(*value);
  s = s.substr(0, s.find(','));
  s = s.substr(0, s.find('-'));
  s = text::strip(s);
  return cat().is_supported(s) ? s : std::string(DEFAULT_LANG);
}

std::string get_lang(const http::Request& req) {
  if (const std::string* q = req.query.get("lang"); q && !q->empty()) return normalize_lang(*q);
  if (auto c = req.cookie("brisvel_lang"); c && !c->empty()) return normalize_lang(*c);
  const std::string accept = req.header("accept-language");
  return normalize_lang(accept.empty() ? std::nullopt : std::optional<std::string_view>(accept));
}

std::string switch_url(const http::Request& req, std::string_view code) {
  return http::url_for_new_value(req.path, req.query.pairs(), "lang") + http::quote_plus(normalize_lang(code));
}

std::string t(std::string_view key, std::string_view lang) {
  std::string_view s = cat().ui_text(key, lang);
  if (s.empty()) s = cat().ui_text(key, DEFAULT_LANG);
  return std::string(s.empty() ? key : s);
}

namespace {

std::string translate_text_in(std::string_view text, int li) {
  if (text.empty()) return std::string();
  // Without white space at its ends the text is its own trimmed content, which the fragment's
  // translation looks up first: one look-up serves both.
  const auto edge = [](char c) {
    return ascii_space(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  };
  if (edge(text.front()) || edge(text.back())) {
    if (auto hit = cat().lookup(text, li)) return std::string(*hit);
  }
  if (auto t = translate_fragment(text, li)) return *t;
  return std::string(text);
}

tmpl::Value localize_in(const tmpl::Value& value, int li);

tmpl::Value localize_uncached(const tmpl::Value& value, int li) {
  if (value.is_string()) return tmpl::Value(translate_text_in(value.text(), li));
  if (value.is_map()) {
    tmpl::Map out;
    out.reserve(value.map().size());
    for (const auto& [k, v] : value.map()) out.push(k, localize_in(v, li));
    return tmpl::Value(std::move(out));
  }
  if (value.is_list()) return map_list(value, [&](const tmpl::Value& v) { return localize_in(v, li); });
  return value;
}

// localize_value below German, by language index.
tmpl::Value localize_in(const tmpl::Value& value, int li) {
  if (shared_table(value)) {
    return localized_cache().get(value, li, LocalizedCache::VALUE, [&] { return localize_uncached(value, li); });
  }
  return localize_uncached(value, li);
}

}  // namespace

std::string translate_text(std::string_view text, std::string_view lang) {
  if (lang == DEFAULT_LANG || text.empty()) return std::string(text);
  return translate_text_in(text, cat().lang_index(lang));
}

tmpl::Value localize_value(const tmpl::Value& value, std::string_view lang) {
  if (lang == DEFAULT_LANG) return value;
  return localize_in(value, cat().lang_index(lang));
}

tmpl::Value localize_nav(const tmpl::Value& entries, std::string_view lang) {
  if (lang == DEFAULT_LANG) return entries;
  return localized_cache().get(entries, cat().lang_index(lang), LocalizedCache::NAV, [&] {
    return map_list(entries, [&](const tmpl::Value& e) { return translate_fields(e, {"label", "desc"}, lang, true); });
  });
}

tmpl::Value localize_nav_groups(const tmpl::Value& groups, std::string_view lang) {
  if (lang == DEFAULT_LANG) return groups;
  return localized_cache().get(groups, cat().lang_index(lang), LocalizedCache::NAV_GROUPS, [&] {
    return map_list(groups, [&](const tmpl::Value& g) {
    if (!g.is_map()) return g;
    tmpl::Map out;
    for (const auto& [k, v] : g.map()) {
      if (k == "name" && v.is_text()) {
        out.push(k, tmpl::Value(tr(v.text(), lang)));
      } else if (k == "items") {
        out.push(k, map_list(v, [&](const tmpl::Value& item) {
                   return translate_fields(item, {"label", "desc"}, lang, false);
                 }));
      } else {
        out.push(k, v);
      }
    }
    return tmpl::Value(std::move(out));
    });
  });
}

tmpl::Value localize_hub(const tmpl::Value& hub, std::string_view lang) {
  if (lang == DEFAULT_LANG || !hub.is_map()) return hub;
  tmpl::Map out;
  for (const auto& [k, v] : hub.map()) {
    if ((k == "label" || k == "subtitle") && v.is_text()) {
      out.push(k, tmpl::Value(tr(v.text(), lang)));
    } else if (k == "tiles") {
      out.push(k, map_list(v, [&](const tmpl::Value& tile) {
                 return translate_fields(tile, {"label", "desc"}, lang, false);
               }));
    } else {
      out.push(k, v);
    }
  }
  return tmpl::Value(std::move(out));
}

std::string translate_html(std::string_view html, std::string_view lang) {
  if (lang == DEFAULT_LANG) return std::string(html);
  return HtmlTranslator(html, lang).run();
}

namespace {

tmpl::Value tr_function(std::string_view lang) {
  const int li = lang == DEFAULT_LANG ? 0 : cat().lang_index(lang);
  return tmpl::Value(tmpl::Function([li](const tmpl::Args& a) {
    const tmpl::Value* v = a.get("text", 0);
    if (!v || !v->is_text()) return v ? *v : tmpl::Value(std::string());
    return tmpl::Value(li == 0 ? v->text() : translate_text_in(v->text(), li));
  }));
}

tmpl::Value ui_texts(std::string_view lang) {
  tmpl::Map ui;
  for (const UiKey& k : cat().ui()) ui.push(k.key, tmpl::Value(t(k.key, lang)));
  return tmpl::Value(std::move(ui));
}

// What the language keys hold apart from the page's own address, built once per language.
struct LanguageTables {
  tmpl::Value supported_langs;
  std::vector<tmpl::Value> ui;  // by language index
  std::vector<tmpl::Value> tr;
};

const LanguageTables& language_tables() {
  static const LanguageTables tables = [] {
    LanguageTables t;
    tmpl::Map langs;
    for (const Language& l : cat().supported_langs()) {
      langs.push(l.code, tmpl::Value(l.name));
      t.ui.push_back(ui_texts(l.code));
      t.tr.push_back(tr_function(l.code));
    }
    t.supported_langs = tmpl::Value(std::move(langs));
    return t;
  }();
  return tables;
}

}  // namespace

tmpl::Value language_urls(const http::Request& req) {
  static const std::vector<std::string> quoted = [] {
    std::vector<std::string> q;
    for (const Language& l : cat().supported_langs()) q.push_back(http::quote_plus(l.code));
    return q;
  }();
  const std::string base = http::url_for_new_value(req.path, req.query.pairs(), "lang");
  const auto& langs = cat().supported_langs();
  tmpl::Map urls;
  urls.reserve(langs.size());
  for (std::size_t i = 0; i < langs.size(); ++i) {
    std::string url;
    url.reserve(base.size() + quoted[i].size());
    url += base;
    url += quoted[i];
    urls.push(langs[i].code, tmpl::Value(std::move(url)));
  }
  return tmpl::Value(std::move(urls));
}

tmpl::Map language_context(const http::Request& req, std::string_view lang) {
  const LanguageTables& tables = language_tables();
  const int li = cat().lang_index(lang);
  tmpl::Map ctx;
  ctx.reserve(5);
  ctx.push("current_lang", tmpl::Value(lang));
  ctx.push("supported_langs", tables.supported_langs);
  ctx.push("language_urls", language_urls(req));
  ctx.push("ui", li >= 0 ? tables.ui[static_cast<std::size_t>(li)] : ui_texts(lang));
  ctx.push("tr", li >= 0 ? tables.tr[static_cast<std::size_t>(li)] : tr_function(std::string(lang)));
  return ctx;
}

http::Cookie choice_cookie(std::string name, std::string value) {
  http::Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.max_age = ONE_YEAR;
  return c;
}

http::Response language_middleware(http::Request& req, const http::Next& next) {
  const std::string lang = get_lang(req);
  http::Response res = next(req);
  if (res.is_html()) {
    if (lang == DEFAULT_LANG) {
      if (!text::valid_utf8(res.body)) res.body = text::repair_utf8(res.body);
    } else {
      // The repair leaves ASCII alone, so the root element's language and the repair may come
      // in either order; the translation checks the page as it goes and is made again from the
      // repaired page in the rare case that needs one.
      set_document_lang(res.body, lang);
      HtmlTranslator translator(res.body, lang);
      std::string translated = translator.run();
      if (!translator.well_formed()) {
        res.body = text::repair_utf8(res.body);
        translated = translate_html(res.body, lang);
      }
      res.body = std::move(translated);
    }
  }
  if (const std::string* q = req.query.get("lang"); q && !q->empty())
    res.set_cookie(choice_cookie("brisvel_lang", lang));
  if (const std::string* q = req.query.get("unit"); q && !q->empty())
    res.set_cookie(choice_cookie("brisvel_unit", unit_system::get_unit(req)));
  return res;
}

}  // namespace werkkalk::i18n
