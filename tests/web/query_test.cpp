#include "http/query.hpp"

#include <gtest/gtest.h>

#include "calc/common/text.hpp"

using namespace werkkalk::http;

TEST(Query, ParsesRawQueryKeepingOrderAndRepeats) {
  struct Case {
    const char* target;
    Pairs pairs;
  };
  const Case cases[] = {
      {"/x?a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"/x?a=b=c", {{"a", "b=c"}}},
      {"/x?a=1?b=2", {{"a", "1?b=2"}}},  // only the first "?" starts the query
      {"/x?flag&v=", {{"flag", ""}, {"v", ""}}},
      {"/x?&&a=1&", {{"a", "1"}}},
      {"/x?d=1%2C5&t=a+b%20c", {{"d", "1,5"}, {"t", "a b c"}}},
      {"/x?%C3%A4=%E2%88%92", {{"ä", "−"}}},
      {"/x?bad=%zz%4", {{"bad", "%zz%4"}}},      // broken escapes stay as written
      {"/x?u=%FF", {{"u", "\xEF\xBF\xBD"}}},      // undecodable byte becomes U+FFFD
      {"/x?p=%2B1", {{"p", "+1"}}},
      {"/x", {}},
      {"/x?", {}},
      {"/x?a=1#frag", {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    const Target t = split_target(c.target);
    EXPECT_EQ(t.path, "/x") << c.target;
    EXPECT_EQ(parse_query(t.query), c.pairs) << c.target;
  }
}

TEST(Query, ParamsGiveTheLastValueAndAllInOrder) {
  const Params p(parse_query("lang=fr&x=1&lang=it"));
  ASSERT_NE(p.get("lang"), nullptr);
  EXPECT_EQ(*p.get("lang"), "it");
  EXPECT_EQ(p.all("lang"), (std::vector<std::string>{"fr", "it"}));
  EXPECT_EQ(p.get("nope"), nullptr);
  EXPECT_EQ(p.get_or("nope", "d"), "d");
}

TEST(Query, PathIsPercentDecodedButPlusStays) {
  EXPECT_EQ(split_target("/hub/fr%C3%A4sen+x?q=1").path, "/hub/fräsen+x");
}

TEST(Query, FormEncodingAndUrlQuoting) {
  EXPECT_EQ(encode_query({{"diameter", "50"}, {"q", "a b"}, {"flag", ""}, {"x", "ä&=/"}}),
            "diameter=50&q=a+b&flag=&x=%C3%A4%26%3D%2F");
  EXPECT_EQ(quote_plus("_.-~"), "_.-~");
  EXPECT_EQ(quote_plus(" a  b%"), "+a++b%25");
  EXPECT_EQ(quote_url("/drehzahl?d=5 0&x=ä#a"), "/drehzahl?d=5%200&x=%C3%A4#a");
  EXPECT_EQ(quote_url("/a\r\nb"), "/a%0D%0Ab");
}

TEST(Query, InvalidUtf8IsReplaced) {
  EXPECT_EQ(utf8_replace_invalid("ok ä"), "ok ä");
  EXPECT_EQ(utf8_replace_invalid("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf8_replace_invalid("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // Long ASCII runs are skipped in words: a bad byte or a character just after any run length is still seen.
  for (std::size_t run = 0; run <= 17; ++run) {
    const std::string a(run, 'a');
    EXPECT_EQ(utf8_replace_invalid(a + "\xC3" + a), a + "\xEF\xBF\xBD" + a) << run;
    EXPECT_EQ(utf8_replace_invalid(a + "ä" + a + "\xFF"), a + "ä" + a + "\xEF\xBF\xBD") << run;
  }
}

// A large text is replaced in slices: wherever a slice ends (within a character, a broken
// sequence or a run of stray continuation bytes), the result is that of the whole at once.
TEST(Query, LargeInvalidTextIsReplacedAsAWhole) {
  const std::string pieces[] = {"a", "ä", "€", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0\x9F\x98", "\x80\x80\x80\x80\x80",
                                "\xFF", "\xC0\xAF", "\xED\xA0\x80"};
  for (std::size_t shift = 0; shift < 8; ++shift) {
    std::string text(shift, 'x');
    for (std::size_t i = 0; text.size() < 300'000; ++i) text += pieces[(i * 7 + i / 13) % std::size(pieces)];
    EXPECT_EQ(utf8_replace_invalid(text), werkkalk::text::encode(werkkalk::text::decode(text))) << shift;
  }
  const std::string strays(200'000, '\x80');
  EXPECT_EQ(utf8_replace_invalid(strays), werkkalk::text::encode(werkkalk::text::decode(strays)));
}
