// NC assistant and 2D-CAD interfaces through the whole application: the pinned answers of
// export, explain, apply, cutting, DXF import and generator, the JSON header set on every
// answer, and bad bodies answered 400/413 with a German message instead of a server error.
#include "routes/nc_assist_pages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "calc/nc/cad/replay.hpp"
#include "http/app.hpp"

using namespace werkkalk;
using namespace werkkalk::routes;
using json = nlohmann::ordered_json;

namespace {

// Builds the whole application once from the "app" directory under WERKKALK_SOURCE_ROOT. The
// function-local static makes every test share that one App, built on the first call, so each
// request below passes through the same routes and header handling a served page would.
const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

// The origin the tests present as the page's own. It matches the Host header that call sets, and
// expect_json_headers requires it to be echoed back in access-control-allow-origin.
const char* const OWN_ORIGIN = "http://127.0.0.1:9200";

// Sends one request through the application. The Origin header is added only for a non-null
// origin, and Content-Type only for a non-empty body, so the empty-body cases arrive with no
// Content-Type at all. The default origin is OWN_ORIGIN, so every test gets the CORS grant unless
// it passes another origin.
http::Response call(const std::string& method, const std::string& target, std::string body = {},
                    const char* origin = OWN_ORIGIN) {
  http::Headers h;
  h.add("Host", "127.0.0.1:9200");
  if (origin) h.add("Origin", origin);
  if (!body.empty()) h.add("Content-Type", "application/json");
  http::Request r = http::Request::make(method, target, h, std::move(body));
  return app().answer_copied(r);
}
// post dumps the JSON compactly. body_of throws on a body that is not JSON, which fails the test
// instead of comparing. error_of yields "<kein error>" when the object has no error member, so a
// success answer compared against an expected error fails readably.
http::Response post(const std::string& target, const json& body) { return call("POST", target, body.dump()); }
json body_of(const http::Response& res) { return json::parse(res.body); }
std::string error_of(const http::Response& res) { return body_of(res).value("error", "<kein error>"); }

// The JSON header set with the own origin echoed.
void expect_json_headers(const http::Response& res, const std::string& what) {
  // what is streamed after each failed expectation, so a failing header check names the request
  // that produced it.
  EXPECT_EQ(res.headers.value("access-control-allow-origin"), OWN_ORIGIN) << what;
  EXPECT_EQ(res.headers.value("access-control-allow-methods"), "GET, POST, OPTIONS") << what;
  EXPECT_EQ(res.headers.value("access-control-allow-headers"), "Authorization, Content-Type") << what;
  EXPECT_EQ(res.headers.value("cache-control"), "no-store") << what;
}

// Writes one DXF LINE entity as group-code/value line pairs: 0 LINE, layer 8 set to 0, start point
// 10/20, end point 11/21. Numbers go through nlohmann's dump, so 10 is written as "10.0" and
// fractions keep their shortest round-trip form.
std::string dxf_line(double x1, double y1, double x2, double y2) {
  const auto n = [](double v) { return nlohmann::json(v).dump(); };
  return "0\nLINE\n8\n0\n10\n" + n(x1) + "\n20\n" + n(y1) + "\n11\n" + n(x2) + "\n21\n" + n(y2) + "\n";
}
// Wraps entities in a minimal file that holds only an ENTITIES section, then ENDSEC and EOF. An
// empty string gives an empty ENTITIES section, which the refusal test uses.
std::string dxf(const std::string& entities) {
  return "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}
// Writes one DXF ARC: centre 10/20, radius 40, start angle 50 and end angle 51, in degrees. In DXF
// an ARC runs counter-clockwise from its start angle to its end angle, so dxf_arc(0,0,20,0,180) is
// the upper half circle.
std::string dxf_arc(double cx, double cy, double r, double a0, double a1) {
  const auto n = [](double v) { return nlohmann::json(v).dump(); };
  return "0\nARC\n8\n0\n10\n" + n(cx) + "\n20\n" + n(cy) + "\n40\n" + n(r) + "\n50\n" + n(a0) + "\n51\n" + n(a1) + "\n";
}

}  // namespace

TEST(NcAssistPages, PagesCarryControlsMaterialsAndApiBase) {
  const http::Response nc = call("GET", "/nc-assistent");
  ASSERT_EQ(nc.status, 200);
  // Each control must appear as an option value spelled exactly as here, including the space in
  // "DMG MORI".
  for (const char* control : {"Fanuc", "Siemens", "Heidenhain", "Haas", "Okuma", "Mazak", "Doosan", "DMG MORI"})
    EXPECT_NE(nc.body.find(std::string("<option value=\"") + control + "\""), std::string::npos) << control;
  // The empty data-api-base attribute is pinned literally, together with the script the page
  // loads.
  EXPECT_NE(nc.body.find("data-api-base=\"\""), std::string::npos);
  EXPECT_NE(nc.body.find("/static/nc-assist.js"), std::string::npos);

  const http::Response cad = call("GET", "/cnc-cad");
  ASSERT_EQ(cad.status, 200);
  // Material 1.0503 is the preselected option. The cutting tests below use the same material as
  // their valid case.
  EXPECT_NE(cad.body.find("<option value=\"1.0503\" selected>"), std::string::npos);
  // Both API base attributes must be empty and must appear in this order, since the whole
  // attribute pair is searched as one string.
  EXPECT_NE(cad.body.find("data-cadnc-api-base=\"\" data-cut-api-base=\"\""), std::string::npos);
  EXPECT_NE(cad.body.find("/static/cnc-cad.js"), std::string::npos);

  // The cutting-data rows are named in the page's language; only the cells the script fills stay as they are.
  const http::Response cad_en = call("GET", "/cnc-cad?lang=en");
  EXPECT_NE(cad_en.body.find("<th>Milling</th>"), std::string::npos);
  EXPECT_NE(cad_en.body.find("<th>Drilling</th>"), std::string::npos);
}

TEST(NcAssistPages, ExportNamesTheFileAndFramesTheBody) {
  struct Case {
    json request;
    const char* filename;
    const char* body;
  };
  // The four cases trace the export rules. Siemens gets ".mpf" and no % framing. Fanuc takes the
  // file name from the O-number and frames the program with % lines. With Heidenhain the trailing
  // spaces and blank lines are dropped and "Welle Ø20/ä" becomes "Welle_20_ae": space and Ø give
  // one underscore, "/" another, ä becomes ae. Null dialect and name fall back to programm.nc with
  // framing. Every line ends in CRLF.
  const Case cases[] = {
      {{{"code", "G0 X1"}, {"dialect", "siemens"}}, "programm.mpf", "G0 X1\r\n"},
      {{{"code", "O1234\nG0 X1"}, {"dialect", "fanuc"}}, "O1234.nc", "%\r\nO1234\r\nG0 X1\r\n%\r\n"},
      {{{"code", "G0 X1  \n\n"}, {"dialect", "heidenhain"}, {"name", "Welle Ø20/ä"}}, "Welle_20_ae.h", "G0 X1\r\n"},
      {{{"code", "G0 X1"}, {"dialect", nullptr}, {"name", nullptr}}, "programm.nc", "%\r\nG0 X1\r\n%\r\n"},
  };
  for (const Case& c : cases) {
    const http::Response res = post("/api/nc/export", c.request);
    ASSERT_EQ(res.status, 200) << c.request.dump();
    EXPECT_EQ(res.body, c.body) << c.request.dump();
    EXPECT_EQ(res.content_type(), "application/octet-stream");
    // The download arrives as octet-stream. Content-Disposition must be exposed, because a
    // cross-origin script can read only the response headers it is granted.
    EXPECT_EQ(res.headers.value("content-disposition"), std::string("attachment; filename=\"") + c.filename + "\"");
    EXPECT_EQ(res.headers.value("access-control-expose-headers"), "Content-Disposition");
    expect_json_headers(res, c.request.dump());
  }
  // Whitespace-only, absent and null code all get the same 400 as empty code, and still carry the
  // JSON header set.
  for (const json& blank : {json{{"code", "   "}}, json::object(), json{{"code", nullptr}}, json{{"code", " \n\t"}}}) {
    const http::Response res = post("/api/nc/export", blank);
    EXPECT_EQ(res.status, 400) << blank.dump();
    EXPECT_EQ(error_of(res), "Kein Programm-Text.");
    expect_json_headers(res, blank.dump());
  }
}

TEST(NcAssistPages, ToolsListsEveryCalledTool) {
  // Tools are found from T words with M6. The name comes from a parenthesised comment on the same
  // line, so T12 gets an empty name. The repeated T1 is listed once, in first-call order, and tnr
  // is a string.
  const json res = body_of(post("/api/nc/tools", {{"code", "T1 M6 (FRAESER D10)\nG0 X0\nT12 M6\nT1 M6\n"}}));
  EXPECT_EQ(res.dump(), R"({"tools":[{"tnr":"1","name":"FRAESER D10"},{"tnr":"12","name":""}]})");
  // A body without code is not an error here: it lists no tools.
  EXPECT_EQ(body_of(post("/api/nc/tools", json::object())).dump(), R"({"tools":[]})");
}

TEST(NcAssistPages, ExplainReadsTheLineMember) {
  const std::string code = "G90 G54\nG1 X10 F200\nX20";
  struct Case {
    json line;  // null: member absent
    bool absent;
    long long line_no;
  };
  const Case cases[] = {{nullptr, true, 1}, {nullptr, false, 1}, {0, false, 1},    {"", false, 1},
                        {2, false, 2},      {"3", false, 3},     {" +2 ", false, 2}, {2.9, false, 2}};
  for (const Case& c : cases) {
    json req = {{"code", code}};
    if (!c.absent) req["line"] = c.line;
    const http::Response res = post("/api/nc/explain", req);
    ASSERT_EQ(res.status, 200) << req.dump() << " " << res.body;
    EXPECT_EQ(body_of(res)["line_no"], c.line_no) << req.dump();
    expect_json_headers(res, req.dump());
  }
  const json third = body_of(post("/api/nc/explain", {{"code", code}, {"line", 3}, {"control", ""}}));
  EXPECT_EQ(third["line"], "X20");
  EXPECT_EQ(third["active"], "G01");
  EXPECT_EQ(third["active_from_line"], false);
  EXPECT_EQ(third["modal"]["f"], "200");

  struct Bad {
    json line;
    const char* error;
  };
  const Bad bad[] = {{99, "Zeile 99 gibt es nicht (Programm hat 3 Zeilen)."},
                     {-1, "Zeile -1 gibt es nicht (Programm hat 3 Zeilen)."},
                     {0.5, "Zeile 0 gibt es nicht (Programm hat 3 Zeilen)."},
                     {"0", "Zeile 0 gibt es nicht (Programm hat 3 Zeilen)."},
                     {"zwei", "Ungültiger Wert für line: 'zwei' ist keine ganze Zahl."},
                     {"2.0", "Ungültiger Wert für line: '2.0' ist keine ganze Zahl."},
                     {1e30, "Ungültiger Wert für line: die Zahl liegt außerhalb von 64 Bit."},
                     {true, "Ungültiger Wert für line: eine ganze Zahl wird erwartet."},
                     {json::array({1}), "Ungültiger Wert für line: eine ganze Zahl wird erwartet."},
                     {"99999999999999999999", "Ungültiger Wert für line: die Zahl liegt außerhalb von 64 Bit."}};
  for (const Bad& b : bad) {
    const http::Response res = post("/api/nc/explain", {{"code", code}, {"line", b.line}});
    EXPECT_EQ(res.status, 400) << b.line.dump();
    EXPECT_EQ(error_of(res), b.error) << b.line.dump();
  }
}

TEST(NcAssistPages, ApplyChangesOnlyWordsOnTheLine) {
  struct Case {
    json request;
    int status;
    const char* answer;  // the line, or the error
  };
  // Only words already on the line change, in place. "1,5" is read with a decimal comma as 1.5,
  // and S, absent from the line, is not added. Numbers are accepted as values. An empty string or
  // null leaves a word as it was. A missing line yields an empty line. The edits must be an
  // object, and true is refused while 250 is not.
  const Case cases[] = {
      {{{"line", "G1 X10 F200"}, {"edits", {{"F", "1,5"}, {"S", "900"}}}}, 200, "G1 X10 F1.5"},
      {{{"line", "G1 X10 F200"}, {"edits", {{"F", 250}, {"X", -2.5}}}}, 200, "G1 X-2.5 F250"},
      {{{"line", "G1 X10 F200"}, {"edits", {{"X", ""}, {"F", nullptr}}}}, 200, "G1 X10 F200"},
      {{{"line", "G1 X10 F200"}}, 200, "G1 X10 F200"},
      {{{"edits", {{"X", "5"}}}}, 200, ""},
      {{{"line", "G1 X10"}, {"edits", json::array({"F"})}}, 400, "edits muss ein Objekt sein."},
      {{{"line", "G1 X10"}, {"edits", "F=2"}}, 400, "edits muss ein Objekt sein."},
      {{{"line", "G1 X10"}, {"edits", {{"X", "abc"}}}}, 400, "Wert für X ist keine gültige Zahl: 'abc'"},
      {{{"line", "G1 X10"}, {"edits", {{"X", true}}}}, 400, "Ungültiger Wert für X: ein Text wird erwartet."},
      {{{"line", json::array({5})}, {"edits", json::object()}}, 400, "Ungültiger Wert für line: ein Text wird erwartet."},
  };
  for (const Case& c : cases) {
    const http::Response res = post("/api/nc/apply", c.request);
    EXPECT_EQ(res.status, c.status) << c.request.dump();
    // On success the line member is compared, and on failure the error member, each against the
    // one answer column.
    EXPECT_EQ(c.status == 200 ? body_of(res).value("line", "?") : error_of(res), c.answer) << c.request.dump();
    expect_json_headers(res, c.request.dump());
  }
}

TEST(NcAssistPages, CuttingChecksTheOperationFirstThenTheDiameter) {
  struct Case {
    const char* query;
    int status;
    const char* error;
  };
  // The order of checks is pinned. The operation comes first, so "grinding" with d=0 names the
  // operation, and an empty op is unknown while an absent one defaults to milling. A missing,
  // zero, negative or non-numeric diameter all give one message, and it precedes the material
  // check, since "d=0" without a material names the diameter. An absent material is reported as
  // ''. A z of "abc" does not fail drilling.
  const Case cases[] = {
      {"op=grinding&d=0", 400, "Unbekanntes Verfahren: grinding"},
      {"op=&d=10", 400, "Unbekanntes Verfahren: "},
      {"d=0", 400, "Werkzeug-Ø fehlt oder ist ≤ 0."},
      {"d=-3", 400, "Werkzeug-Ø fehlt oder ist ≤ 0."},
      {"d=abc", 400, "Werkzeug-Ø fehlt oder ist ≤ 0."},
      {"op=drilling", 400, "Werkzeug-Ø fehlt oder ist ≤ 0."},
      {"material=9.9999&d=10", 400, "Unbekannter Werkstoff: '9.9999'"},
      {"material=1.0503&d=10&n_max=-100", 400, "Höchstdrehzahl muss > 0 sein"},
      {"material=1.0503&d=10", 200, nullptr},
      {"material=1.0503&op=turning&d=50", 200, nullptr},
      {"material=1.0503&op=drilling&d=8,5&z=abc", 200, nullptr},
      {"d=10", 400, "Unbekannter Werkstoff: ''"},
  };
  for (const Case& c : cases) {
    const http::Response res = call("GET", std::string("/api/nc/cutting?") + c.query);
    EXPECT_EQ(res.status, c.status) << c.query << " " << res.body;
    if (c.error) {
      EXPECT_EQ(error_of(res), c.error) << c.query;
    }
    expect_json_headers(res, c.query);
  }
  // Defaults and the lenient readings: milling, carbide for any tool but "hss", 4 teeth for 0.
  const auto get = [](const std::string& q) { return body_of(call("GET", "/api/nc/cutting?" + q)); };
  const json base = get("material=1.0503&d=10");
  EXPECT_EQ(base["operation"], "milling");
  EXPECT_EQ(base["tool"], "carbide");
  EXPECT_EQ(base["z"], 4);
  // Only a lowercase "hss" selects HSS, so "HSS" gives exactly the base answer. z=0 means the
  // default of 4 teeth, and n_max=0 behaves like no n_max at all.
  EXPECT_EQ(get("material=1.0503&d=10&tool=HSS"), base);
  EXPECT_EQ(get("material=1.0503&d=10&z=0"), base);
  EXPECT_EQ(get("material=1.0503&d=10&n_max=0"), base);
  // Tooth counts are cut to whole numbers, 6.9 to 6, and raised to at least 1, so -3 becomes 1.
  EXPECT_EQ(get("material=1.0503&d=10&z=6.9")["z"], 6);
  EXPECT_EQ(get("material=1.0503&d=10&z=-3")["z"], 1);
  EXPECT_EQ(get("material=1.0503&d=10&tool=hss")["tool"], "hss");
  EXPECT_EQ(get("material=1.0503&d=10&n_max=1000")["n"], 1000);
  // The diameter accepts a decimal comma here too: "8,5" is answered as 8.5.
  EXPECT_EQ(get("material=1.0503&op=drilling&d=8,5")["d"], 8.5);
}

TEST(NcAssistPages, DxfImportGivesRoundedLineEntities) {
  http::Response res = call("POST", "/api/cadnc/dxf", dxf(dxf_line(0, 0, 10, 0)));
  ASSERT_EQ(res.status, 200) << res.body;
  // The whole body is pinned: coordinates are written as doubles, drills and warnings are empty,
  // and the contour repeats the line because a line needs no chords.
  EXPECT_EQ(res.body, R"({"entities":[{"type":"line","x1":0.0,"y1":0.0,"x2":10.0,"y2":0.0}],"drills":[],"warnings":[],)"
                     R"("contour":[{"type":"line","x1":0.0,"y1":0.0,"x2":10.0,"y2":0.0}],"contour_warnings":[]})");
  expect_json_headers(res, "dxf");

  // A polyline gives one line per pair of neighbouring points, each coordinate to 4 decimals.
  const std::string poly = "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n0\n10\n1.23456789\n20\n0\n10\n2.00004\n20\n-0.00004\n"
                           "10\n2\n20\n3.99995\n";
  const json rounded = body_of(call("POST", "/api/cadnc/dxf", dxf(poly)));
  EXPECT_EQ(rounded["entities"].dump(),
            R"([{"type":"line","x1":1.2346,"y1":0.0,"x2":2.0,"y2":-0.0},)"
            R"({"type":"line","x1":2.0,"y1":-0.0,"x2":2.0,"y2":4.0}])");

  // A broken polyline number is the reader's failure.
  res = call("POST", "/api/cadnc/dxf", dxf("0\nLWPOLYLINE\n8\n0\n90\n2\n10\nabc\n20\n0\n10\n1\n20\n1\n"));
  EXPECT_EQ(res.status, 400) << res.body;
  EXPECT_EQ(error_of(res).rfind("DXF nicht lesbar: ", 0), 0u) << res.body;
  expect_json_headers(res, "unreadable dxf");
}

// A file without a path to draw is refused, not "loaded" as an empty drawing: in the words the
// turned-part page refuses it with.
TEST(NcAssistPages, DxfWithoutGeometryIsRefusedAsTheTurnedPartPageRefusesIt) {
  const char* const none =
      "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace).";
  // Every case lacks a LINE, ARC or LWPOLYLINE: an empty body, plain text, an empty ENTITIES
  // section, only CIRCLEs, or a TEXT and a POINT.
  const std::pair<const char*, std::string> cases[] = {
      {"empty body", ""},
      {"a line of text", "Maße siehe Zeichnung 4711\n"},
      {"empty ENTITIES", dxf("")},
      {"circles only", dxf("0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n5\n")},
      {"a text and a point", dxf("0\nTEXT\n8\n0\n1\nHallo\n0\nPOINT\n10\n1\n20\n1\n")},
  };
  for (const auto& [what, body] : cases) {
    const http::Response res = call("POST", "/api/cadnc/dxf", body);
    EXPECT_EQ(res.status, 400) << what << ": " << res.body;
    // Comparing the whole body pins that the refusal object holds nothing but the error member.
    EXPECT_EQ(res.body, json({{"error", none}}).dump()) << what;
    expect_json_headers(res, what);
    // The turned-part route must word it identically. Only its error text is compared there, not
    // its status or headers.
    const http::Response turned = call("POST", "/drehteil/dxf", body);
    EXPECT_EQ(error_of(turned), none) << what << ": " << turned.body;
  }
  // One line is a drawing.
  EXPECT_EQ(call("POST", "/api/cadnc/dxf", dxf(dxf_line(0, 0, 0, 1))).status, 200);
}

// Arcs come as 15° chords, and the answer says how many and how far the chords lie from them.
TEST(NcAssistPages, DxfArcsComeAsChordsWithTheirDistance) {
  const auto arc = [](double a0, double a1) { return dxf_arc(0, 0, 20, a0, a1); };
  // The two semicircles of R20 each sweep 180°, or 12 chords of 15°, so 24 entities come back.
  const http::Response res = call("POST", "/api/cadnc/dxf", dxf(arc(0, 180) + arc(180, 360)));
  ASSERT_EQ(res.status, 200) << res.body;
  const json boss = body_of(res);
  EXPECT_EQ(boss["entities"].size(), 24u);
  EXPECT_EQ(boss["entities"][0]["x2"], 19.3185);  // 20·cos 15°, rounded
  // The chord distance is the sagitta r·(1−cos 7.5°) = 20·(1−0.99144) ≈ 0.171 mm. "2 Bögen" counts
  // the DXF arcs, not the chords.
  EXPECT_EQ(boss["warnings"], json::array({"2 Bögen als Sehnen übernommen: bis 0.171 mm vom Bogen — für genauere Bögen "
                                           "beim DXF-Export in kürzere Linien zerlegen."}));
  // The same German text whatever the page's language.
  EXPECT_EQ(call("POST", "/api/cadnc/dxf?lang=en", dxf(arc(0, 180) + arc(180, 360))).body, res.body);
}

// Beside the lines of its picture the answer gives the drawing as drawn, arcs as arcs, for the
// program: a D-hole whose half circle is one ARC of R30 is written for a Ø20 cutter with that arc,
// and the notice about chords is left out for it.
TEST(NcAssistPages, DxfArcsReachTheWriterAsArcs) {
  // The ARC runs counter-clockwise from (30,0) over the top to (-30,0), and the LINE closes the
  // hole back along the x axis. 12 chords and the one line make 13 picture entities, while the
  // contour keeps the arc whole.
  const std::string d_hole = dxf("0\nARC\n8\n0\n10\n0\n20\n0\n40\n30\n50\n0\n51\n180\n" + dxf_line(-30, 0, 30, 0));
  const http::Response res = call("POST", "/api/cadnc/dxf", d_hole);
  ASSERT_EQ(res.status, 200) << res.body;
  const json answer = body_of(res);
  EXPECT_EQ(answer["entities"].size(), 13u);
  EXPECT_EQ(answer["contour"].dump(),
            R"([{"type":"arc","x1":30.0,"y1":0.0,"x2":-30.0,"y2":0.0,"cx":0.0,"cy":0.0,"cw":false},)"
            R"({"type":"line","x1":-30.0,"y1":0.0,"x2":30.0,"y2":0.0}])");
  // The chord notice is still given for the picture, but contour_warnings stays empty, because the
  // contour holds the true arc.
  EXPECT_EQ(answer["warnings"].size(), 1u);
  EXPECT_EQ(answer["contour_warnings"], json::array());

  // Params are sent as strings, as the page's form sends them.
  const auto job = [](const json& contour) {
    return json{{"contour", contour}, {"params", {{"tool_dia", "20"}, {"depth", "6"}, {"ap", "3"}, {"comp", "left"}}}};
  };
  const http::Response arcs = post("/api/cadnc/generate", job(answer["contour"]));
  ASSERT_EQ(arcs.status, 200) << arcs.body;
  const std::string code = body_of(arcs)["code"];
  EXPECT_NE(code.find("G3 X-30. Y0. I-30. J0."), std::string::npos) << code;
}

// A DXF's ARC always runs counter-clockwise, so an outline of ARCs alone gives no way of its own:
// it runs as an outline whose pieces run against each other, counter-clockwise, and clockwise
// inside another outline. A 60 × 40 pocket of LINEs with a Ø20 boss of two ARCs inside, and a lone
// Ø20 circle of two ARCs beside it: "left" (G41) cuts the pocket and the lone circle inside and
// the boss outside, "right" (G42) each the other way round, however the file lists them; the
// page's marks say the way the program runs.
TEST(NcAssistPages, DxfOutlinesOfArcsAloneAreCutOnTheChosenSide) {
  // The boss lists its arcs upper half first, and the lone circle lists them lower half first, so
  // the file order gives neither outline its way.
  const std::string boss = dxf_arc(30, 20, 10, 0, 180) + dxf_arc(30, 20, 10, 180, 360);
  const std::string lone = dxf_arc(100, 20, 10, 180, 360) + dxf_arc(100, 20, 10, 0, 180);
  const struct {
    const char* what;
    std::string drawing;
  } cases[] = {
      {"pocket, boss, circle",
       dxf_line(0, 0, 60, 0) + dxf_line(60, 0, 60, 40) + dxf_line(60, 40, 0, 40) + dxf_line(0, 40, 0, 0) + boss + lone},
      {"arcs first, two sides backwards",
       lone + boss + dxf_line(60, 0, 0, 0) + dxf_line(60, 0, 60, 40) + dxf_line(0, 40, 60, 40) + dxf_line(0, 40, 0, 0)},
  };
  // The outline a point lies nearest, and whether it lies inside it.
  const auto nearest = [](cadnc::Vec p) -> std::pair<std::string, bool> {
    // rect is the distance to the nearest of the rectangle's four sides, taken as full lines. A
    // point is given to whichever of the three outlines it lies closest to.
    const double rect = std::min({std::fabs(p.x), std::fabs(p.x - 60), std::fabs(p.y), std::fabs(p.y - 40)});
    const double boss = std::hypot(p.x - 30, p.y - 20), circle = std::hypot(p.x - 100, p.y - 20);
    if (std::fabs(boss - 10) < std::min(rect, std::fabs(circle - 10))) return {"boss", boss < 10};
    if (std::fabs(circle - 10) < rect) return {"circle", circle < 10};
    return {"pocket", p.x > 0 && p.x < 60 && p.y > 0 && p.y < 40};
  };
  const auto side = [&](cadnc::Vec p) {
    const auto [outline, inside] = nearest(p);
    return outline + (inside ? " inside" : " outside");
  };
  for (const auto& c : cases) {
    const http::Response res = call("POST", "/api/cadnc/dxf", dxf(c.drawing));
    ASSERT_EQ(res.status, 200) << c.what << ": " << res.body;
    const json contour = body_of(res)["contour"];
    // Four LINEs and four ARCs, kept as arcs, make eight pieces in both file orders.
    ASSERT_EQ(contour.size(), 8u) << c.what;
    for (const auto& [comp, sides] :
         {std::pair<std::string, std::set<std::string>>{"left", {"pocket inside", "boss outside", "circle inside"}},
          std::pair<std::string, std::set<std::string>>{"right", {"pocket outside", "boss inside", "circle outside"}}}) {
      const json params = {{"tool_dia", "6"}, {"depth", "3"}, {"comp", comp}};
      const http::Response written = post("/api/cadnc/generate", {{"contour", contour}, {"params", params}});
      ASSERT_EQ(written.status, 200) << c.what << ", " << comp << ": " << written.body;
      const std::string program = body_of(written)["code"];
      std::set<std::string> cut;
      // Only pieces strictly below z 0 count as cuts, and !(p.z < 0) also skips a NaN depth. With
      // a Ø6 tool the centre lies 3 mm off the wall, so each end of a cut falls clearly inside or
      // outside its outline. The set must equal the expected one exactly, so no cut may fall on
      // the wrong side of any outline.
      for (const cadnc::Piece& p : cadnc::replay(program, 3).path) {
        if (!(p.z < 0)) continue;
        cut.insert(side(p.a));
        cut.insert(side(p.b));
      }
      EXPECT_EQ(cut, sides) << c.what << ", " << comp << "\n" << program;
      // Marked as the program runs them: the pocket and the lone circle counter-clockwise, the boss
      // clockwise.
      const json marks = body_of(post("/api/cadnc/outlines", {{"contour", contour}, {"params", params}}))["outlines"];
      std::map<std::string, std::string> ways;
      // Each mark is keyed by the outline its point lies nearest. The map must hold exactly the
      // three outlines with their ways, whichever comp is used.
      for (const auto& m : marks) ways[nearest({m["x"].get<double>(), m["y"].get<double>()}).first] = m["way"];
      EXPECT_EQ(ways, (std::map<std::string, std::string>{{"pocket", "ccw"}, {"boss", "cw"}, {"circle", "ccw"}}))
          << c.what << ", " << comp << ": " << marks.dump();
    }
  }
}

// Inside an outline the file gives a way, an outline of ARCs alone runs against it: a 60 × 40 plate
// of LINEs drawn clockwise, cut round its outside with "left" (G41), keeps its Ø20 hole a hole
// (the tool inside it), not milled out to Ø32 round the tool's outside.
TEST(NcAssistPages, DxfCircleInAPlateDrawnClockwiseStaysAHole) {
  // The plate runs up, right, down and left, which is clockwise, and encloses the Ø20 hole at
  // (30,20), drawn as two counter-clockwise ARCs.
  const std::string plate = dxf_line(0, 0, 0, 40) + dxf_line(0, 40, 60, 40) + dxf_line(60, 40, 60, 0) +
                            dxf_line(60, 0, 0, 0) + dxf_arc(30, 20, 10, 0, 180) + dxf_arc(30, 20, 10, 180, 360);
  const json contour = body_of(call("POST", "/api/cadnc/dxf", dxf(plate)))["contour"];
  const json params = {{"tool_dia", "6"}, {"depth", "3"}, {"comp", "left"}};
  const http::Response written = post("/api/cadnc/generate", {{"contour", contour}, {"params", params}});
  ASSERT_EQ(written.status, 200) << written.body;
  const std::string program = body_of(written)["code"];
  bool plate_outside = false, hole_inside = false;
  for (const cadnc::Piece& p : cadnc::replay(program, 3).path) {
    if (!(p.z < 0)) continue;
    for (const cadnc::Vec q : {p.a, p.b}) {
      const double hole = std::hypot(q.x - 30, q.y - 20);
      // With a tool radius of 3, a centre between R10 and R14 means the tool runs round the hole's
      // outside, near R13. The 1e-6 margin lets points on the circle itself through.
      EXPECT_FALSE(hole > 10 + 1e-6 && hole < 14) << "cuts round the hole's outside at X" << q.x << " Y" << q.y;
      hole_inside = hole_inside || hole < 10;
      plate_outside = plate_outside || q.x < 0 || q.x > 60 || q.y < 0 || q.y > 40;
    }
  }
  // Both must occur: some cut outside the plate, for the outer wall, and some inside the hole.
  EXPECT_TRUE(plate_outside && hole_inside) << program;
}

TEST(NcAssistPages, DxfBodyLimitIsTheLastAcceptedSize) {
  // The drawing padded with a comment group (999) up to the limit.
  const std::string drawing = dxf(dxf_line(0, 0, 10, 0));
  // 999 is the DXF comment group code. "999\n" takes 4 bytes and the closing "\n" one more, hence
  // the − 5, so the padded file is exactly CADNC_DXF_LIMIT bytes long and still yields its one
  // line.
  std::string at_limit = "999\n" + std::string(CADNC_DXF_LIMIT - drawing.size() - 5, 'x') + "\n" + drawing;
  ASSERT_EQ(at_limit.size(), CADNC_DXF_LIMIT);
  http::Response res = call("POST", "/api/cadnc/dxf", at_limit);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(body_of(res)["entities"].size(), 1u);

  // One byte over the limit is refused with 413, which still carries the JSON header set.
  res = call("POST", "/api/cadnc/dxf", at_limit + "\n");
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(error_of(res), "DXF größer als 5 MB.");
  expect_json_headers(res, "413");
}

TEST(NcAssistPages, DxfWithMoreLinesThanAnyProgramIsRefused) {
  std::string many;
  // The loop runs from 0 through CADNC_MAX_LINES inclusive, one line more than the limit. Each
  // LINE starts at a different y and has no layer group.
  for (std::size_t i = 0; i <= CADNC_MAX_LINES; ++i) many += "0\nLINE\n10\n0\n20\n" + std::to_string(i) + "\n11\n1\n21\n0\n";
  const http::Response res = call("POST", "/api/cadnc/dxf", dxf(many));
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(error_of(res), "DXF nicht lesbar: mehr als 100000 Linien — Zeichnung vereinfachen oder in Teilen laden.");
}

TEST(NcAssistPages, GeneratorWritesIsoForAnyJob) {
  const char* const bare = "%\nO1000 (WERKKALK)\nM30\n%";
  // An empty object, JSON null and an empty body all give the bare program. It is separated by
  // plain \n, unlike the CRLF of export.
  for (const std::string& body : {std::string("{}"), std::string("null"), std::string()}) {
    const http::Response res = call("POST", "/api/cadnc/generate", body);
    ASSERT_EQ(res.status, 200) << body;
    EXPECT_EQ(body_of(res)["code"], bare) << body;
    expect_json_headers(res, body);
  }
  // Feed and drill parameters are left out, so the pinned F500., F150 and R5. are the generator's
  // defaults. depth "2" as a string and ap 1 as a number are both read.
  const json job = {{"contour", {{{"type", "line"}, {"x1", 0}, {"y1", 0}, {"x2", 10}, {"y2", 0}}}},
                    {"drills", {{{"x", 5}, {"y", 5}}}},
                    {"params", {{"dialect", "heidenhain"}, {"depth", "2"}, {"ap", 1}}}};
  const std::string code = body_of(post("/api/cadnc/generate", job))["code"];
  EXPECT_EQ(code.rfind("%\nO1000 (WERKKALK)\n", 0), 0u) << code;
  EXPECT_NE(code.find("G1 X10. Y0. F500."), std::string::npos) << code;
  EXPECT_NE(code.find("G1 Z-2."), std::string::npos) << code;
  EXPECT_NE(code.find("G81 Z-2. R5. F150"), std::string::npos) << code;
  // The heidenhain dialect in params still gives an ISO program, with no BEGIN PGM.
  EXPECT_EQ(code.find("BEGIN PGM"), std::string::npos) << code;

  // A step-down far too small for the depth is refused before any line is written.
  json tiny = job;
  // At a depth of 2, a step-down of 0.0001 would mean 20000 passes, above the 10000 bound, so
  // nothing is written.
  tiny["params"]["ap"] = 0.0001;
  const http::Response refused = post("/api/cadnc/generate", tiny);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "Zu viele Zustelllagen (mehr als 10000) — Zustellung ap vergrößern.");
}

// The page's job as its script sends it (texts from the form): a 40×20 pocket drawn clockwise,
// milled with G42, and two holes. The program states its modes, enters the pocket on an arc
// tangent to its wall and passes the simulator's check without a warning.
TEST(NcAssistPages, GeneratedProgramPassesTheSimulatorCheck) {
  json contour = json::array();
  // (0,0)→(0,20)→(40,20)→(40,0) runs up, right and down: clockwise.
  const int corners[][2] = {{0, 0}, {0, 20}, {40, 20}, {40, 0}};
  for (int i = 0; i < 4; ++i) {
    const auto& a = corners[i];
    const auto& b = corners[(i + 1) % 4];
    contour.push_back({{"type", "line"}, {"x1", a[0]}, {"y1", a[1]}, {"x2", b[0]}, {"y2", b[1]}});
  }
  const json job = {{"contour", contour},
                    {"drills", {{{"x", 10}, {"y", 10}}, {{"x", 30}, {"y", 10}}}},
                    {"params", {{"tool_dia", "10"}, {"depth", "5"}, {"f", "500"}, {"s", "3000"}, {"comp", "right"},
                                {"drill_d", "6.8"}, {"drill_f", "150"}}}};
  const std::string code = body_of(post("/api/cadnc/generate", job))["code"];
  EXPECT_EQ(code.rfind("%\nO1000 (WERKKALK)\nG21 G90 G54 G17 G94\n", 0), 0u) << code;
  // The lead-in moves with G42 to (12.5,12.5), then takes a G2 arc with centre (20,12.5) and
  // radius 7.5 onto (20,20). That end lies on the top wall, tangent to it, and runs clockwise like
  // the pocket.
  EXPECT_NE(code.find("G1 G42 D1 X12.5 Y12.5 F500.\nG2 X20. Y20. I7.5 J0. F500.\n"), std::string::npos) << code;
  http::Headers h;
  h.add("Content-Type", "text/plain; charset=utf-8");
  // The lint request carries plain text and no Origin, as the simulator page sends it.
  http::Request lint = http::Request::make("POST", "/simulator/lint", h, code);
  const http::Response res = app().answer_copied(lint);
  ASSERT_EQ(res.status, 200);
  const json diags = body_of(res).at("diags");
  // Every diagnostic must be at info level: any warning or error fails the job.
  for (const auto& d : diags) EXPECT_EQ(d["level"], "info") << d.dump() << "\n" << code;
}

// Pockets and bores with room beside the cutter, as the page sends them, are written with G41
// and pass the simulator's check without a warning; a bore drawn as many short lines, as DXF
// exports of circles come, is written like the round one.
TEST(NcAssistPages, PocketsWithRoomBesideTheCutterAreWritten) {
  // square(a) runs counter-clockwise from the origin.
  const auto square = [](double a) {
    json c = json::array();
    const double p[][2] = {{0, 0}, {a, 0}, {a, a}, {0, a}};
    for (int i = 0; i < 4; ++i)
      c.push_back({{"type", "line"}, {"x1", p[i][0]}, {"y1", p[i][1]}, {"x2", p[(i + 1) % 4][0]}, {"y2", p[(i + 1) % 4][1]}});
    return c;
  };
  // With sides 0, a bore is one full-circle arc, starting and ending at (d/2,0). Otherwise it is a
  // polygon whose corners lie at d/2 / cos(π/sides), so every edge's midpoint touches the circle.
  // For 48 sides and d 40 that gives 20 / cos 3.75° ≈ 20.043.
  const auto bore = [](double d, int sides) {
    json c = json::array();
    if (sides == 0) return json::array({{{"type", "arc"}, {"x1", d / 2}, {"y1", 0}, {"x2", d / 2}, {"y2", 0}, {"cx", 0}, {"cy", 0}, {"cw", false}}});
    const double corner = d / 2 / std::cos(std::numbers::pi / sides);
    for (int i = 0; i < sides; ++i) {
      const double a = 2 * std::numbers::pi * i / sides, b = 2 * std::numbers::pi * (i + 1) / sides;
      c.push_back({{"type", "line"}, {"x1", corner * std::cos(a)}, {"y1", corner * std::sin(a)},
                   {"x2", corner * std::cos(b)}, {"y2", corner * std::sin(b)}});
    }
    return c;
  };
  // Each pocket leaves room beside its cutter: 34 for 16 and 40 for 20. The polygon bores are
  // tried with cutters of 2 and 10.
  const std::tuple<const char*, json, const char*> cases[] = {
      {"square 34", square(34), "16"}, {"bore 30", bore(30, 0), "16"}, {"square 40", square(40), "20"},
      {"bore 40", bore(40, 0), "20"},  {"bore 40 in 48 lines", bore(40, 48), "2"}, {"bore 40 in 48 lines", bore(40, 48), "10"},
      {"bore 40 in 64 lines", bore(40, 64), "2"}, {"bore 40 in 64 lines", bore(40, 64), "10"},
  };
  for (const auto& [name, contour, dia] : cases) {
    const json job = {{"contour", contour}, {"params", {{"tool_dia", dia}, {"depth", "5"}, {"comp", "left"}}}};
    const http::Response res = post("/api/cadnc/generate", job);
    ASSERT_EQ(res.status, 200) << name << " D" << dia << " " << res.body;
    const std::string code = body_of(res)["code"];
    EXPECT_NE(code.find("G1 G41 D1 "), std::string::npos) << name << " D" << dia;
    http::Headers h;
    h.add("Content-Type", "text/plain; charset=utf-8");
    http::Request lint = http::Request::make("POST", "/simulator/lint", h, code);
    const http::Response checked = app().answer_copied(lint);
    ASSERT_EQ(checked.status, 200);
    const json diags = body_of(checked).at("diags");
    for (const auto& d : diags) EXPECT_EQ(d["level"], "info") << name << " D" << dia << " " << d.dump();
  }
}

TEST(NcAssistPages, BadBodiesAnswerGermanErrorsNeverServerErrors) {
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* error;
  };
  // 2^64 no longer fits any 64-bit integer, so it must reach the 64-bit message rather than a
  // parse error.
  const std::string huge_number = "{\"code\": \"G0\", \"line\": 18446744073709551616}";
  // A 25 mm square pocket, counter-clockwise: a 20 mm cutter has too little room in it to turn
  // onto the wall with compensation.
  const std::string square25 =
      R"([{"type": "line", "x1": 0, "y1": 0, "x2": 25, "y2": 0}, {"type": "line", "x1": 25, "y1": 0, "x2": 25, "y2": 25},)"
      R"( {"type": "line", "x1": 25, "y1": 25, "x2": 0, "y2": 25}, {"type": "line", "x1": 0, "y1": 25, "x2": 0, "y2": 0}])";
  // The cases separate the failures. Bodies that do not parse, such as bare G code, truncated
  // JSON, the out-of-range 1e400 and the bytes FF FE, all get the JSON message. Parsed bodies that
  // are not objects get the object message. Arrays nested 100 deep, or 70 deep in generate, are
  // valid JSON yet refused as too deep. Wrong types name their field.
  const Case cases[] = {
      {"/api/nc/explain", "G0 X1", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/nc/explain", "{\"code\": \"G0\",", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/nc/explain", "{\"code\": \"G0\", \"line\": 1e400}", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/nc/explain", huge_number, 400, "Ungültiger Wert für line: die Zahl liegt außerhalb von 64 Bit."},
      {"/api/nc/explain", "[1, 2]", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/nc/explain", "\"G0 X1\"", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/nc/explain", "{\"code\": false}", 400, "Ungültiger Wert für code: ein Text wird erwartet."},
      {"/api/nc/explain", "{\"code\": \"G0\", \"control\": [\"Fanuc\"]}", 400, "Ungültiger Wert für control: ein Text wird erwartet."},
      {"/api/nc/export", "{\"code\": \"G0\", \"dialect\": [3]}", 400, "Ungültiger Wert für dialect: ein Text wird erwartet."},
      {"/api/nc/export", "{\"code\": \"G0\", \"name\": {}}", 400, "Ungültiger Wert für name: ein Text wird erwartet."},
      {"/api/nc/tools", "{\"code\": true}", 400, "Ungültiger Wert für code: ein Text wird erwartet."},
      {"/api/nc/tools", "42", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/nc/apply", "{\"line\": \"G1 X1\", \"edits\": {\"X\": [1]}}", 400, "Ungültiger Wert für X: ein Text wird erwartet."},
      {"/api/nc/apply", "\xff\xfe", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/nc/apply", "{\"edits\": {\"X\": " + std::string(100, '[') + std::string(100, ']') + "}}", 400,
       "Der Inhalt ist zu tief verschachtelt."},
      {"/api/cadnc/generate", "{\"contour\": [{\"type\": \"line\", \"x1\": " + std::string(70, '[') +
                                  std::string(70, ']') + "}]}", 400, "Der Inhalt ist zu tief verschachtelt."},
      {"/api/cadnc/generate", "[]", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/cadnc/generate", "{\"params\": 5}", 400, "Ungültiger Auftrag: params muss ein Objekt sein."},
      {"/api/cadnc/generate", "{\"contour\": {\"type\": \"line\"}}", 400,
       "Ungültiger Auftrag: contour muss eine Liste sein."},
      {"/api/cadnc/generate", "{\"contour\": [{\"type\": \"line\", \"x1\": 0, \"y1\": 0, \"y2\": 1}]}", 400,
       "Element 'line': Koordinate x2 fehlt oder ist ungültig — Geometrie neu zeichnen."},
      {"/api/cadnc/generate", "{\"params\": {\"f\": \"schnell\"}}", 400, "Parameter f='schnell' ist keine Zahl."},
      {"/api/cadnc/generate", "{\"contour\": " + square25 + ", \"params\": {\"tool_dia\": \"20\", \"comp\": \"left\"}}", 400,
       "Kontur ab Element 1 bei X0 Y0 zu eng für An- und Abfahren mit Radiuskorrektur: jeder Anfahrweg schneidet in "
       "die Kontur — Fräser bis Ø16.5 mm wählen."},
  };
  for (const Case& c : cases) {
    const http::Response res = call("POST", c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(error_of(res), c.error) << c.path << " " << c.body;
    expect_json_headers(res, c.body);
  }
  // A 64-bit-overflowing speed reaches the generator's checked conversion.
  const http::Response speed = call("POST", "/api/cadnc/generate",
                                    R"({"contour": [{"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 0}],)"
                                    R"( "params": {"s": 1e300}})");
  // Only a non-empty message is required for the overflowing speed, not its wording.
  EXPECT_EQ(speed.status, 400) << speed.body;
  EXPECT_FALSE(error_of(speed).empty());
}

TEST(NcAssistPages, JsonBodyLimitIsCheckedOnTheRawBytes) {
  // `{"code": "` is 10 bytes and `"}` is 2, hence the − 12. At exactly NC_JSON_LIMIT, the
  // whitespace-only code passes the size check and reaches the blank-program refusal.
  std::string at_limit = "{\"code\": \"" + std::string(NC_JSON_LIMIT - 12, ' ') + "\"}";
  ASSERT_EQ(at_limit.size(), NC_JSON_LIMIT);
  EXPECT_EQ(error_of(call("POST", "/api/nc/export", at_limit)), "Kein Programm-Text.");
  for (const char* path : {"/api/nc/export", "/api/nc/tools", "/api/nc/explain", "/api/nc/apply",
                           "/api/cadnc/generate"}) {
    // One trailing space is valid JSON whitespace that changes nothing once parsed. The 413 on
    // every route therefore shows the bytes are counted before parsing.
    const http::Response res = call("POST", path, at_limit + " ");
    EXPECT_EQ(res.status, 413) << path;
    EXPECT_EQ(error_of(res), "Anfrage größer als 10 MB.") << path;
    expect_json_headers(res, path);
  }
}

TEST(NcAssistPages, ForeignOriginsGetNoCorsGrant) {
  // Both a foreign host and the literal "null" origin are answered 200 with no-store, but no
  // allow-origin header is sent.
  for (const char* origin : {"http://evil.example", "null"}) {
    const http::Response res = call("POST", "/api/nc/tools", "{}", origin);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers.get("access-control-allow-origin"), nullptr) << origin;
    EXPECT_EQ(res.headers.value("cache-control"), "no-store");
  }
}

// A number no control takes is a 400 naming its field and bound, in German whatever the language.
TEST(NcAssistPages, GeneratorRefusesNumbersNoControlTakes) {
  const json line = {{"type", "line"}, {"x1", 0}, {"y1", 0}, {"x2", 40}, {"y2", 0}};
  // Each case hits one bound. Both 9999.99996 values round to 10000.0000 at four decimals and pass
  // the ±9999.9999 limit. Drills have no element type, so they are named '?'. The arc's centre
  // lies 1e6 below, and its counter-clockwise run from (0,0) to (10,0) sweeps the long way round
  // to X1000005. The lead-out of a line ending at 9999.9999 lands 7.5 further, at X10007.4999.
  const std::tuple<json, std::string> cases[] = {
      {{{"contour", {line}}, {"params", {{"tool_dia", "-6"}}}}, "Fräser-Ø muss > 0 sein."},
      {{{"contour", {line}}, {"params", {{"f", 1e308}}}},
       "Vorschub F 1e+308 mm/min braucht mehr als 8 Ziffern — höchstens 8 Ziffern je NC-Wort (z. B. 99999.999)."},
      {{{"drills", {{{"x", 1e308}, {"y", 0}}}}},
       "Element '?': Koordinate x=1e+308 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {{{"contour", {{{"type", "line"}, {"x1", 1}, {"y1", 1}, {"x2", 1}, {"y2", 1}}}}},
       "Kontur ohne Länge: jedes Element endet, wo es beginnt — nichts zu fräsen; Geometrie neu zeichnen."},
      {{{"drills", {{{"x", 9999.99996}, {"y", 0}}}}},
       "Element '?': Koordinate x=9999.99996 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort)."},
      {{{"contour", {line}}, {"params", {{"depth", "9999.99996"}}}},
       "Frästiefe 9999.99996 mm ist zu groß — höchstens 9999.9999 mm (8 Ziffern je NC-Wort)."},
      {{{"contour", {{{"type", "arc"}, {"x1", 0}, {"y1", 0}, {"x2", 10}, {"y2", 0}, {"cx", 5}, {"cy", -1e6}}}}},
       "Element 1 bei X0 Y0: Bogen reicht bis X1000005 Y-1000000 — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort); "
       "Mittelpunkt oder Drehsinn prüfen."},
      {{{"contour", {{{"type", "line"}, {"x1", 9900}, {"y1", 0}, {"x2", 9999.9999}, {"y2", 0}}}}, {"params", {{"comp", "left"}}}},
       "Anfahr- oder Abfahrweg bei X10007.4999 Y7.5 liegt außerhalb ±9999.9999 mm (8 Ziffern je NC-Wort) — Kontur weiter "
       "innen zeichnen."},
  };
  for (const auto& [job, message] : cases) {
    // The same German message must come with and without lang=en.
    for (const char* target : {"/api/cadnc/generate", "/api/cadnc/generate?lang=en"}) {
      const http::Response res = post(target, job);
      EXPECT_EQ(res.status, 400) << job.dump();
      EXPECT_EQ(error_of(res), message) << job.dump();
    }
  }
}

// The page marks where the program enters each outline and which way it runs it: with
// compensation as the writer chains and plans the pieces, a closed outline of pieces running
// against each other counter-clockwise from where its leads fit, its island clockwise; without,
// as drawn.
TEST(NcAssistPages, OutlinesSayWhereEachStartsAndWhichWayItRuns) {
  const auto L = [](double x1, double y1, double x2, double y2) {
    return json{{"type", "line"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
  };
  // A 60 × 40 rectangle with its 1st and 3rd sides backwards, and an island with its 2nd and 4th.
  const json contour = {L(60, 0, 0, 0),    L(60, 0, 60, 40),  L(0, 40, 60, 40),  L(0, 40, 0, 0),
                        L(20, 15, 40, 15), L(40, 25, 40, 15), L(40, 25, 20, 25), L(20, 15, 20, 25)};
  const http::Response res = post("/api/cadnc/outlines", {{"contour", contour}, {"params", {{"comp", "left"}}}});
  ASSERT_EQ(res.status, 200) << res.body;
  expect_json_headers(res, "outlines");
  // One mark is given per closed outline. The rectangle is entered at element 2, at its midpoint
  // (60,20), running up counter-clockwise. The island is entered at element 8's start (20,15),
  // running up its left side, which is clockwise.
  EXPECT_EQ(body_of(res)["outlines"].dump(),
            R"([{"element":2,"x":60.0,"y":20.0,"way":"ccw","dx":0.0,"dy":1.0},)"
            R"({"element":8,"x":20.0,"y":15.0,"way":"cw","dx":0.0,"dy":1.0}])");
  // Without compensation the program runs the pieces as listed: each a way of its own.
  const json none = body_of(post("/api/cadnc/outlines", {{"contour", contour}}))["outlines"];
  ASSERT_EQ(none.size(), 8u) << none.dump();
  // Without compensation each of the eight pieces is its own open outline, marked at its drawn
  // start, with its drawn direction (-1,0).
  EXPECT_EQ(none[0].dump(), R"({"element":1,"x":60.0,"y":0.0,"way":"open","dx":-1.0,"dy":0.0})");
  // An unreadable contour is refused as the generator refuses it; an empty one has no outlines.
  const http::Response bad = post("/api/cadnc/outlines", {{"contour", {L(0, 0, 2e4, 0)}}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(error_of(bad), "Element 'line': Koordinate x2=20000 ist zu groß — höchstens ±9999.9999 mm (8 Ziffern je NC-Wort).");
  EXPECT_EQ(body_of(post("/api/cadnc/outlines", json::object()))["outlines"].dump(), "[]");
}
