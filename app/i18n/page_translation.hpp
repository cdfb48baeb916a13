#pragma once
// Translation of whole rendered pages.
#include <cstddef>
#include <string>
#include <string_view>

namespace werkkalk::i18n {

/// Translates text nodes and the translatable attributes of a rendered page. The content of
/// <script>, <style> and <textarea>, and of any element marked translate="no" (user data such
/// as a posted NC program), is left byte for byte.
std::string translate_html(std::string_view html, std::string_view lang);

/// The page of an HTML answer made ready for `lang`: well-formed UTF-8, and in any language but
/// German the root element's language set and the page translated.
void localize_page(std::string& html, std::string_view lang);

/// The memory the calling thread's translation memos (texts and page pieces) hold, as counted
/// against their bounds, and the sum of those bounds: what each rendering thread may keep.
std::size_t thread_memo_bytes();
std::size_t thread_memo_bound();

}  // namespace werkkalk::i18n
