// 2D drawing to ISO milling program, and the NC number words it writes.
#include "calc/nc/cadnc.hpp"
#include "calc/nc/ncwords.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

Result job(const char* json) { return Result::parse(json); }

// The lines between the name line and "M30".
std::string body(const std::string& program) {
  // The name line "O1000 (WERKKALK)" with its newline is 17 characters, so the body starts on the
  // line after it.
  const auto start = program.find("O1000 (WERKKALK)\n") + 17;
  // The body stops before the newline that precedes M30, so its last line carries no trailing
  // newline, as the expected strings below show.
  return program.substr(start, program.rfind("\nM30\n%") - start);
}

}  // namespace

// With the default style, values round to four decimals, trailing zeros are dropped and anything
// that rounds to zero prints as "0" whatever its sign. In the braced styles the first field is the
// digit count, the second keeps the minus of a value that rounds to zero ("-0."), and the third
// closes the number with a point ("10.").
TEST(NcWords, Styles) {
  const std::tuple<double, ncwords::Style, const char*> cases[] = {
      {12.30, {}, "12.3"},      {-5, {}, "-5"},          {0.00015, {}, "0.0001"}, {-0.00004, {}, "0"},
      {100, {}, "100"},         {1.23456, {}, "1.2346"}, {-0.0, {}, "0"},
      {10, {4, true, true}, "10."}, {2.5, {4, true, true}, "2.5"}, {-0.00004, {4, true, true}, "-0."},
      {0.00004, {4, true, true}, "0."}, {-0.0, {4, true, false}, "-0"}, {166.66666, {1, false, false}, "166.7"},
  };
  for (const auto& [x, style, want] : cases) EXPECT_EQ(ncwords::word(x, style), want) << x;
  // signed_word always writes a sign: 0.00004 rounds to zero and still comes out as "+0".
  EXPECT_EQ(ncwords::signed_word(0.00004), "+0");
  EXPECT_EQ(ncwords::signed_word(50), "+50");
  EXPECT_EQ(ncwords::signed_word(-2.5), "-2.5");
}

TEST(Cadnc, EmptyJob) {
  // An absent job and a job whose contour is empty, whose drills are null and whose params are
  // empty both give only the frame: start, name line, M30 and end.
  EXPECT_EQ(cadnc::generate(job("{}")), "%\nO1000 (WERKKALK)\nM30\n%");
  EXPECT_EQ(cadnc::generate(job(R"({"contour": [], "drills": null, "params": {}})")), "%\nO1000 (WERKKALK)\nM30\n%");
}

TEST(Cadnc, OneLineOneLayer) {
  // Defaults show here: tool T1 of diameter 10, safe height Z5, and a plunge feed of 166.7, which
  // is F500 divided by 3 with one decimal. With comp "none" the header reads MITTIG and no G41/G42
  // is written.
  const auto program = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0}],
          "params": {"depth": 2, "ap": 2, "f": 500, "s": 3000, "comp": "none"}})"));
  EXPECT_EQ(body(program),
            "(KONTUR MITTIG)\nT1 M6 (VHM SCHAFTFRAESER D10)\nS3000 M3\nG90 G0 X0. Y0.\nG43 H1 Z5. M8\n"
            "G0 Z5.\nG0 X0. Y0.\nG1 Z-2. F166.7\nG1 X10. Y0. F500.\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
  // The program opens with a "%" line and closes with M30 followed by "%".
  EXPECT_EQ(program.substr(0, 2), "%\n");
  EXPECT_EQ(program.substr(program.size() - 6), "\nM30\n%");
}

TEST(Cadnc, LayersCompensationArcsAndDialect) {
  // The first entity is a zero-length line, a point at (0, 10). The depth is given as -5, yet the
  // layers still run down to Z-5. "%s" takes the dialect name.
  const char* base = R"({"contour": [{"type": "line", "x1": 0, "y1": 10, "x2": 0, "y2": 10},
                                     {"type": "arc", "x1": 0, "y1": 10, "x2": 10, "y2": 0, "cx": 0, "cy": 0, "cw": true}],
                         "params": {"depth": -5, "ap": 2, "comp": "left", "dialect": "%s"}})";
  char buf[1024];
  std::snprintf(buf, sizeof buf, base, "fanuc");
  const auto fanuc = cadnc::generate(job(buf));
  EXPECT_NE(fanuc.find("(KONTUR G41)"), std::string::npos);
  // A clockwise arc becomes G2, and I/J is the centre minus the start: (0 − 0, 0 − 10) gives I0
  // J-10.
  EXPECT_NE(fanuc.find("G2 X10. Y0. I0. J-10. F500."), std::string::npos);
  std::string zs;
  // The first entity is a point: the arc gives the direction the lead-in comes from.
  for (const char* z : {"G0 X-6. Y16.\nG1 Z-2. F166.7\nG1 G41 D1 X0. Y10. F500.\n",
                        "G0 X-6. Y16.\nG1 Z-4. F166.7\nG1 G41 D1 X0. Y10. F500.\n",
                        "G0 X-6. Y16.\nG1 Z-5. F166.7\nG1 G41 D1 X0. Y10. F500.\n"}) {
    // With ap 2 and depth 5 the layers are Z-2, Z-4 and then Z-5, so the last layer takes only the
    // remainder. The lead-in point (-6, 16) lies 6 behind the start along the arc's tangent (+X at
    // (0, 10)) and 6 to its left, the G41 side.
    EXPECT_NE(fanuc.find(z), std::string::npos) << z << fanuc;
  }
  EXPECT_NE(fanuc.find("G90 G0 X-6. Y16.\n"), std::string::npos);
  // G40 comes on the block right after the last arc. It leaves to (16, -6): 6 onward along the
  // tangent −Y at (10, 0), and 6 to its left, which is +X.
  EXPECT_NE(fanuc.find("J-10. F500.\nG1 G40 X16. Y-6.\nG0 Z5."), std::string::npos);
  for (const char* d : {"siemens", "heidenhain"}) {
    std::snprintf(buf, sizeof buf, base, d);
    // These dialect names give the same program byte for byte.
    EXPECT_EQ(cadnc::generate(job(buf)), fanuc);
  }
  const auto one_layer = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1.23456, "y2": 0.00004}], "params": {"depth": 3, "ap": 0, "comp": "right"}})"));
  // With ap 0 there is a single layer at full depth. The end point is rounded to four decimals
  // (1.23456 → 1.2346). The lead-out adds 6 along the nearly level line and 6 to its right, which
  // gives X7.2348 Y-5.9998 because of the small slope.
  EXPECT_NE(one_layer.find("G1 Z-3. F166.7\nG1 G42 D1 X0. Y0. F500.\nG1 X1.2346 Y0. F500.\nG1 G40 X7.2348 Y-5.9998\n"),
            std::string::npos)
      << one_layer;
  EXPECT_EQ(one_layer.find("Z-1."), std::string::npos);
}

// Two separate outlines: the tool lifts and moves rapid to the second one instead of feeding across.
TEST(Cadnc, SeparateOutlinesAreJoinedByARetract) {
  const auto program = cadnc::generate(job(
      R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 10, "y2": 0},
                      {"type": "line", "x1": 10, "y1": 0, "x2": 10, "y2": 10},
                      {"type": "line", "x1": 50, "y1": 50, "x2": 60, "y2": 50}],
          "params": {"depth": 2, "comp": "left"}})"));
  // (10, 10) does not meet (50, 50), so the first outline leaves with G40 to (4, 16), the tool
  // lifts to Z5, and it moves rapid to (44, 56), which is 6 before and 6 left of the second start,
  // before plunging again.
  EXPECT_NE(program.find("G1 X10. Y0. F500.\nG1 X10. Y10. F500.\nG1 G40 X4. Y16.\nG0 Z5.\nG0 X44. Y56.\n"
                         "G1 Z-2. F166.7\nG1 G41 D1 X50. Y50. F500.\nG1 X60. Y50. F500.\nG1 G40 X66. Y56.\n"),
            std::string::npos)
      << program;
}

TEST(Cadnc, Drilling) {
  const auto g81 = cadnc::generate(job(
      R"({"drills": [{"x": 0, "y": 0}, {"x": 10, "y": 0}, {"x": 20, "y": 5.5}], "params": {"drill_depth": 12}})"));
  // G81 is modal: the first hole is reached with G0, later holes are X/Y words only, and G80 ends
  // the cycle. The defaults shown are drill T2 of diameter 6.8, feed 150 and R plane 5.
  EXPECT_EQ(body(g81),
            "(BOHREN D6.8 - 3 LOECHER)\nT2 M6 (BOHRER D6.8)\nS3000 M3\nG43 H2 Z5. M8\nG90\nG0 X0. Y0.\n"
            "G81 Z-12. R5. F150.\nX10. Y0.\nX20. Y5.5\nG80\nG0 Z5.\nM5 M9\nG91 G28 Z0.\nG90");
  // A peck value switches to G83 with Q, the depth defaults to 5, and the string "1500.9" is read
  // as a number and cut down to S1500.
  const auto g83 = cadnc::generate(job(R"({"drills": [{"x": 0, "y": 0}], "params": {"peck": 3, "drill_s": "1500.9"}})"));
  EXPECT_NE(g83.find("G83 Z-5. R5. Q3. F150."), std::string::npos);
  EXPECT_NE(g83.find("S1500 M3"), std::string::npos);
}

TEST(Cadnc, Refusals) {
  // Null and boolean coordinates count as missing, strings are parsed as numbers, and "nan"/"inf"
  // are refused as not finite. An element without a type is named '?' and is asked for cx like an
  // arc. Depth 100 with ap 0.001 would need 100000 layers.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": null, "y2": 0}]})",
       "Element 'line': Koordinate x2 fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": "abc", "y2": 0}]})",
       "Element 'line': Koordinate x2='abc' ist keine Zahl."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": "nan", "y2": 0}]})",
       "Element 'line': Koordinate x2 ist nicht endlich (NaN/inf)."},
      {R"({"contour": [{"type": "arc", "x1": 0, "y1": 0, "x2": 1, "y2": 0, "cx": true}]})",
       "Element 'arc': Koordinate cx fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"contour": [{"x1": 0, "y1": 0, "x2": 1, "y2": 0}]})",
       "Element '?': Koordinate cx fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"drills": [{"x": 1}]})", "Element '?': Koordinate y fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {R"({"params": {"depth": "tief"}})", "Parameter depth='tief' ist keine Zahl."},
      {R"({"params": {"f": "inf"}})", "Parameter f ist nicht endlich (NaN/inf)."},
      {R"({"params": {"f": -100}})", "Vorschub F muss > 0 sein."},
      {R"({"params": {"depth": "0"}})", "Frästiefe muss > 0 sein."},
      {R"({"params": {"drill_f": -1}})", "Bohrvorschub muss > 0 sein."},
      {R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 0}], "params": {"depth": 100, "ap": 0.001}})",
       "Zu viele Zustelllagen (mehr als 10000) — Zustellung ap vergrößern."},
      {R"([1, 2])", "Ungültiger Auftrag: JSON-Objekt erwartet."},
      {R"({"contour": {"type": "line"}})", "Ungültiger Auftrag: contour muss eine Liste sein."},
      {R"({"drills": [5]})", "Ungültiger Auftrag: drills enthält ein Element ohne Felder."},
  };
  // error_of gives the message of the failure raised while generating.
  for (const auto& [j, msg] : cases) EXPECT_EQ(error_of([&] { cadnc::generate(job(j)); }), msg) << j;
}

TEST(Cadnc, ProgramSizeIsBounded) {
  // Depth 100 with ap 0.01 gives 10000 layers, which is still allowed. Across 200 lines that makes
  // about 2,000,000 cutting blocks, past the 1,000,000-line limit.
  Result j = job(R"({"params": {"depth": 100, "ap": 0.01}})");
  j["contour"] = Result::array();
  for (int i = 0; i < 200; ++i) {
    j["contour"].push_back({{"type", "line"}, {"x1", i}, {"y1", 0}, {"x2", i + 1}, {"y2", 0}});
  }
  EXPECT_EQ(error_of([&] { cadnc::generate(j); }),
            "Programm würde mehr als 1000000 Zeilen lang — Zustellung vergrößern oder Kontur vereinfachen.");
}

namespace {

struct P2 {
  double x, y;
};

// The projection parameter t is clamped to [0, 1], so a point beyond either end is measured to
// that end point.
double dist_to_segment(P2 p, P2 a, P2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Even-odd ray cast: each edge that straddles p's height and crosses to the right of p flips the
// result.
bool inside(P2 p, const std::vector<P2>& poly) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}

// Callers prefix the line with a space, so a word at the very start is also found. A word that is
// absent keeps the current (modal) value. stod reads only the leading number after the letter.
double word(const std::string& line, char letter, double current) {
  const auto at = line.find(std::string(" ") + letter);
  return at == std::string::npos ? current : std::stod(line.substr(at + 2));
}

// Where a control puts the cutter centre for the straight moves of a program: G41/G42 start
// perpendicular to the first compensated block, keep the radius beside each block (meeting at
// inner corners, rolling round outer ones) and G40 leaves from perpendicular to the last one.
std::vector<std::pair<P2, double>> cutter_centres(const std::string& program, double r) {
  std::vector<std::pair<P2, double>> centres;  // (x, y), z
  P2 pos{0, 0}, centre{0, 0};
  double z = 50;
  int side = 0;                                // +1 left, -1 right
  std::vector<P2> chain;                       // programmed points of the compensated blocks
  // Each move is sampled at 40 steps in X, Y and Z, so the checks see the whole straight path and
  // not only its end.
  const auto move_to = [&](P2 to, double to_z) {
    for (int i = 1; i <= 40; ++i) {
      const double t = i / 40.0;
      centres.push_back({{centre.x + (to.x - centre.x) * t, centre.y + (to.y - centre.y) * t}, z + (to_z - z) * t});
    }
    centre = to, z = to_z;
  };
  // This is the perpendicular of length r: side +1 turns the direction 90° counter-clockwise, to
  // the left of travel.
  const auto normal = [&](P2 a, P2 b) {
    const double l = std::hypot(b.x - a.x, b.y - a.y);
    return P2{-side * (b.y - a.y) / l * r, side * (b.x - a.x) / l * r};
  };
  // The compensated blocks are replayed only once G40 is reached, because the corners need the
  // next block. The first landing is the first block's start offset by its normal.
  const auto run_chain = [&](P2 leave) {
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const P2 a = chain[i - 1], b = chain[i], n = normal(a, b);
      if (i == 1) move_to({a.x + n.x, a.y + n.y}, z);  // start-up landing
      P2 end{b.x + n.x, b.y + n.y};
      if (i + 1 < chain.size()) {
        const P2 c = chain[i + 1], m = normal(b, c);
        // turn is the cross product of the two block directions, and it is positive for a left
        // turn. A turn towards the tool side is an inner corner: on a counter-clockwise square
        // with G41, every corner is one.
        const double turn = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (side * turn > 1e-9) {  // inner corner: the two offset lines meet
          const P2 d1{b.x - a.x, b.y - a.y}, d2{c.x - b.x, c.y - b.y};
          const P2 p1{a.x + n.x, a.y + n.y}, p2{b.x + m.x, b.y + m.y};
          // This solves p1 + t·d1 = p2 + s·d2 for t with 2D cross products, giving the point where
          // the offset lines meet.
          const double t = ((p2.x - p1.x) * d2.y - (p2.y - p1.y) * d2.x) / (d1.x * d2.y - d1.y * d2.x);
          end = {p1.x + t * d1.x, p1.y + t * d1.y};
          move_to(end, z);
        } else {
          move_to(end, z);
          const double a0 = std::atan2(n.y, n.x), a1 = std::atan2(m.y, m.x);
          for (int k = 1; k <= 40; ++k) {  // on the arc itself, not along its chords
            // remainder picks the shorter way from the old normal to the new one, so the roll goes
            // round the corner and not the long way back.
            const double a = a0 + (std::remainder(a1 - a0, 2 * std::numbers::pi)) * k / 40;
            centre = {b.x + r * std::cos(a), b.y + r * std::sin(a)};
            centres.push_back({centre, z});
          }
        }
      } else {
        move_to(end, z);
      }
    }
    move_to(leave, z);
    chain.clear();
  };
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) {
    // The comment is stripped so that text such as "(VHM SCHAFTFRAESER D10)" is not read as words.
    if (const auto open = line.find('('); open != std::string::npos) line.erase(open);
    line = " " + line;
    // Tool-change lines and the incremental "G91 G28 Z0." are skipped; read as absolute, that Z0
    // would put the cutter at the top.
    if (line.find(" G91") != std::string::npos || line.find(" T") != std::string::npos) continue;
    const P2 to{word(line, 'X', pos.x), word(line, 'Y', pos.y)};
    const double to_z = word(line, 'Z', z);
    // The G41/G42 block only opens the chain: its target becomes the first programmed point, and
    // the cutter is placed when the chain is replayed.
    if (line.find(" G41") != std::string::npos || line.find(" G42") != std::string::npos) {
      side = line.find(" G41") != std::string::npos ? 1 : -1;
      chain = {to};
    } else if (line.find(" G40") != std::string::npos) {
      run_chain(to);
      side = 0;
    } else if (side != 0) {
      // The replay knows straight blocks only, so only line contours can go through it.
      EXPECT_EQ(line.find(" G2"), std::string::npos) << "the replay knows straight blocks only";
      chain.push_back(to);
    } else if (line.find(" X") != std::string::npos || line.find(" Y") != std::string::npos ||
               line.find(" Z") != std::string::npos) {
      move_to(to, to_z);
    }
    // pos keeps the last programmed point, so a block without X or Y keeps that coordinate.
    pos = to;
  }
  return centres;
}

}  // namespace

// A compensated contour is reached and left beside it: no cutter position below the top cuts
// into the contour or stands on the side the compensation keeps the tool off.
TEST(Cadnc, CompensationLeadsInAndOutBesideTheContour) {
  const std::vector<P2> ccw = {{0, 0}, {60, 0}, {60, 40}, {0, 40}};
  // This is the same rectangle traced clockwise, giving four runs in all: two orientations times
  // left and right.
  std::vector<P2> cw(ccw.rbegin(), ccw.rend());
  const double r = 5;
  for (const auto& [poly, orientation] : {std::pair{ccw, "ccw"}, std::pair{cw, "cw"}}) {
    for (const char* comp : {"left", "right"}) {
      Result j = job(R"({"params": {"tool_dia": 10, "depth": 5, "ap": 2.5}})");
      j["params"]["comp"] = comp;
      j["contour"] = Result::array();
      for (std::size_t i = 0; i < poly.size(); ++i) {
        const P2 a = poly[i], b = poly[(i + 1) % poly.size()];
        j["contour"].push_back({{"type", "line"}, {"x1", a.x}, {"y1", a.y}, {"x2", b.x}, {"y2", b.y}});
      }
      const std::string program = cadnc::generate(j);
      // Left of a counter-clockwise outline is its inside.
      const bool tool_inside = (std::string(comp) == "left") == (std::string(orientation) == "ccw");
      const auto centres = cutter_centres(program, r);
      int below = 0, touching = 0;
      for (const auto& [c, z] : centres) {
        // Only positions below the top, z < 0, are checked, since above the part the cutter may
        // pass anywhere.
        if (z >= 0) continue;
        ++below;
        double nearest = 1e9;
        for (std::size_t i = 0; i < poly.size(); ++i)
          nearest = std::min(nearest, dist_to_segment(c, poly[i], poly[(i + 1) % poly.size()]));
        // A centre closer than r to any edge would cut into the contour; 1e-6 allows for rounding.
        EXPECT_GE(nearest, r - 1e-6) << orientation << " " << comp << " at " << c.x << ", " << c.y << "\n" << program;
        EXPECT_EQ(inside(c, poly), tool_inside) << orientation << " " << comp << " at " << c.x << ", " << c.y;
        // Positions at exactly r show that the contour is actually cut and not only kept clear of.
        if (nearest < r + 1e-6) ++touching;
      }
      EXPECT_GT(below, 0) << program;
      EXPECT_GT(touching, 0) << "the contour is cut";
      for (const P2& corner : poly) {
        // to_string of the integer corner gives e.g. "G1 X60. Y0. F", matching the closing point
        // of the written words.
        const std::string block = "G1 X" + std::to_string(static_cast<int>(corner.x)) + ". Y" +
                                  std::to_string(static_cast<int>(corner.y)) + ". F";
        EXPECT_NE(program.find(block), std::string::npos)
            << "every corner is cut: " << corner.x << ", " << corner.y << "\n" << program;
      }
    }
  }
}

// On a round outline the lead-in and lead-out points stand clear of the arc on the tool's side,
// also inside, where the arc curves towards the tool.
TEST(Cadnc, RoundOutlineIsReachedFromItsToolSide) {
  for (const bool cw : {false, true}) {
    for (const char* comp : {"left", "right"}) {
      Result j = job(R"({"params": {"tool_dia": 10, "depth": 2}})");
      j["params"]["comp"] = comp;
      // A circle of radius 20 about the origin in two halves, from (20, 0).
      j["contour"] = Result::array();
      j["contour"].push_back({{"type", "arc"}, {"x1", 20}, {"y1", 0}, {"x2", -20}, {"y2", 0}, {"cx", 0}, {"cy", 0}, {"cw", cw}});
      j["contour"].push_back({{"type", "arc"}, {"x1", -20}, {"y1", 0}, {"x2", 20}, {"y2", 0}, {"cx", 0}, {"cy", 0}, {"cw", cw}});
      const std::string program = cadnc::generate(j);
      // Left of a counter-clockwise circle is inside, and clockwise turns that round.
      const bool tool_inside = (std::string(comp) == "left") != cw;
      std::vector<P2> points;  // where the compensation is switched on and off
      std::istringstream in(program);
      std::string prev;
      for (std::string line; std::getline(in, line); prev = line) {
        // The lead-in point is the first rapid X/Y after a "G0 Z5." line, and the lead-out point
        // is the G1 G40 block. Expecting exactly two points also holds the program to one layer.
        if ((prev == "G0 Z5." && line.rfind("G0 X", 0) == 0) || line.rfind("G1 G40", 0) == 0) {
          line = " " + line;
          points.push_back({word(line, 'X', 0), word(line, 'Y', 0)});
        }
      }
      ASSERT_EQ(points.size(), 2u) << program;
      for (const P2& p : points) {
        const double from_centre = std::hypot(p.x, p.y);
        // The points stand at least 6 from the circle, the lead distance seen above with this
        // tool; 1e-3 allows for four-decimal rounding.
        EXPECT_GE(std::fabs(from_centre - 20), 6 - 1e-3) << (cw ? "cw " : "ccw ") << comp << " " << p.x << ", " << p.y;
        EXPECT_EQ(from_centre < 20, tool_inside) << (cw ? "cw " : "ccw ") << comp << " " << p.x << ", " << p.y;
      }
    }
  }
}
