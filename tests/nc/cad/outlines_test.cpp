// The marks of the 2D-CAD page: where the program enters each outline and which way it runs it,
// read against the program's own words.
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cad/writer.hpp"

using namespace werkkalk;

namespace {

struct P {
  double x, y;
};

Result L(double x1, double y1, double x2, double y2) {
  return {{"type", "line"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
}
Result A(double x1, double y1, double x2, double y2, double cx, double cy, bool cw = false) {
  return {{"type", "arc"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"cx", cx}, {"cy", cy}, {"cw", cw}};
}

// One layer: the program's blocks are those of its first.
Result job_of(std::vector<Result> contour, const char* comp, double dia) {
  Result j = {{"contour", Result::array()}, {"params", {{"comp", comp}, {"tool_dia", dia}}}};
  for (Result& e : contour) j["contour"].push_back(std::move(e));
  return j;
}

std::optional<double> word(const std::string& block, char letter) {
  const auto at = block.find(std::string(" ") + letter);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(block.substr(at + 2));
}

bool starts(const std::string& block, const char* with) { return block.rfind(with, 0) == 0; }

// Where the program enters each outline, and the way it runs on from there: with compensation
// the end of its lead-in arc, without it where the tool plunges; the way that of the block after.
struct Entry {
  P at, way;
};
std::vector<Entry> entries(const std::string& program, bool compensated) {
  std::vector<std::string> blocks;
  std::istringstream in(program);
  for (std::string b; std::getline(in, b);) blocks.push_back(b);
  std::vector<Entry> out;
  for (std::size_t i = 1; i + 1 < blocks.size(); ++i) {
    std::size_t entered = i;
    if (!compensated && starts(blocks[i], "G1 Z-")) {
      entered = i - 1;
    } else if (compensated && (blocks[i].find(" G41 D1 ") != std::string::npos || blocks[i].find(" G42 D1 ") != std::string::npos)) {
      while (starts(blocks[entered + 1], "G1 Z-")) ++entered;
      ++entered;
      EXPECT_TRUE(starts(blocks[entered], "G2 ") || starts(blocks[entered], "G3 ")) << "no lead arc: " << blocks[entered];
    } else {
      continue;
    }
    const P at{*word(blocks[entered], 'X'), *word(blocks[entered], 'Y')};
    const std::string& next = blocks[compensated ? entered + 1 : entered + 2];
    P way{};
    if (starts(next, "G1 X")) {
      const double dx = *word(next, 'X') - at.x, dy = *word(next, 'Y') - at.y, len = std::hypot(dx, dy);
      way = {dx / len, dy / len};
    } else {
      const double rx = -*word(next, 'I'), ry = -*word(next, 'J'), len = std::hypot(rx, ry);
      const double turn = starts(next, "G3") ? 1 : -1;
      way = {-turn * ry / len, turn * rx / len};
    }
    out.push_back({at, way});
  }
  return out;
}

// A 60 × 40 rectangle with its 1st and 3rd sides backwards, and an island with its 2nd and 4th.
std::vector<Result> rectangle_and_island() {
  return {L(60, 0, 0, 0),    L(60, 0, 60, 40),  L(0, 40, 60, 40),  L(0, 40, 0, 0),
          L(20, 15, 40, 15), L(40, 25, 40, 15), L(40, 25, 20, 25), L(20, 15, 20, 25)};
}
// An obround slot as a DXF lists it: its two LINEs clockwise, its R10 ARCs counter-clockwise.
std::vector<Result> slot() { return {L(0, 20, 100, 20), L(100, 0, 0, 0), A(100, 0, 100, 20, 100, 10), A(0, 20, 0, 0, 0, 10)}; }
// A 40 × 20 pocket with R3 corners, its lines listed first and clockwise, then its arcs.
std::vector<Result> r3_lines_then_arcs() {
  return {L(3, 20, 37, 20), L(40, 17, 40, 3), L(37, 0, 3, 0), L(0, 3, 0, 17),
          A(40, 17, 37, 20, 37, 17), A(37, 0, 40, 3, 37, 3), A(0, 3, 3, 0, 3, 3), A(3, 20, 0, 17, 3, 17)};
}

}  // namespace

// The page marks each outline where the program enters it, the way it runs on from there, and
// the drawn piece it enters on: with compensation where the lead-in ends (a closed outline is
// entered where its leads fit, which G41 and G42 may place apart, not where its first piece
// starts); without it where the tool plunges, each piece as drawn. Read against the program.
TEST(CadncOutlines, MarkWhereTheProgramEntersAndWhichWayItRuns) {
  const struct {
    const char* name;
    std::vector<Result> drawing;
    const char* comp;
    double dia;
  } cases[] = {
      {"rectangle and island, left", rectangle_and_island(), "left", 10},
      {"rectangle and island, none", rectangle_and_island(), "none", 10},
      {"slot, left", slot(), "left", 6},
      {"slot, right", slot(), "right", 6},
      {"slot, none", slot(), "none", 6},
      {"R3 pocket, left", r3_lines_then_arcs(), "left", 6},
      {"R3 pocket, right", r3_lines_then_arcs(), "right", 6},
      {"bore, left", {A(10, 0, -10, 0, 0, 0), A(-10, 0, 10, 0, 0, 0)}, "left", 12},
      {"open line, right", {L(0, 0, 30, 10)}, "right", 10},
  };
  for (const auto& c : cases) {
    const Result j = job_of(c.drawing, c.comp, c.dia);
    const bool compensated = std::string(c.comp) != "none";
    const std::vector<Entry> program = entries(cadnc::generate(j), compensated);
    const Result marks = cadnc::outlines(j);
    ASSERT_EQ(marks.size(), program.size()) << c.name << ": " << marks.dump();
    for (std::size_t k = 0; k < program.size(); ++k) {
      const Result& m = marks[k];
      EXPECT_NEAR(m["x"].get<double>(), program[k].at.x, 1e-4) << c.name << " " << k << ": " << m.dump();
      EXPECT_NEAR(m["y"].get<double>(), program[k].at.y, 1e-4) << c.name << " " << k << ": " << m.dump();
      EXPECT_NEAR(m["dx"].get<double>(), program[k].way.x, 1e-3) << c.name << " " << k << ": " << m.dump();
      EXPECT_NEAR(m["dy"].get<double>(), program[k].way.y, 1e-3) << c.name << " " << k << ": " << m.dump();
    }
  }
}

// Which way, and on which drawn piece: the rectangle's outline runs counter-clockwise and is
// entered halfway up its right side (drawn 2nd), its island clockwise; without compensation each
// piece runs as drawn from its own start.
TEST(CadncOutlines, WayAndPieceEntered) {
  const std::string planned = R"([{"element":2,"x":60.0,"y":20.0,"way":"ccw","dx":0.0,"dy":1.0},)"
                              R"({"element":8,"x":20.0,"y":15.0,"way":"cw","dx":0.0,"dy":1.0}])";
  EXPECT_EQ(cadnc::outlines(job_of(rectangle_and_island(), "left", 10)).dump(), planned);
  // Only the cutter and its side plan the outlines: a feed or drilling value being typed changes
  // nothing of them.
  Result typing = job_of(rectangle_and_island(), "left", 10);
  typing["params"]["f"] = "abc", typing["params"]["drill_f"] = -1, typing["params"]["depth"] = 1e9;
  EXPECT_EQ(cadnc::outlines(typing).dump(), planned);
  const Result none = cadnc::outlines(job_of(slot(), "none", 6));
  ASSERT_EQ(none.size(), 4u) << none.dump();
  EXPECT_EQ(none[0].dump(), R"({"element":1,"x":0.0,"y":20.0,"way":"open","dx":1.0,"dy":0.0})");
  EXPECT_EQ(none[3].dump(), R"({"element":4,"x":0.0,"y":20.0,"way":"open","dx":-1.0,"dy":0.0})");
  // A pocket too thin for a lead is entered along the offset of a straight side, where
  // compensation switches on with the move to a point of that side (past the plunge, which keeps
  // the cutter's edge off the flat).
  const Result sliver = cadnc::outlines(job_of({A(30, 0, -30, 0, 0, 0), L(-30, 0, 30, 0)}, "left", 25));
  EXPECT_EQ(sliver.dump(), R"([{"element":2,"x":2.62,"y":0.0,"way":"ccw","dx":1.0,"dy":0.0}])");
  // Where no program is written (the island leaves no room for Ø10 with G42), the outlines as the
  // pieces are chained, from their first.
  EXPECT_EQ(cadnc::outlines(job_of(rectangle_and_island(), "right", 10)).dump(),
            R"([{"element":2,"x":60.0,"y":0.0,"way":"ccw","dx":0.0,"dy":1.0},)"
            R"({"element":8,"x":20.0,"y":15.0,"way":"cw","dx":0.0,"dy":1.0}])");
  // The page asks on every change: a compensated drawing of thousands of pieces (a 60 mm square,
  // each side in 501 lines) is marked as its pieces are chained rather than planned each time.
  std::vector<Result> fine;
  const P corner[] = {{0, 0}, {60, 0}, {60, 60}, {0, 60}, {0, 0}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 501; ++i) {
      const auto at = [&](int n) { return P{corner[k].x + (corner[k + 1].x - corner[k].x) * n / 501, corner[k].y + (corner[k + 1].y - corner[k].y) * n / 501}; };
      fine.push_back(L(at(i).x, at(i).y, at(i + 1).x, at(i + 1).y));
    }
  EXPECT_EQ(cadnc::outlines(job_of(fine, "left", 10)).dump(), R"([{"element":1,"x":0.0,"y":0.0,"way":"ccw","dx":1.0,"dy":0.0}])");
  // So is one of many outlines, each planned in a moment: 63 R3 pockets (504 pieces), each of which
  // alone Ø6 with G41 enters halfway up its left side, are marked as their pieces are chained.
  std::vector<Result> many;
  for (int k = 0; k < 63; ++k)
    for (Result e : r3_lines_then_arcs()) {
      for (const char* x : {"x1", "x2", "cx"})
        if (e.contains(x)) e[x] = e[x].get<double>() + 50.0 * k;
      many.push_back(e);
    }
  const Result marked = cadnc::outlines(job_of(many, "left", 6));
  ASSERT_EQ(marked.size(), 63u) << marked.dump();
  EXPECT_EQ(cadnc::outlines(job_of(r3_lines_then_arcs(), "left", 6))[0].dump(),
            R"({"element":4,"x":0.0,"y":10.0,"way":"ccw","dx":0.0,"dy":-1.0})");
  EXPECT_EQ(marked[0].dump(), R"({"element":8,"x":3.0,"y":20.0,"way":"ccw","dx":-1.0,"dy":0.0})");
}
