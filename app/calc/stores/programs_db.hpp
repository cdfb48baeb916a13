#pragma once
// NC program library (programs.db): programs with a version snapshot per code change and the
// setup-sheet text, per owner key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/stores/store.hpp"

namespace werkkalk::programs_db {

/// All columns of a `programs` row by name, in table order (15 for a current file).
using ProgramRecord = store::Record;
/// List item: id, name, control, machine, material, part_no, status, version, updated_at.
using ProgramSummary = store::Record;
/// Version list item: version, author, saved_at.
using ProgramVersionSummary = store::Record;
/// All 7 columns of a `program_versions` row.
using ProgramVersionRecord = store::Record;

/// Longest program text and setup-sheet text, in characters.
inline constexpr std::size_t CODE_LIMIT = 200000;

/// The release states: "Entwurf", "Freigegeben", "Gesperrt". Never fails.
const std::vector<std::string>& statuses();

class ProgramsDb {
 public:
  explicit ProgramsDb(std::filesystem::path data_dir, store::Clock clock = store::system_clock());

  /// New program's id; stores version 1 and its snapshot together.
  /// ValueError "Name ist Pflicht." for a blank name, or the length message for a code above
  /// CODE_LIMIT characters (refused, never cut); nothing is written then.
  std::int64_t create_program(std::string_view owner, std::string_view author, const store::Fields& fields);
  /// Rewrites the fields and the code (missing code empties it); a changed code raises the version
  /// and stores a snapshot with `fields["author"]` (the owner key when empty). False when the
  /// owner has no such program. Same ValueErrors, raised before anything is read.
  bool update_program(std::string_view owner, std::int64_t id, const store::Fields& fields);
  /// update_program that also gives the version after the save, both under one lock and in one
  /// transaction, so a delete in between cannot leave the answer without a version. No value
  /// when the owner has no such program.
  std::optional<std::int64_t> update_program_version(std::string_view owner, std::int64_t id,
                                                     const store::Fields& fields);
  /// Stores the setup-sheet text alone; false when the owner has no such program.
  /// ValueError when the text is longer than CODE_LIMIT characters.
  bool save_setup(std::string_view owner, std::int64_t id, const Result& setup);
  /// Deletes the program and all its snapshots; true when the program row was deleted.
  bool delete_program(std::string_view owner, std::int64_t id);
  std::optional<ProgramRecord> get_program(std::string_view owner, std::int64_t id);
  /// Newest `updated_at` first, then highest id; `control` by equality, `q` (trimmed) as a LIKE
  /// substring of name, part_no, material or machine.
  std::vector<ProgramSummary> list_programs(std::string_view owner, std::string_view q = {},
                                            std::string_view control = {});
  /// The program's snapshots, highest version first; empty when there are none.
  std::vector<ProgramVersionSummary> list_versions(std::string_view owner, std::int64_t program_id);
  /// The rows of list_programs and list_versions appended to `out` as a JSON array while they are read.
  void write_programs(std::string& out, std::string_view owner, std::string_view q, std::string_view control);
  void write_versions(std::string& out, std::string_view owner, std::int64_t program_id);
  std::optional<ProgramVersionRecord> get_version(std::string_view owner, std::int64_t program_id,
                                                  std::int64_t version);
  std::int64_t count(std::string_view owner);

 private:
  store::Database db_;
  store::Clock clock_;
};

}  // namespace werkkalk::programs_db
