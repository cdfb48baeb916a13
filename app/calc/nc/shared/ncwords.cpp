/*
 * Formats values as NC address words: word() rounds with fmt to the style's decimals, trims
 * trailing zeros and a bare point, settles negative zero and can add a point back; the signed,
 * pair and ISO functions wrap it with a fixed style, sign or layout, while the integer words
 * format on their own.
 */
#include "calc/nc/shared/ncwords.hpp"

#include <fmt/format.h>

#include <cmath>

#include "calc/common/numbers.hpp"

namespace werkkalk::ncwords {

std::string word(double x, const Style& style) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  // A negative decimals count rounds to whole numbers.
  std::string s = fmt::format("{:.{}f}", x, style.decimals < 0 ? 0 : style.decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // -0.00001 at 4 decimals formats as "-0.0000" and trims to "-0", which becomes "0" here.
  if (s == "-0" && !style.keep_negative_zero) s = "0";
  if (style.trailing_point && s.find('.') == std::string::npos) s += '.';
  return s;
}

std::string word(double x) { return word(x, Style{}); }

std::string signed_word(double x) { return signed_word(x, Style{}); }

std::string signed_word(double x, int decimals) { return signed_word(x, Style{decimals}); }

std::string signed_word(double x, const Style& style) {
  const std::string w = word(std::fabs(x), style);
  // The word is built from fabs(x), so the sign goes by the rounded text: -0.00004 gives "+0".
  const bool zero = w == "0" || w == "0.";
  return (x < 0 && (!zero || style.keep_negative_zero) ? "-" : "+") + w;
}

std::string pair(char a, double u, char b, double v) { return fmt::format("{}{} {}{}", a, word(u), b, word(v)); }

std::string signed_pair(char a, double u, char b, double v) {
  return fmt::format("{}{} {}{}", a, signed_word(u), b, signed_word(v));
}

std::string iso_word(double x, int decimals) { return word(x, Style{decimals, false, true}); }

std::string iso_pair(char a, double u, char b, double v, int decimals) {
  return fmt::format("{}{} {}{}", a, iso_word(u, decimals), b, iso_word(v, decimals));
}

std::string int_word(double x) { return num::fmt_int(num::trunc_int(x)); }

std::string padded_int_word(std::int64_t n, int width) { return fmt::format("{:0{}d}", n, width); }

}  // namespace werkkalk::ncwords
