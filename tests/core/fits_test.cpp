/*
 * Tests the ISO 286 fit calculator and the true-position check, mostly by comparing `dump()` text
 * exactly, so number formatting (`40.0` against `40`, no `-0`) is pinned along with the values.
 * `fits::fit` combines a hole zone and a shaft zone into one Result with deviations, limits,
 * clearances and a fit kind. `fits::deviations` gives a single zone's upper and lower deviation
 * and IT width in µm, and `fits::fit_svg` draws a finished fit Result. The error tests pin which
 * check fails first when several inputs are bad. `position::evaluate` compares twice the centre
 * offset with the stated tolerance, plus any bonus from the actual size.
 */
#include "calc/core/fits.hpp"
#include "calc/core/position.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"
#include "support/svg_probe.hpp"

using namespace werkkalk;
using tdata::error_of;


// Worked numbers for H7/g6 at 40 mm: max_clearance = hole_upper − shaft_lower = 25 − (−25) = 50,
// and min_clearance = hole_lower − shaft_upper = 0 − (−9) = 9.
TEST(Fits, FitExamples) {
  struct Case {
    double nominal;
    const char *hole, *shaft;
    int hg, sg;
    const char* expect;
  };
  const Case cases[] = {
      {40, "H", "g", 7, 6,
       R"({"nominal":40.0,"hole":"H7","shaft":"g6","hole_upper":25,"hole_lower":0,"shaft_upper":-9,"shaft_lower":-25,)"
       R"("hole_max":40.025,"hole_min":40.0,"shaft_max":39.991,"shaft_min":39.975,"max_clearance":50,"min_clearance":9,)"
       R"("kind":"Spielpassung","notes":"ISO 286, Abmaße in µm. v1: Lagen d–n / D–N. Richtwerte."})"},
  };
  // The whole object is compared as text, so key order and every value's formatting must match.
  for (const auto& c : cases) EXPECT_EQ(fits::fit(c.nominal, c.hole, c.hg, c.shaft, c.sg).dump(), c.expect);

  struct Kind {
    const char *hole, *shaft;
    int hg, sg;
    double nominal;
    const char* max_cl;
    const char* min_cl;
    const char* kind;
  };
  // In these rows the kind follows the signs of the clearances: min ≥ 0 gives Spielpassung, both
  // negative gives Presspassung, and mixed signs give Übergangspassung.
  const Kind kinds[] = {
      {"H", "h", 7, 6, 40, "41", "0", "Spielpassung"},
      {"H", "k", 7, 6, 40, "23", "-18", "Übergangspassung"},
      {"N", "n", 7, 6, 40, "-25", "-66", "Presspassung"},
      {"H", "js", 7, 6, 25, "27.5", "-6.5", "Übergangspassung"},
      {"h", "G", 7, 6, 40, "50", "9", "Spielpassung"},  // letters in either case
  };
  for (const auto& k : kinds) {
    const auto r = fits::fit(k.nominal, k.hole, k.hg, k.shaft, k.sg);
    EXPECT_EQ(r["max_clearance"].dump(), k.max_cl) << k.hole << k.shaft;
    EXPECT_EQ(r["min_clearance"].dump(), k.min_cl) << k.hole << k.shaft;
    EXPECT_EQ(r["kind"], k.kind);
  }
  // js is symmetric: IT6 at 25 mm is 13 µm, so the shaft runs ±6.5, and the H7/js6 row above gets
  // 21 + 6.5 = 27.5 and 0 − 6.5 = −6.5.
  EXPECT_EQ(fits::fit(25, "H", 7, "js", 6)["shaft_upper"].dump(), "6.5");
  // A letter is normalised by its role rather than its case: the hole comes out as "H7" and the
  // shaft as "g6".
  EXPECT_EQ(fits::fit(40, "h", 7, "G", 6)["shaft"], "g6");
  EXPECT_EQ(fits::fit(40, "h", 7, "G", 6)["hole"], "H7");
}

// Every row keeps it = upper − lower, e.g. K7 at 40 mm: 7 − (−18) = 25.
TEST(Fits, DeviationTable) {
  struct Case {
    double nominal;
    const char* letter;
    int grade;
    const char* kind;
    const char* expect;  // upper, lower, it
  };
  const Case cases[] = {
      {40, "K", 7, "hole", R"({"upper":7,"lower":-18,"it":25})"},
      {40, "K", 8, "hole", R"({"upper":12,"lower":-27,"it":39})"},
      {40, "N", 7, "hole", R"({"upper":-8,"lower":-33,"it":25})"},
      {40, "N", 9, "hole", R"({"upper":0,"lower":-62,"it":62})"},
      {15, "N", 9, "hole", R"({"upper":0,"lower":-43,"it":43})"},
      {2, "K", 7, "hole", R"({"upper":0,"lower":-10,"it":10})"},
      {2, "N", 7, "hole", R"({"upper":-4,"lower":-14,"it":10})"},
      {2, "N", 9, "hole", R"({"upper":-4,"lower":-29,"it":25})"},
      {40, "K", 9, "hole", R"({"upper":0,"lower":-62,"it":62})"},
      // ES rounds half away from zero: −0.5 → −1; −0.2 → 0, never "-0".
      {5, "K", 2, "hole", R"({"upper":-1,"lower":-2.5,"it":1.5})"},
      {15, "K", 2, "hole", R"({"upper":0,"lower":-2,"it":2})"},
      {5, "js", 3, "shaft", R"({"upper":1.2,"lower":-1.2,"it":2.5})"},
      {2, "JS", 1, "hole", R"({"upper":0.4,"lower":-0.4,"it":0.8})"},
      {3, "h", 7, "shaft", R"({"upper":0,"lower":-10,"it":10})"},
      {3.0001, "h", 7, "shaft", R"({"upper":0,"lower":-12,"it":12})"},
      {500, "h", 7, "shaft", R"({"upper":0,"lower":-63,"it":63})"},
      {40, "k", 8, "shaft", R"({"upper":39,"lower":0,"it":39})"},  // k outside grades 4..7: ei 0
      {40, "k", 6, "other", R"({"upper":18,"lower":2,"it":16})"},
      {40, "D", 9, "hole", R"({"upper":142,"lower":80,"it":62})"},
  };
  // The 3 against 3.0001 rows show that a size range includes its upper bound: 3 mm still gets IT7
  // = 10, just above gets 12, and 500 is still served.
  for (const auto& c : cases) {
    EXPECT_EQ(fits::deviations(c.nominal, c.letter, c.grade, c.kind).dump(), c.expect)
        << c.nominal << " " << c.letter << c.grade;
  }
}

// The order is grade, then size, then letter. 600 mm with p17 reports the grade, 600 mm with p7
// reports the size, and only 40 mm with p7 reaches the letter. A call without a kind is treated as
// a shaft. fit checks the hole letter before the shaft letter. NaN gets its own message because it
// fails neither the > 0 test nor the upper limit.
TEST(Fits, ChecksGradeThenSizeThenLetter) {
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { fits::deviations(600, "p", 17); }, "Grad muss IT1..IT16 sein"},
      {[] { fits::deviations(40, "K", 1, "hole"); }, "Grad muss IT1..IT16 sein"},
      {[] { fits::deviations(2, "N", 1, "hole"); }, "Grad muss IT1..IT16 sein"},
      {[] { fits::deviations(600, "p", 7); }, "Nur Nennmaße bis 500 mm"},
      {[] { fits::deviations(500.1, "h", 7); }, "Nur Nennmaße bis 500 mm"},
      {[] { fits::deviations(0, "p", 7); }, "Nennmaß muss > 0 sein"},
      {[] { fits::deviations(NAN, "h", 7); }, "Nennmaß außerhalb des Bereichs"},
      {[] { fits::deviations(40, "p", 7); }, "Wellenlage 'p' in v1 nicht abgedeckt"},
      {[] { fits::deviations(40, "M", 7, "hole"); }, "Bohrungslage 'M' in v1 nicht abgedeckt"},
      {[] { fits::fit(40, "M", 7, "p", 6); }, "Bohrungslage 'M' in v1 nicht abgedeckt"},
      {[] { fits::fit(40, "H", 7, "p", 6); }, "Wellenlage 'p' in v1 nicht abgedeckt"},
  };
  for (const auto& [f, msg] : cases) EXPECT_EQ(error_of(f), msg);
}

TEST(Fits, DrawingLabelsTheBars) {
  // N7/h6: the hole spans −8 … −33 and the shaft spans 0 … −16. The shaft's zero upper deviation
  // is written "+0".
  const auto s = fits::fit_svg(fits::fit(40, "N", 7, "h", 6));
  const auto t = tsvg::texts(s);
  EXPECT_EQ(t, (std::vector<std::string>{"Ø 40", "Übergangspassung", "0", "-8", "-33", "Bohrung", "+0", "-16", "Welle"}));
  const auto rects = tsvg::of_tag(s, "rect");
  ASSERT_EQ(rects.size(), 2u);
  // Scale 90/33 px per µm: the hole bar spans −8 … −33.
  EXPECT_EQ(rects[0].attr("height"), "68.2");
  EXPECT_NEAR(rects[0].num("y"), 100 + 8 * 90.0 / 33, 1e-9);
  EXPECT_EQ(rects[1].attr("y"), "100.0");
  // A zero nominal size or a result without keys yields no drawing at all.
  Result empty = fits::fit(40, "H", 7, "g", 6);
  empty["nominal"] = 0;
  EXPECT_EQ(fits::fit_svg(empty), "");
  EXPECT_EQ(fits::fit_svg(Result::object()), "");
}

// 2·hypot(0.03, 0.04) = 0.1 equals the stated tolerance and still counts as within.
TEST(Position, Examples) {
  EXPECT_EQ(position::evaluate(0.03, 0.04, 0.1).dump(),
            R"({"true_position":0.1,"stated_tol":0.1,"bonus":0.0,"allowed_tol":0.1,"within_tolerance":true})");
  // Internal feature with actual 10.05 against 10.0: bonus 0.05, so allowed = 0.05 + 0.05 = 0.1.
  const auto bore = position::evaluate(0.03, 0.04, 0.05, 10.05, 10.0);
  EXPECT_EQ(bore["bonus"], 0.05);
  EXPECT_EQ(bore["allowed_tol"], 0.1);
  EXPECT_TRUE(bore["within_tolerance"]);
  // An internal feature below the reference size gets no bonus, while an external one gets 10.0 −
  // 9.98 = 0.02.
  EXPECT_EQ(position::evaluate(0.03, 0.04, 0.05, 9.98, 10.0)["bonus"], 0.0);
  EXPECT_EQ(position::evaluate(0.03, 0.04, 0.05, 9.98, 10.0, "external")["bonus"], 0.02);
  EXPECT_FALSE(position::evaluate(0.03, 0.04, 0.05)["within_tolerance"]);
  // The feature name is only checked when both sizes are given; with one missing, "x" passes.
  EXPECT_EQ(error_of([] { position::evaluate(0, 0, 0.1, 10.0, 10.0, "x"); }),
            "feature muss 'internal' oder 'external' sein");
  EXPECT_NO_THROW(position::evaluate(0, 0, 0.1, std::nullopt, 10.0, "x"));
  // Squaring 1e300 would overflow, so the result must equal the hypot-based value.
  EXPECT_EQ(position::true_position(1e300, 1e300), 2 * std::hypot(1e300, 1e300));
}
