/*
 * Checks the unit converter, the parser and writer for inch fractions, and the German messages
 * they throw. error_of captures a thrown message as text, so each refusal is compared word for
 * word. The round trip ties decimal_to_fraction back to fraction_to_decimal.
 */
#include "calc/core/units.hpp"

#include <gtest/gtest.h>

#include "calc/common/errors.hpp"
#include "support/error_of.hpp"

namespace u = werkkalk::units;

using werkkalk::tdata::error_of;

TEST(Units, Convert) {
  // Conversions are exact to double precision: 1 in is 25.4 mm, and 2 thou is 50.8 µm.
  EXPECT_DOUBLE_EQ(u::convert(1, "length", "in", "mm"), 25.4);
  EXPECT_DOUBLE_EQ(u::convert(1000, "speed", "ft_min", "m_min"), 304.8);
  EXPECT_DOUBLE_EQ(u::convert(2, "feed", "thou", "um"), 50.8);
  // An unknown category is named in the message, but an unknown unit within a known category gets
  // one generic text.
  EXPECT_EQ(error_of([] { u::convert(1, "mass", "kg", "g"); }), "Unbekannte Kategorie: 'mass'");
  EXPECT_EQ(error_of([] { u::convert(1, "feed", "ft", "mm"); }), "Unbekannte Einheit für diese Kategorie");
  // units_for keeps the category's own unit order in its dump.
  EXPECT_EQ(u::units_for("speed").dump(), R"j({"m_min":"Meter/min","ft_min":"Fuß/min (SFM)","m_s":"Meter/s"})j");
  EXPECT_EQ(error_of([] { u::units_for("x"); }), "Unbekannte Kategorie: 'x'");
}

TEST(Units, FractionToDecimal) {
  struct Case {
    const char* text;
    double value;
  };
  // Inch marks (" and ″) and surrounding spaces are stripped, and a comma is a decimal mark. Whole
  // parts are summed ("1 2 1/2" is 1+2+0.5 = 3.5). A leading minus negates the sum of the rest:
  // "-1 1/4" is −(1+0.25) = −1.25, and "-1 -1/2" is −(1−0.5) = −0.5.
  const Case cases[] = {
      {"1 1/4\"", 1.25}, {"5/8\u2033", 0.625}, {"5/8 \u2033", 0.625}, {"5/8 \"", 0.625}, {"0,375", 0.375},
      {"-1 1/4", -1.25}, {"-3/4", -0.75},      {" 2 ", 2.0},          {"1  3/8", 1.375}, {"1 2 1/2", 3.5},
      {"-1 -1/2", -0.5}, {"1e1", 10.0},        {"+.5", 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(u::fraction_to_decimal(c.text), c.value) << c.text;
}

TEST(Units, FractionToDecimalRefuses) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Input that is empty after the inch marks are stripped counts as empty. Non-finite tokens are
  // refused, and overflow has its own message. "1/2/3" splits at the first slash, so the rejected
  // denominator text is '2/3'.
  const Case cases[] = {
      {"", "Leere Eingabe"},
      {"\"\u2033 \"", "Leere Eingabe"},
      {"1/0", "Nenner darf nicht 0 sein"},
      {"abc", "Keine gültige Zahl: 'abc'"},
      {"inf", "Keine gültige Zahl: 'inf'"},
      {"nan", "Keine gültige Zahl: 'nan'"},
      {"1 nan/2", "Keine gültige Zahl: 'nan'"},
      {"1e999", "Zahl außerhalb des darstellbaren Bereichs: '1e999'"},
      {"1/2/3", "Keine gültige Zahl: '2/3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { u::fraction_to_decimal(c.text); }), c.message) << c.text;
}

TEST(Units, LongInputRunsWithoutRecursion) {
  std::string text;
  // 200000 whole parts followed by a half; the parts must be summed in a loop, since this many
  // would exhaust the stack if each level recursed.
  for (int i = 0; i < 200000; ++i) text += "1 ";
  text += "1/2";
  EXPECT_DOUBLE_EQ(u::fraction_to_decimal(text), 200000.5);
}

TEST(Units, DecimalToFraction) {
  struct Case {
    double value;
    long long denom;
    const char* text;
  };
  // Values round to the nearest 1/denominator, and the fraction is then reduced. 0.4375 is 28/64 =
  // 7/16. 3.14159·64 = 201.06 rounds to 201/64 = 3 9/64, and at 16 it gives 50/16 = 3 1/8. Exact
  // halves go to even: 0.0078125·64 = 0.5 gives 0, while 1.5 gives 2/64 = 1/32. −0.001 prints as
  // "0", not "-0".
  const Case cases[] = {
      {0.4375, 64, "7/16"}, {1.5, 64, "1 1/2"},     {0.25, 64, "1/4"},      {2.0, 64, "2"},
      {0, 64, "0"},         {-1.25, 64, "-1 1/4"},  {0.999, 64, "1"},       {3.14159, 64, "3 9/64"},
      {3.14159, 16, "3 1/8"}, {0.0078125, 64, "0"}, {1.5 / 64, 64, "1/32"}, {-0.001, 64, "0"},
      {2.6, 1, "3"},        {-2.4, 1, "-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(u::decimal_to_fraction(c.value, c.denom), c.text) << c.value;
  // Only positive powers of two pass; 1 counts as one, since the cases above use it to round to
  // whole numbers.
  for (long long bad : {10LL, 0LL, -4LL, 48LL})
    EXPECT_EQ(error_of([&] { u::decimal_to_fraction(1, bad); }), "max_denom muss eine 2er-Potenz sein (z. B. 16, 32, 64)");
  // Values too large to round into a fraction, and infinity, throw ValueError rather than
  // printing.
  EXPECT_THROW(u::decimal_to_fraction(1e300), werkkalk::ValueError);
  EXPECT_THROW(u::decimal_to_fraction(std::numeric_limits<double>::infinity()), werkkalk::ValueError);
}

TEST(Units, RoundTrip) {
  // Each call uses the default denominator, so every text here has to be exact in 64ths.
  for (const char* t : {"7/16", "1 1/2", "-1 1/4", "3 9/64", "0", "-3/4"})
    EXPECT_EQ(u::decimal_to_fraction(u::fraction_to_decimal(t)), t);
}
