#include "i18n/localize.hpp"

#include <utility>
#include <vector>

#include "calc/common/text.hpp"
#include "unit_system.hpp"

namespace werkkalk::i18n {

namespace {

constexpr long long ONE_YEAR = 31536000;

// The supported languages, code -> own name, in menu order. German only until the
// translation table is wired in.
const std::vector<std::pair<std::string, std::string>>& languages() {
  static const std::vector<std::pair<std::string, std::string>> langs{{"de", "Deutsch"}};
  return langs;
}

bool supported(std::string_view code) {
  for (const auto& [c, name] : languages()) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

std::string normalize_lang(std::optional<std::string_view> value) {
  if (!value || value->empty()) return "de";
  std::string s = text::lower(*value);
  s = s.substr(0, s.find(','));
  s = s.substr(0, s.find('-'));
  s = text::strip(s);
  return supported(s) ? s : "de";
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

std::string t(std::string_view key, std::string_view /*lang*/) { return std::string(key); }

std::string translate_text(std::string_view text, std::string_view /*lang*/) { return std::string(text); }

tmpl::Value localize_value(const tmpl::Value& value, std::string_view /*lang*/) { return value; }

std::string translate_html(std::string_view html, std::string_view /*lang*/) { return std::string(html); }

tmpl::Map language_context(const http::Request& req, std::string_view lang) {
  tmpl::Map ctx;
  ctx.push("current_lang", tmpl::Value(lang));
  tmpl::Map langs;
  tmpl::Map urls;
  for (const auto& [code, name] : languages()) {
    langs.push(code, tmpl::Value(name));
    urls.push(code, tmpl::Value(switch_url(req, code)));
  }
  ctx.push("supported_langs", tmpl::Value(std::move(langs)));
  ctx.push("language_urls", tmpl::Value(std::move(urls)));
  ctx.push("ui", tmpl::Value(tmpl::Map{}));
  const std::string l(lang);
  ctx.push("tr", tmpl::Value(tmpl::Function([l](const tmpl::Args& a) {
             const tmpl::Value* v = a.get("text", 0);
             return tmpl::Value(translate_text(v ? v->str() : std::string(), l));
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
    if (lang != "de") {
      const std::string from = "<html lang=\"de\"";
      const std::string to = "<html lang=\"" + lang + "\"";
      std::string replaced;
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
