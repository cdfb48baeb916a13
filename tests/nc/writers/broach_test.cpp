#include "calc/nc/writers/broach.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "support/error_of.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_blocks.hpp"
#include "support/nc_golden.hpp"
#include "support/svg_probe.hpp"

namespace br = werkkalk::broach;
using werkkalk::tdata::block_words;
using werkkalk::tdata::error_of;
using werkkalk::tdata::golden;
using werkkalk::tdata::has_word;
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

struct Dialect {
  const char* name;
  std::string (*write)(const br::Params&);
  bool numbered;                      // Heidenhain line numbers
  std::vector<std::string> orient;    // the blocks that stop the spindle at its angle, in order
  std::string wall_note;              // where the head says the edge meets the bore wall (no edge distance given)
  const char *coolant_on, *coolant_off;
};

const Dialect DIALECTS[] = {
    {"fanuc", br::fanuc, false, {"M19 R0. (SPINDEL AUF 0 GRAD ORIENTIEREN)"},
     "(DANN IST X DIE SCHNEIDKANTE: BEI X15. LIEGT SIE AN DER BOHRUNGSWAND)", "M08", "M09"},
    {"siemens", br::siemens, false, {"SPOS=0 ; SPINDEL AUF 0 GRAD ORIENTIEREN"},
     "; DANN IST X DIE SCHNEIDKANTE: BEI X15 LIEGT SIE AN DER BOHRUNGSWAND", "M08", "M09"},
    {"heidenhain", br::heidenhain, true,
     {"CYCL DEF 13.0 ORIENTIERUNG", "CYCL DEF 13.1 WINKEL 0", "L X+0 Y+0 R0 FMAX M19"},
     "; DANN IST X DIE SCHNEIDKANTE: BEI X+15 LIEGT SIE AN DER BOHRUNGSWAND", "M8", "M9"},
};

// Index of the first line whose text after an optional line number is `text`.
std::size_t find_block(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    const auto blank = l.find(' ');
    if (l == text || (blank != std::string::npos && l.substr(blank + 1) == text &&
                      l.find_first_not_of("0123456789") == blank)) {
      return i;
    }
  }
  return std::string::npos;
}

std::size_t find_text(const std::vector<std::string>& lines, const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return i;
  return std::string::npos;
}

std::size_t last_text(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) found = i;
  return found;
}

std::string x_move(double x) {
  std::string s = "X";
  s += std::to_string(x);
  return s;
}

// Per stroke, what its blocks do in order: "X<value>" for a move in X, "cut" for the feed move in Z.
std::vector<std::vector<std::string>> strokes_of(const std::vector<std::string>& lines, bool numbered) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : lines) {
    if (line.find("PASS ") != std::string::npos) {
      out.emplace_back();
      continue;
    }
    if (out.empty()) continue;
    bool feed = false, z = false;
    for (const auto& w : block_words(line, numbered)) {
      if (w[0] == 'X') out.back().push_back(x_move(std::stod(w.substr(1))));
      if (w == "G01" || w == "G1" || (w[0] == 'F' && w != "FMAX")) feed = true;
      if (w[0] == 'Z') z = true;
    }
    if (feed && z) out.back().push_back("cut");
  }
  return out;
}

}  // namespace

TEST(Broach, Passes) {
  struct Case {
    double depth, chip;
    std::int64_t passes;
  };
  const Case cases[] = {{4, 0.2, 20}, {0.3, 0.2, 2}, {0.1, 0.5, 1}, {2.1, 0.3, 7}, {0.3, 0.1, 3}, {1, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(br::calc_passes(c.depth, c.chip), c.passes) << c.depth << " / " << c.chip;
}

TEST(Broach, Plan) {
  const auto r = br::plan(keyway(4, 0.2));
  EXPECT_EQ(r.dump(),
            R"({"passes":20,"actual_depth":4.0,"travel_per_pass_mm":55.0,"total_travel_mm":2200.0,)"
            R"("estimated_time_s":300.0,"estimated_time_min":5.0,"feed_cut":200.0})");
  EXPECT_EQ(br::plan(keyway(0.3, 0.2))["actual_depth"], 0.3);
}

TEST(Broach, GoldenPerDialect) {
  EXPECT_EQ(br::fanuc(keyway(0.3, 0.2)), golden("broach.fanuc.nc"));
  EXPECT_EQ(br::siemens(keyway(0.3, 0.2)), golden("broach.siemens.nc"));
  EXPECT_EQ(br::heidenhain(keyway(0.3, 0.2)), golden("broach.heidenhain.nc"));
}

TEST(Broach, TwentyStrokes) {
  const auto f = nc_lines(br::fanuc(keyway(4, 0.2)));
  EXPECT_EQ(f[13], "(PASS 1/20  TIEFE 0.2 mm)");
  EXPECT_EQ(f[14], "G00 X15.2 Z5.");
  EXPECT_EQ(f[f.size() - 10], "(PASS 20/20  TIEFE 4 mm)");
  EXPECT_EQ(f[f.size() - 9], "G00 X19. Z5.");
  const auto h = nc_lines(br::heidenhain(keyway(4, 0.2)));
  EXPECT_EQ(h[12], "12 ; PASS 1/20");
  EXPECT_EQ(h[h.size() - 3], "131 L Z+25 R0 FMAX");
  EXPECT_EQ(h[h.size() - 2], "132 L Z+100 R0 FMAX M5 M9");
  EXPECT_EQ(h.back(), "133 END PGM RAEUMEN MM");
  // A chip load beyond the depth: one stroke at the full depth.
  EXPECT_EQ(nc_lines(br::siemens(keyway(0.3, 0.5)))[12], "G0 X15.3 Z5");
}

// A broaching tool must not turn: the spindle is stopped at a stated angle before the tool goes
// near the bore, and the head says where the edge faces and what X stands for.
TEST(Broach, OrientedNeverTurning) {
  for (const auto& d : DIALECTS) {
    const std::string program = d.write(keyway(3, 0.5));
    const auto lines = nc_lines(program);
    const auto first_stroke = find_text(lines, "PASS 1/");
    ASSERT_NE(first_stroke, std::string::npos) << d.name;
    std::size_t at = 0;
    for (const auto& block : d.orient) {
      const auto i = find_block(lines, block);
      EXPECT_TRUE(i != std::string::npos && i >= at && i < first_stroke) << d.name << ": " << block << "\n" << program;
      at = i;
    }
    EXPECT_EQ(werkkalk::tdata::spindle_start(program), "") << d.name;
    for (const auto& line : lines)
      for (const auto& w : block_words(line, d.numbered))
        EXPECT_FALSE(w.size() > 1 && w[0] == 'S' && std::isdigit(static_cast<unsigned char>(w[1]))) << d.name << ": " << line;
    EXPECT_LT(find_text(lines, "SCHNEIDE ZEIGT NACH +X - SPINDEL AUF 0 GRAD ORIENTIERT, DREHT NICHT"), first_stroke) << d.name;
    EXPECT_LT(find_block(lines, d.wall_note), first_stroke) << d.name;
  }
}

// X is the edge: the bore wall is at X = radius 15, the keyway lies beyond it, and the way back
// runs clear of the wall toward the centre.
TEST(Broach, EachStrokeOneChipDeeperIntoTheWall) {
  const struct {
    double depth, chip;
    std::vector<double> stroke_x;
  } cases[] = {
      {3, 0.5, {15.5, 16, 16.5, 17, 17.5, 18}},
      {0.3, 0.2, {15.2, 15.3}},  // the last stroke stops at the depth
      {0.3, 0.5, {15.3}},
  };
  for (const auto& d : DIALECTS) {
    for (const auto& c : cases) {
      const std::string program = d.write(keyway(c.depth, c.chip));
      const auto strokes = strokes_of(nc_lines(program), d.numbered);
      ASSERT_EQ(strokes.size(), c.stroke_x.size()) << d.name << "\n" << program;
      for (std::size_t i = 0; i < strokes.size(); ++i) {
        const std::vector<std::string> want = {x_move(c.stroke_x[i]), "cut", x_move(14)};
        EXPECT_EQ(strokes[i], want) << d.name << " depth " << c.depth << " stroke " << i + 1;
      }
    }
  }
  // A tiny bore: the way back stays on the keyway's half of the bore.
  auto small = keyway(0.3, 0.2);
  small.bore_d = 1.5;
  small.keyway_w = 0.5;
  EXPECT_EQ(strokes_of(nc_lines(br::siemens(small)), false)[0],
            (std::vector<std::string>{x_move(0.95), "cut", x_move(0.375)}));
}

// The control puts the spindle axis at X; the edge stands `edge` ahead of it toward +X. A
// machinist who sets the work offset as the head says (on the bore centre when the program knows
// the edge's distance, that distance behind the centre when it does not) cuts one chip into the
// wall on the first stroke, one more on each next, and backs off inside the bore.
TEST(Broach, SetUpAsTheHeadSaysTheFirstStrokeCutsOneChip) {
  const struct {
    std::optional<double> edge_r;  // given to the program
    double edge;                   // the tool's real edge distance
    double offset;                 // where the head puts X0, from the bore centre
    const char* head;              // the head line that says so (Fanuc)
    const char* wall;              // and where the edge meets the wall
  } cases[] = {
      {12, 12, 0, "(G54: X0 Y0 = BOHRUNGSMITTE, X = SPINDELACHSE)",
       "(SCHNEIDE 12 MM VOR DER SPINDELACHSE: BEI X3. LIEGT SIE AN DER BOHRUNGSWAND)"},
      {8.25, 8.25, 0, "(G54: X0 Y0 = BOHRUNGSMITTE, X = SPINDELACHSE)",
       "(SCHNEIDE 8.25 MM VOR DER SPINDELACHSE: BEI X6.75 LIEGT SIE AN DER BOHRUNGSWAND)"},
      {std::nullopt, 12, -12, "(G54: Y0 = BOHRUNGSMITTE, X0 = BOHRUNGSMITTE MINUS ABSTAND SCHNEIDE-SPINDELACHSE)",
       "(DANN IST X DIE SCHNEIDKANTE: BEI X15. LIEGT SIE AN DER BOHRUNGSWAND)"},
  };
  const double radius = 15, chip = 0.5;
  for (const auto& c : cases) {
    auto p = keyway(3, chip);
    p.edge_r = c.edge_r;
    const auto fanuc_head = nc_lines(br::fanuc(p));
    EXPECT_NE(find_block(fanuc_head, c.head), std::string::npos) << c.head;
    EXPECT_LT(find_block(fanuc_head, c.wall), find_text(fanuc_head, "PASS 1/")) << c.wall;
    for (const auto& d : DIALECTS) {
      const std::string program = d.write(p);
      const auto strokes = strokes_of(nc_lines(program), d.numbered);
      ASSERT_EQ(strokes.size(), 6u) << d.name;
      for (std::size_t i = 0; i < strokes.size(); ++i) {
        ASSERT_EQ(strokes[i].size(), 3u) << d.name << "\n" << program;
        // Into the wall (beyond the radius) while cutting, back inside the bore after.
        const double cut_edge = std::stod(strokes[i][0].substr(1)) + c.offset + c.edge;
        const double free_edge = std::stod(strokes[i][2].substr(1)) + c.offset + c.edge;
        EXPECT_NEAR(cut_edge - radius, chip * static_cast<double>(i + 1), 1e-9) << d.name << " stroke " << i + 1;
        EXPECT_NEAR(free_edge, radius - 1, 1e-9) << d.name << " stroke " << i + 1;
      }
      if (!d.numbered) {
        EXPECT_EQ(werkkalk::tdata::lint_problems(program), "") << d.name << "\n" << program;
      }
    }
  }
}

// The spindle axis must stay inside the bore for the holder to enter it.
TEST(Broach, EdgeDistanceKeepsTheSpindleInTheBore) {
  const char* msg = "Abstand der Schneide zur Spindelachse muss größer als die Nuttiefe und kleiner als der Bohrungs-Ø sein.";
  for (const double edge : {3.0, 2.0, -5.0, 30.0, 31.0}) {
    auto p = keyway(3, 0.5);
    p.edge_r = edge;
    EXPECT_EQ(error_of([&] { br::siemens(p); }), msg) << edge;
  }
  auto p = keyway(3, 0.5);
  p.edge_r = NAN;
  EXPECT_EQ(error_of([&] { br::plan(p); }), "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
  p.edge_r = 3.01;
  EXPECT_EQ(error_of([&] { br::heidenhain(p); }), "<no error>");
}

// Coolant goes on before the first stroke and off after the last, before the program's end.
TEST(Broach, CoolantOffBeforeTheEnd) {
  for (const auto& d : DIALECTS) {
    const auto lines = nc_lines(d.write(keyway(3, 0.5)));
    std::size_t on = std::string::npos, off = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (has_word(lines[i], d.coolant_on, d.numbered)) on = i;
      if (has_word(lines[i], d.coolant_off, d.numbered)) off = i;
    }
    const auto end = d.numbered ? last_text(lines, "END PGM") : last_text(lines, "M30");
    EXPECT_LT(on, find_text(lines, "PASS 1/")) << d.name;
    EXPECT_GT(off, last_text(lines, "PASS 6/6")) << d.name;
    EXPECT_LT(off, end) << d.name;
  }
}

// Plain text a control loads: every line numbered from 0 in order, FMAX, signed coordinates.
TEST(Broach, HeidenhainPlainText) {
  EXPECT_EQ(werkkalk::tdata::plain_text_problem(br::heidenhain(keyway(3, 0.5)), "RAEUMEN"), "");
  auto named = keyway(0.3, 0.2);
  named.program_name = "NUT8";
  EXPECT_EQ(werkkalk::tdata::plain_text_problem(br::heidenhain(named), "NUT8"), "");
}

TEST(Broach, Refusals) {
  const char* depth = "Tiefe und Spanabtrag müssen > 0 sein";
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
  p = keyway(NAN, 0.2);
  EXPECT_EQ(error_of([&] { br::plan(p); }), "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein");
}

TEST(Broach, NameCannotBreakTheProgram) {
  auto p = keyway(0.3, 0.2);
  p.program_name = "R;X\r\nEND PGM";
  const auto h = nc_lines(br::heidenhain(p));
  EXPECT_EQ(h.front(), "0 BEGIN PGM RXENDPGM MM");
  EXPECT_EQ(h.size(), 26u);
}

TEST(Broach, Drawing) {
  using werkkalk::tsvg::elements;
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
  EXPECT_NE(big.find(R"(d="M181.3,65.0 L181.3,56.3 L198.7,56.3 L198.7,65.0")"), std::string::npos);
  EXPECT_EQ(br::schema_svg(0, NAN, -3), plain);
}
