/*
 * Tests that `LineSplitter` cuts a byte stream into lines. `feed` returns the lines completed so
 * far, each keeping its own end. `finish` returns whatever is left without an end.
 */
#include "platform/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using werkkalk::desktop::LineSplitter;

// Each case: the reads in arrival order, then the lines they give including the stream's end.
TEST(LineSplitter, LineEndsStayWithTheirLines) {
  struct Case {
    const char* note;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  };
  // A CR ends a line at once unless an LF follows in the same read. So "abc\r" then "\n" in the
  // next read gives two lines.
  const Case cases[] = {
      {"LF ends a line", {"abc\n"}, {"abc\n"}},
      {"rest without line end at the end", {"xyz"}, {"xyz"}},
      {"several lines in one read", {"a\nb\nc"}, {"a\n", "b\n", "c"}},
      {"CRLF in one read stays one line", {"abc\r\n"}, {"abc\r\n"}},
      {"CR inside a line that has an LF", {"one\rtwo\n"}, {"one\rtwo\n"}},
      {"CR alone ends a line", {"50%\r"}, {"50%\r"}},
      {"CR then LF in a later read", {"abc\r", "\ndef\n"}, {"abc\r", "\n", "def\n"}},
      {"line split across reads", {"ab", "c\nd", "e"}, {"abc\n", "de"}},
      {"after an LF line, a CR ends the next", {"a\nb\rc"}, {"a\n", "b\r", "c"}},
      {"empty lines", {"\n\n"}, {"\n", "\n"}},
      {"nothing", {}, {}},
      {"bytes pass untouched", {"\xff\xfe\n"}, {"\xff\xfe\n"}},
  };
  for (const auto& c : cases) {
    LineSplitter s;
    std::vector<std::string> got;
    for (const auto& r : c.reads) {
      for (auto& l : s.feed(r)) got.push_back(l);
    }
    // `finish` is called after the last read so a trailing rest without a line end is not lost.
    for (auto& l : s.finish()) got.push_back(l);
    EXPECT_EQ(got, c.lines) << c.note;
  }
}
