// Part-program pages through the whole application: contour solver, turned part (page, JSON,
// DXF import), milled part and 3D toolpaths from STL, with their upload limits.
#include "routes/parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "http/app.hpp"
#include "support/lint_clean.hpp"
#include "support/nc_golden.hpp"
#include "support/page_text.hpp"

using namespace werkkalk;
using json = nlohmann::json;
using tdata::between;
using tdata::count;
using tdata::has;
using tdata::unescape;

namespace {

const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

http::Response call(const std::string& method, const std::string& target, std::string body = {}) {
  http::Headers h;
  if (!body.empty()) h.add("Content-Type", "application/octet-stream");
  http::Request r = http::Request::make(method, target, h, std::move(body));
  return app().answer_copied(r);
}
http::Response get(const std::string& target) { return call("GET", target); }
nlohmann::ordered_json get_json(const std::string& target) { return nlohmann::ordered_json::parse(get(target).body); }

std::string program_of(const std::string& page) {
  // The box's attributes end at its first ">" (a shortened box names where the whole program is).
  const std::string box = between(page, "translate=\"no\" rows=\"24\" id=\"program\"", "</textarea>");
  const auto open = box.find('>');
  return open == std::string::npos ? "" : unescape(box.substr(open + 1));
}
std::string error_of(const std::string& page) { return unescape(between(page, "<p class=\"error\">", "</p>")); }
std::vector<std::string> warnings_of(const std::string& page) {
  return tdata::list_items(page, "<ul class=\"notes warnings\">");
}

// A square pyramid (base a × a on Z 0, apex h) as ASCII STL.
std::string pyramid_stl(double a = 20, double h = 10) {
  const auto v = [](double x, double y, double z) {
    return "vertex " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  };
  const std::string apex = v(a / 2, a / 2, h);
  const std::string c[4] = {v(0, 0, 0), v(a, 0, 0), v(a, a, 0), v(0, a, 0)};
  std::string s = "solid pyramid\n";
  for (int k = 0; k < 4; ++k) s += "facet normal 0 0 1\nouter loop\n" + c[k] + c[(k + 1) % 4] + apex + "endloop\nendfacet\n";
  return s + "endsolid pyramid\n";
}

const char* const SIM_WARNING =
    "Abtrags-Simulation zeigt nur die Längskontur — Einstich/Gewinde/Bohrung vor dem Einfahren im Bahn-Simulator "
    "prüfen.";

}  // namespace

// ---- /kontur

TEST(KonturPage, RowCountFollowsQueryWithinBounds) {
  std::string eight_x, twenty_five_x;
  for (int i = 0; i < 8; ++i) eight_x += "&x=";
  for (int i = 0; i < 25; ++i) twenty_five_x += "&x=" + std::to_string(i);
  struct Case {
    std::string query;
    std::size_t rows;
  };
  const Case cases[] = {{"", 6},          {"?rows=0", 6},  {"?rows=abc", 6}, {"?rows=1", 2},
                        {"?rows=100", 24}, {"?rows=-5", 2}, {"?rows=6" + eight_x, 8}, {"?rows=2" + twenty_five_x, 24}};
  for (const Case& c : cases) {
    const auto res = get("/kontur" + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(count(res.body, "name=\"x\""), c.rows) << c.query;
    EXPECT_EQ(count(res.body, "name=\"w\""), c.rows - 1) << c.query;  // the first row has no segment
  }
  const auto empty = get("/kontur");
  EXPECT_FALSE(has(empty.body, "class=\"error\""));
  EXPECT_FALSE(has(empty.body, "<section class=\"result\">"));
  const auto cut = get("/kontur?rows=2" + twenty_five_x);
  EXPECT_TRUE(has(cut.body, "name=\"x\" value=\"23\""));
  EXPECT_FALSE(has(cut.body, "name=\"x\" value=\"24\""));  // the 25th x is not used
}

TEST(KonturPage, SolvesMissingPointAndLinksTheTurnedPart) {
  // P2 from P1 by direction −Z and length 10; P3 given. A chamfer written " Fase " with "1,5".
  const auto res = get("/kontur?x=20&z=0&x=&z=&x=30&z=-10&w=180&l=10&w=90&l=&ecke=&ecke=+Fase+&ecke=&mass=&mass=1,5");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(error_of(res.body), "");
  const std::string result = between(res.body, "<section class=\"result\">", "</section>");
  EXPECT_TRUE(has(result, "Kontur vollständig bestimmt"));
  EXPECT_TRUE(has(result, "<td>P2</td>\n      <td>20.0</td>\n      <td>-10.0</td>"));
  EXPECT_TRUE(has(result, "Fase <span>1.5</span>"));
  EXPECT_TRUE(has(result, "<svg"));
  EXPECT_EQ(unescape(between(result, "href=\"", "\"")),
            "/drehteil?px=20.0&pz=0.0&px=20.0&pz=-10.0&px=30.0&pz=-10.0&ck=&cv=&ck=fase&cv=1.5&ck=&cv=");
}

TEST(KonturPage, RadiusInputLinksDoubledDiameters) {
  const auto res = get("/kontur?xmode=radius&x=10&z=0&x=10&z=-5&w=&l=");
  EXPECT_EQ(unescape(between(res.body, "id=\"to-drehteil\"", ">")), "");  // attribute order: href first
  EXPECT_TRUE(has(unescape(res.body), "/drehteil?px=20.0&pz=0.0&px=20.0&pz=-5.0&ck=&cv=&ck=&cv="));
}

TEST(KonturPage, TrailingEmptyRowsAreDroppedAndUnsolvedGivesNoLink) {
  // Four filled rows of six: P4 unknown in X, so the result lists four points and stays open.
  const auto res = get("/kontur?x=20&z=0&x=20&z=-10&x=30&z=-10&x=&z=-20&x=&z=&x=&z=");
  const std::string result = between(res.body, "<section class=\"result\">", "</section>");
  EXPECT_EQ(count(result, "<td>P"), 4u);
  EXPECT_TRUE(has(result, "Kontur noch offen"));
  EXPECT_FALSE(has(res.body, "id=\"to-drehteil\""));
  // A single filled row still hands two points to the solver.
  const auto one = get("/kontur?x=20&z=0");
  EXPECT_EQ(count(between(one.body, "<section class=\"result\">", "</section>"), "<td>P"), 2u);
}

TEST(KonturPage, CornerSizesAndDrawingAngles) {
  // "1,5×45" in drawing-angle mode: a chamfer of 1.5 at 45° between the Ø20 face and the shoulder.
  const auto chamfer =
      get("/kontur?wmode=zeichnung&x=20&z=0&x=20&z=-10&x=40&z=-10&ecke=&ecke=fase&mass=&mass=1%2C5%C3%9745");
  EXPECT_EQ(error_of(chamfer.body), "");
  EXPECT_TRUE(has(chamfer.body, "Fase <span>1.5</span>"));
  // Other kinds, or a zero size, are no corner.
  for (const char* q : {"ecke=fase&mass=0", "ecke=fillet&mass=2", "ecke=radius&mass="}) {
    const auto res = get(std::string("/kontur?x=20&z=0&x=20&z=-10&x=40&z=-10&ecke=&") + q);
    const std::string result = between(res.body, "<section class=\"result\">", "</section>");
    EXPECT_TRUE(has(result, "Kontur vollständig bestimmt")) << q;
    EXPECT_FALSE(has(result, "Fase ")) << q;
    EXPECT_FALSE(has(result, "<td>R")) << q;
  }
  const auto steep = get("/kontur?wmode=zeichnung&x=20&z=0&x=&z=-10&w=95&l=");
  EXPECT_EQ(error_of(steep.body), "Zeichnungswinkel muss zwischen 0° und 90° liegen");
}

// ---- /drehteil

TEST(DrehteilPage, WithoutStockOrPointsShowsOnlyTheForm) {
  for (const char* q : {"", "?px=20&pz=0&px=20&pz=-10", "?d0=42&px=20&pz=0&px=&pz=-10"}) {
    const auto res = get(std::string("/drehteil") + q);
    ASSERT_EQ(res.status, 200) << q;
    EXPECT_EQ(program_of(res.body), "") << q;
    EXPECT_FALSE(has(res.body, "class=\"error\"")) << q;
  }
  const auto empty = get("/drehteil");
  EXPECT_EQ(count(empty.body, "name=\"px\""), 3u);  // three empty rows
  EXPECT_TRUE(has(empty.body, "name=\"ap\" value=\"2\""));
}

TEST(DrehteilPage, DemoPartInBothDialects) {
  const auto fanuc = get("/drehteil?demo=1");
  const std::string code = program_of(fanuc.body);
  EXPECT_TRUE(has(code, "G71")) << code;
  EXPECT_EQ(count(fanuc.body, "name=\"px\""), 5u);
  EXPECT_TRUE(has(fanuc.body, "name=\"d0\" value=\"42\""));
  EXPECT_TRUE(has(fanuc.body, "<svg"));
  EXPECT_TRUE(has(fanuc.body, "data-camsim-model>{\"passes\":["));
  EXPECT_TRUE(warnings_of(fanuc.body).empty() || warnings_of(fanuc.body).back() != SIM_WARNING);
  const auto siemens = get("/drehteil?demo=1&dialect=siemens");
  EXPECT_TRUE(has(program_of(siemens.body), "CYCLE95(\"KONTUR\"")) << program_of(siemens.body);
}

// The demo part's program timed as a machinist would by hand: each cut of the contour at
// 0.12 mm/rev, the speed from 220 m/min at its mean diameter up to the 3500 1/min limit, the
// rapids at 10 m/min and two turret indexes of 6 s. The roughing and finishing cycles are not
// expanded, as the estimate does not expand them either.
TEST(DrehteilPage, DemoProgramTime) {
  const std::string code = get_json("/drehteil?demo=1&format=json")["code"];
  const auto t = nc_time::estimate(code);
  const double pi = 3.141592653589793;
  const struct {
    double mm, diameter;
  } cuts[] = {
      {2, 18},          // G1 Z0 onto the face
      {18, 18},         // Ø18 to Z-18
      {pi, 20},         // R2 into the shoulder
      {3, 25},          // face Ø22 to Ø28
      {1.4142, 29},     // chamfer 1 × 45°
      {19.5, 30},       // Ø30 to Z-40.5
      {0.75 * pi, 31.5},  // R1.5
      {3.5, 36.5},      // face Ø33 to Ø40
      {2, 42},          // out to Ø44
  };
  double minutes = 0;
  for (const auto& c : cuts) minutes += c.mm / (0.12 * std::min(3500.0, 220000 / (pi * c.diameter)));
  const double rapid_mm = 22.1 + 13 + 44.05 + 15 + 15 + 8.25;
  minutes += rapid_mm / 10000 + 2 * 6 / 60.0;
  EXPECT_NEAR(t.total_min, minutes, 0.1 * minutes) << code;
  EXPECT_EQ(t.tool_changes, 2);  // T0101 and T0303
  EXPECT_EQ(t.feed_missing, 0);
}

TEST(DrehteilPage, JsonAnswerHasEveryMemberInOrder) {
  const auto j = get_json("/drehteil?demo=1&format=json&material=1.0503");
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"svg", "code", "error", "warnings", "sim", "hint"}));
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_TRUE(j["sim"]["contour"][0].is_array());
  EXPECT_EQ(j["sim"]["r_stock"], 21.0);
  EXPECT_TRUE(j["hint"].get<std::string>().find("vc ") != std::string::npos);
  const json none = get_json("/drehteil?format=json");
  for (const char* k : {"svg", "code", "error", "sim", "hint"}) EXPECT_TRUE(none[k].is_null()) << k;
  EXPECT_EQ(none["warnings"], json::array());
  const json bad = get_json("/drehteil?demo=1&format=json&dialect=heidenhain");
  EXPECT_EQ(bad["error"], "Kein Post-Prozessor für 'heidenhain' (verfügbar: fanuc, siemens)");
  EXPECT_TRUE(bad["code"].is_null());
  EXPECT_TRUE(bad["sim"].is_null());
  EXPECT_TRUE(bad["svg"].is_string());  // the side view was made before the failing step
}

TEST(DrehteilPage, OperationsAndTheirConditions) {
  const std::string part = "/drehteil?format=json&d0=42&px=20&pz=0&px=20&pz=-30&px=40&pz=-30";
  struct Case {
    const char* extra;
    const char* present;  // in the program
    const char* absent;
  };
  const Case cases[] = {
      {"&td=20&tp=1.5&tl=20", "G97 S3500", nullptr},  // thread speed capped by nmax 3500
      {"&td=30&tp=1.5&tl=20", "G97 S2334", nullptr},  // 220·1000/(π·30)
      {"&gz=0&gb=4&gd=16", "G75", nullptr},           // a groove edge at Z 0 is programmed
      {"&gz=-10&gb=4", nullptr, "G75"},               // no bottom diameter, no groove
      {"&bd=6&bt=10", "G74 Z-10", nullptr},
  };
  for (const Case& c : cases) {
    const json j = get_json(part + c.extra);
    ASSERT_TRUE(j["error"].is_null()) << c.extra << j["error"];
    const std::string code = j["code"];
    if (c.present) {
      EXPECT_TRUE(has(code, c.present)) << c.extra << "\n" << code;
    }
    if (c.absent) {
      EXPECT_FALSE(has(code, c.absent)) << c.extra << "\n" << code;
    }
  }
  EXPECT_TRUE(get_json(part)["warnings"].empty());
  const json drilled = get_json(part + "&bd=6&bt=10");
  EXPECT_EQ(drilled["warnings"].back(), SIM_WARNING);
}

TEST(DrehteilPage, SpeedsUnderG97KeepTheLimit) {
  // vc 200: the drill (at 80 m/min) on Ø8 and the thread on Ø20 would both turn 3183 1/min.
  const std::string part = "/drehteil?format=json&d0=42&px=20&pz=0&px=20&pz=-30&px=40&pz=-30&vc=200&nmax=3000"
                           "&td=20&tp=1.5&tl=20&bd=8&bt=10&dialect=";
  for (const char* dialect : {"fanuc", "siemens"}) {
    const std::string code = get_json(part + dialect)["code"];
    std::vector<std::string> speeds;
    for (const auto& line : tdata::nc_lines(code))
      if (line.starts_with("G97")) speeds.push_back(line);
    EXPECT_EQ(speeds, (std::vector<std::string>{"G97 S3000 M3", "G97 S3000 M3"})) << dialect << "\n" << code;
  }
}

// The thread at 3000 1/min and pitch 1.5 needs 9 mm for its lead: it starts there, and the note
// says so in the page's language.
TEST(DrehteilPage, ThreadStartsWhereItsLeadHasSettled) {
  const std::string part = "/drehteil?d0=52&px=20&pz=0&px=20&pz=-20&px=50&pz=-20&vc=200&nmax=3000"
                           "&td=20&tp=1.5&tl=12&dialect=";
  const struct {
    const char* dialect;
    const char* approach;
  } cases[] = {{"fanuc", "G0 X24. Z9. M8"}, {"siemens", "G0 X24 Z9 M8"}};
  for (const auto& c : cases) {
    const json j = get_json(part + c.dialect + "&format=json");
    const std::string code = j["code"];
    EXPECT_TRUE(has(code, std::string(c.approach) + "\n")) << code;
    ASSERT_EQ(j["warnings"].size(), 2u) << j["warnings"];
    EXPECT_EQ(j["warnings"][0],
              "Gewinde startet 9 mm vor der Stirnfläche: bei 3000 1/min braucht die Z-Achse diesen Anlauf, bis sie "
              "die Steigung fährt.");
    EXPECT_EQ(tdata::lint_problems(code), "") << code;
  }
  EXPECT_EQ(warnings_of(get(part + "fanuc&lang=en").body).front(),
            "The thread starts 9 mm in front of the face: at 3000 rpm the Z axis needs this run-in to reach the lead.");
}

TEST(DrehteilPage, NonPositiveValuesAreRefusedBeforeAnyProgram) {
  const std::string part = "/drehteil?format=json&d0=42&px=20&pz=0&px=20&pz=-30&px=40&pz=-30";
  struct Case {
    const char* extra;
    const char* error;
  };
  const Case cases[] = {
      {"&ap=-1", "Zustellung ap muss > 0 sein."},
      {"&ap=0.0001", "Zu viele Schruppschnitte (über 10000) — Zustellung ap vergrößern."},
      {"&bd=-6&bt=10", "Bohrer-Ø muss > 0 sein."},
      {"&vc=-220", "Schnittgeschwindigkeit, Vorschub und Zähnezahl müssen > 0 sein."},
      {"&aufx=-0.4", "Aufmaß darf nicht negativ sein."},
      {"&gz=-10&gb=4&gd=-16", "Einstich: Breite und Grund-Ø müssen > 0 sein."},
      {"&td=-20&tp=1.5&tl=20", "Gewinde: Nenn-Ø, Steigung und Länge müssen > 0 sein."},
      {"&bd=6&bt=-10", "Bohrtiefe muss > 0 sein."},
  };
  for (const Case& c : cases) {
    const json j = get_json(part + c.extra);
    EXPECT_EQ(j["error"], c.error) << c.extra;
    EXPECT_TRUE(j["code"].is_null()) << c.extra;
    EXPECT_TRUE(j["sim"].is_null()) << c.extra;
  }
}

TEST(DrehteilPage, MaterialHint) {
  const json j = get_json("/drehteil?format=json&material=1.0503");
  const std::string hint = j["hint"];
  EXPECT_TRUE(has(hint, " N/mm² — Vorschub-Richtwerte [mm/U]: Schruppen 0.3, Schlichten 0.12, Stechen 0.08, Bohren "
                        "0.15. Leere Felder nutzen diese Werte automatisch."))
      << hint;
  EXPECT_TRUE(get_json("/drehteil?format=json&material=9.9999")["hint"].is_null());
  EXPECT_TRUE(has(get("/drehteil?material=1.0503").body, "Leere Felder nutzen diese Werte automatisch."));
}

// ---- POST /drehteil/dxf

TEST(DrehteilDxf, ReadsHalfSectionIntoRows) {
  // A stepped shaft drawn out of order and partly backwards, plus a stray line.
  const auto line = [](int x1, int y1, int x2, int y2) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" + std::to_string(x2) +
           "\n21\n" + std::to_string(y2) + "\n";
  };
  const std::string dxf = "0\nSECTION\n2\nENTITIES\n" + line(40, 10, 40, 15) + line(0, 10, 40, 10) +
                          line(100, 0, 120, 0) + line(60, 15, 40, 15) + "0\nENDSEC\n0\nEOF\n";
  const auto res = call("POST", "/drehteil/dxf", dxf);
  ASSERT_EQ(res.status, 200);
  const json j = json::parse(res.body);
  EXPECT_EQ(j["points"].dump(), "[[30.0,0.0],[30.0,-20.0],[20.0,-20.0],[20.0,-60.0]]");
  EXPECT_EQ(j["d0"], 32);
  EXPECT_EQ(j["l0"], 63);
  EXPECT_EQ(j["warnings"].size(), 1u);
  const json garbage = json::parse(call("POST", "/drehteil/dxf", "\xff\xfe not a drawing").body);
  EXPECT_TRUE(garbage["error"].is_string());
}

// A fillet drawn as an ARC comes as chords; the answer advises the corner radius of the rows.
TEST(DrehteilDxf, ArcsComeAsChordsWithTheirDistance) {
  const std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n50\n20\n10\n11\n30\n21\n10\n"
                          "0\nARC\n10\n30\n20\n15\n40\n5\n50\n180\n51\n270\n"
                          "0\nLINE\n10\n25\n20\n15\n11\n0\n21\n15\n0\nENDSEC\n0\nEOF\n";
  const json j = json::parse(call("POST", "/drehteil/dxf", dxf).body);
  EXPECT_EQ(j["points"].size(), 9u);
  EXPECT_EQ(j["warnings"], json::array({"1 Bogen als Sehnen übernommen: bis 0.043 mm vom Bogen — für genaue Radien den "
                                        "Eckpunkt spitz eintragen und unter Ecke den Radius wählen."}));
}

TEST(DrehteilDxf, LimitIsTwoMillionBytes) {
  std::string body(routes::DXF_UPLOAD_LIMIT, ' ');
  const auto at_limit = call("POST", "/drehteil/dxf", body);
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_NE(json::parse(at_limit.body)["error"], "DXF größer als 2 MB.");
  body += ' ';
  const auto over = call("POST", "/drehteil/dxf", body);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(json::parse(over.body), json({{"error", "DXF größer als 2 MB."}}));
}

// ---- /fraesteil

TEST(FraesteilPage, NothingFilledGivesNoProgram) {
  const auto res = get("/fraesteil");
  EXPECT_EQ(program_of(res.body), "");
  EXPECT_FALSE(has(res.body, "class=\"error\""));
  EXPECT_TRUE(warnings_of(res.body).empty());
  EXPECT_TRUE(has(res.body, "Verwendet: vc 220 m/min, fz 0.08 mm."));
}

TEST(FraesteilPage, FaceMillingWithoutPocketSizeAssumes100) {
  const auto res = get("/fraesteil?fa_auf=1&fa_d=50");
  const auto w = warnings_of(res.body);
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w.front(), "Planfräsen: Rohteilmaß aus der Rechtecktasche nicht gesetzt — 100×100 mm angenommen.");
  EXPECT_EQ(w.back(),
            "Programm vor dem ersten Lauf im Bahn-Simulator und im Einzelsatz prüfen — Spannmittel und Halter kennt die "
            "Software nicht.");
  const std::string code = program_of(res.body);
  EXPECT_TRUE(has(code, "PLANFRAESEN D50")) << code;
  EXPECT_TRUE(has(code, "X-80")) << code;  // 100/2 + 0.6·50 beyond the stock
}

TEST(FraesteilPage, BoltCircleDrillingSpeed) {
  const std::string holes = "/fraesteil?lk_x=0&lk_y=0&lk_d=80&lk_n=6&lk_bd=6.8&lk_t=15";
  EXPECT_TRUE(has(program_of(get(holes).body), "S4119")) << program_of(get(holes).body);
  // vc 400 m/min: the drill runs at most at 120 m/min.
  EXPECT_TRUE(has(program_of(get(holes + "&vc=400").body), "S5617"));
}

TEST(FraesteilPage, IslandCentreDefaultsToThePocketCentre) {
  const std::string base = "/fraesteil?rp_x=10&rp_y=5&rp_l=80&rp_b=60&rp_t=5&rp_d=10&ip_l=20&ip_b=10";
  EXPECT_EQ(program_of(get(base).body), program_of(get(base + "&ip_x=0&ip_y=").body));
  EXPECT_EQ(program_of(get(base).body), program_of(get(base + "&ip_x=10&ip_y=5").body));
  EXPECT_NE(program_of(get(base).body), program_of(get(base + "&ip_x=12").body));
}

TEST(FraesteilPage, DemoInEveryDialectAndFailuresKeepWarnings) {
  for (const char* d : {"fanuc", "siemens", "heidenhain"}) {
    const auto res = get(std::string("/fraesteil?demo=1&dialect=") + d);
    EXPECT_EQ(error_of(res.body), "") << d;
    EXPECT_FALSE(program_of(res.body).empty()) << d;
    EXPECT_TRUE(has(res.body, "name=\"lk_bd\" value=\"6.8\"")) << d;
  }
  // The face warning stays when a later operation fails.
  const auto res = get("/fraesteil?fa_auf=1&fa_d=50&cp_x=0&cp_y=0&cp_d=5&cp_t=5&cp_w=10");
  EXPECT_TRUE(has(error_of(res.body), "Kreistasche")) << error_of(res.body);
  EXPECT_EQ(warnings_of(res.body).size(), 1u);
  EXPECT_EQ(program_of(res.body), "");
}

TEST(FraesteilPage, LayersAndCuttingValuesAreBounded) {
  struct Case {
    const char* query;
    const char* error;
  };
  const Case cases[] = {
      {"rp_x=0&rp_y=0&rp_l=60&rp_b=40&rp_t=100&rp_d=10&rp_ap=0.01",
       "Zu viele Zustellungen (über 1000) — bitte Tiefe und Zustellung prüfen."},
      {"fa_auf=1&fa_d=50&fa_ap=-1", "Tiefe und Zustellung müssen > 0 sein"},
      {"fa_auf=1&fa_d=50&teeth=-2", "Schnittgeschwindigkeit, Vorschub und Zähnezahl müssen > 0 sein."},
      {"lk_x=0&lk_y=0&lk_d=80&lk_n=100000&lk_bd=6&lk_t=10", nullptr},
  };
  for (const Case& c : cases) {
    const auto res = get(std::string("/fraesteil?") + c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    if (c.error) EXPECT_EQ(error_of(res.body), c.error) << c.query;
    else EXPECT_FALSE(error_of(res.body).empty()) << c.query;
    EXPECT_EQ(program_of(res.body), "") << c.query;
  }
}

// A program of hundreds of kilobytes: the page shows its first lines and links the whole as a file, which is
// the program a small page would show whole.
TEST(FraesteilPage, LargeProgramShownShortWithTheWholeAsAFile) {
  const std::string query = "rp_x=0&rp_y=0&rp_l=300&rp_b=300&rp_t=5&rp_d=1&rp_ap=0.5";
  const auto page = get("/fraesteil?" + query);
  ASSERT_EQ(page.status, 200);
  const std::string shown = program_of(page.body);
  EXPECT_LE(shown.size(), 64u * 1024);
  EXPECT_EQ(shown.back(), '\n');
  const auto file = get("/fraesteil.nc?" + query);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.headers.value("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(file.headers.value("content-disposition"), "attachment; filename=\"fraesteil.nc\"");
  EXPECT_GT(file.body.size(), 4 * shown.size());
  EXPECT_TRUE(file.body.starts_with(shown));
  EXPECT_TRUE(has(page.body, "Gekürzt gezeigt: die ersten " + std::to_string(std::count(shown.begin(), shown.end(), '\n')) +
                                  " von " + std::to_string(std::count(file.body.begin(), file.body.end(), '\n') + 1) +
                                  " Zeilen — das ganze Programm lädt der Link darunter."));
  EXPECT_TRUE(has(page.body, "<a href=\"/fraesteil.nc?rp_x=0&amp;rp_y=0&amp;rp_l=300"));
  // The box's buttons take the whole program from there, not the lines shown.
  EXPECT_TRUE(has(page.body, "id=\"program\" data-whole=\"/fraesteil.nc?rp_x=0&amp;rp_y=0&amp;rp_l=300"));
  // Its size, the file's bytes, lets them refuse a program too large for them without fetching it.
  EXPECT_TRUE(has(page.body, "data-whole-bytes=\"" + std::to_string(file.body.size()) + "\""));
  const auto english = get("/fraesteil?lang=en&" + query);
  EXPECT_TRUE(has(english.body, "the link below downloads the whole program."));
  EXPECT_TRUE(has(english.body, "Download the whole program (.nc)"));
  // A small program stays whole in the page, with no link; a file of nothing says what is missing.
  const auto demo = get("/fraesteil?rp_x=0&rp_y=0&rp_l=60&rp_b=40&rp_t=5&rp_d=10&rp_ap=2");
  EXPECT_FALSE(has(demo.body, "/fraesteil.nc?"));
  EXPECT_EQ(get("/fraesteil.nc?rp_x=0&rp_y=0&rp_l=60&rp_b=40&rp_t=5&rp_d=10&rp_ap=2").body, program_of(demo.body));
  EXPECT_EQ(get("/fraesteil.nc").status, 400);
}

// ---- /fraes3d and POST /fraes3d/generate

TEST(Fraes3d, PageOffersMaterials) {
  const auto res = get("/fraes3d");
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(has(res.body, "<optgroup label="));
  EXPECT_TRUE(has(res.body, "id=\"stl-file\""));
}

TEST(Fraes3d, FinishingOnlyAndWithRoughing) {
  const auto res = call("POST", "/fraes3d/generate?fd=6", pyramid_stl());
  ASSERT_EQ(res.status, 200);
  const json j = json::parse(res.body);
  ASSERT_FALSE(j.contains("error")) << j["error"];
  const std::string code = j["code"];
  EXPECT_EQ(j["stats"]["tris"], 4);
  EXPECT_EQ(j["stats"]["step"], 0.75);  // 6 / 8
  EXPECT_EQ(j["stats"]["bbox"], "20.0 × 20.0 × 10.0 mm");
  EXPECT_EQ(j["stats"]["lines"], std::count(code.begin(), code.end(), '\n') + 1);
  EXPECT_EQ(j["stats"]["grid"].get<std::string>().find("×") != std::string::npos, true);
  ASSERT_EQ(j["warnings"].size(), 5u);
  EXPECT_EQ(j["warnings"][0],
            "Ohne Schruppen fährt der Schlichtfräser die volle Tiefe — nur für weiche Werkstoffe oder vorgearbeitete "
            "Teile.");
  EXPECT_EQ(j["warnings"][1],
            "Genauigkeit = Rasterweite 0.75 mm — senkrechte Wände werden um bis zu eine Rasterzelle weicher abgebildet.");
  EXPECT_EQ(j["warnings"][2], "Theoretische Rauheit (Scallop) beim Schlichten: ~23.4 µm.");  // 0.75²/(4·6)·1000

  const json rough = json::parse(call("POST", "/fraes3d/generate?fd=6&rd=10&rap=2&dialect=siemens", pyramid_stl()).body);
  ASSERT_FALSE(rough.contains("error")) << rough["error"];
  EXPECT_EQ(rough["warnings"].size(), 4u);
  EXPECT_GT(rough["stats"]["lines"].get<int>(), j["stats"]["lines"].get<int>());
}

TEST(Fraes3d, FailuresAnswer200WithTheMessage) {
  struct Case {
    const char* query;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"", "", "Keine Dreiecke im STL gefunden (binär oder ASCII)."},
      {"?dialect=okuma", pyramid_stl(), "Kein Fräs-Post-Prozessor für 'okuma' (verfügbar: fanuc, heidenhain, siemens)"},
      {"?fd=-6", pyramid_stl(), "Werkzeug-Ø muss > 0 sein"},
      {"?rd=10&rap=-1", pyramid_stl(), "Zustellung je Ebene muss > 0 sein."},
      {"?rd=10&rap=0.001", pyramid_stl(), "Zu viele Zustellungen (über 1000) — bitte Tiefe und Zustellung prüfen."},
  };
  for (const Case& c : cases) {
    const auto res = call("POST", std::string("/fraes3d/generate") + c.query, c.body);
    EXPECT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(json::parse(res.body)["error"], c.error) << c.query;
  }
}

TEST(Fraes3d, LimitIsFifteenMillionBytes) {
  // A small binary model padded to exactly the limit: the reader takes the header's triangles.
  std::string body = pyramid_stl();
  body = "binary";
  body.resize(80, ' ');
  const auto put_u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) body += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto put_f32 = [&](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(bits);
  };
  put_u32(1);
  for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 10.f, 0.f, 0.f, 0.f, 10.f, 5.f}) put_f32(f);
  body += std::string(2, '\0');
  body.resize(routes::STL_UPLOAD_LIMIT, '\0');
  const auto at_limit = call("POST", "/fraes3d/generate", body);
  EXPECT_EQ(at_limit.status, 200);
  const json j = json::parse(at_limit.body);
  EXPECT_FALSE(j.contains("error")) << j["error"];
  EXPECT_EQ(j["stats"]["tris"], 1);
  body += '\0';
  const auto over = call("POST", "/fraes3d/generate", body);
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(json::parse(over.body), json({{"error", "STL größer als 15 MB — im CAD dezimieren."}}));
}

// What the part pages write from their defaults and demos passes the product's own program check
// with no warning and no error. The check reads ISO (Fanuc-style) G-code and the SINUMERIK
// blocks; Heidenhain plain text it cannot read (it only says so), so that dialect is not listed.
TEST(PartPages, ProgramsPassTheProgramCheck) {
  const std::string turned_extras = "&gz=-30&gb=4&gd=26&td=18&tp=1.5&tl=15&bd=8&bt=20";
  const std::string milled_extras = "&ip_l=20&ip_b=10&cp_x=0&cp_y=0&cp_d=30&cp_t=6&cp_w=10";
  for (const std::string dialect : {"fanuc", "siemens"}) {
    const std::string turned = "/drehteil?format=json&demo=1&dialect=" + dialect;
    const std::string milled = "/fraesteil?demo=1&dialect=" + dialect;
    const std::string surface = "/fraes3d/generate?dialect=" + dialect;
    const struct {
      std::string name;
      std::string code;
    } cases[] = {
        {turned, get_json(turned)["code"]},
        {turned + turned_extras, get_json(turned + turned_extras)["code"]},
        {milled, program_of(get(milled).body)},
        {milled + milled_extras, program_of(get(milled + milled_extras).body)},
        {surface, json::parse(call("POST", surface, pyramid_stl()).body)["code"]},
        {surface + "&rd=10&rap=2", json::parse(call("POST", surface + "&rd=10&rap=2", pyramid_stl()).body)["code"]},
    };
    for (const auto& c : cases) {
      ASSERT_FALSE(c.code.empty()) << c.name;
      EXPECT_EQ(tdata::lint_problems(c.code), "") << c.name << "\n" << c.code;
      // An ISO control reads ASCII only: the pocket notes are spelled out there.
      const auto ascii = [](char ch) { return static_cast<unsigned char>(ch) < 0x80; };
      if (dialect == "fanuc") {
        EXPECT_TRUE(std::all_of(c.code.begin(), c.code.end(), ascii)) << c.name << "\n" << c.code;
      }
    }
  }
}

TEST(PartPages, SolverMessagesAreTranslatedAndInputsEscaped) {
  const auto en = get("/kontur?lang=en&x=20&z=0&x=20&z=-10&w=90&l=");
  EXPECT_TRUE(has(error_of(en.body), "doesn't match the points")) << error_of(en.body);
  for (const char* target : {"/kontur?x=%22%3E%3Cscript%3Ex", "/drehteil?px=%22%3E%3Cscript%3Ex&d0=%3Cb%3E",
                             "/fraesteil?rp_x=%22%3E%3Cscript%3Ex"}) {
    const auto res = get(target);
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_FALSE(has(res.body, "<script>x")) << target;
    EXPECT_FALSE(has(res.body, "<b>")) << target;
    EXPECT_TRUE(has(res.body, "&#34;&gt;&lt;script&gt;x")) << target;
  }
}
