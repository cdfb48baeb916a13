// The reference table pages through the whole application: the table each choice selects and its
// exact (case-sensitive) fall-backs, the two calculating pages with their messages, the material
// anchors the site search links to, and bad input that must never become anything but a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application.hpp"
#include "http/message.hpp"

using namespace werkkalk;

namespace {

const http::App& app() {
  static const http::App a = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  return a;
}

http::Response get(const std::string& target) {
  http::Request r = http::Request::make("GET", target, {});
  return app().answer_copied(r);
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

// The text after `open` up to the next '<' (or '"' when `open` ends inside an attribute).
std::string after(const std::string& body, const std::string& open) {
  const auto at = body.find(open);
  if (at == std::string::npos) return "<none>";
  const auto start = at + open.size();
  const char stop = open.back() == '"' ? '"' : '<';
  return body.substr(start, body.find(stop, start) - start);
}

std::string cell(const std::string& body, const std::string& key) { return after(body, "data-key=\"" + key + "\">"); }
std::string error_text(const std::string& body) { return after(body, "id=\"error\">"); }
// The heading cell of the first body row of the first table.
std::string first_row(const std::string& body) {
  const auto at = body.find("<tbody>");
  if (at == std::string::npos) return "<none>";
  return after(body.substr(at), "<th scope=\"row\">");
}
// The label of the tab marked as the current one.
std::string current_tab(const std::string& body) {
  const auto at = body.find("class=\"on\" aria-current=\"page\">");
  if (at == std::string::npos) return "<none>";
  return after(body.substr(at), "aria-current=\"page\">");
}
bool has_result(const std::string& body) { return has(body, "id=\"result\""); }
// The page's own part (heading to end of content), without the language links of the frame.
std::string content(const std::string& body) {
  const auto a = body.find("<h1>");
  return a == std::string::npos ? "" : body.substr(a, body.find("</main>") - a);
}

}  // namespace

TEST(ReferencePages, ThreadSeriesAreChosenExactly) {
  struct Case {
    const char* target;
    const char* series;
    const char* kind;
    const char* first;
  };
  const Case cases[] = {
      {"/gewinde", "metrisch", "metric", "M1"},
      {"/gewinde?series=metrisch-fein", "metrisch-fein", "metric", "M8×1"},
      {"/gewinde?series=UNC", "UNC", "un", "#1-64"},
      {"/gewinde?series=BSW", "BSW", "whit", "1/8 BSW"},
      {"/gewinde?series=Tr", "Tr", "un", "Tr 8×1.5"},
      {"/gewinde?series=STI", "STI", "sti", "M1 STI"},
      // Anything else, lower case included, is the metric coarse table.
      {"/gewinde?series=unc", "metrisch", "metric", "M1"},
      {"/gewinde?series=tr", "metrisch", "metric", "M1"},
      {"/gewinde?series=xyz", "metrisch", "metric", "M1"},
      {"/gewinde?series=", "metrisch", "metric", "M1"},
      // The choice survives the translation of the page values.
      {"/gewinde?series=metrisch-fein&lang=en", "metrisch-fein", "metric", "M8×1"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(after(res.body, "data-series=\""), c.series) << c.target;
    EXPECT_EQ(after(res.body, "data-kind=\""), c.kind) << c.target;
    EXPECT_EQ(first_row(res.body), c.first) << c.target;
    EXPECT_EQ(count(res.body, "aria-current=\"page\""), 1u) << c.target;  // exactly one series tab
  }
  // Each layout has its own columns: inch rows show the threads per inch, STI rows the insert's thread.
  EXPECT_EQ(cell(get("/gewinde?series=UNC").body, "tpi"), "64");
  EXPECT_EQ(cell(get("/gewinde?series=STI").body, "nominal_d"), "1");
  EXPECT_EQ(cell(get("/gewinde").body, "tap_drill_75"), "0.76");
}

TEST(ReferencePages, SplineNormFallsBackToDin) {
  struct Case {
    const char* target;
    const char* norm;
    const char* first;
  };
  const Case cases[] = {
      {"/splines", "din5480", "W 8 × 0.5 × 14"},
      {"/splines?norm=iso4156", "iso4156", "ISO 4156 · m0.5 z12 · 30°"},
      {"/splines?norm=ISO4156", "din5480", "W 8 × 0.5 × 14"},
      {"/splines?norm=egal", "din5480", "W 8 × 0.5 × 14"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(after(res.body, "data-norm=\""), c.norm) << c.target;
    EXPECT_EQ(first_row(res.body), c.first) << c.target;
  }
  for (const char* target : {"/splines?norm=ansi", "/splines?norm=sae"}) {
    const http::Response res = get(target);
    EXPECT_EQ(after(res.body, "data-norm=\""), std::string(target).substr(std::string(target).find('=') + 1));
    EXPECT_NE(first_row(res.body), "<none>") << target;
  }
}

TEST(ReferencePages, HardnessConversion) {
  struct Case {
    const char* target;
    std::vector<std::pair<const char*, const char*>> cells;
  };
  const Case cases[] = {
      {"/haerte?value=45", {{"hv", "440.0"}, {"hrc", "45.0"}, {"hb", "418.0"}, {"rm", "1470.0"}, {"hrb", "—"}}},
      {"/haerte?value=45%2C0&scale=hrc", {{"hv", "440.0"}}},  // comma as decimal point
      // 0 is a value: calculated, and outside every table but Vickers' own.
      {"/haerte?value=0&scale=hv", {{"hv", "0.0"}, {"hrc", "—"}, {"shore_d", "—"}}},
      {"/haerte?value=0", {{"hv", "—"}, {"hrc", "—"}}},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    ASSERT_TRUE(has_result(res.body)) << c.target;
    for (const auto& [key, text] : c.cells) EXPECT_EQ(cell(res.body, key), text) << c.target << " " << key;
  }
  const http::Response empty = get("/haerte");
  EXPECT_FALSE(has_result(empty.body));
  EXPECT_EQ(error_text(empty.body), "<none>");
  EXPECT_TRUE(has(empty.body, "<option value=\"hrc\" selected>"));

  const http::Response unknown = get("/haerte?value=45&scale=HRC");
  EXPECT_EQ(error_text(unknown.body), "Unbekannte Skala: &#39;HRC&#39;");
  EXPECT_FALSE(has_result(unknown.body));
  EXPECT_TRUE(has(unknown.body, "name=\"value\" inputmode=\"decimal\" value=\"45\""));
}

TEST(ReferencePages, UnThreadWithPlating) {
  struct Case {
    const char* target;
    const char* thread;  // "<none>": not calculated
    const char* error;
    std::vector<std::pair<const char*, const char*>> cells;
  };
  const Case cases[] = {
      {"/un-plate?major_in=0.5&tpi=13&plating=8", "0.5&#34;-13 UN", "<none>",
       {{"major_premachining_mm", "12.684"}, {"pitch_d_finished_mm", "11.431"}, {"delta_total_mm", "0.016"}}},
      // Threads per inch cut toward zero.
      {"/un-plate?major_in=0.5&tpi=13.9&plating=8", "0.5&#34;-13 UN", "<none>", {{"pitch_d_premachining_mm", "11.415"}}},
      {"/un-plate?major_in=0.5&tpi=13%2C9&plating=8&feature=internal", "0.5&#34;-13 UN", "<none>",
       {{"feature", "Mutter (innen)"}, {"major_premachining_mm", "12.716"}}},
      // No coat, no correction.
      {"/un-plate?major_in=0.5&tpi=13&plating=0", "0.5&#34;-13 UN", "<none>",
       {{"major_premachining_mm", "12.7"}, {"delta_total_mm", "0.0"}}},
      // A tpi that becomes 0 (or is negative) is a message, never a division.
      {"/un-plate?major_in=0.5&tpi=0.5&plating=8", "<none>", "Gänge pro Zoll (TPI) müssen mindestens 1 sein", {}},
      {"/un-plate?major_in=0.5&tpi=-13&plating=8", "<none>", "Gänge pro Zoll (TPI) müssen mindestens 1 sein", {}},
      {"/un-plate?major_in=0.5&tpi=1e12&plating=8", "<none>", "Gänge pro Zoll (TPI) zu groß", {}},
      {"/un-plate?major_in=-0.5&tpi=13&plating=8", "<none>", "Nenn-Ø muss &gt; 0 sein", {}},
      {"/un-plate?major_in=0.5&tpi=13&plating=-1", "<none>", "Schichtdicke darf nicht negativ sein", {}},
      {"/un-plate?major_in=0.5&tpi=13&plating=8&feature=Bolzen", "<none>",
       "feature: &#39;external&#39; oder &#39;internal&#39;", {}},
      // Missing inputs: nothing calculated, no message.
      {"/un-plate?major_in=0.5&tpi=0&plating=8", "<none>", "<none>", {}},
      {"/un-plate?major_in=0.5&tpi=13", "<none>", "<none>", {}},
      {"/un-plate", "<none>", "<none>", {}},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(cell(res.body, "thread"), c.thread) << c.target;
    EXPECT_EQ(error_text(res.body), c.error) << c.target;
    for (const auto& [key, text] : c.cells) EXPECT_EQ(cell(res.body, key), text) << c.target << " " << key;
  }
  // The form echoes what was typed.
  const http::Response echo = get("/un-plate?major_in=0.5&tpi=13.9&plating=8&feature=internal");
  EXPECT_TRUE(has(echo.body, "name=\"tpi\" inputmode=\"decimal\" value=\"13.9\""));
  EXPECT_TRUE(has(echo.body, "<option value=\"internal\" selected>"));
}

TEST(ReferencePages, CodeReferencePerControl) {
  // Fanuc's list is the fall-back, for lower case as well.
  const std::string fanuc = get("/referenz").body;
  EXPECT_EQ(current_tab(fanuc), "Fanuc");
  EXPECT_EQ(content(get("/referenz?control=fanuc").body), content(fanuc));
  EXPECT_EQ(content(get("/referenz?control=Egal").body), content(fanuc));
  EXPECT_TRUE(has(fanuc, "<div id=\"g-codes\">"));
  EXPECT_FALSE(has(fanuc, "id=\"hits\""));  // no search text: no hits at all

  const std::string heidenhain = get("/referenz?control=Heidenhain").body;
  EXPECT_EQ(current_tab(heidenhain), "Heidenhain");
  EXPECT_FALSE(has(heidenhain, "<div id=\"g-codes\">"));
  EXPECT_TRUE(has(heidenhain, "<p id=\"g-codes\">"));
  EXPECT_TRUE(has(heidenhain, "<div id=\"m-codes\">"));
  EXPECT_TRUE(has(heidenhain, "Heidenhain TNC"));  // the control's note

  const std::string dmg = get("/referenz?control=DMG%20MORI").body;
  EXPECT_EQ(current_tab(dmg), "DMG MORI");
  EXPECT_TRUE(has(dmg, "href=\"/referenz?control=DMG%20MORI\""));

  // Search: hits in the control's lists; blank text gives an empty list, shown as such.
  const std::string hits = get("/referenz?control=Haas&q=%20K%C3%BChlmittel%20EIN").body;
  EXPECT_TRUE(has(hits, "id=\"hits\""));
  EXPECT_TRUE(has(hits, "<tr><th scope=\"row\">M08</th>"));
  EXPECT_TRUE(has(hits, "name=\"control\" value=\"Haas\""));
  const std::string blank = get("/referenz?q=%20%20").body;
  EXPECT_TRUE(has(blank, "id=\"hits\""));
  EXPECT_TRUE(has(blank, "<p>Keine Treffer.</p>"));
}

TEST(ReferencePages, EveryMaterialRowCarriesItsIdInEveryLanguage) {
  for (const char* lang : {"de", "en", "ru", "tr"}) {
    const std::string body = get(std::string("/werkstoffe?lang=") + lang).body;
    EXPECT_EQ(count(body, "<tr id=\""), 140u) << lang;
    for (const char* id : {"1.0715", "1.4301", "EN-GJL-250", "3.3211", "PEEK"}) {
      EXPECT_TRUE(has(body, std::string("<tr id=\"") + id + "\"")) << lang << " " << id;
    }
  }
  // The site search links a material hit to that anchor.
  EXPECT_TRUE(has(get("/suche?q=1.4301").body, "href=\"/werkstoffe#1.4301\""));
}

TEST(ReferencePages, FixedTables) {
  const std::string shcs = get("/shcs").body;
  EXPECT_EQ(first_row(shcs), "M2");
  EXPECT_TRUE(has(shcs, "<th scope=\"row\">M6</th><td class=\"num\" data-key=\"pitch\">1</td>"
                        "<td class=\"num\" data-key=\"head_d\">10</td>"));
  EXPECT_EQ(count(shcs, "<tr><th scope=\"row\">M"), 18u);

  const std::string stub = get("/stub-acme").body;
  EXPECT_NE(first_row(stub), "<none>");
  EXPECT_NE(cell(stub, "height"), "<none>");

  const std::string gdt = get("/gdt").body;
  EXPECT_EQ(count(gdt, "class=\"symbol\""), 18u);
  EXPECT_TRUE(has(gdt, "<h2>Form</h2>"));
}

TEST(ReferencePages, ToolWearByProcessAndLanguage) {
  const auto articles = [](const std::string& body) { return count(body, "<article class=\"wear\""); };

  const std::string reamer = get("/tool-wear?process=reibahle").body;
  EXPECT_EQ(articles(reamer), 1u);
  EXPECT_TRUE(has(reamer, "id=\"flank_wear\""));
  EXPECT_EQ(current_tab(reamer), "Reibahlen");

  for (const char* target : {"/tool-wear", "/tool-wear?process=Drehen", "/tool-wear?process="}) {
    const std::string all = get(target).body;
    EXPECT_EQ(articles(all), 8u) << target;
    EXPECT_EQ(current_tab(all), "Alle") << target;
  }
  EXPECT_EQ(articles(get("/tool-wear?process=fraesen").body), 8u);
  EXPECT_EQ(articles(get("/tool-wear?process=drehen").body), 7u);

  // Italian: each name from the language's own list, the generic Italian texts for the rest.
  const std::string it = get("/tool-wear?lang=it").body;
  for (const char* name : {"Tagliente di riporto", "Usura a cratere", "Usura sul fianco", "Usura a intaglio",
                           "Crack termiche", "Scheggiature", "Deformazione plastica", "Usura per diffusione"}) {
    EXPECT_TRUE(has(it, std::string("<h2>") + name + "</h2>")) << name;
  }
  EXPECT_EQ(count(it, "<li>parametri di taglio non adatti</li>"), 8u);
  EXPECT_EQ(count(it, "Segnale visivo: bordo irregolare"), 8u);
  EXPECT_FALSE(has(it, "Aufbauschneide"));
  EXPECT_FALSE(has(it, "Schnittgeschwindigkeit zu niedrig"));
  EXPECT_EQ(count(it, "<svg viewBox=\"0 0 220 160\""), 8u);  // the drawings stay

  // Russian, with a process: the filter and the language together.
  const std::string ru = get("/tool-wear?process=reibahle&lang=ru").body;
  EXPECT_EQ(articles(ru), 1u);
  EXPECT_TRUE(has(ru, "<h2>Износ задней поверхности</h2>"));

  // English has no generic set: the German texts go through the translation table.
  const std::string en = get("/tool-wear?lang=en").body;
  EXPECT_TRUE(has(en, "<h2>Flank wear (VB)</h2>"));
  EXPECT_FALSE(has(en, "parametri di taglio"));
  const std::string de = get("/tool-wear").body;
  EXPECT_TRUE(has(de, "<h2>Freiflächenverschleiß (Flank Wear, VB)</h2>"));
  EXPECT_TRUE(has(de, "Schnittgeschwindigkeit zu niedrig (unterhalb kritischer vc)"));
}

TEST(ReferencePages, BadInputNeverBreaksTheCalculatingPages) {
  const std::vector<std::string> bad = {
      "",        "abc",   "-",        "1e999",      "-1e999",  "nan",          "inf",    "1e308", "-1e308",
      "0",       "-0",    "1%2C2%2C3", "%EF%BC%95", "%00",     "%3Cscript%3E", "%FF%FE", "+",     "1_000",
      "99999999999999999999999", std::string(3000, '9'), "%22%3E%3Cb%3E"};
  struct Page {
    std::string path;
    std::vector<std::pair<std::string, std::string>> good;  // every input with a working value
  };
  const Page pages[] = {
      {"/haerte", {{"value", "45"}, {"scale", "hrc"}}},
      {"/un-plate", {{"major_in", "0.5"}, {"tpi", "13"}, {"plating", "8"}, {"feature", "external"}}},
  };
  for (const Page& p : pages) {
    for (std::size_t broken = 0; broken < p.good.size(); ++broken) {
      for (const std::string& value : bad) {
        std::string target = p.path + "?";
        for (std::size_t k = 0; k < p.good.size(); ++k) {
          target += p.good[k].first + "=" + (k == broken ? value : p.good[k].second) + "&";
        }
        const http::Response res = get(target);
        EXPECT_EQ(res.status, 200) << target;
        EXPECT_TRUE(has(res.body, "</html>")) << target;
        EXPECT_FALSE(has(res.body, "<b>")) << target;  // echoed input stays text
      }
    }
  }
}
