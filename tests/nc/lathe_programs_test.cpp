// What every lathe program must do whichever writer and dialect wrote it: say that X is a
// diameter, call each tool from the change position, start a thread far enough out for its lead
// to settle, and switch the coolant on before the first cut and off before the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/common/text.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "support/nc_golden.hpp"
#include "support/nc_writers.hpp"

namespace {

using namespace werkkalk;
using tdata::nc_lines;
namespace writers = tdata::writers;

bool siemens(const std::vector<std::string>& lines) { return !lines.empty() && lines.front().starts_with(";"); }

bool has_word(const std::string& line, std::string_view word) {
  for (const auto& w : text::split_ws(line))
    if (w == word) return true;
  return false;
}

// A tool call: "T0101 (…)", "T101", "T7 D1  ; …".
bool tool_call(const std::string& line) {
  return line.size() > 1 && line[0] == 'T' && line[1] >= '0' && line[1] <= '9';
}

// A block that cuts: a feed move or a turning cycle (on SINUMERIK G71 is the metric system).
bool cuts(const std::string& line, bool sinumerik) {
  if (sinumerik) return has_word(line, "G1") || line.starts_with("CYCLE");
  for (const char* w : {"G1", "G01", "G70", "G71", "G74", "G75", "G76"})
    if (has_word(line, w)) return true;
  return false;
}

// The lathe programs of every writer, plus the turned part in its form with every operation.
std::vector<writers::Writer> lathe_programs() { return writers::lathe_writers(); }

// The parameters of the one CYCLE99 call of a program.
std::vector<std::string> cycle99_params(const std::string& program) {
  for (const auto& line : nc_lines(program)) {
    if (!line.starts_with("CYCLE99(")) continue;
    EXPECT_TRUE(line.ends_with(")")) << line;
    EXPECT_EQ(line.find(' '), std::string::npos) << line;
    std::vector<std::string> out;
    std::string cur;
    for (char c : line.substr(8, line.size() - 9)) {
      if (c == ',') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    out.push_back(cur);
    return out;
  }
  ADD_FAILURE() << "no CYCLE99 in\n" << program;
  return {};
}

double z_of(const std::string& line) {
  for (const auto& w : text::split_ws(line))
    if (w.size() > 1 && w[0] == 'Z') return std::stod(w.substr(1));
  ADD_FAILURE() << "no Z in " << line;
  return 0;
}

gcode_lathe::ThreadParams thread(bool external, double rpm, double pitch, double z_start) {
  gcode_lathe::ThreadParams p = writers::lathe_thread(external);
  p.rpm = rpm;
  p.pitch = pitch;
  p.z_start = z_start;
  return p;
}

postproc::LatheJob turned_thread(double rpm, double pitch) {
  postproc::LatheJob job = writers::turned_part();
  job.ops = {postproc::ThreadOp{20, pitch, 12, rpm, 200, 50}};
  return job;
}

}  // namespace

TEST(LathePrograms, SinumerikStartBlockStatesDiameters) {
  for (const auto& w : lathe_programs()) {
    const auto lines = nc_lines(w.write());
    if (!siemens(lines)) continue;
    bool stated = false;
    for (const auto& line : lines) {
      if (tool_call(line) || line.starts_with("G0 ")) break;
      stated = stated || has_word(line, "DIAMON");
    }
    EXPECT_TRUE(stated) << w.name << "\n" << w.write();
  }
}

TEST(LathePrograms, EveryToolCallComesFromTheChangePosition) {
  for (const auto& w : lathe_programs()) {
    const auto lines = nc_lines(w.write());
    const std::string change = siemens(lines) ? postproc::SIEMENS_LATHE_TOOL_CHANGE : postproc::FANUC_LATHE_TOOL_CHANGE;
    int calls = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!tool_call(lines[i])) continue;
      ++calls;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(lines[i - 1], change) << w.name << ": " << lines[i];
    }
    EXPECT_GT(calls, 0) << w.name;
  }
  // The turned part calls its roughing, finishing, grooving, thread and drilling tools; CYCLE95
  // roughs and finishes with one.
  for (const char* d : {"fanuc", "siemens"}) {
    int changes = 0;
    for (const auto& line : nc_lines(postproc::render(d, writers::turned_part())))
      changes += line == postproc::FANUC_LATHE_TOOL_CHANGE || line == postproc::SIEMENS_LATHE_TOOL_CHANGE;
    EXPECT_EQ(changes, std::string(d) == "fanuc" ? 5 : 4) << d;
  }
}

// The change position lies in machine coordinates: the backplot draws a move to it as one to the
// machine's reference, never as a move to a work position.
TEST(LathePrograms, BackplotDrawsTheChangeAsAMoveToTheReference) {
  for (const auto& w : lathe_programs()) {
    const std::string program = w.write();
    const auto lines = nc_lines(program);
    for (const auto& seg : gcode_parser::parse(program).segments) {
      const std::string& line = lines.at(seg.line - 1);
      if (line != postproc::FANUC_LATHE_TOOL_CHANGE && line != postproc::SIEMENS_LATHE_TOOL_CHANGE) continue;
      EXPECT_TRUE(gcode_parser::ends_at_reference(seg)) << w.name << ": line " << seg.line << " " << line;
    }
  }
}

TEST(LathePrograms, CoolantOnBeforeTheFirstCutAndOffBeforeTheEnd) {
  for (const auto& w : lathe_programs()) {
    const auto lines = nc_lines(w.write());
    std::ptrdiff_t on = -1, off = -1, first_cut = -1, end = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& l = lines[i];
      if (on < 0 && (has_word(l, "M8") || has_word(l, "M08"))) on = static_cast<std::ptrdiff_t>(i);
      if (has_word(l, "M9") || has_word(l, "M09")) off = static_cast<std::ptrdiff_t>(i);
      if (first_cut < 0 && cuts(l, siemens(lines))) first_cut = static_cast<std::ptrdiff_t>(i);
      if (end < 0 && l == "M30") end = static_cast<std::ptrdiff_t>(i);
    }
    ASSERT_GE(on, 0) << w.name;
    ASSERT_GE(first_cut, 0) << w.name;
    EXPECT_LT(on, first_cut) << w.name;
    EXPECT_GT(off, first_cut) << w.name;
    EXPECT_LT(off, end) << w.name;
  }
}

// The control's own order: SPL, DM1, FPL, DM2, APP, ROP, TDEP, FAL, IANG, NSP, NRC, NID, PIT,
// VARI, NUMTH; both writers go through the one cycle writer.
TEST(LathePrograms, Cycle99CarriesThePitchInItsPlace) {
  struct Row {
    const char* name;
    std::string program;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"turned part M20x1.5 at 800 1/min", postproc::render("siemens", turned_thread(800, 1.5)),
       {"0", "20", "-12", "20", "3", "0", "0.9742", "0.05", "30", "0", "4", "2", "1.5", "1", "1"}},
      {"lathe thread M20x2.5 external", gcode_lathe::lathe_thread("siemens", thread(true, 800, 2.5, 2)),
       {"0", "20", "-18.5", "20", "4", "0", "1.6237", "0.05", "30", "0", "5", "2", "2.5", "1", "1"}},
      {"lathe thread M12x1.5 internal", gcode_lathe::lathe_thread("siemens", [] {
         auto p = thread(false, 800, 1.5, 2);
         p.major_d = 12;
         p.length = 20;
         return p;
       }()),
       {"0", "12", "-20", "12", "2.4", "0", "0.9742", "0.05", "30", "0", "5", "2", "1.5", "2", "1"}},
  };
  for (const Row& r : rows) EXPECT_EQ(cycle99_params(r.program), r.expected) << r.name << "\n" << r.program;
}

// n·P/1800 × 3.6 mm in front of the thread: the axis needs that far to reach the lead.
TEST(LathePrograms, ThreadsStartFarEnoughOutForTheirLead) {
  struct Row {
    double rpm, pitch, z_start;  // z_start: what the thread page was given
    double start;                // where its programs start
    double part_start;           // where the turned part's thread starts: 3 mm out at least
  };
  const Row rows[] = {
      {3000, 1.5, 2, 9, 9},       // the turned part's M20x1.5 at vc 200, nmax 3000
      {800, 2.5, 2, 4, 4},        // moved out from the given 2 mm
      {800, 1.0, 2, 2, 3},        // 1.6 mm needed: the given start stands
      {500, 1.0, 6, 6, 3},
      {1000, 1.5, 0, 3, 3},       // a start on the face gets its run-in
      {1234, 1.75, 2, 4.4, 4.4},  // 4.3189 rounded up to 0.1 mm
  };
  for (const Row& r : rows) {
    const double need = r.rpm * r.pitch / 1800 * 3.6;
    for (const char* d : {"fanuc", "siemens"}) {
      for (const bool external : {true, false}) {
        const std::string program = gcode_lathe::lathe_thread(d, thread(external, r.rpm, r.pitch, r.z_start));
        const auto lines = nc_lines(program);
        std::size_t i = 0;
        while (i < lines.size() && !(lines[i].starts_with("G0") && lines[i].find(" Z") != std::string::npos)) ++i;
        ASSERT_LT(i, lines.size()) << program;
        EXPECT_EQ(z_of(lines[i]), r.start) << d << " " << r.rpm << " " << r.pitch << "\n"
                                                                 << program;
        EXPECT_GE(z_of(lines[i]) + 1e-9, need) << d;
        if (std::string(d) == "siemens") {
          EXPECT_EQ(std::stod(cycle99_params(program)[4]), z_of(lines[i]));
        }
      }
      const std::string part = postproc::render(d, turned_thread(r.rpm, r.pitch));
      bool found = false;
      for (const auto& line : nc_lines(part)) {
        if (!line.starts_with("G0 X24")) continue;  // the approach over the Ø20 thread
        EXPECT_EQ(z_of(line), r.part_start) << d << "\n" << part;
        EXPECT_GE(z_of(line) + 1e-9, need) << d;
        found = true;
      }
      EXPECT_TRUE(found) << part;
    }
  }
  // A thread that begins behind a shoulder gets its run-in from there.
  const auto behind = nc_lines(gcode_lathe::lathe_thread("fanuc", thread(true, 800, 2.5, -5)));
  EXPECT_EQ(behind[7], "G00 X24. Z-1. M08");
  EXPECT_EQ(behind[9], "G76 X16.7525 Z-23.5 R0 P1623 Q200 F2.5");
}
