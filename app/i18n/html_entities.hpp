#pragma once
// HTML character references: decoding as HTML5 (and Python's html.unescape) does it, and the
// escaping that goes with it.
#include <array>
#include <string>
#include <string_view>

namespace werkkalk::i18n {

struct HtmlEntity {
  std::string_view name;  // "amp;", or "amp" for the legacy form without semicolon
  std::string_view text;  // UTF-8
};
/// Every named reference, sorted by name (generated table).
const std::array<HtmlEntity, 2231>& html_entities();

/// Decodes named and numeric character references ("&amp;", "&#252;", "&#xFC;", legacy "&auml").
std::string html_unescape(std::string_view s);
/// & < > " ' as &amp; &lt; &gt; &quot; &#x27;.
std::string html_escape(std::string_view s);

}  // namespace werkkalk::i18n
