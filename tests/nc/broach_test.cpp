/*
 * Checks the broach calculations on a 30 mm bore with an 8 mm keyway: the pass count, the plan as
 * JSON, and the Fanuc, Siemens and Heidenhain NC programs, two of them against golden files. It
 * also checks the German refusal messages, how the program name is cleaned in the Heidenhain
 * output, and the SVG drawing. The keyway helper varies only the depth and the chip per pass, so
 * every other Params field keeps its default; plan, for example, reports feed_cut 200. Golden
 * texts and error messages are compared byte for byte.
 */
#include "calc/nc/broach.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/error_of.hpp"
#include "support/nc_golden.hpp"
#include "support/svg_probe.hpp"

namespace br = werkkalk::broach;
using werkkalk::tdata::error_of;
using werkkalk::tdata::golden;
using werkkalk::tdata::nc_lines;

namespace {

br::Params keyway(double depth, double chip) {
  br::Params p;
  p.bore_d = 30;
  p.keyway_w = 8;
  p.keyway_depth = depth;
  p.workpiece_length = 40;
  p.stock_per_pass = chip;
  return p;
}

}  // namespace

TEST(Broach, Passes) {
  struct Case {
    double depth, chip;
    std::int64_t passes;
  };
  // The expected counts are depth divided by chip, rounded up: 4 / 0.2 = 20, 0.3 / 0.2 = 1.5 gives
  // 2, and 0.1 / 0.5 gives 1. In double arithmetic 2.1 / 0.3 comes out slightly above 7, yet 7
  // passes are expected.
  const Case cases[] = {{4, 0.2, 20}, {0.3, 0.2, 2}, {0.1, 0.5, 1}, {2.1, 0.3, 7}, {0.3, 0.1, 3}, {1, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(br::calc_passes(c.depth, c.chip), c.passes) << c.depth << " / " << c.chip;
}

TEST(Broach, Plan) {
  const auto r = br::plan(keyway(4, 0.2));
  // The numbers are consistent with each other: 2200 is 2 × 20 × 55, and 300 s is 5.0 min.
  EXPECT_EQ(r.dump(),
            R"({"passes":20,"actual_depth":4.0,"travel_per_pass_mm":55.0,"total_travel_mm":2200.0,)"
            R"("estimated_time_s":300.0,"estimated_time_min":5.0,"feed_cut":200.0})");
  // Two passes of 0.2 would go 0.4 deep, but actual_depth stays at the requested 0.3.
  EXPECT_EQ(br::plan(keyway(0.3, 0.2))["actual_depth"], 0.3);
}

TEST(Broach, GoldenPerDialect) {
  EXPECT_EQ(br::fanuc(keyway(0.3, 0.2)), golden("broach.fanuc.nc"));
  EXPECT_EQ(br::siemens(keyway(0.3, 0.2)), golden("broach.siemens.nc"));
  EXPECT_EQ(br::heidenhain(keyway(0.3, 0.2)), golden("broach.heidenhain.nc"));
}

TEST(Broach, TwentyStrokes) {
  const auto f = nc_lines(br::fanuc(keyway(4, 0.2)));
  // Pass 1 cuts at one chip, 0.2 mm. Pass 20 reaches the full 4 mm, which shows the depth grows
  // one chip per stroke.
  EXPECT_EQ(f[9], "(PASS 1/20  TIEFE 0.2 mm)");
  EXPECT_EQ(f[f.size() - 10], "(PASS 20/20  TIEFE 4 mm)");
  const auto h = nc_lines(br::heidenhain(keyway(4, 0.2)));
  EXPECT_EQ(h[h.size() - 4], "106 L Z25 R0 F MAX");
  EXPECT_EQ(h[h.size() - 3], "107 M9");
  EXPECT_EQ(h[h.size() - 2], "108 L Z+100 R0 F MAX M5");
  EXPECT_EQ(h.back(), "109 END PGM RAEUMEN MM");
  // A chip load beyond the depth: one stroke at the full depth.
  EXPECT_EQ(nc_lines(br::siemens(keyway(0.3, 0.5)))[8], "G0 X14.7 Z5");
}

TEST(Broach, Refusals) {
  const char* depth = "Tiefe und Spanabtrag müssen > 0 sein";
  // Zero or negative depth or chip all give the same message. A chip of 1e-7 on 4 mm would need
  // 4e7 passes, so it is refused by the 100000 limit instead.
  EXPECT_EQ(error_of([] { br::calc_passes(0, 0.2); }), depth);
  EXPECT_EQ(error_of([] { br::plan(keyway(4, 0)); }), depth);
  EXPECT_EQ(error_of([] { br::fanuc(keyway(-1, 0.2)); }), depth);
  EXPECT_EQ(error_of([] { br::siemens(keyway(4, -0.2)); }), depth);
  EXPECT_EQ(error_of([] { br::heidenhain(keyway(4, 1e-7)); }),
            "Zu viele Durchgänge (mehr als 100000) — bitte Zustellung vergrößern.");
  auto p = keyway(4, 0.2);
  p.feed_cut = 0;
  EXPECT_EQ(error_of([&] { br::plan(p); }), "Vorschub muss > 0 sein");
  EXPECT_EQ(error_of([&] { br::fanuc(p); }), "Vorschub muss > 0 sein");
  // NaN gets its own message, separate from the message for values that are not positive.
  p = keyway(NAN, 0.2);
  EXPECT_EQ(error_of([&] { br::plan(p); }), "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
}

TEST(Broach, NameCannotBreakTheProgram) {
  auto p = keyway(0.3, 0.2);
  // The semicolon, the CR/LF and the spaces are removed, so the name cannot end the BEGIN line or
  // start a line of its own. The pinned line count shows that no line was added.
  p.program_name = "R;X\r\nEND PGM";
  const auto h = nc_lines(br::heidenhain(p));
  EXPECT_EQ(h.front(), "0 BEGIN PGM RXENDPGM MM");
  EXPECT_EQ(h.size(), 23u);
}

TEST(Broach, Drawing) {
  using werkkalk::tsvg::elements;
  // Collects the content of every text element in document order, so labels are checked in the
  // order they are drawn.
  const auto texts = [](const std::string& svg) {
    std::vector<std::string> out;
    for (const auto& e : elements(svg))
      if (e.tag == "text") out.push_back(e.content);
    return out;
  };
  const std::string plain = br::schema_svg();
  EXPECT_EQ(texts(plain), (std::vector<std::string>{"ØA = 30 mm", "B = 8", "T = 4", "KEILNUT", "QUERSCHNITT"}));
  EXPECT_NE(plain.find(R"(r="65.0")"), std::string::npos);
  EXPECT_NE(plain.find("<!-- Keilnut oben in der Bohrung -->"), std::string::npos);
  // Keyway 8 x 4 on bore 30 at scale 130/30: width 34.7, standing on y 65.
  EXPECT_NE(plain.find(R"(d="M172.7,65.0 L172.7,47.7 L207.3,47.7 L207.3,65.0")"), std::string::npos);
  // Bore 60: the circle keeps its radius, the keyway is half as large.
  const std::string big = br::schema_svg(60, 8, 4);
  EXPECT_NE(big.find(R"(r="65.0")"), std::string::npos);
  // At scale 130/60 the 8 mm width becomes 17.3 and the 4 mm depth becomes 8.7. That puts the slot
  // between 181.3 and 198.7, from y 65.0 up to 56.3.
  EXPECT_NE(big.find(R"(d="M181.3,65.0 L181.3,56.3 L198.7,56.3 L198.7,65.0")"), std::string::npos);
  // A zero bore, a NaN width and a negative depth are not drawn. The result equals the drawing
  // with no arguments, so invalid values fall back to the defaults.
  EXPECT_EQ(br::schema_svg(0, NAN, -3), plain);
}
