/*
 * Reads a number written as text: it strips white space and one sign, takes inf, infinity or nan
 * in any case, checks the rest against the digit, point and exponent grammar by hand, then passes
 * the unsigned text to std::from_chars and applies the sign last.
 */
#include "calc/nc/shared/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::float_text {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is lowered, so `b` must already be lowercase, as the literals passed in are.
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse(std::string_view text) {
  std::string_view s = nc_text::strip(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equals_ci(s, "inf") || equals_ci(s, "infinity")) return negative ? -INFINITY : INFINITY;
  if (equals_ci(s, "nan")) return NAN;
  std::size_t i = 0, mantissa = 0;
  while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++mantissa;
  }
  // Digits on both sides of the point count, so ".5" and "5." pass this check and a lone "."
  // fails.
  if (mantissa == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && digit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Past the range: huge magnitudes are infinite, tiny ones are zero.
    bool big = false;
    // A nonzero mantissa digit means overflow unless the exponent is negative: "9e999" gives inf,
    // "1e-999" gives 0.
    for (std::size_t k = 0; k < s.size() && s[k] != 'e' && s[k] != 'E'; ++k) {
      if (s[k] >= '1' && s[k] <= '9') big = true;
    }
    const auto e = s.find_first_of("eE");
    if (e != std::string_view::npos && s[e + 1] == '-') big = false;
    v = big ? INFINITY : 0.0;
  }
  return negative ? -v : v;
}

}  // namespace werkkalk::float_text
