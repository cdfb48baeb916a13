/*
 * Scores and ranks site-search hits over three record lists. The query is folded to lower case,
 * split on whitespace and deduplicated into tokens. field_score rates each searched field, and a
 * record scores as its best field. For pages and formulas, the record's score is the better of the
 * German record and its reader-language twin at the same index. Records scoring above zero become
 * result mappings, which are stable-sorted by score and cut to `limit` per list.
 */
#include "site/search.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "calc/common/text.hpp"

namespace werkkalk::search {

namespace {

using Tokens = std::vector<std::string>;

// Every token must occur in this one field; the field's score is the sum over the tokens.
long long field_score(std::string_view text, const Tokens& tokens) {
  if (text.empty()) return 0;
  const std::string low = fold(text);
  long long total = 0;
  for (const auto& token : tokens) {
    // One missing token zeroes the whole field, so tokens split across two fields never match. A
    // label "Drehzahl" with desc "Fräsen" is no hit for "drehzahl fräsen".
    if (low.find(token) == std::string::npos) return 0;
    total += score(low, token);
  }
  return total;
}

template <class Fields>
long long best(const Fields& fields, const Tokens& tokens) {
  long long top = 0;
  // The record's score is its single best field, not a sum over its fields.
  for (auto f : fields) top = std::max(top, field_score(f, tokens));
  return top;
}

// The better of a record's score in German and in the reader's language, when given.
template <class T, class Fields>
long long score_read(std::span<const T> own, std::span<const T> read, std::size_t i, const Tokens& tokens,
                     Fields fields) {
  long long s = best(fields(own[i]), tokens);
  // A reader list shorter than the German one leaves the later records scored in German only.
  if (i < read.size()) s = std::max(s, best(fields(read[i]), tokens));
  return s;
}

// Highest score first, equal scores in input order, at most `limit`.
Result ranked(std::vector<Result> hits, std::size_t limit) {
  // stable_sort keeps input order among equal scores: scores 5, 7, 5 for A, B, C sort as B, A, C.
  std::stable_sort(hits.begin(), hits.end(), [](const Result& a, const Result& b) {
    return a["score"].get<long long>() > b["score"].get<long long>();
  });
  if (hits.size() > limit) hits.resize(limit);
  Result out = Result::array();
  for (auto& h : hits) out.push_back(std::move(h));
  return out;
}

}  // namespace

std::string fold(std::string_view s) {
  std::string low = text::lower(s);
  constexpr std::string_view DOTTED = "i\xcc\x87";  // i, U+0307
  // Erasing the two combining bytes after each match leaves a plain "i". The next search starts
  // one past that kept 'i', where the erased bytes used to be.
  for (auto pos = low.find(DOTTED); pos != std::string::npos; pos = low.find(DOTTED, pos + 1)) {
    low.erase(pos + 1, DOTTED.size() - 1);
  }
  return low;
}

long long score(std::string_view text, std::string_view token) {
  // An empty token would be found at every position, and with a step of token.size() == 0 the
  // counting loop would never advance.
  if (token.empty()) return 0;
  const std::string low = fold(text);
  auto pos = low.find(token);
  if (pos == std::string::npos) return 0;
  long long count = 0;
  while (pos != std::string::npos) {
    ++count;
    // The search resumes after the whole match, so counts do not overlap: "aa" occurs twice in
    // "aaaa", not three times.
    pos = low.find(token, pos + token.size());
  }
  // Example: token "bohr" in "Bohren und Bohrer" folds to "bohren und bohrer", which starts with
  // the token and holds it twice, giving 3 + 2 - 1 = 4. In "tiefbohren" the token scores 2.
  return (low.starts_with(token) ? 3 : 2) + count - 1;
}

Result search_all(std::optional<std::string_view> query, std::span<const NavItem> items,
                  std::span<const formulas::FormulaEntry> formulas,
                  std::span<const materials::MaterialRecord> materials, std::size_t limit,
                  std::span<const NavItem> items_read, std::span<const formulas::FormulaEntry> formulas_read) {
  Result out;
  out["pages"] = Result::array();
  out["formulas"] = Result::array();
  out["materials"] = Result::array();
  out["count"] = 0;

  // An absent or blank query folds to empty text and yields no tokens, so the three empty lists
  // and count 0 set above are returned.
  const std::string q = text::strip(fold(query.value_or("")));
  Tokens tokens;
  for (auto& word : text::split_ws(q)) {
    // A word typed twice must not push its hits up.
    if (std::find(tokens.begin(), tokens.end(), word) == tokens.end()) tokens.push_back(std::move(word));
  }
  if (tokens.empty()) return out;

  std::vector<Result> pages;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NavItem& item = items[i];
    const long long s = score_read(items, items_read, i, tokens, [](const NavItem& n) {
      return std::array<std::string_view, 2>{n.label, n.desc};
    });
    if (s == 0) continue;
    Result hit;
    hit["label"] = item.label;
    hit["url"] = item.url;
    hit["desc"] = item.desc;
    // Pages without an icon get the icon key "default".
    hit["icon"] = item.icon.empty() ? std::string("default") : item.icon;
    hit["score"] = s;
    pages.push_back(std::move(hit));
  }

  std::vector<Result> found_formulas;
  // The raw query, not the folded tokens, goes into each formula link's q parameter; it is encoded
  // once, outside the loop.
  const std::string q_value = text::quote_plus(query.value_or(""));
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    const formulas::FormulaEntry& f = formulas[i];
    const long long s = score_read(formulas, formulas_read, i, tokens, [](const formulas::FormulaEntry& e) {
      return std::array<std::string_view, 3>{e.name, e.desc, e.formula};
    });
    if (s == 0) continue;
    Result hit;
    hit["label"] = f.name;
    hit["desc"] = f.desc;
    hit["formula"] = f.formula;
    hit["category"] = f.category;
    hit["url"] = "/formeln?category=" + text::quote_plus(f.category) + "&q=" + q_value;
    hit["score"] = s;
    found_formulas.push_back(std::move(hit));
  }

  std::vector<Result> found_materials;
  for (const auto& m : materials) {
    // Materials have no reader-language list; name, id and group are searched as they stand.
    const long long s = best(std::array<std::string_view, 3>{m.name, m.id, m.group}, tokens);
    if (s == 0) continue;
    Result hit;
    // A material without a name is shown under its id.
    hit["label"] = m.name.empty() ? m.id : m.name;
    hit["url"] = "/werkstoffe#" + m.id;
    hit["desc"] = m.group + " · vc=" + std::to_string(m.vc_carbide) + " m/min · kc=" + std::to_string(m.kc);
    hit["score"] = s;
    found_materials.push_back(std::move(hit));
  }

  out["pages"] = ranked(std::move(pages), limit);
  out["formulas"] = ranked(std::move(found_formulas), limit);
  out["materials"] = ranked(std::move(found_materials), limit);
  // count is taken after the cut, so it is at most three times `limit`.
  out["count"] = out["pages"].size() + out["formulas"].size() + out["materials"].size();
  return out;
}

}  // namespace werkkalk::search
