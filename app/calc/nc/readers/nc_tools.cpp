#include "calc/nc/readers/nc_tools.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "calc/common/text.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::nc_tools {

namespace {

bool boundary_before(const std::u32string& s, std::size_t i) { return i == 0 || !text::is_word(s[i - 1]); }
bool boundary_after(const std::u32string& s, std::size_t i) { return i >= s.size() || !text::is_word(s[i]); }

bool is_digit(char32_t cp) { return text::digit_value(cp) >= 0; }

// 1 to 4 digits at `i` that end at a word boundary: their text, else none.
std::optional<std::u32string> short_number(const std::u32string& s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && j - i < 4 && is_digit(s[j])) ++j;
  if (j == i || !boundary_after(s, j)) return std::nullopt;
  return s.substr(i, j - i);
}

std::size_t skip_space(const std::u32string& s, std::size_t i) {
  while (i < s.size() && text::is_space(s[i])) ++i;
  return i;
}

// Heidenhain "TOOL CALL <1-4 digits>" as words.
std::optional<std::u32string> tool_call(const std::u32string& s) {
  static const std::u32string TOOL = U"TOOL", CALL = U"CALL";
  for (std::size_t i = s.find(TOOL); i != std::u32string::npos; i = s.find(TOOL, i + 1)) {
    if (!boundary_before(s, i)) continue;
    std::size_t j = i + TOOL.size();
    const std::size_t k = skip_space(s, j);
    if (k == j || s.compare(k, CALL.size(), CALL) != 0) continue;
    j = k + CALL.size();
    const std::size_t d = skip_space(s, j);
    if (d == j) continue;
    if (auto n = short_number(s, d)) return n;
  }
  return std::nullopt;
}

// The first "T" that starts a word followed by 1 to 4 digits ending a word.
std::optional<std::pair<std::size_t, std::u32string>> t_word(const std::u32string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'T' || !boundary_before(s, i)) continue;
    if (auto n = short_number(s, i + 1)) return std::pair{i, *n};
  }
  return std::nullopt;
}

// The block begins with a T word, optionally after "N<digits>" and white space.
bool starts_with_t(const std::u32string& s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == U'N' && i + 1 < s.size() && is_digit(s[i + 1])) {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    i = skip_space(s, i);
  }
  return i + 1 < s.size() && s[i] == U'T' && is_digit(s[i + 1]);
}

bool calls_m6(const std::u32string& s) {
  std::u32string packed;
  for (char32_t c : s) {
    if (c != U' ') packed.push_back(c);
  }
  return packed.find(U"M6") != std::u32string::npos || packed.find(U"M06") != std::u32string::npos;
}

std::string number_text(const std::u32string& digits) {
  std::string out;
  for (char32_t c : digits) {
    const int d = text::digit_value(c);
    if (!out.empty() || d != 0) out.push_back(static_cast<char>('0' + d));
  }
  return out.empty() ? "0" : out;
}

// First "(…)" comment of the line, else the text after the first ";", trimmed.
std::string name_of(std::string_view line) {
  const auto open = line.find('(');
  if (open != std::string_view::npos) {
    const auto close = line.find(')', open + 1);
    if (close != std::string_view::npos) {
      return std::string(nc_text::strip(line.substr(open + 1, close - open - 1)));
    }
  }
  const auto semi = line.find(';');
  if (semi != std::string_view::npos) return std::string(nc_text::strip(line.substr(semi + 1)));
  return {};
}

// The digits of an ISO T word that calls a tool: with M6 on the line, or at the block's start.
std::optional<std::u32string> iso_call(const std::u32string& up) {
  const auto t = t_word(up);
  if (!t || !(calls_m6(up) || starts_with_t(up))) return std::nullopt;
  return t->second;
}

}  // namespace

std::vector<ToolListEntry> extract(std::string_view code) {
  std::vector<ToolListEntry> tools;
  std::unordered_map<std::string, std::size_t> index;  // tnr -> position in tools
  std::string upper_buf;
  for (const auto raw : nc_text::split_lines(code)) {
    const auto line = nc_text::strip(raw);
    if (line.empty() || line[0] == '%') continue;
    const auto up = text::decode(nc_text::upper(line, upper_buf));
    std::optional<std::u32string> number = tool_call(up);
    if (!number) {
      const auto t = iso_call(up);
      if (!t) continue;
      // A four-digit T word is tool and offset (T0101): the tool is its first two digits.
      number = t->size() == 4 ? t->substr(0, 2) : *t;
    }
    const std::string tnr = number_text(*number);
    const auto [it, fresh] = index.try_emplace(tnr, tools.size());
    if (fresh) {
      tools.push_back({tnr, text::repair_utf8(name_of(line))});
    } else if (tools[it->second].name.empty()) {
      tools[it->second].name = text::repair_utf8(name_of(line));
    }
  }
  return tools;
}

Result to_json(const std::vector<ToolListEntry>& tools) {
  Result out = Result::array();
  for (const auto& t : tools) {
    Result row;
    row["tnr"] = t.tnr;
    row["name"] = t.name;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace werkkalk::nc_tools
