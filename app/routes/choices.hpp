#pragma once
// Choice tables that several page families hand their templates, built once at start.
#include "template/value.hpp"

namespace werkkalk::routes {

/// `materials_by_group` as a template value: group name → list of material records (as
/// mappings in field order), groups and records in table order.
const tmpl::Value& material_groups();

}  // namespace werkkalk::routes
