#include "calc/common/text.hpp"

#include <gtest/gtest.h>

#include <random>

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
  // One special character alone at every place of a text, and none at all, for every length up
  // to beyond two steps: the rest after the last whole step is looked at in one piece.
  for (std::size_t len = 0; len <= 40; ++len) {
    const std::string plain(len, 'a');
    std::string none;
    text::append_markup_escaped(none, plain, "&#34;", "&#39;");
    EXPECT_EQ(none, plain) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string one = plain;
      one[at] = '>';
      std::string escaped;
      text::append_markup_escaped(escaped, one, "&#34;", "&#39;");
      EXPECT_EQ(escaped, plain.substr(0, at) + "&gt;" + plain.substr(at + 1)) << len << " " << at;
    }
  }
  // Texts with more escaped bytes than fit in one block, and a long run between two specials.
  for (const std::size_t run : {0, 1, 900, 5000}) {
    std::string many;
    std::string expected;
    for (int k = 0; k < 700; ++k) {
      many += std::string(run, 'x') + "&\"";
      expected += std::string(run, 'x') + "&amp;&#34;";
    }
    std::string escaped = "pre";
    text::append_markup_escaped(escaped, many, "&#34;", "&#39;");
    EXPECT_EQ(escaped, "pre" + expected) << run;
  }
  std::string out;
  text::append_markup_escaped(out, "a<b>&'\"0123456789abcdef<", "&quot;", "&apos;");
  EXPECT_EQ(out, "a&lt;b&gt;&amp;&apos;&quot;0123456789abcdef&lt;");
  out.clear();
  text::append_markup_escaped(out, "", "&quot;", "&apos;");
  EXPECT_EQ(out, "");
}

TEST(Text, ValidUtf8AgreesWithDecodingAtEveryPlace) {
  // Runs of ASCII and letters of two, three and four bytes, now and then a malformed piece, at
  // every place of a 16- and 64-byte step: valid exactly when decoding and encoding again gives
  // the same bytes.
  const std::string good[] = {"a", "abcdefghij", std::string(70, 'x'), "ä", "Ж", "ЖЖЖЖЖЖЖЖЖ", "–", "😀", "µ²"};
  const std::string bad[] = {"\x80",         "\xC3",         "\xC0\x80",     "\xC1\xBF", "\xE0\x9F\xBF",
                             "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80",  "\xE2\x82",
                             "\xFF",         "\xC3\xC3",     "\xD0\x96\x96"};
  std::mt19937 rng(49);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    const std::size_t pieces = rng() % 24;
    for (std::size_t k = 0; k < pieces; ++k) {
      s += rng() % 40 == 0 ? bad[rng() % std::size(bad)] : good[rng() % std::size(good)];
    }
    const bool want = text::encode(text::decode(s)) == s;
    ASSERT_EQ(text::valid_utf8(s), want) << testing::PrintToString(s);
  }
  for (std::size_t lead = 0; lead < 70; ++lead) {
    const std::string a(lead, 'a');
    EXPECT_TRUE(text::valid_utf8(a + "ä" + a + "Ж")) << lead;
    EXPECT_FALSE(text::valid_utf8(a + "\xC3")) << lead;  // cut short at the very end
    EXPECT_FALSE(text::valid_utf8(a + "\xC3" + a)) << lead;
    EXPECT_FALSE(text::valid_utf8(a + "ä\x80" + a)) << lead;
    EXPECT_FALSE(text::valid_utf8(a + "\xED\xA0\x80" + a)) << lead;
  }
}

TEST(Text, RepairReplacesEachMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"Fräser Ø12 – Жд 😀", "Fräser Ø12 – Жд 😀"},  // valid text untouched
      {"a\xC3", "a" + R},                                // cut short at the end
      {"\xC3x", R + "x"},                                // cut short before ASCII
      {"\xE2\x82x", R + "x"},                            // three-byte sequence cut short: one mark
      {"\xF0\x9F\x98ä", R + "ä"},                        // four-byte sequence cut short: one mark
      {"\xC0\xAF", R + R},                               // overlong "/"
      {"\xE0\x80\xAF", R + R + R},                       // overlong "/" in three bytes
      {"\xF0\x8F\xBF\xBF", R + R + R + R},               // overlong U+FFFF in four bytes
      {"\xED\xA0\x80", R + R + R},                       // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},               // past U+10FFFF
      {"\xF5\x80\x80\x80", R + R + R + R},               // lead byte past F4
      {"\xFF\xFE", R + R},
      {"\x80", R},                                       // lone continuation byte
      {"ä\x80\x80ö", "ä" + R + R + "ö"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::repair_utf8(c.in), c.want) << testing::PrintToString(c.in);
  // Long ASCII runs are checked in words: a bad byte just after any run length is still seen.
  for (std::size_t run = 0; run <= 17; ++run) {
    const std::string a(run, 'a');
    EXPECT_EQ(text::repair_utf8(a + "\xC3" + a), a + R + a) << run;
    EXPECT_EQ(text::repair_utf8(a + "ä" + a + "\xFF"), a + "ä" + a + R) << run;
  }
}

// A large text is repaired in slices: wherever a slice ends (within a character, a broken
// sequence or a run of stray continuation bytes), the result is that of the whole at once.
TEST(Text, LargeInvalidTextIsRepairedAsAWhole) {
  const std::string pieces[] = {"a", "ä", "€", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0\x9F\x98", "\x80\x80\x80\x80\x80",
                                "\xFF", "\xC0\xAF", "\xED\xA0\x80"};
  for (std::size_t shift = 0; shift < 8; ++shift) {
    std::string s(shift, 'x');
    for (std::size_t i = 0; s.size() < 300'000; ++i) s += pieces[(i * 7 + i / 13) % std::size(pieces)];
    EXPECT_EQ(text::repair_utf8(s), text::encode(text::decode(s))) << shift;
  }
  const std::string strays(200'000, '\x80');
  EXPECT_EQ(text::repair_utf8(strays), text::encode(text::decode(strays)));
}
