// Page translation: one scan over a rendered page that translates its text nodes and text
// attributes, and the memo of page pieces that repeat from page to page (layout, navigation).
#include "i18n/page_translation.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/text.hpp"
#include "i18n/table.hpp"
#include "i18n/text_lookup.hpp"

namespace werkkalk::i18n {

namespace {

bool ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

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
// same bytes on every page. Each thread keeps its own, so look-ups take no lock. A piece is
// only ever taken for the very same bytes, so it can give no other output.
class PieceCache {
 public:
  // Pieces shorter than this are not worth keeping; their first PREFIX bytes name them.
  static constexpr std::size_t PREFIX = 64;  // eight words (name() reads them)
  static constexpr std::size_t MAX_PIECE = 256 * 1024;
  static constexpr memo::Limits LIMITS{8192, 4 * 1024 * 1024};

  struct Entry {
    int lang = 0;
    std::string german;
    std::string translated;
    bool well_formed = true;  // the German bytes are well-formed UTF-8
  };

  // The piece known to start at html[at] in `lang`, or nothing.
  const Entry* find(int lang, std::string_view html, std::size_t at) {
    if (table_.size() == 0 || html.size() - at < PREFIX) return nullptr;
    const Entry* e = table_.find(name(lang, html.substr(at, PREFIX)));
    if (!e || e->lang != lang || e->german.size() > html.size() - at ||
        std::memcmp(e->german.data(), html.data() + at, e->german.size()) != 0)
      return nullptr;
    return e;
  }

  // A finished piece and its translation; kept the second time it comes.
  void offer(int lang, std::string_view german, std::string_view translated) {
    if (german.size() < PREFIX || german.size() > MAX_PIECE) return;
    if (!seen_.again(text_print(lang, german))) return;
    Entry e{lang, std::string(german), std::string(translated), text::valid_utf8(german)};
    const std::size_t bytes = Table::NODE + text::heap_bytes(e.german) + text::heap_bytes(e.translated);
    table_.keep(name(lang, german.substr(0, PREFIX)), std::move(e), bytes);
  }

  std::size_t bytes() const { return table_.bytes(); }

 private:
  // The first PREFIX bytes, eight words multiplied side by side (no chain of steps): faster
  // than text_print at every cut (bench/translate.cpp BM_Translate/drehzahl, unknown_texts).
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

  using Table = memo::Bounded<std::uint64_t, Entry>;
  Table table_{LIMITS};
  memo::Sightings<> seen_{12};  // 4096 buckets of two
};

PieceCache& piece_cache() {
  thread_local PieceCache cache;
  return cache;
}

// Whether the scan cuts a piece at `at`: one place in 16, chosen by the 16 bytes before it.
// Its own mix: text::byte_hash of the same 16 bytes in its place made bench/translate.cpp
// BM_Translate/one_megabyte and unknown_texts ten times slower (far fewer pieces come again).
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
  HtmlTranslator(std::string_view html, std::string_view lang) : html_(html), li_(catalog().lang_index(lang)) {}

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
      if (std::size_t end = raw_block_end(lt)) {
        text(text_start, lt);
        i = text_start = between_tags(end);
        continue;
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
    const std::size_t p = s.substr(0, to).find(c, from);
    return p == std::string_view::npos ? to : p;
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
    std::string name(html_.substr(lt + 1, e - lt - 1));
    for (char& c : name) c = lower_ascii(c);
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

// The document's language in its root element. There is one root, so the search stops at the
// first: the rest of the page is not scanned for it.
void set_document_lang(std::string& html, std::string_view lang) {
  constexpr std::string_view OPEN = "<html lang=\"";
  constexpr std::string_view GERMAN = "<html lang=\"de\"";
  const std::size_t p = html.find(GERMAN);
  if (p != std::string::npos) html.replace(p + OPEN.size(), 2, lang);
}

}  // namespace

std::string translate_html(std::string_view html, std::string_view lang) {
  if (lang == DEFAULT_LANG) return std::string(html);
  return HtmlTranslator(html, lang).run();
}

void localize_page(std::string& html, std::string_view lang) {
  if (lang == DEFAULT_LANG) {
    if (!text::valid_utf8(html)) html = text::repair_utf8(html);
    return;
  }
  // The repair leaves ASCII alone, so the root element's language and the repair may come in
  // either order; the translation checks the page as it goes and is made again from the
  // repaired page in the rare case that needs one.
  set_document_lang(html, lang);
  HtmlTranslator translator(html, lang);
  std::string translated = translator.run();
  if (!translator.well_formed()) {
    html = text::repair_utf8(html);
    translated = translate_html(html, lang);
  }
  html = std::move(translated);
}

std::size_t thread_memo_bytes() { return text_memo_bytes() + piece_cache().bytes(); }

std::size_t thread_memo_bound() { return text_memo_bound() + PieceCache::LIMITS.bytes; }

}  // namespace werkkalk::i18n
