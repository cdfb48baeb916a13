/*
 * Checks the numeric helpers of the calculation layer against fixed cases, a reference table and
 * random values: text forms (repr, %g, fixed, signed and integer), rounding to decimal places, and
 * checked conversion to 64-bit integers. Both rounding helpers decide on the decimal value the
 * double truly holds, not on its short text. round_to breaks exact ties toward the even digit,
 * while round_half_away breaks them away from zero. The random test builds its expectation from
 * fmt's fixed text parsed back, so round_to must match it bit for bit, zero sign included.
 */
#include "calc/common/numbers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "calc/common/errors.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;

namespace {

// Reads hexadecimal text as the raw bit pattern of a double, so each reference row names its value
// exactly, with no decimal parsing in between.
double from_bits(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }

}  // namespace

// Each reference row: exact bits, repr, %g, and round(x, 0..4) as repr.
TEST(Numbers, ReferenceVectors) {
  const auto rows = tdata::read_tsv("vectors/numbers.tsv");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& row : rows) {
    const double x = from_bits(row[0]);
    // Failures inside the row loop are labelled with the row's repr text.
    SCOPED_TRACE(row[1]);
    EXPECT_EQ(num::fmt_repr(x), row[1]);
    EXPECT_EQ(num::fmt_g(x), row[2]);
    // Stops at four places or at the row's last column, whichever comes first; an empty cell skips
    // just that place, so rows may carry fewer rounding columns.
    for (int places = 0; places <= 4 && 3 + places < static_cast<int>(row.size()); ++places) {
      if (row[3 + static_cast<std::size_t>(places)].empty()) continue;
      EXPECT_EQ(num::fmt_repr(num::round_to(x, places)), row[3 + static_cast<std::size_t>(places)])
          << "places " << places;
    }
  }
}

TEST(Numbers, RoundingHardCases) {
  struct Case {
    double x;
    int places;
    double expected;
  };
  // Negative places round to tens: 1234.5 at -1 gives 1230. -0.001 at two places becomes -0.0,
  // keeping its sign.
  const Case cases[] = {
      {2.675, 2, 2.67}, {6.25, 1, 6.2}, {0.125, 2, 0.12}, {2.0005, 3, 2.001},
      {-2.5, 0, -2.0},  {1e16, 2, 1e16}, {-0.001, 2, -0.0}, {1234.5, -1, 1230.0},
      // From 2^52 on a double is whole: unchanged at any number of decimals.
      {1e300, 4, 1e300}, {-0x1p60, 4, -0x1p60}, {0x1p52 + 1, 0, 0x1p52 + 1}, {0x1p52 - 0.5, 0, 0x1p52},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num::round_to(c.x, c.places), c.expected) << c.x << " @" << c.places;
  }
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit checks the sign; NaN never compares equal,
  // so isnan checks it.
  EXPECT_TRUE(std::signbit(num::round_to(-0.0, 2)));
  EXPECT_TRUE(std::isnan(num::round_to(std::nan(""), 2)));
  EXPECT_EQ(num::round_to(INFINITY, 2), INFINITY);
}

TEST(Numbers, RoundingAgreesWithTheDecimalText) {
  // The text of the exact binary value, rounded by fmt, parsed back: what round_to must give
  // on every path. Values near decimal halves (k.5 · 10^-places, a few ulps either way) decide
  // the hard side; spread values of every size the easy one.
  const auto by_text = [](double x, int places) {
    // fmt writes the stored double's decimal value rounded to places digits, and from_chars reads
    // that text back as the nearest double.
    const std::string t = fmt::format("{:.{}f}", x, places);
    double r = 0;
    std::from_chars(t.data(), t.data() + t.size(), r);
    // Gives the result x's sign, so a negative value that rounds to zero is expected as -0.0.
    return std::copysign(r, x);
  };
  std::mt19937_64 rng(20261214);
  std::uniform_int_distribution<std::int64_t> digits(-2'000'000'000, 2'000'000'000);
  std::uniform_int_distribution<int> exponent(-12, 18), ulps(-3, 3), places_of(0, 9);
  for (int k = 0; k < 400'000; ++k) {
    const int places = places_of(rng);
    // An odd multiple of half a unit in the last place: digit value 12 at one place gives 12.5/10
    // = 1.25, a decimal tie before the nudging below.
    double x = (static_cast<double>(digits(rng)) + 0.5) / std::pow(10.0, places);
    // Each step moves x one ulp toward the sign of u and brings u one closer to zero, so u = -2
    // takes two steps down.
    for (int u = ulps(rng); u != 0; u += u > 0 ? -1 : 1) x = std::nextafter(x, u > 0 ? INFINITY : -INFINITY);
    // Odd rounds replace the near-tie value with one of widely varied size, keeping the same
    // places.
    if (k % 2) x = static_cast<double>(digits(rng)) * std::pow(10.0, exponent(rng)) / 3.0;
    // Bits are compared, not values, so a zero of the wrong sign fails; ASSERT stops at the first
    // mismatch.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(num::round_to(x, places)), std::bit_cast<std::uint64_t>(by_text(x, places)))
        << fmt::format("{:.17g}", x) << " @" << places;
  }
}

TEST(Numbers, RoundHalfAwayDecidesOnTheStoredValue) {
  struct Case {
    double x;
    int places;
    double expected;
  };
  // 0.125 is stored exactly, so its tie goes away from zero to 0.13; 2.675 and 9.995 lie below
  // their ties and round down.
  const Case cases[] = {
      {2.5, 0, 3.0},   {-2.5, 0, -3.0}, {0.125, 2, 0.13}, {-0.125, 2, -0.13},
      {2.675, 2, 2.67},  // stored just below the tie
      {9.995, 2, 9.99}, {0.5, 0, 1.0}, {99.5, 0, 100.0}, {1.0, 1, 1.0}, {-1.5, 0, -2.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num::round_half_away(c.x, c.places), c.expected) << c.x << " @" << c.places;
  }
}

TEST(Numbers, TextForms) {
  struct Case {
    double x;
    const char* g;
    const char* repr;
  };
  // fmt_repr writes 1e15 in full with ".0" but switches to exponent form at 1e16; fmt_g keeps six
  // significant digits, so 123456.5 shows as 123456. Neither form shows a sign on NaN.
  const Case cases[] = {
      {1e15, "1e+15", "1000000000000000.0"},
      {1e16, "1e+16", "1e+16"},
      {0.0001, "0.0001", "0.0001"},
      {1e-05, "1e-05", "1e-05"},
      {-0.0, "-0", "-0.0"},
      {std::nan(""), "nan", "nan"},
      {-std::nan(""), "nan", "nan"},
      {INFINITY, "inf", "inf"},
      {-INFINITY, "-inf", "-inf"},
      {123456.5, "123456", "123456.5"},
      {1e22, "1e+22", "1e+22"},
      {1.5e-7, "1.5e-07", "1.5e-07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(num::fmt_g(c.x), c.g);
    EXPECT_EQ(num::fmt_repr(c.x), c.repr);
  }
  // Around the short form of values of at most four places.
  const std::pair<double, const char*> reprs[] = {
      {0.1 + 0.2, "0.30000000000000004"}, {1.0 / 3.0, "0.3333333333333333"}, {-0.0001, "-0.0001"},
      {0.00015, "0.00015"},  {2.675, "2.675"},  {-12.5, "-12.5"},  {7.0, "7.0"},  {999999999.9999, "999999999.9999"},
      {1e9, "1000000000.0"}, {-1e9 - 0.5, "-1000000000.5"},
  };
  for (const auto& [x, repr] : reprs) EXPECT_EQ(num::fmt_repr(x), repr);
  // Fixed text also rounds the stored value: 2.675 lies below the tie, so two places give 2.67.
  EXPECT_EQ(num::fmt_fixed(2.675, 2), "2.67");
  EXPECT_EQ(num::fmt_fixed(-0.0, 2), "-0.00");
  EXPECT_EQ(num::fmt_fixed(std::nan(""), 2), "nan");
  // Signed forms put "+" before zero and positive values.
  EXPECT_EQ(num::fmt_signed_g(0.0), "+0");
  EXPECT_EQ(num::fmt_signed_g(1.5), "+1.5");
  EXPECT_EQ(num::fmt_signed_g(-2.0), "-2");
  EXPECT_EQ(num::fmt_signed_fixed(0.0, 3), "+0.000");
  EXPECT_EQ(num::fmt_signed_fixed(-1.25, 3), "-1.250");
  EXPECT_EQ(num::fmt_int(-42), "-42");
}

TEST(Numbers, CheckedConversions) {
  EXPECT_EQ(num::trunc_int(-2.7), -2);
  EXPECT_EQ(num::floor_int(-2.2), -3);
  EXPECT_EQ(num::ceil_int(2.2), 3);
  // round_int breaks ties toward the even integer: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0.
  EXPECT_EQ(num::round_int(2.5), 2);
  EXPECT_EQ(num::round_int(3.5), 4);
  EXPECT_EQ(num::round_int(-0.5), 0);
  // -2^63 is exactly the int64 minimum, so it converts without error.
  EXPECT_EQ(num::trunc_int(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());

  // 2^63 is one past the int64 maximum, and 1e308 / 1e-3 overflows to infinity; all four
  // conversions must throw on each.
  const double bad[] = {1e300, -1e300, 9223372036854775808.0, std::nan(""), INFINITY, -INFINITY,
                        1e308 / 1e-3};
  for (double x : bad) {
    EXPECT_THROW(num::trunc_int(x), ValueError) << x;
    EXPECT_THROW(num::ceil_int(x), ValueError) << x;
    EXPECT_THROW(num::floor_int(x), ValueError) << x;
    EXPECT_THROW(num::round_int(x), ValueError) << x;
  }
  try {
    // A second argument replaces the error text; FAIL marks the test failed if no exception comes.
    num::ceil_int(1e300, "Zu viele Zustellungen.");
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Zu viele Zustellungen.");
  }
}
