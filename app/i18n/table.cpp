/*
 * Loads the translation catalog from tab-separated data files in one directory and answers
 * look-ups against it. load_catalog reads languages.tsv, whose order fixes the language indices
 * with German at 0, then ui.tsv, then the steps of build.tsv in row order; each step merges a
 * layer of rows into the shared table through Builder, rewrites "vc HM" in one language, or loads
 * the pattern rules. After the last step the own caption rules are appended and build_index makes
 * per-first-byte rule buckets, a bit filter and an open-addressed hash index holding addresses of
 * the table's entries, so it must run only once the table is final. catalog() builds all of this
 * once, on first use.
 */
#include "i18n/table.hpp"

#include <cstring>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "calc/common/byte_hash.hpp"
#include "config.hpp"

namespace werkkalk::i18n {

namespace {

// ---- data files: "#" comment lines, one header line naming the columns, then tab-separated rows
// with \\, \t, \n, \r and a leading \# escaped.

struct DataFile {
  std::string path;
  std::vector<std::string> header;
  // Each row keeps its source line number so later checks can name the line in their error.
  std::vector<std::pair<std::size_t, std::vector<std::string>>> rows;  // (line number, cells)
};

// A line of 0 leaves out the ":line" part; it is used for faults of the whole file, such as a
// missing column.
[[noreturn]] void bad(const std::string& path, std::size_t line, const std::string& what) {
  throw std::runtime_error("Übersetzungsdaten " + path + (line ? ":" + std::to_string(line) : "") + ": " + what);
}

// Cells without a backslash are copied as they stand; otherwise each "\x" pair becomes one
// character, so the four characters a, \, t, b become a, tab, b.
std::string unescape(std::string_view cell, const std::string& path, std::size_t line) {
  if (cell.find('\\') == std::string_view::npos) return std::string(cell);
  std::string out;
  out.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      out += cell[i];
      continue;
    }
    // A backslash as the cell's last character has nothing to escape and is a data error.
    if (++i == cell.size()) bad(path, line, "Backslash am Zellenende");
    switch (cell[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '#': out += '#'; break;
      default: bad(path, line, std::string("unbekannte Escape-Folge \\") + cell[i]);
    }
  }
  return out;
}

// The file is read whole in binary mode; lines are split on '\n' only, so a carriage return before
// it would stay in the last cell.
DataFile read_data_file(const std::filesystem::path& file) {
  DataFile df;
  df.path = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) bad(df.path, 0, "Datei fehlt");
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string content = ss.str();

  std::size_t line_no = 0;
  bool have_header = false;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t nl = content.find('\n', start);
    if (nl == std::string::npos) nl = content.size();
    const std::string_view line(content.data() + start, nl - start);
    // A final line feed ends the loop without producing an empty extra line.
    start = nl + 1;
    ++line_no;
    // Empty lines and lines starting with "#" are skipped anywhere, also before the header; this
    // is why a first cell starting with "#" has to be written "\#".
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    // n tabs give n+1 cells; empty cells are kept, so the cell count stays tied to the tab count.
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      const auto cell = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
      cells.push_back(unescape(cell, df.path, line_no));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // The first line that is neither empty nor a comment is the header.
    if (!have_header) {
      df.header = std::move(cells);
      have_header = true;
      continue;
    }
    // Every data row must have exactly as many cells as the header.
    if (cells.size() != df.header.size()) {
      bad(df.path, line_no, std::to_string(cells.size()) + " Spalten statt " + std::to_string(df.header.size()));
    }
    df.rows.emplace_back(line_no, std::move(cells));
  }
  if (!have_header) bad(df.path, 0, "keine Kopfzeile");
  return df;
}

// The index of the first header cell equal to `name`; a missing column throws instead of
// returning.
std::size_t column(const DataFile& df, std::string_view name) {
  for (std::size_t i = 0; i < df.header.size(); ++i) {
    if (df.header[i] == name) return i;
  }
  bad(df.path, 0, "Spalte " + std::string(name) + " fehlt");
}

// ---- layers

enum class Mode { initial, merge, one_language, fill_english, carbide, rules };

Mode parse_mode(const std::string& s, const std::string& path, std::size_t line) {
  if (s == "initial") return Mode::initial;
  if (s == "merge") return Mode::merge;
  if (s == "one") return Mode::one_language;
  if (s == "fill_en") return Mode::fill_english;
  if (s == "carbide") return Mode::carbide;
  if (s == "rules") return Mode::rules;
  bad(path, line, "unbekannte Art " + s);
}

struct Row {
  std::string key;
  LangTexts text;  // by language index; empty = the layer does not set it
};

class Builder {
 public:
  Builder(const Catalog& cat, Translations& table) : cat_(cat), table_(table) {}

  // Reads the rows of one layer from its files; a German text listed twice keeps its first
  // place but takes the later row whole.
  std::vector<Row> read_layer(const std::vector<std::filesystem::path>& files) const {
    std::vector<Row> rows;
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& file : files) {
      DataFile df = read_data_file(file);
      // Every column other than German must name a target language: lang_index gives 0 for German
      // and -1 for an unknown code, and both are rejected.
      const std::size_t de = column(df, DEFAULT_LANG);
      std::vector<std::pair<std::size_t, int>> cols;  // file column -> language index
      for (std::size_t c = 0; c < df.header.size(); ++c) {
        if (c == de) continue;
        const int li = cat_.lang_index(df.header[c]);
        if (li <= 0) bad(df.path, 0, "Spalte " + df.header[c] + " ist keine Zielsprache");
        cols.emplace_back(c, li);
      }
      for (auto& [line, cells] : df.rows) {
        // Texts are sized to the number of languages; index 0 stays empty because German is the
        // key.
        Row row{std::move(cells[de]), LangTexts(cat_.supported_langs().size())};
        if (row.key.empty()) bad(df.path, line, "leerer deutscher Text");
        for (const auto& [c, li] : cols) row.text[static_cast<std::size_t>(li)] = std::move(cells[c]);
        // The later row replaces the earlier one whole, empty cells included: if file A sets
        // English and French for "Bohren" and a later file B sets only English, the row keeps A's
        // place but loses A's French.
        if (auto it = seen.find(row.key); it != seen.end()) {
          rows[it->second] = std::move(row);
        } else {
          seen.emplace(row.key, rows.size());
          rows.push_back(std::move(row));
        }
      }
    }
    return rows;
  }

  // Empty cells never clear a text; fill_english only fills languages still empty in the table,
  // every other mode overwrites.
  void apply(std::vector<Row> rows, Mode mode) {
    for (Row& row : rows) {
      // An unknown key gets a fresh entry even when all of the row's cells are empty.
      LangTexts& entry = entry_for(std::move(row.key));
      for (std::size_t li = 1; li < row.text.size(); ++li) {
        if (row.text[li].empty()) continue;
        if (mode == Mode::fill_english && !entry[li].empty()) continue;
        entry[li] = std::move(row.text[li]);
      }
    }
  }

  // "vc HM" in a translation becomes "vc " and the language's word for carbide; German keys
  // keep the abbreviation.
  void carbide_pass(const std::filesystem::path& file) {
    // Each row gives a language code and a term; every "vc HM" in that language's texts across the
    // table built so far is replaced, so with term "carbide" "vc HM max" becomes "vc carbide max",
    // and layers applied in later steps are not rewritten.
    const DataFile df = read_data_file(file);
    const std::size_t lc = column(df, "lang"), tc = column(df, "term");
    static constexpr std::string_view from = "vc HM";
    for (const auto& [line, cells] : df.rows) {
      const int li = cat_.lang_index(cells[lc]);
      if (li <= 0) bad(df.path, line, "unbekannte Sprache " + cells[lc]);
      const std::string to = "vc " + cells[tc];
      for (auto& [key, entry] : table_) {
        std::string& t = entry[static_cast<std::size_t>(li)];
        if (t.empty() || t.find(from) == std::string::npos) continue;
        std::string out;
        std::size_t pos = 0;
        // The search resumes after each replaced hit, so hits never overlap.
        for (std::size_t hit; (hit = t.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
          out.append(t, pos, hit - pos);
          out += to;
        }
        out.append(t, pos);
        t = std::move(out);
      }
    }
  }

  // Rule rows go through read_layer, so a German message listed twice yields one rule; a message
  // the PatternRule constructor rejects becomes a data error of the file.
  std::vector<PatternRule> rules(const std::filesystem::path& file) const {
    std::vector<PatternRule> out;
    for (Row& row : read_layer({file})) {
      try {
        out.emplace_back(row.key, std::move(row.text));
      } catch (const std::invalid_argument& e) {
        bad(file.string(), 0, e.what());
      }
    }
    return out;
  }

 private:
  LangTexts& entry_for(std::string&& key) {
    auto it = table_.find(key);
    if (it == table_.end()) it = table_.emplace(std::move(key), LangTexts(cat_.supported_langs().size())).first;
    return it->second;
  }

  const Catalog& cat_;
  Translations& table_;
};

}  // namespace

// Linear search over the languages: the result is 0 for German and -1 for an unknown code.
int Catalog::lang_index(std::string_view code) const {
  for (std::size_t i = 0; i < langs_.size(); ++i) {
    if (langs_[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

// A rule whose head is empty starts with a value, which may begin with any byte, so it goes into
// all 256 buckets; every other rule goes only into its first byte's bucket. Each bucket keeps the
// list order, which is the rules' precedence.
void Catalog::build_index() {
  for (auto& rules : rules_by_first_) rules.clear();
  for (std::size_t r = 0; r < rules_.size(); ++r) {
    const std::string_view head = rules_[r].head();
    for (std::size_t b = 0; b < 256; ++b) {
      if (head.empty() || static_cast<unsigned char>(head.front()) == b)
        rules_by_first_[b].push_back(static_cast<std::uint32_t>(r));
    }
  }
  // The slot count is a power of two of at least 16 and at least twice the entry count, so the
  // table is at most half full and linear probing always reaches an empty slot; 20 entries give
  // 16, 32, then 64 slots.
  std::size_t size = 16;
  while (size < table_.size() * 2) size *= 2;
  index_.assign(size, Slot{});
  filter_.assign((std::size_t{1} << FILTER_BITS) / 64, 0);
  for (const auto& entry : table_) {
    const std::uint64_t h = text::byte_hash(entry.first);
    // The top FILTER_BITS bits of the hash pick one bit of the filter; the low bits pick the home
    // slot.
    const std::uint64_t bit = h >> (64 - FILTER_BITS);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    std::size_t i = h & (size - 1);
    while (index_[i].entry) i = (i + 1) & (size - 1);
    index_[i] = {h, &entry};
  }
}

// The table is fixed at start, so look-ups of chosen texts can only find the clusters it
// already has.
std::optional<std::string_view> Catalog::lookup(std::string_view german, int li) const {
  // German and unknown languages get nothing, and an empty index means build_index has not run.
  if (li <= 0 || index_.empty()) return std::nullopt;
  const std::uint64_t h = text::byte_hash(german);
  const std::uint64_t bit = h >> (64 - FILTER_BITS);
  // A clear filter bit proves the text is not a key, so no probing is needed.
  if (!(filter_[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return std::nullopt;
  const std::size_t mask = index_.size() - 1;
  // Probing stops at the first empty slot; the stored hash is compared before the string.
  for (std::size_t i = h & mask; index_[i].entry; i = (i + 1) & mask) {
    if (index_[i].hash != h || index_[i].entry->first != german) continue;
    const std::string& t = index_[i].entry->second[static_cast<std::size_t>(li)];
    // A known key without a text for this language gives nothing, not the German.
    if (t.empty()) return std::nullopt;
    return std::string_view(t);
  }
  return std::nullopt;
}

std::optional<std::string_view> Catalog::lookup(std::string_view german, std::string_view lang) const {
  return lookup(german, lang_index(lang));
}

std::optional<std::string> Catalog::pattern_lookup(std::string_view text, std::string_view lang) const {
  return pattern_lookup(text, lang_index(lang));
}

std::optional<std::string> Catalog::pattern_lookup(std::string_view text, int li) const {
  if (!may_hold_values(text)) return std::nullopt;
  return rule_lookup(text, li);
}

std::optional<std::string> Catalog::rule_lookup(std::string_view text, int li) const {
  if (li <= 0) return std::nullopt;
  // Bucket 0 holds the rules that start with a value, the only ones an empty text may match.
  for (const std::uint32_t r : rules_by_first_[text.empty() ? 0 : static_cast<unsigned char>(text.front())]) {
    const PatternRule& rule = rules_[r];
    // A rule without a text for the language is skipped, so a later rule may still answer.
    if (!rule.has_text(static_cast<std::size_t>(li))) continue;
    // The first matching rule of the bucket answers; has_text was checked, so render yields a text
    // here.
    if (auto values = rule.match(text)) return rule.render(static_cast<std::size_t>(li), *values);
  }
  return std::nullopt;
}

// Unlike lookup, index 0 is allowed and gives the German text; an unknown language or key gives an
// empty view.
std::string_view Catalog::ui_text(std::string_view key, std::string_view lang) const {
  const int li = lang_index(lang);
  if (li < 0) return {};
  for (const UiKey& k : ui_) {
    if (k.key == key) return k.text[static_cast<std::size_t>(li)];
  }
  return {};
}

// Counts the keys that have a text in the language; German and unknown languages count 0.
std::size_t Catalog::count(std::string_view lang) const {
  const int li = lang_index(lang);
  if (li <= 0) return 0;
  std::size_t n = 0;
  for (const auto& [key, texts] : table_) n += texts[static_cast<std::size_t>(li)].empty() ? 0 : 1;
  return n;
}

Catalog load_catalog(const std::filesystem::path& dir) {
  Catalog cat;
  {
    const DataFile df = read_data_file(dir / "languages.tsv");
    const std::size_t cc = column(df, "code"), nc = column(df, "name");
    for (const auto& [line, cells] : df.rows) cat.langs_.push_back({cells[cc], cells[nc]});
    if (cat.langs_.empty() || cat.langs_.front().code != DEFAULT_LANG) {
      bad(df.path, 0, "die erste Sprache muss " + std::string(DEFAULT_LANG) + " sein");
    }
  }
  {
    const DataFile df = read_data_file(dir / "ui.tsv");
    const std::size_t kc = column(df, "key");
    std::vector<std::size_t> cols;
    // ui.tsv must have a column for every language, German included, so each key holds one text
    // per language index.
    for (const Language& l : cat.langs_) cols.push_back(column(df, l.code));
    for (const auto& [line, cells] : df.rows) {
      UiKey k{cells[kc], {}};
      for (const std::size_t c : cols) k.text.push_back(cells[c]);
      cat.ui_.push_back(std::move(k));
    }
  }

  Builder b(cat, cat.table_);
  // The steps are applied in row order, so a later layer overrides an earlier one.
  const DataFile build = read_data_file(dir / "build.tsv");
  const std::size_t mc = column(build, "mode"), lc = column(build, "lang"), fc = column(build, "files");
  for (const auto& [line, cells] : build.rows) {
    const Mode mode = parse_mode(cells[mc], build.path, line);
    std::vector<std::filesystem::path> files;
    for (std::size_t from = 0;;) {
      const std::size_t comma = cells[fc].find(',', from);
      // File names are comma-separated and relative to `dir`, taken without trimming spaces.
      files.push_back(dir / cells[fc].substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (mode == Mode::carbide) {
      // Only the first named file is used for carbide and rules steps.
      b.carbide_pass(files.at(0));
      continue;
    }
    if (mode == Mode::rules) {
      // A rules step replaces any rule list loaded by an earlier step.
      cat.rules_ = b.rules(files.at(0));
      continue;
    }
    std::vector<Row> rows = b.read_layer(files);
    if (mode == Mode::one_language || mode == Mode::fill_english) {
      // A one-language layer's files carry no other language than the one its step names.
      const int li = cat.lang_index(cells[lc]);
      if (li <= 0) bad(build.path, line, "unbekannte Sprache " + cells[lc]);
      for (const Row& row : rows) {
        for (std::size_t i = 1; i < row.text.size(); ++i) {
          if (i != static_cast<std::size_t>(li) && !row.text[i].empty()) {
            bad(build.path, line, "Zeile mit fremder Sprache: " + row.key);
          }
        }
      }
    }
    b.apply(std::move(rows), mode);
  }
  // Our own pages' captions with numbers in them; after the contour-solver rules, so those keep
  // their precedence.
  for (PatternRule& rule : b.rules(dir / "caption_patterns.own.tsv")) cat.rules_.push_back(std::move(rule));
  // Must come last: the index and filter cover only the entries present now.
  cat.build_index();
  return cat;
}

const Catalog& catalog() {
  // A function-local static, initialized once even when the first calls come from several threads;
  // if loading throws, the next call tries again.
  static const Catalog cat = load_catalog(config::app_root() / "app" / "i18n" / "data");
  return cat;
}

}  // namespace werkkalk::i18n
