/*
 * Turns NC program text into a download: a file name and a file body. The file name comes from a
 * given name, else the text's O-number, else a fixed fallback, and ends in an extension chosen by
 * the dialect. The body has trimmed lines, CR LF ends and, for the ISO keys, a "%" line at both
 * ends. dialect_key normalises the optional dialect, so extension, iso_dialect and format_code all
 * compare the same trimmed lower-case key. export_file only pairs filename and format_code over
 * the same inputs.
 */
#include "calc/nc/writers/nc_export.hpp"

#include <vector>

#include "calc/common/text.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::nc_export {

namespace {

// An absent dialect yields the empty key, which iso_dialect counts as ISO and extension maps to
// ".nc".
std::string dialect_key(std::optional<std::string_view> dialect) {
  return dialect ? text::lower(text::strip(*dialect)) : std::string();
}

bool iso_dialect(const std::string& key) {
  return key.empty() || key == "fanuc" || key == "haas" || key == "mazak" || key == "okuma";
}

// "O" or "o", optional white space and a digit: "O" and the digits there (one to six).
std::string program_number(std::string_view code) {
  // Takes the first "O" or "o" that is followed, after whatever nc_text::space_len counts as white
  // space, by a digit. An "O" without digits is skipped and the scan goes on, so "OFFSET O12"
  // gives "O12". Only six digits are kept: "O1234567" gives "O123456".
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] != 'O' && code[i] != 'o') continue;
    std::size_t j = i + 1;
    while (j < code.size()) {
      const auto n = nc_text::space_len(code, j);
      if (n == 0) break;
      j += n;
    }
    std::size_t k = j;
    while (k < code.size() && k - j < 6 && nc_text::is_digit(code[k])) ++k;
    // The letter is always written as a capital and the white space is dropped: "o 42" gives
    // "O42".
    if (k > j) return std::string("O").append(code.substr(j, k - j));
  }
  return {};
}

bool name_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string extension(std::optional<std::string_view> dialect) {
  const auto key = dialect_key(dialect);
  if (key == "siemens") return ".mpf";
  if (key == "heidenhain") return ".h";
  if (key == "okuma") return ".min";
  return ".nc";
}

std::string filename(std::optional<std::string_view> name, std::optional<std::string_view> dialect,
                     std::string_view code) {
  // A name of only blanks strips to empty and so counts as absent.
  std::string base = name ? text::strip(*name) : std::string();
  if (base.empty()) base = program_number(code);
  if (base.empty()) base = "programm";
  std::u32string spelled;
  // Umlauts are spelled out before filtering, so "Größe" becomes "Groesse" instead of folding ö
  // and ß into underscores.
  for (char32_t c : text::decode(base)) {
    const std::string_view umlaut = ncprogram::umlaut_spelling(c);
    if (umlaut.empty()) spelled += c;
    else spelled += text::decode(umlaut);
  }
  std::u32string safe;
  bool in_run = false;  // a run of other characters becomes one "_"
  for (char32_t c : spelled) {
    if (name_char(c)) {
      safe += c;
      in_run = false;
    } else if (!in_run) {
      safe += U'_';
      in_run = true;
    }
  }
  // Leading and trailing "_" and "." are cut, so "_x_" gives "x"; a name with nothing else left
  // falls back to "programm".
  std::size_t first = safe.find_first_not_of(U"_.");
  std::size_t last = safe.find_last_not_of(U"_.");
  safe = first == std::u32string::npos ? std::u32string() : safe.substr(first, last - first + 1);
  if (safe.empty()) safe = U"programm";
  // The cap counts code points; only ASCII is left by now, so it is also the byte count, and the
  // extension comes after it.
  if (safe.size() > 60) safe.resize(60);
  return text::encode(safe) + extension(dialect);
}

std::string format_code(std::string_view code, std::optional<std::string_view> dialect) {
  std::vector<std::string> lines;
  // Each line loses trailing white space first, so a line of only blanks counts as blank when the
  // ends are trimmed.
  for (auto l : nc_text::split_lf(code)) lines.push_back(text::rstrip(l));
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (iso_dialect(dialect_key(dialect))) {
    // For an empty text only the frame is written: "%" is inserted, the back is then that same
    // "%", and the body is "%\r\n".
    if (lines.empty() || text::strip(lines.front()) != "%") lines.insert(lines.begin(), "%");
    if (text::strip(lines.back()) != "%") lines.push_back("%");
  }
  std::string body;
  // Every line, the last one too, ends in CR LF.
  for (const auto& l : lines) body += l + "\r\n";
  return body;
}

std::pair<std::string, std::string> export_file(std::string_view code, std::optional<std::string_view> dialect,
                                                std::optional<std::string_view> name) {
  return {filename(name, dialect, code), format_code(code, dialect)};
}

}  // namespace werkkalk::nc_export
