#include "i18n/localize.hpp"

#include <string.h>
#include <unicode/uchar.h>

#include <mutex>
#include <shared_mutex>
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

// Table text for a key, also through its decoded form (then escaped for the page).
bool lookup(std::string_view key, int li, Replacement& r) {
  if (auto hit = cat().lookup(key, li)) {
    r.set(*hit);
    return true;
  }
  if (key.find('&') != std::string_view::npos) {
    const std::string decoded = html_unescape(key);
    if (decoded != key) {
      if (auto hit = cat().lookup(decoded, li)) {
        r.set(html_escape(*hit));
        return true;
      }
    }
  }
  return false;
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

// The fragment's trimmed content translated, surrounding white space kept: the whole content,
// else a contour-solver message, else the content without the non-word characters at its ends.
bool find_translation(std::string_view fragment, int li, Replacement& r) {
  const auto [a, b] = trim_space(fragment);
  if (a == b) return false;
  const std::string_view stripped = fragment.substr(a, b - a);
  r.begin = a;
  r.end = b;
  if (lookup(stripped, li, r)) return true;
  if (auto hit = cat().pattern_lookup(stripped, li)) {
    r.set(std::move(*hit));
    return true;
  }
  // Word characters at both ends leave nothing to take off.
  if (ascii_word(stripped.front()) && ascii_word(stripped.back())) return false;
  const auto [c, d] = trim_by(stripped, [](char32_t ch) { return !is_word(ch); });
  if (c < d && (c > 0 || d < stripped.size()) && lookup(stripped.substr(c, d - c), li, r)) {
    r.begin = a + c;
    r.end = a + d;
    return true;
  }
  return false;
}

std::optional<std::string> translate_fragment(std::string_view fragment, int li) {
  Replacement r;
  if (!find_translation(fragment, li, r)) return std::nullopt;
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

// One scan from '<' to '>': text between tags is looked up, tags are only searched for the
// attributes that carry text. The output is written only where a translation goes in; the bytes
// between two translations are copied in one piece.
class HtmlTranslator {
 public:
  HtmlTranslator(std::string_view html, std::string_view lang) : html_(html), li_(cat().lang_index(lang)) {}

  std::string run() {
    out_.reserve(html_.size() + html_.size() / 4);
    const std::size_t n = html_.size();
    std::size_t text_start = 0;
    std::size_t i = 0;
    while (i < n) {
      const std::size_t lt = find(html_, '<', i, n);
      if (lt == n) break;
      if (lt + 1 < n) {
        const char c = lower_ascii(html_[lt + 1]);
        if (c == 's' || c == 't') {
          if (std::size_t end = raw_block_end(lt)) {
            text(text_start, lt);
            i = text_start = end;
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
        i = text_start = end;
        continue;
      }
      rewrite_tag(lt, gt);
      i = text_start = gt + 1;
    }
    text(text_start, n);
    out_.append(html_.substr(copied_));
    return std::move(out_);
  }

 private:
  // Position of `c` in s[from, to), or `to`.
  static std::size_t find(std::string_view s, char c, std::size_t from, std::size_t to) {
    const void* hit = memchr(s.data() + from, c, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : to;
  }

  // html_[from, to) gives way to `with` (a quote in it as &quot; inside an attribute value).
  void replace(std::size_t from, std::size_t to, std::string_view with, bool in_attribute) {
    out_.append(html_.substr(copied_, from - copied_));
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
    if (from >= no_close_from_[k]) return 0;
    std::size_t p = from;
    for (;;) {
      p = html_.find("</", p);
      if (p == std::string_view::npos) {
        no_close_from_[k] = from;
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

  // Whether the tag html_[begin, end) holds translate="no". The page is searched for the mark
  // once, front to back, as the tags come, instead of every tag on its own.
  bool marked_untranslated(std::size_t begin, std::size_t end) {
    if (next_mark_ < begin) next_mark_ = find_mark(begin);
    return next_mark_ != std::string_view::npos && next_mark_ + MARK.size() <= end;
  }

  std::size_t find_mark(std::size_t from) const {
    const void* hit = memmem(html_.data() + from, html_.size() - from, MARK.data(), MARK.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - html_.data()) : std::string_view::npos;
  }

  // An element marked translate="no" (its start tag html_[lt, gt]) is kept whole, nested
  // elements of its name included: the end of the element, or 0.
  std::size_t untranslated_element_end(std::size_t lt, std::size_t gt) {
    if (gt - lt < 2 || html_[lt + 1] == '/' || !marked_untranslated(lt, gt + 1)) return 0;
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
      if (p == std::string_view::npos) return 0;
      const bool closing = p + 1 < html_.size() && html_[p + 1] == '/';
      const std::size_t s = p + (closing ? 2 : 1);
      if (istarts_with(html_, s, name) && (s + name.size() >= html_.size() || !ascii_word(html_[s + name.size()]))) {
        depth += closing ? -1 : 1;
        if (depth == 0) {
          const std::size_t close = html_.find('>', s);
          return close == std::string_view::npos ? 0 : close + 1;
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
  std::size_t next_mark_ = find_mark(0);
  std::string out_;
  std::size_t copied_ = 0;  // html_ before this is in out_ already
  Replacement found_;
  std::size_t no_close_from_[std::size(RAW_ELEMENTS)] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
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

// Localized forms of shared lists and mappings (navigation, material and option tables) per
// language, so a page does not translate the same table on every request. Values are
// immutable and an entry keeps its source alive, so the source's address names it for as
// long as the entry lives; the cache is emptied when it grows past its bound.
class LocalizedCache {
 public:
  enum Kind { VALUE, NAV, NAV_GROUPS };

  template <class Make>
  tmpl::Value get(const tmpl::Value& source, int li, Kind kind, const Make& make) {
    const void* id = source.is_list()  ? static_cast<const void*>(source.list_ptr().get())
                     : source.is_map() ? static_cast<const void*>(source.map_ptr().get())
                                       : nullptr;
    if (!id || li <= 0) return make();
    const Key key{id, li * 4 + kind};
    {
      std::shared_lock lock(mutex_);
      if (auto it = entries_.find(key); it != entries_.end()) return it->second.localized;
    }
    tmpl::Value localized = make();
    std::unique_lock lock(mutex_);
    if (entries_.size() >= MAX_ENTRIES) entries_.clear();
    entries_.try_emplace(key, Entry{source, localized});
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
    tmpl::Value source;
    tmpl::Value localized;
  };
  std::shared_mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
};

LocalizedCache& localized_cache() {
  static LocalizedCache cache;
  return cache;
}

// A list or mapping held beyond this request (a table), and large enough to be worth keeping.
bool shared_table(const tmpl::Value& v) {
  if (v.is_list()) return v.list().size() >= 8 && v.list_ptr().use_count() > 1;
  if (v.is_map()) return v.map().size() >= 8 && v.map_ptr().use_count() > 1;
  return false;
}

tmpl::Value map_list(const tmpl::Value& list, const std::function<tmpl::Value(const tmpl::Value&)>& f) {
  if (!list.is_list()) return list;
  tmpl::List out;
  out.reserve(list.list().size());
  for (const tmpl::Value& v : list.list()) out.push_back(f(v));
  return tmpl::Value(std::move(out));
}

tmpl::Value localize_value_uncached(const tmpl::Value& value, std::string_view lang);

}  // namespace

std::string normalize_lang(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::string(DEFAULT_LANG);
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
  http::Pairs pairs;
  for (const auto& p : req.query.pairs()) {
    if (p.first != "lang") pairs.push_back(p);
  }
  pairs.emplace_back("lang", normalize_lang(code));
  return req.path + "?" + http::encode_query(pairs);
}

std::string t(std::string_view key, std::string_view lang) {
  std::string_view s = cat().ui_text(key, lang);
  if (s.empty()) s = cat().ui_text(key, DEFAULT_LANG);
  return std::string(s.empty() ? key : s);
}

std::string translate_text(std::string_view text, std::string_view lang) {
  if (lang == DEFAULT_LANG || text.empty()) return std::string(text);
  const int li = cat().lang_index(lang);
  if (auto hit = cat().lookup(text, li)) return std::string(*hit);
  if (auto t = translate_fragment(text, li)) return *t;
  return std::string(text);
}

tmpl::Value localize_value(const tmpl::Value& value, std::string_view lang) {
  if (lang == DEFAULT_LANG) return value;
  if (shared_table(value)) {
    return localized_cache().get(value, cat().lang_index(lang), LocalizedCache::VALUE,
                                 [&] { return localize_value_uncached(value, lang); });
  }
  return localize_value_uncached(value, lang);
}

namespace {

tmpl::Value localize_value_uncached(const tmpl::Value& value, std::string_view lang) {
  if (value.is_string()) return tmpl::Value(translate_text(value.text(), lang));
  if (value.is_map()) {
    tmpl::Map out;
    out.reserve(value.map().size());
    for (const auto& [k, v] : value.map()) out.push(k, localize_value(v, lang));
    return tmpl::Value(std::move(out));
  }
  if (value.is_list()) return map_list(value, [&](const tmpl::Value& v) { return localize_value(v, lang); });
  return value;
}

}  // namespace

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

tmpl::Map language_context(const http::Request& req, std::string_view lang) {
  tmpl::Map ctx;
  ctx.push("current_lang", tmpl::Value(lang));
  tmpl::Map langs;
  tmpl::Map urls;
  for (const Language& l : cat().supported_langs()) {
    langs.push(l.code, tmpl::Value(l.name));
    urls.push(l.code, tmpl::Value(switch_url(req, l.code)));
  }
  ctx.push("supported_langs", tmpl::Value(std::move(langs)));
  ctx.push("language_urls", tmpl::Value(std::move(urls)));
  tmpl::Map ui;
  for (const UiKey& k : cat().ui()) ui.push(k.key, tmpl::Value(t(k.key, lang)));
  ctx.push("ui", tmpl::Value(std::move(ui)));
  const std::string l(lang);
  ctx.push("tr", tmpl::Value(tmpl::Function([l](const tmpl::Args& a) {
             const tmpl::Value* v = a.get("text", 0);
             if (!v || !v->is_text()) return v ? *v : tmpl::Value(std::string());
             return tmpl::Value(translate_text(v->text(), l));
           })));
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
    std::string body = http::utf8_replace_invalid(res.body);
    if (lang != DEFAULT_LANG) {
      const std::string from = "<html lang=\"de\"";
      const std::string to = "<html lang=\"" + lang + "\"";
      std::string replaced;
      replaced.reserve(body.size());
      std::size_t start = 0;
      for (std::size_t p; (p = body.find(from, start)) != std::string::npos; start = p + from.size()) {
        replaced.append(body, start, p - start);
        replaced += to;
      }
      replaced.append(body, start, std::string::npos);
      body = translate_html(replaced, lang);
    }
    res.body = std::move(body);
  }
  if (const std::string* q = req.query.get("lang"); q && !q->empty())
    res.set_cookie(choice_cookie("brisvel_lang", lang));
  if (const std::string* q = req.query.get("unit"); q && !q->empty())
    res.set_cookie(choice_cookie("brisvel_unit", unit_system::get_unit(req)));
  return res;
}

}  // namespace werkkalk::i18n
