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

bool space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return text::is_space(c);
}

const Catalog& cat() { return catalog(); }

// Table text for a key, also through its decoded form (then escaped for the page).
std::optional<std::string> lookup(std::string_view key, int li) {
  if (auto hit = cat().lookup(key, li)) return std::string(*hit);
  if (key.find('&') != std::string_view::npos) {
    const std::string decoded = html_unescape(key);
    if (decoded != key) {
      if (auto hit = cat().lookup(decoded, li)) return html_escape(*hit);
    }
  }
  return std::nullopt;
}

// The fragment with its trimmed content translated, surrounding white space kept.
std::optional<std::string> translate_fragment(std::string_view fragment, std::string_view lang, int li) {
  const auto [a, b] = trim_by(fragment, space);
  if (a == b) return std::nullopt;
  const std::string_view stripped = fragment.substr(a, b - a);
  // Bindings copied into the capture: clang does not capture structured bindings by reference.
  auto splice = [&, a = a, b = b](const std::string& middle) {
    std::string out;
    out.reserve(fragment.size() + middle.size());
    out.append(fragment.substr(0, a));
    out += middle;
    out.append(fragment.substr(b));
    return out;
  };
  if (auto hit = lookup(stripped, li)) return splice(*hit);
  if (auto hit = cat().pattern_lookup(stripped, lang)) return splice(*hit);
  const auto [c, d] = trim_by(stripped, [](char32_t ch) { return !is_word(ch); });
  if (c < d && (c > 0 || d < stripped.size())) {
    if (auto hit = lookup(stripped.substr(c, d - c), li)) {
      return splice(std::string(stripped.substr(0, c)) + *hit + std::string(stripped.substr(d)));
    }
  }
  return std::nullopt;
}

void append_fragment(std::string& out, std::string_view fragment, std::string_view lang, int li) {
  if (auto t = translate_fragment(fragment, lang, li)) {
    out += *t;
  } else {
    out.append(fragment);
  }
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

bool ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Elements whose content is set aside whole: code, styles, and what the user typed.
constexpr std::string_view RAW_ELEMENTS[] = {"script", "style", "textarea"};

class HtmlTranslator {
 public:
  HtmlTranslator(std::string_view html, std::string_view lang)
      : html_(html), lang_(lang), li_(cat().lang_index(lang)) {}

  std::string run() {
    out_.reserve(html_.size() + html_.size() / 4);
    std::size_t text_start = 0;
    std::size_t i = 0;
    while (i < html_.size()) {
      const std::size_t lt = html_.find('<', i);
      if (lt == std::string_view::npos) break;
      if (std::size_t end = raw_block_end(lt)) {
        append_fragment(out_, html_.substr(text_start, lt - text_start), lang_, li_);
        out_.append(html_.substr(lt, end - lt));
        i = text_start = end;
        continue;
      }
      const std::size_t gt = html_.find('>', lt + 1);
      if (gt == std::string_view::npos) break;  // no more tags: the rest is text
      if (gt == lt + 1) {                       // "<>" is text
        i = gt + 1;
        continue;
      }
      append_fragment(out_, html_.substr(text_start, lt - text_start), lang_, li_);
      const std::string_view tag = html_.substr(lt, gt + 1 - lt);
      if (std::size_t end = untranslated_element_end(tag, gt + 1)) {
        out_.append(html_.substr(lt, end - lt));
        i = text_start = end;
        continue;
      }
      rewrite_tag(tag);
      i = text_start = gt + 1;
    }
    append_fragment(out_, html_.substr(text_start), lang_, li_);
    return std::move(out_);
  }

 private:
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

  // Whether the tag holds translate="no". The page is searched for the mark once, front to
  // back, as the tags come, instead of every tag on its own.
  bool marked_untranslated(std::string_view tag) {
    const std::size_t begin = static_cast<std::size_t>(tag.data() - html_.data());
    if (next_mark_ < begin) next_mark_ = find_mark(begin);
    return next_mark_ != std::string_view::npos && next_mark_ + MARK.size() <= begin + tag.size();
  }

  std::size_t find_mark(std::size_t from) const {
    const void* hit = memmem(html_.data() + from, html_.size() - from, MARK.data(), MARK.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - html_.data()) : std::string_view::npos;
  }

  // An element marked translate="no" is copied whole, nested elements of its name included.
  std::size_t untranslated_element_end(std::string_view tag, std::size_t after) {
    if (tag.size() < 3 || tag[1] == '/' || !marked_untranslated(tag)) return 0;
    std::size_t n = 1;
    while (n < tag.size() && ascii_word(tag[n])) ++n;
    if (n == 1) return 0;
    std::string name(tag.substr(1, n - 1));
    for (char& c : name) c = lower_ascii(c);
    if (tag[tag.size() - 2] == '/') return after;  // self-closing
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
          const std::size_t gt = html_.find('>', s);
          return gt == std::string_view::npos ? 0 : gt + 1;
        }
      }
      p = s;
    }
    return 0;
  }

  // title, alt, placeholder, aria-label and label in double quotes get their value translated.
  // Only the places where `="` stands can start such a value, so the scan jumps between them.
  void rewrite_tag(std::string_view tag) {
    static constexpr std::string_view NAMES[] = {"title", "alt", "placeholder", "aria-label", "label"};
    std::size_t copied = 0;
    std::size_t eq = tag.find('=');
    while (eq != std::string_view::npos && eq + 1 < tag.size()) {
      bool matched = false;
      if (tag[eq + 1] == '"') {
        for (std::string_view name : NAMES) {
          if (eq < name.size() || tag.compare(eq - name.size(), name.size(), name) != 0) continue;
          const std::size_t start = eq - name.size();
          if (start == 0 || !ascii_word(tag[start - 1])) {
            matched = true;
            break;
          }
        }
      }
      if (!matched) {
        eq = tag.find('=', eq + 1);
        continue;
      }
      const std::size_t value_start = eq + 2;
      const std::size_t close = tag.find('"', value_start);
      if (close == std::string_view::npos) break;
      if (auto t = translate_fragment(tag.substr(value_start, close - value_start), lang_, li_)) {
        out_.append(tag.substr(copied, value_start - copied));
        // A quote in a translation would end the attribute early.
        for (char c : *t) {
          if (c == '"') {
            out_ += "&quot;";
          } else {
            out_ += c;
          }
        }
        copied = close;
      }
      eq = tag.find('=', close + 1);
    }
    out_.append(tag.substr(copied));
  }

  std::string_view html_;
  std::string_view lang_;
  int li_;
  static constexpr std::string_view MARK = "translate=\"no\"";
  std::size_t next_mark_ = find_mark(0);
  std::string out_;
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
  if (auto t = translate_fragment(text, lang, li)) return *t;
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
