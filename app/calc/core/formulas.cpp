/*
 * Builds the formula library once and answers lookups on it. build pairs each name row with
 * exactly one written text by number, taking texts from the source's table and from own_texts, and
 * throws logic_error when a number has two texts, has none, or when a text has no entry.
 * formula_id makes a slug in two passes: character replacement, then filtering and joining.
 * get_formula and by_category scan the whole list on each call, and get_formula recomputes every
 * slug as it goes.
 */
#include "calc/core/formulas.hpp"

#include <unicode/uchar.h>

#include <map>
#include <stdexcept>

#include "calc/common/text.hpp"
#include "calc/core/formula_texts.hpp"
#include "calc/core/formulas_data.hpp"

namespace werkkalk::formulas {

namespace {

std::vector<FormulaEntry> build() {
  // Texts come from two places: the entries the source writes out in full, and ours.
  std::map<int, const data::Written*> texts;
  // Records a text under its number; emplace reports false for a number already held, so a second
  // text for one entry stops the build.
  auto add = [&](const data::Written& w) {
    if (!texts.emplace(w.no, &w).second) {
      throw std::logic_error("formula " + std::to_string(w.no) + " has two texts");
    }
  };
  for (const auto& w : data::WRITTEN) add(w);
  for (const auto& w : own_texts()) add(w);

  std::vector<FormulaEntry> out;
  out.reserve(data::NAMES.size());
  // Entries keep the order of NAMES; each takes category and name from its name row and everything
  // else from its text.
  for (const auto& n : data::NAMES) {
    const auto it = texts.find(n.no);
    if (it == texts.end()) throw std::logic_error("formula " + std::to_string(n.no) + " has no text");
    FormulaEntry e{n.category, n.name, it->second->desc, it->second->formula, {}};
    for (const auto& v : it->second->vars) e.vars.emplace_back(v.symbol, v.meaning);
    out.push_back(std::move(e));
  }
  // Every entry found a text, so a count that differs means some text number matched no entry, or
  // an entry number repeats.
  if (texts.size() != out.size()) throw std::logic_error("formula texts for entries that do not exist");
  return out;
}

// Replacements made after lower-casing; none of them yields a character of the table.
const std::map<char32_t, std::string_view>& slug_map() {
  static const std::map<char32_t, std::string_view> m = {
      {U'ä', "a"}, {U'ö', "o"}, {U'ü', "u"}, {U'ß', "ss"}, {U'·', "-"}, {U'°', ""}, {U'²', "2"},
      {U'³', "3"}, {U'(', ""}, {U')', ""}, {U'/', "-"}, {U'.', ""}, {U',', ""}, {U'—', "-"},
      {U'–', "-"}, {U'θ', "theta"}, {U'φ', "phi"}, {U'α', "alpha"}, {U'β', "beta"},
      {U'γ', "gamma"}, {U'δ', "delta"}, {U'λ', "lambda"},
  };
  return m;
}

bool keeps(char32_t c) {
  if (c == U'-' || c == U' ') return true;
  const auto cp = static_cast<UChar32>(c);
  // Besides letters, signs with a numeric type (digits and other numerals) pass; everything else,
  // such as "=" or "+", is dropped.
  return u_isalpha(cp) || u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

// A function-local static: built on the first call, and if build throws, the next call tries
// again.
const std::vector<FormulaEntry>& formulas() {
  static const std::vector<FormulaEntry> all = build();
  return all;
}

const std::vector<std::pair<std::string, std::string>>& categories() {
  static const auto cats = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : data::CATEGORIES) out.emplace_back(c.key, c.label);
    return out;
  }();
  return cats;
}

// Example: "Gewinde – Steigung/Gang" is lower-cased, its dash and slash become hyphens, and it
// splits into gewinde, steigung and gang, giving "gewinde-steigung-gang".
std::string formula_id(std::string_view name) {
  std::u32string replaced;
  for (const char32_t c : text::decode(text::lower(name))) {
    const auto& m = slug_map();
    if (const auto it = m.find(c); it != m.end()) {
      for (const char r : it->second) replaced.push_back(static_cast<char32_t>(r));
    } else {
      replaced.push_back(c);
    }
  }
  // Keep letters, numerals, hyphens and blanks; blanks and hyphens then separate the pieces.
  std::string out, piece;
  // Empty pieces are skipped, so a run of separators gives one hyphen and none appears at either
  // end.
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += '-';
    out += piece;
    piece.clear();
  };
  for (const char32_t c : replaced) {
    if (!keeps(c)) continue;
    if (c == U'-' || c == U' ') {
      flush();
    } else {
      text::append_utf8(piece, c);
    }
  }
  flush();
  return out;
}

std::optional<FormulaEntry> get_formula(std::string_view slug) {
  for (const auto& e : formulas()) {
    if (formula_id(e.name) == slug) return e;
  }
  return std::nullopt;
}

std::vector<FormulaEntry> by_category(std::string_view category, std::optional<std::string_view> query) {
  const bool all = category.empty() || category == "alle";
  const std::string q = query && !query->empty() ? text::lower(*query) : std::string();
  std::vector<FormulaEntry> out;
  for (const auto& e : formulas()) {
    if (!all && e.category != category) continue;
    if (!q.empty() && text::lower(e.name).find(q) == std::string::npos &&
        text::lower(e.desc).find(q) == std::string::npos && text::lower(e.formula).find(q) == std::string::npos) {
      continue;
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace werkkalk::formulas
