/*
 * Turns the grouped material table into one template value, mapping each group name to its list of
 * record mappings; it is built on first use and shared afterwards.
 */
#include "routes/choices.hpp"

#include "calc/core/materials.hpp"

namespace werkkalk::routes {

const tmpl::Value& material_groups() {
  static const tmpl::Value groups = [] {
    tmpl::Map out;
    for (const auto& [group, records] : materials::materials_by_group()) {
      tmpl::List list;
      list.reserve(records.size());
      for (const auto& m : records) list.push_back(tmpl::Value::from_json(materials::to_result(m)));
      out.push(group, tmpl::Value(std::move(list)));
    }
    return tmpl::Value(std::move(out));
  }();
  return groups;
}

}  // namespace werkkalk::routes
