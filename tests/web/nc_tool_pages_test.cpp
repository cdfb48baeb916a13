// NC tool pages through the whole application: simulator with its checks and syntax check,
// cycle time with cost, program comparison and STEP tool demand; bad and hostile input.
#include "routes/nc_tool_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_plot.hpp"
#include "calc/stores/journal.hpp"
#include "web/page_probe.hpp"
#include "http/app.hpp"
#include "http/query.hpp"
#include "http/transport/limits.hpp"
#include "support/page_text.hpp"

using namespace werkkalk;
using json = nlohmann::json;
using tdata::between;
using tdata::count;
using tdata::has;
using tdata::unescape;

namespace {

using page_probe::app;
using page_probe::get;

http::Response post_form(const std::string& target, const http::Pairs& fields) {
  http::Headers h;
  h.add("Content-Type", "application/x-www-form-urlencoded");
  http::Request r = http::Request::make("POST", target, h, http::encode_query(fields));
  return app().answer_copied(r);
}

http::Response post_raw(const std::string& target, std::string body) {
  http::Headers h;
  h.add("Content-Type", "text/plain; charset=utf-8");
  http::Request r = http::Request::make("POST", target, h, std::move(body));
  return app().answer_copied(r);
}

// The text of the element's content after an opening tag that starts with `open`.
std::string element_text(const std::string& page, const std::string& open, const std::string& close) {
  const std::size_t a = page.find(open);
  if (a == std::string::npos) return "";
  const std::size_t gt = page.find('>', a);
  return page.substr(gt + 1, page.find(close, gt) - gt - 1);
}

std::string program_of(const std::string& page) {
  return unescape(element_text(page, "<textarea class=\"program\" name=\"code\"", "</textarea>"));
}

std::string error_of(const std::string& page) { return unescape(element_text(page, "<p class=\"error\"", "</p>")); }

std::vector<std::string> check_warnings(const std::string& page) {
  return tdata::list_items(page, "id=\"check-warnings\">");
}

json sim_data(const std::string& page) {
  const std::string text = between(page, "<script type=\"application/json\" id=\"sim-data\">", "</script>");
  return text.empty() ? json() : json::parse(text);
}

// One move of the animation data, read back from its parallel arrays as the page's script reads them.
struct Move {
  int kind = 0;
  long line = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, z2 = 0, cx = 0, cy = 0;
  bool danger = false;
};

std::vector<Move> moves_of(const json& data) {
  std::vector<Move> out(data["kind"].size());
  const json &line = data["line"], &end = data["end"], &start = data["start"], &centre = data["centre"];
  EXPECT_EQ(line.size(), out.size());
  EXPECT_EQ(end.size(), 3 * out.size());
  long l = 0;
  std::size_t si = 0, ci = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    Move& m = out[i];
    m.kind = data["kind"][i].get<int>();
    m.line = l += line[i].get<long>();
    m.x2 = end[3 * i].get<double>();
    m.y2 = end[3 * i + 1].get<double>();
    m.z2 = end[3 * i + 2].get<double>();
    if (si < start.size() && start[si].get<std::size_t>() == i) {
      m.x1 = start[si + 1].get<double>();
      m.y1 = start[si + 2].get<double>();
      si += 3;
    } else if (i > 0) {
      m.x1 = out[i - 1].x2;
      m.y1 = out[i - 1].y2;
    }
    if (m.kind == 2 || m.kind == 3) {
      m.cx = centre.at(ci).get<double>();
      m.cy = centre.at(ci + 1).get<double>();
      ci += 2;
    }
  }
  EXPECT_EQ(si, start.size());
  EXPECT_EQ(ci, centre.size());
  for (const auto& d : data["danger"]) out.at(d.get<std::size_t>()).danger = true;
  return out;
}

std::set<int> danger_lines(const json& data) {
  std::set<int> out;
  for (const Move& m : moves_of(data))
    if (m.danger) out.insert(static_cast<int>(m.line));
  return out;
}

std::string cell(const std::string& page, const std::string& attr) {
  return unescape(element_text(page, "<td " + attr, "</td>"));
}

const char* const BHC =
    "%\nO0001 (BHC DEMO)\nG21 G90 G54 G17\nG00 Z50\nT1 M06\nG00 X50 Y0\nS2000 M03\nG43 H1 Z2\n"
    "G99 G81 X50 Y0 Z-10 R2 F200\nX0 Y50\nX-50 Y0\nX0 Y-50\nX35.36 Y35.36\nX-35.36 Y35.36\nX-35.36 Y-35.36\n"
    "X35.36 Y-35.36\nG80\nG00 Z50\nM30\n%";

}  // namespace

// ---- /simulator

TEST(SimulatorPage, DemosAsGivenAndUnknownKeysShowNothing) {
  const std::string square =
      "%\nO0002 (KONTUR DEMO)\nG21 G90 G54 G17\nG00 Z20\nT1 M06\nG00 X-30 Y-30\nS3000 M03\nG43 H1 Z2\n"
      "G01 Z-3 F100\nG01 X30 Y-30 F500\nG01 X30 Y30\nG02 X-30 Y30 I-30 J0\nG01 X-30 Y-30\nG00 Z20\nM30\n%";
  const std::string helix =
      "%\nO0003 (HELIX BHC)\nG21 G90 G54 G17\nG00 Z30\nT2 M06\nG00 X0 Y0\nS3000 M03\nG43 H2 Z2\n"
      "G99 G83 X20 Y20 Z-25 Q3 R2 F150\nX-20 Y20\nX-20 Y-20\nX20 Y-20\nG80\nG00 Z30\nM30\n%";
  struct Case {
    std::string query, code;
  };
  const Case cases[] = {{"", ""}, {"?demo=xyz", ""}, {"?demo=square", square}, {"?demo=bhc", BHC}, {"?demo=helix", helix}};
  for (const Case& c : cases) {
    const auto res = get("/simulator" + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(program_of(res.body), c.code) << c.query;
    EXPECT_EQ(has(res.body, "<div class=\"drawing\"><svg"), !c.code.empty()) << c.query;
    EXPECT_EQ(has(res.body, "id=\"sim-data\""), !c.code.empty()) << c.query;
    EXPECT_FALSE(has(res.body, "class=\"error\"")) << c.query;
  }
  EXPECT_EQ(count(square, "\n") + 1, 16u);
  const json data = sim_data(get("/simulator?demo=square").body);
  EXPECT_EQ(data["code"], square);
  EXPECT_EQ(data["lathe"], false);
  // Every line from G43 H1 Z2 to the last G00 Z20 moves; the two before come from where the
  // program has not yet said and draw nothing.
  EXPECT_EQ(moves_of(data).size(), 7u);
  EXPECT_EQ(data["bbox"].size(), 4u);
}

// The compact animation data gives back every move the parser found, coordinates to 0.0001.
TEST(SimulatorPage, AnimationDataHoldsEveryMove) {
  struct Case {
    std::string label, code;
  };
  const Case cases[] = {
      {"contour", "G21 G90\nG00 X-30 Y-30 Z2\nG01 Z-3 F100\nG01 X30\nG02 X-30 Y30 I-30 J30\nG03 X-10 Y10 R20\nG00 Z20"},
      {"drilling jumps", BHC},
      {"relative, odd decimals", "G00 X0 Y0 Z0\nG91\nG00 X1.23456789 Y-0.00004\nG01 X1e-7 Y2.5 F100\nG02 X3 Y0 R1.5\nG90 G00 X0 Y0"},
      {"far away", "G00 X123456.7891 Y-98765.4321\nG01 X0.00005 Y-0.00005 F100"},
      {"plain-language", "L X+10 Y+5 R0 FMAX\nL Z-2 F100\nCC X0 Y0\nC X-10 Y5 DR+\nL Y20"},
      {"lathe", "G18 G21 G90\nG00 X52 Z2\nG01 X40 Z0 F0.2\nG01 Z-20\nG02 X50 Z-25 R5\nG01 X60\nG00 X80 Z5"},
  };
  const auto near = [](double a, double b) { return std::abs(a - b) <= 5.01e-5; };
  for (const Case& c : cases) {
    const gcode_parser::ParseResult parsed = gcode_parser::parse(c.code);
    std::vector<gcode_parser::Segment> want = parsed.segments;
    if (parsed.is_lathe) want = gcode_plot::lathe_segments(parsed.segments).first;
    ASSERT_FALSE(want.empty()) << c.label;
    const std::vector<Move> got = moves_of(sim_data(post_form("/simulator", {{"code", c.code}}).body));
    ASSERT_EQ(got.size(), want.size()) << c.label;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const gcode_parser::Segment& w = want[i];
      const Move& g = got[i];
      const std::string at = c.label + " move " + std::to_string(i);
      EXPECT_EQ(g.kind, static_cast<int>(w.kind)) << at;
      EXPECT_EQ(g.line, static_cast<long>(w.line)) << at;
      for (const auto& [gv, wv] : {std::pair{g.x1, w.x1}, {g.y1, w.y1}, {g.x2, w.x2}, {g.y2, w.y2}, {g.z2, w.z2}})
        EXPECT_TRUE(near(gv, wv)) << at << ": " << gv << " for " << wv;
      if (g.kind == 2 || g.kind == 3) {
        EXPECT_TRUE(near(g.cx, w.cx) && near(g.cy, w.cy)) << at;
      }
      EXPECT_FALSE(g.danger) << at;
    }
  }
}

TEST(SimulatorPage, SafeZFlagsRapidsBelowIt) {
  struct Case {
    std::string query;
    std::vector<std::string> warnings;
    std::set<int> danger;
    std::string z_echo;
  };
  const Case cases[] = {
      // Line 8 goes down to Z2. The first rapid (line 4) comes from where the program has not yet
      // said, and line 18 rises out of the R plane: neither endangers anything.
      {"demo=bhc&z_safe=5",
       {"Eilgang unter sicherem Z (5 mm) in Code-Zeile 8 — Kollisionsgefahr, Sätze prüfen (rot markiert)."},
       {8},
       "5"},
      {"demo=bhc&z_safe=2,5",
       {"Eilgang unter sicherem Z (2.5 mm) in Code-Zeile 8 — Kollisionsgefahr, Sätze prüfen (rot markiert)."},
       {8},
       "2.5"},
      {"demo=bhc&z_safe=0", {}, {}, "0"},  // nothing below Z0 in this program
      {"demo=bhc", {}, {}, ""},
      {"demo=bhc&z_safe=abc", {}, {}, ""},
  };
  for (const Case& c : cases) {
    const auto res = get("/simulator?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(check_warnings(res.body), c.warnings) << c.query;
    const json data = sim_data(res.body);
    EXPECT_EQ(danger_lines(data), c.danger) << c.query;
    for (const Move& m : moves_of(data)) {
      // Only rapids are flagged, never the drilling moves.
      EXPECT_TRUE(m.kind == 0 || !m.danger) << c.query;
    }
    EXPECT_TRUE(has(res.body, "name=\"z_safe\" value=\"" + c.z_echo + "\"")) << c.query;
  }
  // Zero still checks: a posted program that rapids down below Z0 and across there, then rises.
  const auto zero = post_form("/simulator",
                              {{"code", "G17 G00 X10 Y0 Z5\nG00 Z-1\nG01 X20 F100\nG00 X30\nG00 Z5"}, {"z_safe", "0"}});
  EXPECT_EQ(check_warnings(zero.body),
            std::vector<std::string>{
                "Eilgang unter sicherem Z (0 mm) in Code-Zeile 2, 4 — Kollisionsgefahr, Sätze prüfen (rot markiert)."});
  // A first rapid that ends below the safe height comes down from wherever the tool stood.
  const auto unknown_start =
      post_form("/simulator", {{"code", "G00 X0 Y5 Z-1\nG00 Z10\nG01 Z-5 F100"}, {"z_safe", "0"}});
  EXPECT_EQ(check_warnings(unknown_start.body),
            std::vector<std::string>{
                "Eilgang unter sicherem Z (0 mm) in Code-Zeile 1 — Kollisionsgefahr, Sätze prüfen (rot markiert)."});
  // A program file sent as a part of a multipart form.
  http::Request file_part = http::Request::make("POST", "/simulator");
  file_part.files.push_back({"code", "bhc.nc", "text/plain", BHC});
  file_part.form.add("z_safe", "5");
  EXPECT_EQ(danger_lines(sim_data(app().answer_copied(file_part).body)), (std::set<int>{8}));
  // The backplot draws the flagged rapids red.
  EXPECT_TRUE(has(get("/simulator?demo=bhc&z_safe=5").body, "#e5484d"));
  EXPECT_FALSE(has(get("/simulator?demo=bhc").body, "#e5484d"));
}

TEST(SimulatorPage, TravelSpansAgainstTheMachine) {
  struct Case {
    std::string query;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"demo=bhc&travel_x=90",
       {"Programm braucht 100.0 mm in X — Verfahrweg der Maschine (90 mm) überschritten."}},
      {"demo=bhc&travel_x=0", {}},
      {"demo=bhc&travel_x=100&travel_y=100", {}},  // a span equal to the travel fits
      {"demo=bhc&travel_x=99,5&travel_y=50&travel_z=40",
       {"Programm braucht 100.0 mm in X — Verfahrweg der Maschine (99.5 mm) überschritten.",
        "Programm braucht 100.0 mm in Y — Verfahrweg der Maschine (50 mm) überschritten.",
        "Programm braucht 60.0 mm in Z — Verfahrweg der Maschine (40 mm) überschritten."}},
      {"demo=bhc&z_safe=5&travel_x=90",
       {"Eilgang unter sicherem Z (5 mm) in Code-Zeile 8 — Kollisionsgefahr, Sätze prüfen (rot markiert).",
        "Programm braucht 100.0 mm in X — Verfahrweg der Maschine (90 mm) überschritten."}},
  };
  for (const Case& c : cases) {
    const auto res = get("/simulator?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(check_warnings(res.body), c.warnings) << c.query;
  }
  // Posted checks come from the form, never from the query.
  const auto posted = post_form("/simulator?travel_x=10", {{"code", BHC}, {"travel_x", "150"}});
  EXPECT_TRUE(check_warnings(posted.body).empty());
  EXPECT_TRUE(has(posted.body, "name=\"travel_x\" value=\"150\""));
}

TEST(SimulatorPage, LatheProgramInTheSideView) {
  const std::string lathe = "G18 G21 G90\nG00 X52 Z2\nG01 X40 Z0 F0.2\nG01 Z-20\nG02 X50 Z-25 R5\nG01 X60\nG00 X80 Z5";
  const auto res = post_form("/simulator", {{"code", lathe}, {"travel_x", "80"}, {"travel_z", "29"}});
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "Drehprogramm (Z / X/2)"));
  EXPECT_TRUE(has(res.body, "Bereich: Z "));
  EXPECT_TRUE(has(res.body, ", X/2 "));
  const json data = sim_data(res.body);
  EXPECT_EQ(data["lathe"], true);
  // x is Z and y is X/2 in the view: the Ø40 face at Z0 lies at (0, 20).
  bool found = false;
  for (const Move& m : moves_of(data))
    if (m.line == 3) found = m.x2 == 0.0 && m.y2 == 20.0;
  EXPECT_TRUE(found);
  // Travel in X counts the diameter as written, from X40 to X80 (the start is not known).
  EXPECT_EQ(check_warnings(res.body),
            std::vector<std::string>{"Programm braucht 30.0 mm in Z — Verfahrweg der Maschine (29 mm) überschritten."});
}

// The simulator's cycle row names the cycles it draws no hole for, with their runs, as the cycle
// time does, in the page's language: the milled part's SINUMERIK (MCALL CYCLE81) and Heidenhain
// (CYCL DEF 200) programs drill six holes each; the Fanuc program's G81 holes are drawn and counted.
// No hint elsewhere repeats it.
TEST(SimulatorPage, CycleRowNamesTheCyclesNotDrawn) {
  const struct {
    const char* dialect;
    const char* lang;
    const char* row;
  } cases[] = {
      {"siemens", "", "0 — CYCLE81 ×6 nicht dargestellt"},
      {"siemens", "?lang=en", "0 — CYCLE81 ×6 not drawn"},
      {"siemens", "?lang=ru", "0 — CYCLE81 ×6 не отображены"},
      {"heidenhain", "", "0 — CYCL DEF 200 ×6 nicht dargestellt"},
      {"heidenhain", "?lang=tr", "0 — CYCL DEF 200 ×6 gösterilmedi"},
      {"fanuc", "", "6"},
      {"fanuc", "?lang=fr", "6"},
  };
  for (const auto& c : cases) {
    const auto file = get(std::string("/fraesteil.nc?demo=1&dialect=") + c.dialect);
    ASSERT_EQ(file.status, 200) << c.dialect;
    const auto res = post_form(std::string("/simulator") + c.lang, {{"code", file.body}});
    ASSERT_EQ(res.status, 200) << c.dialect;
    const std::string result = element_text(res.body, "<section class=\"result\" id=\"sim-result\"", "</section>");
    EXPECT_EQ(unescape(element_text(result, "<td id=\"stat-cycles\"", "</td>")), c.row) << c.dialect << c.lang << "\n" << file.body;
    EXPECT_FALSE(has(res.body, "id=\"undrawn\"")) << c.dialect << c.lang;
  }
  // A modal SINUMERIK drilling cycle at three positions.
  const char* mcall = "G17 G90 G54\nT1 D1\nM6\nS2000 M3\nG0 X0 Y0 Z50\nMCALL CYCLE81(10, 0, 2, -5)\n"
                      "X10 Y10\nX20 Y10\nX30 Y10\nMCALL\nM30";
  const auto res = post_form("/simulator", {{"code", mcall}});
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(unescape(element_text(res.body, "<td id=\"stat-cycles\"", "</td>")), "0 — CYCLE81 ×3 nicht dargestellt");
}

// A hole drilled where a G28 or G30 left X or Y stands at the machine's reference point, which the
// program does not say: the drawing leaves it out and the cycle row names it, by the code, in the
// page's language. A lathe program's row counts turning cycles.
TEST(SimulatorPage, CycleRowNamesHolesAtTheReferenceAndTurningCycles) {
  const std::string cycle = "G17 G21 G90 G94\nG0 X0 Y0 Z10\nG81 X0 Y0 Z-5 R2 F100\nX10\n";
  const struct {
    std::string code;
    const char* lang;
    const char* head;
    const char* row;
  } cases[] = {
      {cycle + "G28 X10 Y0\nX20\nG80\n", "", "Bohrzyklen",
       "2 — <span>1 Bohrung nach G28 am Referenzpunkt nicht dargestellt</span>"},
      {cycle + "G30 X10 Y0\nX20\nX30\nG80\n", "", "Bohrzyklen",
       "2 — <span>2 Bohrungen nach G30 am Referenzpunkt nicht dargestellt</span>"},
      {cycle + "G28 X10 Y0\nX20\nG80\n", "?lang=en", "Drilling cycles",
       "2 — <span>1 hole after G28 at the reference point not drawn</span>"},
      {cycle + "G30 X10 Y0\nX20\nX30\nG80\n", "?lang=ru", "Циклы сверления",
       "2 — <span>Отверстий после G30 в референтной точке не отображено: 2</span>"},
      {cycle + "G28 X10 Y0\nX20 Y0\nG80\n", "", "Bohrzyklen", "3"},
      {"G18 G21 G99\nG0 X52. Z2.\nG71 U1.5 R1.\nG71 P10 Q20 U0.5 W0.1 F0.25\nN10 G0 X20.\nG1 Z-20.\nN20 X52.\n"
       "G70 P10 Q20\nM30\n",
       "", "Drehzyklen", "0 — G71 ×1, G70 ×1 nicht dargestellt"},
      {"G18 G21 G99\nG0 X52. Z2.\nG71 U1.5 R1.\nG71 P10 Q20 U0.5 W0.1 F0.25\nN10 G0 X20.\nG1 Z-20.\nN20 X52.\n"
       "G70 P10 Q20\nM30\n",
       "?lang=it", "Cicli di tornitura", "0 — G71 ×1, G70 ×1 non rappresentati"},
      // G53 goes to a machine position, no reference point, and no work position either.
      {cycle + "G53 Y50\nX20\nG80\n", "", "Bohrzyklen",
       "2 — <span>1 Bohrung nach G53 an der Maschinenposition nicht dargestellt</span>"},
      {cycle + "G53 Y50\nX20\nX30\nG80\n", "?lang=fr", "Cycles de perçage",
       "2 — <span>2 trous après G53 à la position machine non représentés</span>"},
      // A mill's G76 with R and no position bores where the tool stands.
      {"G17 G21 G90 G94\nG0 X10. Y10. Z10.\nG99 G76 Z-20. R2. Q0.2 P500 F80.\nG76 R3. Q0.1 P200\nG80\n", "",
       "Bohrzyklen", "2"},
      // A lathe's grooving cycle is not drawn, and its pattern repeat is a turning cycle.
      {"G18 G21 G99\nG0 X42 Z-20\nG75 R0.5\nG75 X30 Z-25 P2000 Q3000 F0.08\nG0 X100\nM30\n", "", "Drehzyklen",
       "0 — G75 ×1 nicht dargestellt"},
      {"G18 G21 G99\nG0 X52. Z2.\nG73 U3. W0. R3\nG73 P10 Q20 U0.5 W0.1 F0.25\nN10 G0 X20.\nG1 Z-20.\n"
       "N20 X52.\nG70 P10 Q20\nM30\n",
       "", "Drehzyklen", "0 — G73 ×1, G70 ×1 nicht dargestellt"},
  };
  for (const auto& c : cases) {
    const auto res = post_form(std::string("/simulator") + c.lang, {{"code", c.code}});
    ASSERT_EQ(res.status, 200) << c.code;
    const std::string result = element_text(res.body, "<section class=\"result\" id=\"sim-result\"", "</section>");
    EXPECT_TRUE(has(result, std::string("<th>") + c.head + "</th><td id=\"stat-cycles\">")) << c.lang << "\n" << result;
    EXPECT_EQ(unescape(element_text(result, "<td id=\"stat-cycles\"", "</td>")), c.row) << c.lang << "\n" << c.code;
  }
  // The turned part with a groove, a thread and a drilled hole: the first blocks of G75, G76 and
  // G74 draw nothing; the thread pass and the drill plunge come from their second blocks.
  const auto page = get("/drehteil?demo=1&dialect=fanuc&td=24&tp=1.5&tl=9&bd=8&bt=12&gz=-20&gb=3&gd=20");
  ASSERT_EQ(page.status, 200);
  const std::string turned = unescape(element_text(page.body, "<textarea class=\"program\" readonly", "</textarea>"));
  std::vector<long> first_blocks;
  long n = 0;
  for (std::size_t at = 0; at < turned.size(); at = turned.find('\n', at) + 1) {
    ++n;
    for (const char* first : {"G75 R0.5", "G76 P020060 Q50 R0.05", "G74 R1."})
      if (turned.compare(at, std::strlen(first), first) == 0) first_blocks.push_back(n);
    if (turned.find('\n', at) == std::string::npos) break;
  }
  ASSERT_EQ(first_blocks.size(), 3u) << turned;
  const auto res = post_form("/simulator", {{"code", turned}});
  ASSERT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "<th>Drehzyklen</th><td id=\"stat-cycles\">2 — G71 ×1, G70 ×1, G75 ×1 nicht dargestellt</td>"));
  for (const Move& m : moves_of(sim_data(res.body))) {
    for (long line : first_blocks) EXPECT_NE(m.line, line) << turned;
  }
}

TEST(SimulatorLint, AnswersDiagnosticsUpToOneMegabyte) {
  const auto res = post_raw("/simulator/lint", "G01 X10\nG02 X5 Y5\nM30");
  ASSERT_EQ(res.status, 200);
  const json j = json::parse(res.body);
  ASSERT_TRUE(j["diags"].is_array());
  ASSERT_FALSE(j["diags"].empty());
  EXPECT_TRUE(j["diags"][0].contains("line") && j["diags"][0].contains("level") && j["diags"][0].contains("msg"));
  EXPECT_FALSE(res.headers.get("access-control-allow-origin"));

  std::string exact(1'000'000, ' ');
  exact.replace(0, 8, "G00 X1\n%");
  const auto at_limit = post_raw("/simulator/lint", exact);
  EXPECT_EQ(at_limit.status, 200);
  const auto over = post_raw("/simulator/lint", exact + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, R"({"error":"Programm größer als 1 MB."})");
  const auto cap = app().body_cap("POST", "/simulator/lint", 16'000'000);
  EXPECT_EQ(cap.max_bytes, routes::LINT_BODY_LIMIT);
}

// The simulator takes a posted program up to the size its file chooser and syntax check allow;
// a larger one gets the check's message on the page, in its language, and nothing is drawn.
TEST(SimulatorPage, PostedProgramsAboveOneMegabyteAreRefused) {
  std::string exact(1'000'000, ' ');
  exact.replace(0, 7, "G00 X1\n");
  const auto at_limit = post_form("/simulator", {{"code", exact}});
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_TRUE(has(at_limit.body, "id=\"sim-data\""));
  // A form sends the box's line ends as CR LF: a program the box held at 1 MB is still taken.
  std::string lines;
  while (lines.size() < 1'000'000) lines += "G01 X10 Y10 F200\n";
  lines.resize(1'000'000);
  std::string crlf;
  for (const char ch : lines) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(post_form("/simulator", {{"code", crlf}}).status, 200);
  EXPECT_EQ(post_form("/simulator", {{"code", crlf + "G"}}).status, 413);
  const struct {
    const char* lang;
    const char* message;
  } cases[] = {{"", "Programm größer als 1 MB."}, {"?lang=en", "Program larger than 1 MB."}};
  for (const auto& c : cases) {
    const auto over = post_form(std::string("/simulator") + c.lang, {{"code", exact + "G"}, {"z_safe", "5"}});
    EXPECT_EQ(over.status, 413) << c.lang;
    EXPECT_EQ(error_of(over.body), c.message) << c.lang;
    EXPECT_FALSE(has(over.body, "id=\"sim-data\"")) << c.lang;
    EXPECT_EQ(program_of(over.body), "") << c.lang;
    EXPECT_TRUE(has(over.body, "name=\"z_safe\" value=\"5\"")) << c.lang;
  }
  // The transport stops reading a body that cannot hold such a program even url-encoded.
  const auto cap = app().body_cap("POST", "/simulator", 16'000'000);
  EXPECT_EQ(cap.max_bytes, routes::SIM_BODY_LIMIT);
  EXPECT_GE(cap.max_bytes, 6 * routes::SIM_PROGRAM_LIMIT);
  EXPECT_LT(cap.max_bytes, 7 * routes::SIM_PROGRAM_LIMIT);
  ASSERT_TRUE(cap.answer);
  http::Request big = http::Request::make("POST", "/simulator?lang=en");
  const http::Response refused = app().refuse_body(big, cap);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(error_of(refused.body), "Program larger than 1 MB.");
  EXPECT_EQ(app().body_cap("GET", "/simulator", 16'000'000).max_bytes, 16'000'000u);
}

// A program the box holds within the limit is taken however its form encodes it: a line end goes
// as "%0D%0A", six bytes for one in the box, so short lines (blank ones, comments of umlauts)
// come to more than three bytes a box byte.
TEST(SimulatorPage, FormOfAProgramWithinTheLimitIsTakenHoweverItEncodes) {
  const auto crlf = [](const std::string& box) {
    std::string sent;
    for (const char ch : box) sent += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return sent;
  };
  const auto filled = [](std::string head, const std::string& line) {
    while (head.size() + line.size() <= 999'999) head += line;
    head.resize(999'999, '\n');
    return head;
  };
  const struct {
    const char* name;
    std::string box;
  } cases[] = {
      {"blank lines", filled("G00 X1\nG01 X20 F100\n", "\n")},
      {"umlaut comments", filled("G00 X1\n", ";ÄÖÜ\n")},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.box.size(), 999'999u) << c.name;
    const std::string sent = crlf(c.box);
    ASSERT_GT(http::encode_query({{"code", sent}}).size(), 3 * routes::SIM_PROGRAM_LIMIT + 64 * 1024) << c.name;
    const auto taken = post_form("/simulator", {{"code", sent}, {"z_safe", "5"}});
    EXPECT_EQ(taken.status, 200) << c.name;
    EXPECT_EQ(error_of(taken.body), "") << c.name;
    EXPECT_TRUE(has(taken.body, "id=\"sim-data\"")) << c.name;
    // Two bytes more than the limit in the box: the page's own refusal, not the transport's.
    const auto over = post_form("/simulator", {{"code", sent + "\r\n\r\n"}});
    EXPECT_EQ(over.status, 413) << c.name;
    EXPECT_EQ(error_of(over.body), "Programm größer als 1 MB.") << c.name;
  }
}

// ---- /nc-zeit

TEST(NcZeitPage, TimeAndPinnedCost) {
  // 900 mm at F10: exactly 90 minutes of cutting.
  const std::string prog = "G21 G90\nG01 X900 F10\nM30";
  const auto res = post_form("/nc-zeit",
                             {{"code", prog}, {"rate", "60"}, {"setup", "30"}, {"qty", "10"}, {"matcost", "2,5"}});
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(error_of(res.body), "");
  EXPECT_EQ(unescape(element_text(res.body, "<td id=\"total-hms\"", "</td>")), "<strong>1:30:00</strong>");
  EXPECT_EQ(cell(res.body, "data-cost=\"machine_eur\""), "90.00");
  EXPECT_EQ(cell(res.body, "data-cost=\"setup_total_eur\""), "30.00");
  EXPECT_EQ(cell(res.body, "data-cost=\"setup_per_eur\""), "3.00");
  EXPECT_EQ(cell(res.body, "data-cost=\"per_part_eur\""), "<strong>95.50</strong>");
  EXPECT_EQ(cell(res.body, "data-cost=\"total_eur\""), "<strong>955.00</strong>");
  EXPECT_TRUE(has(res.body, "name=\"matcost\" value=\"2,5\""));  // echoed as typed

  struct Case {
    http::Pairs extra;
    bool cost;
    std::string qty, tc, error;
  };
  const Case cases[] = {
      {{{"tc", "abc"}}, false, "", "6", ""},
      {{{"tc", "0"}}, false, "", "0", ""},
      {{{"rate", ""}}, false, "", "6", ""},
      {{{"rate", "0"}}, false, "", "6", ""},
      {{{"rate", "60"}, {"qty", "0.5"}}, true, "1", "6", ""},
      {{{"rate", "60"}, {"qty", "0"}}, true, "1", "6", ""},
      {{{"rate", "60"}}, true, "1", "6", ""},
      {{{"tc", "-5"}}, false, "", "-5", "Werkzeugwechselzeit darf nicht negativ sein."},
      {{{"rate", "60"}, {"qty", "-3"}}, false, "", "6", "Losgröße darf nicht negativ sein."},
      {{{"rate", "60"}, {"setup", "-30"}}, false, "", "6", "Rüstzeit darf nicht negativ sein."},
      {{{"rapid", "-100"}}, false, "", "6", "Eilgang-Geschwindigkeit darf nicht negativ sein."},
  };
  for (const Case& c : cases) {
    http::Pairs fields{{"code", prog}};
    fields.insert(fields.end(), c.extra.begin(), c.extra.end());
    const auto r = post_form("/nc-zeit", fields);
    const std::string label = http::encode_query(c.extra);
    ASSERT_EQ(r.status, 200) << label;
    EXPECT_EQ(has(r.body, "id=\"cost\""), c.cost) << label;
    EXPECT_EQ(error_of(r.body), c.error) << label;
    EXPECT_EQ(has(r.body, "id=\"result\""), c.error.empty()) << label;
    if (c.cost) {
      EXPECT_EQ(cell(r.body, "data-cost=\"qty\""), c.qty) << label;
    }
    EXPECT_TRUE(has(r.body, "name=\"tc\" value=\"" + c.tc + "\"")) << label;
  }
  // Tool changes cost the given seconds each; 0 costs nothing.
  const std::string changes = "T1 M06\nG01 X10 F100\nT2 M06\nG01 X20";
  const auto with_tc = post_form("/nc-zeit", {{"code", changes}, {"tc", "30"}});
  const auto without = post_form("/nc-zeit", {{"code", changes}, {"tc", "0"}});
  EXPECT_EQ(cell(with_tc.body, "id=\"total-min\""), "1.2");
  EXPECT_EQ(cell(without.body, "id=\"total-min\""), "0.2");
  // GET: the empty page with the defaults used.
  const auto empty = get("/nc-zeit");
  EXPECT_FALSE(has(empty.body, "id=\"result\""));
  EXPECT_TRUE(has(empty.body, "name=\"rapid\" value=\"10000\""));
  EXPECT_TRUE(has(empty.body, "name=\"tc\" value=\"6\""));
}

// Cycles the estimate does not expand are named with how often they run, in the page's
// language, inside the result that goes on paper; a program without any has no such line.
TEST(NcZeitPage, UnexpandedCyclesAreNamed) {
  const std::string lathe =
      "G18 G21 G99\nT0101\nG50 S3000\nG96 S200 M3\nG0 X44 Z2\nG71 U2 R0.5\nG71 P10 Q20 U0.4 W0.1 F0.3\n"
      "N10 G0 X18\nN20 G1 Z-20 F0.12\nG70 P10 Q20\nM30";
  const std::string mill =
      "G17 G21 G90 G94\nT1 M6\nS1500 M3\nG0 X40 Y0 Z50\nG99 G81 X40 Y0 Z-15 R2 F200\nX20 Y34.641\n"
      "X-20 Y34.641\nX-40 Y0\nX-20 Y-34.641\nX20 Y-34.641\nG80\nM30";
  const struct {
    const std::string& code;
    const char* lang;
    const char* note;
  } cases[] = {
      {lathe, "", "Nicht aufgelöst: G71 ×1, G70 ×1 — die Zeit enthält nur ihre Startpunkte"},
      {lathe, "?lang=es", "No desarrollados: G71 ×1, G70 ×1 — el tiempo solo incluye sus puntos de inicio"},
      {mill, "", "Nicht aufgelöst: G81 ×6 — die Zeit enthält nur ihre Startpunkte"},
      {mill, "?lang=en", "Not expanded: G81 ×6 — the time includes only their start points"},
      {mill, "?lang=ru", "Не развёрнуты: G81 ×6 — время включает только их начальные точки"},
  };
  for (const auto& c : cases) {
    const auto res = post_form(std::string("/nc-zeit") + c.lang, {{"code", c.code}});
    ASSERT_EQ(res.status, 200) << c.lang;
    const std::string result = element_text(res.body, "<section class=\"result\" id=\"result\"", "</section>");
    EXPECT_EQ(unescape(element_text(result, "<p class=\"notes warnings\" id=\"unexpanded\"", "</p>")), c.note)
        << c.lang << "\n" << c.code;
  }
  const auto plain = post_form("/nc-zeit", {{"code", "G17 G21 G90 G94\nG1 X10 F100\nM30"}});
  EXPECT_TRUE(has(plain.body, "id=\"result\""));
  EXPECT_FALSE(has(plain.body, "id=\"unexpanded\""));
}

// Text in a number field of the form is named by its label; the defaults stand in for it.
TEST(NcZeitPage, FieldsThatHoldNoNumberAreNamed) {
  const std::string prog = "G21 G90\nG01 X900 F10\nM30";
  const auto de = post_form("/nc-zeit", {{"code", prog}, {"tc", "abc"}, {"rate", "6o"}});
  EXPECT_TRUE(has(de.body, "id=\"result\""));
  EXPECT_EQ(unescape(element_text(de.body, "<p class=\"error unreadable\"", "</p>")),
            "<span>Keine gültige Zahl in:</span> <span>Werkzeugwechsel [s]</span>, "
            "<span>Maschinenstundensatz [€/h]</span>");
  const auto es = post_form("/nc-zeit?lang=es", {{"code", prog}, {"tc", "abc"}, {"rate", "6o"}});
  EXPECT_EQ(unescape(element_text(es.body, "<p class=\"error unreadable\"", "</p>")),
            "<span>Ningún número válido en:</span> <span>Cambio de herramienta [s]</span>, "
            "<span>Tarifa horaria de máquina [€/h]</span>");
  const auto fine = post_form("/nc-zeit", {{"code", prog}, {"tc", "7,5"}, {"rate", ""}});
  EXPECT_FALSE(has(fine.body, "id=\"unreadable\""));
}

// ---- /nc-vergleich

// A program in a format the estimate does not read gets a word instead of a time: the product's
// own Heidenhain drilling program among them.
TEST(NcZeitPage, PlainTextProgramGetsAWordInsteadOfATime) {
  const std::string drilling = unescape(between(
      get("/bohrprogramm?mode=circle&diameter=100&count=6&dialect=heidenhain&z_depth=-10&feed=200&rpm=2000").body,
      "rows=\"20\">", "</textarea>"));
  ASSERT_TRUE(has(drilling, "BEGIN PGM")) << drilling;
  const struct {
    const char* lang;
    const char* note;
  } cases[] = {
      {"", "Heidenhain-Klartext: die Zeitschätzung liest nur ISO-G-Code — für dieses Programm keine Zeit."},
      {"?lang=en", "Heidenhain plain text: the time estimate reads ISO G-code only — no time for this program."},
      {"?lang=tr", "Heidenhain açık metin: süre tahmini yalnızca ISO G kodunu okur — bu program için süre yok."},
  };
  for (const auto& c : cases) {
    const auto res = post_form(std::string("/nc-zeit") + c.lang, {{"code", drilling}, {"rate", "60"}});
    ASSERT_EQ(res.status, 200) << c.lang;
    EXPECT_EQ(unescape(element_text(res.body, "<p class=\"notes warnings\" role=\"status\" id=\"format-note\"", "</p>")),
              c.note)
        << c.lang;
    EXPECT_FALSE(has(res.body, "id=\"result\"")) << c.lang;
    EXPECT_FALSE(has(res.body, "id=\"cost\"")) << c.lang;
    EXPECT_EQ(program_of(res.body), drilling) << c.lang;
  }
  // An ISO program still gets its time and no such word.
  const auto iso = post_form("/nc-zeit", {{"code", "G17 G21 G90 G94\nG1 X10 F100\nM30"}});
  EXPECT_TRUE(has(iso.body, "id=\"result\""));
  EXPECT_FALSE(has(iso.body, "id=\"format-note\""));
}

// Sending the form with an empty box names the program as missing; the page opened afresh asks
// for nothing.
TEST(NcZeitPage, EmptyBoxSaysTheProgramIsMissing) {
  const struct {
    std::string code;
    const char* lang;
    const char* hint;
  } cases[] = {
      {"", "", "<span>Es fehlen:</span> <span>NC-Programm</span>"},
      {" \n\t\r\n", "", "<span>Es fehlen:</span> <span>NC-Programm</span>"},
      {"", "?lang=en", "<span>Missing:</span> <span>NC program</span>"},
  };
  for (const auto& c : cases) {
    const auto res = post_form(std::string("/nc-zeit") + c.lang, {{"code", c.code}, {"rate", "60"}});
    ASSERT_EQ(res.status, 200) << c.lang;
    EXPECT_EQ(element_text(res.body, "<p class=\"error missing\"", "</p>"), c.hint) << c.lang;
    EXPECT_FALSE(has(res.body, "id=\"result\"")) << c.lang;
  }
  EXPECT_FALSE(has(get("/nc-zeit").body, "id=\"missing\""));
}

// A program of megabytes is estimated whole, sent as a field or as the file itself, and the
// answer shows only its first lines in a box that stays out of the form: the page stays small.
TEST(NcZeitPage, LargeProgramIsEstimatedWholeAndShownByItsHead) {
  std::string prog = "G17 G21 G90 G94\nT1 M6\n";
  for (int i = 0; prog.size() < 3'000'000; ++i) prog += "G01 X" + std::to_string(i % 100) + " Y10 F1000\n";
  const std::size_t lines = static_cast<std::size_t>(std::count(prog.begin(), prog.end(), '\n'));
  const std::string want_min = cell(post_form("/nc-zeit", {{"code", prog.substr(0, 60'000)}}).body, "id=\"total-min\"");
  http::Request file_part = http::Request::make("POST", "/nc-zeit?lang=en");
  file_part.files.push_back({"code", "gross.nc", "text/plain", prog});
  const http::Response answers[] = {post_form("/nc-zeit", {{"code", prog}}), app().answer_copied(file_part)};
  for (const http::Response& res : answers) {
    ASSERT_EQ(res.status, 200);
    EXPECT_LT(res.body.size(), 200'000u);
    EXPECT_TRUE(has(res.body, "id=\"total-min\""));
    EXPECT_NE(cell(res.body, "id=\"total-min\""), want_min);  // the whole program, not the head
    const std::string box = element_text(res.body, "<textarea class=\"program\" data-name=\"code\"", "</textarea>");
    const std::string head = unescape(box);
    EXPECT_TRUE(has(res.body, "data-name=\"code\" translate=\"no\" rows=\"16\" id=\"program\" spellcheck=\"false\" disabled data-part>"));
    EXPECT_FALSE(has(res.body, "<textarea class=\"program\" name=\"code\""));
    EXPECT_LE(head.size(), 65'536u);
    EXPECT_GT(head.size(), 60'000u);
    EXPECT_EQ(prog.compare(0, head.size(), head), 0);
    EXPECT_EQ(head.back(), '\n');
    const std::string shown = std::to_string(std::count(head.begin(), head.end(), '\n'));
    const std::string note = unescape(element_text(res.body, "<p class=\"notes\" id=\"program-partial\"", "</p>"));
    EXPECT_TRUE(note == "Gekürzt gezeigt: die ersten " + shown + " von " + std::to_string(lines) +
                            " Zeilen — für eine neue Schätzung die Datei erneut laden." ||
                note == "Shown shortened: the first " + shown + " of " + std::to_string(lines) +
                            " lines — load the file again for a new estimate.")
        << note;
  }
  EXPECT_EQ(cell(answers[0].body, "id=\"total-min\""), cell(answers[1].body, "id=\"total-min\""));
  // Up to the box's size the program comes back whole and editable.
  const std::string fits = prog.substr(0, prog.rfind('\n', 65'535) + 1);
  const auto small = post_form("/nc-zeit", {{"code", fits}});
  EXPECT_EQ(program_of(small.body), fits);
  EXPECT_FALSE(has(small.body, "id=\"program-partial\""));
}

// A file that is no program text (a PDF, anything with NUL bytes) is refused with a word, and its
// bytes are not echoed into the box.
TEST(NcToolPages, FilesThatAreNoNcTextAreRefused) {
  const std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const struct {
    const char* path;
    const std::string& code;
    const char* lang;
    const char* message;
  } cases[] = {
      {"/nc-zeit", pdf, "", "Das sieht nicht nach einer NC-Textdatei aus."},
      {"/nc-zeit", picture, "?lang=en", "This does not look like an NC text file."},
      {"/simulator", pdf, "?lang=fr", "Cela ne ressemble pas à un fichier texte CN."},
      {"/simulator", picture, "", "Das sieht nicht nach einer NC-Textdatei aus."},
  };
  for (const auto& c : cases) {
    http::Request file_part = http::Request::make("POST", std::string(c.path) + c.lang);
    file_part.files.push_back({"code", "zeichnung.pdf", "application/pdf", c.code});
    for (const http::Response& res : {post_form(std::string(c.path) + c.lang, {{"code", c.code}}),
                                      app().answer_copied(file_part)}) {
      ASSERT_EQ(res.status, 200) << c.path << c.lang;
      EXPECT_EQ(error_of(res.body), c.message) << c.path << c.lang;
      EXPECT_FALSE(has(res.body, "/Catalog")) << c.path << c.lang;
      EXPECT_FALSE(has(res.body, "IHDR")) << c.path << c.lang;
      EXPECT_FALSE(has(res.body, "id=\"result\"")) << c.path << c.lang;
    }
  }
}

TEST(NcVergleichPage, OptionsAndTheOneBlankSide) {
  const auto checked = [](const std::string& page, const std::string& name) {
    return has(page, "name=\"" + name + "\" value=\"1\" checked>");
  };
  const auto g = get("/nc-vergleich");
  ASSERT_EQ(g.status, 200);
  EXPECT_TRUE(checked(g.body, "ig_blocks"));
  EXPECT_TRUE(checked(g.body, "ig_case"));
  EXPECT_TRUE(checked(g.body, "ig_ws"));
  EXPECT_FALSE(checked(g.body, "ig_com"));
  EXPECT_TRUE(checked(g.body, "only"));
  EXPECT_FALSE(has(g.body, "id=\"result\""));
  EXPECT_EQ(error_of(g.body), "");

  const std::string both = "Beide Seiten brauchen ein Programm — links das alte, rechts das neue.";
  EXPECT_EQ(error_of(post_form("/nc-vergleich", {{"a", "G0 X1"}}).body), both);
  EXPECT_EQ(error_of(post_form("/nc-vergleich", {{"a", "  \n"}, {"b", "G0 X1"}}).body), both);
  const auto neither = post_form("/nc-vergleich", {{"a", ""}, {"b", " "}});
  EXPECT_EQ(error_of(neither.body), "");
  EXPECT_FALSE(has(neither.body, "id=\"result\""));

  // Without any box ticked every option is off: block numbers, case and spaces count, and all rows show.
  std::string a = "N10 G0 X1", b = "N20 g0  x1";
  for (int i = 0; i < 10; ++i) {
    a += "\nG1 X" + std::to_string(i);
    b += "\nG1 X" + std::to_string(i);
  }
  const auto plain = post_form("/nc-vergleich", {{"a", a}, {"b", b}});
  EXPECT_EQ(cell(plain.body, "data-sum=\"changed\""), "1");
  EXPECT_EQ(cell(plain.body, "data-sum=\"same\""), "10");
  EXPECT_EQ(count(plain.body, "<tr class=\"equal\">"), 10u);
  EXPECT_EQ(count(plain.body, "<tr class=\"change\">"), 1u);
  EXPECT_FALSE(has(plain.body, "<tr class=\"skip\">"));
  EXPECT_FALSE(checked(plain.body, "ig_blocks"));
  // The defaults posted as the page sends them: identical but for the ignored parts, equal rows folded.
  const auto defaults = post_form(
      "/nc-vergleich", {{"a", a}, {"b", b}, {"ig_blocks", "1"}, {"ig_case", "1"}, {"ig_ws", "1"}, {"only", "1"}});
  EXPECT_EQ(cell(defaults.body, "data-sum=\"changed\""), "0");
  EXPECT_TRUE(has(defaults.body, "id=\"identical\""));
  EXPECT_EQ(count(defaults.body, "<tr class=\"equal\">"), 0u);
  EXPECT_TRUE(has(defaults.body, "<tr class=\"skip\">"));
}

// ---- /werkzeugbedarf

TEST(WerkzeugbedarfPage, StepTextFromFormOrFilePart) {
  const std::string step =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n"
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
      "#4=CYLINDRICAL_SURFACE('',#3,4.25);\n#5=ADVANCED_FACE('',(),#4,.F.);\n"
      "#6=CARTESIAN_POINT('',(40.,20.,10.));\nENDSEC;\nEND-ISO-10303-21;\n";
  struct Case {
    http::Pairs form;
    std::string error;
    bool result;
  };
  const Case cases[] = {
      {{{"step_text", ""}}, "Keine STEP-Daten empfangen — Datei auswählen.", false},
      {{{"step_text", " \n\t"}}, "Keine STEP-Daten empfangen — Datei auswählen.", false},
      {{{"filename", "x.stp"}}, "Keine STEP-Daten empfangen — Datei auswählen.", false},
      {{{"step_text", "solid x\nendsolid"}}, "Keine STEP-Datei (ISO 10303-21-Kennung fehlt).", false},
      {{{"step_text", "ISO-10303-21;\nDATA;\nENDSEC;"}},
       "Keine ADVANCED_FACE-Einträge gefunden — Datei enthält keine B-Rep-Geometrie (nur Drahtmodell?).",
       false},
      {{{"step_text", step}, {"filename", "halter.stp"}}, "", true},
  };
  for (const Case& c : cases) {
    const auto res = post_form("/werkzeugbedarf", c.form);
    ASSERT_EQ(res.status, 200) << http::encode_query(c.form);
    EXPECT_EQ(error_of(res.body), c.error) << http::encode_query(c.form);
    EXPECT_EQ(has(res.body, "id=\"result\""), c.result) << http::encode_query(c.form);
  }
  const auto get_page = get("/werkzeugbedarf");
  EXPECT_EQ(error_of(get_page.body), "");

  // A multipart form as the transport hands it over: a text field, or the file part itself.
  http::Request text_part = http::Request::make("POST", "/werkzeugbedarf");
  text_part.form.add("step_text", step);
  text_part.form.add("filename", "halter.stp");
  const auto a = app().answer_copied(text_part);
  EXPECT_EQ(cell(a.body, "id=\"face-count\""), "1");
  EXPECT_TRUE(has(a.body, "halter.stp"));
  http::Request file_part = http::Request::make("POST", "/werkzeugbedarf");
  file_part.files.push_back({"step_text", "halter.stp", "application/step", step});
  EXPECT_EQ(cell(app().answer_copied(file_part).body, "id=\"face-count\""), "1");

  // The body cap admits a 30-million-character text even when every character is percent-encoded.
  const auto cap = app().body_cap("POST", "/werkzeugbedarf", 16'000'000);
  EXPECT_GE(cap.max_bytes, 3 * stepanalyse::MAX_CHARS + 1000);
  // Refused before the body is read, the page still says why, in the page's language.
  ASSERT_TRUE(cap.answer);
  http::Request over = http::Request::make("POST", "/werkzeugbedarf?lang=en");
  const http::Response refused = app().refuse_body(over, cap);
  EXPECT_EQ(refused.status, 413);
  EXPECT_TRUE(refused.is_html());
  EXPECT_TRUE(has(refused.body, "STEP data too large"));
  EXPECT_FALSE(has(refused.body, "STEP-Daten zu groß"));
  EXPECT_EQ(app().body_cap("GET", "/werkzeugbedarf", 16'000'000).max_bytes, 16'000'000u);
}

// ---- bad and hostile input

TEST(NcToolPages, BadInputNeverFails) {
  const std::string binary("\x00\xff\xfe\x01G0\x80X\xc3(\x1b[31m", 16);
  std::string huge_lines;
  for (int i = 0; i < 2000; ++i) huge_lines += "G1 X1e308 Y-1e308 Z1e308 F1e-308\nG2 X-1e308 I1e308 J-1e308\n";
  const std::string bodies[] = {
      "",
      binary,
      "G0 X1e999 Y-1e999 Z1e400",
      "G1 X--5 G G G1.5.5 F F-10 S-1e20\nG2 R0 X0\nG3 X10 R0.0000001\nG4 X1e300\nG81 Z Q0 R\n",
      "((((((((\n))))\n;;;;\n%%%%\n",
      huge_lines,
      "G91\n" + std::string(3000, 'X') + "\n",
      "L X+1e308 Y-1e308 R0 FMAX\nCC X0 Y0\nC X10 Y0 DR+\n",
      "G18\nG0 X-1e300 Z1e300\nG2 X1e300 Z-1e300 I1e300 K1e300\n",
      "T99999999999999999999 M6\nG43 H-1\nM98 P-1\nG65 P9999\n",
  };
  for (const std::string& body : bodies) {
    const std::string label = body.substr(0, 30);
    EXPECT_EQ(post_form("/simulator", {{"code", body}, {"z_safe", "1e308"}, {"travel_x", "-1e308"}}).status, 200)
        << label;
    EXPECT_EQ(post_raw("/simulator/lint", body).status, 200) << label;
    EXPECT_EQ(post_form("/nc-zeit", {{"code", body}, {"rate", "1e308"}, {"qty", "1e300"}, {"setup", "1e308"}}).status,
              200)
        << label;
    EXPECT_EQ(post_form("/nc-vergleich", {{"a", body}, {"b", body + "\nM30"}}).status, 200) << label;
    EXPECT_EQ(post_form("/werkzeugbedarf", {{"step_text", "ISO-10303-21;\n" + body}}).status, 200) << label;
  }
  // Empty bodies and bodies that are no form at all.
  for (const char* path : {"/simulator", "/nc-zeit", "/nc-vergleich", "/werkzeugbedarf"}) {
    EXPECT_EQ(post_raw(path, "").status, 200) << path;
    EXPECT_EQ(post_raw(path, binary).status, 200) << path;
    EXPECT_EQ(post_form(path, {}).status, 200) << path;
  }
}

// Above 64 KiB the page's script fills the program box from the animation data when it is
// wanted, and the empty box says so; the copy for pages without script stands inside
// <noscript>, escaped like any other.
TEST(NcToolPages, LargeProgramComesInTheDataAndInNoscript) {
  std::string code = "</textarea></noscript><script>alert(1)</script>\nG00 Z-5\n";
  while (code.size() <= 70'000) code += "G01 X10 Y10 F100\nG01 X0 Y0\n";
  const auto res = post_form("/simulator", {{"code", code}, {"z_safe", "1"}});
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(sim_data(res.body)["code"], code);
  EXPECT_EQ(program_of(res.body), code);
  EXPECT_TRUE(has(res.body, "<noscript><textarea class=\"program\" name=\"code\""));
  EXPECT_TRUE(has(res.body, "data-name=\"code\" translate=\"no\" rows=\"16\" id=\"program\" spellcheck=\"false\" "
                            "placeholder=\"Programm geladen — zum Bearbeiten hier klicken\"></textarea>"));
  EXPECT_EQ(count(res.body, " name=\"code\""), 1u);  // one field for the form, with script or without
  EXPECT_EQ(count(res.body, "</noscript>"), 2u);      // the box's and the drawing's
  EXPECT_FALSE(has(res.body, "<script>alert"));
  // Just below the size the box holds the program itself.
  const auto small = post_form("/simulator", {{"code", code.substr(0, 60'000)}});
  EXPECT_EQ(count(small.body, "<noscript><textarea"), 0u);
  EXPECT_EQ(program_of(small.body), code.substr(0, 60'000));
}

TEST(NcToolPages, HostileProgramTextStaysInsideItsElements) {
  const std::string hostile =
      "</textarea><script>alert(1)</script>\n</script><b id=\"x\">&amp;</b>\n<!--\n\xe2\x80\xa8\xe2\x80\xa9"
      "G00 Z-5\nVorschub\n";
  for (const char* lang : {"", "?lang=en"}) {
    const auto res = post_form(std::string("/simulator") + lang, {{"code", hostile}, {"z_safe", "1"}});
    ASSERT_EQ(res.status, 200) << lang;
    EXPECT_EQ(count(res.body, "<textarea"), 1u) << lang;
    EXPECT_EQ(count(res.body, "</textarea>"), 1u) << lang;
    EXPECT_EQ(program_of(res.body), hostile) << lang;  // untranslated, byte for byte
    EXPECT_FALSE(has(res.body, "<script>alert")) << lang;
    EXPECT_FALSE(has(res.body, "<b id=\"x\">")) << lang;
    const std::string script = between(res.body, "<script type=\"application/json\" id=\"sim-data\">", "</script>");
    for (const char* raw : {"<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9"}) EXPECT_FALSE(has(script, raw)) << lang << raw;
    EXPECT_EQ(sim_data(res.body)["code"], hostile) << lang;

    const auto cmp = post_form(std::string("/nc-vergleich") + lang,
                               {{"a", hostile}, {"b", hostile + "M30"}, {"a_name", "</th><script>x</script>"}});
    ASSERT_EQ(cmp.status, 200);
    EXPECT_FALSE(has(cmp.body, "<script>alert")) << lang;
    EXPECT_FALSE(has(cmp.body, "<script>x")) << lang;
    EXPECT_EQ(count(cmp.body, "</textarea>"), 2u) << lang;
    EXPECT_TRUE(has(cmp.body, ">Vorschub</td>")) << lang;  // a program line is never translated

    const auto zeit = post_form(std::string("/nc-zeit") + lang, {{"code", hostile}, {"rate", "\"><script>"}});
    EXPECT_EQ(count(zeit.body, "</textarea>"), 1u) << lang;
    EXPECT_FALSE(has(zeit.body, "\"><script>")) << lang;

    const auto step = post_form(std::string("/werkzeugbedarf") + lang,
                                {{"step_text", hostile}, {"filename", "\"><script>alert(1)</script>"}});
    EXPECT_FALSE(has(step.body, "<script>alert")) << lang;
  }
}

// The program file choosers refuse in the browser what their routes would refuse: the simulator
// its syntax check's limit, the journal its store's, and the two form pages (sent as multipart, so
// a file goes as it is) what fits the body cap with room for the other fields and line ends.
TEST(NcToolPages, FileChoosersRefuseWhatTheirRoutesWouldRefuse) {
  const auto limit = [](const std::string& page, const std::string& chooser) -> std::size_t {
    const std::size_t at = page.find(chooser);
    if (at == std::string::npos) return 0;
    const std::string tag = page.substr(at, page.find('>', at) - at);
    const std::size_t v = tag.find("data-max-bytes=\"");
    if (v == std::string::npos || tag.find("data-too-large=\"") == std::string::npos) return 0;
    return std::stoull(tag.substr(v + 16));
  };
  const std::size_t cap = http::Limits{}.max_body;
  EXPECT_EQ(limit(get("/simulator").body, "id=\"program-file\""), routes::LINT_BODY_LIMIT);
  EXPECT_EQ(limit(get("/wissen").body, "data-program-file"), journal::MAX_PROGRAM_BYTES);
  const std::string zeit = get("/nc-zeit").body;
  const std::string vergleich = get("/nc-vergleich").body;
  EXPECT_TRUE(has(zeit, "id=\"nc-zeit-form\" enctype=\"multipart/form-data\""));
  EXPECT_TRUE(has(vergleich, "enctype=\"multipart/form-data\""));
  EXPECT_EQ(limit(zeit, "id=\"program-file\""), 15'000'000u);
  EXPECT_LE(limit(zeit, "id=\"program-file\"") + 1'000'000, cap);
  // The comparison's page echoes both sides into its boxes: what a browser lays out in seconds.
  const std::size_t side = limit(vergleich, "data-fill=\"prog-a\"");
  EXPECT_EQ(side, 1'000'000u);
  EXPECT_EQ(limit(vergleich, "data-fill=\"prog-b\""), side);
  EXPECT_LE(2 * side + 2'000'000, cap);
  // Each page carries its message, hidden until a file is refused.
  for (const std::string* page : {&zeit, &vergleich}) {
    EXPECT_TRUE(has(*page, "<p class=\"error wide\" role=\"alert\" id=\"file-too-large\" hidden>Datei zu groß — "));
  }
}

