/*
 * Converts between hardness scales through HV. Each table row holds HV in column 0 and the other
 * scales in SCALES order, with gaps where a scale is undefined. For each column, two sorted pair
 * lists are built once on first use and kept: one keyed by the scale value, one keyed by HV. A
 * lookup interpolates linearly between neighbouring pairs and gives no value outside a list's
 * range.
 */
#include "calc/core/hardness.hpp"

#include <algorithm>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/hardness_data.hpp"

namespace werkkalk::hardness {

// The order must match the table columns, since a scale's position here is its column index.
const std::vector<std::string> SCALES = {"hv", "hrc", "hb", "hrb", "rm", "hra", "shore_a", "shore_d"};

namespace {

using Pairs = std::vector<std::pair<double, double>>;

int scale_index(std::string_view scale) {
  for (std::size_t i = 0; i < SCALES.size(); ++i) {
    if (SCALES[i] == scale) return static_cast<int>(i);
  }
  throw ValueError("Unbekannte Skala: " + text::quote(scale));
}

// (scale value, HV) or (HV, scale value) pairs where the scale is defined, by abscissa.
Pairs pairs(int column, bool hv_first) {
  Pairs out;
  for (const auto& row : data::TABLE) {
    // Rows without this scale are skipped, so each list spans only where the scale is defined.
    // Column 0 is dereferenced in every row, so HV must be set throughout.
    if (!row[column]) continue;
    out.emplace_back(hv_first ? *row[0] : *row[column], hv_first ? *row[column] : *row[0]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const Pairs& table(int column, bool hv_first) {
  // Static locals are built on the first call, once, under C++'s thread-safe initialisation.
  // Column 0 is built too, though the callers never ask for it.
  static const auto build = [](bool hv) {
    std::vector<Pairs> all;
    for (int c = 0; c < 8; ++c) all.push_back(pairs(c, hv));
    return all;
  };
  static const std::vector<Pairs> to = build(false), from = build(true);
  return (hv_first ? from : to)[static_cast<std::size_t>(column)];
}

std::optional<double> interpolate(const Pairs& p, double x) {
  // A NaN passes this check because its comparisons are false; it then fails every segment test
  // and ends at the last return.
  if (p.empty() || x < p.front().first || x > p.back().first) return std::nullopt;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const auto [x0, y0] = p[i];
    const auto [x1, y1] = p[i + 1];
    // Example: pairs (20, 240) and (30, 300) at x = 25 give 240 + 0.5·60 = 270. Equal abscissas
    // return the first y instead of dividing by zero.
    if (x0 <= x && x <= x1) return x1 == x0 ? y0 : y0 + (x - x0) / (x1 - x0) * (y1 - y0);
  }
  if (p.size() == 1 && x == p.front().first) return p.front().second;
  return std::nullopt;  // nan lands here
}

}  // namespace

std::optional<double> to_hv(double value, std::string_view scale) {
  const int c = scale_index(scale);
  // HV passes through as it is, with no range check.
  if (c == 0) return value;
  return interpolate(table(c, false), value);
}

std::optional<double> from_hv(double hv, std::string_view scale) {
  const int c = scale_index(scale);
  if (c == 0) return hv;
  return interpolate(table(c, true), hv);
}

std::optional<double> convert(double value, std::string_view from, std::string_view to) {
  const auto hv = to_hv(value, from);
  if (!hv) return std::nullopt;
  return from_hv(*hv, to);
}

Result convert_all(double value, std::string_view scale) {
  const auto hv = to_hv(value, scale);
  Result r;
  r["input"] = value;
  r["from_scale"] = std::string(scale);
  for (const auto& s : SCALES) {
    // An input outside its scale's range leaves every entry null, hv included. An unknown source
    // scale has already thrown in to_hv.
    const auto v = hv ? from_hv(*hv, s) : std::nullopt;
    r[s] = v ? Result(num::round_to(*v, 1)) : Result(nullptr);
  }
  return r;
}

}  // namespace werkkalk::hardness
