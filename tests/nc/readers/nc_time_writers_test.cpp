// The cycle-time estimate against the programs the product writes itself: every lathe page's
// program is read as a lathe program (X a diameter), every mill program as a mill program, and
// the cycles the estimate leaves unexpanded are named with their count.
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "calc/nc/readers/gcode_words.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "support/nc_writers.hpp"

using namespace werkkalk;
namespace writers = tdata::writers;
using writers::Writer;

TEST(NcTimeWriters, MillProgramsAreReadAsMillPrograms) {
  for (const Writer& w : writers::mill_writers()) EXPECT_FALSE(gcode_words::lathe_program(w.write())) << w.name;
}

TEST(NcTimeWriters, LatheProgramsAreReadAsLathePrograms) {
  for (const Writer& w : writers::lathe_writers()) {
    const std::string code = w.write();
    EXPECT_TRUE(gcode_words::lathe_program(code)) << w.name << "\n" << code;
  }
}

// The taper from Ø20 at Z0 to Ø30 at Z−20 at 0.2 mm/rev: √(20² + 5²) = 20.6 mm of cut, at
// 1200 1/min 20.6 / 240 = 0.086 min; at 150 m/min the speed follows the diameter, one turn
// taking π·25 mm / 150 m on average: 20.6 / 0.2 · π·25 / 150000 = 0.054 min. Read as a mill
// program its X would count as a radius: 22.4 mm.
TEST(NcTimeWriters, TaperIsTimedWithXAsADiameter) {
  for (const char* d : {"fanuc", "siemens"}) {
    for (const auto& [css, minutes] : {std::pair{false, 0.086}, std::pair{true, 0.054}}) {
      gcode_lathe::TaperParams p = writers::taper(css);
      p.z2 = -20;
      p.feed = 0.2;
      p.rpm = css ? 150 : 1200;
      const std::string code = gcode_lathe::lathe_taper(d, p);
      const nc_time::TimeEstimate t = nc_time::estimate(code);
      EXPECT_DOUBLE_EQ(t.cut_mm, 20.6) << code;
      EXPECT_DOUBLE_EQ(t.cut_min, minutes) << code;
      EXPECT_EQ(t.feed_missing, 0) << code;
      EXPECT_TRUE(t.unexpanded.empty()) << code;
    }
  }
}

// What the estimate leaves unexpanded is named with how often it runs.
TEST(NcTimeWriters, UnexpandedCyclesAreNamed) {
  const struct {
    const char* name;
    std::function<std::string()> write;
    const char* note;
  } cases[] = {
      {"turned part fanuc", [] { return postproc::render("fanuc", writers::turned_part()); },
       "Nicht aufgelöst: G71 ×1, G70 ×1, G75 ×1, G76 ×1, G74 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"turned part siemens", [] { return postproc::render("siemens", writers::turned_part()); },
       "Nicht aufgelöst: CYCLE95 ×1, CYCLE99 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"lathe thread fanuc", [] { return gcode_lathe::lathe_thread("fanuc", writers::lathe_thread(true)); },
       "Nicht aufgelöst: G76 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"lathe thread siemens", [] { return gcode_lathe::lathe_thread("siemens", writers::lathe_thread(true)); },
       "Nicht aufgelöst: CYCLE99 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {"milled part fanuc", [] { return postproc::render_mill("fanuc", writers::milled_part()); },
       "Nicht aufgelöst: G81 ×6 — die Zeit enthält nur ihre Startpunkte"},
      {"milled part siemens", [] { return postproc::render_mill("siemens", writers::milled_part()); },
       "Nicht aufgelöst: CYCLE81 ×6 — die Zeit enthält nur ihre Startpunkte"},
  };
  for (const auto& c : cases) {
    const std::string code = c.write();
    EXPECT_EQ(nc_time::unexpanded_note(nc_time::estimate(code)), c.note) << c.name << "\n" << code;
  }
}
