/*
 * Stores NC programs per owner in programs.db, keeping a version history in a second table,
 * program_versions. create_program writes the program row together with its version 1.
 * update_program_version raises the version number and appends a history row only when the code
 * text differs from the stored code. Every statement is filtered by the owner key through
 * license_id, and delete_program clears both tables for an id. The setup sheet is a JSON text kept
 * in the setup column and written on its own by save_setup.
 */
#include "calc/stores/programs_db.hpp"

#include <array>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::programs_db {

namespace {

constexpr std::size_t CUT = 400;
const char* const REQUIRED_MESSAGE = "Name ist Pflicht.";
const char* const CODE_TOO_LONG = "Programm zu lang (max. 200.000 Zeichen).";
const char* const SETUP_TOO_LONG = "Einrichteblatt zu groß (max. 200.000 Zeichen).";

// The order matches the first seven columns of INSERT and UPDATE, and bind_all places them at
// parameters 1 to 7.
constexpr std::array<const char*, 7> FIELDS = {"name", "control", "machine", "material",
                                               "part_no", "notes", "status"};

constexpr const char* CREATE_PROGRAMS = R"(CREATE TABLE IF NOT EXISTS programs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  license_id TEXT NOT NULL,
  author TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  name TEXT NOT NULL,
  control TEXT,
  machine TEXT,
  material TEXT,
  part_no TEXT,
  notes TEXT,
  status TEXT DEFAULT 'Entwurf',
  code TEXT
))";
constexpr const char* CREATE_VERSIONS = R"(CREATE TABLE IF NOT EXISTS program_versions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  program_id INTEGER NOT NULL,
  license_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  author TEXT,
  saved_at TEXT NOT NULL,
  code TEXT
))";
constexpr const char* CREATE_PROGRAMS_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_prog_lic ON programs (license_id, id DESC)";
constexpr const char* CREATE_VERSIONS_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_pver ON program_versions (program_id, version DESC)";

// The version starts as the literal 1, and create_program writes the matching history row.
constexpr const char* INSERT = R"(INSERT INTO programs (license_id, author, created_at, updated_at, version,
  name, control, machine, material, part_no, notes, status, code)
  VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?))";
constexpr const char* INSERT_VERSION = R"(INSERT INTO program_versions
  (program_id, license_id, version, author, saved_at, code) VALUES (?, ?, ?, ?, ?, ?))";
constexpr const char* READ_CODE = "SELECT version, code FROM programs WHERE license_id = ? AND id = ?";
constexpr const char* UPDATE = R"(UPDATE programs SET name = ?, control = ?, machine = ?, material = ?,
  part_no = ?, notes = ?, status = ?, code = ?, version = ?, updated_at = ?
  WHERE license_id = ? AND id = ?)";
constexpr const char* SAVE_SETUP =
    "UPDATE programs SET setup = ?, updated_at = ? WHERE license_id = ? AND id = ?";
constexpr const char* DELETE = "DELETE FROM programs WHERE license_id = :lic AND id = :id";
constexpr const char* DELETE_VERSIONS =
    "DELETE FROM program_versions WHERE license_id = :lic AND program_id = :id";
constexpr const char* GET = "SELECT * FROM programs WHERE license_id = :lic AND id = :id";
// The summary leaves out code and notes. An empty :equals lets every control through, and the
// newest change comes first.
constexpr const char* LIST = R"(SELECT id, name, control, machine, material, part_no, status, version,
  updated_at FROM programs WHERE license_id = :lic
  AND (:equals = '' OR control = :equals)
  AND (:has_q = 0 OR name LIKE :like OR part_no LIKE :like OR material LIKE :like OR machine LIKE :like)
  ORDER BY updated_at DESC, id DESC)";
constexpr const char* LIST_VERSIONS = R"(SELECT version, author, saved_at FROM program_versions
  WHERE license_id = :lic AND program_id = :id ORDER BY version DESC)";
constexpr const char* GET_VERSION = R"(SELECT * FROM program_versions
  WHERE license_id = :lic AND program_id = :id AND version = :version)";
constexpr const char* COUNT = "SELECT COUNT(*) FROM programs WHERE license_id = :lic";

/// The code's text form, untrimmed; refused rather than cut when too long.
std::string code_text(const store::Fields& fields) {
  std::string code = store::field_text(fields, "code");
  // The byte size is checked first because a text cannot have more characters than bytes, so the
  // character count only runs for long texts. Code over the limit raises an error and is never
  // shortened, unlike the fields cut by normalise.
  if (code.size() > CODE_LIMIT && text::length(code) > CODE_LIMIT) throw ValueError(CODE_TOO_LONG);
  return code;
}

void insert_version(store::Session& s, std::int64_t program_id, std::string_view owner, std::int64_t version,
                    const std::string& author, const std::string& saved_at, const std::string& code) {
  store::Query q = s.query(INSERT_VERSION);
  q->bind(1, program_id);
  q->bind(2, std::string(owner));
  q->bind(3, version);
  q->bind(4, author);
  q->bind(5, saved_at);
  q->bind(6, code);
  q->exec();
}

}  // namespace

const std::vector<std::string>& statuses() {
  // "Entwurf" is also the column default of programs.status.
  static const std::vector<std::string> list = {"Entwurf", "Freigegeben", "Gesperrt"};
  return list;
}

ProgramsDb::ProgramsDb(std::filesystem::path data_dir, store::Clock clock)
    : db_(std::move(data_dir),
          store::Schema{"programs.db",
                        {CREATE_PROGRAMS, CREATE_VERSIONS, CREATE_PROGRAMS_INDEX, CREATE_VERSIONS_INDEX},
                        "programs",
                        {{"setup", "TEXT DEFAULT ''"}}}),
      clock_(std::move(clock)) {}

std::int64_t ProgramsDb::create_program(std::string_view owner, std::string_view author,
                                        const store::Fields& fields) {
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  const std::string code = code_text(fields);
  const std::string label = store::author_label(author);
  // row is the seven normalised fields followed by the code, matching the eight placeholders after
  // the owner, author and time columns of INSERT.
  auto row = values;
  row.push_back(code);
  return db_.write([&](store::Session& s) {
    const std::string now = store::timestamp(clock_, store::SECONDS_FORMAT);
    const std::int64_t id = s.insert_owned(INSERT, owner, label, now, row);
    // The history row reuses the label and timestamp of the program row, so version 1 matches the
    // created row.
    insert_version(s, id, owner, 1, label, now, code);
    return id;
  });
}

bool ProgramsDb::update_program(std::string_view owner, std::int64_t id, const store::Fields& fields) {
  return update_program_version(owner, id, fields).has_value();
}

std::optional<std::int64_t> ProgramsDb::update_program_version(std::string_view owner, std::int64_t id,
                                                               const store::Fields& fields) {
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  const std::string code = code_text(fields);
  // The saver named in the fields' "author" value is used first; when it is blank, the owner key
  // stands in.
  std::string saver = store::field_text(fields, "author");
  saver = store::author_label(saver.empty() ? owner : std::string_view(saver));

  return db_.write([&](store::Session& s) -> std::optional<std::int64_t> {
    std::int64_t version = 0;
    std::string old_code;
    {
      store::Query read = s.query(READ_CODE);
      read->bind(1, std::string(owner));
      read->bind(2, id);
      // No row for this owner and id ends the write with no value, which update_program turns into
      // false.
      if (!read->executeStep()) return std::nullopt;
      version = read->getColumn(0).getInt64();
      // A NULL code reads as empty, so saving empty code over NULL does not count as a change.
      if (!read->getColumn(1).isNull()) old_code = read->getColumn(1).getString();
    }
    // Only a code change raises the version. With version 3 stored, unchanged code keeps 3 and
    // adds no history row, while new code gives 4 and adds history row 4. Changes to the other
    // fields are saved under the current number.
    const bool changed = code != old_code;
    if (changed) ++version;
    const std::string now = store::timestamp(clock_, store::SECONDS_FORMAT);
    {
      store::Query update = s.query(UPDATE);
      store::bind_all(*update, 1, values);
      update->bind(8, code);
      update->bind(9, version);
      update->bind(10, now);
      update->bind(11, std::string(owner));
      update->bind(12, id);
      update->exec();
    }
    // The history row carries the new version number and the same timestamp as updated_at.
    if (changed) insert_version(s, id, owner, version, saver, now, code);
    return version;
  });
}

bool ProgramsDb::save_setup(std::string_view owner, std::int64_t id, const Result& setup) {
  // A cut JSON text would no longer read back as a setup sheet, so an oversized one is refused.
  const std::string text = store::text_form(setup);
  // The size rule is the same as for code_text.
  if (text.size() > CODE_LIMIT && text::length(text) > CODE_LIMIT) throw ValueError(SETUP_TOO_LONG);
  return db_.write([&](store::Session& s) {
    store::Query q = s.query(SAVE_SETUP);
    q->bind(1, text);
    q->bind(2, store::timestamp(clock_, store::SECONDS_FORMAT));
    q->bind(3, std::string(owner));
    q->bind(4, id);
    // False when the owner has no program with this id.
    return q->exec() > 0;
  });
}

bool ProgramsDb::delete_program(std::string_view owner, std::int64_t id) {
  return db_.write([&](store::Session& s) {
    const bool deleted = s.execute_owned(DELETE, owner, id) > 0;
    // Versions are deleted even when no program row matched, and only the programs row decides the
    // result.
    s.execute_owned(DELETE_VERSIONS, owner, id);
    return deleted;
  });
}

std::optional<ProgramRecord> ProgramsDb::get_program(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  return s.fetch_owned(GET, owner, id);
}

std::vector<ProgramSummary> ProgramsDb::list_programs(std::string_view owner, std::string_view q,
                                                      std::string_view control) {
  auto s = db_.session();
  return s.list_filtered(LIST, owner, q, control);
}

void ProgramsDb::write_programs(std::string& out, std::string_view owner, std::string_view q,
                                std::string_view control) {
  auto s = db_.session();
  s.write_filtered(out, LIST, owner, q, control);
}

std::vector<ProgramVersionSummary> ProgramsDb::list_versions(std::string_view owner, std::int64_t program_id) {
  auto s = db_.session();
  store::Query list = s.query(LIST_VERSIONS);
  list->bind(":lic", std::string(owner));
  list->bind(":id", program_id);
  // Newest version first, with only version, author and saved_at. The code comes from get_version.
  return store::read_rows(*list);
}

void ProgramsDb::write_versions(std::string& out, std::string_view owner, std::int64_t program_id) {
  auto s = db_.session();
  s.write_owned(out, LIST_VERSIONS, owner, program_id);
}

std::optional<ProgramVersionRecord> ProgramsDb::get_version(std::string_view owner, std::int64_t program_id,
                                                            std::int64_t version) {
  auto s = db_.session();
  store::Query get = s.query(GET_VERSION);
  get->bind(":lic", std::string(owner));
  get->bind(":id", program_id);
  get->bind(":version", version);
  if (!get->executeStep()) return std::nullopt;
  return store::read_row(*get);
}

std::int64_t ProgramsDb::count(std::string_view owner) {
  auto s = db_.session();
  return s.count_owned(COUNT, owner);
}

}  // namespace werkkalk::programs_db
