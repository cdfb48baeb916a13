#include "routes/material_groups.hpp"

#include "calc/core/materials.hpp"

namespace werkkalk::routes {

const tmpl::Value& material_groups() {
  static const tmpl::Value groups = [] {
    tmpl::Map m;
    for (const auto& [group, records] : materials::materials_by_group()) {
      tmpl::List list;
      list.reserve(records.size());
      for (const auto& rec : records) list.push_back(tmpl::Value::from_json(materials::to_result(rec)));
      m.push(group, tmpl::Value(std::move(list)));
    }
    return tmpl::Value(std::move(m));
  }();
  return groups;
}

}  // namespace werkkalk::routes
