#pragma once
// The language of a request: how it is chosen, the addresses that switch it, the language keys
// of a page context, and the middleware that answers in it.
#include <optional>
#include <string>
#include <string_view>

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

/// `language_urls` of the language keys: each supported code -> switch_url of the request.
tmpl::Value language_urls(const http::Request& req);
/// The language keys of every page context: current_lang, supported_langs, language_urls, ui, tr.
tmpl::Map language_context(const http::Request& req, std::string_view lang);

/// Translates every HTML answer into the request's language and keeps the language choice of
/// the query in a cookie; other answers pass untouched.
http::Response language_middleware(http::Request& req, const http::Next& next);

}  // namespace werkkalk::i18n
