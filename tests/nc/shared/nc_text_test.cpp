/*
 * Tests the text helpers for NC programs. Line splitting is checked against a table of Python
 * splitlines results. Also covered are comment removal, Unicode-aware stripping and upper-casing,
 * correctly rounded decimal parsing and integer text.
 */
#include "calc/nc/shared/nc_text.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "support/tsv.hpp"

using namespace werkkalk;

TEST(NcText, SplitLinesMatchesPythonSplitlines) {
  // Each row holds a Python string literal in column 0 and the expected list in column 1;
  // py_literal reads the literal starting at pos.
  for (const auto& row : tdata::read_tsv("vectors/splitlines.tsv")) {
    std::size_t pos = 0;
    const std::string input = tdata::py_literal(row[0], pos);
    const auto views = nc_text::split_lines(input);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), tdata::py_list(row[1])) << row[0];
  }
}

TEST(NcText, SplitLfKeepsTheLastEmptyLine) {
  using V = std::vector<std::string_view>;
  // An empty input still yields one empty line, and a trailing LF adds an empty last line.
  EXPECT_EQ(nc_text::split_lf(""), V{""});
  EXPECT_EQ(nc_text::split_lf("a\r\nb\rc\n"), (V{"a", "b", "c", ""}));
  EXPECT_EQ(nc_text::split_lf("a\x0b" "b"), V{"a\x0b" "b"});  // only LF and CR cut here
}

TEST(NcText, CommentsStripAndUpper) {
  std::string buf, ubuf;
  // A parenthesised comment goes with its contents, even a ';' inside it, and a ';' outside cuts
  // the rest; the spaces on both sides stay, leaving two.
  EXPECT_EQ(nc_text::drop_comments("G1 X1 (A;B) Y2 ; rest", buf), "G1 X1  Y2 ");
  // The third argument replaces each removed comment, so "X1(c)0" does not fuse into "X10".
  EXPECT_EQ(nc_text::drop_comments("X1(c)0", buf, " "), "X1 0");
  // An unclosed parenthesis is left in the text.
  EXPECT_EQ(nc_text::drop_comments("G1 (offen", buf), "G1 (offen");
  EXPECT_EQ(nc_text::strip("\u00a0 G1\u3000\t"), "G1");
  EXPECT_EQ(nc_text::strip(" \xff "), "\xff");  // a broken byte is kept, not eaten
  EXPECT_EQ(nc_text::upper("g1 x10", ubuf), "G1 X10");
  EXPECT_EQ(nc_text::upper("ſ10 ß", ubuf), "S10 SS");  // Python upper-cases these to ASCII letters
}

TEST(NcText, DecimalValueIsCorrectlyRounded) {
  const std::pair<const char*, double> cases[] = {
      {"10", 10.0},     {"-2.", -2.0},  {"+.5", 0.5},        {"0.1", 0.1},
      {"2.675", 2.675}, {"-0", -0.0},   {"123456789012345678901", 123456789012345678901.0},
      {"0.000000000000000000000001", 1e-24},
  };
  for (const auto& [text, want] : cases) {
    const auto v = nc_text::decimal_value(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(*v, want) << text;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked apart.
    EXPECT_EQ(std::signbit(*v), std::signbit(want)) << text;
  }
  // A 401-digit number is beyond the range of a double, so no value is returned.
  EXPECT_FALSE(nc_text::decimal_value("1" + std::string(400, '0')));
  EXPECT_EQ(nc_text::int_text(1e20), "100000000000000000000");
  // The value is truncated toward zero and prints "0", not "-0".
  EXPECT_EQ(nc_text::int_text(-0.5), "0");
}
