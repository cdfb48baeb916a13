// Thread tables, tap drills, plating, three-wire measurement and the cap screw table.
#include <gtest/gtest.h>

#include "calc/core/shcs.hpp"
#include "calc/core/threads.hpp"
#include "support/calc_cases.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

namespace {

// The row of `rows` whose `key` is `name`; an empty object when there is none.
Result row_named(const Result& rows, const std::string& name, const char* key = "thread") {
  // The loop returns the first row whose key matches, so any later duplicate is never seen. at()
  // throws when a row lacks the key.
  for (const auto& r : rows) {
    if (r.at(key) == name) return r;
  }
  // An empty object lets a case row expect {} for a thread the table does not hold.
  return Result::object();
}

}  // namespace

TEST(Threads, Cases) {
  run_case_file(
      "core/threads.tsv",
      {{"compute",
        [](const Args& a) {
          // has_arg, not the row length, decides whether the third input is passed.
          return has_arg(a, 2) ? threads::compute(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2))
                               : threads::compute(num_arg(a, 0), num_arg(a, 1));
        }},
       {"best_wire_diameter",
        [](const Args& a) {
          // best_wire_diameter returns a plain number, wrapped in Result to match the other
          // lambdas.
          return Result(has_arg(a, 1) ? threads::best_wire_diameter(num_arg(a, 0), num_arg(a, 1))
                                      : threads::best_wire_diameter(num_arg(a, 0)));
        }},
       {"metric_row", [](const Args& a) { return row_named(threads::metric_table(a[0].get<bool>()), str_arg(a, 1)); }},
       {"un_row", [](const Args& a) { return row_named(threads::un_table(str_arg(a, 0)), str_arg(a, 1)); }},
       {"whit_row", [](const Args& a) { return row_named(threads::whit_table(str_arg(a, 0)), str_arg(a, 1)); }},
       {"npt_row", [](const Args& a) { return row_named(threads::npt_table(), str_arg(a, 0)); }},
       {"bspp_row", [](const Args& a) { return row_named(threads::bspp_table(), str_arg(a, 0)); }},
       {"acme_row", [](const Args& a) { return row_named(threads::acme_table(str_arg(a, 0)), str_arg(a, 1)); }},
       {"sti_row", [](const Args& a) { return row_named(threads::sti_table(), str_arg(a, 0)); }},
       {"stub_row", [](const Args& a) { return row_named(threads::stub_acme_table(), str_arg(a, 0)); }},
       {"un_with_plating",
        [](const Args& a) {
          // A missing fourth column passes "external".
          return threads::un_with_plating(num_arg(a, 0), int_arg(a, 1), num_arg(a, 2),
                                          has_arg(a, 3) ? str_arg(a, 3) : "external");
        }},
       {"three_wire",
        [](const Args& a) {
          // When the row leaves out the fourth input, 60.0 is passed, in this lambda and in the
          // next one.
          return threads::three_wire_measurement(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2),
                                                 has_arg(a, 3) ? num_arg(a, 3) : 60.0);
        }},
       {"from_measure",
        [](const Args& a) {
          return threads::pitch_diameter_from_measurement(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2),
                                                          has_arg(a, 3) ? num_arg(a, 3) : 60.0);
        }},
       {"picker_row", [](const Args& a) { return threads::standard_thread_list().at(int_arg(a, 0)); }},
       {"shcs_row", [](const Args& a) { return row_named(shcs::table(), str_arg(a, 0)); }}});
}

TEST(Threads, TableSizesAndOrder) {
  // The coarse table is the default, with 27 rows; the fine table has 10.
  EXPECT_EQ(threads::metric_table().size(), 27u);
  EXPECT_EQ(threads::metric_table(true).size(), 10u);
  EXPECT_EQ(threads::un_table("UNC").size(), 19u);
  EXPECT_EQ(threads::un_table("UNF").size(), 20u);
  EXPECT_EQ(threads::un_table("UNEF").size(), 11u);
  EXPECT_EQ(threads::whit_table("BSW").size(), 14u);
  EXPECT_EQ(threads::whit_table("BSF").size(), 13u);
  EXPECT_EQ(threads::npt_table().size(), 10u);
  EXPECT_EQ(threads::bspp_table().size(), 12u);
  EXPECT_EQ(threads::acme_table().size(), 13u);
  // acme_table's default series and "Tr" are different lists, with 13 and 22 rows.
  EXPECT_EQ(threads::acme_table("Tr").size(), 22u);
  EXPECT_EQ(threads::sti_table().size(), 27u);
  EXPECT_EQ(threads::stub_acme_table().size(), 15u);
  EXPECT_EQ(threads::standard_thread_list().size(), 75u);
  EXPECT_EQ(shcs::table().size(), 18u);
  // Unknown series give empty lists, not errors.
  EXPECT_TRUE(threads::un_table("UNX").empty());
  // Series names match case-sensitively, and each table knows only its own series: "unc" is empty
  // for whit_table, and "tr" is empty for acme_table.
  EXPECT_TRUE(threads::whit_table("unc").empty());
  EXPECT_TRUE(threads::acme_table("tr").empty());

  const auto fine = threads::metric_table(true);
  EXPECT_EQ(fine.front().at("thread"), "M8×1");
  EXPECT_EQ(fine.back().at("thread"), "M36×3");
  const auto coarse = threads::metric_table();
  for (std::size_t i = 1; i < coarse.size(); ++i) {
    // The coarse table must list strictly rising major diameters, with no repeats.
    EXPECT_LT(coarse[i - 1].at("major").get<double>(), coarse[i].at("major").get<double>());
  }
  EXPECT_EQ(shcs::table().front().at("thread"), "M2");
  EXPECT_EQ(shcs::table().back().at("thread"), "M36");
}

TEST(Threads, TablesAreFreshOnEveryCall) {
  auto rows = threads::un_table();
  rows[0]["major_mm"] = 0;
  // Changing a returned row must not reach the next call, which still reports the first
  // default-series row at 1.854.
  EXPECT_EQ(threads::un_table()[0].at("major_mm"), 1.854);
}
