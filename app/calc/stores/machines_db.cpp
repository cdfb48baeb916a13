/*
 * Stores machine records per owner in machines.db and checks an NC program's travel, spindle speed
 * and tool count against one machine's limits. The MachinesDb methods pass the owner key with
 * every call, so each statement is filtered by license_id and no owner sees another's rows.
 * program_extent walks the program line by line: clean_line removes comments, has_code tracks the
 * G90/G91 mode, and read_words pulls the axis and S values. Each Axis records the range the
 * program reaches. check_program compares the resulting spans, top S and tool count with the
 * limits that limit_of reads from the machine fields.
 */
#include "calc/stores/machines_db.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/readers/nc_tools.hpp"

namespace werkkalk::machines_db {

namespace {

// Passed to store::normalise as the length bound for the field texts.
constexpr std::size_t CUT = 400;
const char* const REQUIRED_MESSAGE = "Maschinen-Name ist Pflicht.";

// The order matches the value columns of INSERT and the SET list of UPDATE, so the normalised
// values bind straight into both.
constexpr std::array<const char*, 9> FIELDS = {"name",     "control", "travel_x",   "travel_y", "travel_z",
                                               "max_rpm",  "max_power", "tool_slots", "notes"};

constexpr const char* CREATE_TABLE = R"(CREATE TABLE IF NOT EXISTS machines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  license_id TEXT NOT NULL,
  author TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  name TEXT NOT NULL,
  control TEXT,
  travel_x TEXT,
  travel_y TEXT,
  travel_z TEXT,
  max_rpm TEXT,
  max_power TEXT,
  tool_slots TEXT,
  notes TEXT
))";
// Serves the owner filter of GET, DELETE, LIST and COUNT.
constexpr const char* CREATE_INDEX = "CREATE INDEX IF NOT EXISTS idx_mach_lic ON machines (license_id, id DESC)";

constexpr const char* INSERT = R"(INSERT INTO machines (license_id, author, created_at, updated_at,
  name, control, travel_x, travel_y, travel_z, max_rpm, max_power, tool_slots, notes)
  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))";
constexpr const char* UPDATE = R"(UPDATE machines SET name = ?, control = ?, travel_x = ?, travel_y = ?,
  travel_z = ?, max_rpm = ?, max_power = ?, tool_slots = ?, notes = ?, updated_at = ?
  WHERE license_id = ? AND id = ?)";
constexpr const char* DELETE = "DELETE FROM machines WHERE license_id = :lic AND id = :id";
constexpr const char* GET = "SELECT * FROM machines WHERE license_id = :lic AND id = :id";
// An empty search turns the whole LIKE group off through :has_q = 0.
constexpr const char* LIST = R"(SELECT * FROM machines WHERE license_id = :lic
  AND (:has_q = 0 OR name LIKE :like OR control LIKE :like OR notes LIKE :like)
  ORDER BY name, id)";
constexpr const char* COUNT = "SELECT COUNT(*) FROM machines WHERE license_id = :lic";

// ---- program check ----

struct Axis {
  double position = 0.0;
  // Low and high start at 0 rather than at the first value, so the span always includes the
  // origin: X10 then X30 gives a span of 30, and X-5 then X20 gives 25.
  double low = 0.0;  // the start point 0 counts as reached
  double high = 0.0;

  void reach(double p) {
    position = p;
    low = std::min(low, p);
    high = std::max(high, p);
  }
  double span() const {
    const double s = high - low;
    // Two extreme but finite ends can still overflow, as with 1e308 and -1e308, which give
    // infinity. That case becomes the largest double, so the check still warns and the result
    // stays a finite number.
    return num::round_to(std::isfinite(s) ? s : std::numeric_limits<double>::max(), 3);
  }
};

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Comments out: text after ";" goes, "(…)" becomes a blank (an unclosed "(" stays); upper case.
std::string clean_line(std::string_view line) {
  // The ";" cut runs before the bracket scan, so in "G0 (A;B) X1" the "(" loses its ")" and stays
  // in the text.
  if (const auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '(') {
      const auto close = line.find(')', i + 1);
      if (close != std::string_view::npos) {
        // A blank rather than nothing keeps the words on either side apart: "X1(c)Y2" becomes "X1
        // Y2".
        out += ' ';
        i = close + 1;
        continue;
      }
    }
    out += line[i++];
  }
  return text::upper(out);
}

/// True when `code` ("G90", "G91") stands as a whole word. "G91.1" (incremental arc centres) is a
/// different code and switches nothing.
bool has_code(std::string_view line, std::string_view code) {
  // Each search resumes one character after the last hit, so a rejected "G901" does not hide a
  // real "G90" later in the line.
  for (auto at = line.find(code); at != std::string_view::npos; at = line.find(code, at + 1)) {
    const std::size_t end = at + code.size();
    if (at > 0 && is_word_char(line[at - 1])) continue;
    if (end < line.size() && is_word_char(line[end])) continue;
    // "G90." with no digit after the dot still counts as G90.
    if (end + 1 < line.size() && line[end] == '.' && is_digit(line[end + 1])) continue;
    return true;
  }
  return false;
}

/// Words: a letter directly followed by [+-]? digits* .? digits+ ("X10." reads 10, "X.5" 0.5).
/// The last word of a letter in the line counts; words that are not finite are skipped.
std::array<std::optional<double>, 26> read_words(std::string_view line) {
  std::array<std::optional<double>, 26> words{};
  std::size_t i = 0;
  while (i < line.size()) {
    const char letter = line[i++];
    // Anything that is not an upper-case letter, including a dot left behind after "X10.", is
    // skipped one character at a time.
    if (letter < 'A' || letter > 'Z') continue;
    std::size_t j = i;
    if (j < line.size() && (line[j] == '+' || line[j] == '-')) ++j;
    const std::size_t int_start = j;
    while (j < line.size() && is_digit(line[j])) ++j;
    std::size_t end = j;
    // A dot only starts a fraction when a digit follows it. That is why "X10." stops at "10" and
    // "X.5" reads as 0.5.
    if (j + 1 < line.size() && line[j] == '.' && is_digit(line[j + 1])) {
      end = j + 1;
      while (end < line.size() && is_digit(line[end])) ++end;
    } else if (j == int_start) {
      continue;  // no digit after the letter
    }
    std::size_t from = i;
    // std::from_chars refuses a leading "+", so it is stepped over. This line is reached only
    // after a digit was found, so `from` is still inside the line.
    if (line[from] == '+') ++from;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(line.data() + from, line.data() + end, value);
    // The position moves past the word before the value is checked, so a word that fails to parse,
    // such as an out-of-range number, is still consumed.
    i = end;
    if (ec != std::errc() || ptr != line.data() + end || !std::isfinite(value)) continue;
    // A later word of the same letter overwrites an earlier one: "X1 X2" reads X as 2.
    words[static_cast<std::size_t>(letter - 'A')] = value;
  }
  return words;
}

/// A machine limit: text with "," or "." as decimal point, or a number; 0 or unreadable is none.
std::optional<double> limit_of(const store::Fields& machine, const char* key) {
  if (!machine.is_object()) return std::nullopt;
  const auto it = machine.find(key);
  if (it == machine.end()) return std::nullopt;
  std::optional<double> value;
  if (it->is_string()) {
    std::string text = it->get<std::string>();
    // A German decimal comma is accepted, so "1,5" is read as 1.5. A negative value is not
    // filtered and stays a limit.
    std::replace(text.begin(), text.end(), ',', '.');
    value = store::read_decimal(text);
  } else if (it->is_number()) {
    value = it->get<double>();
  }
  if (!value || !std::isfinite(*value) || *value == 0.0) return std::nullopt;
  return value;
}

}  // namespace

const std::vector<std::string>& controls() {
  static const std::vector<std::string> list = {"fanuc", "siemens", "heidenhain", "haas",
                                                "okuma", "mazak",   "sonstige"};
  return list;
}

MachinesDb::MachinesDb(std::filesystem::path data_dir, store::Clock clock)
    : db_(std::move(data_dir), store::Schema{"machines.db", {CREATE_TABLE, CREATE_INDEX}, nullptr, {}}),
      clock_(std::move(clock)) {}

std::int64_t MachinesDb::create_machine(std::string_view owner, std::string_view author,
                                        const store::Fields& fields) {
  // The name check throws before any database write begins.
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    return s.insert_owned(INSERT, owner, author, store::timestamp(clock_, store::SECONDS_FORMAT), values);
  });
}

bool MachinesDb::update_machine(std::string_view owner, std::int64_t id, const store::Fields& fields) {
  store::require(fields, "name", REQUIRED_MESSAGE);
  const auto values = store::normalise(fields, FIELDS, CUT);
  return db_.write([&](store::Session& s) {
    return s.update_owned(UPDATE, values, store::timestamp(clock_, store::SECONDS_FORMAT), owner, id);
  });
}

bool MachinesDb::delete_machine(std::string_view owner, std::int64_t id) {
  // Only a removed row counts as success, so an unknown id or another owner's id gives false.
  return db_.write([&](store::Session& s) { return s.execute_owned(DELETE, owner, id) > 0; });
}

std::optional<MachineRecord> MachinesDb::get_machine(std::string_view owner, std::int64_t id) {
  auto s = db_.session();
  return s.fetch_owned(GET, owner, id);
}

std::vector<MachineRecord> MachinesDb::list_machines(std::string_view owner, std::string_view q) {
  auto s = db_.session();
  return s.list_filtered(LIST, owner, q, std::nullopt);
}

void MachinesDb::write_machines(std::string& out, std::string_view owner, std::string_view q) {
  auto s = db_.session();
  s.write_filtered(out, LIST, owner, q, std::nullopt);
}

std::int64_t MachinesDb::count(std::string_view owner) {
  auto s = db_.session();
  return s.count_owned(COUNT, owner);
}

ProgramExtent program_extent(std::string_view code) {
  Axis x, y, z;
  bool incremental = false;
  double max_s = 0.0;
  std::size_t start = 0;
  // Using "<=" also reads the text after the last line break, so an empty program still runs one
  // pass over an empty line.
  while (start <= code.size()) {
    // Lines end at LF, CR LF or CR.
    std::size_t end = code.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = code.size();
    const std::string line = clean_line(code.substr(start, end - start));
    // For CR LF the LF is skipped here, so the pair ends one line instead of also ending an empty
    // second one.
    if (end < code.size() && code[end] == '\r' && end + 1 < code.size() && code[end + 1] == '\n') ++end;
    start = end + 1;

    // The mode is set before this line's words are read, so "G91 X5" already moves incrementally.
    // The mode carries over to later lines, and when both codes appear on one line, G90 wins.
    // Example: "G91", "X10", "X10", "G90 X-5" visits 10, 20 and -5, giving an X span of 25.
    if (has_code(line, "G90")) {
      incremental = false;
    } else if (has_code(line, "G91")) {
      incremental = true;
    }
    const auto words = read_words(line);
    // max_s starts at 0, so negative or zero S words never count.
    if (const auto& s = words['S' - 'A']; s && *s > max_s) max_s = *s;
    for (auto [letter, axis] : {std::pair{'X', &x}, std::pair{'Y', &y}, std::pair{'Z', &z}}) {
      const auto& w = words[static_cast<std::size_t>(letter - 'A')];
      if (!w) continue;
      const double next = incremental ? axis->position + *w : *w;
      // An incremental sum that overflows to infinity is dropped, and the axis keeps its last
      // position.
      if (std::isfinite(next)) axis->reach(next);
    }
  }
  ProgramExtent extent;
  extent["span_x"] = x.span();
  extent["span_y"] = y.span();
  extent["span_z"] = z.span();
  extent["max_s"] = max_s;
  // Tools are counted on the whole raw text, not on the cleaned lines.
  extent["tools"] = static_cast<std::int64_t>(nc_tools::extract(code).size());
  return extent;
}

ProgramCheckResult check_program(const store::Fields& machine, std::string_view code) {
  ProgramExtent extent = program_extent(code);
  Result warnings = Result::array();
  // The tolerance keeps a span that equals the limit from warning after rounding: a span of
  // 500.0000001 against a limit of 500 passes.
  constexpr double TOLERANCE = 1e-6;
  for (auto [axis, key, span_key] : {std::tuple{"X", "travel_x", "span_x"}, std::tuple{"Y", "travel_y", "span_y"},
                                     std::tuple{"Z", "travel_z", "span_z"}}) {
    const auto limit = limit_of(machine, key);
    const double span = extent[span_key].get<double>();
    if (limit && span > *limit + TOLERANCE) {
      warnings.push_back(fmt::format("Verfahrweg {}: Programm-Spannweite {} mm > Maschine {} mm.", axis,
                                     num::fmt_g(span), num::fmt_g(*limit)));
    }
  }
  const double max_s = extent["max_s"].get<double>();
  if (const auto rpm = limit_of(machine, "max_rpm"); rpm && max_s > *rpm + TOLERANCE) {
    warnings.push_back(
        fmt::format("Drehzahl: Programm fordert S{} > max. {} 1/min.", num::fmt_g(max_s), num::fmt_g(*rpm)));
  }
  const auto tools = extent["tools"].get<std::int64_t>();
  if (const auto slots = limit_of(machine, "tool_slots");
      slots && static_cast<double>(tools) > *slots + TOLERANCE) {
    // The limit's whole part, written out in full even for a huge negative limit.
    warnings.push_back(fmt::format("Werkzeuge: {} Werkzeuge im Programm > {:.0f} Magazinplätze.", tools,
                                   std::trunc(*slots) + 0.0));
  }
  ProgramCheckResult result;
  result["extent"] = std::move(extent);
  // ok is read before the warnings are moved out, because a moved-from array is no longer reliably
  // empty or full.
  const bool ok = warnings.empty();
  result["warnings"] = std::move(warnings);
  result["ok"] = ok;
  return result;
}

}  // namespace werkkalk::machines_db
