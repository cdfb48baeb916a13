#include "calc/core/units.hpp"

#include <cmath>
#include <charconv>
#include <system_error>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::units {

namespace {

const Category& category_of(std::string_view category) {
  for (const auto& c : CATEGORIES)
    if (c.key == category) return c;
  throw ValueError("Unbekannte Kategorie: " + text::quote(category));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one number part of a fraction text. Grammar (ASCII, surrounding white space allowed):
//   [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
// Anything else, and values that overflow to infinity, are refused with a German message.
double read_number(std::string_view part) {
  const std::string s = text::strip(part);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  bool ok = digits > 0;
  if (ok && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    ok = exp_digits > 0;
  }
  if (!ok || i != s.size()) throw ValueError("Keine gültige Zahl: " + text::quote(part));
  // from_chars never looks at the locale; it takes no '+', so skip it.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0;
  const auto res = std::from_chars(first, s.data() + s.size(), v);
  if (res.ec != std::errc() || !std::isfinite(v))
    throw ValueError("Zahl außerhalb des darstellbaren Bereichs: " + text::quote(part));
  return v;
}

// One term without blanks: a fraction "a/b" or a plain number.
double read_term(std::string_view t) {
  const auto slash = t.find('/');
  if (slash == std::string_view::npos) return read_number(t);
  const double num = read_number(t.substr(0, slash));
  const double den = read_number(t.substr(slash + 1));
  if (den == 0) throw ValueError("Nenner darf nicht 0 sein");
  return num / den;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

const std::vector<Category> CATEGORIES = {
    {"length",
     {{"mm", 1.0, "Millimeter"},
      {"cm", 10.0, "Zentimeter"},
      {"m", 1000.0, "Meter"},
      {"um", 0.001, "Mikrometer"},
      {"in", 25.4, "Zoll"},
      {"thou", 0.0254, "Thou / mil (1/1000 Zoll)"},
      {"ft", 304.8, "Fuß"}}},
    {"speed", {{"m_min", 1.0, "Meter/min"}, {"ft_min", 0.3048, "Fuß/min (SFM)"}, {"m_s", 60.0, "Meter/s"}}},
    {"feed",
     {{"mm", 1.0, "Millimeter"}, {"um", 0.001, "Mikrometer"}, {"in", 25.4, "Zoll"}, {"thou", 0.0254, "Thou / mil"}}},
};

double convert(double value, std::string_view category, std::string_view from_unit, std::string_view to_unit) {
  const auto& c = category_of(category);
  const Unit* from = nullptr;
  const Unit* to = nullptr;
  for (const auto& u : c.units) {
    if (u.key == from_unit) from = &u;
    if (u.key == to_unit) to = &u;
  }
  if (from == nullptr || to == nullptr) throw ValueError("Unbekannte Einheit für diese Kategorie");
  return value * from->factor / to->factor;
}

Result units_for(std::string_view category) {
  Result out = Result::object();
  for (const auto& u : category_of(category).units) out[std::string(u.key)] = u.label;
  return out;
}

double fraction_to_decimal(std::string_view input) {
  // Inch marks go first, also the blanks that stood next to them.
  std::string cleaned;
  const std::string_view prime = "\u2033";
  for (std::size_t i = 0; i < input.size();) {
    if (input[i] == '"') {
      ++i;
    } else if (input.substr(i, prime.size()) == prime) {
      i += prime.size();
    } else {
      cleaned += input[i++];
    }
  }
  std::string s = text::strip(cleaned);
  if (s.empty()) throw ValueError("Leere Eingabe");
  for (auto& c : s)
    if (c == ',') c = '.';

  // "w rest" = w + value(rest), or w − value(rest) when w carries the minus sign; unrolled
  // into a loop with a running sign so that a long run of blanks cannot nest calls.
  double total = 0;
  double sign = 1;
  std::string_view rest = s;
  for (;;) {
    std::size_t blank = 0;
    while (blank < rest.size() && !is_blank(rest[blank])) ++blank;
    if (blank == rest.size()) break;
    const std::string_view whole = rest.substr(0, blank);
    std::size_t next = blank;
    while (next < rest.size() && is_blank(rest[next])) ++next;
    total += sign * read_number(whole);
    if (!whole.empty() && whole[0] == '-') sign = -sign;
    rest = rest.substr(next);
  }
  return total + sign * read_term(rest);
}

std::string decimal_to_fraction(double value, long long max_denom) {
  if (max_denom < 1 || (max_denom & (max_denom - 1)) != 0)
    throw ValueError("max_denom muss eine 2er-Potenz sein (z. B. 16, 32, 64)");
  if (!std::isfinite(value)) throw ValueError("Wert muss eine endliche Zahl sein");
  const std::string sign = value < 0 ? "-" : "";
  const double v = std::fabs(value);
  const long long whole = num::trunc_int(v);
  long long n = num::round_int((v - static_cast<double>(whole)) * static_cast<double>(max_denom));
  long long den = max_denom;
  if (n == 0) return whole == 0 ? "0" : sign + std::to_string(whole);
  if (n == den) return sign + std::to_string(whole + 1);
  while (n % 2 == 0 && den % 2 == 0) {
    n /= 2;
    den /= 2;
  }
  const std::string frac = std::to_string(n) + "/" + std::to_string(den);
  return whole == 0 ? sign + frac : sign + std::to_string(whole) + " " + frac;
}

}  // namespace werkkalk::units
