#pragma once
// The GD&T symbol table, generated.
namespace werkkalk::gdt::data {
struct Row {
  const char* symbol;
  const char* name;
  const char* category;
  bool with_datum;
  const char* description;
};
extern const Row ROWS[18];
}  // namespace werkkalk::gdt::data
