#pragma once
// The shared material table: 140 workshop materials in eight groups with guide speeds,
// specific cutting force, machinability and density. Built once at start, read without locks.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/result.hpp"
#include "calc/core/materials_data.hpp"

namespace werkkalk::materials {

struct MaterialRecord {
  std::string id;     // material number (1.0715), designation (EN-GJL-250) or short name (PEEK)
  std::string name;   // display name, e.g. "C45 (vergütet)"
  std::string group;  // one of the eight group names
  int vc_carbide;     // m/min, coated carbide
  int vc_hss;         // m/min, HSS
  int kc;             // kc1.1, N/mm²
  int machinability;  // percent, 11SMn30 = 100
  double density;     // g/cm³
};

/// All records in table order. The first call builds the table; it throws ValueError when a
/// row has no density (the server calls `check_table` at start so that never happens later).
const std::vector<MaterialRecord>& MATERIALS();

/// Builds the table at start. Throws ValueError "Keine Dichte für Werkstoff …" when a row
/// has neither an own nor a group density; the server must then not start.
void check_table();

/// Turns raw rows into records with the density rule: the id's own density, else the group's.
/// Throws ValueError naming the first row without either. Exposed so the rule can be tested.
std::vector<MaterialRecord> build_table(std::span<const data::RawRow> rows,
                                        std::span<const data::NamedValue> density_by_id,
                                        std::span<const data::NamedValue> density_by_group);

/// The record with exactly this id (case and punctuation count), or nullptr. Never fails.
const MaterialRecord* get_material(std::string_view material_id);

/// A new list of all records in table order.
std::vector<MaterialRecord> list_materials();

/// The eight group names in order of first occurrence.
std::vector<std::string> groups();

/// Group name -> that group's records, groups in `groups()` order, records in table order.
std::vector<std::pair<std::string, std::vector<MaterialRecord>>> materials_by_group();

/// Reference hardness (HB) of a group; 200 for a group without an entry.
int group_ref_hb(std::string_view group);

/// The record as a mapping in field order, for pages and JSON answers.
Result to_result(const MaterialRecord& m);

}  // namespace werkkalk::materials
