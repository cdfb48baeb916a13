// Spur gears, gear pairs and spline shaft tables.
#include <gtest/gtest.h>

#include "calc/core/gear.hpp"
#include "calc/core/spline.hpp"
#include "support/calc_cases.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

namespace {
// Linear search by designation. A missing row gives an empty object, so the case comparison fails
// instead of throwing.
Result row_named(const Result& rows, const std::string& name) {
  for (const auto& r : rows) {
    if (r.at("designation") == name) return r;
  }
  return Result::object();
}
}  // namespace

TEST(Gears, Cases) {
  // Each TSV row names an operation and its JSON arguments. Trailing arguments the row leaves out
  // fall back to 20.0 and 0.0, and the fifth stays empty through opt_arg.
  run_case_file("core/gears.tsv",
                {{"gear",
                  [](const Args& a) {
                    return gear::gear(num_arg(a, 0), int_arg(a, 1), has_arg(a, 2) ? num_arg(a, 2) : 20.0,
                                      has_arg(a, 3) ? num_arg(a, 3) : 0.0, opt_arg(a, 4));
                  }},
                 {"from_pitch", [](const Args& a) { return gear::from_pitch_and_count(num_arg(a, 0), int_arg(a, 1)); }},
                 {"from_tip", [](const Args& a) { return gear::from_tip_and_count(num_arg(a, 0), int_arg(a, 1)); }},
                 {"center_distance", [](const Args& a) {
                    return gear::center_distance(num_arg(a, 0), int_arg(a, 1), int_arg(a, 2));
                  }}});
}

TEST(Splines, Cases) {
  run_case_file(
      "core/splines.tsv",
      {{"din5480_row", [](const Args& a) { return row_named(spline::din5480_table(), str_arg(a, 0)); }},
       {"iso4156",
        [](const Args& a) {
          // The third argument defaults to 30.0 when absent.
          return spline::iso4156_geometry(num_arg(a, 0), int_arg(a, 1), has_arg(a, 2) ? num_arg(a, 2) : 30.0);
        }},
       {"iso4156_table_row", [](const Args& a) { return spline::iso4156_table(num_arg(a, 0)).at(int_arg(a, 1)); }},
       {"ansi_b921",
        [](const Args& a) {
          // The flag is read straight from the JSON value and defaults to true.
          return spline::ansi_b921_geometry(num_arg(a, 0), int_arg(a, 1), has_arg(a, 2) ? a[2].get<bool>() : true);
        }},
       {"ansi_b921_table_row", [](const Args& a) { return spline::ansi_b921_table().at(int_arg(a, 0)); }},
       {"sae_row", [](const Args& a) { return row_named(spline::sae_j499a_table(), str_arg(a, 0)); }}});
}

TEST(Splines, TableSizes) {
  EXPECT_EQ(spline::din5480_table().size(), 62u);
  EXPECT_EQ(spline::iso4156_table().size(), 98u);
  // The argument does not change the number of rows.
  EXPECT_EQ(spline::iso4156_table(37.5).size(), 98u);
  EXPECT_EQ(spline::ansi_b921_table().size(), 91u);
  EXPECT_EQ(spline::sae_j499a_table().size(), 22u);
  // Module groups stay in their order: the first m 1 shaft follows the last m 0.8 one.
  const auto din = spline::din5480_table();
  EXPECT_EQ(din[9].at("designation"), "W 20 × 0.8 × 23");
  EXPECT_EQ(din[10].at("designation"), "W 15 × 1 × 13");
  EXPECT_EQ(din[61].at("designation"), "W 200 × 4 × 48");
}
