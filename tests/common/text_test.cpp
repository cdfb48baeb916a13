#include "calc/common/text.hpp"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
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

TEST(Text, SpaceBytesAndWordCharacters) {
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    EXPECT_EQ(text::is_c_space(b), std::isspace(c) != 0) << c;  // the "C" locale's set
    // A byte of a longer sequence is never white space, though U+0085 and U+00A0 are.
    EXPECT_EQ(text::is_space_byte(b), c < 0x80 && text::is_space(static_cast<char32_t>(c))) << c;
  }
  EXPECT_TRUE(text::is_space_byte('\x1f'));
  EXPECT_FALSE(text::is_c_space('\x1f'));
  struct Case {
    char32_t cp;
    bool word;
  };
  const Case cases[] = {
      {U'a', true},       {U'Z', true},       {U'_', true},        {U'7', true},  {U'ß', true},
      {U'Ж', true},       {U'\u0663', true},  {U'²', true},        {U'½', true},  {U'\u216B', true},  // Ⅻ
      {U'\u4E2D', true},  {U'-', false},      {U' ', false},       {U'°', false}, {U'Ø', true},
      {U'\u0301', false},  // combining acute accent
      {U'\u0345', false},  // a combining mark of the Alphabetic property, no letter
      {U'\u24B6', false},  // circled A, a symbol of the Alphabetic property
      {U'\u093E', false},  // Devanagari vowel sign
      {U'\uFFFD', false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::is_word(c.cp), c.word) << std::hex << static_cast<unsigned>(c.cp);
}

// Every sequence of up to three bytes, and four-byte ones with trail bytes at the edges of
// their ranges: decode_at reads exactly what ICU's U8_NEXT reads, including where the text ends.
TEST(Text, DecodeAtReadsAsIcu) {
  const auto check = [](const std::string& s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(s.size()), c);
    const text::Decoded d = text::decode_at(s, 0);
    const char32_t want = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    if (d.cp != want || d.len != static_cast<std::size_t>(i) || d.valid != (c >= 0)) {
      ADD_FAILURE() << testing::PrintToString(s) << " read as " << std::hex << static_cast<unsigned>(d.cp) << " of "
                    << d.len;
      return false;
    }
    return true;
  };
  for (int a = 0; a < 256; ++a) {
    ASSERT_TRUE(check(std::string(1, static_cast<char>(a))));
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(check(two));
      if (a < 0xE0) continue;  // a shorter sequence is read before the third byte
      for (int c = 0; c < 256; ++c) ASSERT_TRUE(check(two + static_cast<char>(c)));
    }
  }
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF4, 0xFF};
  for (int a = 0xF0; a <= 0xF4; ++a) {
    for (int b = 0x80; b <= 0xBF; ++b) {
      for (unsigned char c : edges) {
        for (unsigned char d : edges) {
          ASSERT_TRUE(check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)}));
        }
      }
    }
  }
  EXPECT_EQ(text::decode_at("\xEF\xBF\xBD", 0).valid, true);  // a U+FFFD written as such
}

// Walking back from the end meets the code points, marks for invalid pieces included, that
// walking forward meets, in reverse.
TEST(Text, DecodeBeforeWalksBackAsForward) {
  const std::string pieces[] = {"a", "ä", "€", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xE2\x82", "\xF0\x9F\x98",
                                "\x80", "\x80\x80\x80\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE0\x80", "\xF4\x90"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (std::size_t k = rng() % 10; k > 0; --k) s += pieces[rng() % std::size(pieces)];
    std::vector<std::pair<char32_t, std::size_t>> forward, backward;
    for (std::size_t i = 0; i < s.size();) {
      const auto d = text::decode_at(s, i);
      forward.emplace_back(d.cp, d.len);
      i += d.len;
    }
    for (std::size_t end = s.size(); end > 0;) {
      const auto d = text::decode_before(s, end);
      backward.emplace_back(d.cp, d.len);
      end -= d.len;
    }
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, forward) << testing::PrintToString(s);
  }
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
  // A broken piece at an end is no white space: trimming stops at it and it shows as one mark.
  EXPECT_EQ(text::strip(std::string("\u2028a\xE2\x80 \u0085")), "a\uFFFD");
  EXPECT_EQ(text::strip(std::string(" \x80\xE2\x80\xA8x\u2029")), "\uFFFD\u2028x");
  EXPECT_EQ(text::rstrip(std::string("\xC3 \xC3\xA4\u00a0")), "\uFFFD \u00e4");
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

// A large text full of broken pieces is repaired piece by piece as decoding reads it.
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
