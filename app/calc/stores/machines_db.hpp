#pragma once
// Machine store (machines.db) and the program check: does an NC program fit a machine's
// travels, speed limit and magazine?
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/stores/store.hpp"

namespace werkkalk::machines_db {

/// All 14 columns of a `machines` row by name, in table order.
using MachineRecord = store::Record;
/// span_x, span_y, span_z (mm, 3 decimals), max_s (double), tools (integer).
using ProgramExtent = Result;
/// extent, warnings (German texts), ok.
using ProgramCheckResult = Result;

/// The 7 control kinds "fanuc" … "sonstige". Never fails.
const std::vector<std::string>& controls();

class MachinesDb {
 public:
  explicit MachinesDb(std::filesystem::path data_dir, store::Clock clock = store::system_clock());

  /// New machine's id. ValueError "Maschinen-Name ist Pflicht." when `name` is blank.
  std::int64_t create_machine(std::string_view owner, std::string_view author, const store::Fields& fields);
  /// Rewrites the 9 fields; false when the owner has no such machine. Same ValueError.
  bool update_machine(std::string_view owner, std::int64_t id, const store::Fields& fields);
  bool delete_machine(std::string_view owner, std::int64_t id);
  std::optional<MachineRecord> get_machine(std::string_view owner, std::int64_t id);
  /// Ordered by name (binary), then id; `q` (trimmed) as a LIKE substring of name, control or notes.
  std::vector<MachineRecord> list_machines(std::string_view owner, std::string_view q = {});
  /// The rows of list_machines appended to `out` as a JSON array while they are read.
  void write_machines(std::string& out, std::string_view owner, std::string_view q);
  std::int64_t count(std::string_view owner);

 private:
  store::Database db_;
  store::Clock clock_;
};

/// Travel spans from the start point 0 (G90/G91), the largest S word and the number of tools.
/// Never fails on any text; words whose number is not finite are skipped.
ProgramExtent program_extent(std::string_view code);

/// Checks `code` against the limits travel_x/y/z, max_rpm and tool_slots of `machine` (texts
/// with "," or "." as decimal point, or numbers); a missing, unreadable, non-finite or zero
/// limit is not checked. Never fails.
ProgramCheckResult check_program(const store::Fields& machine, std::string_view code);

}  // namespace werkkalk::machines_db
