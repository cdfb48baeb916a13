// Round bores milled by circular interpolation with cutters up to nearly their size.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/writer.hpp"
#include "support/error_of.hpp"
#include "support/lint_clean.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

using cadnc::Piece;
using cadnc::Vec;

constexpr double PI = std::numbers::pi;

// A bore of diameter d about (cx, cy), counter-clockwise from its right: two arcs, or `chords`
// lines with their ends on the circle as a DXF export gives it.
std::vector<Piece> bore(double d, int chords, double cx = 0, double cy = 0) {
  const double r = d / 2;
  const auto at = [&](double a) { return Vec{cx + r * std::cos(a), cy + r * std::sin(a)}; };
  std::vector<Piece> out;
  if (chords == 0) {
    out.push_back({true, at(0), at(PI), {cx, cy}, true, 0});
    out.push_back({true, at(PI), at(0), {cx, cy}, true, 0});
    return out;
  }
  for (int i = 0; i < chords; ++i) out.push_back({false, at(2 * PI * i / chords), at(2 * PI * (i + 1) / chords), {}, false, 0});
  out.back().b = out.front().a;
  return out;
}

std::vector<Piece> reversed(const std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out.push_back({it->arc, it->b, it->a, it->c, !it->ccw, 0});
  return out;
}

Result job_of(const std::vector<std::vector<Piece>>& outlines, const char* comp, double dia) {
  Result j = Result::parse(R"({"params": {"depth": 5, "ap": 2.5}})");
  j["params"]["tool_dia"] = dia;
  j["params"]["comp"] = comp;
  j["contour"] = Result::array();
  for (const auto& drawing : outlines) {
    for (const Piece& e : drawing) {
      Result item = {{"type", e.arc ? "arc" : "line"}, {"x1", e.a.x}, {"y1", e.a.y}, {"x2", e.b.x}, {"y2", e.b.y}};
      if (e.arc) item["cx"] = e.c.x, item["cy"] = e.c.y, item["cw"] = !e.ccw;
      j["contour"].push_back(item);
    }
  }
  return j;
}

struct Measured {
  bool refused_block = false;
  double past = 0, stock = 0;
};

// The program replayed as a control's compensation runs it, against the drawing as given.
Measured measure(const std::string& program, const std::vector<Piece>& drawing, double r) {
  const cadnc::Replay run = cadnc::replay(program, r);
  Measured m;
  m.refused_block = !run.refusals.empty();
  m.past = cadnc::gouge(drawing, run.path, r).depth;
  m.stock = cadnc::stock_on(drawing, run.path, r);
  return m;
}

// The block that switches compensation on comes before the first plunge.
bool compensated_above(const std::string& program) {
  const auto on = program.find(" D1 X"), down = program.find("\nG1 Z-");
  return on != std::string::npos && down != std::string::npos && on < down;
}

}  // namespace

// Bores drawn as two arcs and as 72 chords, with either hand, are written for every cutter up to
// 0.95 of the bore, and the control's compensation cuts them within 0.005 mm of the wall and
// leaves no more than 0.05 mm on it. Cutters a lead beside the wall fits keep that lead. A Ø50
// bore in 500 or 1,999 chords (whose corners the control joins straight) and in two arcs is
// written up to a hair under its size.
TEST(CadncBore, EveryCutterUpToNearlyTheBoreIsWritten) {
  for (const double d : {10.0, 20.0, 30.0, 50.0}) {
    for (const int chords : {0, 72, 500, 1999}) {
      if (chords > 72 && d != 50) continue;
      std::vector<double> parts = {0.3, 0.5, 0.6, 0.65, 0.7, 0.75, 0.8, 0.85, 0.9, 0.93, 0.95};
      if (d == 50 && chords != 72) parts.insert(parts.end(), {0.96, 0.978, 0.984, 0.99, 0.9996});
      const std::vector<Piece> ccw = bore(d, chords, d == 30 ? 40 : 0, d == 30 ? -15 : 0);
      for (const auto& [comp, drawing] : {std::pair{"left", ccw}, {"right", reversed(ccw)}}) {
        for (const double part : parts) {
          const double dia = std::round(part * d * 100) / 100, r = dia / 2;
          const std::string what = "Ø" + std::to_string(d) + " in " + std::to_string(chords) + " chords, Ø" +
                                   std::to_string(dia) + " " + comp;
          std::string program;
          const std::string error = error_of([&] { program = cadnc::generate(job_of({drawing}, comp, dia)); });
          ASSERT_EQ(error, "<no error>") << what;
          const Measured m = measure(program, drawing, r);
          EXPECT_FALSE(m.refused_block) << what << "\n" << program;
          EXPECT_LE(m.past, 0.005) << what << "\n" << program;
          EXPECT_LE(m.stock, 0.05) << what << "\n" << program;
          EXPECT_EQ(tdata::lint_problems(program), "") << what << "\n" << program;
          if (part <= 0.5) {
            EXPECT_FALSE(compensated_above(program)) << what << "\n" << program;
          }
          if (part >= 0.7) {
            EXPECT_TRUE(compensated_above(program)) << what << "\n" << program;
          }
        }
      }
    }
  }
}

// Ø20 with Ø16: compensation on above the part on the lead arc's tangent, the plunge at the
// centre, half a circle of R9 onto the wall, the bore, and the other half back to the centre.
TEST(CadncBore, BoreIsEnteredOnALeadArcFromItsCentre) {
  EXPECT_EQ(cadnc::generate(job_of({bore(20, 0)}, "left", 16)),
            "%\nO1000 (WERKKALK)\nG21 G90 G54 G17 G94\n(KONTUR G41)\nG91 G28 Z0.\nG90\n"
            "T1 M6 (VHM SCHAFTFRAESER D16)\nS3000 M3\nG90 G0 X-8. Y9.\nG0 G43 H1 Z5. M8\n"
            "G0 Z5.\nG0 X-8. Y9.\nG1 G41 D1 X-8. Y0. F500.\nG1 Z-2.5 F166.7\nG3 X10. Y0. I9. J0. F500.\n"
            "G3 X10. Y0. I-10. J0. F500.\nG3 X-8. Y0. I-9. J0. F500.\nG1 G40 X0. Y0.\n"
            "G0 Z5.\nG0 X-8. Y9.\nG1 G41 D1 X-8. Y0. F500.\nG1 Z-5. F166.7\nG3 X10. Y0. I9. J0. F500.\n"
            "G3 X10. Y0. I-10. J0. F500.\nG3 X-8. Y0. I-9. J0. F500.\nG1 G40 X0. Y0.\n"
            "G0 Z5.\nM5 M9\nG91 G28 Z0.\nG90\nM30\n%");
}

// Just above the largest cutter the leads take, the refusal names that cutter, and it writes.
TEST(CadncBore, RefusalAboveTheLargestCutterNamesIt) {
  const struct {
    double d;
    int chords;
    double too_large;
    const char* largest;
  } cases[] = {{20, 0, 19.995, "19.99"}, {20, 72, 19.98, "19.97"}, {10, 0, 9.999, "9.99"}, {50, 72, 49.95, "49.94"},
               {50, 72, 49.98, "49.94"},   {50, 1999, 49.99, "49.98"}, {50, 500, 49.99, "49.98"}};
  for (const auto& c : cases) {
    const std::vector<Piece> drawing = bore(c.d, c.chords);
    const std::string error = error_of([&] { cadnc::generate(job_of({drawing}, "left", c.too_large)); });
    const std::string named = std::string("— Fräser bis Ø") + c.largest + " mm wählen.";
    EXPECT_NE(error.find(named), std::string::npos) << c.d << " " << c.chords << ": " << error;
    const double largest = std::stod(c.largest);
    std::string program;
    ASSERT_EQ(error_of([&] { program = cadnc::generate(job_of({drawing}, "left", largest)); }), "<no error>") << c.d;
    const Measured m = measure(program, drawing, largest / 2);
    EXPECT_FALSE(m.refused_block) << program;
    EXPECT_LE(m.past, 0.005) << program;
    EXPECT_LE(m.stock, 0.05) << program;
  }
}

// The lead is for a bore with the tool inside: a round boss cut outside keeps its program, and
// a polygon far off its circle is no bore.
TEST(CadncBore, OnlyABoreWithTheToolInsideIsEnteredFromItsCentre) {
  for (const auto& [comp, drawing] : {std::pair{"right", bore(20, 0)}, {"left", reversed(bore(20, 72))}}) {
    const std::string program = cadnc::generate(job_of({drawing}, comp, 16));
    EXPECT_FALSE(compensated_above(program)) << comp << "\n" << program;
  }
  // Twelve chords lie 0.34 mm inside the circle of Ø20: no bore, refused as before.
  const std::string error = error_of([&] { cadnc::generate(job_of({bore(20, 12)}, "left", 16)); });
  EXPECT_EQ(error.rfind("Kontur ab Element 1", 0), 0u) << error;
}

// The tool plunges in the bore's middle only where nothing else is drawn there: a ring whose
// island the tool would stand inside of, clear of its edge, is milled without ever going down in
// the island, with either hand.
TEST(CadncBore, NoPlungeInAnIslandInTheBore) {
  const std::vector<Piece> outer = bore(50, 0);
  for (const double island_dia : {10.0, 16.0, 20.0}) {
    const std::vector<Piece> island = bore(island_dia, 0);
    for (const auto& [comp, a, b] : {std::tuple{"left", outer, reversed(island)}, {"right", reversed(outer), island}}) {
      for (const double dia : {6.0, 8.0, 12.0, 14.0}) {
        std::string program;
        if (error_of([&] { program = cadnc::generate(job_of({a, b}, comp, dia)); }) != "<no error>") continue;
        const double r = dia / 2;
        double nearest = 1e9;  // of the tool centre below the top to the island's centre
        for (const Piece& p : cadnc::replay(program, r).path) {
          if (!(p.z < 0)) continue;
          for (int i = 0; i <= 100; ++i) {
            const Vec q = cadnc::point_at(p, i / 100.0);
            nearest = std::min(nearest, std::hypot(q.x, q.y));
          }
        }
        EXPECT_GE(nearest, island_dia / 2 + r - 0.005) << comp << " Ø" << island_dia << " Ø" << dia << "\n" << program;
      }
    }
  }
}

namespace {

// A bore of diameter d about the origin in chords whose ends lie at the angles given (radians,
// counter-clockwise from 0), as an export with uneven chords draws it.
std::vector<Piece> bore_through(double d, const std::vector<double>& angles) {
  const auto at = [&](double a) { return Vec{d / 2 * std::cos(a), d / 2 * std::sin(a)}; };
  std::vector<Piece> out;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    out.push_back({false, at(angles[i]), at(i + 1 < angles.size() ? angles[i + 1] : angles[0]), {}, false, 0});
  }
  return out;
}

// The diameter a refusal names after "bis Ø", or 0.
double named_cutter(const std::string& error) {
  const std::string key = "bis Ø";
  const auto at = error.find(key);
  return at == std::string::npos ? 0 : std::stod(error.substr(at + key.size()));
}

}  // namespace

// A bore drawn in chords of unequal length, whose short chords the corners of a large cutter
// swallow, is milled on the circle its chords hold: written for every cutter up to a hair under
// it, within the rule; beyond, the refusal names the largest, and that one writes.
TEST(CadncBore, BoreInUnevenChordsIsWrittenUpToNearlyItsSize) {
  constexpr double DEG = PI / 180;
  std::vector<double> by_turns, halves, moved;
  for (int i = 0; i < 72; ++i) by_turns.push_back((i / 2 * 10 + (i % 2) * 6) * DEG);  // chords of 6° and 4°
  for (int i = 0; i < 36; ++i) halves.push_back(i * 5 * DEG);                       // 5°, then 7.5°
  for (int i = 0; i < 24; ++i) halves.push_back(PI + i * 7.5 * DEG);
  for (int i = 0; i < 72; ++i) moved.push_back(i == 0 ? 0 : (i + 0.3 * std::sin(7.3 * i)) * 5 * DEG);
  for (const auto& [name, angles] : {std::pair{"6° and 4°", by_turns}, {"5° and 7.5°", halves}, {"moved", moved}}) {
    const std::vector<Piece> drawing = bore_through(20, angles);
    for (const auto& [comp, drawn] : {std::pair{"left", drawing}, {"right", reversed(drawing)}}) {
      for (const double dia : {10.0, 12.0, 13.0, 14.0, 16.0, 18.0, 19.0, 19.5, 19.9}) {
        const std::string what = std::string(name) + ", Ø" + std::to_string(dia) + " " + comp;
        std::string program;
        ASSERT_EQ(error_of([&] { program = cadnc::generate(job_of({drawn}, comp, dia)); }), "<no error>") << what;
        const Measured m = measure(program, drawn, dia / 2);
        EXPECT_FALSE(m.refused_block) << what << "\n" << program;
        EXPECT_LE(m.past, 0.005) << what << "\n" << program;
        EXPECT_LE(m.stock, 0.05) << what << "\n" << program;
      }
      const std::string error = error_of([&] { cadnc::generate(job_of({drawn}, comp, 19.99)); });
      const double named = named_cutter(error);
      EXPECT_GE(named, 19.9) << name << " " << comp << ": " << error;
      std::string program;
      ASSERT_EQ(error_of([&] { program = cadnc::generate(job_of({drawn}, comp, named)); }), "<no error>") << name;
      EXPECT_LE(measure(program, drawn, named / 2).past, 0.005) << name << "\n" << program;
    }
  }
}

// A ring (a bore with a round island in it) is written for every cutter up to a hair under its
// gap, the island led onto on a lead arc as the bore is; beyond, the refusal names that cutter.
TEST(CadncBore, RingIsWrittenForEveryCutterUpToItsGap) {
  for (const double island_dia : {10.0, 20.0}) {
    const double gap = 25 - island_dia / 2;
    const std::vector<Piece> outer = bore(50, 0), island = bore(island_dia, 0);
    std::vector<Piece> whole = outer;
    whole.insert(whole.end(), island.begin(), island.end());
    for (const auto& [comp, a, b] : {std::tuple{"left", outer, reversed(island)}, {"right", reversed(outer), island}}) {
      for (const double part : {0.5, 0.7, 0.8, 0.9, 0.95, 0.99}) {
        const double dia = std::round(gap * part * 100) / 100;
        const std::string what = "ring Ø50/Ø" + std::to_string(island_dia) + ", Ø" + std::to_string(dia) + " " + comp;
        std::string program;
        ASSERT_EQ(error_of([&] { program = cadnc::generate(job_of({a, b}, comp, dia)); }), "<no error>") << what;
        const Measured m = measure(program, whole, dia / 2);
        EXPECT_FALSE(m.refused_block) << what << "\n" << program;
        EXPECT_LE(m.past, 0.005) << what << "\n" << program;
      }
      const std::string error = error_of([&] { cadnc::generate(job_of({a, b}, comp, gap)); });
      EXPECT_DOUBLE_EQ(named_cutter(error), gap - 0.01) << comp << ": " << error;
      EXPECT_EQ(error_of([&] { cadnc::generate(job_of({a, b}, comp, gap - 0.01)); }), "<no error>") << comp;
    }
  }
}

// Rings past the work the leads of one drawing may spend on the whole of it are led in clear of
// their islands as each is alone: rows of Ø20 bores in 72 chords 30 mm apart, with an R1 island
// in the middle of each or of every tenth, either hand, Ø3. Each ring's block is its program
// drawn alone, and the whole runs within the rule.
TEST(CadncBore, ManyRingsAreWrittenEachAsAlone) {
  struct Row {
    int bores, every;
  };
  for (const auto& [count, every] : {Row{6, 1}, Row{40, 10}}) {
    for (const bool left : {true, false}) {
      const char* comp = left ? "left" : "right";
      const auto ring = [&](int k) {
        const std::vector<Piece> wall = bore(20, 72, 30.0 * k), island = bore(2, 0, 30.0 * k);
        std::vector<std::vector<Piece>> out = {left ? wall : reversed(wall)};
        if (k % every == every - 1) out.push_back(left ? reversed(island) : island);
        return out;
      };
      const auto one_layer = [&](const std::vector<std::vector<Piece>>& outlines) {
        Result j = job_of(outlines, comp, 3);
        j["params"]["ap"] = 5;
        return j;
      };
      std::vector<std::vector<Piece>> rings;
      std::vector<Piece> drawing;
      for (int k = 0; k < count; ++k) {
        for (const auto& o : ring(k)) {
          rings.push_back(o);
          drawing.insert(drawing.end(), o.begin(), o.end());
        }
      }
      const std::string what = std::to_string(count) + " rings, island in every " + std::to_string(every) + " " + comp;
      std::string many;
      ASSERT_EQ(error_of([&] { many = cadnc::generate(one_layer(rings)); }), "<no error>") << what;
      const Measured m = measure(many, drawing, 1.5);
      EXPECT_FALSE(m.refused_block) << what;
      EXPECT_LE(m.past, 0.005) << what;
      for (const int k : {every - 1, count - 1}) {
        const std::string alone = cadnc::generate(one_layer(ring(k)));
        const auto from = alone.find("M8\n") + 3, to = alone.find("\nM5 M9");
        EXPECT_NE(many.find(alone.substr(from, to - from) + "\n"), std::string::npos) << what << ", ring " << k;
      }
    }
  }
}

// Hundreds of rings each holding an island: every ring's largest circle is searched between its
// wall and its island, work the request is charged for, so it is refused as too large to plan
// rather than written after seconds.
TEST(CadncBore, RingsPastThePlanningWorkAreRefusedAsTooLarge) {
  std::vector<std::vector<Piece>> rings;
  for (int k = 0; k < 400; ++k) {
    rings.push_back(bore(20, 72, 30.0 * (k % 20), 30.0 * (k / 20)));
    rings.push_back(reversed(bore(2, 0, 30.0 * (k % 20), 30.0 * (k / 20))));
  }
  EXPECT_EQ(error_of([&] { cadnc::generate(job_of(rings, "left", 3)); }), cadnc::TOO_LARGE_TO_CHECK);
}

// Concentric rings of arcs, each offset in thousands of chords: once their offsets have spent the
// planning work, a ring is not planned as a bore instead; the drawing is refused as too large.
TEST(CadncBore, RingsThatSpendThePlanningWorkAreNotWrittenAsBores) {
  std::vector<std::vector<Piece>> rings;
  for (int k = 0; k < 150; ++k) rings.push_back(bore(20 + 10.0 * k, 0));
  EXPECT_EQ(error_of([&] { cadnc::generate(job_of(rings, "left", 4)); }), cadnc::TOO_LARGE_TO_CHECK);
}

// Two hundred rings 7 mm apart cut from outside: the check of their layer runs out of its work,
// which no other way of leading in changes; refused as too large to check, whether a small bore
// away from them is listed first, last or not at all.
TEST(CadncBore, RingsTooLargeToCheckAreRefusedSoWhereverABoreIsListed) {
  std::vector<std::vector<Piece>> rings;
  for (int k = 0; k < 200; ++k) rings.push_back(bore(2 + 14.0 * k, 0));
  const std::vector<Piece> small = bore(6.4, 0, 5000, 5000);
  std::vector<std::vector<Piece>> first = {small}, last = rings;
  first.insert(first.end(), rings.begin(), rings.end());
  last.push_back(small);
  for (const auto& drawing : {rings, first, last}) {
    EXPECT_EQ(error_of([&] { cadnc::generate(job_of(drawing, "right", 6)); }), cadnc::TOO_LARGE_TO_CHECK) << drawing.size();
  }
}

// Nested circles of Ø2 to Ø6, every other one clockwise, cut with Ø0.5 on the right: the
// innermost is smaller than the cutter from outside; the refusal names the cutter that writes
// where the search finds one within its work, and none where it runs out first.
TEST(CadncBore, NestedCirclesSmallerThanTheCutterNameTheOneThatWrites) {
  const struct {
    int count;
    const char* refusal;
  } cases[] = {
      {40, "Kontur ab Element 1 bei X1 Y0 kleiner als der Fräser (Ø0.5 mm) — Fräser bis Ø0.04 mm wählen."},
      {100, "Kontur ab Element 1 bei X1 Y0 kleiner als der Fräser (Ø0.5 mm) — kleineren Fräser wählen."},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<Piece>> circles;
    for (int k = 0; k < c.count; ++k) {
      const std::vector<Piece> one = bore(2 + 4.0 * k / c.count, 0);
      circles.push_back(k % 2 ? reversed(one) : one);
    }
    EXPECT_EQ(error_of([&] { cadnc::generate(job_of(circles, "right", 0.5)); }), c.refusal) << c.count;
  }
}
