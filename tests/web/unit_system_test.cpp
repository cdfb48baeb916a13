/*
 * Tests the unit helpers: choosing metric or imperial from the query and then the cookie, keeping
 * a query choice in a Set-Cookie header, building links that switch unit, formatting stored values
 * for display, converting imperial input back, and the template context that ties these together.
 * Each test runs a table of cases through the local request builder and reports the target or
 * value on failure.
 */
#include "unit_system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace werkkalk;
using namespace werkkalk::unit_system;

namespace {
// A null cookie adds no Cookie header at all, so those cases reach the helpers with nothing to
// fall back on.
http::Request request(const std::string& target, const char* cookie = nullptr) {
  http::Headers h;
  if (cookie) h.add("Cookie", cookie);
  return http::Request::make("GET", target, h);
}
}  // namespace

TEST(Units, ChoiceFromQueryThenCookie) {
  struct Case {
    const char* target;
    const char* cookie;
    const char* unit;
  };
  // Only exact lower-case names count: "Imperial" and "inch" give metric even over an imperial
  // cookie, an empty query value defers to the cookie, and with the unit repeated the last one
  // wins.
  const Case cases[] = {
      {"/?unit=imperial", nullptr, "imperial"},      {"/?unit=Imperial", nullptr, "metric"},
      {"/?unit=", "brisvel_unit=imperial", "imperial"}, {"/?unit=inch", "brisvel_unit=imperial", "metric"},
      {"/", nullptr, "metric"},                      {"/?unit=metric&unit=imperial", nullptr, "imperial"},
  };
  for (const Case& c : cases) EXPECT_EQ(get_unit(request(c.target, c.cookie)), c.unit) << c.target;
}

// Only a unit chosen in the query is kept; what the cookie already says is not set again.
TEST(Units, QueryChoiceKeptInCookie) {
  struct Case {
    const char* target;
    const char* cookie;
    std::vector<std::string> set;
  };
  // An unrecognised query value still writes a cookie, set to metric; an empty value or no query
  // writes none.
  const Case cases[] = {
      {"/?unit=imperial", nullptr, {"brisvel_unit=imperial; Max-Age=31536000; Path=/; SameSite=lax"}},
      {"/?unit=inch", "brisvel_unit=imperial", {"brisvel_unit=metric; Max-Age=31536000; Path=/; SameSite=lax"}},
      {"/?unit=", "brisvel_unit=imperial", {}},
      {"/", "brisvel_unit=imperial", {}},
  };
  for (const Case& c : cases) {
    http::Response res = http::Response::html("<p></p>");
    keep_unit_choice(request(c.target, c.cookie), res);
    EXPECT_EQ(res.headers.all("set-cookie"), c.set) << c.target;
  }
}

TEST(Units, SwitchLinks) {
  struct Case {
    const char* target;
    const char* unit;
    const char* url;
  };
  // Every existing unit parameter is dropped, the others keep their order, a bare key such as flag
  // gains an empty value, and the chosen unit goes last; an unknown unit becomes metric.
  const Case cases[] = {
      {"/drehzahl?d=50&unit=metric&vc=200", "imperial", "/drehzahl?d=50&vc=200&unit=imperial"},
      {"/drehzahl", "metric", "/drehzahl?unit=metric"},
      {"/x?unit=a&q=a+b&unit=b&flag", "metric", "/x?q=a+b&flag=&unit=metric"},
      {"/x", "Imperial", "/x?unit=metric"},
  };
  for (const Case& c : cases) EXPECT_EQ(switch_unit_url(request(c.target), c.unit), c.url) << c.target;
}

TEST(Units, Formatters) {
  using V = tmpl::Value;
  struct Case {
    std::string (*f)(const V&, std::string_view, std::optional<int>);
    V value;
    const char* unit;
    std::optional<int> dec;
    const char* out;
  };
  // Inputs are metric, e.g. 25.4 mm / 25.4 = 1.000 in and 200 m/min × 3.28084 ≈ 656 SFM; empty
  // text and none print a dash, and 2.675 prints 2.67 because its double lies just below 2.675.
  const Case cases[] = {
      {fmt_len, V(25.4), "imperial", {}, "1.000 in"},
      {fmt_len, V(12.345), "metric", {}, "12.35 mm"},
      {fmt_len, V(0), "metric", {}, "0.00 mm"},
      {fmt_len, V(""), "metric", {}, "—"},
      {fmt_len, V::none(), "imperial", {}, "—"},
      {fmt_len, V(12.5), "metric", 0, "12 mm"},
      {fmt_len, V("12.5"), "metric", 1, "12.5 mm"},
      {fmt_len, V(-0.001), "metric", {}, "-0.00 mm"},
      {fmt_len, V(2.675), "metric", {}, "2.67 mm"},
      {fmt_speed, V(200), "imperial", {}, "656 SFM"},
      {fmt_feed, V(500), "imperial", {}, "19.69 in/min"},
      {fmt_feed, V(500), "metric", {}, "500 mm/min"},
      {fmt_roughness, V(0.8), "imperial", {}, "31 µin"},
      {fmt_roughness, V(0.8), "metric", {}, "0.800 µm"},
      {fmt_dt, V(10), "imperial", {}, "18.0 °F"},
      {fmt_area, V(100), "imperial", {}, "0.1550 in²"},
      {fmt_volume, V(1), "imperial", {}, "0.061 in³"},
      {fmt_mass, V(1), "imperial", {}, "2.205 lb"},
      {fmt_mass_per_len, V(1), "imperial", {}, "0.672 lb/ft"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.value, c.unit, c.dec), c.out) << c.value.str() << " " << c.unit;
  // 0.125 and 0.375 are exact in binary, so these ties show rounding to the even digit.
  EXPECT_EQ(num_text(0.125, 2), "0.12");
  EXPECT_EQ(num_text(0.375, 2), "0.38");
}

TEST(Units, InputConversions) {
  // 2 in × 25.4 = 50.8 mm and 18 °F of difference / 1.8 = 10 K; a missing value stays missing and
  // metric passes through.
  EXPECT_EQ(to_mm(2.0, "imperial"), 50.8);
  EXPECT_EQ(to_um(39.3700787, "imperial"), 1.0);
  EXPECT_EQ(to_delta_k(18.0, "imperial"), 10.0);
  EXPECT_EQ(to_mm(std::nullopt, "imperial"), std::nullopt);
  EXPECT_EQ(to_mm(2.0, "metric"), 2.0);
}

TEST(Units, ContextKeysAndCallableFormatters) {
  const tmpl::Map ctx = unit_context(request("/drehzahl?d=50"), "imperial");
  std::vector<std::string> keys;
  for (const auto& [k, v] : ctx) keys.push_back(k);
  // The test expects the keys in exactly this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"current_unit", "supported_units", "unit_urls", "len_u", "speed_u", "dt_u",
                                            "rough_u", "flen", "fspeed", "ffeed", "fmass", "farea", "fvol",
                                            "fmasslen", "frough", "fdt"}));
  EXPECT_EQ(ctx.find("unit_urls")->map().find("metric")->text(), "/drehzahl?d=50&unit=metric");
  tmpl::Args a;
  a.pos = {tmpl::Value(50.8), tmpl::Value(1)};
  // The second argument sets the decimals, so 50.8 mm shows as 2.0 in.
  EXPECT_EQ(ctx.find("flen")->function()(a).text(), "2.0 in");
}
