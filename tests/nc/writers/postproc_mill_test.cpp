/*
 * Checks render_mill, which turns a MillJob of operations into one complete milling program in a
 * given dialect. pocket builds a circular pocket as layered 2D moves with a note, and drilling
 * builds two holes with an optional peck. The tests compare whole programs against golden files,
 * or compare line slices at fixed indices, so a change in header length shifts every slice.
 * Further tests cover tool numbering, when a tool change occurs, retract order, layers, 3D paths,
 * empty jobs, refusal messages, and keeping label, tool and note text on one line.
 */
#include <gtest/gtest.h>

#include "calc/nc/writers/postproc.hpp"
#include "calc/common/text.hpp"
#include "support/error_of.hpp"
#include "support/tsv.hpp"

namespace pp = werkkalk::postproc;
using werkkalk::tdata::error_of;
using Move = pp::MillMove;

namespace {

// Splits rendered text into lines so that fixed indices can address blocks.
std::vector<std::string> split(const std::string& text) { return werkkalk::text::splitlines(text); }

// render_mill returns no trailing newline, so callers append "\n" before comparing with a golden
// file.
std::string golden(const char* name) {
  return werkkalk::tdata::read_file(werkkalk::tdata::data_path(std::string("postproc/") + name));
}

// One layer at Z-2. The plain-text output shows it as a feed to X5 Y0, then two arcs about the
// centre through X-5 and back to X5; plunge feed 100, cutting feed 300, safe Z 5.
pp::MillPathOp pocket() {
  pp::MillPathOp op;
  op.label = "KREISTASCHE D20 T2";
  op.tool = "SCHAFTFRAESER D10";
  op.s = 3000;
  op.f = 300;
  op.f_plunge = 100;
  op.safe_z = 5;
  op.plunge_xy = {0, 0};
  op.layers = {{-2, {Move::feed(5, 0), Move::arc(-5, 0, -5, 0, false), Move::arc(5, 0, 5, 0, false)}}};
  op.note = "Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst vorbohren.";
  return op;
}

// Two holes at X±40, R plane 2, safe Z 5. depth is positive and renders as Z-15 by default. peck
// stays empty unless a test sets it.
pp::MillDrillOp drilling(std::optional<double> peck = std::nullopt, double depth = 15) {
  pp::MillDrillOp op;
  op.label = "LOCHKREIS 2X D6.8 T15";
  op.tool = "BOHRER D6.8";
  op.s = 1000;
  op.f = 150;
  op.positions = {{40, 0}, {-40, 0}};
  op.depth = depth;
  op.peck = peck;
  op.r_plane = 2;
  op.safe_z = 5;
  return op;
}

}  // namespace

TEST(MillPost, FanucPocketGolden) {
  EXPECT_EQ(pp::render_mill("fanuc", {{pocket()}}) + "\n", golden("mill_pocket.fanuc.nc"));
}

TEST(MillPost, HeidenhainDrillGolden) {
  EXPECT_EQ(pp::render_mill("heidenhain", {{drilling()}}) + "\n", golden("mill_drill.heidenhain.nc"));
}

TEST(MillPost, PocketInOtherDialects) {
  // Blocks 6 to 14: rapid to the plunge point, rapid to safe Z, plunge at the plunge feed F100,
  // cut at F300, with each arc preceded by its CC centre block, then retract.
  const auto heid = split(pp::render_mill("heidenhain", {{pocket()}}));
  const std::vector<std::string> path(heid.begin() + 6, heid.begin() + 15);
  EXPECT_EQ(path, (std::vector<std::string>{"6 L X+0 Y+0 R0 FMAX", "7 L Z+5 FMAX", "8 L Z-2 F100", "9 L X+5 Y+0 F300",
                                            "10 CC X+0 Y+0", "11 C X-5 Y+0 DR+ F300", "12 CC X+0 Y+0",
                                            "13 C X+5 Y+0 DR+ F300", "14 L Z+5 FMAX"}));
  EXPECT_EQ(heid[2], "2 ; Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst vorbohren.");
  // The label and note become comments before the tool change, and the change is preceded by its
  // retract to machine Z0.
  const auto sie = split(pp::render_mill("siemens", {{pocket()}}));
  EXPECT_EQ(std::vector<std::string>(sie.begin() + 4, sie.begin() + 10),
            (std::vector<std::string>{"; KREISTASCHE D20 T2",
                                      "; Senkrechtes Eintauchen im Zentrum — Fräser muss über Mitte schneiden, sonst "
                                      "vorbohren.",
                                      "G0 SUPA Z0 D0", "T1 D1 M6  ; SCHAFTFRAESER D10", "G0 Z50", "S3000 M3 M8"}));
  EXPECT_EQ(sie.back(), "M30");
}

TEST(MillPost, DrillingInFanucAndSiemens) {
  // A canned G81 cycle with G98 for the first hole; the second hole is only its coordinates; G80
  // cancels the cycle before the rapid to safe Z.
  const auto fanuc = split(pp::render_mill("fanuc", {{drilling()}}));
  EXPECT_EQ(std::vector<std::string>(fanuc.begin() + 4, fanuc.end() - 3),
            (std::vector<std::string>{"(LOCHKREIS 2X D6.8 T15)", "G91 G28 Z0.", "G90", "T01 M6 (BOHRER D6.8)",
                                      "G0 G43 H01 Z50.", "S1000 M3 M8", "G0 X40. Y0.", "G98 G81 Z-15. R2. F150.",
                                      "X-40. Y0.", "G80", "G0 Z5."}));
  const auto sie = split(pp::render_mill("siemens", {{drilling()}}));
  // Here the cycle is modal via MCALL: each following position move drills, and a bare MCALL ends
  // it.
  EXPECT_EQ(std::vector<std::string>(sie.begin() + 9, sie.end() - 3),
            (std::vector<std::string>{"F150", "MCALL CYCLE81(5,0,2,-15)", "G0 X40 Y0", "G0 X-40 Y0", "MCALL", "G0 Z5"}));
}

TEST(MillPost, PeckDrilling) {
  // With peck 10 to depth 25 the semicolon dialect spells out each stroke, to -10, -20, then -25
  // capped at the depth. Each stroke returns to the R plane Z2, and safe Z5 follows after the
  // last.
  const auto sie = split(pp::render_mill("siemens", {{drilling(10.0, 25)}}));
  const std::vector<std::string> first_hole(sie.begin() + 9, sie.begin() + 18);
  EXPECT_EQ(first_hole, (std::vector<std::string>{"G0 X40 Y0", "G0 Z2", "G1 Z-10 F150", "G0 Z2", "G1 Z-20 F150",
                                                  "G0 Z2", "G1 Z-25 F150", "G0 Z2", "G0 Z5"}));
  // The parenthesis dialect uses G83 with Q10 and the plain-text dialect sets Q202 in its cycle
  // instead.
  EXPECT_EQ(split(pp::render_mill("fanuc", {{drilling(10.0, 25)}}))[11], "G98 G83 Z-25. R2. Q10. F150.");
  EXPECT_EQ(split(pp::render_mill("heidenhain", {{drilling(10.0, 25)}}))[9], "9   Q202=+10 ~");
  // A peck of zero drills in one go.
  EXPECT_EQ(split(pp::render_mill("fanuc", {{drilling(0.0, 25)}}))[11], "G98 G81 Z-25. R2. F150.");
}

TEST(MillPost, ToolNumbersCount) {
  // Pocket, drilling, pocket: the tools number 1, 2, 3 in order even though the first and third
  // share a cutter, because a different tool sits between them. H follows T. Tool 2 carries the
  // drilling speed S1000.
  const pp::MillJob job{{pocket(), drilling(), pocket()}};
  const auto fanuc = pp::render_mill("fanuc", job);
  for (const char* w : {"T01 M6 (", "G0 G43 H01 Z50.", "T02 M6 (BOHRER D6.8)", "G0 G43 H02", "T03 M6 ("})
    EXPECT_NE(fanuc.find(w), std::string::npos) << w;
  EXPECT_NE(pp::render_mill("siemens", job).find("T3 D1 M6  ; SCHAFTFRAESER D10"), std::string::npos);
  EXPECT_NE(pp::render_mill("heidenhain", job).find("TOOL CALL 2 Z S1000"), std::string::npos);
}

TEST(MillPost, ToolChangesRetractFirstAndOffsetsComeWithAMove) {
  // Whatever motion mode the last operation left (G1, or G80 after a drilling cycle), the tool
  // goes up to the change height first, and the length offset comes on with a rapid.
  const pp::MillJob job{{pocket(), drilling(), pp::MillPath3dOp{"SCHLICHTEN", "KUGELFRAESER D6", 8000, 1200, 400, 5,
                                                                {{1, 2, -1}, {3, 2, -1.5}}}}};
  const struct {
    const char* dialect;
    std::vector<std::string> retract;
  } cases[] = {{"fanuc", {"G91 G28 Z0.", "G90"}}, {"siemens", {"G0 SUPA Z0 D0"}}};
  for (const auto& c : cases) {
    const auto lines = split(pp::render_mill(c.dialect, job));
    int changes = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      // Each M6 must directly follow the dialect's retract lines, and index k must be large enough
      // to have them before it.
      if (lines[k].find(" M6") != std::string::npos) {
        ++changes;
        ASSERT_GE(k, c.retract.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(k - c.retract.size()),
                                           lines.begin() + static_cast<std::ptrdiff_t>(k)),
                  c.retract)
            << c.dialect << " before " << lines[k];
      }
      if (lines[k].find("G43") != std::string::npos) {
        EXPECT_TRUE(lines[k].starts_with("G0 G43 ")) << lines[k];
      }
    }
    EXPECT_EQ(changes, 3) << c.dialect;
  }
}

TEST(MillPost, SameToolAndSpeedKeepTheToolInTheSpindle) {
  // Two levels with one cutter, the same cutter at another speed, then a ball: three tool calls.
  const auto level = [](const char* label, const char* tool, double s) {
    // A 3D op with cutting feed 1200, plunge feed 400, safe Z 5 and a straight pass at Z-1.
    return pp::MillPath3dOp{label, tool, s, 1200, 400, 5, {{0, 0, -1}, {9, 0, -1}}};
  };
  // EBENE 2 differs from EBENE 1 only by 0.4 rpm and keeps tool 1. EBENE 3 changes only the speed
  // and still gets a new tool call. The ball cutter is the third.
  const pp::MillJob job{{level("EBENE 1", "SCHAFTFRAESER D6", 7000), level("EBENE 2", "SCHAFTFRAESER D6", 7000.4),
                         level("EBENE 3", "SCHAFTFRAESER D6", 6000), level("SCHLICHTEN", "KUGELFRAESER D6", 6000)}};
  const struct {
    const char* dialect;
    std::vector<std::string> calls;
    const char* after_second_label;
  } cases[] = {
      {"fanuc", {"T01 M6 (SCHAFTFRAESER D6)", "T02 M6 (SCHAFTFRAESER D6)", "T03 M6 (KUGELFRAESER D6)"}, "G0 X0. Y0."},
      {"siemens",
       {"T1 D1 M6  ; SCHAFTFRAESER D6", "T2 D1 M6  ; SCHAFTFRAESER D6", "T3 D1 M6  ; KUGELFRAESER D6"},
       "G0 X0 Y0"},
      {"heidenhain", {"TOOL CALL 1 Z S7000", "TOOL CALL 2 Z S6000", "TOOL CALL 3 Z S6000"}, "L X+0 Y+0 R0 FMAX"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    std::string after_second;
    const auto lines = split(pp::render_mill(c.dialect, job));
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::string line = lines[k];
      // Plain-text lines start with a block number and a space; stripping it lets the expected
      // text omit the numbers.
      if (std::string(c.dialect) == "heidenhain") line = line.substr(line.find(' ') + 1);
      if (line.find(" M6") != std::string::npos || line.starts_with("TOOL CALL")) calls.push_back(line);
      // With the tool kept, the line after the EBENE 2 label is the rapid to the start point, with
      // no change sequence in between.
      if (line.ends_with("EBENE 2") || line.ends_with("EBENE 2)")) {
        after_second = lines[k + 1];
        if (std::string(c.dialect) == "heidenhain") after_second = after_second.substr(after_second.find(' ') + 1);
      }
    }
    EXPECT_EQ(calls, c.calls) << c.dialect;
    EXPECT_EQ(after_second, c.after_second_label) << c.dialect;
  }
}

TEST(MillPost, LayersAndRapids) {
  auto op = pocket();
  op.note.reset();
  // Layer 1 holds two rapids and layer 2 starts with a feed.
  op.layers = {{-1, {Move::rapid(10, 10), Move::feed(20, 10), Move::rapid(30, 30), Move::feed(40, 30)}},
               {-2, {Move::feed(20, 10)}}};
  const auto lines = split(pp::render_mill("fanuc", {{op}}));
  const std::vector<std::string> body(lines.begin() + 11, lines.end() - 3);
  // A rapid inside a layer lifts to safe Z, moves, and plunges again at F100. The first rapid
  // replaces plunge_xy. Layer 2 starts with a feed, so it plunges at plunge_xy X0 Y0.
  EXPECT_EQ(body, (std::vector<std::string>{"G0 Z5.", "G0 X10. Y10.", "G1 Z-1. F100.", "G1 X20. Y10. F300.", "G0 Z5.",
                                            "G0 X30. Y30.", "G1 Z-1. F100.", "G1 X40. Y30. F300.", "G0 Z5.", "G0 X0. Y0.",
                                            "G1 Z-2. F100.", "G1 X20. Y10. F300.", "G0 Z5."}));
  // Negative zero and tiny values: "0." in ISO, "+0" in plain text.
  op.plunge_xy = {-0.0, -0.0001};
  EXPECT_NE(pp::render_mill("fanuc", {{op}}).find("G0 X0. Y0.\n"), std::string::npos);
  EXPECT_NE(pp::render_mill("heidenhain", {{op}}).find("L X+0 Y+0 R0 FMAX"), std::string::npos);
}

TEST(MillPost, Path3d) {
  pp::MillPath3dOp op{"SCHRUPPEN Z-1", "KUGEL D6", 8000, 1200, 400, 5, {{1, 2, -1}, {3, 2, -1.5}, {5, 2, -1}}};
  const auto fanuc = split(pp::render_mill("fanuc", {{op}}));
  // Rapid to the first XY, then to safe Z, plunge to the first Z at F400, then set F1200 on its
  // own line. After that the XYZ moves carry no F, since the feed is modal.
  EXPECT_EQ(std::vector<std::string>(fanuc.begin() + 10, fanuc.end() - 3),
            (std::vector<std::string>{"G0 X1. Y2.", "G0 Z5.", "G1 Z-1. F400.", "G1 F1200.", "G1 X3. Y2. Z-1.5",
                                      "G1 X5. Y2. Z-1.", "G0 Z5."}));
  const auto heid = split(pp::render_mill("heidenhain", {{op}}));
  // The plain-text dialect writes F1200 on the first cutting block only and no separate feed line.
  EXPECT_EQ(std::vector<std::string>(heid.begin() + 5, heid.end() - 3),
            (std::vector<std::string>{"5 L X+1 Y+2 R0 FMAX", "6 L Z+5 FMAX", "7 L Z-1 F400", "8 L X+3 Y+2 Z-1.5 F1200",
                                      "9 L X+5 Y+2 Z-1", "10 L Z+5 FMAX"}));
}

TEST(MillPost, EmptyJobsAndErrors) {
  // An empty job still forms a complete program: header, retract to Z+100 with M9, M2, footer.
  EXPECT_EQ(pp::render_mill("heidenhain", {}),
            "0 BEGIN PGM FRAESTEIL MM\n1 L Z+100 R0 FMAX M9\n2 M2\n3 END PGM FRAESTEIL MM");
  EXPECT_EQ(split(pp::render_mill("fanuc", {})).size(), 7u);
  EXPECT_EQ(split(pp::render_mill("siemens", {})).size(), 7u);

  struct Case {
    const char* dialect;
    pp::Operation op;
    const char* message;
  };
  // Each case breaks one rule, and the first message raised must match.
  auto no_positions = drilling();
  no_positions.positions.clear();
  auto empty_layer = pocket();
  empty_layer.layers[0].moves.clear();
  const Case cases[] = {
      {"okuma", pocket(), "Kein Fräs-Post-Prozessor für 'okuma' (verfügbar: fanuc, heidenhain, siemens)"},
      {"fanuc", pp::ContourOp{}, "Unbekannte Operation: contour"},
      {"heidenhain", pp::DrillOp{}, "Unbekannte Operation: drill"},
      {"siemens", drilling(-2.0), "Zustellung je Hub (Peck) darf nicht negativ sein."},
      {"fanuc", no_positions, "Bohrbearbeitung 'LOCHKREIS 2X D6.8 T15' ohne Bohrposition."},
      {"fanuc", empty_layer, "Fräsbahn 'KREISTASCHE D20 T2': Ebene ohne Bewegung."},
      {"heidenhain", pp::MillPath3dOp{}, "Fräsbahn '' ohne Punkte."},
      {"siemens", drilling(1e-3, 1e9),
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
      {"fanuc", drilling(1e-3, 1e300), "Ungültige Eingabe: Werte über 1000000000 (Betrag) passen in kein NC-Programm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { pp::render_mill(c.dialect, {{c.op}}); }), c.message) << c.message;
}

TEST(MillPost, CommentsStayOnOneLine) {
  auto op = drilling();
  // The newline must not start a separate M30 line.
  op.tool = "BOHRER\nM30";
  for (const char* d : {"fanuc", "siemens", "heidenhain"}) {
    int ends = 0;
    for (auto line : split(pp::render_mill(d, {{op}}))) {
      if (std::string(d) == "heidenhain") line = line.substr(line.find(' ') + 1);
      ends += line == "M30";
    }
    // The semicolon and parenthesis dialects end with one M30. The plain-text program ends with
    // M2, so any M30 line there would come from the tool text.
    EXPECT_EQ(ends, std::string(d) == "heidenhain" ? 0 : 1) << d;
  }
}

TEST(MillPost, CommentTextsCannotEndTheComment) {
  // A ")" would close a Fanuc comment and leave "M30 (" as words on the line; a line
  // separator (U+2028) could start a line of its own in an editor.
  auto op = drilling();
  // The parenthesis dialect drops the parentheses from the text. The semicolon dialects keep them,
  // since only the line end ends their comments. Each dialect removes the line separator.
  op.label = "LOCHKREIS (ALT)\u2028M30";
  op.tool = "BOHRER D6.8) M30 (";
  const struct {
    const char* dialect;
    std::size_t at;
    std::vector<std::string> lines;
  } cases[] = {
      {"fanuc", 4, {"(LOCHKREIS ALTM30)", "G91 G28 Z0.", "G90", "T01 M6 (BOHRER D6.8 M30 )"}},
      {"siemens", 4, {"; LOCHKREIS (ALT)M30", "G0 SUPA Z0 D0", "T1 D1 M6  ; BOHRER D6.8) M30 ("}},
      {"heidenhain", 1, {"1 ; LOCHKREIS (ALT)M30", "2 ; BOHRER D6.8) M30 ("}},
  };
  for (const auto& c : cases) {
    const auto lines = split(pp::render_mill(c.dialect, {{op}}));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(c.at),
                                       lines.begin() + static_cast<std::ptrdiff_t>(c.at + c.lines.size())),
              c.lines)
        << c.dialect;
  }
}
