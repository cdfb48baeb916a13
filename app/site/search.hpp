#pragma once
// Site search over pages, formulas and materials. A record is a hit when every word of the query
// occurs, ignoring case, within one of its searched fields; hits are scored, sorted (ties keep
// input order) and cut to a limit per list. Stateless: it reads only the lists it is given.
//
// Example:
//   search::search_all("1.4301", nav, formulas::formulas(), materials::MATERIALS())["materials"][0]["url"]
//   // "/werkstoffe#1.4301"
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calc/common/result.hpp"
#include "calc/core/formulas.hpp"
#include "calc/core/materials.hpp"

namespace werkkalk::search {

struct NavItem {
  std::string url;
  std::string icon;  // empty: none
  std::string label;
  std::string desc;  // empty: none
};

/// Lower case as the search compares texts: Unicode lower case without the combining dot that
/// a Turkish "İ" leaves behind, so "ilerleme" finds "İlerleme".
std::string fold(std::string_view s);

/// Score of one lower-case token in one text: 0 when absent, else 3 when the lower-cased text
/// starts with it (2 otherwise) plus the non-overlapping occurrences beyond the first.
long long score(std::string_view text, std::string_view token);

/// Hits per list unless the caller names another limit.
inline constexpr std::size_t DEFAULT_LIMIT = 50;

/// SearchResults {pages, formulas, materials, count}. An absent or blank query gives three empty
/// lists and count 0; a word repeated in the query counts once. Never fails. `items_read` and
/// `formulas_read`, when given, hold the same pages and formulas in the reader's language, in the
/// same order (a text without translation left empty): a record is also found by those texts,
/// and its hit still carries the German ones.
Result search_all(std::optional<std::string_view> query, std::span<const NavItem> items,
                  std::span<const formulas::FormulaEntry> formulas,
                  std::span<const materials::MaterialRecord> materials, std::size_t limit = DEFAULT_LIMIT,
                  std::span<const NavItem> items_read = {},
                  std::span<const formulas::FormulaEntry> formulas_read = {});

}  // namespace werkkalk::search
