/*
 * Turns free text into measurements and evaluates them. parse_values splits the text into tokens,
 * turns commas into points and hands each token to read_decimal. read_decimal accepts digits of
 * any script by mapping them to ASCII before std::from_chars. analyze computes mean, sample
 * spread, capability indices and a verdict, and histogram counts the values into equal-width bins.
 * The functions share no state; callers feed parse_values' output to analyze and histogram.
 */
#include "calc/core/spc.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::spc {

using num::round_to;

namespace {

// Grammar: [+-] ( digits [. digits?] | . digits ) [ (e|E) [+-] digits ]; digits of any script.
std::optional<double> read_decimal(std::u32string_view token) {
  // Builds an ASCII copy of the token for std::from_chars. The sign is kept aside and applied at
  // the end, so from_chars only ever sees an unsigned number.
  std::string ascii;
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == U'+' || token[i] == U'-')) negative = token[i++] == U'-';
  // digits() consumes a run of digits starting at the shared index i, appends their ASCII forms
  // and returns how many it read.
  const auto digits = [&] {
    std::size_t n = 0;
    for (; i < token.size(); ++i, ++n) {
      const int d = text::digit_value(token[i]);
      if (d < 0) break;
      ascii += static_cast<char>('0' + d);
    }
    return n;
  };
  std::size_t mantissa = digits();
  if (i < token.size() && token[i] == U'.') {
    ascii += '.';
    ++i;
    mantissa += digits();
  }
  // mantissa counts integer and fraction digits together, so '5.' and '.5' pass while a lone '.'
  // or an empty token is rejected.
  if (mantissa == 0) return std::nullopt;
  if (i < token.size() && (token[i] == U'e' || token[i] == U'E')) {
    ascii += 'e';
    ++i;
    if (i < token.size() && (token[i] == U'+' || token[i] == U'-')) ascii += static_cast<char>(token[i++]);
    // An exponent marker needs at least one digit after its optional sign, so '1e' and '1e+' are
    // rejected.
    if (digits() == 0) return std::nullopt;
  }
  // Any leftover character, such as a second point or a unit, rejects the whole token rather than
  // keeping its numeric prefix.
  if (i != token.size()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  // from_chars reports an error for an exponent out of range, and the isfinite check refuses
  // infinities, so only finite values come back.
  if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

std::vector<double> parse_values(std::string_view input) {
  std::vector<double> values;
  const std::u32string s = text::decode(input);
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (text::is_space(s[i]) || s[i] == U';')) ++i;
    std::size_t end = i;
    while (end < s.size() && !text::is_space(s[end]) && s[end] != U';') ++end;
    std::u32string token = s.substr(i, end - i);
    i = end;
    // Commas at the ends are stripped before the inner ones become points. '3,5,' reads as 3.5,
    // and a token made only of commas is skipped.
    const auto first = token.find_first_not_of(U',');
    if (first == std::u32string::npos) continue;
    token = token.substr(first, token.find_last_not_of(U',') - first + 1);
    // After replacing, '1,2,3' holds two points, and read_decimal rejects it at the second one.
    std::replace(token.begin(), token.end(), U',', U'.');
    // Unreadable tokens are dropped without notice, so there can be fewer values than tokens.
    if (const auto v = read_decimal(token)) values.push_back(*v);
  }
  return values;
}

Result analyze(const std::vector<double>& values, std::optional<double> usl, std::optional<double> lsl) {
  if (values.size() < 2) throw ValueError("Mindestens 2 Messwerte nötig.");
  const double n = static_cast<double>(values.size());
  double sum = 0;
  for (double x : values) sum += x;
  const double mean = sum / n;
  double squares = 0;
  for (double x : values) squares += (x - mean) * (x - mean);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Equal readings have no spread; the rounding noise of the mean (0.1 + 0.1 + 0.1) must not
  // turn into a tiny σ and a capability of millions.
  const double s = *lo == *hi ? 0.0 : std::sqrt(squares / (n - 1));
  std::int64_t out_of_spec = 0;
  // A value counts as out of spec only when it lies strictly above USL or strictly below LSL; a
  // value on a limit is inside. Each offending value adds 1 through the bool.
  for (double x : values) out_of_spec += (usl && x > *usl) || (lsl && x < *lsl);

  Result cp = nullptr, cpk = nullptr, cpu = nullptr, cpl = nullptr;
  std::string verdict = "—";
  // With zero spread no index is computed, so all four stay null and only the verdict text gives
  // the reason.
  if (s == 0) {
    verdict = "σ = 0 (alle Werte gleich) — Cpk nicht bestimmbar";
  } else {
    // Cp needs both limits with USL above LSL, while Cpu and Cpl each need only their own limit.
    // Example: USL 10.1, LSL 9.9, mean 10.02 and s 0.02 give Cp = 0.2/0.12 = 1.667, Cpu =
    // 0.08/0.06 = 1.333 and Cpl = 0.12/0.06 = 2.0.
    if (usl && lsl && *usl > *lsl) cp = round_to((*usl - *lsl) / (6 * s), 3);
    if (usl) cpu = round_to((*usl - mean) / (3 * s), 3);
    if (lsl) cpl = round_to((mean - *lsl) / (3 * s), 3);
    if (!cpu.is_null() || !cpl.is_null()) {
      // Cpk is the smaller of whichever rounded Cpu and Cpl exist. With the example's 1.333 and
      // 2.0 it is 1.333, which the verdict rates "fähig". If only one limit is given, that side's
      // index is Cpk.
      const double k = cpu.is_null()   ? cpl.get<double>()
                       : cpl.is_null() ? cpu.get<double>()
                                       : std::min(cpu.get<double>(), cpl.get<double>());
      cpk = round_to(k, 3);
      verdict = k >= 1.67   ? "sehr fähig (≥1,67)"
                : k >= 1.33 ? "fähig (≥1,33)"
                : k >= 1.0  ? "bedingt fähig (≥1,00)"
                            : "nicht fähig (<1,00)";
    }
  }
  Result r;
  r["n"] = values.size();
  r["mean"] = round_to(mean, 5);
  r["s"] = round_to(s, 6);
  r["min"] = round_to(*lo, 5);
  r["max"] = round_to(*hi, 5);
  r["range"] = round_to(*hi - *lo, 5);
  r["usl"] = usl ? Result(*usl) : Result(nullptr);
  r["lsl"] = lsl ? Result(*lsl) : Result(nullptr);
  r["cp"] = cp;
  r["cpk"] = cpk;
  r["cpu"] = cpu;
  r["cpl"] = cpl;
  r["out_of_spec"] = out_of_spec;
  r["verdict"] = verdict;
  return r;
}

Result histogram(const std::vector<double>& values, int bins) {
  if (bins < 1 || bins > MAX_BINS) throw ValueError("Anzahl der Klassen muss zwischen 1 und 1000 liegen");
  Result out = Result::array();
  if (values.empty()) return out;
  const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
  const double lo = *lo_it;
  const double hi = *hi_it;
  // When all values are equal, the result is one zero-width bin holding every value, whatever bins
  // asks for. This also avoids dividing by a zero width.
  if (lo == hi) {
    out.push_back({{"lo", lo}, {"hi", hi}, {"count", values.size()}});
    return out;
  }
  const double w = (hi - lo) / bins;
  std::vector<std::int64_t> counts(static_cast<std::size_t>(bins), 0);
  for (double x : values) {
    // Example: values from 0 to 10 with 5 bins give w = 2. x = 3 lands in floor(1.5) = bin 1, and
    // x = 10 gives 5, which is clamped to bin 4.
    const double at = std::floor((x - lo) / w);
    // The maximum (and any rounding spill) lands in the last bin.
    const int i = at < bins - 1 ? static_cast<int>(at) : bins - 1;
    // std::max guards against a negative index from rounding at the lower end.
    ++counts[static_cast<std::size_t>(std::max(i, 0))];
  }
  for (int i = 0; i < bins; ++i) {
    // Edges are recomputed from lo + i·w and rounded to 4 places, so neighbouring bins print the
    // same shared edge.
    out.push_back({{"lo", round_to(lo + i * w, 4)}, {"hi", round_to(lo + (i + 1) * w, 4)}, {"count", counts[i]}});
  }
  return out;
}

}  // namespace werkkalk::spc
