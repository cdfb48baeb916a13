/*
 * Checks render, the lathe post-processor. It turns a LatheJob, made of a stock diameter d0,
 * contour segments from drehkontur::build_contour and a list of operations, into a two-dialect
 * lathe program. The tests cover contour, groove, thread and drill output by golden file or
 * indexed lines, the drill speed limit, the bare header, refusal messages and the cutting-data
 * suggestion. A closing test checks the start block modes of the lathe and mill posts.
 */
#include "calc/nc/writers/postproc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calc/common/text.hpp"
#include "support/error_of.hpp"
#include "support/tsv.hpp"

namespace pp = werkkalk::postproc;
namespace dk = werkkalk::drehkontur;
using werkkalk::tdata::error_of;

namespace {

std::vector<std::string> split(const std::string& text) { return werkkalk::text::splitlines(text); }

// Stock Ø45; contour Ø20 from Z0 to Z-20, step up to Ø40 and on to Z-40. The subprogram below
// shows the radius 2 at the corner X20 Z-20 and the chamfer 1 at X40 Z-20.
pp::LatheJob shoulder_job() {
  pp::LatheJob job;
  job.d0 = 45;
  job.segments = dk::build_contour({{20, 0}, {20, -20}, {40, -20}, {40, -40}},
                                   {std::nullopt, dk::Corner{"radius", 2}, dk::Corner{"fase", 1}})
                     .segments;
  return job;
}

// In the semicolon output these values appear as CYCLE95 infeeds and feeds, and as S220 with
// LIMS=3500.
const pp::ContourOp CONTOUR{2, 0.4, 0.1, 0.3, 0.12, 220, 3500};

}  // namespace

TEST(LathePost, FanucContourGolden) {
  auto job = shoulder_job();
  job.ops = {CONTOUR};
  EXPECT_EQ(pp::render("fanuc", job) + "\n",
            werkkalk::tdata::read_file(werkkalk::tdata::data_path("postproc/lathe_contour.fanuc.nc")));
}

TEST(LathePost, SiemensContourSubprogramAfterM30) {
  auto job = shoulder_job();
  job.ops = {CONTOUR};
  // The main program calls CYCLE95 by contour name from X47, 2 above the Ø45 stock. The contour
  // itself follows M30 as a PROC ... RET subprogram.
  const auto lines = split(pp::render("siemens", job));
  const std::vector<std::string> expected = {
      "; BRISVEL DREHTEIL-ASSISTENT (SINUMERIK 840D)",
      "; Rohteil D45 / Kontur ab X20 Z0",
      "; WERKZEUGWECHSEL MIT G75 FP=1: NUR SICHER, WENN FESTPUNKT 1 DIE WECHSELPOSITION DER MASCHINE IST",
      "G54 G18 G71 G90 G95 DIAMON",
      "G75 FP=1 X1=0 Z1=0",
      "T1 D1  ; Schruppen+Schlichten",
      "G96 S220 LIMS=3500 M3",
      "G0 X47 Z2 M8",
      "CYCLE95(\"KONTUR\",2,0.1,0.4,0,0.3,0.15,0.12,9,0,0,1)",
      "; VARI=9: Komplettbearbeitung laengs aussen",
      "G0 X51 Z2",
      "G0 X55 Z10 M9",
      "M30",
      "",
      "; ---- Unterprogramm KONTUR.SPF ----",
      "PROC KONTUR",
      "G0 X20 Z2",
      "G1 Z0 F0.12",
      "G1 X20 Z-18",
      "G2 X24 Z-20 CR=2",
      "G1 X38 Z-20",
      "G1 X40 Z-21",
      "G1 X40 Z-40",
      "G1 X47",
      "RET",
  };
  EXPECT_EQ(lines, expected);
}

TEST(LathePost, Groove) {
  auto job = shoulder_job();
  job.ops = {pp::GrooveOp{-10, 8, 30, 0.08, 150, std::nullopt}};
  const auto fanuc = split(pp::render("fanuc", job));
  // G75 plunges to Ø30 from Z-10 to Z-15, 5 beyond the start: the width 8 less the B3 blade named
  // in the tool comment.
  EXPECT_EQ(std::vector<std::string>(fanuc.begin() + 3, fanuc.end() - 2),
            (std::vector<std::string>{"G28 U0. W0.", "T0505 (EINSTECHEN B3 - PROG. KANTE = RECHTE SCHNEIDE)",
                                      "G96 S150 M3", "G0 X47. Z-10. M8", "G75 R0.5", "G75 X30. Z-15. P3000 Q2250 F0.08", "G0 X51."}));
  const auto siemens = split(pp::render("siemens", job));
  std::vector<std::string> plunges;
  for (const auto& l : siemens)
    if (l.rfind("G0 X47 Z", 0) == 0) plunges.push_back(l);
  // Spelled out, the plunges step 2.25 in Z, and the last is capped at Z-15.
  EXPECT_EQ(plunges,
            (std::vector<std::string>{"G0 X47 Z-10 M8", "G0 X47 Z-12.25", "G0 X47 Z-14.5", "G0 X47 Z-15"}));
  EXPECT_EQ(siemens[5], "T5 D1  ; Einstechen B3 - prog. Kante = rechte Schneide");
  EXPECT_EQ(siemens[9], "G4 S1  ; Freischneiden am Grund");
}

TEST(LathePost, Thread) {
  auto job = shoulder_job();
  job.ops = {pp::ThreadOp{20, 1.5, 18, 800, 200, 50}};
  const auto fanuc = split(pp::render("fanuc", job));
  // Depth 0.97425 gives the core X18.052 = 20 − 2 × 0.974, and P974 is that depth in µm.
  EXPECT_EQ(fanuc[6], "G0 X24. Z3. M8");
  EXPECT_EQ(fanuc[7], "G76 P020060 Q50 R0.05");
  EXPECT_EQ(fanuc[8], "G76 X18.052 Z-18. R0 P974 Q200 F1.5");
  const auto siemens = split(pp::render("siemens", job));
  EXPECT_EQ(siemens[7], "G0 X24 Z3 M8");
  // With the first cut 200 the cycle writes 4 passes; 0.97425 appears as 0.9742.
  EXPECT_EQ(siemens[8], "CYCLE99(0,20,-18,20,3,0,0.9742,0.05,30,0,4,2,1.5,1,1)");
  EXPECT_EQ(siemens[9], "; Aussengewinde M20x1.5, Tiefe 0.974");
  // A deep first cut still writes three passes.
  job.ops = {pp::ThreadOp{20, 1.5, 18, 800, 900, 50}};
  EXPECT_EQ(split(pp::render("siemens", job))[8], "CYCLE99(0,20,-18,20,3,0,0.9742,0.05,30,0,3,2,1.5,1,1)");
  EXPECT_DOUBLE_EQ(pp::_thread_depth_60(1.5), 0.97425);
}

TEST(LathePost, Drill) {
  auto job = shoulder_job();
  // Ø10 at 88 m/min: 88000 / (π × 10) ≈ 2801.1, written as S2801 under constant-speed G97.
  job.ops = {pp::DrillOp{10, 42, 0.15, 88}};
  const auto fanuc = split(pp::render("fanuc", job));
  EXPECT_EQ(fanuc[4], "T0909 (BOHRER D10)");
  EXPECT_EQ(fanuc[5], "G97 S2801 M3");
  EXPECT_EQ(fanuc[8], "G74 Z-42. Q25000 F0.15");
  const auto siemens = split(pp::render("siemens", job));
  // The semicolon dialect spells out the 25 mm pecks seen as Q25000 on the other side, each with a
  // return to Z2.
  EXPECT_EQ(std::vector<std::string>(siemens.begin() + 4, siemens.end() - 2),
            (std::vector<std::string>{"G75 FP=1 X1=0 Z1=0", "T9 D1  ; Bohrer D10", "G97 S2801 M3", "G0 X0 Z3 M8",
                                      "G1 Z-25 F0.15", "G0 Z2",
                                      "G1 Z-42 F0.15", "G0 Z2", "G0 Z5", "G0 X51"}));
}

TEST(LathePost, DrillSpeedKeepsTheLimit) {
  // Ø8 at 88 m/min turns 3501.4 1/min; G97 holds what is written, so the limit is applied here.
  const struct {
    std::optional<double> n_max;
    const char* speed;
  } cases[] = {{std::nullopt, "G97 S3501 M3"}, {3000.0, "G97 S3000 M3"}, {5000.0, "G97 S3501 M3"}, {0.0, "G97 S3501 M3"}};
  for (const char* dialect : {"fanuc", "siemens"}) {
    for (const auto& c : cases) {
      auto job = shoulder_job();
      job.ops = {pp::DrillOp{8, 20, 0.15, 88, c.n_max}};
      // The SINUMERIK head has one comment line more.
      EXPECT_EQ(split(pp::render(dialect, job))[dialect == std::string("siemens") ? 6 : 5], c.speed) << dialect << " " << c.n_max.value_or(-1);
    }
  }
}

TEST(LathePost, HeaderWithoutContourOperation) {
  auto job = shoulder_job();
  // With no operations the program is the header, the final retract G0 X55 Z10 M9, and M30.
  EXPECT_EQ(pp::render("fanuc", job),
            "O0001 (BRISVEL DREHTEIL-ASSISTENT)\n(ROHTEIL D45 / KONTUR AB X20 Z0)\nG21 G18 G40 G54 G99\nG0 X55. Z10. M9\nM30");
  EXPECT_EQ(split(pp::render("siemens", job)).back(), "M30");
}

TEST(LathePost, RefusedJobs) {
  struct Case {
    std::string dialect;
    pp::LatheJob job;
    const char* message;
  };
  auto ok = shoulder_job();
  // Copies the valid job and swaps in a single operation, so each case breaks one input.
  auto with = [&](pp::Operation op) {
    auto j = ok;
    j.ops = {std::move(op)};
    return j;
  };
  auto no_contour = ok;
  no_contour.segments.clear();
  auto no_stock = ok;
  no_stock.d0 = 0;
  // Mill operations and unknown ones are refused by name. A groove 1e9 wide hits the 1e6-line cap.
  // A NaN drill depth fails the finiteness check.
  const Case cases[] = {
      {"heidenhain", ok, "Kein Post-Prozessor für 'heidenhain' (verfügbar: fanuc, siemens)"},
      {"fanuc", with(pp::MillDrillOp{}), "Unbekannte Operation: mill_drill"},
      {"siemens", with(pp::OtherOp{"knurl"}), "Unbekannte Operation: knurl"},
      {"fanuc", no_contour, "Keine Kontur: mindestens ein Konturelement erforderlich."},
      {"fanuc", no_stock, "Rohteil-Ø muss > 0 sein."},
      {"siemens", with(pp::DrillOp{-10, 42, 0.15, 88}), "Bohrer-Ø muss > 0 sein."},
      {"siemens", with(pp::ThreadOp{20, 1.5, 18, 800, 0, 50}), "Erste Gewindezustellung muss > 0 µm sein."},
      {"siemens", with(pp::GrooveOp{-10, 1e9, 30, 0.08, 150, std::nullopt}),
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
      {"siemens", with(pp::DrillOp{1e-6, 1e9, 0.15, 88}),
       "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen."},
      // Found by fuzzing: a peck line per step, each word hundreds of digits long, took a minute.
      {"siemens", with(pp::DrillOp{8, 200, -1.0251070044244233e308, 88}),
       "Ungültige Eingabe: Werte über 1000000000 (Betrag) passen in kein NC-Programm"},
      {"fanuc", with(pp::GrooveOp{-10, 1e300, 30, 0.08, 150, std::nullopt}),
       "Ungültige Eingabe: Werte über 1000000000 (Betrag) passen in kein NC-Programm"},
      {"fanuc", with(pp::DrillOp{8, std::nan(""), 0.15, 88}),
       "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { pp::render(c.dialect, c.job); }), c.message) << c.message;
}

TEST(LathePost, CuttingSuggestion) {
  EXPECT_EQ(pp::to_result(pp::suggest_cutting(std::nullopt)).dump(),
            R"j({"vc":220,"kc":null,"name":null,"rough":0.3,"finish":0.12,"groove":0.08,"drill":0.15})j");
  // An empty or unknown material gives the same default data as no material.
  EXPECT_EQ(pp::to_result(pp::suggest_cutting("")).dump(), pp::to_result(pp::suggest_cutting("nope")).dump());
  // Machinability 30 (< 40): feeds × 0.7.
  EXPECT_EQ(pp::to_result(pp::suggest_cutting("1.2379")).dump(),
            R"j({"vc":120,"kc":3000,"name":"X153CrMoV12 (D2)","rough":0.21,"finish":0.084,"groove":0.056,"drill":0.105})j");
  // Exactly 40 keeps the defaults.
  const auto at40 = pp::suggest_cutting("1.3505");
  EXPECT_EQ(at40.rough, 0.3);
  EXPECT_EQ(at40.vc, 150);
}

// A program runs on a control left in any mode: its start block states units, plane, absolute
// mode and feed mode in the dialect's words.
TEST(Posts, StartBlockStatesTheModes) {
  // Collects the words up to the first move, a line starting with "G0 " or a plain-text L block.
  const auto start_words = [](const std::string& program) {
    std::vector<std::string> words;
    for (const auto& line : split(program)) {
      if (line.starts_with("G0 ") || line.find(" L ") != std::string::npos) break;  // the first move
      for (const auto& w : werkkalk::text::split_ws(line)) words.push_back(w);
    }
    return words;
  };
  const struct {
    const char* dialect;
    bool lathe;
    std::vector<std::string> words;
  } cases[] = {
      // A Fanuc lathe (G-code system A) takes X/U for absolute/incremental; its G90/G94 are cycles.
      {"fanuc", true, {"G21", "G18", "G99"}},
      {"siemens", true, {"G18", "G71", "G90", "G95", "DIAMON"}},
      {"fanuc", false, {"G21", "G17", "G90", "G94"}},
      {"siemens", false, {"G17", "G71", "G90", "G94"}},
      // Plain text: millimetres in the program head; L blocks are absolute and F is mm/min unless written otherwise.
      {"heidenhain", false, {"MM"}},
  };
  for (const auto& c : cases) {
    // Mill start blocks come from an empty job, which is enough to render the header.
    const std::string program = c.lathe ? pp::render(c.dialect, shoulder_job()) : pp::render_mill(c.dialect, {});
    const auto words = start_words(program);
    for (const auto& w : c.words)
      EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << c.dialect << (c.lathe ? " lathe " : " mill ") << w;
  }

  // Nowhere in a Fanuc lathe program, with every operation, are G90 or G94 written.
  auto job = shoulder_job();
  // All four lathe operations at once, compared word by word so that only whole G90 or G94 words
  // count.
  job.ops = {CONTOUR, pp::GrooveOp{-10, 8, 30, 0.08, 150, std::nullopt}, pp::ThreadOp{20, 1.5, 18, 800, 200, 50},
             pp::DrillOp{10, 42, 0.15, 88, 3500.0}};
  for (const auto& line : split(pp::render("fanuc", job)))
    for (const auto& w : werkkalk::text::split_ws(line)) EXPECT_TRUE(w != "G90" && w != "G94") << line;
}
