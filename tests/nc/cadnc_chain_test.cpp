// Pieces drawn in another order or direction than the path, as DXF files list them: chained for
// cutter compensation, left as drawn without it, and a gap between ends refused by name.
#include "calc/nc/cadnc_chain.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cadnc.hpp"
#include "support/error_of.hpp"

using namespace werkkalk;
using cadnc::Entity;
using tdata::error_of;

namespace {

Entity L(double x1, double y1, double x2, double y2) { return {true, false, true, x1, y1, x2, y2, 0, 0}; }
Entity A(double x1, double y1, double x2, double y2, double cx, double cy, bool cw) {
  return {false, cw, true, x1, y1, x2, y2, cx, cy};
}

// A 40 × 20 rectangle with R3 corners, clockwise: its four lines, then its four arcs as a DXF lists
// them (an ARC always counter-clockwise, so each runs backwards), and the same in path order.
std::vector<Entity> lines_then_arcs() {
  return {L(3, 20, 37, 20),          L(40, 17, 40, 3),          L(37, 0, 3, 0),           L(0, 3, 0, 17),
          A(40, 17, 37, 20, 37, 17, false), A(37, 0, 40, 3, 37, 3, false), A(0, 3, 3, 0, 3, 3, false),
          A(3, 20, 0, 17, 3, 17, false)};
}
std::vector<Entity> rounded_in_path_order() {
  return {L(3, 20, 37, 20), A(37, 20, 40, 17, 37, 17, true), L(40, 17, 40, 3), A(40, 3, 37, 0, 37, 3, true),
          L(37, 0, 3, 0),   A(3, 0, 0, 3, 3, 3, true),        L(0, 3, 0, 17),   A(0, 17, 3, 20, 3, 17, true)};
}
// The same pieces with the arcs listed first: the path runs clockwise as the lines are drawn, not
// counter-clockwise as the first arc, so G41 stays outside.
std::vector<Entity> arcs_then_lines() {
  std::vector<Entity> drawn = lines_then_arcs();
  std::rotate(drawn.begin(), drawn.begin() + 4, drawn.end());
  return drawn;
}
std::vector<Entity> rounded_from_the_right_side() {
  std::vector<Entity> path = rounded_in_path_order();
  std::rotate(path.begin(), path.begin() + 2, path.end());
  return path;
}
// A 40 × 30 square counter-clockwise with its second side drawn backwards, and as a path.
std::vector<Entity> square_one_side_reversed() {
  return {L(0, 0, 40, 0), L(40, 30, 40, 0), L(40, 30, 0, 30), L(0, 30, 0, 0)};
}
std::vector<Entity> square() { return {L(0, 0, 40, 0), L(40, 0, 40, 30), L(40, 30, 0, 30), L(0, 30, 0, 0)}; }

std::string shown(const std::vector<Entity>& list) {
  std::string s;
  for (const Entity& e : list) {
    s += (e.line ? "L " : e.cw ? "CW " : "CCW ") + std::to_string(e.x1) + "," + std::to_string(e.y1) + " > " +
         std::to_string(e.x2) + "," + std::to_string(e.y2);
    if (!e.line) s += " @" + std::to_string(e.cx) + "," + std::to_string(e.cy);
    s += "\n";
  }
  return s;
}

Result job_of(const std::vector<Entity>& list, const char* comp, double dia) {
  Result j = Result::parse(R"({"params": {"depth": 6, "ap": 3}})");
  j["params"]["tool_dia"] = dia;
  j["params"]["comp"] = comp;
  j["contour"] = Result::array();
  for (const Entity& e : list) {
    Result item = {{"type", e.line ? "line" : "arc"}, {"x1", e.x1}, {"y1", e.y1}, {"x2", e.x2}, {"y2", e.y2}};
    if (!e.line) item["cx"] = e.cx, item["cy"] = e.cy, item["cw"] = e.cw;
    j["contour"].push_back(item);
  }
  return j;
}

// The program, or the refusal prefixed "refused: ".
std::string outcome(const std::vector<Entity>& list, const char* comp, double dia) {
  std::string program;
  const std::string error = error_of([&] { program = cadnc::generate(job_of(list, comp, dia)); });
  return error == "<no error>" ? program : "refused: " + error;
}

}  // namespace

TEST(CadncChain, PiecesArePutEndToStartKeepingTheDrawnOrderWhereItConnects) {
  const struct {
    const char* what;
    std::vector<Entity> drawn, chained;
  } cases[] = {
      {"lines then backward arcs", lines_then_arcs(), rounded_in_path_order()},
      {"one side reversed", square_one_side_reversed(), square()},
      {"arcs first, backwards", arcs_then_lines(), rounded_from_the_right_side()},
      // Two closed outlines as drawn stay as they are, one of them clockwise.
      {"closed outlines", {L(0, 0, 10, 0), L(10, 0, 0, 10), L(0, 10, 0, 0), L(50, 0, 50, 10), L(50, 10, 60, 0), L(60, 0, 50, 0)},
       {L(0, 0, 10, 0), L(10, 0, 0, 10), L(0, 10, 0, 0), L(50, 0, 50, 10), L(50, 10, 60, 0), L(60, 0, 50, 0)}},
      // An open contour listed middle, first, last: the path grows from the first piece listed.
      {"open, out of order", {L(10, 0, 10, 10), L(0, 0, 10, 0), L(20, 10, 10, 10), L(100, 100, 120, 100)},
       {L(0, 0, 10, 0), L(10, 0, 10, 10), L(10, 10, 20, 10), L(100, 100, 120, 100)}},
      // At (10, 10) the piece drawn next is taken, though a lower-numbered one ends there too.
      {"drawn order first", {L(0, 0, 10, 0), L(50, 50, 60, 50), L(20, 20, 10, 10), L(10, 0, 10, 10), L(10, 10, -20, 10)},
       {L(0, 0, 10, 0), L(10, 0, 10, 10), L(10, 10, -20, 10), L(50, 50, 60, 50), L(20, 20, 10, 10)}},
      // Ends within a micron meet.
      {"within the tolerance", {L(0, 0, 40, 0), L(40.0004, 30, 40.0004, 0.0004), L(40, 30, 0, 30), L(0, 30, 0, 0), L(70, 0, 90, 0)},
       {L(0, 0, 40, 0), L(40.0004, 0.0004, 40.0004, 30), L(40, 30, 0, 30), L(0, 30, 0, 0), L(70, 0, 90, 0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(cadnc::chain_pieces(c.drawn, 10)), shown(c.chained)) << c.what;
}

// The compensated program of pieces out of order is the program of the same pieces in path order,
// byte for byte; the cutters that write the rounded pocket write it whichever way it was listed.
TEST(CadncChain, OutOfOrderDrawingsGiveThePathOrderProgram) {
  const struct {
    const char* what;
    std::vector<Entity> drawn, path;
    double dia;
    bool written;
  } cases[] = {
      {"lines then arcs, D6", lines_then_arcs(), rounded_in_path_order(), 6, false},
      {"lines then arcs, D5.9", lines_then_arcs(), rounded_in_path_order(), 5.9, true},
      {"lines then arcs, D5", lines_then_arcs(), rounded_in_path_order(), 5, true},
      {"square, one side reversed", square_one_side_reversed(), square(), 10, true},
      {"arcs then lines, D6", arcs_then_lines(), rounded_from_the_right_side(), 6, false},
      {"arcs then lines, D5", arcs_then_lines(), rounded_from_the_right_side(), 5, true},
  };
  for (const auto& c : cases) {
    for (const char* comp : {"left", "right"}) {
      // The rounded pocket runs clockwise: the tool inside it is on the right.
      const bool inside = std::string(comp) == (c.path.size() == 8 ? "right" : "left");
      const std::string want = outcome(c.path, comp, c.dia);
      EXPECT_EQ(outcome(c.drawn, comp, c.dia), want) << c.what << ", " << comp;
      if (c.written || !inside) {
        EXPECT_EQ(want.rfind("refused: ", 0), std::string::npos) << c.what << ", " << comp << ": " << want;
      }
    }
  }
}

TEST(CadncChain, WithoutCompensationTheOrderStaysAsDrawn) {
  const std::string program = outcome(lines_then_arcs(), "none", 6);
  // The fifth block along the contour is the first arc, as drawn: counter-clockwise from (40, 17).
  const auto first_arc = program.find("G3 X37. Y20. I-3. J0.");
  ASSERT_NE(first_arc, std::string::npos) << program;
  EXPECT_LT(program.find("G1 X0. Y17."), first_arc) << program;
  // A gap is no refusal without compensation either.
  EXPECT_EQ(outcome({L(0, 0, 40, 0), L(40, 0, 40, 30), L(40, 30, 0, 30), L(0, 30, 0, 0.5)}, "none", 10).rfind("refused", 0),
            std::string::npos);
}

TEST(CadncChain, AGapIsRefusedNamingBothEndsAndTheGap) {
  const struct {
    const char* what;
    std::vector<Entity> drawn;
    const char* refusal;
  } cases[] = {
      {"at the closing corner", {L(0, 0, 40, 0), L(40, 0, 40, 30), L(40, 30, 0, 30), L(0, 30, 0, 0.5)},
       "Lücke von 0.5 mm zwischen Element 1 bei X0 Y0 und Element 4 bei X0 Y0.5 — die Enden in der Zeichnung verbinden."},
      {"between pieces out of order", {L(0, 0, 40, 0), L(40, 30, 40, 0), L(39.5, 30, 0, 30), L(0, 30, 0, 0)},
       "Lücke von 0.5 mm zwischen Element 2 bei X40 Y30 und Element 3 bei X39.5 Y30 — die Enden in der Zeichnung verbinden."},
      {"a hair over the tolerance", {L(0, 0, 40, 0), L(40, 0, 40, 30), L(40, 30, 0, 30), L(0, 30, 0, 0.0015)},
       "Lücke von 0.0015 mm zwischen Element 1 bei X0 Y0 und Element 4 bei X0 Y0.0015 — die Enden in der Zeichnung "
       "verbinden."},
  };
  for (const auto& c : cases) {
    for (const char* comp : {"left", "right"}) {
      EXPECT_EQ(outcome(c.drawn, comp, 10), std::string("refused: ") + c.refusal) << c.what << ", " << comp;
    }
  }
  // Ends farther apart than the tool is wide are an open contour, and a short line's own ends
  // were never meant to meet: no gap.
  const std::vector<Entity> open[] = {{L(0, 0, 40, 0), L(40, 0, 40, 30), L(40, 30, 0, 30), L(0, 30, 0, 15)},
                                      {L(0, 0, 2, 0)}};
  for (const auto& drawn : open) EXPECT_EQ(outcome(drawn, "left", 10).find("Lücke"), std::string::npos) << shown(drawn);
}

// A path that comes back to one point thousands of times, beside thousands of ends just beyond the
// tolerance of it: chaining gives up within its bounded work and the drawing is judged as drawn,
// where those ends are a gap.
TEST(CadncChain, TangledDrawingsAreAnsweredWithinBoundedWork) {
  constexpr int N = 30000;
  std::vector<Entity> drawn = {L(-50, -3000, 0.0015, 0)};
  for (int k = 1; k <= N; ++k) drawn.push_back(L(0, 0, 100.0 * k, 1000));
  for (int k = 1; k <= N; ++k) drawn.push_back(L(0.0015, 0, 100.0 * k, -1000));
  for (int k = 1; k <= N; ++k) drawn.push_back(L(100.0 * k, -1000, 0.0015, 0));
  const std::string error = error_of([&] { cadnc::chain_pieces(drawn, 10); });
  EXPECT_EQ(error, "Lücke von 0.0015 mm zwischen Element 1 bei X0.0015 Y0 und Element 2 bei X0 Y0 — die Enden in der "
                   "Zeichnung verbinden.");
}

// A refusal after chaining names the pieces by the numbers they were drawn with and where they
// start as drawn, not by where they fall in the path; the cutter it names writes the drawing.
TEST(CadncChain, RefusalsNameThePiecesAsDrawn) {
  const std::string tail =
      ": Innenbogen R3 ist nicht größer als der Fräserradius 4 mm — Fräser bis Ø6 mm wählen oder die Ecke scharf "
      "zeichnen (der Fräser lässt dort R4 stehen).";
  const struct {
    const char* what;
    std::vector<Entity> drawn;
    std::string refusal;
  } cases[] = {
      {"lines then arcs", lines_then_arcs(), "Element 5 bei X40 Y17" + tail},
      {"arcs then lines", arcs_then_lines(), "Element 2 bei X37 Y0" + tail},
      {"in path order", rounded_in_path_order(), "Element 2 bei X37 Y20" + tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.drawn, "right", 8), "refused: " + c.refusal) << c.what;
    EXPECT_EQ(outcome(c.drawn, "right", 6).rfind("refused", 0), std::string::npos) << c.what;
  }
}
