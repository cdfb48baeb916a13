#include "routes/material_groups.hpp"

#include "calc/common/text.hpp"
#include "calc/core/materials.hpp"

namespace werkkalk::routes {

const tmpl::Value& material_groups() {
  static const tmpl::Value groups = [] {
    tmpl::Map m;
    for (const auto& [group, records] : materials::materials_by_group()) {
      tmpl::List list;
      list.reserve(records.size());
      for (const auto& rec : records) {
        // The option text whole, so a page translates it by its own row: a name translated
        // apart from its group would leave the group German.
        auto r = materials::to_result(rec);
        r["label"] = rec.name + " · " + rec.group;
        list.push_back(tmpl::Value::from_json(r));
      }
      m.push(group, tmpl::Value(std::move(list)));
    }
    return tmpl::Value(std::move(m));
  }();
  return groups;
}

const materials::MaterialRecord* match_material(std::string_view typed) {
  const std::string low = text::lower(text::strip(typed));
  if (low.empty()) return nullptr;
  for (const auto& m : materials::MATERIALS()) {
    if (text::lower(m.id) == low) return &m;
  }
  const materials::MaterialRecord* found = nullptr;
  for (const auto& m : materials::MATERIALS()) {
    if (text::lower(m.name).find(low) == std::string::npos) continue;
    if (found != nullptr) return nullptr;
    found = &m;
  }
  return found;
}

}  // namespace werkkalk::routes
