#include "calc/nc/readers/gcode_lint.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/first_difference.hpp"
#include "support/lint_program.hpp"

using namespace werkkalk;
using gcode_lint::lint;

namespace {

using Diags = std::vector<std::tuple<std::size_t, std::string, std::string>>;

Diags plain(const std::vector<gcode_lint::LintDiag>& list) {
  Diags out;
  for (const auto& d : list) out.emplace_back(d.line, d.level, d.msg);
  return out;
}

const std::string NO_FEED = "Vorschubbewegung vor dem ersten F-Wort — Maschine alarmiert oder fährt Alt-Vorschub";
const std::string PER_REV = ": als mm/U ungewöhnlich hoch (>5) — Gewindesteigung oder Tippfehler?";
const std::string NO_MOTION = "Keine Verfahrbewegung gefunden.";

}  // namespace

TEST(GcodeLint, Diagnostics) {
  const struct {
    const char* code;
    Diags want;
  } cases[] = {
      {"G1 X10", {{1, "error", NO_FEED}}},
      {"G1 X10 F200", {{1, "warning", "F200" + PER_REV}}},  // no G94: F counts as mm/rev
      {"G94\nG1 X10 F200", {}},
      {"G94\nG1 X10 F25000", {{2, "warning", "F25000: über 20000 mm/min — Tippfehler?"}}},
      {"G94 G1 X1 F 25000.", {{1, "warning", "F25000.: über 20000 mm/min — Tippfehler?"}}},
      {"G99\nG1 X10 F200", {{2, "warning", "F200" + PER_REV}}},
      // Beside a drilling cycle G99 returns to the R plane; the feed stays per minute.
      {"G94\nG99 G81 X0 Y0 Z-5 R2 F200\nG99 G83 X5 Z-9 R2 Q3 F300\nG1 X9 F400", {}},
      {"G99 G84 X0 Z-5 R2 F750\nG0 X1", {{1, "warning", "F750" + PER_REV}}},  // no G94 yet
      {"G94 G1 X1 F0", {{1, "error", "F0 oder negativ — Vorschub ungültig"}}},
      {"G95 G1 X1 F-.1", {{1, "error", "F0 oder negativ — Vorschub ungültig"}}},
      {"G0 G1 X5 F.1",
       {{1, "error", "Mehrere Bewegungs-G im Satz (G0, G1) — nur das letzte wirkt, Rest fällt weg"}}},
      {"G94 F100\nG2 X10 Y0", {{2, "error", "G2/G3 ohne R und ohne I/J/K — Bogen unbestimmt"}}},
      {"G94 F100\nG1 X5 X6 X7",
       {{2, "error", "Achse X doppelt im Satz — mehrdeutig, Maschine alarmiert"},
        {2, "error", "Achse X doppelt im Satz — mehrdeutig, Maschine alarmiert"}}},
      {"G0 X0 S40000", {{1, "warning", "S40000: über 30000 — Tippfehler?"}}},
      {"G96 S200\nG0 X10\nG50 S3000", {}},
      {"G96 S200\nG0 X10",
       {{1, "warning",
         "G96 (konstante Schnittgeschwindigkeit) ohne Drehzahlbegrenzung (G50/G92/LIMS) — Spindel kann beim Planen "
         "ans Maximum drehen. Futterzulassung!"}}},
      {"LIMS=3000\nG96 S200\nG0 X10", {}},
      {"G94 G1 F100\nX10", {{1, "info", NO_MOTION}}},  // modal moves do not count
      {"", {}},
      {" \n\t\n", {}},
      {"%\nO0001\n(KOMMENTAR)\nCYCLE81(10,0,2,-5)\nG0 X0", {}},
      // SINUMERIK: an arc by its radius CR=, a retract in machine coordinates.
      {"G95 F0.1\nG2 X24 Z-20 CR=2\nG0 X30", {}},
      {"G0 SUPA Z0 D0\nG0 X0", {}},
      {"G0 X0 M123 G12.5",
       {{1, "info", "M123 wird nicht geprüft (steuerungsspezifisch?)"},
        {1, "info", "G12 wird nicht geprüft/simuliert (steuerungsspezifisch?)"}}},
      {"G0 X0\tY1 #1=5", {{1, "error", "Unlesbare Zeichen im Satz: „\t#1=5“"}}},
      // SINUMERIK: an address written with "=", and the frame suppression of a safe retract.
      {"G94\nG55 G90 G0 X=40 Y=-3.5\nZ=50\nG1 Z=-2 F=300", {}},
      {"G0 SUPA Z0 D0\nSUPA G0 Z=IC(0) ; Referenz sicher\nG0 X1", {}},
      {"G0 X=Y1", {{1, "error", "Unlesbare Zeichen im Satz: „X=“"}}},
      {"/N10 G0 X0", {}},
      {"BEGIN PGM X MM\nG1 X1",
       {{1, "info", "Heidenhain-Klartext: Syntaxprüfung deckt nur ISO-G-Code ab — Backplot funktioniert (L-Sätze)."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(lint(c.code)), c.want) << c.code;
}

TEST(GcodeLint, OrderWithinALineAndProgramDiagnosticsLast) {
  const auto d = plain(lint("G96\nG0 X1 Y1 Y2 ?\nG2 X1 M77"));
  const Diags want = {
      {2, "error", "Unlesbare Zeichen im Satz: „?“"},
      {2, "error", "Achse Y doppelt im Satz — mehrdeutig, Maschine alarmiert"},
      {3, "info", "M77 wird nicht geprüft (steuerungsspezifisch?)"},
      {3, "error", "G2/G3 ohne R und ohne I/J/K — Bogen unbestimmt"},
      {3, "error", NO_FEED},
      {1, "warning",
       "G96 (konstante Schnittgeschwindigkeit) ohne Drehzahlbegrenzung (G50/G92/LIMS) — Spindel kann beim Planen "
       "ans Maximum drehen. Futterzulassung!"},
  };
  EXPECT_EQ(d, want);
}

TEST(GcodeLint, HugeNumbersAndBrokenBytesNeverBreakIt) {
  const auto d = lint("G0 X1" + std::string(400, '0') + " Y1\nG0 X1 \xff\xfe");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].msg, "X-Wort: Zahl außerhalb des Zahlenbereichs — Wort übersprungen");
  EXPECT_EQ(d[1].msg, "Zeichen über ASCII (Byte über 127) im Satz — eine ISO-Steuerung weist es ab oder liest etwas anderes");
  EXPECT_EQ(d[2].msg, "Unlesbare Zeichen im Satz: „\uFFFD\uFFFD“");
  EXPECT_NO_THROW(gcode_lint::to_json(d).dump());
  const auto j = gcode_lint::to_json(lint("G1 X1"));
  EXPECT_EQ(j.dump(), R"([{"line":1,"level":"error","msg":")" + NO_FEED + R"("}])");
}

// What the program writers refuse the check reports too: a peck cycle without a peck, and cutter
// compensation that no D word gives an offset (SINUMERIK chooses it with the tool, "T1 D1").
TEST(GcodeLint, PeckAndOffsetWordsTheWritersRequire) {
  const std::string NO_PECK =
      "Tieflochbohren (G73/G83) mit Q0 oder negativ — Zustellung je Hub ungültig, Maschine alarmiert";
  const std::string NO_OFFSET = "G41/G42 ohne D-Wort — kein Korrekturspeicher gewählt, die Radiuskorrektur wirkt nicht";
  const struct {
    const char* code;
    Diags want;
  } cases[] = {
      {"G94\nG99 G83 X0 Y0 Z-30 R2 Q0 F200\nG80", {{2, "error", NO_PECK}}},
      {"G94\nG98 G83 X0 Y0 Z-30 R2 Q-1. F200", {{2, "error", NO_PECK}}},
      {"G94\nG83 X0 Y0 Z-30 R2 Q3 F200\nX5 Q0", {{3, "error", NO_PECK}}},  // modal: the next hole too
      {"G94\nG83 X0 Y0 Z-30 R2 Q3 F200\nG80\nG81 X5 Z-3 R2 Q0", {}},      // Q means nothing to G81
      {"G94\nG83 X0 Y0 Z-30 R2 Q.5 F200", {}},
      {"G94 F500\nG41 X10 Y0", {{2, "warning", NO_OFFSET}}},
      {"G94 F500\nG42 D0 X10 Y0", {{2, "warning", NO_OFFSET}}},
      {"G94 F500\nG41 D1 X10 Y0\nG40 X0\nG42 X10", {}},  // the D word stays chosen
      {"G94 F500\nT1 D1 M6\nG1 G41 X10 Y0", {}},
      {"G94 F500\nG41 X10 Y0 D2", {}},
  };
  // Each program ends with a move, so that it is not reported as moving nothing.
  for (const auto& c : cases) EXPECT_EQ(plain(gcode_lint::lint(std::string(c.code) + "\nG0 G80 Z50")), c.want) << c.code;
}

// A byte above 127 in an ISO block or its "(…)" comment is flagged; SINUMERIK's ";" comment is
// its own text.
TEST(GcodeLint, BytesOutsideAsciiInIsoBlocks) {
  constexpr char NOT_ASCII[] =
      "Zeichen über ASCII (Byte über 127) im Satz — eine ISO-Steuerung weist es ab oder liest etwas anderes";
  const struct {
    const char* code;
    bool flagged;
  } cases[] = {
      {"G0 X0 Y0 (EINTAUCHEN — MITTE)", true},
      {"(Fräser)\nG0 X0 Y0", true},
      {"G0 X0 Y0 ; Fräser", false},
      {"G0 X0 Y0 (FRAESER - MITTE)", false},
  };
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& d : lint(c.code)) found = found || (d.msg == NOT_ASCII && d.level == "warning");
    EXPECT_EQ(found, c.flagged) << c.code;
  }
}

// A program that repeats one fault on every line gets the first 300 findings and how many more
// there are, at the line of the first one left out.
TEST(GcodeLint, FindingsAreCapped) {
  std::string code;
  for (int i = 0; i < 1000; ++i) code += "G94 G1 X1 Y1 F100 X2\n";
  const auto d = lint(code);
  ASSERT_EQ(d.size(), 301u);
  EXPECT_EQ(d[299].line, 300u);
  EXPECT_EQ(d[300].line, 301u);
  EXPECT_EQ(d[300].level, "info");
  EXPECT_EQ(d[300].msg, "700 weitere Befunde nicht aufgeführt.");
  EXPECT_EQ(lint("G94 G1 X1 Y1 F100 X2\n").size(), 1u);
}

// The cap counts what it leaves out wherever it falls: inside a line that holds several findings
// (the count's line is that of the first one left out) and among the program's own findings
// after the last line.
TEST(GcodeLint, CapInsideALineAndBeforeTheProgramFindings) {
  std::string code;
  for (int i = 0; i < 299; ++i) code += "S40000\n";
  code += "S40000 M123 G123\nG96 S200\n";
  const auto d = lint(code);
  ASSERT_EQ(d.size(), 301u);
  EXPECT_EQ(plain({d[299]}), (Diags{{300, "warning", "S40000: über 30000 — Tippfehler?"}}));
  EXPECT_EQ(plain({d[300]}), (Diags{{300, "info", "4 weitere Befunde nicht aufgeführt."}}));
  // Exactly 300 findings: all of them, no count.
  std::string full;
  for (int i = 0; i < 300; ++i) full += "G0 X1 S40000\n";
  const auto all = lint(full);
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all.back().msg, "S40000: über 30000 — Tippfehler?");
}

namespace {

// One finding a row, "line<TAB>level<TAB>message", tabs and line breaks in the message escaped.
std::string rows(const std::vector<gcode_lint::LintDiag>& diags) {
  std::string out;
  for (const auto& d : diags) {
    out += std::to_string(d.line) + "\t" + d.level + "\t";
    for (const char c : d.msg) {
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// The simulator's check of a program just under its 1 MB limit that holds a fault on most lines:
// the first 300 findings and the count of the rest, pinned as the check has always answered.
// A check changed on purpose writes the file anew:
// WERKKALK_WRITE_LINT=1 tests/test_nc --gtest_filter='GcodeLint.MegabyteOfFaultsAnswersAsEver'
TEST(GcodeLint, MegabyteOfFaultsAnswersAsEver) {
  const std::string code = tdata::lint_program(990'000);
  ASSERT_LE(code.size(), 1'000'000u);
  const auto d = lint(code);
  ASSERT_EQ(d.size(), 301u);
  EXPECT_EQ(d.back().msg, "22454 weitere Befunde nicht aufgeführt.");
  const std::string diff =
      tdata::difference_from_file("gcode_lint/megabyte.tsv", rows(d), std::getenv("WERKKALK_WRITE_LINT") != nullptr);
  EXPECT_TRUE(diff.empty()) << diff;
}
