/*
 * Keeps each owner's workshop tools in tools.db through one store::Database: creating and updating
 * check and normalise the fields before queuing a write, and deleting and the counter changes also
 * go through `db_.write`, while reads take a session of their own. The usage counter `used` is a
 * text column that only use_tool and reset_use change; use_tool reads it back as a whole number
 * with counter_value and writes the clamped sum as text. Each change stamps `updated_at` from
 * `clock_` inside the write, so a group that is written again takes a fresh time.
 */
#include "calc/stores/tools_db.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::tools_db {

namespace {

// Each field's text form is trimmed and cut to this many characters before it is stored.
constexpr std::size_t CUT = 2000;
const char* const REQUIRED_MESSAGE = "Bezeichnung ist Pflicht.";

// The order must match the 17 placeholders that follow owner, author, created_at and updated_at in
// INSERT, and the first 17 SET columns of UPDATE.
constexpr std::array<const char*, 17> FIELDS = {
    "tnr",      "name",    "type",   "dia",        "teeth",   "flute_len", "total_len", "corner_r", "material",
    "coating",  "holder",  "projection", "cutdata", "tool_life", "cost",    "notes",     "life_parts"};

// `life_parts` and `used` are missing here; the schema's migrations add them when the file is
// opened, so new and older files end up with the same 23 columns.
constexpr const char* CREATE_TABLE = R"(CREATE TABLE IF NOT EXISTS tools (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  license_id TEXT NOT NULL,
  author TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  tnr TEXT,
  name TEXT NOT NULL,
  type TEXT,
  dia TEXT,
  teeth TEXT,
  flute_len TEXT,
  total_len TEXT,
  corner_r TEXT,
  material TEXT,
  coating TEXT,
  holder TEXT,
  projection TEXT,
  cutdata TEXT,
  tool_life TEXT,
  cost TEXT,
  notes TEXT
))";
constexpr const char* CREATE_INDEX = "CREATE INDEX IF NOT EXISTS idx_tools_lic ON tools (license_id, id DESC)";
// The list in its order (the row id ends every index entry): read along it, the list needs no
// sorting of whole rows, which cost more than reading them.
constexpr const char* CREATE_ORDER_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_tools_order ON tools (license_id, CAST(tnr AS INTEGER), tnr)";

// 21 parameters: owner, author and the same timestamp twice, then the 17 FIELDS values. `used` is
// not listed, so a new row takes its default '0'.
constexpr const char* INSERT = R"(INSERT INTO tools (license_id, author, created_at, updated_at,
  tnr, name, type, dia, teeth, flute_len, total_len, corner_r, material, coating, holder, projection,
  cutdata, tool_life, cost, notes, life_parts)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
// 20 parameters: the 17 FIELDS values, then updated_at, owner and id. `created_at` and `used` are
// left as they are.
constexpr const char* UPDATE = R"(UPDATE tools SET tnr = ?, name = ?, type = ?, dia = ?, teeth = ?,
  flute_len = ?, total_len = ?, corner_r = ?, material = ?, coating = ?, holder = ?, projection = ?,
  cutdata = ?, tool_life = ?, cost = ?, notes = ?, life_parts = ?, updated_at = ?
  WHERE license_id = ? AND id = ?)";
constexpr const char* DELETE = "DELETE FROM tools WHERE license_id = :lic AND id = :id";
constexpr const char* GET = "SELECT * FROM tools WHERE license_id = :lic AND id = :id";
// An empty :equals turns the type filter off. The ORDER BY repeats idx_tools_order's expressions
// so the rows can be read along that index; CAST gives the leading whole number, so "12a" sorts as
// 12 and "T5" as 0.
constexpr const char* LIST = R"(SELECT * FROM tools WHERE license_id = :lic
  AND (:equals = '' OR type = :equals)
  AND (:has_q = 0 OR name LIKE :like OR tnr LIKE :like OR material LIKE :like OR notes LIKE :like)
  ORDER BY CAST(tnr AS INTEGER), tnr, id)";
constexpr const char* COUNT = "SELECT COUNT(*) FROM tools WHERE license_id = :lic";
constexpr const char* READ_USED = "SELECT used FROM tools WHERE license_id = :lic AND id = :id";
constexpr const char* SET_USED = "UPDATE tools SET used = ?, updated_at = ? WHERE license_id = ? AND id = ?";

/// The stored counter as a whole number: a fraction is cut off, anything unreadable counts 0.
std::int64_t counter_value(const std::string& used) {
  // Whole numbers exactly, so a counter near the top of the range does not fall back to 0.
  const std::string whole = text::strip(used);
  // from_chars rejects a leading '+', so it is skipped, except before '-', so that "+-5" still
  // fails here instead of being read as -5.
  const char* first = whole.data() + (whole.size() > 1 && whole[0] == '+' && whole[1] != '-' ? 1 : 0);
  std::int64_t n = 0;
  // The exact path needs the whole stripped text to be consumed: "42" gives 42, while "42.9" stops
  // at the point and falls through to the decimal reader.
  if (const auto [end, ec] = std::from_chars(first, whole.data() + whole.size(), n);
      ec == std::errc() && end == whole.data() + whole.size() && !whole.empty()) {
    return n;
  }
  // "42.9" gives 42 and "-2.5" gives -2; "abc", or "1e30" (too large for int64), gives 0.
  const auto value = store::read_decimal(used);
  if (!value || !num::fits_int64(*value)) return 0;
  return num::trunc_int(*value);
}

}  // namespace

// A function-local static, built once on the first call; C++ makes that first initialisation
// thread-safe.
const std::vector<std::string>& types() {
  static const std::vector<std::string> list = {
      "Schaftfräser", "Kugelfräser",   "Torusfräser",   "Planfräser", "Bohrer",      "Zentrierbohrer",
      "Gewindebohrer", "Gewindefräser", "Reibahle",      "Senker",     "Drehmeißel", "Stechmeißel",
      "Gewindedrehmeißel", "Sonstige"};
  return list;
}

// Opening runs the three CREATE statements, then adds `life_parts` ('' default) and `used` ('0'
// default) to `tools` when they are missing; rows already there take those defaults.
ToolsDb::ToolsDb(std::filesystem::path data_dir, store::Clock clock)
    : db_(std::move(data_dir),
          store::Schema{"tools.db",
                        {CREATE_TABLE, CREATE_INDEX, CREATE_ORDER_INDEX},
                        "tools",
                        {{"life_parts", "TEXT DEFAULT ''"}, {"used", "TEXT DEFAULT '0'"}}}),
      clock_(std::move(clock)) {}

std::int64_t ToolsDb::create_tool(std::string_view owner, std::string_view author, const store::Fields& fields) {
  // Checking and normalising happen on the caller's thread before the write is queued: a missing
  // name throws without queuing anything, and the values stay fixed if the group runs the
  // operation again.
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    return s.insert_owned(INSERT, owner, author, store::timestamp(clock_, store::SECONDS_FORMAT), values);
  });
}

bool ToolsDb::update_tool(std::string_view owner, std::int64_t id, const store::Fields& fields) {
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    return s.update_owned(UPDATE, values, store::timestamp(clock_, store::SECONDS_FORMAT), owner, id);
  });
}

bool ToolsDb::delete_tool(std::string_view owner, std::int64_t id) {
  return db_.write([&](store::Session& s) { return s.execute_owned(DELETE, owner, id) > 0; });
}

std::optional<ToolRecord> ToolsDb::get_tool(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  return s.fetch_owned(GET, owner, id);
}

std::vector<ToolRecord> ToolsDb::list_tools(std::string_view owner, std::string_view q, std::string_view type) {
  auto s = db_.session();
  return s.list_filtered(LIST, owner, q, type);
}

void ToolsDb::write_tools(std::string& out, std::string_view owner, std::string_view q, std::string_view type) {
  auto s = db_.session();
  s.write_filtered(out, LIST, owner, q, type);
}

std::int64_t ToolsDb::count(std::string_view owner) {
  auto s = db_.session();
  return s.count_owned(COUNT, owner);
}

std::optional<std::int64_t> ToolsDb::use_tool(std::string_view owner, std::int64_t id, std::int64_t delta) {
  // Reading and setting the counter run in one write operation with the store's lock held, so no
  // other change can fall between the read and the update.
  return db_.write([&](store::Session& s) -> std::optional<std::int64_t> {
    std::int64_t counter = 0;
    {
      store::Query read = s.query(READ_USED);
      read->bind(":lic", std::string(owner));
      read->bind(":id", id);
      // No matching row: nothing is written and the caller gets no value.
      if (!read->executeStep()) return std::nullopt;
      // A NULL counter counts as 0.
      if (!read->getColumn(0).isNull()) counter = counter_value(read->getColumn(0).getString());
    }
    std::int64_t next = 0;
    // On overflow the sum is clamped: counter INT64_MAX with delta 1 stays INT64_MAX, and a
    // negative overflow gives 0.
    if (__builtin_add_overflow(counter, delta, &next)) {
      next = delta > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    // Never below zero: counter 3 with delta -5 gives -2, which is stored as 0.
    next = std::max<std::int64_t>(next, 0);
    store::Query set = s.query(SET_USED);
    set->bind(1, std::to_string(next));
    set->bind(2, store::timestamp(clock_, store::SECONDS_FORMAT));
    set->bind(3, std::string(owner));
    set->bind(4, id);
    set->exec();
    return next;
  });
}

bool ToolsDb::reset_use(std::string_view owner, std::int64_t id) {
  return db_.write([&](store::Session& s) {
    store::Query set = s.query(SET_USED);
    set->bind(1, "0");
    set->bind(2, store::timestamp(clock_, store::SECONDS_FORMAT));
    set->bind(3, std::string(owner));
    set->bind(4, id);
    // exec gives the changed row count, which is 0 when the owner has no such tool.
    return set->exec() > 0;
  });
}

}  // namespace werkkalk::tools_db
