// Shop-floor calculators: boring bars, drilling, coolant, grinding, knurling.
#include <gtest/gtest.h>

#include "calc/common/numbers.hpp"
#include "calc/core/boring.hpp"
#include "calc/core/coolant.hpp"
#include "calc/core/drilling.hpp"
#include "calc/core/grinding.hpp"
#include "calc/core/knurl.hpp"
#include "support/calc_cases.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

// The optional fourth deflection input is present only in rows with more than three columns.
TEST(Boring, Cases) {
  run_case_file("core/boring.tsv",
                {{"deflection",
                  [](const Args& a) {
                    return a.size() > 3 ? boring::deflection(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3))
                                        : boring::deflection(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2));
                  }},
                 {"estimate_force",
                  [](const Args& a) { return Result(boring::estimate_force(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2))); }},
                 {"full_analysis",
                  [](const Args& a) {
                    // The third argument is a string key, and the last four may each be left
                    // blank.
                    return boring::full_analysis(num_arg(a, 0), num_arg(a, 1), str_arg(a, 2), opt_arg(a, 3), opt_arg(a, 4),
                                                 opt_arg(a, 5), opt_arg(a, 6));
                  }},
                 {"caxis_dpm", [](const Args& a) { return boring::caxis_dpm(num_arg(a, 0), num_arg(a, 1)); }},
                 {"caxis_linear", [](const Args& a) { return boring::caxis_linear(num_arg(a, 0), num_arg(a, 1)); }}});
}

TEST(Boring, ShankMaterialsInOrder) {
  std::string keys;
  // Each key is followed by a space, so the expected string ends in one; the order checked is the
  // table's own order.
  for (const auto& m : boring::SHANK_MATERIALS()) keys += m.key + " ";
  EXPECT_EQ(keys, "stahl hartmetall schwermetall stahl-damped cbn ");
}

TEST(Drilling, Cases) {
  run_case_file("core/drilling.tsv",
                {{"point_depth",
                  [](const Args& a) {
                    // A one-column row uses point_depth's default second input.
                    return a.size() > 1 ? drilling::point_depth(num_arg(a, 0), num_arg(a, 1))
                                        : drilling::point_depth(num_arg(a, 0));
                  }},
                 {"reaming_allowance", [](const Args& a) { return drilling::reaming_allowance(num_arg(a, 0)); }},
                 {"din338_nearest", [](const Args& a) { return drilling::din338_nearest(num_arg(a, 0)); }},
                 {"pecking", [](const Args& a) {
                    // Without a third column, pecking runs its two-argument overload.
                    return a.size() > 2 ? drilling::pecking(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2))
                                        : drilling::pecking(num_arg(a, 0), num_arg(a, 1));
                  }}});
}

TEST(Drilling, Din338SeriesIsTheWrittenDecimals) {
  // The table holds JSON numbers, and dump() shows how each is written. Up to 20.0 the sizes keep
  // one decimal ("8.0", "20.0"), and from 21 on they are plain integers ("21", "40"). The index
  // checks pin the spacing between sizes: 8.0 and 8.2 are neighbours, while 10.8 and 11.5 are two
  // places apart.
  const auto sizes = drilling::din338_table();
  ASSERT_EQ(sizes.size(), 121u);
  EXPECT_EQ(sizes.front().dump(), "0.3");
  EXPECT_EQ(sizes[77].dump(), "8.0");
  EXPECT_EQ(sizes[78].dump(), "8.2");
  EXPECT_EQ(sizes[88].dump(), "10.8");
  EXPECT_EQ(sizes[90].dump(), "11.5");
  EXPECT_EQ(sizes[107].dump(), "20.0");
  EXPECT_EQ(sizes[108].dump(), "21");
  EXPECT_EQ(sizes.back().dump(), "40");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double d = sizes[i].get<double>();
    // Every size must survive rounding to one decimal unchanged, and the next check demands
    // strictly rising values, so no size may repeat.
    EXPECT_EQ(d, num::round_to(d, 1)) << i;
    if (i > 0) {
      EXPECT_LT(sizes[i - 1].get<double>(), d) << i;
    }
  }
  // A caller's copy is its own.
  auto copy = drilling::din338_table();
  // Clearing the returned vector must leave the next call's table at its full 121 entries.
  copy.clear();
  EXPECT_EQ(drilling::din338_table().size(), 121u);
}

TEST(Drilling, Din333Rows) {
  const auto rows = drilling::din333_table();
  ASSERT_EQ(rows.size(), 11u);
  // Fields dump in the fixed order d1, d2, d3, length, tip_length, designation. The numbers keep a
  // decimal (10.0), but the designation writes d1/d2 in short form ("A 10/25", "A 1/3.15").
  EXPECT_EQ(rows[0].dump(),
            R"({"d1":0.5,"d2":1.6,"d3":3.15,"length":31.5,"tip_length":0.7,"designation":"A 0.5/1.6"})");
  EXPECT_EQ(rows[1]["designation"], "A 1/3.15");
  EXPECT_EQ(rows[5]["designation"], "A 3.15/8");
  EXPECT_EQ(rows[10].dump(),
            R"({"d1":10.0,"d2":25.0,"d3":25.0,"length":100.0,"tip_length":12.8,"designation":"A 10/25"})");
}

TEST(Coolant, Cases) {
  run_case_file("core/coolant.tsv",
                {{"mix", [](const Args& a) { return coolant::mix(opt_arg(a, 0), num_arg(a, 1)); }},
                 {"from_refractometer",
                  [](const Args& a) {
                    // A one-column row leaves the second refractometer input to its default.
                    return a.size() > 1 ? coolant::from_refractometer(num_arg(a, 0), num_arg(a, 1))
                                        : coolant::from_refractometer(num_arg(a, 0));
                  }},
                 {"adjust", [](const Args& a) { return coolant::adjust(opt_arg(a, 0), num_arg(a, 1), num_arg(a, 2)); }}});
}

TEST(Grinding, Cases) {
  run_case_file("core/grinding.tsv",
                {{"equivalent_diameter",
                  [](const Args& a) {
                    // A third column passes a string as the third input; otherwise the two-number
                    // overload runs.
                    if (a.size() > 2) return grinding::equivalent_diameter(num_arg(a, 0), num_arg(a, 1), str_arg(a, 2));
                    return grinding::equivalent_diameter(num_arg(a, 0), num_arg(a, 1));
                  }},
                 {"wheel_speed", [](const Args& a) { return grinding::wheel_speed(num_arg(a, 0), num_arg(a, 1)); }},
                 {"grit_to_micron", [](const Args& a) { return grinding::grit_to_micron(num_arg(a, 0)); }}});
}

TEST(Knurl, Cases) {
  // Knurl has a single calculator taking two numbers.
  run_case_file("core/knurl.tsv", {{"knurl", [](const Args& a) { return knurl::knurl(num_arg(a, 0), num_arg(a, 1)); }}});
}
