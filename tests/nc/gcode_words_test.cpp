#include "calc/nc/gcode_words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "calc/nc/gcode_lint.hpp"
#include "calc/nc/gcode_parser.hpp"
#include "calc/nc/nc_assist.hpp"
#include "calc/nc/nc_time.hpp"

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

namespace {

using Read = std::optional<double>;

// Where the backplot sends X from X0 Y0 Z0 with the block "G1 <form>".
Read backplot_x(const std::string& form) {
  const auto r = gcode_parser::parse("G17 G0 X0 Y0 Z0\nG1 " + form + " F100");
  for (const auto& s : r.segments)
    if (s.line == 2) return s.x2;
  return std::nullopt;
}

// How far the cycle time moves the tool from X0 with the block "G1 <form>".
Read cycle_time_x(const std::string& form) {
  const auto t = nc_time::estimate("G94 G0 X0 Y0 Z0\nG1 " + form + " F100");
  return t.cut_mm > 0 ? Read(t.cut_mm) : std::nullopt;
}

// Whether the check reads the block "G1 <form>" whole, with nothing left it cannot read.
bool check_reads(const std::string& form) {
  for (const auto& d : gcode_lint::lint("G94 G1 " + form + " F100"))
    if (d.msg.rfind("Unlesbare Zeichen", 0) == 0) return false;
  return true;
}

// The X value the explainer shows for the block "G1 <form>".
Read explainer_x(const std::string& form) {
  const Result e = nc_assist::explain("G1 " + form, 1);
  for (const auto& w : e["words"])
    if (w["addr"] == "X") return std::stod(w["value"].get<std::string>());
  return std::nullopt;
}

}  // namespace

// The forms of an X word each tool reads, through the tools themselves: every one reads "X.5"
// as 0.5, the forms a control punches; blanks and SINUMERIK's "=" only where the tool needs them.
TEST(GcodeWords, WhatEachToolReads) {
  const Read none;
  const struct {
    const char* form;
    Read backplot, cycle_time;
    bool check;
    Read explainer;
  } cases[] = {
      {"X10", 10.0, 10.0, true, 10.0},
      {"X10.", 10.0, 10.0, true, 10.0},
      {"X.5", 0.5, 0.5, true, 0.5},
      {"X-.5", -0.5, 0.5, true, -0.5},  // the cycle time answers the distance
      {"x.5", 0.5, 0.5, true, 0.5},
      {"X 10", none, none, true, 10.0},
      {"X=10", 10.0, none, true, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backplot_x(c.form), c.backplot) << c.form;
    EXPECT_EQ(cycle_time_x(c.form), c.cycle_time) << c.form;
    EXPECT_EQ(check_reads(c.form), c.check) << c.form;
    EXPECT_EQ(explainer_x(c.form), c.explainer) << c.form;
  }
}
