#pragma once
// German reference of G and M codes for eight machine controls: code lists, a note per
// control and a search. Pure look-up; the tables are generated (reference_tables.cpp).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"

namespace werkkalk::reference {

struct CodeEntry {
  std::string code;  // "G00", "M3", spelled as in its table
  std::string desc;  // German
};

/// The eight control names in table order (a new list).
std::vector<std::string> controls();

/// True for a control programmed in plain text, which has no G codes (Heidenhain).
bool no_gcode(std::string_view control);

/// The control's German note; empty for a name not in the table. Names match exactly.
std::string note(std::string_view control = "Fanuc");

/// G codes ordered by number: Siemens its own, Heidenhain none, every other name the Fanuc
/// table with the control's additions.
std::vector<CodeEntry> g_codes(std::string_view control = "Fanuc");

/// M codes ordered by number: the control's own table, the Fanuc table for any other name.
std::vector<CodeEntry> m_codes(std::string_view control = "Fanuc");

/// A description in the reader's language, lower-cased, for a German one (empty: none).
using DescAlias = std::function<std::string_view(std::string_view desc)>;

/// G codes, then M codes, of the control whose code or description (or the description's
/// `alias`) contains the trimmed query ignoring case; empty for no, an empty or a blank query.
std::vector<CodeEntry> search(std::optional<std::string_view> query, std::string_view control = "Fanuc",
                              const DescAlias& alias = {});

/// [{"code", "desc"}, …]
Result to_json(const std::vector<CodeEntry>& entries);

}  // namespace werkkalk::reference
