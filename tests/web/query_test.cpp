/*
 * Checks the query helpers. split_target separates the path from the query, and parse_query turns
 * the raw query into ordered pairs. Params looks those pairs up. encode_query, quote_plus and
 * quote_url escape text again for links.
 */
#include "http/query.hpp"

#include <gtest/gtest.h>

using namespace werkkalk::http;

TEST(Query, ParsesRawQueryKeepingOrderAndRepeats) {
  struct Case {
    const char* target;
    Pairs pairs;
  };
  // The path is "/x" in every case. Pairs keep their order and their repeats, and empty segments
  // between "&" are dropped. A name without "=" gets an empty value, and anything after "#" is not
  // part of the query.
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
  // "lang" comes twice here. get gives the later value, "it", while all gives both in query order.
  // get_or returns its fallback only for a name that is absent.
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
  // Each space becomes its own "+" and a literal "%" becomes "%25", so decoding the result again
  // gives back the input.
  EXPECT_EQ(quote_plus(" a  b%"), "+a++b%25");
  EXPECT_EQ(quote_url("/drehzahl?d=5 0&x=ä#a"), "/drehzahl?d=5%200&x=%C3%A4#a");
  EXPECT_EQ(quote_url("/a\r\nb"), "/a%0D%0Ab");
}
