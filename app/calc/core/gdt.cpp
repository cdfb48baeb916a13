/*
 * Turns the rows of the GD&T symbol table into result objects, returned as one array in table
 * order or grouped into arrays per category.
 */
#include "calc/core/gdt.hpp"

#include "calc/core/gdt_data.hpp"

namespace werkkalk::gdt {

namespace {
Result item(const data::Row& row) {
  Result r;
  r["symbol"] = row.symbol;
  r["name"] = row.name;
  r["category"] = row.category;
  r["with_datum"] = row.with_datum;
  r["description"] = row.description;
  return r;
}
}  // namespace

Result all_symbols() {
  Result out = Result::array();
  for (const auto& row : data::ROWS) out.push_back(item(row));
  return out;
}

Result by_category() {
  Result out = Result::object();
  for (const auto& row : data::ROWS) {
    // A category's array is created at its first row.
    if (!out.contains(row.category)) out[row.category] = Result::array();
    out[row.category].push_back(item(row));
  }
  return out;
}

}  // namespace werkkalk::gdt
