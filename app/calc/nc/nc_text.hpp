#pragma once
// Line and word helpers shared by the readers of NC program text. They work on UTF-8 bytes
// without copying where they can: the parser has to keep pace with merely splitting a
// million-line program, so the common ASCII case never allocates.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace werkkalk::nc_text {

/// Lines as Python's str.splitlines() cuts them: LF, CR LF, CR, VT, FF, FS, GS, RS, NEL,
/// LS and PS end a line; a final line break adds no empty line. Views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// Lines as the comparison and the explainer cut them: CR LF and CR become LF, split at every
/// LF; a final line break leaves an empty last line, an empty text is one empty line.
std::vector<std::string_view> split_lf(std::string_view text);

/// True when every byte is 7-bit ASCII.
bool is_ascii(std::string_view s);

/// str.strip(): Unicode white space off both ends, as a view into `s`.
std::string_view strip(std::string_view s);

/// Removes every "(…)" comment (to the next ")", not nested; an unclosed "(" stays), or puts
/// `replacement` in its place, then cuts from the first ";" on. Returns a view into `s` or
/// into `buf`.
std::string_view drop_comments(std::string_view s, std::string& buf, std::string_view replacement = {});

/// str.upper(): ASCII in place of the common case, ICU for anything else. View into s or buf.
std::string_view upper(std::string_view s, std::string& buf);

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

/// End of an unsigned number at s[i]: digits with an optional point and further digits.
/// `leading_point` also takes ".5"; without `bare_point` a point needs a digit after it
/// ("10." then ends before the point). Returns i when no number starts there.
std::size_t number_end(std::string_view s, std::size_t i, bool leading_point, bool bare_point);

/// Value of a number text "[+-]digits[.digits]" or "[+-].digits" (already matched by the
/// caller's grammar). No value when it is not finite (a run of digits past the double range).
std::optional<double> decimal_value(std::string_view number);

/// Python's "{:g}"-free integer text of a truncated double: the exact digits of trunc(v)
/// ("1e20" gives "100000000000000000000"), as int(v) prints. v must be finite.
std::string int_text(double v);

/// Text made valid UTF-8 for messages and JSON: undecodable bytes become U+FFFD.
std::string valid_utf8(std::string_view s);

}  // namespace werkkalk::nc_text
