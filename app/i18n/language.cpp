// The language of a request: the choice from query, cookie or Accept-Language, the addresses
// that switch it, the language keys of every page context, and the middleware that puts each
// HTML answer into it.
#include "i18n/language.hpp"

#include <utility>
#include <vector>

#include "calc/common/text.hpp"
#include "i18n/page_translation.hpp"
#include "i18n/table.hpp"
#include "i18n/text_lookup.hpp"
#include "i18n/text_translation.hpp"

namespace werkkalk::i18n {

namespace {

const Catalog& cat() { return catalog(); }

// Index 0 means the default language: the function then returns its text argument untouched. A
// missing argument gives an empty string, and a non-text argument is passed through.
tmpl::Value tr_function(std::string_view lang) {
  const int li = lang == DEFAULT_LANG ? 0 : cat().lang_index(lang);
  return tmpl::Value(tmpl::Function([li](const tmpl::Args& a) {
    const tmpl::Value* v = a.get("text", 0);
    if (!v || !v->is_text()) return v ? *v : tmpl::Value(std::string());
    return tmpl::Value(li == 0 ? v->text() : translate_text_in(v->text(), li));
  }));
}

// Each UI key maps to t(key, lang).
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
  // Built on the first call and shared after that. ui and tr are filled in supported_langs order,
  // and language_context indexes them by lang_index.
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

// The exact code is checked first. Otherwise, "en-GB,de;q=0.9" is lowercased, cut at ',' to give
// "en-gb", then cut at '-' to give "en", and finally stripped.
std::string normalize_lang(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::string(DEFAULT_LANG);
  // The usual case, without ICU: bench/translate.cpp BM_GetLang.
  if (cat().is_supported(*value)) return std::string(*value);
  std::string s = text::lower(*value);
  s = s.substr(0, s.find(','));
  s = s.substr(0, s.find('-'));
  s = text::strip(s);
  return cat().is_supported(s) ? s : std::string(DEFAULT_LANG);
}

std::string get_lang(const http::Request& req) {
  // An empty query value falls through to the cookie, and an empty cookie falls through to
  // Accept-Language.
  if (const std::string* q = req.query.get("lang"); q && !q->empty()) return normalize_lang(*q);
  if (auto c = req.cookie("brisvel_lang"); c && !c->empty()) return normalize_lang(*c);
  const std::string accept = req.header("accept-language");
  return normalize_lang(accept.empty() ? std::nullopt : std::optional<std::string_view>(accept));
}

std::string switch_url(const http::Request& req, std::string_view code) {
  // The code is normalized first, so an unsupported code links to the default language.
  return http::url_for_new_value(req.path, req.query.pairs(), "lang") + http::quote_plus(normalize_lang(code));
}

tmpl::Value language_urls(const http::Request& req) {
  const std::string base = http::url_for_new_value(req.path, req.query.pairs(), "lang");
  tmpl::Map urls;
  for (const Language& l : cat().supported_langs()) urls.push(l.code, tmpl::Value(base + http::quote_plus(l.code)));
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
  // A language without an index (li < 0) gets ui and tr built again on each call, not taken from
  // the tables.
  ctx.push("ui", li >= 0 ? tables.ui[static_cast<std::size_t>(li)] : ui_texts(lang));
  ctx.push("tr", li >= 0 ? tables.tr[static_cast<std::size_t>(li)] : tr_function(std::string(lang)));
  return ctx;
}

http::Response language_middleware(http::Request& req, const http::Next& next) {
  // The language is chosen from the request before the handler runs.
  const std::string lang = get_lang(req);
  http::Response res = next(req);
  if (res.is_html()) localize_page(res.body, lang);
  // The cookie is set only when the query chose a language. It stores the normalized code, not the
  // raw value.
  if (const std::string* q = req.query.get("lang"); q && !q->empty())
    res.set_cookie(http::choice_cookie("brisvel_lang", lang));
  return res;
}

}  // namespace werkkalk::i18n
