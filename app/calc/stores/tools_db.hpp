#pragma once
// Tool store (tools.db): the workshop's tools with a usage counter in parts, per owner key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/stores/store.hpp"

namespace werkkalk::tools_db {

/// All columns of a `tools` row by name, in table order (23 for a current file).
using ToolRecord = store::Record;

/// The 14 tool types the page offers, "Schaftfräser" … "Sonstige". Never fails.
const std::vector<std::string>& types();

class ToolsDb {
 public:
  explicit ToolsDb(std::filesystem::path data_dir, store::Clock clock = store::system_clock());

  /// New tool's id (its counter `used` starts at '0'). ValueError "Bezeichnung ist Pflicht."
  std::int64_t create_tool(std::string_view owner, std::string_view author, const store::Fields& fields);
  /// Rewrites the 17 editable fields, never `used`; false when the owner has no such tool.
  bool update_tool(std::string_view owner, std::int64_t id, const store::Fields& fields);
  bool delete_tool(std::string_view owner, std::int64_t id);
  std::optional<ToolRecord> get_tool(std::string_view owner, std::int64_t id);
  /// Ordered by the whole number at the start of `tnr` (0 without one), then `tnr`, then id;
  /// `type` by equality, `q` (trimmed) as a LIKE substring of name, tnr, material or notes.
  std::vector<ToolRecord> list_tools(std::string_view owner, std::string_view q = {}, std::string_view type = {});
  /// The rows of list_tools appended to `out` as a JSON array while they are read.
  void write_tools(std::string& out, std::string_view owner, std::string_view q, std::string_view type);
  std::int64_t count(std::string_view owner);
  /// Adds `delta` to the counter (never below 0) and gives the new value; no value when the
  /// owner has no such tool.
  std::optional<std::int64_t> use_tool(std::string_view owner, std::int64_t id, std::int64_t delta = 1);
  /// Sets the counter to '0'; false when the owner has no such tool.
  bool reset_use(std::string_view owner, std::int64_t id);

 private:
  store::Database db_;
  store::Clock clock_;
};

}  // namespace werkkalk::tools_db
