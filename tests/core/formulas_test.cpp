// The formula library: slugs, look-ups, the table's shape and our texts' conventions.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <cctype>
#include <map>
#include <set>

#include "calc/common/text.hpp"
#include "calc/core/formula_calc.hpp"
#include "calc/core/formulas.hpp"

using namespace werkkalk;
using formulas::by_category;
using formulas::formula_id;

namespace {

// The trailing "|" after each name makes both order and exact names matter in the comparison.
std::string names(const std::vector<formulas::FormulaEntry>& list) {
  std::string s;
  for (const auto& e : list) s += e.name + "|";
  return s;
}

// Numbers entries from 1 as the library counts them; at() throws for 0 or anything above the table
// size.
const formulas::FormulaEntry& entry(int no) { return formulas::formulas().at(static_cast<std::size_t>(no - 1)); }

}  // namespace

// Slugs are lower-case, drop diacritics and symbols such as &, →, (), ° and /, and collapse runs
// of separators to one hyphen with none at either end. ß becomes "ss", including the capital ẞ.
TEST(FormulaId, Slugs) {
  const std::pair<const char*, const char*> cases[] = {
      {"Pfeilhöhe (Sagitta)", "pfeilhohe-sagitta"},
      {"Reibaufmaß", "reibaufmass"},
      {"Wahre Position (GD&T)", "wahre-position-gdt"},
      {"Grad → Radiant", "grad-radiant"},
      {"Schrumpfpassung — Temperatur", "schrumpfpassung-temperatur"},
      {"Evolventen-Funktion (inv α)", "evolventen-funktion-inv-alpha"},
      {"Spitzen-Anschnitt (118°)", "spitzen-anschnitt-118"},
      {"Schleifscheiben-Geschwindigkeit (m/min)", "schleifscheiben-geschwindigkeit-m-min"},
      {"Übersetzungsverhältnis", "ubersetzungsverhaltnis"},
      {"", ""},
      {"  A--B  ", "a-b"},
      // Greek capitals lower-case first; other letters and numerals of any script stay
      {"ΔT-Wert", "deltat-wert"},
      {"Θ · Φ", "theta-phi"},
      {"Фреза №1", "фреза-1"},
      {"½ Zoll × 3", "½-zoll-3"},
      {"a\u00a0b\tc d", "abc-d"},  // only the blank separates; other spaces vanish
      {"STRAẞE", "strasse"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(formula_id(name), slug) << name;
}

TEST(FormulaLibrary, LookUps) {
  ASSERT_TRUE(formulas::get_formula("kreisflache").has_value());
  EXPECT_EQ(formulas::get_formula("kreisflache")->name, "Kreisfläche");
  EXPECT_EQ(formulas::get_formula("kreisflache")->formula, "A = π · r²");
  // Look-up takes only the exact slug: wrong case or the display name finds nothing.
  EXPECT_FALSE(formulas::get_formula("Kreisflache").has_value());
  EXPECT_FALSE(formulas::get_formula("Kreisfläche").has_value());

  // The query matches case-insensitively within a category, and "alle" searches every category.
  // Results keep library order.
  EXPECT_EQ(names(by_category("fraesen", "KUGEL")), entry(15).name + "|" + entry(80).name + "|");
  EXPECT_EQ(names(by_category("alle", "kugel")), entry(15).name + "|" + entry(61).name + "|" + entry(80).name + "|");
  const auto turning = by_category("drehen");
  ASSERT_EQ(turning.size(), 18u);
  EXPECT_EQ(turning.front().name, entry(9).name);
  EXPECT_EQ(turning.back().name, entry(151).name);
  // An empty query or an empty category both return the whole library.
  EXPECT_EQ(by_category("alle", "").size(), 151u);
  EXPECT_EQ(by_category("").size(), 151u);
  EXPECT_TRUE(by_category("xyz").empty());
  // the query is not trimmed, and the legend is not searched
  EXPECT_TRUE(by_category("alle", " kreisfläche ").empty());
  EXPECT_TRUE(by_category("alle", "normierte Glieder").empty());
}

TEST(FormulaLibrary, Shape) {
  const auto& all = formulas::formulas();
  ASSERT_EQ(all.size(), 151u);
  const auto& cats = formulas::categories();
  ASSERT_EQ(cats.size(), 15u);
  EXPECT_EQ(cats.front(), (std::pair<std::string, std::string>{"alle", "Alle"}));
  std::size_t sum = 0;
  // Index 0 is the "alle" pseudo-category; the other 14 together hold 151 entries, matching the
  // total.
  for (std::size_t i = 1; i < cats.size(); ++i) sum += by_category(cats[i].first).size();
  EXPECT_EQ(sum, 151u);
  EXPECT_EQ(by_category("verzahnung").size(), 26u);
  EXPECT_EQ(entry(122).category, "verzahnung");

  std::set<std::string> slugs;
  for (const auto& e : all) {
    const std::string s = formula_id(e.name);
    EXPECT_TRUE(slugs.insert(s).second) << s;
    // Even though formula_id keeps non-Latin letters, every library name must reduce to ASCII a–z,
    // digits and hyphens.
    for (const char c : s) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << s;
    EXPECT_FALSE(e.desc.empty()) << e.name;
    EXPECT_FALSE(e.formula.empty()) << e.name;
    // minus is U+2212, and numbers carry a decimal comma
    EXPECT_EQ(e.formula.find(" - "), std::string::npos) << e.formula;
    // Checks interior characters only, so i − 1 and i + 1 stay in range; a digit, '.' and a digit
    // in a row would be a decimal point.
    for (std::size_t i = 1; i + 1 < e.formula.size(); ++i) {
      const bool digit_dot_digit = e.formula[i] == '.' && std::isdigit(static_cast<unsigned char>(e.formula[i - 1])) &&
                                   std::isdigit(static_cast<unsigned char>(e.formula[i + 1]));
      EXPECT_FALSE(digit_dot_digit) << e.formula;
    }
  }
  EXPECT_EQ(formula_id(entry(111).name), "modul-diametral-pitch");
  EXPECT_EQ(formula_id(entry(129).name), "wahre-position-gdt");
  EXPECT_EQ(formula_id(entry(143).name), "scherkraft-gerader-schnitt");
  // "Schnitttiefe" with a soft hyphen in the legends of entries 40 and 72
  const std::string depth = "Schnitt\u00adtiefe";
  EXPECT_NE(entry(40).vars.at(3).second.find(depth), std::string::npos);
  EXPECT_NE(entry(72).vars.at(2).second.find(depth), std::string::npos);
  // Entry 74 carries no legend at all.
  EXPECT_TRUE(entry(74).vars.empty());
}

namespace {

// Symbols of a formula text and its legend: runs of letters, digits and subscripts.
std::set<std::string> symbols(const formulas::FormulaEntry& e) {
  std::set<std::string> out;
  // A symbol is a maximal run of letters (ICU u_isalpha), ASCII digits, '_' and subscripts. For "A
  // = π · r²" it yields A, π and r, because the superscript ² ends the run.
  auto scan = [&](const std::string& s) {
    std::string cur;
    for (const char32_t c : text::decode(s)) {
      // U+2080–U+209C are the Unicode subscript digits and letters, and U+1D62–U+1D6A further
      // subscript letters.
      const bool sub = (c >= 0x2080 && c <= 0x209C) || (c >= 0x1D62 && c <= 0x1D6A);
      if (u_isalpha(static_cast<UChar32>(c)) || (c >= '0' && c <= '9') || c == '_' || sub) {
        text::append_utf8(cur, c);
      } else if (!cur.empty()) {
        out.insert(cur);
        cur.clear();
      }
    }
    // Flushes a run that reaches the end of the text.
    if (!cur.empty()) out.insert(cur);
  };
  scan(e.formula);
  // Only the legend's symbols are scanned, not their meanings.
  for (const auto& [sym, meaning] : e.vars) scan(sym);
  return out;
}

// The symbol an input key stands for in a formula text: digits as subscripts, Greek letters
// by name, a leading "d" before a capital as Δ, and the usual machining subscripts.
std::string symbol_of(const std::string& key) {
  // Keys whose symbol cannot be derived by the rules below.
  static const std::map<std::string, std::string> named = {
      {"ap", "aₚ"}, {"ae", "aₑ"}, {"re", "rₑ"}, {"Ton", "Tₒₙ"}, {"Toff", "Tₚ"}, {"phi", "φ"},
      {"theta", "θ"}, {"alpha", "α"}, {"Lead", "Ph"}, {"N_total", "Nₜ"}, {"D_in", "D"}, {"sfm", "SFM"}};
  if (const auto it = named.find(key); it != named.end()) return it->second;
  std::string s = key;
  // Only two-character keys qualify, so "dT" becomes "ΔT" while longer keys starting with "d" stay
  // as they are.
  if (s.size() == 2 && s[0] == 'd' && std::isupper(static_cast<unsigned char>(s[1]))) s = "Δ" + s.substr(1);
  std::string out;
  for (const char c : s) {
    // Digits after the first character become subscripts, e.g. "Z1" → "Z₁". A leading digit stays
    // plain.
    if (c >= '0' && c <= '9' && !out.empty()) {
      text::append_utf8(out, static_cast<char32_t>(0x2080 + (c - '0')));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Each calculator input must name a symbol of its formula text or legend. The upper- and
// lower-case variants are also accepted.
TEST(FormulaLibrary, CalculatorInputsAreTheFormulasSymbols) {
  for (const auto& [slug, calc] : formula_calc::computers()) {
    const auto e = formulas::get_formula(slug);
    ASSERT_TRUE(e.has_value()) << slug;
    const auto syms = symbols(*e);
    for (const auto& in : calc.inputs) {
      const std::string want = symbol_of(in.key);
      // The library's own entry 103 writes the outer diameter "D" where the calculator says "d".
      const bool found = syms.count(want) || syms.count(text::upper(want)) || syms.count(text::lower(want));
      EXPECT_TRUE(found) << slug << ": input " << in.key << " (" << want << ") not in \"" << e->formula << "\"";
    }
  }
}
