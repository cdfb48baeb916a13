// The NC cycle generator pages over HTTP: the arguments each page hands its generator (checked
// against a direct call), the cycle choice, missing inputs, failures shown on a 200 page, and the
// hole pattern DXF download with its file names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application.hpp"
#include "calc/core/holes.hpp"
#include "calc/nc/formats/dxf_gen.hpp"
#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "calc/nc/writers/probe_cycles.hpp"
#include "http/message.hpp"
#include "http/query.hpp"

using namespace werkkalk;

namespace {

// Builds the application once from the source tree's app directory and hands every test the same
// instance; the function-local static makes only the first call pay for the build, so a test that
// changed shared state would affect the tests after it.
const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

// Every request here is a GET built from the path and query alone and answered by the shared app's
// answer_copied; the response carries status, body and headers, and the headers are read only by
// the DXF tests.
http::Response get(const std::string& target) {
  http::Request req = http::Request::make("GET", target);
  return app().answer_copied(req);
}

// Undoes the entity escaping of the listed entities so text cut from a page compares with raw
// generator output; "&amp;" comes last, so "&amp;lt;" ends as "&lt;" and not "<", and the search
// resumes one past each replacement.
std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
  }
  return s;
}

/// The text between `open` (up to the end of its tag) and `close`, unescaped; "" when absent.
std::string inner(const std::string& html, const std::string& open, const std::string& close) {
  const std::size_t at = html.find(open);
  if (at == std::string::npos) return "";
  // Jumps to the end of the opening tag so attributes after the matched prefix, such as id or
  // readonly, stay out of the text; if close is missing, find gives npos and substr runs to the
  // end of the page.
  const std::size_t start = html.find('>', at) + 1;
  return unescape(html.substr(start, html.find(close, start) - start));
}

// Status and body of one response, with helpers that cut out the program textarea, the error box
// and the status note; each gives "" when the page lacks that element, which the tests read as
// "nothing computed" or "no message".
struct Page {
  int status;
  std::string html;
  std::string program() const { return inner(html, "<textarea class=\"program\"", "</textarea>"); }
  std::string error() const { return inner(html, "<div class=\"error\"", "</div>"); }
  std::string note() const { return inner(html, "<p class=\"notes\" role=\"status\"", "</p>"); }
  bool has(const std::string& s) const { return html.find(s) != std::string::npos; }
};

// Keeps only status and body; tests that look at headers or content type call get directly.
Page page(const std::string& target) {
  const http::Response res = get(target);
  return {res.status, res.body};
}

// Builds the expected hole list from holes::bolt_circle with its default start, so expected Params
// hold the same points a circle of diameter d with n holes gives.
std::vector<holes::HolePoint> circle(double d, int n) { return holes::bolt_circle(d, n); }

}  // namespace

TEST(CyclePages, FirstVisitShowsDefaultsAndComputesNothing) {
  struct Case {
    const char* path;
    std::vector<std::string> echoed;
  };
  // Each page opened without a query must echo its default values and preselected options in the
  // form, yet show neither a program nor an error.
  const Case cases[] = {
      {"/bohrprogramm", {R"(name="z_depth" value="-10")", R"(name="rpm" value="2000")", R"(<option value="G81" selected>)"}},
      {"/gewindebohren", {R"(name="z_depth" value="-15")", R"(name="r_plane" value="3")", R"(name="dwell" value="0")"}},
      {"/gewindefraesen", {R"(name="feed" value="300")", R"(<option value="1" selected>Innengewinde)"}},
      {"/keilnut", {R"(name="step" value="0.5")", R"(name="z_top" value="20")"}},
      {"/gewindeberechnung", {R"(name="z_start" value="2")", R"(name="first_cut" value="200")"}},
      {"/drehgewinde", {R"(name="rpm" value="800")", R"(<option value="1" selected>Außengewinde)"}},
      {"/drehkegel", {R"(name="feed" value="0.2")", R"(name="z1" value="0")"}},
      {"/raeumen", {R"(<option value="fanuc" selected>Fanuc)"}},
      {"/messprogramm", {R"(<option value="bore" selected>)", R"(<option value="G54" selected>G54)"}},
  };
  // The path is streamed into each failure so a broken page is named.
  for (const Case& c : cases) {
    const Page p = page(c.path);
    EXPECT_EQ(p.status, 200) << c.path;
    EXPECT_EQ(p.program(), "") << c.path;
    EXPECT_EQ(p.error(), "") << c.path;
    for (const auto& s : c.echoed) EXPECT_TRUE(p.has(s)) << c.path << ": " << s;
  }
}

TEST(CyclePages, DrillingHandsTheFormToTheWriter) {
  // The page's program must equal a direct gcode_drill::generate call with these Params, so any
  // field the page reads differently shows up as a mismatch; "-12,5" in the query makes a comma
  // read as a decimal point.
  gcode_drill::Params want;
  want.points = circle(100, 4);
  want.z_top = 0;  // "0" stays 0
  want.z_depth = -12.5;
  want.r_plane = 0;
  want.feed = 150;
  want.rpm = 1800;
  want.tool = 1;  // tool 0 becomes 1
  want.cycle = "G83";
  want.peck = 3;
  const Page p = page(
      "/bohrprogramm?mode=circle&diameter=100&count=4&dialect=fanuc&cycle=G83&z_depth=-12,5&z_top=0&r_plane=0&feed=150"
      "&rpm=1800&tool=0&peck=3");
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.error(), "");
  EXPECT_EQ(p.program(), gcode_drill::generate("fanuc", want));
  // The fourth hole of a four-hole circle starting at 0 sits at 3 × 360 / 4 = 270.0 degrees in the
  // hole table.
  EXPECT_TRUE(p.has("<td>4</td><td>270.0</td>")) << "hole list";
  // The DXF link repeats only the pattern fields, with '&' escaped as '&amp;' inside the
  // attribute, and adds start=0 although the query gave none.
  EXPECT_TRUE(p.has(R"(href="/lochkreis.dxf?mode=circle&amp;diameter=100&amp;count=4&amp;start=0")"));
  EXPECT_TRUE(p.has(R"(<textarea class="program" id="program" readonly translate="no")"));
}

TEST(CyclePages, DrillingCycleChoice) {
  // A cycle of another dialect becomes the one that does the same; only a name without a
  // counterpart falls back to the list's first entry, and the page names the cycle it used.
  struct Case {
    const char* dialect;
    const char* cycle;
    const char* dwell;
    const char* chosen;
    const char* note;
  };
  const Case cases[] = {
      {"heidenhain", "G83", "", "TIEFLOCH", nullptr},
      {"siemens", "G83", "", "CYCLE83", nullptr},
      {"fanuc", "TIEFLOCH", "", "G83", nullptr},
      {"heidenhain", "G82", "1", "BOHREN", nullptr},
      {"fanuc", "BOHREN", "0,5", "G82", nullptr},
      {"siemens", "BOHREN", "", "CYCLE81", nullptr},
      {"heidenhain", "CYCLE81", "", "BOHREN", nullptr},
      {"siemens", "CYCLE82", "", "CYCLE82", nullptr},
      {"fanuc", "", "", "G81", nullptr},
      {"fanuc", "G73", "", "G81", "Zyklus 'G73' gibt es in dieser Steuerung nicht — verwendet: G81."},
      {"heidenhain", "x<y", "", "BOHREN", "Zyklus 'x<y' gibt es in dieser Steuerung nicht — verwendet: BOHREN."},
  };
  for (const Case& c : cases) {
    // quote_plus encodes names such as "x<y" for the query; dwell goes out empty when the case has
    // none.
    const Page p = page(std::string("/bohrprogramm?dialect=") + c.dialect + "&cycle=" + http::quote_plus(c.cycle) +
                        "&dwell=" + c.dwell);
    // The chosen cycle is read from which option carries "selected".
    EXPECT_TRUE(p.has(std::string(R"(<option value=")") + c.chosen + R"(" selected>)")) << c.dialect << " " << c.cycle;
    // nullptr means the page must show no note at all.
    EXPECT_EQ(p.note(), c.note ? c.note : "") << c.dialect << " " << c.cycle;
  }
  // The same fallback note, translated when lang=en picks the page language.
  EXPECT_EQ(page("/bohrprogramm?dialect=fanuc&cycle=G73&lang=en").note(),
            "Cycle 'G73' does not exist on this control — used: G81.");

  // Peck drilling stays peck drilling in Heidenhain: cycle 203 with the infeed.
  Page p = page("/bohrprogramm?dialect=heidenhain&cycle=G83&diameter=80&count=3&z_depth=-10&feed=100&rpm=1000&peck=3");
  // The Heidenhain list offers its own cycle names and none of Fanuc's.
  EXPECT_TRUE(p.has(R"(<option value="BOHREN">)"));
  EXPECT_FALSE(p.has(R"(<option value="G83")"));
  gcode_drill::Params want;
  want.points = circle(80, 3);
  // z_top 50 and r_plane 2 are not in the query; the page supplies them.
  want.z_top = 50;
  want.z_depth = -10;
  want.r_plane = 2;
  want.feed = 100;
  want.rpm = 1000;
  want.cycle = "TIEFLOCH";
  want.peck = 3;
  EXPECT_EQ(p.program(), gcode_drill::generate("heidenhain", want));
  EXPECT_TRUE(p.has("CYCL DEF 203")) << p.program();

  // An unknown dialect is offered the Fanuc cycles and then fails in the writer.
  p = page("/bohrprogramm?dialect=haas&cycle=CYCLE81&diameter=80&count=3&z_depth=-5&feed=100&rpm=1000");
  EXPECT_EQ(p.status, 200);
  EXPECT_TRUE(p.has(R"(<option value="G81" selected>)"));
  EXPECT_EQ(p.error(), "Unbekannter Dialekt: haas");
  EXPECT_EQ(p.program(), "");
  EXPECT_TRUE(p.has("Bohrbild (3 Bohrungen)")) << "the pattern stays beside the message";
}

TEST(CyclePages, DrillingAndTappingRefuseCyclesThatCannotRunInThePageLanguage) {
  // Each gets its message and no program, in every dialect where it arises, on the drilling and
  // the tapping page alike.
  struct Case {
    const char* query;
    const char* message;
    const char* english;
  };
  // English texts of the four refusals, shared by the drilling and tapping cases.
  const char* bottom = "Drilling depth Z is not below the R plane — the cycle cannot drill like this. Please check the "
                       "drilling depth or the R plane.";
  const char* top = "Safe height Z lies below the R plane. Please enter a safe height at least level with the R plane.";
  const char* peck = "Deep-hole drilling needs an infeed Q greater than 0 mm.";
  const char* dwell = "The dwell must not be negative.";
  // Both base queries give a valid pattern, feed and speed, so only the fields each case adds can
  // make it fail.
  const std::string drilling = "/bohrprogramm?diameter=80&count=3&feed=100&rpm=1000&";
  const std::string tapping = "/gewindebohren?diameter=80&count=3&pitch=1.5&rpm=500&";
  const Case cases[] = {
      {"dialect=fanuc&cycle=G81&z_depth=10&r_plane=2", gcode_drill::BOTTOM_ABOVE_R, bottom},
      {"dialect=siemens&cycle=CYCLE81&z_depth=10&r_plane=2", gcode_drill::BOTTOM_ABOVE_R, bottom},
      {"dialect=heidenhain&cycle=BOHREN&z_depth=10&r_plane=2", gcode_drill::BOTTOM_ABOVE_R, bottom},
      {"dialect=fanuc&cycle=G81&z_depth=-10&r_plane=2&z_top=1", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=siemens&cycle=CYCLE82&z_depth=-10&r_plane=2&z_top=1", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=heidenhain&cycle=TIEFLOCH&z_depth=-10&r_plane=2&z_top=1&peck=3", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=fanuc&cycle=G83&z_depth=-30&peck=0", gcode_drill::NO_PECK, peck},
      {"dialect=siemens&cycle=CYCLE83&z_depth=-30", gcode_drill::NO_PECK, peck},
      {"dialect=heidenhain&cycle=TIEFLOCH&z_depth=-30&peck=0", gcode_drill::NO_PECK, peck},
      {"dialect=fanuc&cycle=G82&z_depth=-10&dwell=-2", gcode_drill::NEGATIVE_DWELL, dwell},
      {"dialect=siemens&cycle=CYCLE83&z_depth=-10&peck=3&dwell=-0,5", gcode_drill::NEGATIVE_DWELL, dwell},
      {"dialect=heidenhain&cycle=BOHREN&z_depth=-10&dwell=-1", gcode_drill::NEGATIVE_DWELL, dwell},
  };
  // The tap with R 20 mm in the part and its bottom above that, in every dialect (SINUMERIK does
  // not put its safety distance above the surface instead), named as the tapping page names it;
  // a negative dwell on Heidenhain too, whose cycle has none to write.
  const char* tap_bottom = "Thread depth Z is not below the R plane — the cycle cannot cut a thread like this. Please "
                           "check the thread depth or the R plane.";
  const Case tap_cases[] = {
      {"dialect=fanuc&r_plane=-20&z_depth=-15", gcode_drill::TAP_BOTTOM_ABOVE_R, tap_bottom},
      {"dialect=siemens&r_plane=-20&z_depth=-15", gcode_drill::TAP_BOTTOM_ABOVE_R, tap_bottom},
      {"dialect=heidenhain&r_plane=-20&z_depth=-15", gcode_drill::TAP_BOTTOM_ABOVE_R, tap_bottom},
      {"dialect=siemens&z_depth=5", gcode_drill::TAP_BOTTOM_ABOVE_R, tap_bottom},
      {"dialect=fanuc&z_depth=-15&z_top=1", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=siemens&z_depth=-15&z_top=1", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=heidenhain&z_depth=-15&z_top=2", gcode_drill::SAFE_BELOW_R, top},
      {"dialect=fanuc&z_depth=-15&dwell=-2", gcode_drill::NEGATIVE_DWELL, dwell},
      {"dialect=siemens&z_depth=-15&dwell=-2", gcode_drill::NEGATIVE_DWELL, dwell},
      {"dialect=heidenhain&z_depth=-15&dwell=-2", gcode_drill::NEGATIVE_DWELL, dwell},
  };
  // Drilling and tapping cases run through one loop; the pointers refer to the two arrays, which
  // outlive the loop.
  std::vector<std::pair<std::string, const Case*>> targets;
  for (const Case& c : cases) targets.emplace_back(drilling + c.query, &c);
  for (const Case& c : tap_cases) targets.emplace_back(tapping + c.query, &c);
  for (const auto& [q, c] : targets) {
    const Page de = page(q);
    EXPECT_EQ(de.status, 200);
    EXPECT_EQ(de.error(), c->message) << q;
    EXPECT_EQ(de.program(), "") << q;
    // The English message is compared word for word; the other languages are not.
    EXPECT_EQ(page(q + "&lang=en").error(), c->english) << q;
    // For these languages the text only has to differ from the German and not be empty, which
    // shows it was translated rather than left out.
    for (const char* lang : {"it", "fr", "es", "ru", "nl", "tr"}) {
      const std::string shown = page(q + "&lang=" + lang).error();
      EXPECT_NE(shown, c->message) << lang << " " << q;
      EXPECT_NE(shown, "") << lang << " " << q;
    }
  }
  // The same tap on the combined thread page, whose field is named the same.
  const Page combined = page("/gewindeberechnung?tab=tap&thread_d=10&pitch=1.5&rpm=500&z_depth=5&dialect=siemens");
  // The combined page names its tap failure with the same German constant as the tapping page.
  EXPECT_EQ(combined.error(), gcode_drill::TAP_BOTTOM_ABOVE_R);
  EXPECT_EQ(combined.program(), "");
}

TEST(CyclePages, DrillingSaysWhenTheCycleDropsTheDwell) {
  const char* german =
      "Dieser Zyklus kennt keine Verweilzeit am Bohrungsgrund — die Verweilzeit steht nicht im Programm. Für eine "
      "Verweilzeit den Zyklus mit Verweilzeit wählen (G82, CYCLE82 oder CYCLE83).";
  struct Case {
    const char* dialect;
    const char* cycle;
    const char* dwell;
    bool note;
  };
  // A note appears only when a dwell above 0 meets a cycle without one (G83, G81, CYCLE81); dwell
  // cycles and the Heidenhain cycles take it, and a dwell of 0 or empty gives no note.
  const Case cases[] = {
      {"fanuc", "G83", "1", true},        {"fanuc", "G81", "0,5", true},   {"siemens", "CYCLE81", "2", true},
      {"fanuc", "G82", "1", false},       {"siemens", "CYCLE83", "1", false}, {"heidenhain", "TIEFLOCH", "1", false},
      {"heidenhain", "BOHREN", "1", false}, {"fanuc", "G83", "0", false},   {"fanuc", "G83", "", false},
  };
  for (const Case& c : cases) {
    const Page p = page(std::string("/bohrprogramm?diameter=80&count=3&z_depth=-20&feed=100&rpm=1000&peck=3&dialect=") +
                        c.dialect + "&cycle=" + c.cycle + "&dwell=" + c.dwell);
    // Every case still gets its program; the note only informs.
    EXPECT_NE(p.program(), "") << c.cycle;
    EXPECT_EQ(p.note(), c.note ? german : "") << c.cycle << " " << c.dwell;
  }
  // The English note lists the same dwell cycles.
  EXPECT_EQ(page("/bohrprogramm?diameter=80&count=3&z_depth=-20&feed=100&rpm=1000&peck=3&cycle=G83&dwell=1&lang=en").note(),
            "This cycle has no dwell at the hole bottom — the dwell is not in the program. For a dwell choose a cycle "
            "with dwell (G82, CYCLE82 or CYCLE83).");
}

TEST(CyclePages, DrillingPatternEdges) {
  // nx "0.5" reads as 0: no pattern, no program, no message.
  Page p = page("/bohrprogramm?mode=grid&nx=0.5&ny=2&dx=10&dy=10&z_depth=-5&feed=100&rpm=1000");
  EXPECT_EQ(p.program(), "");
  EXPECT_EQ(p.error(), "");
  EXPECT_FALSE(p.has("Bohrbild ("));

  // 6000 holes exceed the limit: the error must name both the limit 5000 and the count asked for.
  p = page("/bohrprogramm?mode=circle&diameter=100&count=6000&z_depth=-5&feed=100&rpm=1000");
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.program(), "");
  EXPECT_NE(p.error().find("5000"), std::string::npos) << p.error();
  EXPECT_NE(p.error().find("6000"), std::string::npos) << p.error();

  // A negative spacing is kept: 3 × 2 gives 6 holes and the link carries dy=-10 unchanged.
  p = page("/bohrprogramm?mode=grid&nx=3&ny=2&dx=12.5&dy=-10&z_depth=-5&feed=100&rpm=1000");
  EXPECT_TRUE(p.has("Bohrbild (6 Bohrungen)"));
  EXPECT_TRUE(p.has(R"(href="/lochkreis.dxf?mode=grid&amp;nx=3&amp;ny=2&amp;dx=12.5&amp;dy=-10")"));

  // A negative count reaches the hole function; a missing feed only holds the program back.
  EXPECT_EQ(page("/bohrprogramm?diameter=100&count=-3&z_depth=-5&feed=100&rpm=1000").error(), "Anzahl muss > 0 sein");
  p = page("/bohrprogramm?diameter=100&count=3&z_depth=-5&rpm=1000");
  EXPECT_EQ(p.program(), "");
  EXPECT_TRUE(p.has("Bohrbild (3 Bohrungen)"));
  // A mode that is neither circle nor grid gives nothing.
  EXPECT_FALSE(page("/bohrprogramm?mode=spiral&diameter=100&count=3&z_depth=-5&feed=100&rpm=1000").has("Bohrbild ("));
}

TEST(CyclePages, TappingDwellAndDialects) {
  gcode_tap::Params want;
  want.points = circle(60, 4);
  // z_top 50 and r_plane 3 are the page's defaults, since the query gives neither.
  want.z_top = 50;
  want.z_depth = -15;
  want.r_plane = 3;
  want.pitch = 1.5;
  want.rpm = 500;
  want.dwell_s = 0.4;
  const std::string query = "?diameter=60&count=4&pitch=1.5&z_depth=-15&rpm=500&dwell=0.4";
  // No dialect in the query means Fanuc.
  EXPECT_EQ(page("/gewindebohren" + query).program(), gcode_tap::generate("fanuc", want));
  EXPECT_EQ(page("/gewindebohren" + query + "&dialect=siemens").program(), gcode_tap::generate("siemens", want));
  want.dwell_s = 0;  // Heidenhain's cycle takes no dwell
  EXPECT_EQ(page("/gewindebohren" + query + "&dialect=heidenhain").program(), gcode_tap::generate("heidenhain", want));
  // An empty dialect is not replaced by the default but reaches the writer, which names it empty
  // in its message.
  EXPECT_EQ(page("/gewindebohren" + query + "&dialect=").error(), "Unbekannter Dialekt: ");
  // A pitch of 0 yields no program.
  EXPECT_EQ(page("/gewindebohren?diameter=60&count=4&pitch=0&z_depth=-15&rpm=500").program(), "");
}

TEST(CyclePages, ThreadMillingSwitches) {
  gcode_mill::ThreadParams want;
  want.x = 10;
  want.y = -5;
  want.thread_d = 30;
  want.mill_d = 20;
  want.pitch = 2;
  want.z_top = 50;
  want.z_depth = -15;
  want.feed = 300;
  want.rpm = 3000;
  want.internal = false;
  want.right_hand = false;
  const std::string q = "/gewindefraesen?x=10&y=-5&thread_d=30&mill_d=20&pitch=2&z_depth=-15&feed=300&rpm=3000";
  // internal=0 and right_hand=0 ask for an external left-hand thread, and the select shows the
  // external option as chosen.
  Page p = page(q + "&internal=0&right_hand=0&dialect=siemens");
  EXPECT_EQ(p.program(), gcode_mill::threadmill("siemens", want));
  EXPECT_TRUE(p.has(R"(<option value="0" selected>Außengewinde)"));
  want.internal = true;
  want.right_hand = true;
  // Without either switch the page asks for an internal right-hand thread in Fanuc.
  EXPECT_EQ(page(q).program(), gcode_mill::threadmill("fanuc", want));
  // An empty switch is not "1".
  want.internal = false;
  EXPECT_EQ(page(q + "&internal=").program(), gcode_mill::threadmill("fanuc", want));
  // Mill 12 against thread 10 on the default internal thread is refused with the writer's message.
  EXPECT_EQ(page("/gewindefraesen?thread_d=10&mill_d=12&pitch=1.5&z_depth=-15&feed=300&rpm=3000").error(),
            "Fräser-Ø muss kleiner als Gewinde-Ø sein (innen)");
  // Even the empty page offers the material list for the cutting values.
  EXPECT_TRUE(page("/gewindefraesen").has("<optgroup label=\"Kohlenstoff-/Baustahl\">"));
}

// An external thread on both thread-milling pages: the teeth on the minor diameter (path radius
// (16.5 − 2 × 0.61343 × 1.25 + 10.2) / 2), down beside the blank at the major radius + mill
// radius + 2, in on an arc; a pitch too coarse for the diameter leaves no thread and is refused.
TEST(CyclePages, ExternalThreadMillingReachesTheRootFromOutside) {
  const std::string inputs = "thread_d=16.5&mill_d=10.2&pitch=1.25&internal=0&z_depth=-12.5&feed=300&rpm=3000";
  // Both pages must write the same lines for the same inputs.
  for (const std::string path : {"/gewindefraesen?", "/gewindeberechnung?tab=fraese&"}) {
    const auto program = page(path + inputs).program();
    // The approach sits at 16.5 / 2 + 10.2 / 2 + 2 = 15.35; the arc's centre lies halfway to
    // 12.5832, at 15.35 − 1.3834 = 13.9666; the full turn then rises by the pitch from Z−12.5 to
    // Z−11.25.
    for (const char* line : {"\nG00 X15.35 Y0.\nG01 Z-12.5687 F300.\nG2 X12.5832 Y0. I-1.3834 J0. Z-12.5\n",
                             "\nG3 I-12.5832 J0. Z-11.25 F300.\n"})
      EXPECT_NE(program.find(line), std::string::npos) << path << line << "\n" << program;
    // With thread 1 and pitch 2, 1 − 2 × 0.61343 × 2 falls below zero, so no thread is left.
    EXPECT_EQ(page(path + "thread_d=1&mill_d=1&pitch=2&internal=0&z_depth=-5&feed=300&rpm=3000").error(),
              "Außengewinde: Gewinde-Ø ist für diese Steigung zu klein. Bitte größeren Gewinde-Ø oder feinere "
              "Steigung eingeben.")
        << path;
  }
}

// Coolant on and off in every dialect of the thread-milling and keyway pages.
TEST(CyclePages, MillingPagesSwitchCoolantOnAndOff) {
  struct Case {
    const char* dialect;
    const char* on;
    const char* off;
  };
  // Each dialect's on and off text: Fanuc writes M08, M09, M05, Siemens M8, M9, M5, and Heidenhain
  // puts the M-codes on its FMAX positioning lines.
  const Case dialects[] = {{"fanuc", "\nM08\n", "\nM09\nM05\n"},
                           {"siemens", "\nM8\n", "\nM9\nM5\n"},
                           {"heidenhain", " R0 FMAX M3 M8\n", " R0 FMAX M5 M9\n"}};
  // Internal and external thread milling, the combined page's milling tab and the keyway page.
  const std::string pages[] = {
      "/gewindefraesen?thread_d=20&mill_d=12&pitch=2&z_depth=-15&feed=300&rpm=3000",
      "/gewindefraesen?thread_d=20&mill_d=12&pitch=2&internal=0&z_depth=-15&feed=300&rpm=3000",
      "/gewindeberechnung?tab=fraese&thread_d=20&mill_d=12&pitch=2&z_depth=-15&feed=300&rpm=3000",
      "/keilnut?x_start=0&x_end=40&width=8&depth=2&step=0.5&feed=400&rpm=3500",
  };
  for (const auto& path : pages)
    for (const auto& d : dialects) {
      // Each page is asked in each dialect, and the program is streamed on failure.
      const std::string program = page(path + "&dialect=" + d.dialect).program();
      EXPECT_NE(program.find(d.on), std::string::npos) << path << " " << d.dialect << "\n" << program;
      EXPECT_NE(program.find(d.off), std::string::npos) << path << " " << d.dialect << "\n" << program;
    }
}

TEST(CyclePages, KeywayDrawingAndProgram) {
  Page p = page("/keilnut?x_start=0&x_end=40&width=8&depth=4");
  // The drawing shows as soon as the slot is sized, before a program can be made.
  EXPECT_TRUE(p.has("<div class=\"drawing schema\"><svg"));
  EXPECT_EQ(p.program(), "");  // no step... step is missing in the query
  // x_start is left at the Params default and z_top is set to 0 as in the query, so the page must
  // pass 0 and not a default of its own.
  gcode_mill::KeywayParams want;
  want.x_end = 40;
  want.width = 8;
  want.depth = 4;
  want.step = 0.5;
  want.z_top = 0;
  want.feed = 400;
  want.rpm = 3500;
  want.tool = 3;
  p = page("/keilnut?x_start=0&x_end=40&width=8&depth=4&step=0.5&z_top=0&feed=400&rpm=3500&tool=3");
  EXPECT_EQ(p.program(), gcode_mill::keyway("fanuc", want));
  // A failing program keeps the drawing.
  p = page("/keilnut?x_start=0&x_end=40&width=8&depth=4&step=-1&feed=400&rpm=3500");
  // A step of −1 is refused, and the drawing from the valid sizes stays on the page.
  EXPECT_EQ(p.error(), "Tiefe und Zustellung müssen > 0 sein");
  EXPECT_TRUE(p.has("<div class=\"drawing schema\"><svg"));
}

TEST(CyclePages, CombinedThreadPageTabs) {
  // An unknown tab is the thread-milling tab.
  Page p = page("/gewindeberechnung?tab=xyz&thread_d=20&pitch=1.5&rpm=3000&feed=300&mill_d=12&z_depth=-15");
  // The unknown tab must give the same program as milling with these values, z_top 50 coming from
  // the page.
  gcode_mill::ThreadParams mill;
  mill.thread_d = 20;
  mill.mill_d = 12;
  mill.pitch = 1.5;
  mill.z_top = 50;
  mill.z_depth = -15;
  mill.feed = 300;
  mill.rpm = 3000;
  EXPECT_EQ(p.program(), gcode_mill::threadmill("fanuc", mill));
  // The tab bar marks thread milling as the current tab.
  EXPECT_TRUE(p.has(R"(class="on" aria-current="page">Gewindefräsen)"));

  // Tapping: one hole at X0 Y0, R plane 3, no dwell.
  p = page("/gewindeberechnung?tab=tap&thread_d=10&pitch=1.5&rpm=400&z_depth=-20&dwell=2");
  gcode_tap::Params tap;
  // One hole with its three optional fields empty, at X0 Y0; dwell=2 from the query is not in
  // these Params.
  tap.points = {holes::HolePoint{1, std::nullopt, std::nullopt, std::nullopt, 0, 0}};
  tap.z_top = 50;
  tap.z_depth = -20;
  tap.r_plane = 3;
  tap.pitch = 1.5;
  tap.rpm = 400;
  EXPECT_EQ(p.program(), gcode_tap::generate("fanuc", tap));

  // The lathe tabs: the default internal switch means an internal thread; g76 is always Fanuc.
  gcode_lathe::ThreadParams lathe;
  lathe.major_d = 30;
  lathe.length = 20;
  lathe.pitch = 1.5;
  lathe.rpm = 800;
  lathe.external = false;
  const std::string lq = "thread_d=30&pitch=1.5&length=20&rpm=800";
  // The siemens dialect is ignored on tab g76.
  EXPECT_EQ(page("/gewindeberechnung?tab=g76&dialect=siemens&" + lq).program(), gcode_lathe::lathe_thread("fanuc", lathe));
  EXPECT_EQ(page("/gewindeberechnung?tab=drehen&dialect=siemens&" + lq).program(),
            gcode_lathe::lathe_thread("siemens", lathe));
  lathe.external = true;
  // internal=0 turns the lathe thread external; no dialect means Fanuc.
  EXPECT_EQ(page("/gewindeberechnung?tab=drehen&internal=0&" + lq).program(), gcode_lathe::lathe_thread("fanuc", lathe));

  // Readiness: only the lathe tab needs a length; nothing is made while a flag is missing.
  p = page("/gewindeberechnung?tab=drehen&thread_d=30&pitch=1.5&rpm=800");
  EXPECT_EQ(p.program(), "");
  // The page names which group of inputs is missing and which is complete.
  EXPECT_TRUE(p.has("Gewinde: Angaben fehlen"));
  EXPECT_TRUE(p.has("Schnittwerte: vollständig"));
  // Unlike /drehgewinde, where first_cut 0 becomes 200, a zero first cut here holds the program
  // back.
  EXPECT_EQ(page("/gewindeberechnung?tab=drehen&first_cut=0&" + lq).program(), "");
}

TEST(CyclePages, LatheThread) {
  gcode_lathe::ThreadParams want;
  want.major_d = 24;
  want.length = 30;
  want.pitch = 3;
  want.rpm = 600;
  want.first_cut_um = 200;  // "0" gives 200
  want.z_start = 0;
  want.tool = 4;
  const std::string q = "/drehgewinde?major_d=24&length=30&pitch=3&rpm=600&first_cut=0&z_start=0&tool=4&min_cut=30";
  // The Siemens page is compared with Params that lack min_cut 30 and the Fanuc page with it set;
  // both must match.
  EXPECT_EQ(page(q + "&dialect=siemens").program(), gcode_lathe::lathe_thread("siemens", want));
  want.min_cut_um = 30;
  EXPECT_EQ(page(q).program(), gcode_lathe::lathe_thread("fanuc", want));
  // The lathe thread writer has no Heidenhain output and says so.
  EXPECT_EQ(page(q + "&dialect=heidenhain").error(), "Drehgewinde nicht unterstützt: heidenhain");
  const Page picker = page("/drehgewinde");
  // The picker's options carry major diameter and pitch as data attributes, and the fine M30 × 2
  // thread is listed.
  EXPECT_TRUE(picker.has(R"(<option data-major="30" data-pitch="2)")) << "M30 × 2 (fein)";
  EXPECT_TRUE(picker.has(">M30 × 2 (fein)</option>"));
}

TEST(CyclePages, LatheThreadSaysWhyItMovesTheStart) {
  // 2000 1/min × pitch 2.5 need 10 mm of run-in: a start at Z1 moves out to Z10, as on /drehteil.
  const std::string moved = "/drehgewinde?major_d=20&length=20&pitch=2.5&rpm=2000&z_start=1";
  const char* german =
      "Gewinde startet 10 mm vor der Stirnfläche: bei 2000 1/min braucht die Z-Achse diesen Anlauf, bis sie die "
      "Steigung fährt.";
  // Reads the status note of a page, used for every language and dialect below.
  const auto note = [](const Page& p) { return p.note(); };
  for (const char* dialect : {"fanuc", "siemens"}) {
    const Page de = page(moved + "&dialect=" + dialect);
    // Fanuc writes Z10. with a decimal point, Siemens Z10 without.
    EXPECT_NE(de.program().find(dialect == std::string("fanuc") ? " Z10. " : " Z10 "), std::string::npos)
        << de.program();
    EXPECT_EQ(note(de), german) << dialect;
    EXPECT_EQ(note(page(moved + "&dialect=" + dialect + "&lang=en")),
              "The thread starts 10 mm in front of the face: at 2000 rpm the Z axis needs this run-in to reach the "
              "lead.");
    for (const char* lang : {"it", "fr", "es", "ru", "nl", "tr"}) {
      const std::string shown = note(page(moved + "&dialect=" + dialect + "&lang=" + lang));
      EXPECT_NE(shown, german) << lang;
      // A translation must still carry both numbers, the 10 mm run-in and the 2000 1/min.
      EXPECT_NE(shown.find("10"), std::string::npos) << lang << ": " << shown;
      EXPECT_NE(shown.find("2000"), std::string::npos) << lang << ": " << shown;
    }
    // A start far enough out stays where it is typed, without a word.
    const Page kept = page("/drehgewinde?major_d=20&length=20&pitch=2.5&rpm=2000&z_start=12&dialect=" +
                           std::string(dialect));
    EXPECT_NE(kept.program(), "");
    EXPECT_EQ(note(kept), "");
  }
  // The combined thread page's lathe tabs write the same programs and say the same.
  for (const char* tab : {"drehen", "g76"}) {
    // internal=0 makes the combined page cut the same external thread as /drehgewinde, on both
    // lathe tabs.
    const std::string combined = std::string("/gewindeberechnung?tab=") + tab +
                                 "&thread_d=20&length=20&pitch=2.5&rpm=2000&internal=0&dialect=siemens";
    EXPECT_EQ(note(page(combined + "&z_start=1")), german) << tab;
    EXPECT_EQ(note(page(combined + "&z_start=12")), "") << tab;
  }
}

TEST(CyclePages, Taper) {
  // Both points at Z0 give no Z difference, so neither angle, drawing nor program appears.
  Page p = page("/drehkegel?x1=20&z1=0&x2=30&z2=0&feed=0.2&rpm=1500");
  EXPECT_EQ(p.error(), "Z-Differenz darf nicht 0 sein");
  EXPECT_FALSE(p.has("Kegelwinkel ("));
  EXPECT_FALSE(p.has("<div class=\"drawing schema\">"));
  EXPECT_EQ(p.program(), "");

  p = page("/drehkegel?x1=20&z1=0&x2=30&z2=-20");  // no feed: angle and drawing only
  // Angle, its explanation and the drawing need only the two points.
  EXPECT_TRUE(p.has("Kegelwinkel (α)"));
  EXPECT_TRUE(p.has("<p class=\"notes\">Halbwinkel zwischen Werkstückachse und Mantel.</p>"));
  EXPECT_TRUE(p.has("<div class=\"drawing schema\"><svg"));
  EXPECT_EQ(p.program(), "");

  gcode_lathe::TaperParams want;
  want.x1 = 20;
  want.x2 = 30;
  want.z2 = -20;
  want.feed = 0.15;
  want.rpm = 900;
  want.css = false;
  // approach 2 and the zero z1 are not typed beyond the query; the page supplies approach 2.
  want.approach = 2;
  p = page("/drehkegel?x1=20&z1=0&x2=30&z2=-20&feed=0.15&rpm=900&css=0&dialect=siemens");
  // css=0 turns constant cutting speed off in the Params handed to the Siemens writer.
  EXPECT_EQ(p.program(), gcode_lathe::lathe_taper("siemens", want));
  // The taper writer has no Heidenhain output.
  EXPECT_EQ(page("/drehkegel?x1=20&z1=0&x2=30&z2=-20&feed=0.15&rpm=900&dialect=heidenhain").error(),
            "Drehkegel nicht unterstützt: heidenhain");
}

TEST(CyclePages, Broaching) {
  // No inputs: the drawing still shows its defaults, no plan.
  Page p = page("/raeumen");
  EXPECT_TRUE(p.has("<div class=\"drawing schema\"><svg"));
  // The drawing is exactly schema_svg()'s output, placed right after the div's opening tag.
  EXPECT_EQ(p.html.find("<div class=\"drawing schema\">" + broach::schema_svg()) != std::string::npos, true);
  EXPECT_FALSE(p.has("<h2>Hubplan</h2>"));

  broach::Params want;
  want.bore_d = 30;
  want.keyway_w = 8;
  want.keyway_depth = 3.3;
  want.workpiece_length = 40;
  want.stock_per_pass = 0.1;
  // approach, retract and feed 0 take 5, 10 and 200.
  p = page("/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.1&approach=0"
           "&control=okuma");
  EXPECT_EQ(p.program(), broach::fanuc(want));
  EXPECT_TRUE(p.has("<h2>Fanuc</h2>"));
  EXPECT_TRUE(p.has("<h2>Hubplan</h2>"));
  // control picks the writer: Heidenhain gives its own program and heading.
  p = page("/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.1&control=heidenhain");
  EXPECT_EQ(p.program(), broach::heidenhain(want));
  EXPECT_TRUE(p.has("<h2>Heidenhain Klartext</h2>"));

  // With the edge's distance from the spindle axis, X is the spindle axis over a work offset on
  // the bore centre; a comma reads as a decimal point.
  want.edge_r = 12.5;
  p = page("/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.1&edge_r=12,5"
           "&control=siemens");
  EXPECT_EQ(p.program(), broach::siemens(want));
  // The Siemens program states its work offset and axis in a comment line.
  EXPECT_TRUE(p.has("; G54: X0 Y0 = BOHRUNGSMITTE, X = SPINDELACHSE"));
  // The field echoes the value as typed, comma included.
  EXPECT_TRUE(p.has(R"(name="edge_r" value="12,5")"));
  // An edge distance of 3 is not greater than the keyway depth of 3.3, so it is refused and no
  // program is made.
  p = page("/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.1&edge_r=3");
  EXPECT_EQ(p.error(),
            "Abstand der Schneide zur Spindelachse muss größer als die Nuttiefe und kleiner als der Bohrungs-Ø sein.");
  EXPECT_EQ(p.program(), "");

  // Keyway 12 is wider than bore 10; the refusal still leaves the drawing.
  p = page("/raeumen?bore_d=10&keyway_w=12&keyway_depth=3&workpiece_length=40&stock_per_pass=0.1");
  EXPECT_EQ(p.error(), "Keilnut-Breite kann nicht größer als der Bohrungs-Ø sein.");
  EXPECT_TRUE(p.has("<div class=\"drawing schema\"><svg"));
}

TEST(CyclePages, Probing) {
  Page p = page("/messprogramm?demo=1");
  // The demo fills these values, which reach probe_cycles as strings for a Fanuc bore measurement.
  Result params{{"x", "40"}, {"y", "30"}, {"z_meas", "-10"}, {"nominal", "50"},
                {"axis", "X"}, {"wcs", "G54"}, {"probe_t", "20"}, {"safe_z", "50"}};
  EXPECT_EQ(p.program(), probe_cycles::generate("fanuc", "bore", params));
  EXPECT_TRUE(p.has(R"(name="nominal" value="50")"));
  EXPECT_TRUE(p.has(R"(name="x" value="40")"));

  // Only nominal, x or demo start a program.
  EXPECT_EQ(page("/messprogramm?y=5").program(), "");
  // This input makes the generator fail: the page still answers 200, with a message and no
  // program.
  p = page("/messprogramm?x=1,5&nominal=20");
  EXPECT_EQ(p.status, 200);
  EXPECT_NE(p.error(), "");
  EXPECT_EQ(p.program(), "");
  // rfind from position 0 only matches at the start, so the message must begin with the unknown
  // control's name.
  EXPECT_EQ(page("/messprogramm?dialect=okuma&nominal=20").error().rfind("Keine Steuerung 'okuma'", 0), 0u);

  // The side a surface is probed from: plus unless chosen, and passed to the program.
  p = page("/messprogramm?meas=surface&x=40&axis=X");
  // With no side given, plus is selected.
  EXPECT_TRUE(p.has(R"(<option value="plus" selected>)"));
  // A Fanuc line moves to the surface approach, Y0 when y is left out.
  EXPECT_TRUE(p.has("G54 G90 G0 X48. Y0."));
  p = page("/messprogramm?meas=surface&x=40&y=30&z_meas=-10&axis=Y&side=minus&dialect=siemens");
  EXPECT_TRUE(p.has(R"(<option value="minus" selected>)"));
  params = Result{{"x", "40"}, {"y", "30"}, {"z_meas", "-10"}, {"axis", "Y"}, {"side", "minus"}};
  // The side reaches probe_cycles as "minus", with the other fields as typed.
  EXPECT_EQ(p.program(), probe_cycles::generate("siemens", "surface", params));
  EXPECT_TRUE(p.has("G54 G90 G0 X=40 Y=22"));
  // A side other than plus or minus is refused, named as typed.
  EXPECT_EQ(page("/messprogramm?meas=surface&x=40&side=links").error(), "Anfahrseite 'links' unbekannt: plus oder minus.");
}

TEST(HolePatternDxf, NamesAndAnswers) {
  struct Case {
    const char* query;
    const char* file;
  };
  // File names round the sizes as the cases show: 12.5 gives 12, 13.5 gives 14, −0.4 gives −0 and
  // 100.4 gives 100, a count of 4.9 is cut to 4, and no mode means a circle.
  const Case cases[] = {
      {"mode=grid&nx=3&ny=2&dx=12.5&dy=10", "raster_3x2_12x10.dxf"},
      {"mode=grid&nx=2&ny=2&dx=-0.4&dy=13.5", "raster_2x2_-0x14.dxf"},
      {"diameter=100.4&count=6", "bhc_d100_n6.dxf"},
      {"mode=circle&diameter=80&count=4.9&start=45", "bhc_d80_n4.dxf"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(std::string("/lochkreis.dxf?") + c.query);
    EXPECT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(res.content_type(), "application/dxf");
    // The header makes browsers save the body under that name.
    EXPECT_EQ(res.headers.value("content-disposition"), std::string("attachment; filename=\"") + c.file + "\"");
  }
  // hole_d 0 draws 5 mm holes.
  EXPECT_EQ(get("/lochkreis.dxf?diameter=100&count=3&hole_d=0").body, dxf_gen::holes_dxf(holes::bolt_circle(100, 3), 5.0));
  // A start of 30 and a hole of 8.5 are passed through unchanged.
  EXPECT_EQ(get("/lochkreis.dxf?diameter=100&count=3&start=30&hole_d=8.5").body,
            dxf_gen::holes_dxf(holes::bolt_circle(100, 3, 30), 8.5));

  struct Bad {
    const char* query;
    const char* body;
  };
  // Missing or unreadable pattern fields give one fixed text, while values out of range give
  // "Fehler: " and the function's message.
  const Bad bad[] = {
      {"", "Lochbild-Parameter fehlen."},
      {"mode=grid&nx=0.5&ny=2&dx=1&dy=1", "Lochbild-Parameter fehlen."},
      {"mode=hex&diameter=100&count=3", "Lochbild-Parameter fehlen."},
      {"diameter=100&count=3&hole_d=-2", "Fehler: Bohrungsdurchmesser muss > 0 sein"},
      {"diameter=-100&count=3", "Fehler: Lochkreis-Durchmesser muss > 0 sein"},
  };
  for (const Bad& b : bad) {
    const http::Response res = get(std::string("/lochkreis.dxf?") + b.query);
    EXPECT_EQ(res.status, 400) << b.query;
    EXPECT_EQ(res.body, b.body) << b.query;
    // Errors come back as plain text, not as a page.
    EXPECT_EQ(res.content_type(), "text/plain; charset=utf-8");
  }
  const http::Response many = get("/lochkreis.dxf?diameter=100&count=6000");
  EXPECT_EQ(many.status, 400);
  // Over the limit the body starts with the 5000-hole message.
  EXPECT_EQ(many.body.rfind("Fehler: Höchstens 5000 Löcher", 0), 0u) << many.body;
}

TEST(CyclePages, TranslatedPageKeepsTheProgram) {
  // Another language translates the page but never the program text.
  const Page de = page("/bohrprogramm?diameter=100&count=4&z_depth=-8&feed=100&rpm=1000");
  const Page en = page("/bohrprogramm?diameter=100&count=4&z_depth=-8&feed=100&rpm=1000&lang=en");
  EXPECT_EQ(en.status, 200);
  EXPECT_NE(de.program(), "");
  // Only the page text changes between languages; the program's bytes stay identical.
  EXPECT_EQ(en.program(), de.program());
  EXPECT_TRUE(en.has("<html lang=\"en\""));
}

TEST(CyclePages, GarbageInEveryFieldNeverFails) {
  // Every field of every page set to the same odd value: the page answers 200, the file route 200 or 400.
  const std::vector<std::string> names = {
      "mode", "diameter", "count", "start", "nx", "ny", "dx", "dy", "dialect", "cycle", "z_depth", "r_plane",
      "z_top", "feed", "rpm", "tool", "peck", "dwell", "pitch", "x", "y", "thread_d", "mill_d", "internal",
      "right_hand", "x_start", "x_end", "width", "depth", "step", "tab", "length", "first_cut", "finish",
      "min_cut", "z_start", "major_d", "external", "x1", "z1", "x2", "z2", "css", "approach", "bore_d",
      "keyway_w", "keyway_depth", "workpiece_length", "stock_per_pass", "retract", "feed_cut", "control",
      "meas", "z_meas", "nominal", "axis", "wcs", "probe_t", "safe_z", "demo", "hole_d"};
  // Negatives, huge and tiny numbers, NaN, an encoded <script> tag and encoded brackets around a
  // newline, and the hole limit.
  const char* values[] = {"-1", "1e15", "-1e308", "1e308", "0.0001", "nan", "%3Cscript%3E", "%28%0A%29", "5000"};
  for (const char* v : values) {
    std::string query;
    // One query sets every name to v, so each page also gets the fields it does not read.
    for (const auto& n : names) query += (query.empty() ? "?" : "&") + n + "=" + v;
    for (const char* path : {"/bohrprogramm", "/gewindebohren", "/gewindefraesen", "/keilnut", "/gewindeberechnung",
                             "/drehgewinde", "/drehkegel", "/raeumen", "/messprogramm"}) {
      const Page p = page(path + query);
      EXPECT_EQ(p.status, 200) << path << query;
      // The decoded <script> value must never appear raw in the page.
      EXPECT_FALSE(p.has("<script>")) << path << query;
    }
    // The DXF route may refuse the input with 400 but must not fail in any other way.
    const int status = get("/lochkreis.dxf" + query).status;
    EXPECT_TRUE(status == 200 || status == 400) << query;
  }
}
