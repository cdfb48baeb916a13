// The geometry, hole, thread, fit and measuring pages through the whole application: worked
// examples, which inputs count, the echoed form, inch input on the expansion page, and bad input
// that must never become anything but a page (status 200) with or without a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "http/message.hpp"
#include "web/page_probe.hpp"

using namespace werkkalk;

namespace {

using page_probe::cell;
using page_probe::get;

// The value of the form field `name`: an input's value, a select's selected option, a
// textarea's text; "<none>" when the page has no such field.
std::string field(const std::string& body, const std::string& name) {
  // The closing quote in the mark keeps a short name such as "nom" from matching name="nominal";
  // only the first field with that name on the page is read.
  const std::string mark = "name=\"" + name + "\"";
  const auto at = body.find(mark);
  if (at == std::string::npos) return "<none>";
  // The nearest '<' before the attribute is taken as the start of the field's own tag, so the tag
  // kind decides which of the three ways below reads the value.
  const auto tag = body.rfind('<', at);
  // For a select, the chosen option is the one whose value quote is followed directly by "
  // selected>". A marker found after this select's closing tag belongs to a later select and is
  // not used.
  if (body.compare(tag, 7, "<select") == 0) {
    const auto end = body.find("</select>", at);
    const auto sel = body.find("\" selected>", at);
    if (sel == std::string::npos || sel > end) return "<no choice>";
    // Searching backward from the marker finds the value of that same option; for example, <option
    // value="47" selected> gives "47", with the 7 characters of value=" skipped.
    const auto v = body.rfind("value=\"", sel);
    return body.substr(v + 7, sel - v - 7);
  }
  // A textarea's text is everything between the end of its opening tag and </textarea>, returned
  // unescaped as it stands in the body.
  if (body.compare(tag, 9, "<textarea") == 0) {
    const auto start = body.find('>', at) + 1;
    return body.substr(start, body.find("</textarea>", start) - start);
  }
  const auto v = body.find("value=\"", at);
  const auto end = body.find('>', at);
  if (v == std::string::npos || v > end) return "<none>";
  // The value runs to the next double quote, so this relies on quotes inside echoed values being
  // escaped by the page.
  return body.substr(v + 7, body.find('"', v + 7) - v - 7);
}

// Returns the raw body text of the error element up to its first tag, still HTML-escaped; that is
// why expected messages are written with &gt; and &#39;. A page without the element gives "", the
// same as no message.
std::string error_text(const std::string& body) {
  const std::string mark = "id=\"error\">";
  const auto at = body.find(mark);
  if (at == std::string::npos) return "";
  const auto start = at + mark.size();
  return body.substr(start, body.find('<', start) - start);
}

// has_drawing requires the svg to follow the container's '>' directly, so an empty drawing
// container does not count as a drawing.
bool has(const std::string& body, const std::string& s) { return body.find(s) != std::string::npos; }
bool has_result(const std::string& body) { return has(body, "id=\"result\""); }
bool has_drawing(const std::string& body) { return has(body, "id=\"drawing\"><svg"); }

using Cells = std::vector<std::pair<const char*, const char*>>;

// One request and what its page must show. The message is always compared, so "" requires that no
// error text is shown.
struct Case {
  const char* target;
  Cells cells;             // data-key → shown text ("<none>": not shown)
  const char* message;     // "" for none
  // Left empty, no form field of the page is checked.
  Cells form = {};         // form field → echoed text
};

// The ASSERT returns from run at the first non-200 page and skips the remaining cases. The calling
// test goes on, but the failure is still recorded.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(error_text(res.body), c.message) << c.target;
    for (const auto& [key, text] : c.cells) EXPECT_EQ(cell(res.body, key), text) << c.target << " " << key;
    for (const auto& [name, text] : c.form) EXPECT_EQ(field(res.body, name), text) << c.target << " field " << name;
  }
}

}  // namespace

// The expected numbers follow from the inputs. Tap drill 8.539 = 10 − 0.75·1.299·1.5 and minor
// 8.376 = 10 − 1.0825·1.5. True position 0.1 = 2·√(0.03²+0.04²), bonus 10.05 − 10 = 0.05, allowed
// 0.1 + 0.05. C axis 229.183 = 100/(π·50)·360. Sine bar 50 = 100·sin 30°. Countersink depth 5 =
// (20−10)/2 at 45° per side. Ball 6.0711 = 5/sin 45° − 6 + 5.
TEST(GeometryPages, WorkedExamples) {
  // The first two cases set no pct, or set 0, yet show 75 %. The form still echoes what was sent,
  // "75" and "0", while the cell shows the value used.
  run({
      // 75 % thread engagement when pct is missing or 0.
      {"/kernloch?major=10&pitch=1.5", {{"tap_drill_cutting", "8.539 mm"}, {"minor_diameter", "8.376 mm"}, {"thread_pct", "75.0 %"}}, "", {{"pct", "75"}}},
      {"/kernloch?major=10&pitch=1.5&pct=0", {{"thread_pct", "75.0 %"}}, "", {{"pct", "0"}}},
      {"/kernloch?major=10&pitch=1.5&pct=65", {{"thread_pct", "65.0 %"}}, ""},
      {"/kernloch?major=-10&pitch=1.5", {}, "Außendurchmesser und Steigung müssen &gt; 0 sein"},
      // Bonus tolerance only with both sizes.
      {"/position?dx=0.03&dy=0.04&tol=0.1&actual=10.05", {{"true_position", "0.1 mm"}, {"bonus", "0.0 mm"}}, ""},
      {"/position?dx=0.03&dy=0.04&tol=0.1&actual=10.05&mmc=10", {{"bonus", "0.05 mm"}, {"allowed_tol", "0.15 mm"}}, ""},
      {"/position?dx=0&dy=0&tol=0", {{"within_tolerance", "ja"}}, "", {{"feature", "internal"}}},
      {"/position?dx=0.1&dy=0&tol=0.1&actual=10&mmc=10&feature=egal", {}, "feature muss &#39;internal&#39; oder &#39;external&#39; sein"},
      // An unknown gauge block set is the 112 set, and the form says so.
      {"/endmass?target=41.125&set=999", {{"total", "41.125 mm"}, {"exact", "ja"}}, "", {{"set", "112"}}},
      {"/endmass?target=10&set=47", {{"set_label", "47-teiliger Satz (Basis)"}}, "", {{"set", "47"}}},
      {"/endmass?target=5000", {}, "Zielhöhe höchstens 2000 mm"},
      {"/caxis?linear=100&diameter=50", {{"dpm_grad_min", "229.183 °/min"}}, ""},
      {"/caxis?mode=to_linear&dpm=229.183&diameter=50", {{"linear_mm_min", "100.0 mm/min"}}, ""},
      {"/caxis?mode=to_linear&linear=100&diameter=50", {{"linear_mm_min", "<none>"}}, ""},
      {"/messen?mode=sine&length=100&angle=30", {{"height", "50.0 mm"}}, ""},
      {"/messen?mode=senkung&cs_angle=90&d_top=20&d_bottom=10", {{"depth", "5.0 mm"}}, ""},
      {"/messen?mode=kugel&ball=10&cs_angle=90&cs_dia=12", {{"height_over_face", "6.0711 mm"}}, ""},
      {"/messen?mode=kugel&ball=20&cs_angle=90&cs_dia=12", {}, "Kugel zu groß für diesen Senkdurchmesser"},
  });
}

// /geometrie: a present value counts (0 too) and the count must be exact; /dreieck: only given
// values count (0 dropped) and at least n reach the solver, which refuses a surplus.
TEST(GeometryPages, CountingRules) {
  // With key left null, only the presence of the result, the drawing and the message is checked,
  // not a shown value.
  struct Count {
    const char* target;
    bool result;
    const char* message;
    const char* key = nullptr;
    const char* shown = nullptr;
  };
  // For /geometrie a right triangle takes exactly two values and a general one exactly three, and
  // a polygon takes n and one size. A surplus there gives neither a result nor a message, while
  // /dreieck names the required count.
  const Count cases[] = {
      {"/geometrie?mode=triangle&a=3&b=4", true, "", "c", "5.0 mm"},
      {"/geometrie?a=3&b=4", true, "", "c", "5.0 mm"},
      {"/geometrie?mode=triangle&a=3&b=4&c=5", false, ""},
      {"/geometrie?mode=triangle&a=0&b=4", false, "a muss &gt; 0 sein"},
      {"/geometrie?mode=triangle&a=3", false, ""},
      {"/geometrie?mode=general&a=3&b=4&c=5", true, "", "gamma_deg", "90.0 °"},
      {"/geometrie?mode=general&a=3&b=4&c=5&alpha=30", false, ""},
      {"/geometrie?mode=general&a=3&b=4&gamma=0", false, "Winkel γ muss zwischen 0° und 180° liegen"},
      {"/geometrie?mode=segment&radius=50&chord=60", true, "", "height", "10.0 mm"},
      {"/geometrie?mode=segment&radius=50&chord=60&height=10", false, ""},
      {"/geometrie?mode=polygon&n=6&sw=24", true, "", "across_flats", "24.0 mm"},
      {"/geometrie?mode=polygon&n=6&sw=24&side=10", false, ""},
      {"/geometrie?mode=polygon&n=0&sw=24", false, ""},
      {"/geometrie?mode=polygon&n=2&sw=24", false, "Eckenzahl n muss ≥ 3 sein"},
      {"/geometrie?mode=polygon&n=6&sw=0", false, "Schlüsselweite muss &gt; 0 sein"},
      {"/geometrie?mode=xyz&a=3&b=4", false, ""},
      {"/dreieck?a=3&b=4", true, "", "c", "5.0 mm"},
      {"/dreieck?mode=xyz&a=3&b=4", true, "", "c", "5.0 mm"},
      {"/dreieck?a=3&b=4&c=0&alpha=0", true, "", "c", "5.0 mm"},
      {"/dreieck?a=3&b=4&beta=80", true, "", "c", "5.0 mm"},
      {"/dreieck?a=3&alpha=30", true, "", "alpha_deg", "30.0 °"},
      {"/dreieck?a=3&b=4&c=5", false, "Genau zwei Werte angeben"},
      {"/dreieck?a=3&b=0", false, ""},
      {"/dreieck?mode=general&a=3&b=4&c=5", true, "", "gamma_deg", "90.0 °"},
      {"/dreieck?mode=general&a=3&b=4&c=5&alpha=30", false, "Genau drei Werte angeben (Seiten und/oder Winkel)"},
      {"/dreieck?mode=general&a=3&b=4&c=0", false, ""},
      {"/dreieck?mode=general&a=3&b=4&alpha=30", false, "SSA-Konstellation nicht eindeutig — Zwischenwinkel angeben"},
  };
  // Result and drawing must come and go together: each case expects the solved drawing exactly
  // when a result is shown.
  for (const Count& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(has_result(res.body), c.result) << c.target;
    EXPECT_EQ(has_drawing(res.body), c.result) << c.target;
    EXPECT_EQ(error_text(res.body), c.message) << c.target;
    // The 3-4-5 cases check the solved value: c = √(3²+4²) = 5, and with sides 3, 4, 5 the angle γ
    // opposite c is 90°.
    if (c.key) {
      EXPECT_EQ(cell(res.body, c.key), c.shown) << c.target;
    }
  }
}

// With no values, the polygon form starts with n = 6 and an empty (but present) sw value.
TEST(GeometryPages, GeometryFormAndLabelledDrawings) {
  const http::Response first = get("/geometrie?mode=polygon");
  EXPECT_EQ(field(first.body, "n"), "6");
  EXPECT_EQ(field(first.body, "sw"), "");
  // The labelled drawing of each mode; none for a mode outside the four.
  EXPECT_TRUE(has(first.body, "id=\"schema\"><svg"));
  // Each of the other three known modes shows its labelled schema drawing even without values.
  for (const char* mode : {"triangle", "general", "segment"})
    EXPECT_TRUE(has(get(std::string("/geometrie?mode=") + mode).body, "id=\"schema\"><svg")) << mode;
  // An unknown mode gets neither the schema nor a solved drawing.
  const http::Response odd = get("/geometrie?mode=xyz&a=3&b=4");
  EXPECT_FALSE(has(odd.body, "id=\"schema\""));
  EXPECT_FALSE(has_drawing(odd.body));
  // The right triangle drawing carries the solved sides.
  const http::Response tri = get("/geometrie?mode=triangle&a=30&b=40");
  // Sides 30 and 40 solve to a hypotenuse of 50. Any "50" after the drawing's start passes, so
  // this shows the value is carried without checking where it sits.
  const auto at = tri.body.find("id=\"drawing\"><svg");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(tri.body.find("50", at), std::string::npos);
}

// With 6 holes on diameter 100 and start 0, hole 1 lies at angle 0, X 50, Y 0, and hole 4 at 180°,
// X −50. The table ignores x_origin=10, and the DXF link carries no origin, with its separators
// escaped as &amp;.
TEST(GeometryPages, HolePatternPage) {
  // Holes about X0 Y0 whatever the echoed origin says.
  const http::Response circle = get("/lochkreis?count=6&diameter=100&x_origin=10");
  ASSERT_EQ(circle.status, 200);
  // Origins are echoed as sent, and a missing y_origin shows as 0.
  EXPECT_EQ(field(circle.body, "x_origin"), "10");
  EXPECT_EQ(field(circle.body, "y_origin"), "0");
  EXPECT_TRUE(has(circle.body, "<h2>Bohrbild (6 Bohrungen)</h2>"));
  EXPECT_TRUE(has(circle.body, "<td>1</td><td>0.0</td><td>50.0</td><td>0.0</td>"));
  EXPECT_TRUE(has(circle.body, "<td>4</td><td>180.0</td><td>-50.0</td>"));
  EXPECT_TRUE(has_drawing(circle.body));
  EXPECT_TRUE(has(circle.body, "href=\"/lochkreis.dxf?mode=circle&amp;diameter=100&amp;count=6&amp;start=0\""));

  // A 3×2 grid has 6 holes. The last row of the table reads: hole 6, column 3, row 2, at X
  // (3−1)·10 = 20 and Y (2−1)·20 = 20.
  const http::Response grid = get("/lochkreis?mode=grid&nx=3&ny=2&dx=10&dy=20");
  EXPECT_TRUE(has(grid.body, "<h2>Bohrbild (6 Bohrungen)</h2>"));
  EXPECT_TRUE(has(grid.body, "<td>6</td><td>3</td><td>2</td><td>20.0</td><td>20.0</td>"));
  // Grid without a pitch: no pattern, no message, the grid's labelled drawing.
  const http::Response partial = get("/lochkreis?mode=grid&nx=3&ny=2&dy=20");
  EXPECT_FALSE(has(partial.body, "Bohrbild"));
  EXPECT_EQ(error_text(partial.body), "");
  EXPECT_FALSE(has_drawing(partial.body));
  EXPECT_TRUE(has(partial.body, "id=\"schema\"><svg"));
  // The schema sits at a different offset in the grid page than in the circle page, a loose sign
  // that the two pages differ there.
  EXPECT_NE(partial.body.find("id=\"schema\"><svg"), circle.body.find("id=\"schema\"><svg"));

  // 100·51 = 5100 holes exceed the 5000 limit, and the message repeats the count asked for. An
  // unknown mode such as spiral yields only the page, with no message.
  run({
      {"/lochkreis?mode=grid&nx=100&ny=51&dx=1&dy=1", {},
       "Höchstens 5000 Löcher pro Muster (angefragt: 5100). Zahlen prüfen oder das Muster in Teilmuster zerlegen."},
      {"/lochkreis?count=-3&diameter=100", {}, "Anzahl muss &gt; 0 sein"},
      {"/lochkreis?count=3&diameter=-100", {}, "Lochkreis-Durchmesser muss &gt; 0 sein"},
      {"/lochkreis?mode=spiral&count=3&diameter=100", {}, ""},
  });
}

// Over wires for d2 9.026, P 1.5 and wire 0.866 at 60°: 9.026 − 0.75·cot 30° + 0.866·(1 + 1/sin
// 30°) = 9.026 − 1.299 + 2.598 = 10.325. "59%2C9" reads as 59.9 with a decimal comma and is echoed
// as 59. Missing, 0 and "abc" all fall back to 60, and −0.5 is echoed as 0.
TEST(GeometryPages, ThreeWireAngleEcho) {
  // The angle used, shown cut toward zero; 60 when missing, unreadable or 0.
  run({
      {"/draht?d2=9.026&pitch=1.5&wire=0.866&angle=29.5", {{"profile_angle_deg", "29.5 °"}}, "", {{"angle", "29"}}},
      {"/draht?d2=9.026&pitch=1.5&wire=0.866", {{"profile_angle_deg", "60.0 °"}, {"measure_over_wires", "10.325 mm"}}, "",
       {{"angle", "60"}}},
      {"/draht?d2=9.026&pitch=1.5&wire=0.866&angle=0", {{"profile_angle_deg", "60.0 °"}}, "", {{"angle", "60"}}},
      {"/draht?d2=9.026&pitch=1.5&wire=0.866&angle=abc", {{"profile_angle_deg", "60.0 °"}}, "", {{"angle", "60"}}},
      {"/draht?d2=9.026&pitch=1.5&wire=0.866&angle=59%2C9", {{"profile_angle_deg", "59.9 °"}}, "", {{"angle", "59"}}},
      {"/draht?pitch=1.5&wire=0.866&angle=-0.5", {}, "", {{"angle", "0"}}},
      {"/draht?mode=d2&m=10.325&pitch=1.5&wire=0.866", {{"pitch_diameter", "9.026 mm"}}, "", {{"m", "10.325"}}},
      // Each mode reads only its own measure.
      {"/draht?mode=d2&d2=9.026&pitch=1.5&wire=0.866", {{"pitch_diameter", "<none>"}}, ""},
      {"/draht?d2=-9&pitch=1.5&wire=0.866", {}, "Flanken-Ø, Steigung und Draht-Ø müssen &gt; 0 sein"},
  });
}

// The first case reads "30,01; 30,02 30.03" as three values with mean 30.02 and sample deviation
// 0.01. Cpu = (30.05 − 30.02)/(3·0.01) = 1.0, and with no lower limit Cp and Cpl show a dash. A
// trailing comma adds no value, and unreadable tokens are dropped from n.
TEST(GeometryPages, ProcessCapabilityParsingAndMessage) {
  // Asked for whenever the nominal or both deviations are missing, even if every value is
  // unreadable. nom=0 counts as given.
  const char* const ASK = "Bitte Nennmaß und mindestens ein Abmaß (oben/unten) angeben.";
  run({
      // Decimal commas, semicolons and blanks; upper limit only: no Cp, Cpk from the upper side.
      {"/spc?nom=30&es=0.05&values=30%2C01%3B+30%2C02+30.03",
       {{"n", "3"}, {"limits", "30.05 / — mm"}, {"cp", "—"}, {"cpk", "1.0"}, {"cpu_cpl", "1.0 / —"}}, ""},
      {"/spc?nom=30&ei=-0.05&values=30%2C01%2C+29%2C99%2C", {{"n", "2"}, {"limits", "— / 29.95 mm"}}, ""},
      {"/spc?nom=30&es=0.05&ei=-0.05&values=30+30.01+abc+29.99", {{"n", "3"}, {"out_of_spec", "0"}}, ""},
      {"/spc?nom=0&es=0.1&values=0.01+0.02", {{"n", "2"}, {"limits", "0.1 / — mm"}}, ""},
      {"/spc?values=30.1+30.2", {}, ASK},
      {"/spc?nom=30&values=30.1+30.2", {}, ASK},
      {"/spc?es=0.1&ei=-0.1&values=30.1+30.2", {}, ASK},
      {"/spc?nom=30&values=abc", {}, ASK},
      {"/spc?values=+++", {}, ""},
      {"/spc?nom=30&es=0.1&values=30.01", {}, "Mindestens 2 Messwerte nötig."},
      {"/spc?nom=30&es=0.1&values=abc+xyz", {}, ""},
      {"/spc?nom=30&es=0.1", {}, ""},
  });
  // The values come back as typed; ten histogram bars.
  const http::Response res = get("/spc?nom=10&es=0.5&ei=-0.5&values=9.6+9.8+10+10.1+10.3+10.4");
  // The values field echoes the text as typed, not the parsed numbers.
  EXPECT_EQ(field(res.body, "values"), "9.6 9.8 10 10.1 10.3 10.4");
  // Bars are counted from the histogram element to the end of the body, so a bar class appearing
  // later on the page would count as well.
  const auto at = res.body.find("id=\"histogram\"");
  ASSERT_NE(at, std::string::npos);
  std::size_t bars = 0;
  for (auto p = res.body.find("class=\"bar\"", at); p != std::string::npos; p = res.body.find("class=\"bar\"", p + 1)) ++bars;
  EXPECT_EQ(bars, 10u);
}

// The fit code fills the four form parts only when it parses as a letter group, grade, letter
// group and grade, with the hole letters in upper case and the shaft letters in lower case.
// Otherwise the sent parts or their defaults H7/g6 remain.
TEST(GeometryPages, FitCodesAndNominalAlias) {
  // Each case checks the echo of the four form parts, the fit cell and the message.
  struct Fit {
    const char* query;
    const char* hole;
    const char* hole_it;
    const char* shaft;
    const char* shaft_it;
    const char* shown;  // the fit cell, "<none>" without a result
    const char* message;
  };
  const Fit cases[] = {
      {"nom=40&fit=H7g6", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=+JS7h6+", "JS", "7", "h", "6", "JS7/h6", ""},
      {"nominal=40&fit=F8h7&hole=D&hole_it=9", "F", "8", "h", "7", "F8/h7", ""},
      // Not a fit code: the four parts stay as sent (or their defaults).
      {"nominal=40&fit=H7G6", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=h7g6&hole=F&hole_it=8", "F", "8", "g", "6", "F8/g6", ""},
      {"nominal=40&fit=H7g", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=H7g6x", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=7g6", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=H+7g6", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=40&fit=%EF%BC%A87g6", "H", "7", "g", "6", "H7/g6", ""},  // full-width Ｈ
      {"nominal=40&fit=", "H", "7", "g", "6", "H7/g6", ""},
      // A well-formed code with grades the tables lack reaches the calculator.
      {"nominal=40&fit=H77g6", "H", "77", "g", "6", "<none>", "Grad muss IT1..IT16 sein"},
      {"nominal=40&fit=Z7g6", "Z", "7", "g", "6", "<none>", "Bohrungslage &#39;Z&#39; in v1 nicht abgedeckt"},
      // Grade 0 or unreadable means the default; the form shows what was sent.
      {"nominal=40&hole_it=0&shaft_it=abc", "H", "0", "g", "abc", "H7/g6", ""},
      // nominal wins over nom; nom stands in for a missing or empty nominal.
      {"nominal=50&nom=40&fit=H7g6", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=&nom=40", "H", "7", "g", "6", "H7/g6", ""},
      {"nominal=600", "H", "7", "g", "6", "<none>", "Nur Nennmaße bis 500 mm"},
      {"nominal=0&fit=H7g6", "H", "7", "g", "6", "<none>", ""},
  };
  // Requests are built on /passungen, so each query only needs the parameters.
  for (const Fit& c : cases) {
    const std::string target = std::string("/passungen?") + c.query;
    const http::Response res = get(target);
    ASSERT_EQ(res.status, 200) << target;
    EXPECT_EQ(field(res.body, "hole"), c.hole) << target;
    EXPECT_EQ(field(res.body, "hole_it"), c.hole_it) << target;
    EXPECT_EQ(field(res.body, "shaft"), c.shaft) << target;
    EXPECT_EQ(field(res.body, "shaft_it"), c.shaft_it) << target;
    EXPECT_EQ(cell(res.body, "fit"), c.shown) << target;
    EXPECT_EQ(error_text(res.body), c.message) << target;
    // A solved drawing is expected exactly when a fit cell is shown.
    EXPECT_EQ(has_drawing(res.body), std::string(c.shown) != "<none>") << target;
  }
  // H7/g6 at 40: hole +25/0 µm gives 40.025/40.0, and shaft −9/−25 µm gives 39.991/39.975. Max
  // clearance is 40.025 − 39.975 = 50 µm and min clearance 40.0 − 39.991 = 9 µm. h6 spans 0/−16
  // µm, and js7 is ±12.5 µm, giving 40 − 0.0125 = 39.9875. Grade 0 for H falls back to 7, giving
  // +25, while the label keeps H0.
  run({
      {"/passungen?nom=40&fit=H7g6", {{"hole_limits", "40.025 / 40.0 mm"}, {"shaft_limits", "39.991 / 39.975 mm"},
                                      {"max_clearance", "50 µm"}, {"min_clearance", "9 µm"}, {"kind", "Spielpassung"}},
       "", {{"nominal", "40"}}},
      {"/passungen?nominal=50&nom=40", {{"hole_limits", "50.025 / 50.0 mm"}}, "", {{"nominal", "50"}}},
      {"/passungen?mode=single&letter=h&grade=6&kind=shaft&nominal=40",
       {{"label", "h6"}, {"upper", "0 µm"}, {"lower", "-16 µm"}, {"max_mm", "40.0 mm"}, {"min_mm", "39.984 mm"}}, "",
       {{"letter", "h"}, {"grade", "6"}, {"kind", "shaft"}}},
      {"/passungen?mode=single&letter=H&grade=0&nominal=40", {{"label", "H0"}, {"upper", "25 µm"}}, ""},
      {"/passungen?mode=single&letter=js&grade=7&kind=shaft&nominal=40", {{"upper", "12.5 µm"}, {"min_mm", "39.9875 mm"}}, ""},
  });
}

// 1 1/4 in = 1.25·25.4 = 31.75 mm, and 7/16 = 0.4375 in = 11.1125 mm. 0.3 with a largest
// denominator of 16 gives 4.8/16, rounded to 5/16, and 1/3 with the default 64 gives 21.33/64,
// rounded to 21/64. A denominator of 0 is echoed but still yields a fraction.
TEST(GeometryPages, UnitsFractionsAndRounding) {
  run({
      {"/einheiten?category=fraction&value=1+1%2F4&denom=0",
       {{"result_decimal", "1.25 in"}, {"result_fraction", "1 1/4″"}, {"result_mm", "31.75 mm"}}, "", {{"denom", "0"}}},
      {"/einheiten?category=fraction&value=7%2F16", {{"result_decimal", "0.4375 in"}, {"result_fraction", "7/16″"},
                                                     {"result_mm", "11.1125 mm"}}, "", {{"denom", "64"}}},
      {"/einheiten?category=fraction&value=-1+1%2F4%22", {{"result_decimal", "-1.25 in"}, {"result_fraction", "-1 1/4″"}}, ""},
      {"/einheiten?category=fraction&value=0%2C3&denom=16", {{"result_decimal", "0.3 in"}, {"result_fraction", "5/16″"}}, ""},
      {"/einheiten?category=fraction&value=1%2F3", {{"result_decimal", "0.333333 in"}, {"result_mm", "8.4667 mm"},
                                                    {"result_fraction", "21/64″"}}, ""},
      {"/einheiten?category=fraction&value=1%2F0", {{"result_decimal", "<none>"}}, "Nenner darf nicht 0 sein"},
      // A bad largest denominator: the decimal and mm values stay.
      {"/einheiten?category=fraction&value=0.5&denom=3", {{"result_decimal", "0.5 in"}, {"result_fraction", "<none>"}},
       "max_denom muss eine 2er-Potenz sein (z. B. 16, 32, 64)"},
      {"/einheiten?category=fraction", {{"result_decimal", "<none>"}}, ""},
      {"/einheiten?category=length&value=1&from_unit=in&to_unit=mm", {{"result", "25.4 Millimeter"}}, ""},
      {"/einheiten?value=1&from_unit=mm&to_unit=in", {{"result", "0.03937 Zoll"}}, "", {{"value", "1"}}},
      {"/einheiten?value=1%2C5&from_unit=in&to_unit=in", {{"result", "1.5 Zoll"}}, ""},
      {"/einheiten?category=length&value=1&from_unit=in&to_unit=xx", {{"result", "<none>"}},
       "Unbekannte Einheit für diese Kategorie"},
      {"/einheiten?category=length&value=1&from_unit=in", {{"result", "<none>"}}, ""},
      // A category the unit table does not know: no units, a page, and the conversion's own message.
      {"/einheiten?category=xyz", {{"result", "<none>"}}, ""},
      {"/einheiten?category=xyz&value=1&from_unit=in&to_unit=mm", {{"result", "<none>"}}, "Unbekannte Kategorie: &#39;xyz&#39;"},
  });
  // Each of these categories fills the from_unit select with at least one option.
  for (const char* cat : {"length", "speed", "feed"}) {
    const http::Response res = get(std::string("/einheiten?category=") + cat);
    EXPECT_TRUE(has(res.body, "<select name=\"from_unit\"><option value=")) << cat;
  }
  // An unknown category leaves the select present but empty.
  EXPECT_TRUE(has(get("/einheiten?category=xyz").body, "<select name=\"from_unit\"></select>"));
}

// Both the inch and the metric case give 29.21 µm, because 10 in and 18 °F become 254 mm and 10 K
// before the calculation. Length and ΔT are shown back in the units entered.
TEST(GeometryPages, ExpansionInInchAndFahrenheit) {
  run({
      // 10 in = 254 mm and 18 °F = 10 K: 254 · 11.5e-6 · 10 = 0.02921 mm.
      {"/ausdehnung?length=10&delta_t=18&alpha=11.5&unit=imperial",
       {{"delta_length_um", "29.21 µm"}, {"length_mm", "10.000 in"}, {"delta_t", "18.00 °F"}}, "", {{"length", "10"}}},
      {"/ausdehnung?length=254&delta_t=10&alpha=11.5", {{"delta_length_um", "29.21 µm"}, {"delta_t", "10.00 K"}}, ""},
      // Alpha 0 is used as given; ΔT 0 counts.
      {"/ausdehnung?length=100&delta_t=10&alpha=0&material=Aluminium", {{"delta_length_um", "0.0 µm"}}, ""},
      {"/ausdehnung?length=100&delta_t=0&alpha=23", {{"delta_length_um", "0.0 µm"}}, ""},
      {"/ausdehnung?length=100&delta_t=10&material=Unobtainium", {}, "Werkstoff oder α angeben"},
      {"/ausdehnung?length=100&delta_t=10", {{"delta_length_um", "<none>"}}, ""},
      {"/ausdehnung?length=-100&delta_t=10&alpha=12", {}, "Länge muss &gt; 0 sein"},
  });
  // A material from the list supplies its coefficient and is selected again.
  const http::Response page = get("/ausdehnung");
  // Takes the first option value found from 40 characters past the material field's name. The 15
  // below is the length of <option value=".
  const auto first = page.body.find("<option value=\"", page.body.find("name=\"material\"") + 40);
  ASSERT_NE(first, std::string::npos);
  const std::string name = page.body.substr(first + 15, page.body.find('"', first + 15) - first - 15);
  std::string query;
  // Spaces become '+' so the name survives the query string; other characters are sent unencoded.
  for (char ch : name) query += ch == ' ' ? std::string("+") : std::string(1, ch);
  const http::Response chosen = get("/ausdehnung?length=100&delta_t=10&material=" + query);
  EXPECT_EQ(error_text(chosen.body), "") << name;
  EXPECT_NE(cell(chosen.body, "delta_length_um"), "<none>") << name;
  // The chosen material must come back as the selected option, with no message and a shown change
  // in length.
  EXPECT_EQ(field(chosen.body, "material"), name);
}

// Giving both angle and height over-determines the sine bar, so no result is shown and no message
// either, yet the drawing still appears.
TEST(GeometryPages, MeasuringDrawingsWithoutResult) {
  // Both angle and height: no result, the sine bar drawn with both values.
  const http::Response both = get("/messen?mode=sine&length=100&angle=30&height=50");
  EXPECT_FALSE(has_result(both.body));
  EXPECT_EQ(error_text(both.body), "");
  EXPECT_TRUE(has_drawing(both.body));
  // Every measuring page draws even with no values, an unknown mode, or a ball too large for the
  // countersink.
  for (const char* target : {"/messen", "/messen?mode=senkung", "/messen?mode=sine", "/messen?mode=xyz",
                             "/messen?mode=kugel&ball=99&cs_angle=90&cs_dia=12"})
    EXPECT_TRUE(has_drawing(get(target).body)) << target;
}

// Every input of every page, each made empty, text, too large, negative, zero, huge or markup:
// always a 200 page with its form, the user's text escaped.
TEST(GeometryPages, BadInputsNeverFailThePage) {
  // A page that works with its base query, and the inputs to spoil one at a time.
  struct Route {
    const char* base;
    std::vector<const char*> inputs;
  };
  // Each base must first yield a result, or a hole table for /lochkreis, so that failures below
  // come from the spoiled input.
  const Route routes[] = {
      {"/kernloch?major=10&pitch=1.5&pct=75", {"major", "pitch", "pct"}},
      {"/lochkreis?mode=circle&diameter=100&count=6&start=0&x_origin=0&y_origin=0",
       {"mode", "diameter", "count", "start", "x_origin", "y_origin"}},
      {"/lochkreis?mode=grid&nx=3&ny=2&dx=10&dy=20", {"nx", "ny", "dx", "dy"}},
      {"/position?dx=0.03&dy=0.04&tol=0.1&actual=10.05&mmc=10&feature=internal",
       {"dx", "dy", "tol", "actual", "mmc", "feature"}},
      {"/endmass?target=41.125&set=112", {"target", "set"}},
      {"/geometrie?mode=triangle&a=3&b=4", {"mode", "a", "b", "c", "alpha"}},
      {"/geometrie?mode=general&a=3&b=4&c=5", {"a", "b", "c", "alpha", "beta", "gamma"}},
      {"/geometrie?mode=general&a=3&beta=40&gamma=60", {"a", "beta", "gamma"}},
      {"/geometrie?mode=segment&radius=50&chord=60", {"radius", "chord", "height", "angle", "arc", "tangent"}},
      {"/geometrie?mode=segment&angle=60&arc=30", {"angle", "arc", "tangent"}},
      {"/geometrie?mode=polygon&n=6&sw=24", {"n", "sw", "side", "corners"}},
      {"/dreieck?mode=right&a=3&b=4", {"mode", "a", "b", "c", "alpha"}},
      {"/dreieck?mode=general&a=3&b=4&c=5", {"a", "b", "c", "alpha", "beta"}},
      {"/messen?mode=sine&length=100&angle=30", {"mode", "length", "angle", "height"}},
      {"/messen?mode=senkung&cs_angle=90&d_top=20&d_bottom=10", {"cs_angle", "d_top", "d_bottom", "depth"}},
      {"/messen?mode=kugel&ball=10&cs_angle=90&cs_dia=12", {"ball", "cs_angle", "cs_dia"}},
      {"/ausdehnung?length=100&delta_t=10&material=Aluminium&alpha=23", {"length", "delta_t", "material", "alpha"}},
      {"/ausdehnung?length=10&delta_t=18&alpha=11.5&unit=imperial", {"length", "delta_t", "unit"}},
      {"/draht?mode=ma%C3%9F&d2=9.026&pitch=1.5&wire=0.866&angle=60", {"mode", "d2", "pitch", "wire", "angle"}},
      {"/draht?mode=d2&m=10.35&pitch=1.5&wire=0.866", {"m"}},
      {"/spc?nom=30&es=0.05&ei=-0.05&values=30.01+30.02+29.99", {"nom", "es", "ei", "values"}},
      {"/passungen?mode=fit&nominal=40&hole=H&hole_it=7&shaft=g&shaft_it=6&fit=H7g6",
       {"mode", "nominal", "nom", "hole", "hole_it", "shaft", "shaft_it", "fit"}},
      {"/passungen?mode=single&nominal=40&letter=h&grade=6&kind=shaft", {"letter", "grade", "kind"}},
      {"/einheiten?category=length&value=1&from_unit=in&to_unit=mm", {"category", "value", "from_unit", "to_unit"}},
      {"/einheiten?category=speed&value=100&from_unit=m_min&to_unit=ft_min", {"value", "from_unit", "to_unit"}},
      {"/einheiten?category=fraction&value=1+1%2F4&denom=64", {"value", "denom"}},
      {"/caxis?mode=to_dpm&diameter=50&linear=100", {"mode", "diameter", "linear"}},
      {"/caxis?mode=to_linear&diameter=50&dpm=200", {"diameter", "dpm"}},
  };
  // The spoiled values are empty, text, overflowing, negative, zero, tiny, a decimal-comma zero, a
  // lone '+', markup and a non-ASCII byte pair. "%3Cb%3E" decodes to <b>, which must never reach
  // the body unescaped.
  const char* bad_values[] = {"",       "abc",   "1e999", "-5",        "0",     "1e300", "-1e300", "nan",
                              "1e-300", "0%2C0", "+",     "%3Cb%3E", "%C3%BF", "999999999999999999999", "5000"};
  for (const Route& r : routes) {
    const http::Response good = get(r.base);
    ASSERT_EQ(good.status, 200) << r.base;
    EXPECT_TRUE(has_result(good.body) || has(good.body, "Bohrbild")) << r.base << " " << error_text(good.body);
    for (const char* input : r.inputs) {
      for (const char* bad : bad_values) {
        // The value is appended after the base query, so the same parameter can appear twice; the
        // test only needs a page back, whichever of the two is used.
        const std::string target = std::string(r.base) + "&" + input + "=" + bad;
        const http::Response res = get(target);
        ASSERT_EQ(res.status, 200) << target;
        // Every spoiled request must still show the calculator form, not a bare error page.
        EXPECT_TRUE(has(res.body, "<form class=\"calc\"")) << target;
        EXPECT_FALSE(has(res.body, "<b>")) << target;
      }
    }
  }
}

// Each page, without values, must render its form in all eight languages with no result and no
// message.
TEST(GeometryPages, EveryPageRendersInEveryLanguage) {
  const char* pages[] = {"/kernloch", "/lochkreis", "/lochkreis?mode=grid", "/position", "/endmass", "/geometrie",
                         "/geometrie?mode=general", "/geometrie?mode=segment", "/geometrie?mode=polygon", "/dreieck",
                         "/dreieck?mode=general", "/messen", "/messen?mode=senkung", "/messen?mode=sine", "/ausdehnung",
                         "/draht", "/draht?mode=d2", "/spc", "/passungen", "/passungen?mode=single", "/einheiten",
                         "/einheiten?category=speed", "/einheiten?category=feed", "/einheiten?category=fraction",
                         "/caxis", "/caxis?mode=to_linear"};
  for (const char* p : pages) {
    for (const char* lang : {"de", "en", "it", "fr", "es", "ru", "nl", "tr"}) {
      // lang is joined with '?' or '&' depending on whether the page already has a query.
      const std::string target = std::string(p) + (std::string(p).find('?') == std::string::npos ? "?" : "&") + "lang=" + lang;
      const http::Response res = get(target);
      EXPECT_EQ(res.status, 200) << target;
      EXPECT_TRUE(has(res.body, "<form class=\"calc\"")) << target;
      EXPECT_FALSE(has_result(res.body)) << target;
      EXPECT_EQ(error_text(res.body), "") << target;
    }
  }
}
