#include "calc/stores/store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::store {

namespace fs = std::filesystem;

Clock system_clock() {
  return [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
}

std::string timestamp(const Clock& clock, const char* format) {
  const std::tm t = clock();
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &t);
  return std::string(buffer, n);
}

namespace {

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return ".";
}

}  // namespace

fs::path data_dir(const fs::path& app_root) {
  if (const char* dir = std::getenv("BRISVEL_DATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* desktop = std::getenv("BRISVEL_DESKTOP"); desktop != nullptr && std::string_view(desktop) == "1") {
    return home_folder() / ".brisvel-cnc";
  }
  return app_root / "data";
}

std::string text_form(const Result& value) {
  switch (value.type()) {
    case Result::value_t::string:
      return value.get_ref<const std::string&>();
    case Result::value_t::boolean:
      return value.get<bool>() ? "True" : "";
    case Result::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      return n == 0 ? "" : std::to_string(n);
    }
    case Result::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      return n == 0 ? "" : std::to_string(n);
    }
    case Result::value_t::number_float: {
      const double x = value.get<double>();
      return x == 0.0 ? "" : num::fmt_repr(x);
    }
    case Result::value_t::array:
    case Result::value_t::object:
      return value.dump(-1, ' ', false, Result::error_handler_t::replace);
    default:
      return "";
  }
}

std::string field_text(const Fields& fields, std::string_view name) {
  if (!fields.is_object()) return "";
  const auto it = fields.find(name);
  return it == fields.end() ? "" : text_form(*it);
}

std::string normalised(const Fields& fields, std::string_view name, std::size_t limit) {
  return text::cut(text::strip(field_text(fields, name)), limit);
}

std::vector<std::string> normalise(const Fields& fields, std::span<const char* const> names,
                                   std::size_t limit) {
  std::vector<std::string> values;
  values.reserve(names.size());
  for (const char* name : names) values.push_back(normalised(fields, name, limit));
  return values;
}

void require(const Fields& fields, std::string_view name, const std::string& message) {
  if (text::strip(field_text(fields, name)).empty()) throw ValueError(message);
}

std::string author_label(std::string_view author) { return text::cut(author, AUTHOR_LIMIT); }

std::string contains_pattern(std::string_view q) {
  std::string pattern = "%";
  pattern += q;
  pattern += '%';
  return pattern;
}

std::optional<double> read_decimal(std::string_view raw) {
  const std::string s = text::strip(raw);
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t start = i;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0.0;
  const char* first = s.data() + start;
  const char* last = s.data() + s.size();
  // The sign was read above; from_chars itself takes no '+'. Out of range (1e400, 1e-400) counts as
  // no number: neither is a usable limit or counter.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (end != last || ec != std::errc()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

void write_atomically(const fs::path& target, std::string_view bytes) {
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string temp = (target.parent_path() / hidden).string();
  const int fd = mkstemp(temp.data());
  auto fail = [&](const char* what) {
    const std::error_code ec(errno, std::generic_category());
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    throw fs::filesystem_error(what, target, ec);
  };
  if (fd < 0) fail("cannot create temporary file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) fail("cannot flush");
  if (close(fd) != 0) {
    const std::error_code ec(errno, std::generic_category());
    unlink(temp.c_str());
    throw fs::filesystem_error("cannot close", target, ec);
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const std::error_code ec(errno, std::generic_category());
    unlink(temp.c_str());
    throw fs::filesystem_error("cannot rename", target, ec);
  }
}

SQLite::Database& Session::db() { return *database_.db_; }

Query Session::query(const char* sql) {
  auto& slot = database_.statements_[sql];
  if (!slot) slot = std::make_unique<SQLite::Statement>(*database_.db_, sql);
  slot->tryReset();
  slot->clearBindings();
  return Query(*slot);
}

int Session::execute_owned(const char* sql, std::string_view owner, std::int64_t id) {
  Query q = query(sql);
  q->bind(":lic", std::string(owner));
  q->bind(":id", id);
  return q->exec();
}

std::optional<Record> Session::fetch_owned(const char* sql, std::string_view owner, std::int64_t id) {
  Query q = query(sql);
  q->bind(":lic", std::string(owner));
  q->bind(":id", id);
  if (!q->executeStep()) return std::nullopt;
  return read_row(*q);
}

namespace {

void bind_filter(SQLite::Statement& list, std::string_view owner, std::string_view q,
                 std::optional<std::string_view> equals) {
  list.bind(":lic", std::string(owner));
  if (equals) list.bind(":equals", std::string(*equals));
  list.bind(":has_q", q.empty() ? 0 : 1);
  list.bind(":like", contains_pattern(text::strip(q)));
}

}  // namespace

std::vector<Record> Session::list_filtered(const char* sql, std::string_view owner, std::string_view q,
                                           std::optional<std::string_view> equals) {
  Query list = query(sql);
  bind_filter(*list, owner, q, equals);
  return read_rows(*list);
}

namespace {

// A list statement in use: reset and its bindings cleared when it goes out of scope, so no read
// stays open.
class ListUse {
 public:
  explicit ListUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~ListUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  ListUse(const ListUse&) = delete;
  ListUse& operator=(const ListUse&) = delete;
  void check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(sqlite3_db_handle(statement_), rc);
  }
  int index(const char* name) const {
    const int i = sqlite3_bind_parameter_index(statement_, name);
    if (i == 0) throw SQLite::Exception(std::string("no parameter ") + name + " in the list statement");
    return i;
  }
  void bind(const char* name, std::string_view text) const {
    // An empty view may point nowhere, and SQLite binds a null pointer as NULL, not as ''.
    check(sqlite3_bind_text64(statement_, index(name), text.empty() ? "" : text.data(), text.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bind(const char* name, std::int64_t n) const { check(sqlite3_bind_int64(statement_, index(name), n)); }

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

sqlite3_stmt* Session::list_statement(const char* sql) {
  auto& slot = database_.lists_[sql];
  if (!slot) {
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v3(database_.db_->getHandle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(prepared);
      throw SQLite::Exception(database_.db_->getHandle(), rc);
    }
    slot.reset(prepared);
  }
  return slot.get();
}

void Session::write_filtered(std::string& out, const char* sql, std::string_view owner, std::string_view q,
                             std::optional<std::string_view> equals) {
  sqlite3_stmt* statement = list_statement(sql);
  const ListUse use(statement);
  use.bind(":lic", owner);
  if (equals) use.bind(":equals", *equals);
  use.bind(":has_q", std::int64_t{q.empty() ? 0 : 1});
  use.bind(":like", contains_pattern(text::strip(q)));
  // A whole list is as long as last time, give or take: one allocation rather than a dozen
  // copies while it grows. A filtered one is no guide.
  const bool whole = q.empty() && (!equals || equals->empty());
  const std::size_t before = out.size();
  if (whole) {
    const std::size_t last = database_.list_bytes_[sql];
    out.reserve(before + last + last / 32);
  }
  write_rows(out, statement);
  if (whole) database_.list_bytes_[sql] = out.size() - before;
}

void Session::write_owned(std::string& out, const char* sql, std::string_view owner, std::int64_t id) {
  sqlite3_stmt* statement = list_statement(sql);
  const ListUse use(statement);
  use.bind(":lic", owner);
  use.bind(":id", id);
  write_rows(out, statement);
}

std::int64_t Session::insert_owned(const char* sql, std::string_view owner, std::string_view author,
                                   const std::string& now, const std::vector<std::string>& values) {
  Query insert = query(sql);
  insert->bind(1, std::string(owner));
  insert->bind(2, author_label(author));
  insert->bind(3, now);
  insert->bind(4, now);
  bind_all(*insert, 5, values);
  insert->exec();
  return db().getLastInsertRowid();
}

bool Session::update_owned(const char* sql, const std::vector<std::string>& values, const std::string& now,
                           std::string_view owner, std::int64_t id) {
  Query update = query(sql);
  bind_all(*update, 1, values);
  int index = static_cast<int>(values.size()) + 1;
  update->bind(index++, now);
  update->bind(index++, std::string(owner));
  update->bind(index, id);
  return update->exec() > 0;
}

std::int64_t Session::count_owned(const char* sql, std::string_view owner) {
  Query q = query(sql);
  q->bind(":lic", std::string(owner));
  q->executeStep();
  return q->getColumn(0).getInt64();
}

Database::Database(fs::path directory, Schema schema)
    : directory_(std::move(directory)), schema_(std::move(schema)) {}

Session Database::session() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (!db_) open();
  return Session(*this, std::move(lock));
}

void Database::open() {
  fs::create_directories(directory_);
  // Every use of the connection holds the store's lock (Session), so SQLite's own lock, taken
  // on each call (each value of a row read), would only cost.
  auto db = std::make_unique<SQLite::Database>((directory_ / schema_.file).string(),
                                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
  db->setBusyTimeout(5000);
  // WAL survives a killed process with every committed transaction; FULL also survives power loss.
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=FULL");
  SQLite::Transaction tx(*db);
  for (const char* create : schema_.creates) db->exec(create);
  if (schema_.migrated_table != nullptr) {
    const auto present = column_names(*db, schema_.migrated_table);
    for (const auto& m : schema_.migrations) {
      if (std::find(present.begin(), present.end(), m.column) != present.end()) continue;
      // Table, column and declaration are constants of the store, never outside input.
      db->exec(std::string("ALTER TABLE ") + schema_.migrated_table + " ADD COLUMN " + m.column + " " +
               m.declaration);
    }
  }
  tx.commit();
  db_ = std::move(db);
}

namespace {

// Runs `sql` (a transaction or savepoint statement) on `db`; the error as an exception, or none.
std::exception_ptr run_sql(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return nullptr;
  return std::make_exception_ptr(SQLite::Exception(db, rc));
}

bool in_transaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

// Ends whatever transaction is open, when one is.
void roll_back(sqlite3* db) {
  if (in_transaction(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

std::size_t Database::writes_queued() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

bool Database::writing() const {
  std::lock_guard lock(queue_mutex_);
  return writing_;
}

std::size_t Database::commits() const {
  std::lock_guard lock(queue_mutex_);
  return commits_;
}

void Database::write_queued(Write& w) {
  std::unique_lock lock(queue_mutex_);
  queue_.push_back(&w);
  while (!w.done) {
    if (writing_) {
      written_.wait(lock);
      continue;
    }
    // No group is being written: this thread writes every write queued, its own among them.
    writing_ = true;
    std::vector<Write*> group;
    group.swap(queue_);
    lock.unlock();
    commit_group(group);
    lock.lock();
    for (Write* g : group) g->done = true;
    writing_ = false;
    written_.notify_all();
  }
  if (w.error) std::rethrow_exception(w.error);
}

void Database::commit_group(const std::vector<Write*>& group) {
  std::optional<Session> s;
  try {
    s.emplace(session());
  } catch (...) {
    for (Write* w : group) w->error = std::current_exception();
    return;
  }
  sqlite3* db = s->db().getHandle();
  const auto committed = [this] {
    std::lock_guard lock(queue_mutex_);
    ++commits_;
  };
  // One write alone in a transaction of its own.
  const auto write_alone = [&](Write& w) {
    try {
      if (auto error = run_sql(db, "BEGIN IMMEDIATE")) std::rethrow_exception(error);
      w.run(*s);
      if (auto error = run_sql(db, "COMMIT")) std::rethrow_exception(error);
      committed();
    } catch (...) {
      w.error = std::current_exception();
      roll_back(db);
    }
  };
  // The writes not failed so far. A failure that SQLite lets end the whole transaction (a full
  // disk, say) undoes the others' statements too: they are written again without the failed one,
  // so each pass has one write fewer.
  std::vector<Write*> todo = group;
  for (bool again = true; again && !todo.empty();) {
    again = false;
    if (auto error = run_sql(db, "BEGIN IMMEDIATE")) {
      for (Write* w : todo) w->error = error;
      return;
    }
    for (auto it = todo.begin(); it != todo.end();) {
      Write& w = **it;
      try {
        if (auto error = run_sql(db, "SAVEPOINT one_write")) std::rethrow_exception(error);
        w.run(*s);
        if (auto error = run_sql(db, "RELEASE one_write")) std::rethrow_exception(error);
        ++it;
        continue;
      } catch (...) {
        w.error = std::current_exception();
      }
      it = todo.erase(it);
      if (in_transaction(db) && !run_sql(db, "ROLLBACK TO one_write") && !run_sql(db, "RELEASE one_write")) {
        continue;  // its own statements undone, the others' kept
      }
      roll_back(db);
      again = true;
      break;
    }
  }
  if (todo.empty()) {
    roll_back(db);
    return;
  }
  if (!run_sql(db, "COMMIT")) {
    committed();
    return;
  }
  // The commit failed (a deferred check, the disk): nothing of the group is written. Each write
  // alone then, so that the failure lands on the one it belongs to.
  roll_back(db);
  for (Write* w : todo) write_alone(*w);
}

Record read_row(SQLite::Statement& statement) {
  Record row = Record::object();
  const int n = statement.getColumnCount();
  for (int i = 0; i < n; ++i) {
    const SQLite::Column column = statement.getColumn(i);
    const char* name = statement.getColumnName(i);
    if (column.isInteger()) {
      row[name] = static_cast<std::int64_t>(column.getInt64());
    } else if (column.isFloat()) {
      row[name] = column.getDouble();
    } else if (column.isNull()) {
      row[name] = nullptr;
    } else {
      row[name] = column.getString();
    }
  }
  return row;
}

std::vector<Record> read_rows(SQLite::Statement& statement) {
  std::vector<Record> rows;
  while (statement.executeStep()) rows.push_back(read_row(statement));
  return rows;
}

namespace {

// Appends straight to a string.
struct StringSink {
  std::string& out;
  void put(char c) { out += c; }
  void put(std::string_view s) { out.append(s); }
};

// A list's rows are many short values: written into a buffer of their own, the answer grows in
// large appends rather than one call per character.
class BufferedSink {
 public:
  explicit BufferedSink(std::string& out) : out_(out) {}
  ~BufferedSink() { flush(); }
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;
  [[gnu::always_inline]] void put(char c) {
    if (used_ == sizeof buffer_) [[unlikely]] flush();
    buffer_[used_++] = c;
  }
  [[gnu::always_inline]] void put(std::string_view s) {
    // An empty view may carry a null pointer (SQLite's empty text), which memcpy must not get.
    if (s.empty()) return;
    if (s.size() > sizeof buffer_ - used_) [[unlikely]] {
      long_put(s);
      return;
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void long_put(std::string_view s) {
    flush();
    if (s.size() > sizeof buffer_ / 2) {
      out_.append(s);
      return;
    }
    std::memcpy(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  std::size_t used_ = 0;
  char buffer_[16 * 1024];
};

// True for a byte that JSON text cannot hold as it is, and for every byte outside ASCII (whose
// text is checked as UTF-8 first).
constexpr bool special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

template <class Sink>
void json_text(Sink& sink, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !special(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) {
    sink.put('"');
    sink.put(text);
    sink.put('"');
    return;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i < text.size() && !werkkalk::text::valid_utf8(text.substr(i))) {
    // Rare: the writer's own replacement rules, rather than a second copy of them.
    sink.put(Record(std::string(text)).dump(-1, ' ', false, Record::error_handler_t::replace));
    return;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  sink.put('"');
  std::size_t plain = 0;
  for (i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    sink.put(text.substr(plain, i - plain));
    plain = i + 1;
    sink.put('\\');
    switch (c) {
      case '"': sink.put('"'); break;
      case '\\': sink.put('\\'); break;
      case '\b': sink.put('b'); break;
      case '\t': sink.put('t'); break;
      case '\n': sink.put('n'); break;
      case '\f': sink.put('f'); break;
      case '\r': sink.put('r'); break;
      default: {
        const char escape[] = {'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
        sink.put(std::string_view(escape, sizeof escape));
      }
    }
  }
  sink.put(text.substr(plain));
  sink.put('"');
}

// `keys[i]` is what stands before column i's value: the separator, the quoted name and ':'.
// The values are read through SQLite's own calls: a row of twenty values is read twenty times
// per list row, and the wrapper's column objects cost more than the reading.
void write_values(BufferedSink& sink, sqlite3_stmt* statement, const std::vector<std::string>& keys) {
  sink.put('{');
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    sink.put(keys[static_cast<std::size_t>(i)]);
    switch (sqlite3_column_type(statement, i)) {
      case SQLITE_INTEGER: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits,
                                       static_cast<std::int64_t>(sqlite3_column_int64(statement, i))).ptr;
        sink.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        break;
      }
      case SQLITE_FLOAT: sink.put(Record(sqlite3_column_double(statement, i)).dump()); break;
      case SQLITE_NULL: sink.put("null"); break;
      default: {
        // Text (and blobs, which the stores never write) as its bytes; blob before bytes, as
        // SQLite asks, so no conversion comes between them.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
        json_text(sink, std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
      }
    }
  }
  sink.put('}');
}

std::vector<std::string> column_keys(sqlite3_stmt* statement) {
  std::vector<std::string> keys(static_cast<std::size_t>(sqlite3_column_count(statement)));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) keys[i] += ',';
    StringSink sink{keys[i]};
    json_text(sink, sqlite3_column_name(statement, static_cast<int>(i)));
    keys[i] += ':';
  }
  return keys;
}

}  // namespace

void write_json_text(std::string& out, std::string_view text) {
  StringSink sink{out};
  json_text(sink, text);
}

void write_rows(std::string& out, sqlite3_stmt* statement) {
  BufferedSink sink(out);
  sink.put('[');
  std::vector<std::string> keys;
  for (bool first = true;; first = false) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw SQLite::Exception(sqlite3_db_handle(statement), rc);
    if (first) keys = column_keys(statement);
    else sink.put(',');
    write_values(sink, statement, keys);
  }
  sink.put(']');
}

void bind_all(SQLite::Statement& statement, int first_index, const std::vector<std::string>& values) {
  int index = first_index;
  for (const auto& v : values) statement.bind(index++, v);
}

std::vector<std::string> column_names(SQLite::Database& db, const char* table) {
  SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  info.bind(1, table);
  std::vector<std::string> names;
  while (info.executeStep()) names.push_back(info.getColumn(0).getString());
  return names;
}

}  // namespace werkkalk::store
