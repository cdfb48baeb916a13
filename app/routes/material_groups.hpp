#pragma once
// The material table grouped by material group, as the pages hand it to their templates
// (`groups`, `materials_grouped`, `cut_groups`): group name -> list of material records.
#include "template/value.hpp"

namespace werkkalk::routes {

/// Groups in the order of their first row, records in table order; built once, shared.
const tmpl::Value& material_groups();

}  // namespace werkkalk::routes
