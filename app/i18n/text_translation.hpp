#pragma once
// Translation of single texts: a UI key's text and a whole German text in another language.
#include <string>
#include <string_view>

namespace werkkalk::i18n {

/// UI text of a key, else its German text, else the key.
std::string t(std::string_view key, std::string_view lang);
/// The translation of a whole text, or the text itself.
std::string translate_text(std::string_view text, std::string_view lang);
inline std::string tr(std::string_view text, std::string_view lang) { return translate_text(text, lang); }

}  // namespace werkkalk::i18n
