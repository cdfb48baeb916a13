/*
 * Builds gauge-block stacks and draws them. stack works in whole micrometres: when the set holds
 * the full fine series, it first cancels the last three digits of the target, then fills the rest
 * greedily, largest block first, and reports what is left. stack_svg reads such a result back and
 * draws it as proportional bars.
 */
#include "calc/core/gauge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/gauge_data.hpp"

namespace werkkalk::gauge {

namespace {

// Linear search by id; an unknown id stops with ValueError naming it.
const data::Set& find_set(std::string_view id) {
  for (const auto& s : data::SETS) {
    if (s.id == id) return s;
  }
  throw ValueError("Unbekannter Satz: " + text::quote(id));
}

}  // namespace

Result sets() {
  Result r = Result::object();
  for (const auto& s : data::SETS) {
    r[s.id] = {{"label", s.label}, {"desc", s.desc}, {"count", s.blocks.size()}};
  }
  return r;
}

Result stack(double target_mm, std::string_view set_id) {
  if (!(target_mm > 0)) throw ValueError("Zielhöhe muss > 0 sein");
  if (target_mm > MAX_TARGET_MM) throw ValueError("Zielhöhe höchstens 2000 mm");
  const auto& set = find_set(set_id);
  // Whole µm; 1.0005 mm counts as 1000 µm, the same block as 1.0.
  std::set<std::int64_t, std::greater<>> sizes;
  for (double b : set.blocks) sizes.insert(num::round_int(b * 1000));
  std::int64_t r = num::round_int(target_mm * 1000);
  std::vector<std::int64_t> taken;
  // Takes a block only when the set holds that size and it still fits.
  const auto take_if = [&](std::int64_t block) {
    if (sizes.count(block) && r >= block) {
      taken.push_back(block);
      r -= block;
    }
  };
  bool fine_series = true;
  // The fine series counts as present only when every size from 1001 to 1009 µm is in the set.
  for (std::int64_t b = 1001; b <= 1009; ++b) fine_series = fine_series && sizes.count(b);
  if (fine_series) {
    // Digit elimination, e.g. 12.345 mm: r = 12345; take 1005 → 11340, then 1040 → 10300 and 1300
    // → 9000 where the set has them; the greedy loop covers the rest.
    if (const auto d = r % 10; d != 0) take_if(1000 + d);
    if (const auto d = (r / 10) % 10; d != 0) take_if(1000 + 10 * d);
    if (const auto d = (r / 100) % 10; d != 0) take_if(1000 + 100 * d);
  }
  // Largest first, each size as often as it fits; any µm left below the smallest size stays in r
  // and makes the stack inexact.
  for (const auto size : sizes) {
    if (r == 0) break;
    while (size <= r) {
      taken.push_back(size);
      r -= size;
    }
  }
  std::sort(taken.begin(), taken.end(), std::greater<>());
  Result blocks = Result::array();
  double total = 0;
  for (const auto b : taken) {
    const double mm = static_cast<double>(b) / 1000;
    blocks.push_back(mm);
    total += mm;
  }
  Result out;
  out["set_id"] = set.id;
  out["set_label"] = set.label;
  out["target_mm"] = target_mm;
  out["blocks"] = blocks;
  out["count"] = taken.size();
  if (taken.empty()) {
    out["total"] = 0;  // an empty sum stays a whole number
  } else {
    out["total"] = num::round_to(total, 4);
  }
  out["residual_mm"] = num::round_to(target_mm - total, 4);
  out["exact"] = r == 0;
  return out;
}

std::string stack_svg(const Result& stack, int width, int height, std::string_view stroke, std::string_view helper) {
  // A missing key, a non-array or an empty list gives empty text.
  if (!stack.contains("blocks") || !stack["blocks"].is_array() || stack["blocks"].empty()) return "";
  std::vector<double> blocks;
  for (const auto& b : stack["blocks"]) blocks.push_back(b.is_number() ? b.get<double>() : 0.0);
  double sum = 0;
  for (double b : blocks) sum += b;
  const double given = stack.contains("total") && stack["total"].is_number() ? stack["total"].get<double>() : 0.0;
  // The stored total is preferred; the bar sum, then 1, take its place when it is zero, so no
  // share divides by zero.
  const double total = given != 0 ? given : sum != 0 ? sum : 1.0;
  auto svg = svg::Builder::result(width, height);
  double x = 14;
  for (double b : blocks) {
    // Bars share the width less 14 px on each side: at width 360, a 10 mm block of 40 mm is 83 px;
    // very thin blocks still get 3 px.
    const double w = std::max((width - 28) * b / total, 3.0);
    svg.rect(x, 14, w, height - 28,
             fmt::format(R"~(fill="{0}" fill-opacity="{1}" stroke="{0}" stroke-width="1.2")~", stroke,
                         svg::coord(0.35 + 0.55 * b / total)));
    if (w > 36) {
      svg.text(x + w / 2, height / 2.0 + 4, num::fmt_g(b), R"~(fill="#fff" font-size="10" text-anchor="middle")~");
    }
    x += w;
  }
  svg.text(width / 2.0, height - 3.0,
           "Σ = " + num::fmt_g(given != 0 ? given : sum) + " mm · " + std::to_string(blocks.size()) + " Blöcke",
           fmt::format(R"~(fill="{}" font-size="10" text-anchor="middle")~", helper));
  return svg.finish();
}

}  // namespace werkkalk::gauge
