#include "calc/common/text.hpp"

#include <gtest/gtest.h>

#include "support/tsv.hpp"

using namespace werkkalk;

TEST(Text, LowerAndCasefoldMatchReference) {
  for (const auto& row : tdata::read_tsv("vectors/lower.tsv")) {
    EXPECT_EQ(text::lower(row[0]), row[1]) << row[0];
    EXPECT_EQ(text::casefold(row[0]), row[2]) << row[0];
  }
}

TEST(Text, WhiteSpaceIsExactlyPythons) {
  std::vector<char32_t> listed;
  for (const auto& row : tdata::read_tsv("vectors/whitespace.tsv")) {
    listed.push_back(static_cast<char32_t>(std::stoul(row[0].substr(2), nullptr, 16)));
  }
  ASSERT_FALSE(listed.empty());
  for (char32_t cp = 0; cp < 0x3100; ++cp) {
    const bool expected = std::find(listed.begin(), listed.end(), cp) != listed.end();
    EXPECT_EQ(text::is_space(cp), expected) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_FALSE(text::is_space(0x200B));  // zero width space is no white space
  EXPECT_FALSE(text::is_space(0xFEFF));
}

TEST(Text, SplitlinesMatchesReference) {
  for (const auto& row : tdata::read_tsv("vectors/splitlines.tsv")) {
    std::size_t pos = 0;
    const std::string input = tdata::py_literal(row[0], pos);
    EXPECT_EQ(text::splitlines(input), tdata::py_list(row[1])) << row[0];
  }
}

TEST(Text, StripSplitCut) {
  EXPECT_EQ(text::strip("\u00a0 Drehzahl\u3000\n"), "Drehzahl");
  EXPECT_EQ(text::lstrip("  a b  "), "a b  ");
  EXPECT_EQ(text::rstrip("  a b  "), "  a b");
  EXPECT_EQ(text::strip("\u200b x"), "\u200b x");
  EXPECT_EQ(text::split_ws(" G1\tX10\u2003Y5 \n"), (std::vector<std::string>{"G1", "X10", "Y5"}));
  EXPECT_TRUE(text::split_ws(" \t ").empty());
  EXPECT_EQ(text::cut("Größe", 3), "Grö");
  EXPECT_EQ(text::cut("ab", 5), "ab");
  EXPECT_EQ(text::length("µm²"), 3u);
  EXPECT_EQ(text::strip(std::string("a\xff")), "a\uFFFD");  // invalid byte shown, not dropped
}

TEST(Text, DigitsOfAnyScript) {
  EXPECT_EQ(text::digit_value(U'7'), 7);
  EXPECT_EQ(text::digit_value(U'\u0663'), 3);  // Arabic-Indic three
  EXPECT_EQ(text::digit_value(U'\uff15'), 5);  // full-width five
  EXPECT_EQ(text::digit_value(U'\u00b2'), -1);  // superscript two is no decimal digit
  EXPECT_EQ(text::digit_value(U'x'), -1);
}

TEST(Text, QuoteShowsPrintableForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"xyz", "'xyz'"},
      {"a\nb", "'a\\nb'"},
      {"it's", "\"it's\""},
      {"a'\"b", "'a\\'\"b'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\x01", "'\\x01'"},
      {"Größe µm", "'Größe µm'"},
      {"\u00a0", "'\\xa0'"},
      {"\u2028", "'\\u2028'"},
      {"", "''"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::quote(in), out) << in;
}

TEST(Text, MarkupEscapingAtEveryPlace) {
  // Each special character before, inside and after a 16-byte step, and several in one step.
  const std::pair<char, std::string_view> specials[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&#34;"}, {'\'', "&#39;"}};
  for (const auto& [c, entity] : specials) {
    for (std::size_t lead = 0; lead < 40; ++lead) {
      const std::string tail = "ä\"x";
      std::string out = "pre";
      text::append_markup_escaped(out, std::string(lead, 'a') + c + tail, "&#34;", "&#39;");
      EXPECT_EQ(out, "pre" + std::string(lead, 'a') + std::string(entity) + "ä&#34;x") << c << " " << lead;
    }
  }
  std::string out;
  text::append_markup_escaped(out, "a<b>&'\"0123456789abcdef<", "&quot;", "&apos;");
  EXPECT_EQ(out, "a&lt;b&gt;&amp;&apos;&quot;0123456789abcdef&lt;");
  out.clear();
  text::append_markup_escaped(out, "", "&quot;", "&apos;");
  EXPECT_EQ(out, "");
}
