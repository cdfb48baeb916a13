#pragma once
// The translation table: every German text a page shows -> its translations. Built once at start
// from the data files under app/i18n/data (layers merged in the order of build.tsv) and only read
// afterwards, by any number of threads, without locks.
//
// Example:
//   const auto& cat = i18n::catalog();
//   cat.lookup("Werkstoff", "en");                       // "Material"
//   cat.lookup("Werkstoff", "de");                       // nothing: German is the source
//   cat.pattern_lookup("Punkt 3: X unbekannt", "en");    // "Point 3: X unknown"
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "i18n/pattern_rules.hpp"

namespace werkkalk::i18n {

/// The source language of every text, and the language of a request that names no supported one.
inline constexpr std::string_view DEFAULT_LANG = "de";

struct Language {
  std::string code;  // "de", "en", …
  std::string name;  // the language's own name: "Deutsch", "English", …
};

/// Texts of one table row, indexed like `supported_langs()`; an empty text means "not set".
using LangTexts = std::vector<std::string>;

struct UiKey {
  std::string key;  // "search_placeholder", …
  LangTexts text;   // all languages, German included
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
/// German text -> its translations (index 0, German, always empty).
using Translations = std::unordered_map<std::string, LangTexts, TextHash, std::equal_to<>>;

class Catalog {
 public:
  Catalog() = default;
  // The look-up index points into the table: moving keeps it valid, copying would not.
  Catalog(Catalog&&) = default;
  Catalog& operator=(Catalog&&) = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  /// SUPPORTED_LANGS: every language in menu order, German first.
  const std::vector<Language>& supported_langs() const { return langs_; }
  /// Position of `code` in supported_langs(), or -1 when the code is not supported (exact match).
  int lang_index(std::string_view code) const;
  bool is_supported(std::string_view code) const { return lang_index(code) >= 0; }

  /// The translation of exactly `german` into `lang` when the table holds a non-empty one;
  /// nothing for German, for an unknown language and for a text the table lacks.
  std::optional<std::string_view> lookup(std::string_view german, std::string_view lang) const;
  /// The same by language index (lang_index); every page text goes through here.
  std::optional<std::string_view> lookup(std::string_view german, int lang) const;

  /// The contour solver's messages with their values filled in: only for a text that holds a
  /// digit (any script, "²" included) or an apostrophe, the first rule whose German message
  /// matches the whole text gives its text in `lang` with the captured values; else nothing.
  std::optional<std::string> pattern_lookup(std::string_view text, std::string_view lang) const;
  /// The same by language index.
  std::optional<std::string> pattern_lookup(std::string_view text, int lang) const;
  /// pattern_lookup for any text, digits or not: a message that names a letter or quotes a word
  /// ("Achse X doppelt im Satz") is one too. For the few texts of a JSON answer, not for pages.
  std::optional<std::string> rule_lookup(std::string_view text, int lang) const;

  /// UI: the nine UI keys in template order, each with its text in every language.
  const std::vector<UiKey>& ui() const { return ui_; }
  /// The UI text of `key` in `lang`, or the empty text when the key or language is unknown.
  std::string_view ui_text(std::string_view key, std::string_view lang) const;

  /// TRANSLATIONS as built: for checks, counts and tests; readers use lookup().
  const Translations& translations() const { return table_; }
  /// Number of German texts that have a non-empty text in `lang`.
  std::size_t count(std::string_view lang) const;
  /// The compiled rules of KONTUR_ERROR_PATTERNS, in order.
  const std::vector<PatternRule>& pattern_rules() const { return rules_; }

 private:
  friend Catalog load_catalog(const std::filesystem::path& dir);
  std::vector<Language> langs_;
  std::vector<UiKey> ui_;
  Translations table_;
  std::vector<PatternRule> rules_;

  // Open addressing over the table with each key's hash kept beside it, so a look-up that
  // misses (most text of a page) costs one hash and a probe or two, no string compares.
  struct Slot {
    std::uint64_t hash = 0;
    const Translations::value_type* entry = nullptr;
  };
  std::vector<Slot> index_;
  // One bit per hash prefix, small enough to stay in cache: most texts of a page that the
  // table lacks are turned away here without touching the index.
  static constexpr unsigned FILTER_BITS = 16;
  std::vector<std::uint64_t> filter_;
  // Per first byte of a text, the rules that may match it (their message starts with that byte
  // or with a value), in rule order, so a look-up tries only those.
  std::array<std::vector<std::uint32_t>, 256> rules_by_first_;
  void build_index();
};

/// Builds the table from the data files in `dir` (build.tsv and the files it names).
/// Throws std::runtime_error naming the file and line when a file is missing or malformed.
Catalog load_catalog(const std::filesystem::path& dir);

/// The server's table, built on the first call from <app root>/app/i18n/data; the entry calls it
/// once before serving. Throws like load_catalog (the server then does not start).
const Catalog& catalog();

}  // namespace werkkalk::i18n
