// What a new user of the CAD writer tries first, as one table each: an outline cut on the side
// chosen however the file lists its pieces, numbers no control takes refused naming their field,
// and round bores written for every cutter up to nearly their size within the 0.005 mm rule.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/nc/cad/drawing.hpp"
#include "calc/nc/cad/replay.hpp"
#include "calc/nc/cad/writer.hpp"
#include "support/error_of.hpp"

using namespace werkkalk;
using tdata::error_of;

namespace {

using cadnc::Piece;
using cadnc::Vec;

constexpr double PI = std::numbers::pi;

Result line(double x1, double y1, double x2, double y2) {
  return {{"type", "line"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
}
Result arc(double x1, double y1, double x2, double y2, double cx, double cy, bool cw = false) {
  return {{"type", "arc"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"cx", cx}, {"cy", cy}, {"cw", cw}};
}
Result backwards(const Result& e) {
  Result b = e;
  b["x1"] = e["x2"], b["y1"] = e["y2"], b["x2"] = e["x1"], b["y2"] = e["y1"];
  if (e["type"] == "arc") b["cw"] = !e["cw"].get<bool>();
  return b;
}

Result job(const std::vector<Result>& contour, const char* comp, double dia) {
  Result j = Result::parse(R"({"params": {"depth": 6, "ap": 3}})");
  j["params"]["tool_dia"] = dia;
  j["params"]["comp"] = comp;
  j["contour"] = Result::array();
  for (const Result& e : contour) j["contour"].push_back(e);
  return j;
}

// The drawn pieces as the replay measures them.
std::vector<Piece> pieces_of(const std::vector<Result>& contour) {
  Result list = Result::array();
  for (const Result& e : contour) list.push_back(e);
  std::vector<Piece> out;
  for (const cadnc::Entity& e : cadnc::read_contour(list)) out.push_back(cadnc::piece_of(e));
  return out;
}

// Whether p lies inside the closed outline, its arcs followed in fine steps.
bool inside(Vec p, const std::vector<Piece>& outline) {
  std::vector<Vec> ring;
  for (const Piece& e : outline)
    for (int i = 0; i < 64; ++i) ring.push_back(cadnc::point_at(e, i / 64.0));
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Vec a = ring[i], b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

enum class Cut { INSIDE, OUTSIDE, BOTH };
const char* shown(Cut c) { return c == Cut::INSIDE ? "inside" : c == Cut::OUTSIDE ? "outside" : "both sides"; }

// Which side of the outline the tool centre runs on below the top, as a control runs the program.
Cut cut_of(const std::string& program, double r, const std::vector<Piece>& outline) {
  bool in = false, out = false;
  for (const Piece& p : cadnc::replay(program, r).path) {
    if (!(p.z < 0)) continue;
    for (int i = 0; i <= 8; ++i) (inside(cadnc::point_at(p, i / 8.0), outline) ? in : out) = true;
  }
  return in && out ? Cut::BOTH : in ? Cut::INSIDE : Cut::OUTSIDE;
}

// The 40 × 20 pocket with R3 corners, counter-clockwise in path order from its bottom line:
// lines at 0, 2, 4, 6, arcs between.
std::vector<Result> r3_pocket() {
  return {line(3, 0, 37, 0),  arc(37, 0, 40, 3, 37, 3),  line(40, 3, 40, 17), arc(40, 17, 37, 20, 37, 17),
          line(37, 20, 3, 20), arc(3, 20, 0, 17, 3, 17), line(0, 17, 0, 3),  arc(0, 3, 3, 0, 3, 3)};
}
std::vector<Result> rectangle() { return {line(0, 0, 40, 0), line(40, 0, 40, 20), line(40, 20, 0, 20), line(0, 20, 0, 0)}; }
// An obround slot with a straight part `length` long and R10 ends, as a DXF lists it: its two
// LINEs clockwise, its ARCs counter-clockwise.
std::vector<Result> obround(double length) {
  return {line(0, 20, length, 20), arc(length, 0, length, 20, length, 10), line(length, 0, 0, 0), arc(0, 20, 0, 0, 0, 10)};
}
// The same slot counter-clockwise in path order.
std::vector<Result> obround_path(double length) {
  return {line(0, 0, length, 0), arc(length, 0, length, 20, length, 10), line(length, 20, 0, 20), arc(0, 20, 0, 0, 0, 10)};
}

// The pieces picked by index, those in `turned` backwards.
std::vector<Result> listed(const std::vector<Result>& drawn, const std::vector<int>& order, const std::vector<int>& turned = {}) {
  std::vector<Result> out;
  for (const int i : order) {
    const bool back = std::find(turned.begin(), turned.end(), i) != turned.end();
    out.push_back(back ? backwards(drawn[static_cast<std::size_t>(i)]) : drawn[static_cast<std::size_t>(i)]);
  }
  return out;
}

// A bore of diameter d about the origin, counter-clockwise: two arcs, or `chords` lines.
std::vector<Result> bore(double d, int chords) {
  const double r = d / 2;
  if (chords == 0) return {arc(r, 0, -r, 0, 0, 0), arc(-r, 0, r, 0, 0, 0)};
  std::vector<Result> out;
  const auto at = [&](int i) { return Vec{r * std::cos(2 * PI * i / chords), r * std::sin(2 * PI * i / chords)}; };
  for (int i = 0; i < chords; ++i) {
    const Vec a = at(i), b = at((i + 1) % chords);
    out.push_back(line(a.x, a.y, b.x, b.y));
  }
  return out;
}

}  // namespace

// However the file lists an outline's pieces, "left" cuts inside it and "right" outside.
TEST(CadncFirstTries, TheSideChosenIsCutWhateverTheListing) {
  const std::vector<Result> pocket = r3_pocket(), rect = rectangle();
  struct Row {
    std::string what;
    std::vector<Result> drawn, path;  // as listed, and the outline in path order
  };
  std::vector<Row> rows = {
      {"R3 pocket in path order", pocket, pocket},
      {"R3 pocket, lines then arcs (CAD order)", listed(pocket, {0, 2, 4, 6, 1, 3, 5, 7}), pocket},
      {"R3 pocket reversed", listed(pocket, {7, 6, 5, 4, 3, 2, 1, 0}), pocket},
      {"R3 pocket reversed, lines backwards", listed(pocket, {7, 6, 5, 4, 3, 2, 1, 0}, {0, 2, 4, 6}), pocket},
      {"R3 pocket arc, line, arc, line, line, arc, line, arc, bottom and top backwards",
       listed(pocket, {1, 2, 3, 0, 4, 5, 6, 7}, {0, 4}), pocket},
      {"R3 pocket shuffled, lines backwards", listed(pocket, {5, 2, 7, 0, 3, 6, 1, 4}, {0, 2, 4, 6}), pocket},
  };
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      rows.push_back({"rectangle, lines " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " backwards",
                      listed(rect, {0, 1, 2, 3}, {a, b}), rect});
  for (const double length : {100.0, 40.0, 20.0, 10.0})
    rows.push_back({"obround slot, straight part " + std::to_string(static_cast<int>(length)) + " mm", obround(length),
                    obround_path(length)});
  for (const Row& row : rows) {
    const std::vector<Piece> outline = pieces_of(row.path);
    for (const auto& [comp, want] : {std::pair{"left", Cut::INSIDE}, {"right", Cut::OUTSIDE}}) {
      std::string program;
      ASSERT_EQ(error_of([&] { program = cadnc::generate(job(row.drawn, comp, 6)); }), "<no error>") << row.what << ", " << comp;
      EXPECT_STREQ(shown(cut_of(program, 3, outline)), shown(want)) << row.what << ", " << comp << "\n" << program;
    }
  }
}

// A number whose word no control takes is refused naming its field before anything is written,
// and so is a contour with nothing of length to cut.
TEST(CadncFirstTries, NumbersNoControlTakesAreRefusedNamingTheirField) {
  const auto with = [](const char* key, const Result& value) {
    Result j = job({line(0, 0, 40, 0)}, "none", 10);
    j["drills"] = Result::parse(R"([{"x": 5, "y": 5}])");
    j["params"][key] = value;
    return j;
  };
  const auto drawn = [](const Result& x) {
    Result j = job({line(0, 0, 40, 0)}, "none", 10);
    j["contour"][0]["x2"] = x;
    return j;
  };
  const struct {
    const char* what;
    Result job;
    const char* field;
  } rows[] = {
      {"cutter -6", with("tool_dia", -6), "Fräser-Ø"},
      {"cutter 1e-320", with("tool_dia", 1e-320), "Fräser-Ø"},
      {"cutter 1e308", with("tool_dia", 1e308), "Fräser-Ø"},
      {"feed 1e308", with("f", 1e308), "Vorschub F"},
      {"feed -6", with("f", -6), "Vorschub F"},
      {"feed 0.15", with("f", 0.15), "Vorschub F"},
      {"drilling feed 1e308", with("drill_f", 1e308), "Bohrvorschub"},
      {"coordinate 1e308", drawn(1e308), "Koordinate x2"},
      // Written as it rounds: 9999.99996 would be X10000., a word of nine digits.
      {"coordinate 9999.99996", drawn(9999.99996), "Koordinate x2"},
      {"drill point 1e308", Result::parse(R"({"drills": [{"x": 1e308, "y": 0}]})"), "Koordinate x"},
  };
  for (const auto& row : rows) {
    const std::string error = error_of([&] { cadnc::generate(row.job); });
    EXPECT_NE(error, "<no error>") << row.what;
    EXPECT_NE(error.find(row.field), std::string::npos) << row.what << ": " << error;
  }
  const Result point = line(1, 1, 1, 1);
  for (const char* comp : {"none", "left", "right"}) {
    EXPECT_EQ(error_of([&] { cadnc::generate(job({point, point, point, point}, comp, 10)); }).rfind("Kontur ohne Länge", 0), 0u)
        << comp;
  }
}

// Bores of Ø10 to Ø50 drawn as two arcs and as 72 chords are written for every cutter from half
// the bore to 0.95 of it, with either hand, and the control's compensation cuts them within
// 0.005 mm of the drawing.
TEST(CadncFirstTries, BoresAreWrittenForEveryCutterUpToNearlyTheirSize) {
  for (const double d : {10.0, 20.0, 30.0, 40.0, 50.0}) {
    for (const int chords : {0, 72}) {
      const std::vector<Result> ccw = bore(d, chords);
      std::vector<Result> cw;
      for (auto it = ccw.rbegin(); it != ccw.rend(); ++it) cw.push_back(backwards(*it));
      const std::vector<Piece> drawing = pieces_of(ccw);
      for (const auto& [comp, drawn] : {std::pair{"left", ccw}, {"right", cw}}) {
        for (int twentieths = 10; twentieths <= 19; ++twentieths) {
          const double dia = std::round(d * twentieths / 20 * 100) / 100;
          const std::string what = "Ø" + std::to_string(d) + (chords ? " in 72 chords" : " in two arcs") + ", Ø" +
                                   std::to_string(dia) + " " + comp;
          std::string program;
          ASSERT_EQ(error_of([&] { program = cadnc::generate(job(drawn, comp, dia)); }), "<no error>") << what;
          const cadnc::Replay run = cadnc::replay(program, dia / 2);
          EXPECT_TRUE(run.refusals.empty()) << what << "\n" << program;
          EXPECT_LE(cadnc::gouge(drawing, run.path, dia / 2).depth, 0.005) << what << "\n" << program;
          EXPECT_EQ(cut_of(program, dia / 2, drawing), Cut::INSIDE) << what << "\n" << program;
        }
      }
    }
  }
}
