/*
 * Tests for the drilling and tapping program writers: number formatting, whole programs against
 * stored golden files, single cycle lines at fixed indexes, exact refusal messages, height and
 * dwell checks over every writer and dialect, and where coolant is switched. The helpers `row3`,
 * `drill` and `tap` build one valid baseline that each test copies and then changes a field or
 * two, so a refusal can be tied to that one change. `drill_at` and `tap_at` apply the same
 * `Heights` to both writers, so one table of cases runs over writers times dialects. Programs that
 * are written must also pass `lint_problems`.
 */
#include "calc/nc/writers/gcode_drill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "calc/common/text.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "support/error_of.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_golden.hpp"

namespace gd = werkkalk::gcode_drill;
namespace gt = werkkalk::gcode_tap;
using werkkalk::holes::HolePoint;
using werkkalk::tdata::error_of;
using werkkalk::tdata::golden;
using werkkalk::tdata::nc_lines;

namespace {

std::vector<HolePoint> row3() { return {HolePoint{1, {}, {}, {}, 10, 10}, {2, {}, {}, {}, 20, 10}, {3, {}, {}, {}, 30, 10.5}}; }

gd::Params drill(std::vector<HolePoint> pts) {
  gd::Params p;
  p.points = std::move(pts);
  p.z_top = 50;
  p.z_depth = -10;
  p.r_plane = 2;
  p.feed = 200;
  p.rpm = 2000;
  return p;
}

// Baseline tapping inputs on the same three holes: 15 mm deep at a 1.5 pitch and 500 rpm, with a
// 0.2 s dwell.
gt::Params tap() {
  gt::Params p;
  p.points = row3();
  p.z_top = 50;
  p.z_depth = -15;
  p.r_plane = 2;
  p.pitch = 1.5;
  p.rpm = 500;
  p.tool = 2;
  p.dwell_s = 0.2;
  return p;
}

}  // namespace

// Values that round to zero print as "0" whatever their sign, and the signed form still puts "+"
// in front. Trailing zeros are dropped, so 12.30 becomes "12.3". 0.00015 comes out as "0.0001",
// not "0.0002".
TEST(NumberWords, FmtAndSigned) {
  EXPECT_EQ(gd::_fmt(0.00004), "0");
  EXPECT_EQ(gd::_fmt(-0.00004), "0");
  EXPECT_EQ(gd::_fmt_signed(0.00004), "+0");
  EXPECT_EQ(gd::_fmt(100), "100");
  EXPECT_EQ(gd::_fmt(12.30), "12.3");
  EXPECT_EQ(gd::_fmt(0.00015), "0.0001");
  EXPECT_EQ(gd::_fmt_signed(50), "+50");
  EXPECT_EQ(gd::_fmt_signed(-2.5), "-2.5");
}

// Each case compares the whole program with a stored file, so any change to a writer's output must
// update that file too.
TEST(DrillProgram, GoldenPerDialect) {
  // Bolt circle of four holes, the first at 0°.
  EXPECT_EQ(gd::generate("fanuc", drill(werkkalk::holes::bolt_circle(100, 4))), golden("drill_g81.fanuc.nc"));

  auto s = drill(row3());
  s.cycle = "CYCLE83";
  s.z_depth = -20;
  s.r_plane = 0.2;  // below the 0.5 safety minimum
  s.peck = 5;
  s.dwell_s = 0.5;
  s.tool = 3;
  s.rpm = 1500.7;
  s.program_name = "TEIL1";
  EXPECT_EQ(gd::generate("siemens", s), golden("drill_cycle83.siemens.nc"));

  auto h = drill(row3());
  h.cycle = "TIEFLOCH";
  h.peck = 3;
  h.feed = 150;
  h.dwell_s = 0.2;
  h.tool = 4;
  EXPECT_EQ(gd::generate("heidenhain", h), golden("drill_tiefloch.heidenhain.nc"));
}

// Index 10 of `nc_lines` is the first hole's block in the Fanuc program. The dwell goes out in
// whole milliseconds: 0.5 s gives P500, and 0.0015 s gives P1.
TEST(DrillProgram, CycleWords) {
  auto p = drill(row3());
  p.cycle = "G82";
  p.dwell_s = 0.5;
  EXPECT_EQ(nc_lines(gd::generate("fanuc", p))[10], "G99 G82 X10. Y10. Z-10. R2. P500 F200.");
  p.dwell_s = 0.0015;
  EXPECT_EQ(nc_lines(gd::generate("fanuc", p))[10], "G99 G82 X10. Y10. Z-10. R2. P1 F200.");
  p.cycle = "G83";
  p.peck = 2.5;
  EXPECT_EQ(nc_lines(gd::generate("fanuc", p))[10], "G99 G83 X10. Y10. Z-10. Q2.5 R2. F200.");
  p.program_no = 42;
  // The program number is padded to four digits: 42 gives O0042.
  EXPECT_EQ(nc_lines(gd::generate("fanuc", p))[1], "O0042 (BOHREN BHC)");

  p.cycle = "CYCLE82";
  p.dwell_s = 1;
  // The cycles take no feed: the block before the call sets it.
  EXPECT_EQ(nc_lines(gd::generate("siemens", p))[8], "F200");
  // CYCLE82 reads retract 50, reference plane 0, safety distance 2, depth -10, relative depth 0
  // and a 1 s dwell.
  EXPECT_EQ(nc_lines(gd::generate("siemens", p))[9], "MCALL CYCLE82(50, 0, 2, -10, 0, 1)");
  p.cycle = "";
  EXPECT_EQ(nc_lines(gd::generate("siemens", p))[9], "MCALL CYCLE81(50, 0, 2, -10, 0)");
  p.cycle = "CYCLE83";
  p.z_depth = 10;  // drilling upwards from below the part: the first depth lies above the reference plane
  p.z_top = -50;
  p.peck = 5;
  // The sixth value is the first depth, the reference plane 0 plus the 5 mm peck, because here the
  // drill moves up. The eighth value is the peck itself.
  EXPECT_EQ(nc_lines(gd::generate("siemens", p))[9], "MCALL CYCLE83(-50, 0, 2, 10, 0, 5, 0, 5, 1, 0.5, 1, 1)");

  auto h = drill(row3());
  // `splitlines` keeps every line, so the indexes here count the Heidenhain header lines too.
  const auto bohren = werkkalk::text::splitlines(gd::generate("heidenhain", h));
  EXPECT_EQ(bohren[4], "4 CYCL DEF 200 BOHREN ~");
  EXPECT_EQ(bohren[6], "  Q201=-10    ;TIEFE ~");
  // BOHREN with no peck set writes an infeed of 10, the full depth from 0 to -10, so it drills in
  // one plunge.
  EXPECT_EQ(bohren[8], "  Q202=10    ;ZUSTELL-TIEFE ~");
  EXPECT_EQ(bohren[12], "  Q211=0    ;VERWEILZEIT UNTEN");
  EXPECT_EQ(bohren.size(), 18u);
  h.cycle = "TIEFLOCH";
  h.peck = 4;
  EXPECT_EQ(nc_lines(gd::generate("heidenhain", h))[8], "  Q202=4    ;ZUSTELL-TIEFE ~");
}

// Each case starts from the baseline, sets the cycle, and applies `change` only when it holds a
// function. It then compares the exact text that the writer throws.
TEST(DrillProgram, Refusals) {
  struct Case {
    const char* dialect;
    std::string cycle;
    std::function<void(gd::Params&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"haas", "", {}, "Unbekannter Dialekt: haas"},
      {"fanuc", "G84", {}, "Zyklus: G81 / G82 / G83"},
      {"siemens", "G81", {}, "Zyklus: CYCLE81 / CYCLE82 / CYCLE83"},
      {"heidenhain", "CYCLE81", {}, "Zyklus: BOHREN (200) / TIEFLOCH (203)"},
      {"fanuc", "", [](gd::Params& p) { p.points.clear(); }, "Keine Bohrungen angegeben"},
      {"siemens", "", [](gd::Params& p) { p.feed = 0; }, "Vorschub muss > 0 sein"},
      {"heidenhain", "", [](gd::Params& p) { p.feed = -5; }, "Vorschub muss > 0 sein"},
      {"fanuc", "", [](gd::Params& p) { p.z_depth = NAN; },
       "Ungültige Eingabe: alle Werte müssen endliche Zahlen sein"},
      {"fanuc", "", [](gd::Params& p) { p.program_no = -3; }, "Programmnummer darf nicht negativ sein"},
  };
  for (const auto& c : cases) {
    auto p = drill(row3());
    p.cycle = c.cycle;
    if (c.change) c.change(p);
    EXPECT_EQ(error_of([&] { gd::generate(c.dialect, p); }), c.message) << c.dialect << " " << c.cycle;
  }
}

// The first depth is the reference plane 0 moved by one peck toward the bottom: 0 - 3 = -3, 0 -
// 2.5 = -2.5, and 0 + 4 = 4 when drilling upwards. The R plane of 0 in the first row is written as
// a safety distance of 0.5.
TEST(DrillProgram, FirstInfeedOfTheDeepHoleCycleCountsFromTheReferencePlane) {
  struct Row {
    double z_top, r_plane, z_depth, peck;
    const char* call;
  };
  for (const Row& r : {Row{50, 0, -30, 3, "MCALL CYCLE83(50, 0, 0.5, -30, 0, -3, 0, 3, 1, 0.5, 1, 1)"},
                       Row{50, 2, -30, 3, "MCALL CYCLE83(50, 0, 2, -30, 0, -3, 0, 3, 1, 0.5, 1, 1)"},
                       Row{10, 5, -8, 2.5, "MCALL CYCLE83(10, 0, 5, -8, 0, -2.5, 0, 2.5, 1, 0.5, 1, 1)"},
                       Row{-40, 2, 12, 4, "MCALL CYCLE83(-40, 0, 2, 12, 0, 4, 0, 4, 1, 0.5, 1, 1)"}}) {
    auto p = drill(row3());
    p.cycle = "CYCLE83";
    p.z_top = r.z_top;
    p.r_plane = r.r_plane;
    p.z_depth = r.z_depth;
    p.peck = r.peck;
    p.dwell_s = 1;
    EXPECT_EQ(nc_lines(gd::generate("siemens", p))[9], r.call);
  }
  // The other dialects write the infeed itself.
  auto p = drill(row3());
  p.z_depth = -30;
  p.peck = 3;
  p.cycle = "G83";
  EXPECT_EQ(nc_lines(gd::generate("fanuc", p))[10], "G99 G83 X10. Y10. Z-30. Q3. R2. F200.");
  p.cycle = "TIEFLOCH";
  EXPECT_EQ(nc_lines(gd::generate("heidenhain", p))[8], "  Q202=3    ;ZUSTELL-TIEFE ~");
}

TEST(DrillProgram, HeightsAndInfeedsNoCycleCanRunAreRefused) {
  struct Case {
    const char* cycle;
    std::function<void(gd::Params&)> change;
    const char* message;
  };
  // Each factory returns a change that writes one field, so the table stays one line per case.
  const auto bottom = [](double z) { return [z](gd::Params& p) { p.z_depth = z; }; };
  const auto top = [](double z) { return [z](gd::Params& p) { p.z_top = z; }; };
  const auto peck = [](double q) { return [q](gd::Params& p) { p.peck = q; }; };
  const Case cases[] = {
      {"G81", bottom(10), gd::BOTTOM_ABOVE_R},
      {"G82", bottom(2), gd::BOTTOM_ABOVE_R},  // on the R plane: nothing to drill
      {"CYCLE81", bottom(10), gd::BOTTOM_ABOVE_R},
      {"CYCLE82", bottom(0), gd::BOTTOM_ABOVE_R},
      {"BOHREN", bottom(10), gd::BOTTOM_ABOVE_R},
      {"G81", top(1), gd::SAFE_BELOW_R},
      {"CYCLE81", top(1), gd::SAFE_BELOW_R},
      // SINUMERIK keeps at least 0.5 mm safety distance above the surface.
      {"CYCLE81", [](gd::Params& p) {
         // Lifted to the 0.5 minimum, the R plane sits above the 0.3 safe height.
         p.r_plane = 0.2;
         p.z_top = 0.3;
       }, gd::SAFE_BELOW_R},
      {"TIEFLOCH", top(1), gd::SAFE_BELOW_R},
      {"G83", peck(0), gd::NO_PECK},
      {"G83", peck(-1), gd::NO_PECK},
      {"CYCLE83", peck(0), gd::NO_PECK},
      {"CYCLE83", peck(-2), gd::NO_PECK},
      // Not one plunge of the full depth in place of the pecks asked for.
      {"TIEFLOCH", peck(0), gd::NO_PECK},
      {"TIEFLOCH", peck(-1), gd::NO_PECK},
  };
  for (const auto& c : cases) {
    auto p = drill(row3());
    p.cycle = c.cycle;
    // Every case gets a valid peck first, so the peck cycles fail only through the change under
    // test.
    p.peck = 3;
    c.change(p);
    // The first letter of the cycle picks its dialect: G is Fanuc, C is SINUMERIK, and BOHREN and
    // TIEFLOCH are Heidenhain.
    const std::string dialect = c.cycle[0] == 'G' ? "fanuc" : c.cycle[0] == 'C' ? "siemens" : "heidenhain";
    EXPECT_EQ(error_of([&] { gd::generate(dialect, p); }), c.message) << c.cycle;
  }
  // A safe height on the R plane is fine; the cycles that drill through need no peck.
  auto p = drill(row3());
  // A safe height equal to the R plane of 2 is the boundary that is still accepted.
  p.z_top = 2;
  EXPECT_NO_THROW(gd::generate("fanuc", p));
  p.cycle = "BOHREN";
  EXPECT_NO_THROW(gd::generate("heidenhain", p));
}

// The name carries a semicolon, line breaks and a multibyte character. They are dropped, so the
// comment stays on the first line and the program keeps its 18 lines. SINUMERIK keeps the space,
// while the Heidenhain program name drops it too.
TEST(DrillProgram, NameCannotBreakTheProgram) {
  auto p = drill(row3());
  p.program_name = "A;B\nM30\r\xE2\x80\xA8 C";
  const auto s = werkkalk::text::splitlines(gd::generate("siemens", p));
  EXPECT_EQ(s[0], "; ABM30 C — BOHREN BHC");
  EXPECT_EQ(s.size(), 18u);
  const auto h = werkkalk::text::splitlines(gd::generate("heidenhain", p));
  EXPECT_EQ(h.front(), "0 BEGIN PGM ABM30C MM");
  EXPECT_EQ(h.back(), "9 END PGM ABM30C MM");
}

TEST(TapProgram, GoldenPerDialect) {
  auto p = tap();
  p.program_no = 42;
  EXPECT_EQ(gt::generate("fanuc", p), golden("tap.fanuc.nc"));
  EXPECT_EQ(gt::generate("siemens", tap()), golden("tap.siemens.nc"));
  EXPECT_EQ(gt::generate("heidenhain", tap()), golden("tap.heidenhain.nc"));
}

// Pitch and rpm share one message, so either one at zero or below gives the same text.
TEST(TapProgram, Refusals) {
  auto p = tap();
  p.pitch = 0;
  EXPECT_EQ(error_of([&] { gt::generate("fanuc", p); }), "Steigung und Drehzahl müssen > 0 sein");
  p = tap();
  p.rpm = -1;
  EXPECT_EQ(error_of([&] { gt::generate("heidenhain", p); }), "Steigung und Drehzahl müssen > 0 sein");
  p = tap();
  p.points.clear();
  EXPECT_EQ(error_of([&] { gt::generate("siemens", p); }), "Keine Bohrungen angegeben");
  EXPECT_EQ(error_of([&] { gt::generate("haas", tap()); }), "Unbekannter Dialekt: haas");
}

// A million and one default holes pass the cap, and the writer refuses before writing anything.
TEST(ProgramLength, CappedAtOneMillionLines) {
  auto p = drill({});
  p.points.assign(1'000'001, HolePoint{});
  EXPECT_EQ(error_of([&] { gd::generate("fanuc", p); }),
            "Das NC-Programm hätte mehr als 1000000 Zeilen — bitte Zustellung, Schrittweite und Maße prüfen.");
}

namespace {

// The heights and the dwell a drilling or a tapping program runs with, set alike in either.
struct Heights {
  // `z_top` is the safe height, `r_plane` the R plane, `z_depth` the bottom and `dwell_s` the
  // dwell in seconds.
  double z_top, r_plane, z_depth, dwell_s;
};

using HoleWriter = std::function<std::string(const std::string& dialect, const Heights&)>;

// The dialect's dwell cycle, so that the dwell reaches the program.
std::string drill_at(const std::string& dialect, const Heights& h) {
  auto p = drill(row3());
  // `counterpart` with the dwell flag set gives each dialect the cycle that matches G82. The value
  // is dereferenced without a check, so it must exist for all three dialects.
  p.cycle = *gd::counterpart(dialect, "G82", true);
  p.z_top = h.z_top;
  p.r_plane = h.r_plane;
  p.z_depth = h.z_depth;
  p.dwell_s = h.dwell_s;
  return gd::generate(dialect, p);
}

std::string tap_at(const std::string& dialect, const Heights& h) {
  auto p = tap();
  p.z_top = h.z_top;
  p.r_plane = h.r_plane;
  p.z_depth = h.z_depth;
  p.dwell_s = h.dwell_s;
  return gt::generate(dialect, p);
}

const std::pair<const char*, HoleWriter> HOLE_WRITERS[] = {{"drilling", drill_at}, {"tapping", tap_at}};
const char* const DIALECTS[] = {"fanuc", "siemens", "heidenhain"};

// Indexes of the lines holding the M word `code`, written M8 or M08.
std::vector<std::size_t> lines_with_m(const std::vector<std::string>& lines, int code) {
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    for (const auto& word : werkkalk::text::split_ws(lines[k])) {
      // Only words made of M followed by digits count. A bare "M" and words like "M8X" are
      // skipped, and `stoi` reads "M08" as 8.
      if (word.size() < 2 || word[0] != 'M' || word.find_first_not_of("0123456789", 1) != std::string::npos) continue;
      if (std::stoi(word.substr(1)) == code) found.push_back(k);
    }
  }
  return found;
}

}  // namespace

TEST(HoleCyclePrograms, HeightsAndDwellNoCycleRunsWithAreRefusedInEveryWriterAndDialect) {
  // nullptr: the program is written. SINUMERIK's drilling R plane is a safety distance of at least
  // 0.5 mm above the surface, so an R below the surface does not reach it; the tap keeps the R
  // plane as typed in every dialect, so that no dialect cuts another thread, and names its field.
  struct Case {
    const char* what;
    Heights h;
    const char* drilling[3];  // fanuc, siemens, heidenhain
    const char* tapping[3];
  };
  const char* const bottom = gd::BOTTOM_ABOVE_R;
  const char* const tap_bottom = gd::TAP_BOTTOM_ABOVE_R;
  const char* const top = gd::SAFE_BELOW_R;
  const char* const dwell = gd::NEGATIVE_DWELL;
  const Case cases[] = {
      {"R 20 mm in the part, bottom above it", {50, -20, -15, 0}, {bottom, nullptr, bottom},
       {tap_bottom, tap_bottom, tap_bottom}},
      {"bottom above the R plane", {50, 3, 5, 0}, {bottom, bottom, bottom}, {tap_bottom, tap_bottom, tap_bottom}},
      {"bottom on the R plane", {50, 3, 3, 0}, {bottom, bottom, bottom}, {tap_bottom, tap_bottom, tap_bottom}},
      {"bottom above the surface, below R", {50, 3, 1, 0}, {nullptr, bottom, nullptr},
       {nullptr, tap_bottom, nullptr}},
      {"safe height below the R plane", {1, 3, -15, 0}, {top, top, top}, {top, top, top}},
      {"safe height below the least safety distance", {0.3, 0.2, -15, 0}, {nullptr, top, nullptr},
       {nullptr, top, nullptr}},
      {"negative dwell", {50, 3, -15, -2}, {dwell, dwell, dwell}, {dwell, dwell, dwell}},
      {"a hair below zero", {50, 3, -15, -0.0001}, {dwell, dwell, dwell}, {dwell, dwell, dwell}},
      {"safe height on the R plane", {3, 3, -15, 0}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
      {"R below the surface, bottom below R", {50, -5, -15, 0.5}, {nullptr, nullptr, nullptr},
       {nullptr, nullptr, nullptr}},
  };
  // `k` indexes `DIALECTS` and both expectation arrays, so their orders must match. For example,
  // "bottom above the surface, below R" (50, 3, 1) passes Fanuc and Heidenhain because 1 is below
  // R 3. SINUMERIK refuses it, since its depth is checked against the reference plane 0.
  for (const auto& c : cases) {
    for (const auto& [writer, write] : HOLE_WRITERS) {
      for (std::size_t k = 0; k < std::size(DIALECTS); ++k) {
        const std::string d = DIALECTS[k];
        const char* want = std::string(writer) == "tapping" ? c.tapping[k] : c.drilling[k];
        const std::string at = std::string(c.what) + " / " + writer + " / " + d;
        if (want) {
          EXPECT_EQ(error_of([&] { write(d, c.h); }), want) << at;
          continue;
        }
        std::string program;
        // The assignment sits inside the macro, so a throw fails the case and leaves `program`
        // empty for the lint check.
        EXPECT_NO_THROW(program = write(d, c.h)) << at;
        EXPECT_EQ(werkkalk::tdata::lint_problems(program), "") << at << "\n" << program;
      }
    }
  }
}

TEST(HoleCyclePrograms, CoolantOnBeforeTheFirstHoleAndOffBeforeTheEnd) {
  std::vector<std::pair<std::string, std::string>> programs;  // name, program
  // Every cycle of every dialect is drilled with a peck and a dwell set, so the peck cycles accept
  // the inputs. One tapping program is added per dialect.
  for (const auto& [dialect, cycles] : gd::CYCLES) {
    for (const auto& cycle : cycles) {
      auto p = drill(row3());
      p.cycle = cycle;
      p.peck = 3;
      p.dwell_s = 0.5;
      programs.emplace_back("drilling " + dialect + " " + cycle, gd::generate(dialect, p));
    }
    programs.emplace_back("tapping " + dialect, gt::generate(dialect, tap()));
  }
  for (const auto& [name, program] : programs) {
    const auto lines = nc_lines(program);
    const auto is_call = [](const std::string& l) {
      // The lines that start hole calls: G99 blocks for Fanuc, MCALL CYCLE for SINUMERIK, and
      // blocks ending in M99 for Heidenhain.
      return l.starts_with("G99 ") || l.starts_with("MCALL CYCLE") || l.ends_with(" M99");
    };
    const auto is_last_hole = [](const std::string& l) { return l == "G80" || l == "MCALL" || l.ends_with(" M99"); };
    const auto is_end = [](const std::string& l) { return l == "M30" || l.find(" END PGM ") != std::string::npos; };
    const auto first_call = std::find_if(lines.begin(), lines.end(), is_call) - lines.begin();
    // This turns the reverse search into a forward index of the last G80, bare MCALL or M99 line.
    const auto last_hole = lines.rend() - std::find_if(lines.rbegin(), lines.rend(), is_last_hole) - 1;
    const auto end = std::find_if(lines.begin(), lines.end(), is_end) - lines.begin();
    // This stops the case here, so the comparisons below are only made between lines that were
    // found.
    ASSERT_LT(first_call, end) << name << "\n" << program;
    const auto on = lines_with_m(lines, 8);
    const auto off = lines_with_m(lines, 9);
    // Exactly one M8 and one M9 are required, so a second switch anywhere in the program fails.
    ASSERT_EQ(on.size(), 1u) << name << "\n" << program;
    ASSERT_EQ(off.size(), 1u) << name << "\n" << program;
    EXPECT_LT(on[0], static_cast<std::size_t>(first_call)) << name << "\n" << program;
    EXPECT_GT(off[0], static_cast<std::size_t>(last_hole)) << name << "\n" << program;
    EXPECT_LT(off[0], static_cast<std::size_t>(end)) << name << "\n" << program;
  }
}
