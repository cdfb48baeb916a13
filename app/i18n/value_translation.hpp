#pragma once
// Translation of template values: every text of a value, and the fields of navigation and hub
// records that carry text.
#include <string_view>

#include "template/value.hpp"

namespace werkkalk::i18n {

/// Every text inside the value translated (mapping keys never); "de" gives the value itself.
tmpl::Value localize_value(const tmpl::Value& value, std::string_view lang);
/// Navigation entries with `label` and `desc` translated (absent ones become "").
tmpl::Value localize_nav(const tmpl::Value& entries, std::string_view lang);
/// Navigation groups with `name` and each item's `label` and `desc` translated.
tmpl::Value localize_nav_groups(const tmpl::Value& groups, std::string_view lang);
/// A hub record with `label`, `subtitle` and each tile's `label` and `desc` translated.
tmpl::Value localize_hub(const tmpl::Value& hub, std::string_view lang);

}  // namespace werkkalk::i18n
