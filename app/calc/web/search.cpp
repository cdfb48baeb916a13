/*
 * Ranks navigation pages, formulas and materials against a query that is lowercased, trimmed,
 * split at white space and rid of repeated words. An item's score is the best of its fields, and a
 * field scores only when it contains every token; each token adds 3 at the start of the field or 2
 * elsewhere, plus 1 for each further occurrence. Each category is sorted by score and cut to
 * `limit` separately, and `count` is the total of the three lists. A blank or missing query gives
 * three empty lists and count 0.
 */
#include "calc/web/search.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "calc/common/text.hpp"

namespace werkkalk::search {

namespace {

using Tokens = std::vector<std::string>;

// Every token must occur in this one field; the field's score is the sum over the tokens.
long long field_score(std::string_view text, const Tokens& tokens) {
  if (text.empty()) return 0;
  // The tokens are already lowercase, so the field is lowercased to match.
  const std::string low = text::lower(text);
  long long total = 0;
  for (const auto& token : tokens) {
    if (low.find(token) == std::string::npos) return 0;
    total += score(low, token);
  }
  return total;
}

long long best(std::initializer_list<std::string_view> fields, const Tokens& tokens) {
  long long top = 0;
  for (auto f : fields) top = std::max(top, field_score(f, tokens));
  return top;
}

// Highest score first, equal scores in input order, at most `limit`.
Result ranked(std::vector<Result> hits, std::size_t limit) {
  std::stable_sort(hits.begin(), hits.end(), [](const Result& a, const Result& b) {
    return a["score"].get<long long>() > b["score"].get<long long>();
  });
  if (hits.size() > limit) hits.resize(limit);
  Result out = Result::array();
  for (auto& h : hits) out.push_back(std::move(h));
  return out;
}

}  // namespace

// Occurrences are counted without overlap, because each search resumes after the previous match.
// Example: "Bohrer Bohrung" with "bohr" is a prefix match with 2 hits, giving 3 + 2 - 1 = 4; "aaa"
// with "aa" counts 1 hit.
long long score(std::string_view text, std::string_view token) {
  // An empty token would be found at the same position again and again, so the loop below would
  // never end.
  if (token.empty()) return 0;
  const std::string low = text::lower(text);
  auto pos = low.find(token);
  if (pos == std::string::npos) return 0;
  long long count = 0;
  while (pos != std::string::npos) {
    ++count;
    pos = low.find(token, pos + token.size());
  }
  return (low.starts_with(token) ? 3 : 2) + count - 1;
}

Result search_all(std::optional<std::string_view> query, std::span<const NavItem> items,
                  std::span<const formulas::FormulaEntry> formulas,
                  std::span<const materials::MaterialRecord> materials, std::size_t limit,
                  std::span<const NavItem> items_read) {
  Result out;
  out["pages"] = Result::array();
  out["formulas"] = Result::array();
  out["materials"] = Result::array();
  out["count"] = 0;

  const std::string q = text::strip(text::lower(query.value_or("")));
  Tokens tokens;
  for (auto& word : text::split_ws(q)) {
    // A word typed twice must not push its hits up.
    if (std::find(tokens.begin(), tokens.end(), word) == tokens.end()) tokens.push_back(std::move(word));
  }
  if (tokens.empty()) return out;

  std::vector<Result> pages;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NavItem& item = items[i];
    long long s = best({item.label, item.desc}, tokens);
    // `items_read` is matched to `items` by index, and only up to its own length; its texts can
    // make an item match, but the hit always shows the texts from `items`.
    if (i < items_read.size()) s = std::max(s, best({items_read[i].label, items_read[i].desc}, tokens));
    if (s == 0) continue;
    Result hit;
    hit["label"] = item.label;
    hit["url"] = item.url;
    hit["desc"] = item.desc;
    hit["icon"] = item.icon.empty() ? std::string("default") : item.icon;
    hit["score"] = s;
    pages.push_back(std::move(hit));
  }

  std::vector<Result> found_formulas;
  // The formula links carry the query as typed, URL-encoded, not the normalised tokens; it is
  // encoded once for all hits.
  const std::string q_value = text::quote_plus(query.value_or(""));
  for (const auto& f : formulas) {
    const long long s = best({f.name, f.desc, f.formula}, tokens);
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
    const long long s = best({m.name, m.id, m.group}, tokens);
    if (s == 0) continue;
    Result hit;
    // A material without a name is labelled by its id.
    hit["label"] = m.name.empty() ? m.id : m.name;
    hit["url"] = "/werkstoffe#" + m.id;
    hit["desc"] = m.group + " · vc=" + std::to_string(m.vc_carbide) + " m/min · kc=" + std::to_string(m.kc);
    hit["score"] = s;
    found_materials.push_back(std::move(hit));
  }

  out["pages"] = ranked(std::move(pages), limit);
  out["formulas"] = ranked(std::move(found_formulas), limit);
  out["materials"] = ranked(std::move(found_materials), limit);
  // Each list is limited on its own, so the count can be as high as three times `limit`.
  out["count"] = out["pages"].size() + out["formulas"].size() + out["materials"].size();
  return out;
}

}  // namespace werkkalk::search
