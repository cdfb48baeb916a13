#pragma once
// What every workshop store shares: where the data lives, how a store file is opened and
// extended, the text form of field values, the local clock, and one lock per store file.
//
// A store owns one `store::Database`. Each operation takes a `Session`, which holds the store's
// lock for the whole operation and opens the file on first use; statements are prepared once per
// connection and reset after every use. Writes go through `Database::write`: those that queue
// while a group is being written are committed together, one flush to disk for them all.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::store {

/// A stored row or a result mapping: names in table order, integers kept apart from texts.
using Record = Result;
/// The caller's field mapping (a JSON object); other JSON values count as an empty mapping.
using Fields = Result;

/// The local time of "now". Stores take one so that tests can fix it.
using Clock = std::function<std::tm()>;
/// The server's local time.
Clock system_clock();
/// `clock()` written with a strftime `format`.
std::string timestamp(const Clock& clock, const char* format);

/// Timestamp form of the job, tool, machine and program stores.
inline constexpr const char* SECONDS_FORMAT = "%Y-%m-%dT%H:%M:%S";
/// Longest author label kept; longer labels are cut, never trimmed.
inline constexpr std::size_t AUTHOR_LIMIT = 120;

/// The data directory: BRISVEL_DATA_DIR when set and not empty, else ~/.brisvel-cnc when
/// BRISVEL_DESKTOP is "1", else `data` inside `app_root` (the folder that holds app/).
/// Read from the environment at the moment of the call. Never fails.
std::filesystem::path data_dir(const std::filesystem::path& app_root);

/// Text form of one field value: null, false, 0, 0.0 and "" give ""; text stays; integers give
/// their digits; other numbers their shortest round-trip text ("2.5", "1000.0", "1e-05");
/// true gives "True"; lists and objects their compact JSON. Never fails.
std::string text_form(const Result& value);
/// Text form of `fields[name]` (missing gives "").
std::string field_text(const Fields& fields, std::string_view name);
/// Text form of `fields[name]`, trimmed of Unicode white space and cut to `limit` characters.
std::string normalised(const Fields& fields, std::string_view name, std::size_t limit);
/// The normalised values of `names`, in that order.
std::vector<std::string> normalise(const Fields& fields, std::span<const char* const> names,
                                   std::size_t limit);
/// Throws ValueError(`message`) when the trimmed text form of `fields[name]` is empty.
void require(const Fields& fields, std::string_view name, const std::string& message);
/// The author label cut to AUTHOR_LIMIT characters.
std::string author_label(std::string_view author);
/// LIKE pattern "%q%"; `%` and `_` inside q stay wildcards on purpose.
std::string contains_pattern(std::string_view q);

/// Strict decimal reader for stored numbers: surrounding white space, an optional sign, digits
/// with an optional point ("5", "-2.5", "5.", ".5") and an optional exponent ("1e3"); ASCII only,
/// no hex, no "inf"/"nan", no locale. No value for anything else or a result that is not finite.
std::optional<double> read_decimal(std::string_view text);

/// Writes `bytes` to `target` through a temporary file in the same folder that is flushed and
/// then renamed into place, so a crash never leaves half a file under the final name.
/// Throws std::filesystem::filesystem_error when the file cannot be written.
void write_atomically(const std::filesystem::path& target, std::string_view bytes);

/// One column that opening adds to an older file: name and declaration ("TEXT DEFAULT ''").
struct Migration {
  const char* column;
  const char* declaration;
};

/// How a store file is laid out: its file name, CREATE … IF NOT EXISTS statements in order,
/// and the columns that opening adds to `migrated_table` when missing, in order.
struct Schema {
  const char* file;
  std::vector<const char*> creates;
  const char* migrated_table = nullptr;
  std::vector<Migration> migrations;
};

/// A prepared statement in use: reset when it goes out of scope, so no read stays open.
class Query {
 public:
  explicit Query(SQLite::Statement& statement) : statement_(statement) {}
  ~Query() { statement_.tryReset(); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  SQLite::Statement* operator->() { return &statement_; }
  SQLite::Statement& operator*() { return statement_; }

 private:
  SQLite::Statement& statement_;
};

class Database;

/// One store operation: holds the store's lock and its open connection.
class Session {
 public:
  SQLite::Database& db();
  /// The statement for `sql`, prepared on first use, with its bindings cleared.
  Query query(const char* sql);
  /// Runs `sql` with the owner key bound to :lic and `id` to :id; returns the changed row count.
  int execute_owned(const char* sql, std::string_view owner, std::int64_t id);
  /// The first row of `sql` with :lic and :id bound, or no value.
  std::optional<Record> fetch_owned(const char* sql, std::string_view owner, std::int64_t id);
  /// Rows of a list statement with :lic, :has_q (0 when `q` is empty), :like ("%q%" of the
  /// trimmed q) and, unless `equals` is no value, :equals (an exact-match filter, '' for none) bound.
  std::vector<Record> list_filtered(const char* sql, std::string_view owner, std::string_view q,
                                    std::optional<std::string_view> equals);
  /// The same rows appended to `out` as one JSON array while they are read (see write_rows).
  void write_filtered(std::string& out, const char* sql, std::string_view owner, std::string_view q,
                      std::optional<std::string_view> equals);
  /// The rows of `sql` with :lic and :id bound, appended to `out` as one JSON array.
  void write_owned(std::string& out, const char* sql, std::string_view owner, std::int64_t id);
  /// Runs an INSERT whose parameters are owner, author, created_at, updated_at, then `values`;
  /// the author label is cut to AUTHOR_LIMIT. Gives the new row's id.
  std::int64_t insert_owned(const char* sql, std::string_view owner, std::string_view author,
                            const std::string& now, const std::vector<std::string>& values);
  /// Runs an UPDATE whose parameters are `values`, then updated_at, owner and id; true when a
  /// row matched.
  bool update_owned(const char* sql, const std::vector<std::string>& values, const std::string& now,
                    std::string_view owner, std::int64_t id);
  /// The integer in the first column of `sql` with :lic bound (a COUNT).
  std::int64_t count_owned(const char* sql, std::string_view owner);

 private:
  friend class Database;
  Session(Database& database, std::unique_lock<std::recursive_mutex> lock)
      : database_(database), lock_(std::move(lock)) {}
  /// SQLite's own statement for a list's `sql`, prepared on first use; see write_rows.
  sqlite3_stmt* list_statement(const char* sql);
  Database& database_;
  std::unique_lock<std::recursive_mutex> lock_;
};

/// One store file in the data directory, opened on the first session and kept open.
class Database {
 public:
  Database(std::filesystem::path directory, Schema schema);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Takes the store's lock and opens the file when needed (creating the directory, tables,
  /// indexes and missing columns). Throws std::filesystem / SQLite errors as they come.
  Session session();
  const std::filesystem::path& directory() const { return directory_; }

  /// Runs `op` as one write and gives its result once it is on disk. One thread writes at a time;
  /// the writes that queue meanwhile are its next group, run in the order they came in one
  /// transaction with one commit, so a burst of saves costs one flush to disk, not one each. Each
  /// write runs under a savepoint of its own: when `op` throws, its own statements are undone and
  /// its caller gets the error, while the others of its group keep their results (a failure
  /// that ends the whole transaction, or a commit that fails, has the others written again
  /// without it). `op` runs on the writing thread with the store's lock held, must only use the
  /// session (no other store, no file), may run more than once, and must not start a
  /// transaction. Never call it while holding a session of this store.
  template <class Op>
  auto write(Op&& op) -> std::invoke_result_t<Op&, Session&>;

  /// Writes queued and not yet taken into a group; whether a group is being written; the commits
  /// made so far (for tests that wait for these states).
  std::size_t writes_queued() const;
  bool writing() const;
  std::size_t commits() const;

 private:
  friend class Session;
  void open();

  // One queued write: what it runs, and what came of it.
  struct Write {
    std::function<void(Session&)> run;
    std::exception_ptr error;
    bool done = false;
  };
  // Queues `w` and returns once its group is committed or it failed (its error rethrown).
  void write_queued(Write& w);
  // Writes `group` in one transaction where it can; sets each write's error. Never throws.
  void commit_group(const std::vector<Write*>& group);

  std::filesystem::path directory_;
  Schema schema_;
  std::recursive_mutex mutex_;
  std::unique_ptr<SQLite::Database> db_;
  std::map<const char*, std::unique_ptr<SQLite::Statement>> statements_;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  std::map<const char*, std::unique_ptr<sqlite3_stmt, Finalize>> lists_;
  // Size of the last unfiltered answer of each list statement: the next one is given its room at once.
  std::map<const char*, std::size_t> list_bytes_;

  // The writes waiting for the next group, and whether a thread is writing one.
  mutable std::mutex queue_mutex_;
  std::condition_variable written_;
  std::vector<Write*> queue_;
  bool writing_ = false;
  std::size_t commits_ = 0;
};

template <class Op>
auto Database::write(Op&& op) -> std::invoke_result_t<Op&, Session&> {
  using R = std::invoke_result_t<Op&, Session&>;
  if constexpr (std::is_void_v<R>) {
    Write w{[&op](Session& s) { op(s); }, nullptr, false};
    write_queued(w);
  } else {
    // Written anew should the group be written again.
    std::optional<R> result;
    Write w{[&op, &result](Session& s) { result.emplace(op(s)); }, nullptr, false};
    write_queued(w);
    return std::move(*result);
  }
}

/// The current row with every column by its name, in the statement's column order.
Record read_row(SQLite::Statement& statement);
/// All remaining rows of `statement`.
std::vector<Record> read_rows(SQLite::Statement& statement);
/// Appends `text` as a JSON string, escaped exactly as a Record's dump escapes it (invalid UTF-8
/// as U+FFFD).
void write_json_text(std::string& out, std::string_view text);
/// Appends all rows of `statement` (bound, not yet stepped) as a compact JSON array, one row at a
/// time, so a long list is never held as records: the very bytes that the dump of read_rows'
/// records gives (the statement's column names are distinct). Throws SQLite::Exception.
void write_rows(std::string& out, sqlite3_stmt* statement);
/// Binds `values` to the parameters first_index, first_index + 1, …
void bind_all(SQLite::Statement& statement, int first_index, const std::vector<std::string>& values);
/// The column names of `table` in file order (PRAGMA table_info).
std::vector<std::string> column_names(SQLite::Database& db, const char* table);

}  // namespace werkkalk::store
