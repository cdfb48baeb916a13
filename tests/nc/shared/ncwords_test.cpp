/*
 * Tests how numbers become NC words: rounding to a given number of places, dropping trailing zeros
 * and the point, explicit signs and integer words.
 */
#include "calc/nc/shared/ncwords.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "calc/nc/shapes/drehkontur.hpp"
#include "calc/nc/writers/postproc.hpp"

namespace w = werkkalk::ncwords;

TEST(NcWords, Word) {
  struct Case {
    double x;
    int places;
    const char* text;
  };
  // For example, -0.0004 at 3 places rounds to zero and prints "0" without a sign, and 12.30 at 4
  // places loses its trailing zero.
  const Case cases[] = {
      {10, 3, "10"},      {2.5, 3, "2.5"},     {0.1234, 3, "0.123"}, {-0.0004, 3, "0"},  {-0.0, 3, "0"},
      {100.0, 3, "100"},  {1.23456, 3, "1.235"}, {2.0004, 3, "2"},   {-2.5, 3, "-2.5"},  {12.30, 4, "12.3"},
      {-5, 4, "-5"},      {0.00015, 4, "0.0001"}, {-0.00004, 4, "0"}, {20 - 2 * (0.6495 * 1.5), 3, "18.052"}, {1e6, 3, "1000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(w::word(c.x, w::Style{c.places}), c.text) << c.x;
  EXPECT_EQ(w::word(NAN, w::Style{3}), "nan");
}

TEST(NcWords, SignedWordsWithDecimals) {
  EXPECT_EQ(w::signed_word(5, 3), "+5");
  EXPECT_EQ(w::signed_word(-12.5, 3), "-12.5");
  // At 3 places both tiny values round to zero and get "+0" whatever their sign.
  EXPECT_EQ(w::signed_word(0.0004, 3), "+0");
  EXPECT_EQ(w::signed_word(-0.0004, 3), "+0");
  // Without a place count, -0.0004 keeps its digits.
  EXPECT_EQ(w::signed_word(-0.0004), "-0.0004");
  // Probing words keep the sign of a tiny negative value but not of negative zero.
  EXPECT_EQ(w::signed_word(-0.00004, w::Style{4, true, false}), "-0");
  EXPECT_EQ(w::signed_word(-0.0, w::Style{4, true, false}), "+0");
  // With the third Style flag a whole number ends in a point, and here the tiny negative gets "+".
  EXPECT_EQ(w::signed_word(-0.00004, w::Style{4, false, true}), "+0.");
  EXPECT_EQ(werkkalk::postproc::_hnum(-0.0001), "+0");
  EXPECT_EQ(werkkalk::drehkontur::_num(-0.0), "0");
}

TEST(NcWords, IntegerWords) {
  EXPECT_EQ(w::int_word(2801.9), "2801");
  // Integer words truncate toward zero; infinity has no integer and throws.
  EXPECT_EQ(w::int_word(-0.5), "0");
  EXPECT_EQ(w::padded_int_word(1, 2), "01");
  EXPECT_EQ(w::padded_int_word(12, 2), "12");
  EXPECT_THROW(w::int_word(INFINITY), std::exception);
}
