#pragma once
// Setup journal (journal.db): one entry per machine set-up, with up to six JPEG photos and one
// attached NC program stored as files beside the database, per owner key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/stores/store.hpp"

namespace werkkalk::journal {

/// All columns of the row by name in table order, then `photos` and `program_file`.
using JournalEntryRecord = store::Record;
/// machines, materials, processes: distinct non-empty values, ascending.
using JournalFacets = Result;

inline constexpr std::size_t MAX_PHOTOS = 6;
inline constexpr std::size_t MAX_PHOTO_BYTES = 3000000;
inline constexpr std::size_t MAX_PROGRAM_BYTES = 2000000;
inline constexpr std::int64_t MAX_LIST = 500;

/// The owner key as a folder name: letters, numeric characters, "-" and "_" kept, at most 64
/// characters and 255 bytes, "x" when nothing is left. Never fails.
std::string owner_folder(std::string_view owner);

class Journal {
 public:
  explicit Journal(std::filesystem::path data_dir, store::Clock clock = store::system_clock());

  /// New entry's id. ValueError "Titel ist Pflicht." when `title` is blank.
  std::int64_t create_entry(std::string_view owner, std::string_view author, const store::Fields& fields);
  /// Rewrites the 22 fields (no required field); false when the owner has no such entry.
  bool update_entry(std::string_view owner, std::int64_t id, const store::Fields& fields);
  /// Deletes the entry with its photos and program; true when the entry was deleted.
  bool delete_entry(std::string_view owner, std::int64_t id);
  std::optional<JournalEntryRecord> get_entry(std::string_view owner, std::int64_t id);
  /// Newest first, at most `limit` rows (0 to 500). `q` (untrimmed) as a LIKE substring of any
  /// field; `machine`, `material`, `process` as LIKE substrings of their column.
  std::vector<JournalEntryRecord> list_entries(std::string_view owner, std::string_view q = {},
                                               std::string_view machine = {}, std::string_view material = {},
                                               std::string_view process = {}, std::int64_t limit = 200);
  /// The entries of list_entries appended to `out` as a JSON array, each written as it is read.
  void write_entries(std::string& out, std::string_view owner, std::string_view q, std::string_view machine,
                     std::string_view material, std::string_view process, std::int64_t limit = 200);
  JournalFacets facets(std::string_view owner);
  /// Copy with " (Kopie)" on the title and the order fields emptied; no value when not found.
  std::optional<std::int64_t> duplicate_entry(std::string_view owner, std::int64_t id, std::string_view author);
  std::int64_t count(std::string_view owner);

  /// Stores a JPEG under the lowest free number and gives that number. ValueErrors, in this
  /// order: "Eintrag nicht gefunden.", "Foto zu groß (nach Kompression max 3 MB).",
  /// "Nur JPEG-Fotos werden gespeichert.", "Maximal 6 Fotos je Eintrag.".
  std::int64_t save_photo(std::string_view owner, std::int64_t id, std::string_view jpeg);
  std::optional<std::string> get_photo(std::string_view owner, std::int64_t id, std::int64_t n);
  bool delete_photo(std::string_view owner, std::int64_t id, std::int64_t n);

  /// Stores the program text (replacing an earlier one) and gives the stored file name.
  /// ValueErrors, in this order: "Eintrag nicht gefunden.", "Die Programmdatei ist leer.",
  /// "Programm zu groß (max 2 MB).", "Das sieht nicht nach einer NC-Textdatei aus.".
  std::string save_program(std::string_view owner, std::int64_t id, std::string_view program,
                           std::string_view file_name = {});
  /// The program as UTF-8 with LF line ends (bad bytes as U+FFFD); no value when none.
  std::optional<std::string> get_program(std::string_view owner, std::int64_t id);
  /// The stored file name, trimmed; empty when none.
  std::string program_name(std::string_view owner, std::int64_t id);
  bool delete_program(std::string_view owner, std::int64_t id);

 private:
  std::int64_t insert_entry(store::Session& s, std::string_view owner, std::string_view author,
                            const store::Fields& fields);
  bool owns(store::Session& s, std::string_view owner, std::int64_t id);
  JournalEntryRecord with_files(std::string_view owner, JournalEntryRecord row);
  std::filesystem::path photo_dir(std::string_view owner, std::int64_t id) const;
  std::filesystem::path program_file(std::string_view owner, std::int64_t id, const char* ext) const;
  std::string read_program_name(std::string_view owner, std::int64_t id) const;

  store::Database db_;
  store::Clock clock_;
};

}  // namespace werkkalk::journal
