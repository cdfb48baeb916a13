#pragma once
// The code tables of the G/M reference, generated from the reference text by
// scripts/extract-gm-reference (reference_tables.cpp). Each in ascending code order.
#include <string_view>
#include <vector>

namespace werkkalk::reference::tables {

struct CodeRow {
  std::string_view code;  // "G00", "M6", "G187" as the table spells it
  std::string_view desc;  // German
};

extern const std::vector<CodeRow> G_FANUC;
extern const std::vector<CodeRow> M_FANUC;
extern const std::vector<CodeRow> G_SIEMENS;
extern const std::vector<CodeRow> M_SIEMENS;
extern const std::vector<CodeRow> M_HEIDENHAIN;
extern const std::vector<CodeRow> M_DOOSAN;
extern const std::vector<CodeRow> M_MAZAK;
extern const std::vector<CodeRow> M_DMG;
extern const std::vector<CodeRow> M_HAAS;
extern const std::vector<CodeRow> M_OKUMA;

}  // namespace werkkalk::reference::tables
