#pragma once
// Job store (jobs.db): production orders with the material batch used, per owner key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/stores/store.hpp"

namespace werkkalk::jobs_db {

/// All 17 columns of a `jobs` row by name, in table order.
using JobRecord = store::Record;

/// The job states the page offers: "Offen", "Läuft", "Fertig", "Gesperrt". Never fails.
const std::vector<std::string>& statuses();

class JobsDb {
 public:
  /// A store over `data_dir`/jobs.db; nothing is opened before the first operation.
  explicit JobsDb(std::filesystem::path data_dir, store::Clock clock = store::system_clock());

  /// New job's id. ValueError "Teil-Bezeichnung ist Pflicht." when `part_name` is blank.
  /// An empty `job_no` becomes "L-" and the id with at least four digits.
  std::int64_t create_job(std::string_view owner, std::string_view author, const store::Fields& fields);
  /// Rewrites all twelve fields; false when the owner has no such job. Same ValueError.
  bool update_job(std::string_view owner, std::int64_t id, const store::Fields& fields);
  /// True when the owner's job was deleted.
  bool delete_job(std::string_view owner, std::int64_t id);
  std::optional<JobRecord> get_job(std::string_view owner, std::int64_t id);
  /// Newest first; `status` by equality, `q` (trimmed) as a LIKE substring of job_no, part_name,
  /// part_no, charge or material.
  std::vector<JobRecord> list_jobs(std::string_view owner, std::string_view q = {}, std::string_view status = {});
  /// The rows of list_jobs appended to `out` as a JSON array while they are read.
  void write_jobs(std::string& out, std::string_view owner, std::string_view q, std::string_view status);
  /// Number of the owner's jobs, whatever the filters.
  std::int64_t count(std::string_view owner);

 private:
  store::Database db_;
  store::Clock clock_;
};

}  // namespace werkkalk::jobs_db
