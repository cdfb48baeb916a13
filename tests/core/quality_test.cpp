// Surface finish, process capability and thermal expansion.
#include <gtest/gtest.h>

#include "calc/core/spc.hpp"
#include "calc/core/surface.hpp"
#include "calc/core/thermal.hpp"
#include "support/calc_cases.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

namespace {

// Reads argument i as a JSON array of numbers; at() throws when the row has fewer arguments.
std::vector<double> list_arg(const Args& a, std::size_t i) { return a.at(i).get<std::vector<double>>(); }

// Turns a missing argument into nullopt, so a row can leave the thermal material out instead of
// passing a string.
std::optional<std::string> opt_str(const Args& a, std::size_t i) {
  if (!has_arg(a, i)) return std::nullopt;
  return str_arg(a, i);
}

}  // namespace

// Wrapping the scalar returns in Result gives every lambda in the map the same return type.
TEST(Surface, Cases) {
  run_case_file(
      "core/surface.tsv",
      {{"ra_from_feed_turning",
        [](const Args& a) { return Result(surface::ra_from_feed_turning(num_arg(a, 0), num_arg(a, 1))); }},
       {"rz_from_feed_turning",
        [](const Args& a) { return Result(surface::rz_from_feed_turning(num_arg(a, 0), num_arg(a, 1))); }},
       {"feed_from_ra_turning",
        [](const Args& a) { return Result(surface::feed_from_ra_turning(num_arg(a, 0), num_arg(a, 1))); }},
       {"scallop_from_stepover",
        [](const Args& a) { return Result(surface::scallop_from_stepover(num_arg(a, 0), num_arg(a, 1))); }},
       {"stepover_from_scallop",
        [](const Args& a) { return Result(surface::stepover_from_scallop(num_arg(a, 0), num_arg(a, 1))); }},
       {"full_roughness_conversion",
        [](const Args& a) {
          // Every branch returns the same type, which the lambda's single deduced return type
          // requires; the one- and two-argument forms fall back to the function's defaults.
          if (a.size() > 2) return surface::full_roughness_conversion(num_arg(a, 0), str_arg(a, 1), str_arg(a, 2));
          if (a.size() > 1) return surface::full_roughness_conversion(num_arg(a, 0), str_arg(a, 1));
          return surface::full_roughness_conversion(num_arg(a, 0));
        }},
       {"ra_to_n_grade", [](const Args& a) { return Result(surface::ra_to_n_grade(num_arg(a, 0))); }}});
}

TEST(Surface, GradeTableInOrder) {
  // The table runs from N1 to N12, so a grade's index is its number minus one; for example, index
  // 8 is N9.
  const auto& grades = surface::ISO_N_GRADES();
  ASSERT_EQ(grades.size(), 12u);
  EXPECT_EQ(grades.front(), (std::pair<std::string, double>{"N1", 0.025}));
  EXPECT_EQ(grades[8], (std::pair<std::string, double>{"N9", 6.3}));
  EXPECT_EQ(grades.back(), (std::pair<std::string, double>{"N12", 50.0}));
}

TEST(Spc, Cases) {
  run_case_file("core/spc.tsv",
                {{"analyze", [](const Args& a) { return spc::analyze(list_arg(a, 0), opt_arg(a, 1), opt_arg(a, 2)); }},
                 {"histogram", [](const Args& a) {
                    // Without a second column, histogram uses its own default bin count.
                    return a.size() > 1 ? spc::histogram(list_arg(a, 0), int_arg(a, 1)) : spc::histogram(list_arg(a, 0));
                  }}});
}

TEST(Spc, ParseValues) {
  const std::pair<std::string, std::vector<double>> cases[] = {
      {"30,01 30,02; 29,98\n30.00, 30.03 abc", {30.01, 30.02, 29.98, 30.0, 30.03}},
      {"inf nan Infinity -inf NaN 1e999 5", {5}},
      {",5 7,; ;;  -2.5e-3\t+4", {5, 7, -0.0025, 4}},
      {"1.000,5 1,2,3 . - e5 5e 1.e2 .5", {100, 0.5}},
      {"", {}},
      {" \u00a0 ; \u3000", {}},
      {"12\u00a013", {12, 13}},           // no-break space separates
      {"\u0661\u0662,5", {12.5}},         // Arabic-Indic digits
      {"3;4;;5", {3, 4, 5}},
  };
  // The cases show how parse_values reads text. Comma and dot both serve as decimal marks ("30,01"
  // is 30.01), but a leading or trailing comma just separates (",5 7," gives 5 and 7). Spaces,
  // semicolons, tabs, newlines, no-break and ideographic spaces all split tokens. Non-finite or
  // overflowing tokens such as inf, nan and 1e999 are dropped. Malformed tokens such as "1.000,5",
  // "1,2,3", "5e" and "e5" are skipped, while "1.e2" reads as 100.
  for (const auto& [text, want] : cases) EXPECT_EQ(spc::parse_values(text), want) << text;
}

TEST(Thermal, Cases) {
  run_case_file("core/thermal.tsv",
                {{"compute",
                  [](const Args& a) { return thermal::compute(opt_arg(a, 0), num_arg(a, 1), opt_arg(a, 2), opt_str(a, 3)); }},
                 {"delta_length",
                  [](const Args& a) { return thermal::delta_length(opt_arg(a, 0), num_arg(a, 1), num_arg(a, 2)); }}});
}

TEST(Thermal, MaterialsInTableOrder) {
  // materials() lists names in the same order as ALPHA, so index 12 in both refers to POM
  // (Delrin).
  const auto names = thermal::materials();
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names.front(), "Stahl (unlegiert)");
  EXPECT_EQ(names[4], "Aluminium");
  EXPECT_EQ(names.back(), "PVC");
  EXPECT_EQ(thermal::ALPHA()[12], (std::pair<std::string, double>{"POM (Delrin)", 110.0}));
}
