/*
 * Stores set-up journal entries per owner in journal.db, each with 22 text fields. Each entry can
 * also have up to six JPEG photos under journal-photos/<owner folder>/<id>/<n>.jpg and one NC
 * program under journal-programs/<owner folder>/<id>.txt, whose shown name is kept beside it in
 * <id>.name. Row writes go through `db_.write`. Every file operation first checks with `owns` that
 * the entry belongs to the owner, and every read of rows passes each row through `with_files`,
 * which adds the photo numbers and the program name. The owner key reaches paths only after
 * `owner_folder` has filtered it.
 */
#include "calc/stores/journal.hpp"

#include <unicode/uchar.h>

#include <array>
#include <fstream>
#include <sstream>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::journal {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CUT = 4000;
constexpr const char* TIME_FORMAT = "%Y-%m-%d %H:%M";
constexpr std::size_t OWNER_CHARS = 64;
constexpr std::size_t OWNER_BYTES = 255;  // one path component on common file systems
constexpr std::size_t NAME_CHARS = 120;
constexpr const char* DEFAULT_PROGRAM_NAME = "programm.nc";

// Order matters: the values fill the INSERT placeholders after the four owner columns and the
// first 22 UPDATE placeholders.
constexpr std::array<const char*, 22> FIELDS = {
    "title",    "customer", "part_no",    "drawing_rev", "order_no", "quantity", "machine", "control",
    "process",  "material", "program_ref", "tools",      "inserts",  "chuck",    "jaws",    "cutting",
    "setup",    "setup_time", "run_time", "results",     "experience", "tags"};
// Emptied in a copy: they belong to one order, not to the set-up.
constexpr std::array<const char*, 5> ORDER_FIELDS = {"order_no", "quantity", "setup_time", "run_time", "results"};

// The columns inserts, chuck and jaws are not created here; INSERT, UPDATE and LIST rely on them
// being among the columns the Schema in the constructor lists.
constexpr const char* CREATE_TABLE = R"(CREATE TABLE IF NOT EXISTS journal (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  license_id TEXT NOT NULL,
  author TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  title TEXT NOT NULL,
  customer TEXT,
  part_no TEXT,
  drawing_rev TEXT,
  order_no TEXT,
  quantity TEXT,
  machine TEXT,
  control TEXT,
  process TEXT,
  material TEXT,
  program_ref TEXT,
  tools TEXT,
  cutting TEXT,
  setup TEXT,
  setup_time TEXT,
  run_time TEXT,
  results TEXT,
  experience TEXT,
  tags TEXT
))";
constexpr const char* CREATE_INDEX = "CREATE INDEX IF NOT EXISTS idx_journal_lic ON journal (license_id, id DESC)";

constexpr const char* INSERT = R"(INSERT INTO journal (license_id, author, created_at, updated_at,
  title, customer, part_no, drawing_rev, order_no, quantity, machine, control, process, material,
  program_ref, tools, inserts, chuck, jaws, cutting, setup, setup_time, run_time, results, experience, tags)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
constexpr const char* UPDATE = R"(UPDATE journal SET title = ?, customer = ?, part_no = ?, drawing_rev = ?,
  order_no = ?, quantity = ?, machine = ?, control = ?, process = ?, material = ?, program_ref = ?,
  tools = ?, inserts = ?, chuck = ?, jaws = ?, cutting = ?, setup = ?, setup_time = ?, run_time = ?,
  results = ?, experience = ?, tags = ?, updated_at = ? WHERE license_id = ? AND id = ?)";
constexpr const char* DELETE = "DELETE FROM journal WHERE license_id = :lic AND id = :id";
constexpr const char* GET = "SELECT * FROM journal WHERE license_id = :lic AND id = :id";
constexpr const char* EXISTS = "SELECT COUNT(*) FROM journal WHERE license_id = :lic AND id = :id";
// Each filter switches off on an empty value (`:has_q = 0`, `:machine = ''` and so on), so the
// filters combine freely. The machine, material and process filters match by substring pattern,
// not by equality. The free text is tried against all 22 fields.
constexpr const char* LIST = R"(SELECT * FROM journal WHERE license_id = :lic
  AND (:has_q = 0 OR title LIKE :like OR customer LIKE :like OR part_no LIKE :like
       OR drawing_rev LIKE :like OR order_no LIKE :like OR quantity LIKE :like OR machine LIKE :like
       OR control LIKE :like OR process LIKE :like OR material LIKE :like OR program_ref LIKE :like
       OR tools LIKE :like OR inserts LIKE :like OR chuck LIKE :like OR jaws LIKE :like
       OR cutting LIKE :like OR setup LIKE :like OR setup_time LIKE :like OR run_time LIKE :like
       OR results LIKE :like OR experience LIKE :like OR tags LIKE :like)
  AND (:machine = '' OR machine LIKE :machine_like)
  AND (:material = '' OR material LIKE :material_like)
  AND (:process = '' OR process LIKE :process_like)
  ORDER BY id DESC LIMIT :limit)";
// Sorted distinct non-empty values for the filter choices; NULL and '' are both left out.
constexpr const char* FACET_MACHINES = R"(SELECT DISTINCT machine FROM journal
  WHERE license_id = :lic AND machine IS NOT NULL AND machine <> '' ORDER BY machine)";
constexpr const char* FACET_MATERIALS = R"(SELECT DISTINCT material FROM journal
  WHERE license_id = :lic AND material IS NOT NULL AND material <> '' ORDER BY material)";
constexpr const char* FACET_PROCESSES = R"(SELECT DISTINCT process FROM journal
  WHERE license_id = :lic AND process IS NOT NULL AND process <> '' ORDER BY process)";
constexpr const char* COUNT = "SELECT COUNT(*) FROM journal WHERE license_id = :lic";

/// "{n}.jpg" with n of ASCII digits only; no value for other names.
std::optional<std::int64_t> photo_number(const std::string& name) {
  constexpr std::string_view ext = ".jpg";
  // The name needs 1 to 18 digits before ".jpg", and 18 digits always fit an int64. For example,
  // "12.jpg" gives 12, while ".jpg", "a.jpg" and "12.jpeg" give no value.
  if (name.size() <= ext.size() || name.size() > ext.size() + 18 || !name.ends_with(ext)) return std::nullopt;
  std::int64_t n = 0;
  for (std::size_t i = 0; i + ext.size() < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string jpg_name(std::int64_t n) { return std::to_string(n) + ".jpg"; }

// No value when the file cannot be opened, so callers treat an absent file and an unreadable one
// alike.
std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// The last path component after the last "/" (trailing slashes ignored), "programm.nc" when
/// nothing but blanks is left, cut to 120 characters.
std::string stored_name(std::string_view given) {
  // For example, "nc/teil/op10.nc/" loses the trailing slash and becomes "op10.nc", and "dir/ "
  // leaves only a blank and becomes "programm.nc". A backslash is not treated as a separator.
  std::string_view name = given;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (text::strip(name).empty()) return DEFAULT_PROGRAM_NAME;
  return text::cut(name, NAME_CHARS);
}

void bind_list(SQLite::Statement& list, std::string_view owner, std::string_view q, std::string_view machine,
               std::string_view material, std::string_view process, std::int64_t limit) {
  list.bind(":lic", std::string(owner));
  list.bind(":has_q", q.empty() ? 0 : 1);
  list.bind(":like", store::contains_pattern(q));
  list.bind(":machine", std::string(machine));
  list.bind(":machine_like", store::contains_pattern(machine));
  list.bind(":material", std::string(material));
  list.bind(":material_like", store::contains_pattern(material));
  list.bind(":process", std::string(process));
  list.bind(":process_like", store::contains_pattern(process));
  // A negative LIMIT would mean "no limit" to SQLite; the cap holds for every caller.
  list.bind(":limit", std::clamp<std::int64_t>(limit, 0, MAX_LIST));
}

}  // namespace

// The owner key becomes one directory name. Only '-', '_', letters and characters with a numeric
// type survive, so '/', '.' and blanks are dropped and the result cannot leave its parent folder:
// "../Müller 7" gives "Müller7". The loop stops before the 65th kept character or before the bytes
// would pass 255. An owner with nothing left gets "x".
std::string owner_folder(std::string_view owner) {
  std::string out;
  std::size_t chars = 0;
  for (char32_t cp : text::decode(owner)) {
    const auto c = static_cast<UChar32>(cp);
    const bool keep = cp == '-' || cp == '_' || u_isalpha(c) ||
                      u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (!keep || cp == 0xFFFD) continue;
    std::string piece;
    text::append_utf8(piece, cp);
    if (chars == OWNER_CHARS || out.size() + piece.size() > OWNER_BYTES) break;
    out += piece;
    ++chars;
  }
  return out.empty() ? "x" : out;
}

// Besides the create statements, the Schema names the table "journal" and ten columns with their
// types.
Journal::Journal(std::filesystem::path data_dir, store::Clock clock)
    : db_(std::move(data_dir),
          store::Schema{"journal.db",
                        {CREATE_TABLE, CREATE_INDEX},
                        "journal",
                        {{"customer", "TEXT"},
                         {"drawing_rev", "TEXT"},
                         {"quantity", "TEXT"},
                         {"process", "TEXT"},
                         {"setup_time", "TEXT"},
                         {"run_time", "TEXT"},
                         {"results", "TEXT"},
                         {"inserts", "TEXT"},
                         {"chuck", "TEXT"},
                         {"jaws", "TEXT"}}}),
      clock_(std::move(clock)) {}

// Both paths hang off the database's directory, so photos and programs live next to journal.db.
fs::path Journal::photo_dir(std::string_view owner, std::int64_t id) const {
  return db_.directory() / "journal-photos" / owner_folder(owner) / std::to_string(id);
}

fs::path Journal::program_file(std::string_view owner, std::int64_t id, const char* ext) const {
  return db_.directory() / "journal-programs" / owner_folder(owner) / (std::to_string(id) + ext);
}

// True only when a row with this id belongs to this owner; a foreign id looks the same as a
// missing one.
bool Journal::owns(store::Session& s, std::string_view owner, std::int64_t id) {
  store::Query q = s.query(EXISTS);
  q->bind(":lic", std::string(owner));
  q->bind(":id", id);
  q->executeStep();
  return q->getColumn(0).getInt64() > 0;
}

std::string Journal::read_program_name(std::string_view owner, std::int64_t id) const {
  const auto bytes = read_bytes(program_file(owner, id, ".name"));
  return bytes ? text::strip(*bytes) : "";
}

JournalEntryRecord Journal::with_files(std::string_view owner, JournalEntryRecord row) {
  const std::int64_t id = row["id"];
  std::vector<std::int64_t> photos;
  std::error_code ec;
  // The error_code overloads end the loop quietly when the directory is missing, giving an empty
  // photo list. Names that are not "<digits>.jpg" are skipped, and the numbers are sorted
  // ascending.
  for (fs::directory_iterator it(photo_dir(owner, id), ec), end; !ec && it != end; it.increment(ec)) {
    if (const auto n = photo_number(it->path().filename().string())) photos.push_back(*n);
  }
  std::sort(photos.begin(), photos.end());
  row["photos"] = photos;
  row["program_file"] = read_program_name(owner, id);
  return row;
}

// Shared by create_entry and duplicate_entry, so a copy is inserted in the same write call that
// read its source. A missing title throws before anything is written.
std::int64_t Journal::insert_entry(store::Session& s, std::string_view owner, std::string_view author,
                                   const store::Fields& fields) {
  store::require(fields, "title", "Titel ist Pflicht.");
  const auto values = store::normalise(fields, FIELDS, CUT);
  const std::string now = store::timestamp(clock_, TIME_FORMAT);
  return s.insert_owned(INSERT, owner, author, now, values);
}

std::int64_t Journal::create_entry(std::string_view owner, std::string_view author, const store::Fields& fields) {
  return db_.write([&](store::Session& s) { return insert_entry(s, owner, author, fields); });
}

bool Journal::update_entry(std::string_view owner, std::int64_t id, const store::Fields& fields) {
  // Only normalise shapes the fields here; the title requirement of insert_entry is not applied.
  // False when the owner has no such row.
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    return s.update_owned(UPDATE, values, store::timestamp(clock_, TIME_FORMAT), owner, id);
  });
}

bool Journal::delete_entry(std::string_view owner, std::int64_t id) {
  // The files go once the entry's deletion is on disk: a failed one leaves its files with it.
  if (!db_.write([&](store::Session& s) { return s.execute_owned(DELETE, owner, id) > 0; })) return false;
  // A missing photo folder is ignored. `fs::remove` without an error_code returns false for a
  // missing program file but throws on other failures.
  std::error_code ignored;
  fs::remove_all(photo_dir(owner, id), ignored);
  fs::remove(program_file(owner, id, ".txt"));
  fs::remove(program_file(owner, id, ".name"));
  return true;
}

std::optional<JournalEntryRecord> Journal::get_entry(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  auto row = s.fetch_owned(GET, owner, id);
  if (!row) return std::nullopt;
  return with_files(owner, std::move(*row));
}

std::vector<JournalEntryRecord> Journal::list_entries(std::string_view owner, std::string_view q,
                                                      std::string_view machine, std::string_view material,
                                                      std::string_view process, std::int64_t limit) {
  auto s = db_.session();
  store::Query list = s.query(LIST);
  bind_list(*list, owner, q, machine, material, process, limit);
  std::vector<JournalEntryRecord> rows;
  for (auto& row : store::read_rows(*list)) rows.push_back(with_files(owner, std::move(row)));
  return rows;
}

void Journal::write_entries(std::string& out, std::string_view owner, std::string_view q, std::string_view machine,
                            std::string_view material, std::string_view process, std::int64_t limit) {
  auto s = db_.session();
  store::Query list = s.query(LIST);
  bind_list(*list, owner, q, machine, material, process, limit);
  out += '[';
  for (bool first = true; list->executeStep(); first = false) {
    if (!first) out += ',';
    // Rows are serialised as they are stepped, without building a list first. The dump is compact,
    // and `replace` turns invalid UTF-8 in stored text into U+FFFD instead of throwing.
    out += with_files(owner, store::read_row(*list)).dump(-1, ' ', false, JournalEntryRecord::error_handler_t::replace);
  }
  out += ']';
}

JournalFacets Journal::facets(std::string_view owner) {
  auto s = db_.session();
  JournalFacets out;
  // Each query fills one array under its key, so the result always has all three keys, empty
  // arrays included.
  for (auto [key, sql] : {std::pair{"machines", FACET_MACHINES}, std::pair{"materials", FACET_MATERIALS},
                          std::pair{"processes", FACET_PROCESSES}}) {
    store::Query q = s.query(sql);
    q->bind(":lic", std::string(owner));
    Result values = Result::array();
    while (q->executeStep()) values.push_back(q->getColumn(0).getString());
    out[key] = std::move(values);
  }
  return out;
}

std::optional<std::int64_t> Journal::duplicate_entry(std::string_view owner, std::int64_t id,
                                                     std::string_view author) {
  // The read and the insert share one write call, so the source cannot change between them. A
  // field that is missing or NULL in the source is copied as "". No value is returned when the
  // owner has no such entry.
  return db_.write([&](store::Session& s) -> std::optional<std::int64_t> {
    const auto source = s.fetch_owned(GET, owner, id);
    if (!source) return std::nullopt;
    store::Fields copy = store::Fields::object();
    for (const char* field : FIELDS) {
      const auto it = source->find(field);
      copy[field] = (it == source->end() || it->is_null()) ? Result("") : *it;
    }
    // For example, "Welle 40" becomes "Welle 40 (Kopie)". The five order fields are then cleared,
    // so the copy keeps only the set-up.
    copy["title"] = copy["title"].get<std::string>() + " (Kopie)";
    for (const char* field : ORDER_FIELDS) copy[field] = "";
    return insert_entry(s, owner, author, copy);
  });
}

std::int64_t Journal::count(std::string_view owner) {
  auto s = db_.session();
  return s.count_owned(COUNT, owner);
}

std::int64_t Journal::save_photo(std::string_view owner, std::int64_t id, std::string_view jpeg) {
  auto s = db_.session();
  if (!owns(s, owner, id)) throw ValueError("Eintrag nicht gefunden.");
  if (jpeg.size() > MAX_PHOTO_BYTES) throw ValueError("Foto zu groß (nach Kompression max 3 MB).");
  // The checks run in this order: ownership, size, then the JPEG start bytes FF D8 FF. Each one
  // throws before any directory is created.
  if (jpeg.size() < 3 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8 || static_cast<unsigned char>(jpeg[2]) != 0xFF) {
    throw ValueError("Nur JPEG-Fotos werden gespeichert.");
  }
  const fs::path dir = photo_dir(owner, id);
  fs::create_directories(dir);
  // Every name ending in ".jpg" counts toward the limit of six, not only numbered ones.
  std::size_t present = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.path().filename().string().ends_with(".jpg")) ++present;
  }
  if (present >= MAX_PHOTOS) throw ValueError("Maximal 6 Fotos je Eintrag.");
  // With fewer than six .jpg files one of the numbers 0 … present is free.
  std::int64_t n = 0;
  while (fs::exists(dir / jpg_name(n))) ++n;
  // The lowest free number is taken, so with 0.jpg, 1.jpg and 3.jpg present the new photo becomes
  // 2.jpg.
  store::write_atomically(dir / jpg_name(n), jpeg);
  return n;
}

std::optional<std::string> Journal::get_photo(std::string_view owner, std::int64_t id, std::int64_t n) {
  auto s = db_.session();
  // A negative n is refused before any path is built. A missing file yields no value through
  // `read_bytes`.
  if (n < 0 || !owns(s, owner, id)) return std::nullopt;
  return read_bytes(photo_dir(owner, id) / jpg_name(n));
}

bool Journal::delete_photo(std::string_view owner, std::int64_t id, std::int64_t n) {
  auto s = db_.session();
  if (n < 0 || !owns(s, owner, id)) return false;
  return fs::remove(photo_dir(owner, id) / jpg_name(n));
}

std::string Journal::save_program(std::string_view owner, std::int64_t id, std::string_view program,
                                  std::string_view file_name) {
  auto s = db_.session();
  if (!owns(s, owner, id)) throw ValueError("Eintrag nicht gefunden.");
  // An empty program counts as blank too. The checks run blank, size, NUL byte, in that order, so
  // a large all-blank upload reports "leer".
  if (std::all_of(program.begin(), program.end(), text::is_c_space)) throw ValueError("Die Programmdatei ist leer.");
  if (program.size() > MAX_PROGRAM_BYTES) throw ValueError("Programm zu groß (max 2 MB).");
  if (program.find('\0') != std::string_view::npos) {
    throw ValueError("Das sieht nicht nach einer NC-Textdatei aus.");
  }
  const fs::path text_path = program_file(owner, id, ".txt");
  fs::create_directories(text_path.parent_path());
  store::write_atomically(text_path, program);
  const std::string name = stored_name(file_name);
  // The text is written before its name. The returned name is the stored one, which may differ
  // from `file_name`.
  store::write_atomically(program_file(owner, id, ".name"), name);
  return name;
}

std::optional<std::string> Journal::get_program(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  if (!owns(s, owner, id)) return std::nullopt;
  const auto bytes = read_bytes(program_file(owner, id, ".txt"));
  if (!bytes) return std::nullopt;
  const std::string decoded = text::repair_utf8(*bytes);
  std::string out;
  out.reserve(decoded.size());
  // CR LF and a lone CR each become one LF: "G0\r\nX1\rY2" gives "G0\nX1\nY2".
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\r') {
      out += '\n';
      if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    } else {
      out += decoded[i];
    }
  }
  return out;
}

std::string Journal::program_name(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  if (!owns(s, owner, id)) return "";
  return read_program_name(owner, id);
}

bool Journal::delete_program(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  if (!owns(s, owner, id)) return false;
  // Without a .txt file nothing is removed and the result is false; the .name file goes only after
  // its program.
  if (!fs::remove(program_file(owner, id, ".txt"))) return false;
  fs::remove(program_file(owner, id, ".name"));
  return true;
}

}  // namespace werkkalk::journal
