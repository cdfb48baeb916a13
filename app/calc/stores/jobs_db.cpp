/*
 * Keeps production jobs in the SQLite table `jobs` of jobs.db, one set of rows per owner key in
 * `license_id`. Create and update first require a part name, then turn the twelve FIELDS into
 * positional values, each cut to 400, and run inside `db_.write`; reads open a plain session.
 * Every statement but the job-number update filters on `license_id`. That update only targets the
 * id the insert has just returned, so rows stay confined to their owner.
 */
#include "calc/stores/jobs_db.hpp"

#include <array>

namespace werkkalk::jobs_db {

namespace {

// Cut length handed to `store::normalise` for each of the twelve fields.
constexpr std::size_t CUT = 400;
const char* const REQUIRED_MESSAGE = "Teil-Bezeichnung ist Pflicht.";

// Order matters: these values fill the twelve placeholders after the four owner columns in INSERT
// and the first twelve in UPDATE, and `values[0]` is job_no.
constexpr std::array<const char*, 12> FIELDS = {"job_no",  "part_name", "part_no", "material",
                                                "charge",  "qty",       "machine", "control",
                                                "program", "operator",  "status",  "notes"};

constexpr const char* CREATE_TABLE = R"(CREATE TABLE IF NOT EXISTS jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  license_id TEXT NOT NULL,
  author TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  job_no TEXT,
  part_name TEXT NOT NULL,
  part_no TEXT,
  material TEXT,
  charge TEXT,
  qty TEXT,
  machine TEXT,
  control TEXT,
  program TEXT,
  operator TEXT,
  status TEXT DEFAULT 'Offen',
  notes TEXT
))";
// Serves LIST and COUNT, which filter by owner and sort newest first.
constexpr const char* CREATE_INDEX = "CREATE INDEX IF NOT EXISTS idx_jobs_lic ON jobs (license_id, id DESC)";

constexpr const char* INSERT = R"(INSERT INTO jobs (license_id, author, created_at, updated_at,
  job_no, part_name, part_no, material, charge, qty, machine, control, program, operator, status, notes)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
constexpr const char* SET_JOB_NO = "UPDATE jobs SET job_no = ? WHERE id = ?";
constexpr const char* UPDATE = R"(UPDATE jobs SET job_no = ?, part_name = ?, part_no = ?, material = ?,
  charge = ?, qty = ?, machine = ?, control = ?, program = ?, operator = ?, status = ?, notes = ?,
  updated_at = ? WHERE license_id = ? AND id = ?)";
constexpr const char* DELETE = "DELETE FROM jobs WHERE license_id = :lic AND id = :id";
constexpr const char* GET = "SELECT * FROM jobs WHERE license_id = :lic AND id = :id";
// An empty `:equals` switches the status filter off, and `:has_q = 0` switches the text search
// off; `:like` is the one pattern tried against all five columns.
constexpr const char* LIST = R"(SELECT * FROM jobs WHERE license_id = :lic
  AND (:equals = '' OR status = :equals)
  AND (:has_q = 0 OR job_no LIKE :like OR part_name LIKE :like OR part_no LIKE :like
       OR charge LIKE :like OR material LIKE :like)
  ORDER BY id DESC)";
constexpr const char* COUNT = "SELECT COUNT(*) FROM jobs WHERE license_id = :lic";

// Pads to four digits and never truncates: id 7 gives "L-0007", id 12345 gives "L-12345".
std::string default_job_no(std::int64_t id) {
  std::string digits = std::to_string(id);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "L-" + digits;
}

}  // namespace

// Built once on the first call; callers get the same list each time.
const std::vector<std::string>& statuses() {
  static const std::vector<std::string> list = {"Offen", "Läuft", "Fertig", "Gesperrt"};
  return list;
}

JobsDb::JobsDb(std::filesystem::path data_dir, store::Clock clock)
    : db_(std::move(data_dir), store::Schema{"jobs.db", {CREATE_TABLE, CREATE_INDEX}, nullptr, {}}),
      clock_(std::move(clock)) {}

std::int64_t JobsDb::create_job(std::string_view owner, std::string_view author, const store::Fields& fields) {
  store::require(fields, "part_name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    const std::int64_t id =
        s.insert_owned(INSERT, owner, author, store::timestamp(clock_, store::SECONDS_FORMAT), values);
    // The default number needs the id, which exists only after the insert, so a second statement
    // in the same write call sets it: id 42 with no job_no becomes "L-0042".
    if (values[0].empty()) {
      store::Query set = s.query(SET_JOB_NO);
      set->bind(1, default_job_no(id));
      set->bind(2, id);
      set->exec();
    }
    return id;
  });
}

bool JobsDb::update_job(std::string_view owner, std::int64_t id, const store::Fields& fields) {
  store::require(fields, "part_name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    // UPDATE rewrites job_no as given, so an empty job_no stays empty here; only create_job fills
    // in the "L-" default.
    return s.update_owned(UPDATE, values, store::timestamp(clock_, store::SECONDS_FORMAT), owner, id);
  });
}

bool JobsDb::delete_job(std::string_view owner, std::int64_t id) {
  return db_.write([&](store::Session& s) { return s.execute_owned(DELETE, owner, id) > 0; });
}

std::optional<JobRecord> JobsDb::get_job(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  return s.fetch_owned(GET, owner, id);
}

std::vector<JobRecord> JobsDb::list_jobs(std::string_view owner, std::string_view q, std::string_view status) {
  auto s = db_.session();
  return s.list_filtered(LIST, owner, q, status);
}

void JobsDb::write_jobs(std::string& out, std::string_view owner, std::string_view q, std::string_view status) {
  auto s = db_.session();
  s.write_filtered(out, LIST, owner, q, status);
}

// Counts every row of the owner; no status or text filter applies.
std::int64_t JobsDb::count(std::string_view owner) {
  auto s = db_.session();
  return s.count_owned(COUNT, owner);
}

}  // namespace werkkalk::jobs_db
