#include "calc/nc/gcode_words.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace werkkalk;

namespace {

using gcode_words::Grammar;

// The words as "letter:number" (value "?" when out of range), separated by blanks.
std::string read(std::string_view line, Grammar grammar) {
  std::string out;
  for (const auto& w : gcode_words::words_of(line, grammar)) {
    if (!out.empty()) out += ' ';
    out += w.letter;
    out += ':';
    out += w.value ? std::string(w.number) : "?";
  }
  return out;
}

}  // namespace

// One reader, a grammar per tool: what each reads of the same line. Every one reads "X.5" as 0.5
// and "X10." as 10; they differ only in what may stand between letter and number, and in
// whether the line comes upper-cased.
TEST(GcodeWords, WhatEachGrammarReads) {
  const std::string huge = "X" + std::string(400, '9');
  const struct {
    std::string line;
    const char* backplot;
    const char* cycle_time;
    const char* check;
    const char* explainer;
  } cases[] = {
      {"G1 X10 Y-2.5 F800", "G:1 X:10 Y:-2.5 F:800", "G:1 X:10 Y:-2.5 F:800", "G:1 X:10 Y:-2.5 F:800",
       "G:1 X:10 Y:-2.5 F:800"},
      {"X.5 Z-.25 Y+3", "X:.5 Z:-.25 Y:+3", "X:.5 Z:-.25 Y:+3", "X:.5 Z:-.25 Y:+3", "X:.5 Z:-.25 Y:+3"},
      {"X10. Y0.", "X:10. Y:0.", "X:10. Y:0.", "X:10. Y:0.", "X:10. Y:0."},  // the point belongs to the number
      {"X 10", "", "", "X:10", "X:10"},                     // a blank between letter and number
      {"X = 4", "", "", "", ""},                            // but none after the "="
      {"X=40 Z=-2", "X:40 Z:-2", "", "X:40 Z:-2", ""},      // SINUMERIK's assignment
      {"X- 5 X.", "", "", "", ""},                          // a sign or a point alone is no number
      {"x5 ä7 G01", "X:5 G:01", "G:01", "G:01", "X:5 G:01"},  // lower case where the line is not upper-cased
      {"X1.2.3", "X:1.2", "X:1.2", "X:1.2", "X:1.2"},       // the rest is no word
      {"GX1", "X:1", "X:1", "X:1", "X:1"},                  // a letter without a number starts none
      {huge + " Y1", "X:? Y:1", "X:? Y:1", "X:? Y:1", "X:? Y:1"},  // past the double range: no value, still a word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.line, gcode_words::BACKPLOT), c.backplot) << c.line;
    EXPECT_EQ(read(c.line, gcode_words::CYCLE_TIME), c.cycle_time) << c.line;
    EXPECT_EQ(read(c.line, gcode_words::CHECK), c.check) << c.line;
    EXPECT_EQ(read(c.line, gcode_words::EXPLAINER), c.explainer) << c.line;
  }
  EXPECT_EQ(read("X\xc2\xa0" "10 Y\t2", gcode_words::EXPLAINER), "X:10 Y:2");  // Unicode white space
  EXPECT_DOUBLE_EQ(*gcode_words::words_of("Z-.25", gcode_words::BACKPLOT)[0].value, -0.25);
}

// The check reports what lies between the words, so every word must know its place.
TEST(GcodeWords, WordsKnowWhereTheyStand) {
  const auto words = gcode_words::words_of("N10 X =5.  Y-2", gcode_words::CHECK);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1].start, 4u);
  EXPECT_EQ(words[1].end, 9u);
  EXPECT_EQ(words[1].number, "5.");
  EXPECT_EQ(words[2].start, 11u);
  EXPECT_EQ(words[2].end, 14u);
  EXPECT_DOUBLE_EQ(*words[2].value, -2.0);
}

// A reader that reads the plain line first stops at a comment or a byte outside ASCII.
TEST(GcodeWords, StopsWhereTheLineNeedsCleaning) {
  for (const char* line : {"G1 X1 (A)", "G1 X1 ; A", "G1 X1 \xc3\x84"}) {
    gcode_words::WordReader r(line, gcode_words::BACKPLOT, true);
    gcode_words::Word w{};
    int n = 0;
    while (r.next(w)) ++n;
    EXPECT_EQ(n, 2) << line;
    EXPECT_TRUE(r.stopped()) << line;
  }
  gcode_words::WordReader plain("G1 X1", gcode_words::BACKPLOT, true);
  gcode_words::Word w{};
  while (plain.next(w)) {
  }
  EXPECT_FALSE(plain.stopped());
}
