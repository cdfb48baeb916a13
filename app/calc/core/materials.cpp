/*
 * Builds the shared material table once, on first use, from raw rows, giving each record a density
 * taken first from its own id entry and else from its group's entry, and throws ValueError when
 * neither exists. A function-local static Table holds the records, an id index pointing into them
 * and the group names in first-seen order. Every public accessor goes through table(), so
 * whichever is called first (normally check_table) triggers the build. Lists and groupings are
 * returned as copies, while get_material returns a pointer into the static records.
 */
#include "calc/core/materials.hpp"

#include <unordered_map>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::materials {

namespace {

// Linear scan that returns the address of the first matching entry, so with a duplicate key the
// earlier entry wins; nullptr when the key is absent.
const double* find_value(std::span<const data::NamedValue> table, std::string_view key) {
  for (const auto& e : table)
    if (e.key == key) return &e.value;
  return nullptr;
}

struct Table {
  std::vector<MaterialRecord> records;
  // Keys are views of the records' own id strings and values point at records elements; both stay
  // valid because records is filled in the initializer and never changes afterwards. With a
  // duplicate id, emplace keeps the first record.
  std::unordered_map<std::string_view, const MaterialRecord*> by_id;
  std::vector<std::string> group_names;

  Table() : records(build_table(data::RAW_ROWS, data::DENSITY, data::DENSITY_BY_GROUP)) {
    by_id.reserve(records.size());
    for (const auto& m : records) {
      by_id.emplace(m.id, &m);
      bool known = false;
      // Linear search over the names seen so far keeps the groups in order of first occurrence.
      for (const auto& g : group_names) known = known || g == m.group;
      if (!known) group_names.push_back(m.group);
    }
  }
};

const Table& table() {
  // If the Table constructor throws, the static counts as not initialised, so the next call runs
  // the whole build and the density check again.
  static const Table t;
  return t;
}

}  // namespace

std::vector<MaterialRecord> build_table(std::span<const data::RawRow> rows,
                                        std::span<const data::NamedValue> density_by_id,
                                        std::span<const data::NamedValue> density_by_group) {
  std::vector<MaterialRecord> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    const double* density = find_value(density_by_id, r.id);
    // An id's own density takes precedence; the group value is only the fallback.
    if (density == nullptr) density = find_value(density_by_group, r.group);
    // No default on purpose: a guessed density would silently give wrong weights and prices.
    if (density == nullptr)
      throw ValueError("Keine Dichte für Werkstoff " + text::quote(r.id) + " (Gruppe " + text::quote(r.group) +
                       ") — bitte in _DENSITY oder _DENSITY_BY_GROUP eintragen. Ein Default würde falsche "
                       "Gewichte und Preise erzeugen.");
    out.push_back(MaterialRecord{std::string(r.id), std::string(r.name), std::string(r.group), r.vc_carbide,
                                 r.vc_hss, r.kc, r.machinability, *density});
  }
  return out;
}

const std::vector<MaterialRecord>& MATERIALS() { return table().records; }

// Forces the build so that a missing density surfaces here rather than at the first lookup.
void check_table() { (void)table(); }

const MaterialRecord* get_material(std::string_view material_id) {
  const auto& t = table();
  const auto it = t.by_id.find(material_id);
  return it == t.by_id.end() ? nullptr : it->second;
}

std::vector<MaterialRecord> list_materials() { return table().records; }

std::vector<std::string> groups() { return table().group_names; }

std::vector<std::pair<std::string, std::vector<MaterialRecord>>> materials_by_group() {
  std::vector<std::pair<std::string, std::vector<MaterialRecord>>> out;
  // Seeding the output from group_names fixes the group order; the loop below keeps each group's
  // records in table order.
  for (const auto& g : table().group_names) out.emplace_back(g, std::vector<MaterialRecord>{});
  for (const auto& m : table().records)
    for (auto& [g, list] : out)
      if (g == m.group) list.push_back(m);
  return out;
}

int group_ref_hb(std::string_view group) {
  const double* hb = find_value(data::GROUP_REF_HB, group);
  // Stored values are truncated toward zero by the cast, e.g. 199.9 becomes 199.
  return hb == nullptr ? 200 : static_cast<int>(*hb);
}

Result to_result(const MaterialRecord& m) {
  Result r;
  r["id"] = m.id;
  r["name"] = m.name;
  r["group"] = m.group;
  r["vc_carbide"] = m.vc_carbide;
  r["vc_hss"] = m.vc_hss;
  r["kc"] = m.kc;
  r["machinability"] = m.machinability;
  r["density"] = m.density;
  return r;
}

}  // namespace werkkalk::materials
