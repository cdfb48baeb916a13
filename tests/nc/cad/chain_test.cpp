// Pieces drawn in another order or direction than the path, as DXF files list them: chained for
// cutter compensation, left as drawn without it, and a gap between ends refused by name.
#include "calc/nc/cad/chain.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cad/geometry.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/writer.hpp"
#include "support/error_of.hpp"

using namespace werkkalk;
using cadnc::Entity;
using tdata::error_of;

namespace {

Entity L(double x1, double y1, double x2, double y2) { return {true, false, true, x1, y1, x2, y2, 0, 0}; }
Entity A(double x1, double y1, double x2, double y2, double cx, double cy, bool cw) {
  return {false, cw, true, x1, y1, x2, y2, cx, cy};
}

// A 40 × 20 rectangle with R3 corners: its four lines clockwise, then its four arcs as a DXF lists
// them (an ARC always counter-clockwise, so each runs against the lines), and the same clockwise in
// path order.
std::vector<Entity> lines_then_arcs() {
  return {L(3, 20, 37, 20),          L(40, 17, 40, 3),          L(37, 0, 3, 0),           L(0, 3, 0, 17),
          A(40, 17, 37, 20, 37, 17, false), A(37, 0, 40, 3, 37, 3, false), A(0, 3, 3, 0, 3, 3, false),
          A(3, 20, 0, 17, 3, 17, false)};
}
std::vector<Entity> rounded_in_path_order() {
  return {L(3, 20, 37, 20), A(37, 20, 40, 17, 37, 17, true), L(40, 17, 40, 3), A(40, 3, 37, 0, 37, 3, true),
          L(37, 0, 3, 0),   A(3, 0, 0, 3, 3, 3, true),        L(0, 3, 0, 17),   A(0, 17, 3, 20, 3, 17, true)};
}
// The same pieces with the arcs listed first.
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
// A path run the other way: its pieces in reverse order, each turned round.
std::vector<Entity> the_other_way(std::vector<Entity> path) {
  std::reverse(path.begin(), path.end());
  for (Entity& e : path) {
    std::swap(e.x1, e.x2);
    std::swap(e.y1, e.y2);
    if (!e.line) e.cw = !e.cw;
  }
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
      // Lines and arcs run against each other: the file gives no way, the closed outline runs
      // counter-clockwise.
      {"lines then backward arcs", lines_then_arcs(), the_other_way(rounded_in_path_order())},
      {"one side reversed", square_one_side_reversed(), square()},
      {"arcs first, backwards", arcs_then_lines(), the_other_way(rounded_from_the_right_side())},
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
      {"lines then arcs, D6", lines_then_arcs(), the_other_way(rounded_in_path_order()), 6, false},
      {"lines then arcs, D5.9", lines_then_arcs(), the_other_way(rounded_in_path_order()), 5.9, true},
      {"lines then arcs, D5", lines_then_arcs(), the_other_way(rounded_in_path_order()), 5, true},
      {"square, one side reversed", square_one_side_reversed(), square(), 10, true},
      {"arcs then lines, D6", arcs_then_lines(), the_other_way(rounded_from_the_right_side()), 6, false},
      {"arcs then lines, D5", arcs_then_lines(), the_other_way(rounded_from_the_right_side()), 5, true},
  };
  for (const auto& c : cases) {
    for (const char* comp : {"left", "right"}) {
      // Every path here runs counter-clockwise: the tool inside it is on the left.
      const bool inside = std::string(comp) == "left";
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
// start as drawn, not by where they fall in the path; the cutter it names writes the drawing. The
// pieces of the first two run against each other, so the pocket runs counter-clockwise, inside on
// the left; the third runs clockwise as drawn, inside on the right.
TEST(CadncChain, RefusalsNameThePiecesAsDrawn) {
  const std::string tail =
      ": Innenbogen R3 ist nicht größer als der Fräserradius 4 mm — Fräser bis Ø6 mm wählen oder die Ecke scharf "
      "zeichnen (der Fräser lässt dort R4 stehen).";
  const struct {
    const char* what;
    std::vector<Entity> drawn;
    const char* inside;
    std::string refusal;
  } cases[] = {
      {"lines then arcs", lines_then_arcs(), "left", "Element 8 bei X3 Y20" + tail},
      {"arcs then lines", arcs_then_lines(), "left", "Element 1 bei X40 Y17" + tail},
      {"in path order", rounded_in_path_order(), "right", "Element 2 bei X37 Y20" + tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.drawn, c.inside, 8), "refused: " + c.refusal) << c.what;
    EXPECT_EQ(outcome(c.drawn, c.inside, 6).rfind("refused", 0), std::string::npos) << c.what;
  }
}

namespace {

// The 40 × 20 pocket with R3 corners counter-clockwise, each piece as drawn in path order:
// bottom, corner, right, corner, top, corner, left, corner.
std::vector<Entity> pocket_ccw() {
  return {L(3, 0, 37, 0),   A(37, 0, 40, 3, 37, 3, false),   L(40, 3, 40, 17), A(40, 17, 37, 20, 37, 17, false),
          L(37, 20, 3, 20), A(3, 20, 0, 17, 3, 17, false),   L(0, 17, 0, 3),   A(0, 3, 3, 0, 3, 3, false)};
}
Entity backwards(Entity e) {
  std::swap(e.x1, e.x2);
  std::swap(e.y1, e.y2);
  if (!e.line) e.cw = !e.cw;
  return e;
}
std::vector<Entity> picked(const std::vector<Entity>& from, std::initializer_list<int> order,
                           std::initializer_list<int> turned = {}) {
  std::vector<Entity> out;
  for (const int k : order) out.push_back(from[static_cast<std::size_t>(k)]);
  for (const int k : turned) out[static_cast<std::size_t>(k)] = backwards(out[static_cast<std::size_t>(k)]);
  return out;
}
// A 40 × 20 rectangle of four lines counter-clockwise, and one of `w` × `h` at (x, y).
std::vector<Entity> rectangle(double x, double y, double w, double h) {
  return {L(x, y, x + w, y), L(x + w, y, x + w, y + h), L(x + w, y + h, x, y + h), L(x, y + h, x, y)};
}
// An obround slot 20 wide with a straight part of `length`: its two lines clockwise, its R10 ends
// counter-clockwise, as a DXF lists them.
std::vector<Entity> obround(double length) {
  return {L(0, 20, length, 20), L(length, 0, 0, 0), A(length, 0, length, 20, length, 10, false),
          A(0, 20, 0, 0, 0, 10, false)};
}

// Whether p lies inside the closed outline, its arcs taken in steps of a degree.
bool inside_of(const std::vector<Entity>& outline, cadnc::Vec p) {
  std::vector<cadnc::Vec> poly;
  for (const Entity& e : outline) {
    poly.push_back({e.x1, e.y1});
    if (e.line) continue;
    const double s = cadnc::sweep_of(e), r = std::hypot(e.x1 - e.cx, e.y1 - e.cy), a0 = std::atan2(e.y1 - e.cy, e.x1 - e.cx);
    for (int k = 1; k < 360; ++k) poly.push_back({e.cx + r * std::cos(a0 + s * k / 360), e.cy + r * std::sin(a0 + s * k / 360)});
  }
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const cadnc::Vec a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

// Where the tool centre runs below the top, as a control with cutter compensation runs the
// program: every point inside the pocket and outside its island ("material"), none, or some.
enum class Side { IN_MATERIAL, OUTSIDE_MATERIAL, MIXED };
Side side_cut(const std::string& program, double r, const std::vector<Entity>& pocket, const std::vector<Entity>& island) {
  std::size_t in = 0, out = 0;
  for (const cadnc::Piece& p : cadnc::replay(program, r).path) {
    if (!(p.z < 0)) continue;
    for (const cadnc::Vec v : {p.a, p.b}) {
      const bool material = inside_of(pocket, v) && (island.empty() || !inside_of(island, v));
      ++(material ? in : out);
    }
  }
  return in && !out ? Side::IN_MATERIAL : out && !in ? Side::OUTSIDE_MATERIAL : Side::MIXED;
}

}  // namespace

// G41 and G42 mean a side of the path, so the path's way follows the drawing, never its listing:
// where the pieces of an outline run against each other a closed outline runs counter-clockwise
// and an island inside it clockwise, so "left" cuts a pocket inside and its island outside, and
// "right" the other way round, whatever order the pieces come in and however long each is.
TEST(CadncChain, TheSideFollowsTheDrawingNotItsListing) {
  const std::vector<Entity> pocket = pocket_ccw(), rect = rectangle(0, 0, 40, 20);
  const struct {
    std::string what;
    std::vector<Entity> drawn, outline, island;
    double dia;
  } cases[] = {
      {"pocket, lines then arcs", picked(pocket, {0, 2, 4, 6, 1, 3, 5, 7}), pocket, {}, 5},
      {"pocket, reversed listing", picked(pocket, {7, 6, 5, 4, 3, 2, 1, 0}), pocket, {}, 5},
      {"pocket, shuffled, bottom and top backwards", picked(pocket, {1, 0, 3, 2, 4, 5, 6, 7}, {1, 4}), pocket, {}, 5},
      {"pocket, lines clockwise then arcs", lines_then_arcs(), pocket, {}, 5},
      {"pocket, arcs then lines clockwise", arcs_then_lines(), pocket, {}, 5},
      {"rectangle, 1st and 3rd backwards", picked(rect, {0, 1, 2, 3}, {0, 2}), rect, {}, 6},
      {"rectangle, 2nd and 4th backwards", picked(rect, {0, 1, 2, 3}, {1, 3}), rect, {}, 6},
      {"rectangle, three backwards", picked(rect, {0, 1, 2, 3}, {0, 1, 2}), rect, {}, 6},
      {"pocket with an island, both mixed",
       [] {
         std::vector<Entity> d = picked(rectangle(0, 0, 60, 40), {0, 1, 2, 3}, {0, 2});
         const std::vector<Entity> island = picked(rectangle(20, 15, 20, 10), {0, 1, 2, 3}, {1, 3});
         d.insert(d.end(), island.begin(), island.end());
         return d;
       }(),
       rectangle(0, 0, 60, 40), rectangle(20, 15, 20, 10), 6},
      // A round island in a slot: the ray from the island towards +x crosses the slot's R10 end.
      {"slot with a round island, both mixed",
       [] {
         std::vector<Entity> d = obround(40);
         d.push_back(A(24, 10, 16, 10, 20, 10, false));
         d.push_back(A(24, 10, 16, 10, 20, 10, true));
         return d;
       }(),
       {L(0, 0, 40, 0), A(40, 0, 40, 20, 40, 10, false), L(40, 20, 0, 20), A(0, 20, 0, 0, 0, 10, false)},
       {A(24, 10, 16, 10, 20, 10, false), A(16, 10, 24, 10, 20, 10, false)}, 3},
  };
  for (const auto& c : cases) {
    for (const char* comp : {"left", "right"}) {
      const std::string program = outcome(c.drawn, comp, c.dia);
      ASSERT_EQ(program.rfind("refused", 0), std::string::npos) << c.what << ", " << comp << ": " << program;
      const Side want = std::string(comp) == "left" ? Side::IN_MATERIAL : Side::OUTSIDE_MATERIAL;
      EXPECT_EQ(side_cut(program, c.dia / 2, c.outline, c.island), want) << c.what << ", " << comp << "\n" << program;
    }
  }
  for (const double length : {100.0, 40.0, 20.0, 10.0}) {
    std::vector<Entity> slot = obround(length);
    const std::vector<Entity> outline = {backwards(slot[1]), slot[2], backwards(slot[0]), slot[3]};
    for (const char* comp : {"left", "right"}) {
      const std::string program = outcome(slot, comp, 6);
      const Side want = std::string(comp) == "left" ? Side::IN_MATERIAL : Side::OUTSIDE_MATERIAL;
      EXPECT_EQ(side_cut(program, 3, outline, {}), want) << "obround " << length << ", " << comp << "\n" << program;
    }
  }
}

// Where every piece runs one way, that is the way, even clockwise: "left" then cuts outside.
TEST(CadncChain, PiecesThatAgreeKeepTheirWay) {
  const std::vector<Entity> clockwise = {backwards(pocket_ccw()[7]), backwards(pocket_ccw()[6]), backwards(pocket_ccw()[5]),
                                   backwards(pocket_ccw()[4]), backwards(pocket_ccw()[3]), backwards(pocket_ccw()[2]),
                                   backwards(pocket_ccw()[1]), backwards(pocket_ccw()[0])};
  // Listed shuffled, each piece still clockwise.
  const std::vector<Entity> shuffled = picked(clockwise, {4, 0, 6, 2, 1, 7, 3, 5});
  for (const std::vector<Entity>* drawn : {&clockwise, &shuffled}) {
    EXPECT_EQ(side_cut(outcome(*drawn, "left", 5), 2.5, pocket_ccw(), {}), Side::OUTSIDE_MATERIAL);
    EXPECT_EQ(side_cut(outcome(*drawn, "right", 5), 2.5, pocket_ccw(), {}), Side::IN_MATERIAL);
  }
  // An open path of mixed pieces runs as its first piece listed was drawn.
  const std::vector<Entity> open = {L(10, 0, 20, 0), L(10, 0, 0, 0), L(30, 0, 20, 0)};
  EXPECT_EQ(shown(cadnc::chain_pieces(open, 10)), shown({L(0, 0, 10, 0), L(10, 0, 20, 0), L(20, 0, 30, 0)}));
  // However short that piece is.
  const std::vector<Entity> short_first = {L(11, 0, 10, 0), L(11, 0, 40, 0)};
  EXPECT_EQ(shown(cadnc::chain_pieces(short_first, 10)), shown({L(40, 0, 11, 0), L(11, 0, 10, 0)}));
}

// Thousands of small outlines of pieces running against each other, side by side: each is asked
// whether it lies inside another, which a drawing this size answers without exhausting the
// chaining's work, so each square still comes back closed and counter-clockwise.
TEST(CadncChain, ManyOutlinesSideBySideAreEachSettled) {
  constexpr int N = 2500;
  std::vector<Entity> drawn;
  for (int k = 0; k < N; ++k) {
    const double x = (k % 50) * 4.0, y = (k / 50) * 4.0;
    drawn.insert(drawn.end(), {L(x + 2, y, x, y), L(x + 2, y, x + 2, y + 2), L(x, y + 2, x + 2, y + 2), L(x, y, x, y + 2)});
  }
  const std::vector<Entity> chained = cadnc::chain_pieces(drawn, 0.5);
  ASSERT_EQ(chained.size(), drawn.size());
  int counter_clockwise = 0;
  for (std::size_t k = 0; k + 4 <= chained.size(); k += 4) {
    const std::vector<Entity> square(chained.begin() + static_cast<std::ptrdiff_t>(k),
                                     chained.begin() + static_cast<std::ptrdiff_t>(k) + 4);
    counter_clockwise += cadnc::closed(square) && cadnc::area2(square) > 0 ? 1 : 0;
  }
  EXPECT_EQ(counter_clockwise, N);
}

// An island whose first piece lies on its pocket's wall is still inside the pocket, whichever
// wall it touches: it runs clockwise.
TEST(CadncChain, AnIslandTouchingItsPocketIsAnIsland) {
  const std::vector<Entity> pocket = {L(60, 0, 0, 0), L(60, 0, 60, 40), L(0, 40, 60, 40), L(0, 40, 0, 0)};
  const std::vector<std::vector<Entity>> islands = {
      {L(0, 30, 0, 10), L(20, 10, 0, 10), L(20, 10, 20, 30), L(20, 30, 0, 30)},
      {L(60, 10, 60, 30), L(40, 10, 60, 10), L(40, 10, 40, 30), L(40, 30, 60, 30)},
      {L(20, 40, 40, 40), L(40, 40, 40, 20), L(20, 20, 40, 20), L(20, 20, 20, 40)},
      {L(40, 0, 20, 0), L(20, 0, 20, 20), L(40, 20, 20, 20), L(40, 20, 40, 0)}};
  for (const std::vector<Entity>& island : islands) {
    std::vector<Entity> drawn = pocket;
    drawn.insert(drawn.end(), island.begin(), island.end());
    const std::vector<Entity> chained = cadnc::chain_pieces(drawn, 4);
    ASSERT_EQ(chained.size(), 8u);
    const std::vector<Entity> first(chained.begin(), chained.begin() + 4), second(chained.begin() + 4, chained.end());
    EXPECT_GT(cadnc::area2(first), 0) << shown(drawn);
    EXPECT_LT(cadnc::area2(second), 0) << shown(drawn);
  }
}
