#pragma once
// The material table grouped by material group, as the pages hand it to their templates
// (`groups`, `materials_grouped`, `cut_groups`): group name -> list of material records.
#include <string_view>

#include "calc/core/materials.hpp"
#include "template/value.hpp"

namespace werkkalk::routes {

/// Groups in the order of their first row, records in table order; built once, shared.
const tmpl::Value& material_groups();

/// The material a free text field names: the first record whose id equals the trimmed text
/// ignoring case, else the one record whose name contains it ignoring case; none when the text
/// is empty or several names contain it.
const materials::MaterialRecord* match_material(std::string_view typed);

}  // namespace werkkalk::routes
