// Milling and sawing rules of thumb.
#include <gtest/gtest.h>

#include "calc/core/milling_adv.hpp"
#include "support/calc_cases.hpp"

using namespace werkkalk;
using namespace werkkalk::tdata;

// Where a calculator has a trailing default, the lambda branches on the row's argument count. A
// short row then calls the overload without that argument, so the default itself is exercised
// rather than an explicit value.
TEST(MillingAdv, Cases) {
  run_case_file(
      "core/milling_adv.tsv",
      {{"chip_thinning",
        [](const Args& a) { return milling_adv::chip_thinning(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2)); }},
       {"ball_effective_diameter",
        [](const Args& a) {
          // With three arguments the third is optional (opt_arg) and may still be blank; with two,
          // the two-argument overload runs.
          return a.size() > 2 ? milling_adv::ball_effective_diameter(num_arg(a, 0), num_arg(a, 1), opt_arg(a, 2))
                              : milling_adv::ball_effective_diameter(num_arg(a, 0), num_arg(a, 1));
        }},
       {"runout", [](const Args& a) { return milling_adv::runout(num_arg(a, 0), num_arg(a, 1)); }},
       {"slitting_saw",
        [](const Args& a) {
          // The second slitting saw input is read with int_arg, so the case file must hold a whole
          // number in that column.
          return milling_adv::slitting_saw(num_arg(a, 0), int_arg(a, 1), num_arg(a, 2), num_arg(a, 3));
        }},
       {"spindle_power",
        [](const Args& a) {
          // Spindle power takes four or five numbers; the fifth column picks the longer overload.
          return a.size() > 4
                     ? milling_adv::spindle_power(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3), num_arg(a, 4))
                     : milling_adv::spindle_power(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3));
        }},
       {"gun_drill",
        [](const Args& a) {
          return a.size() > 3 ? milling_adv::gun_drill(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), opt_arg(a, 3))
                              : milling_adv::gun_drill(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2));
        }},
       {"bandsaw_cut_time",
        [](const Args& a) {
          // Bandsaw cut time has no default, so every row must supply all five numbers.
          return milling_adv::bandsaw_cut_time(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), num_arg(a, 3), num_arg(a, 4));
        }},
       {"adaptive_corner_feed", [](const Args& a) {
          return a.size() > 3
                     ? milling_adv::adaptive_corner_feed(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2), a[3].get<bool>())
                     : milling_adv::adaptive_corner_feed(num_arg(a, 0), num_arg(a, 1), num_arg(a, 2));
        }}});
}
