#pragma once
// Language of a request and translation of texts, values and whole pages. German is the source
// language; a text is translated only when the table holds it whole.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/app.hpp"
#include "http/message.hpp"
#include "template/value.hpp"

namespace werkkalk::i18n {

/// A supported language code for any text ("EN" -> "en", "en-GB" -> "en"); anything else "de".
std::string normalize_lang(std::optional<std::string_view> value);
/// Query `lang`, else cookie `brisvel_lang`, else Accept-Language: the first non-empty decides.
std::string get_lang(const http::Request& req);
/// The current page's relative address with `lang` set to the code (other pairs kept in order).
std::string switch_url(const http::Request& req, std::string_view code);

/// UI text of a key, else its German text, else the key.
std::string t(std::string_view key, std::string_view lang);
/// The translation of a whole text, or the text itself.
std::string translate_text(std::string_view text, std::string_view lang);
inline std::string tr(std::string_view text, std::string_view lang) { return translate_text(text, lang); }
/// Every text inside the value translated (mapping keys never); "de" gives the value itself.
tmpl::Value localize_value(const tmpl::Value& value, std::string_view lang);
/// Navigation entries with `label` and `desc` translated (absent ones become "").
tmpl::Value localize_nav(const tmpl::Value& entries, std::string_view lang);
/// Navigation groups with `name` and each item's `label` and `desc` translated.
tmpl::Value localize_nav_groups(const tmpl::Value& groups, std::string_view lang);
/// A hub record with `label`, `subtitle` and each tile's `label` and `desc` translated.
tmpl::Value localize_hub(const tmpl::Value& hub, std::string_view lang);
/// Translates text nodes and the translatable attributes of a rendered page. The content of
/// <script>, <style> and <textarea>, and of any element marked translate="no" (user data such
/// as a posted NC program), is left byte for byte.
std::string translate_html(std::string_view html, std::string_view lang);

/// The memory the calling thread's translation memos (texts and page pieces) hold, as counted
/// against their bounds, and the sum of those bounds: what each rendering thread may keep.
std::size_t thread_memo_bytes();
std::size_t thread_memo_bound();

/// `language_urls` of the language keys: each supported code -> switch_url of the request.
tmpl::Value language_urls(const http::Request& req);
/// The language keys of every page context: current_lang, supported_langs, language_urls, ui, tr.
tmpl::Map language_context(const http::Request& req, std::string_view lang);

/// The cookie that keeps a language or unit choice: one year, Path "/", SameSite lax.
http::Cookie choice_cookie(std::string name, std::string value);

/// Translates every HTML answer into the request's language and keeps the language and unit
/// choices of the query in cookies; other answers pass untouched.
http::Response language_middleware(http::Request& req, const http::Next& next);

}  // namespace werkkalk::i18n
