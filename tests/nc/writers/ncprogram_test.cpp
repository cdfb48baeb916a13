/*
 * Checks the shared text and number rules that every NC writer relies on. safe_text strips
 * delimiters and line-breaking characters from free text. pass_count and pass_depth make the last
 * layer reach the exact depth. A hostile program name cannot add lines or comments in any writer.
 * A program name that cleans down to nothing falls back to the writer's default in the BEGIN PGM
 * header. Values beyond 1e9 in magnitude are refused before any formatting. The helpers slot and
 * bore fix every keyway and broach parameter except depth and step, so each test varies only what
 * it probes.
 */
#include "calc/nc/writers/ncprogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "support/error_of.hpp"
#include "support/nc_golden.hpp"

namespace np = werkkalk::ncprogram;
using werkkalk::holes::HolePoint;
using werkkalk::tdata::error_of;
using werkkalk::tdata::nc_lines;

namespace {

// Keyway from X10 to X50, 8 wide, top at Z5, feed 400 at 1000 rpm; the caller picks the total
// depth and the depth per layer.
werkkalk::gcode_mill::KeywayParams slot(double depth, double step) {
  werkkalk::gcode_mill::KeywayParams p;
  p.x_start = 10, p.x_end = 50, p.width = 8, p.z_top = 5, p.feed = 400, p.rpm = 1000;
  p.depth = depth, p.step = step;
  return p;
}

// A 30 mm bore with an 8 mm keyway over a 40 mm workpiece; the caller picks keyway depth and stock
// removed per pass.
werkkalk::broach::Params bore(double depth, double chip) {
  werkkalk::broach::Params p;
  p.bore_d = 30, p.keyway_w = 8, p.workpiece_length = 40;
  p.keyway_depth = depth, p.stock_per_pass = chip;
  return p;
}

}  // namespace

TEST(ProgramText, FreeTextKeepsToItsLine) {
  struct Case {
    std::string text, delimiters, expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // Case 1 drops the delimiter. Case 2 drops CR, LF, tab and DEL even with no delimiters given.
  // Case 3 drops separator and C1 control sequences. Case 5 shows that non-ASCII letters survive
  // while only the listed delimiters, here ";" and space, are removed.
  const Case cases[] = {
      {"A;B", ";", "AB"},
      {"A\r\nB\tC\x7F", "", "ABC"},
      {"A\xE2\x80\xA8" "B\xE2\x80\xA9" "C\xC2\x85" "D\xC2\x9B" "E", "", "ABCDE"},
      // A lone lead byte before a removed line feed must not join the next bytes into U+2028.
      {"A\xE2\n\x80\xA8" "B", "", "A" + fffd + fffd + fffd + "B"},
      {"Flansch Ø40 — Äß", "; ", "FlanschØ40—Äß"},
  };
  // Streaming c.text names the input of a failing case.
  for (const auto& c : cases) EXPECT_EQ(np::safe_text(c.text, c.delimiters), c.expected) << c.text;
}

TEST(ProgramText, LastPassAtFullDepth) {
  // 11.568... / 0.6804... lands a hair above 17: 17 passes, but 17 x step stops short of the depth.
  const double depth = 11.56811882805635, step = 0.6804775781208822;
  ASSERT_EQ(np::pass_count(depth, step, "x"), 17);
  ASSERT_LT(17 * step, depth);
  // The last pass returns the requested depth itself rather than 17 × step, which would stop
  // short; every earlier pass k is exactly k × step.
  EXPECT_EQ(np::pass_depth(17, 17, step, depth), depth);
  EXPECT_EQ(np::pass_depth(16, 17, step, depth), 16 * step);
  // Where the shortfall shows in the word, the last layer still reads the full depth.
  const auto s = nc_lines(werkkalk::gcode_mill::keyway("siemens", slot(32658890.662371058, 837407.452880671)));
  // The expected word shows the full depth rounded to four decimals, not 17 × step.
  EXPECT_EQ(s[s.size() - 7], "G1 Z-32658890.6624 F200");
  // The broach plan reports actual_depth as the full keyway depth rounded to four decimals, as the
  // keyway writer does.
  EXPECT_EQ(werkkalk::broach::plan(bore(32658890.662371058, 837407.452880671))["actual_depth"], 32658890.6624);
}

// Each factory below binds one writer and dialect into a Writer taking only the optional program
// name. The same parameters are then rendered once without a name and once with the hostile one.
TEST(ProgramText, NameCannotBreakAnyProgram) {
  using Writer = std::function<std::string(const std::optional<std::string>&)>;
  // Two holes, at X10 Y10 and X20 Y10; the braced fields are left value-initialised.
  const std::vector<HolePoint> holes = {HolePoint{1, {}, {}, {}, 10, 10}, HolePoint{2, {}, {}, {}, 20, 10}};
  const auto drill = [&](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      werkkalk::gcode_drill::Params p;
      p.points = holes;
      p.z_top = 50, p.z_depth = -10, p.r_plane = 2, p.feed = 200, p.rpm = 2000;
      p.program_name = name;
      return werkkalk::gcode_drill::generate(d, p);
    };
  };
  const auto tap = [&](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      werkkalk::gcode_tap::Params p;
      p.points = holes;
      p.z_top = 50, p.z_depth = -15, p.r_plane = 2, p.pitch = 1.5, p.rpm = 500;
      p.program_name = name;
      return werkkalk::gcode_tap::generate(d, p);
    };
  };
  const auto thread = [](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      werkkalk::gcode_lathe::ThreadParams p;
      p.major_d = 20, p.length = 30, p.pitch = 2.5;
      p.program_name = name;
      return werkkalk::gcode_lathe::lathe_thread(d, p);
    };
  };
  const auto taper = [](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      werkkalk::gcode_lathe::TaperParams p;
      p.x1 = 20, p.x2 = 30, p.z2 = -50;
      p.program_name = name;
      return werkkalk::gcode_lathe::lathe_taper(d, p);
    };
  };
  // Broach writers are separate functions per dialect rather than one function taking a dialect
  // string, so this factory takes a function pointer.
  const auto broach = [](std::string (*write)(const werkkalk::broach::Params&)) -> Writer {
    return [=](const std::optional<std::string>& name) {
      auto p = bore(0.4, 0.2);
      p.program_name = name;
      return write(p);
    };
  };
  const auto threadmill = [](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      werkkalk::gcode_mill::ThreadParams p;
      p.thread_d = 10, p.mill_d = 8, p.pitch = 1.5, p.z_top = 10, p.z_depth = -15, p.feed = 300, p.rpm = 3000;
      p.program_name = name;
      return werkkalk::gcode_mill::threadmill(d, p);
    };
  };
  const auto keyway = [](const char* d) -> Writer {
    return [=](const std::optional<std::string>& name) {
      auto p = slot(1, 0.5);
      p.program_name = name;
      return werkkalk::gcode_mill::keyway(d, p);
    };
  };
  // 19 writers in all: three dialects each for drill, tap, broach, thread mill and keyway, and two
  // each for the lathe thread and taper writers.
  const Writer writers[] = {
      drill("fanuc"),  drill("siemens"),  drill("heidenhain"), tap("fanuc"),      tap("siemens"),
      tap("heidenhain"), thread("fanuc"), thread("siemens"),   taper("fanuc"),    taper("siemens"),
      broach(werkkalk::broach::fanuc),    broach(werkkalk::broach::siemens),      broach(werkkalk::broach::heidenhain),
      threadmill("fanuc"), threadmill("siemens"), threadmill("heidenhain"),
      keyway("fanuc"), keyway("siemens"), keyway("heidenhain"),
  };
  // Combines semicolons, parentheses, CR LF, an END PGM phrase, the split multibyte sequence from
  // the safe_text test, M30, a C1 sequence and a vertical tab.
  const std::string nasty = "N;(X)\r\nEND PGM\xE2\n\x80\xA8M30 \xC2\x85)\v;";
  for (std::size_t k = 0; k < std::size(writers); ++k) {
    const auto plain = nc_lines(writers[k](std::nullopt));
    const auto named = nc_lines(writers[k](nasty));
    // Equal line counts show that the name added no line of its own.
    ASSERT_EQ(named.size(), plain.size()) << k;
    for (const auto& line : named) {
      // At most one semicolon per line, so the name cannot open a second comment.
      EXPECT_LE(std::count(line.begin(), line.end(), ';'), 1) << k << ": " << line;
      // No byte below 0x20 survives, which covers the vertical tab as well as CR and LF.
      EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
          << k << ": " << line;
      EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos) << k << ": " << line;
      EXPECT_EQ(line.find("\xC2\x85"), std::string::npos) << k << ": " << line;
    }
    // The BEGIN PGM header loses the spaces as well, so "END PGM" becomes "ENDPGM" and the name
    // stays one word. A semicolon comment header keeps the spaces. Any other writer must produce
    // exactly the unnamed program.
    if (named.front().starts_with("0 BEGIN PGM ")) {
      EXPECT_EQ(named.front(), "0 BEGIN PGM N(X)ENDPGM\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDM30) MM") << k;
    } else if (named.front().starts_with(";")) {
      EXPECT_TRUE(named.front().starts_with("; N(X)END PGM\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDM30 ) — ")) << k;
    } else {
      EXPECT_EQ(named, plain) << k;  // Fanuc writes no name
    }
  }
}

TEST(ProgramText, HeidenhainNameOfNothingFallsBackToTheDefault) {
  // "0 BEGIN PGM  MM" names no program the control could store.
  auto k = slot(1, 0.5);
  // Empty, blank, delimiter-only, and blank with CR LF: each cleans to nothing.
  for (const char* name : {"", "   ", ";;", " ; \r\n"}) {
    k.program_name = name;
    const auto lines = nc_lines(werkkalk::gcode_mill::keyway("heidenhain", k));
    EXPECT_EQ(lines.front(), "0 BEGIN PGM KEILNUT MM") << name;
    // The blocks are numbered from 0, so the closing block carries lines.size() - 1; with 12 lines
    // it reads "11 END PGM KEILNUT MM". The footer repeats the fallback name.
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + " END PGM KEILNUT MM") << name;
  }
  werkkalk::gcode_drill::Params d;
  d.points = {HolePoint{1, {}, {}, {}, 10, 10}};
  d.z_top = 50, d.z_depth = -10, d.r_plane = 2, d.feed = 200, d.rpm = 2000;
  // A single space already counts as no name; the drill writer's fallback is BOHREN.
  d.program_name = " ";
  EXPECT_EQ(nc_lines(werkkalk::gcode_drill::generate("heidenhain", d)).front(), "0 BEGIN PGM BOHREN MM");
}

TEST(ProgramText, NumbersBeyondAnyMachineRefused) {
  // A keyway 1e300 deep in steps of 1e296 was ten thousand layers of 300-digit words: seconds of
  // formatting per program. Values past 1e9 fit no control and are refused up front.
  const char* message = "Ungültige Eingabe: Werte über 1000000000 (Betrag) passen in kein NC-Programm";
  EXPECT_EQ(error_of([] { werkkalk::gcode_mill::keyway("heidenhain", slot(1e300, 1e296)); }), message);
  // Exactly 1e9 is still accepted: one layer of 1e9 at step 1e9, and an end X of -1e9 printed as a
  // whole number at line index 9.
  auto k = slot(1e9, 1e9);
  k.x_end = -1e9;
  EXPECT_EQ(nc_lines(werkkalk::gcode_mill::keyway("siemens", k))[9], "G1 X-1000000000 F400");
  auto b = bore(4, 0.2);
  // The limit applies to magnitude, so a large negative length is refused as well.
  b.workpiece_length = -2e9;
  EXPECT_EQ(error_of([&] { werkkalk::broach::plan(b); }), message);
  werkkalk::gcode_drill::Params d;
  // A single hole coordinate past the limit refuses the whole drilling program.
  d.points = {HolePoint{1, {}, {}, {}, 1.5e9, 0}};
  d.feed = 100;
  EXPECT_EQ(error_of([&] { werkkalk::gcode_drill::generate("fanuc", d); }), message);
  werkkalk::gcode_lathe::TaperParams t;
  // One out-of-range field on otherwise default taper parameters is enough to refuse.
  t.approach = -1e12;
  EXPECT_EQ(error_of([&] { werkkalk::gcode_lathe::lathe_taper("siemens", t); }), message);
  // Speed and pitch each allowed, their run-in past any machine.
  werkkalk::gcode_lathe::ThreadParams th;
  th.major_d = 20;
  th.length = 10;
  th.pitch = 1000;
  // Neither pitch 1000 nor speed 1e9 alone exceeds the limit.
  th.rpm = 1e9;
  EXPECT_EQ(error_of([&] { werkkalk::gcode_lathe::lathe_thread("fanuc", th); }), message);
}
