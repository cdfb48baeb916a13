/*
 * Tests gauge-block stacking, hardness conversion and the GD&T symbol catalogue, each through the
 * JSON Result it returns. `gauge::stack` picks blocks from a named set (default "112") for a
 * target height and reports the blocks, their count and total, the residual and whether the stack
 * counts as exact. `gauge::stack_svg` draws such a result and returns "" for an empty stack.
 * `hardness::convert_all` maps one value on one scale to every scale, with null where a value
 * falls outside the conversion. `gdt` lists 18 symbols and groups them by category.
 */
#include "calc/core/gauge.hpp"
#include "calc/core/gdt.hpp"
#include "calc/core/hardness.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using tdata::error_of;


TEST(Gauge, Stacks) {
  struct Case {
    double target;
    const char* set;
    const char* blocks;
    const char* total;
    const char* residual;
    bool exact;
  };
  // The residual is target − total, e.g. 1.23 − 1.03 = 0.2. exact holds for a residual of 0.0005
  // but not for 0.2 or 0.003, so it tolerates a small remainder. An empty stack's total dumps as
  // "0", not "0.0".
  const Case cases[] = {
      {41.237, "112", "[30.0,8.0,1.2,1.03,1.007]", "41.237", "0.0", true},
      {0.5, "112", "[0.5]", "0.5", "0.0", true},
      {1.23, "112", "[1.03]", "1.03", "0.2", false},
      {1.999, "112", "[1.009,0.5]", "1.509", "0.49", false},
      {58.765, "112", "[50.0,6.5,1.06,1.005]", "58.565", "0.2", false},
      {300, "112", "[100.0,100.0,100.0]", "300.0", "0.0", true},
      {260, "8L", "[200.0,50.0]", "250.0", "10.0", false},
      {555, "8XL", "[500.0]", "500.0", "55.0", false},
      {1.0005, "112", "[1.0]", "1.0", "0.0005", true},
      {0.0005, "112", "[]", "0", "0.0005", true},
      {0.003, "112", "[]", "0", "0.003", false},
      {2000, "8XL", "[500.0,500.0,500.0,500.0]", "2000.0", "0.0", true},
  };
  for (const auto& c : cases) {
    const auto r = gauge::stack(c.target, c.set);
    EXPECT_EQ(r["blocks"].dump(), c.blocks) << c.target;
    // count must always equal the length of blocks.
    EXPECT_EQ(r["count"], r["blocks"].size());
    EXPECT_EQ(r["total"].dump(), c.total) << c.target;
    EXPECT_EQ(r["residual_mm"].dump(), c.residual) << c.target;
    EXPECT_EQ(r["exact"], c.exact) << c.target;
    EXPECT_EQ(r["set_id"], c.set);
  }
  // Without a set argument the "112" set is used.
  EXPECT_EQ(gauge::stack(41.237)["set_label"], "112-teiliger Satz (umfassend)");
}

// A huge target once built millions of blocks (and overflowed the µm conversion): it is refused.
TEST(Gauge, RefusesBadTargetsAndSets) {
  // NaN is caught by the > 0 check, while 1e300 and infinity hit the upper limit. 2000 itself is
  // still accepted, as the last stack case shows.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { gauge::stack(0); }, "Zielhöhe muss > 0 sein"},
      {[] { gauge::stack(NAN); }, "Zielhöhe muss > 0 sein"},
      {[] { gauge::stack(2000.001); }, "Zielhöhe höchstens 2000 mm"},
      {[] { gauge::stack(1e300); }, "Zielhöhe höchstens 2000 mm"},
      {[] { gauge::stack(INFINITY); }, "Zielhöhe höchstens 2000 mm"},
      {[] { gauge::stack(10, "99"); }, "Unbekannter Satz: '99'"},
  };
  for (const auto& [f, msg] : cases) EXPECT_EQ(error_of(f), msg);
}

TEST(Gauge, SetSummary) {
  const auto s = gauge::sets();
  std::vector<std::pair<std::string, int>> got;
  for (const auto& [id, v] : s.items()) got.emplace_back(id, v["count"].get<int>());
  // The expected order is not sorted by key, so Result keeps the sets in the order they were
  // inserted.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"112", 88}, {"103", 87}, {"87", 58}, {"56", 56}, {"47", 46}, {"8L", 8}, {"8XL", 8}}));
  EXPECT_EQ(s["8L"]["desc"], "Langendmaße ohne Feinstufen — nur ganze Stützmaße.");
}

TEST(Gauge, Drawing) {
  EXPECT_EQ(gauge::stack_svg(gauge::stack(0.0005)), "");
  const auto one = gauge::stack_svg(gauge::stack(50));
  EXPECT_EQ(tsvg::texts(one), (std::vector<std::string>{"50", "Σ = 50 mm · 1 Blöcke"}));
  const auto s = gauge::stack_svg(gauge::stack(41.237));
  const auto rects = tsvg::of_tag(s, "rect");
  ASSERT_EQ(rects.size(), 5u);
  // Bars share 332 px in proportion to block size: 30/41.237 of the width, starting at x = 14.
  // Opacity rises from 0.35 by 0.55 times the same fraction.
  EXPECT_NEAR(rects[0].num("width"), 332 * 30 / 41.237, 0.006);
  EXPECT_NEAR(rects[1].num("x"), 14 + 332 * 30 / 41.237, 0.006);
  EXPECT_NEAR(rects[0].num("fill-opacity"), 0.35 + 0.55 * 30 / 41.237, 0.006);
  // Narrow bars (36 px or less) carry no label.
  EXPECT_EQ(tsvg::texts(s), (std::vector<std::string>{"30", "8", "Σ = 41.237 mm · 5 Blöcke"}));
}

// 1000 HV and 70 HRC lie beyond the table, so every converted scale is null, even hv for the HRC
// input.
TEST(Hardness, ConvertAll) {
  struct Case {
    double value;
    const char* scale;
    const char* expect;
  };
  const Case cases[] = {
      {45, "hrc",
       R"({"input":45.0,"from_scale":"hrc","hv":440.0,"hrc":45.0,"hb":418.0,"hrb":null,"rm":1470.0,"hra":73.0,"shore_a":null,"shore_d":63.0})"},
      {30, "hrc",
       R"({"input":30.0,"from_scale":"hrc","hv":300.0,"hrc":30.0,"hb":285.0,"hrb":null,"rm":995.0,"hra":64.7,"shore_a":null,"shore_d":44.0})"},
      {200, "hb",
       R"({"input":200.0,"from_scale":"hb","hv":210.5,"hrc":14.6,"hb":200.0,"hrb":94.1,"rm":706.8,"hra":57.8,"shore_a":95.1,"shore_d":30.1})"},
      {1000, "hv",
       R"({"input":1000.0,"from_scale":"hv","hv":1000.0,"hrc":null,"hb":null,"hrb":null,"rm":null,"hra":null,"shore_a":null,"shore_d":null})"},
      {70, "hrc",
       R"({"input":70.0,"from_scale":"hrc","hv":null,"hrc":null,"hb":null,"hrb":null,"rm":null,"hra":null,"shore_a":null,"shore_d":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(hardness::convert_all(c.value, c.scale).dump(), c.expect);
  EXPECT_EQ(error_of([] { hardness::convert_all(10, "xyz"); }), "Unbekannte Skala: 'xyz'");
  // Out-of-range or NaN input gives an empty optional instead of an error: 240 HV still maps to
  // Shore A, 250 does not.
  EXPECT_FALSE(hardness::convert(NAN, "hrc", "hb").has_value());
  EXPECT_EQ(*hardness::convert(240, "hv", "shore_a"), 98);
  EXPECT_FALSE(hardness::convert(250, "hv", "shore_a").has_value());
}

TEST(Gdt, Categories) {
  const auto all = gdt::all_symbols();
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all[9].dump(),
            R"({"symbol":"⌖","name":"Position","category":"Ort","with_datum":true,"description":"Wahre Position eines Merkmals (mit MMC/LMC möglich)."})");
  std::vector<std::pair<std::string, std::size_t>> got;
  const auto groups = gdt::by_category();
  // The group sizes 6 + 3 + 3 + 2 + 4 add up to the 18 symbols, in insertion order.
  for (const auto& [cat, items] : groups.items()) got.emplace_back(cat, items.size());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>{
                     {"Form", 6}, {"Richtung", 3}, {"Ort", 3}, {"Lauf", 2}, {"Modifikator", 4}}));
}
