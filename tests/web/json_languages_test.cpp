// JSON answers are German byte for byte whatever language a request names (query, cookie or
// Accept-Language); the pages whose scripts show those messages carry each with its
// translation; the G/M reference search also finds the words of the page's language.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "i18n/html_entities.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "routes/core.hpp"
#include "store_client.hpp"

using namespace store_client;

namespace {

// Sends a POST to the application under test and returns its status, headers and body. The Host
// header always comes first, then the caller's extra headers in order, then Content-Type from
// `type`. The language-carrying headers of a case reach the app only through `extra`.
Answer ask(const std::string& target, const std::string& body, std::vector<std::pair<std::string, std::string>> extra = {},
           const std::string& type = "application/json") {
  std::vector<std::pair<std::string, std::string>> headers{{"Host", "127.0.0.1:9200"}};
  for (auto& h : extra) headers.push_back(std::move(h));
  http::Headers h;
  for (auto& [k, v] : headers) h.add(k, v);
  // Content-Type is added after the extra headers, so every request carries the declared type of
  // its case, even for plain text and raw bytes.
  h.add("Content-Type", type);
  http::Request r = http::Request::make("POST", target, h, body);
  http::Response res = app().answer_copied(r);
  // Only status, headers and body are handed back; a test reads the JSON through Answer::json().
  return {res.status, res.headers, res.body};
}

// Every text of a member that a list holds, or the member's own text.
std::vector<std::string> texts_at(const ojson& body, const std::string& pointer) {
  // `pointer` is a JSON pointer such as "/gcodes/0/desc" or "/diags", so one helper serves single
  // members and lists alike.
  const ojson::json_pointer at(pointer);
  // A missing member gives an empty list. The caller's search then fails with the body printed,
  // instead of `at` throwing.
  if (!body.contains(at)) return {};
  const ojson& v = body.at(at);
  if (v.is_string()) return {v.get<std::string>()};
  std::vector<std::string> out;
  // List entries that are not strings contribute their "msg" member, or "" when it is absent. A
  // diagnostics list of objects is matched on its messages.
  for (const auto& item : v) out.push_back(item.is_string() ? item.get<std::string>() : item.value("msg", ""));
  return out;
}

// A DXF whose ENTITIES section is empty. It parses, but yields no geometry.
const std::string EMPTY_DXF = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
// A DXF with one LWPOLYLINE whose X value is the word abc, so the reader fails on a value it has
// to quote back.
const std::string BAD_POLYLINE = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n10\nabc\n20\n1\n0\nENDSEC\n0\nEOF\n";
const std::string G01 = R"({"code": "G01 X10 F100", "line": 1})";

// The store interfaces answer only under an owner; the others do not care.
class JsonLanguages : public StoreApi {};

// One request and the German text that must appear at `pointer` in its JSON answer; `what` labels
// failures.
struct Case {
  const char* what;
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string type;
  std::string pointer;  // the member (or list of texts) that holds the message
  std::string expected;
};

}  // namespace

TEST_F(JsonLanguages, AnswersAreGermanWhateverTheRequestsLanguage) {
  const std::string json = "application/json", text = "text/plain", bytes = "application/octet-stream";
  // A one-character string holding the NUL byte. Appended after a complete JSON object, it must
  // still make the body count as invalid JSON.
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"explain: code description", "/api/nc/explain", G01, {}, json, "/gcodes/0/desc",
       "Lineare Interpolation (Arbeitsvorschub)"},
      {"explain: word label", "/api/nc/explain", G01, {}, json, "/words/0/label", "Zielposition X"},
      {"explain: line numbers", "/api/nc/explain", R"({"code": "G01 X10", "line": 5})", {}, json, "/error",
       "Zeile 5 gibt es nicht (Programm hat 1 Zeilen)."},
      {"explain: refused body", "/api/nc/explain", "[1]", {}, json, "/error", "Der Inhalt muss ein JSON-Objekt sein."},
      {"apply: edits", "/api/nc/apply", R"({"line": "G01 X1", "edits": [1]})", {}, json, "/error",
       "edits muss ein Objekt sein."},
      {"export: no program", "/api/nc/export", R"({"code": " "})", {}, json, "/error", "Kein Programm-Text."},
      {"tools: trailing NUL", "/api/nc/tools", R"({"code": "T1"})" + nul, {}, json, "/error",
       "Der Inhalt ist kein gültiges JSON."},
      {"lint: a letter, not a number, in the message", "/simulator/lint", "G01 X1 X2 F100", {}, text, "/diags",
       "Achse X doppelt im Satz — mehrdeutig, Maschine alarmiert"},
      {"lint: too large", "/simulator/lint", std::string(1'000'001, 'G'), {}, text, "/error",
       "Programm größer als 1 MB."},
      {"CAD DXF: prefix and reader message with values", "/api/cadnc/dxf", BAD_POLYLINE, {}, bytes, "/error",
       "DXF nicht lesbar: Polylinien-Punkt in Zeile 10 ist keine Zahl: 'abc'"},
      {"CAD DXF: no geometry, without the prefix", "/api/cadnc/dxf", EMPTY_DXF, {}, bytes, "/error",
       "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace)."},
      {"CAD generate", "/api/cadnc/generate", R"({"contour": 5})", {}, json, "/error",
       "Ungültiger Auftrag: contour muss eine Liste sein."},
      {"turned part DXF", "/drehteil/dxf", EMPTY_DXF, {}, bytes, "/error",
       "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace)."},
      {"3D STL", "/fraes3d/generate", "solid leer\nendsolid leer\n", {}, bytes, "/error",
       "Keine Dreiecke im STL gefunden (binär oder ASCII)."},
      {"tool store", "/api/tools/save", "{}", {}, json, "/error", "Bezeichnung ist Pflicht."},
      {"job store", "/api/jobs/save", R"({"part_name": false})", {}, json, "/error", "Teil-Bezeichnung ist Pflicht."},
      {"machine store", "/api/machines/save", R"({"name": {}})", {}, json, "/error",
       "Ungültiger Wert für name: ein Text wird erwartet."},
      {"program store: too large", "/api/programs/save", std::string(routes::PROGRAM_BODY_LIMIT + 1, ' '), {}, json,
       "/error", "Die Anfrage ist zu groß (höchstens 16 MiB)."},
      {"program store: not found", "/api/programs/save", R"({"id": 999999999, "name": "P"})", {}, json, "/error",
       "Nicht gefunden."},
      {"journal", "/api/journal/create", R"({"title": null})", {}, json, "/error", "Titel ist Pflicht."},
      {"journal photo", "/api/journal/photo", R"({"id": 999999999, "data": "/9j/"})", {}, json, "/error",
       "Eintrag nicht gefunden."},
      {"store body", "/api/tools/delete", R"({"id": 1} {"id": 2})", {}, json, "/error",
       "Der Inhalt ist kein gültiges JSON."},
      {"machine check: values in the warning", "/api/machines/check",
       R"({"machine": {"travel_x": 10}, "code": "G0 X100"})", {}, json, "/warnings",
       "Verfahrweg X: Programm-Spannweite 100 mm > Maschine 10 mm."},
  };
  // Each case is first asked with no language at all, which gives the German reference answer. It
  // is then asked three more times naming another language.
  for (const Case& c : cases) {
    const Answer german = ask(c.target, c.body, c.headers, c.type);
    // ASSERT stops the whole test at the first 500, since a crashed route would make the later
    // comparisons meaningless.
    ASSERT_NE(german.status, 500) << c.what;
    const std::vector<std::string> got = texts_at(german.json(), c.pointer);
    // Only membership is checked, so a list such as "/diags" may hold further messages besides the
    // expected one.
    EXPECT_NE(std::find(got.begin(), got.end(), c.expected), got.end()) << c.what << ": " << german.body.substr(0, 400);
    // Index 0 names English by Accept-Language, index 1 names French by cookie, and index 2 has no
    // header; it names Russian in the query instead.
    const std::vector<std::pair<std::string, std::string>> other_language[] = {
        {{"Accept-Language", "en-GB,en;q=0.9"}}, {{"Cookie", "brisvel_lang=fr"}}, {}};
    for (std::size_t i = 0; i < std::size(other_language); ++i) {
      // Only the third variant gets "lang=ru", joined with '?' or '&' depending on whether the
      // target already has a query. For example, "/api/nc/explain" becomes
      // "/api/nc/explain?lang=ru".
      const std::string target =
          i < 2 ? c.target : c.target + (c.target.find('?') == std::string::npos ? "?lang=ru" : "&lang=ru");
      const Answer a = ask(target, c.body, other_language[i], c.type);
      EXPECT_EQ(a.status, german.status) << c.what << " " << i;
      // Body bytes must match exactly, not just the message. Nothing in the JSON may change with
      // the language.
      EXPECT_EQ(a.body, german.body) << c.what << " " << i;
    }
  }
  // Every store case above was meant to fail, so the tool list must still be empty afterwards.
  EXPECT_EQ(get("/api/tools/list").json()["count"], 0);
}

TEST(ScriptMessages, EveryMessageHasItsTranslationInEveryLanguage) {
  std::vector<std::string> messages;
  for (const auto& m : routes::script_messages().list()) messages.push_back(m.text());
  // Guards against an empty or truncated message list, which would let the loops below pass
  // without checking anything.
  ASSERT_GT(messages.size(), 100u);
  for (const char* lang : {"en", "it", "fr", "es", "ru", "nl", "tr"}) {
    for (const std::string& m : messages) {
      // A row, or a rule for a text with values ("Position X" is the same in English).
      EXPECT_TRUE(i18n::catalog().lookup(m, lang) || i18n::catalog().pattern_lookup(m, lang)) << lang << ": " << m;
      const std::string t = i18n::translate_text(m, lang);
      // A rule keeps every value's place in its translation.
      for (const char* slot : {"{0}", "{1}", "{2}"}) {
        // Compares presence of each placeholder, not position. For example, a message with "{0}"
        // and "{1}" must keep both in the translation, and one without "{2}" must not gain it.
        EXPECT_EQ(m.find(slot) == std::string::npos, t.find(slot) == std::string::npos)
            << lang << ": " << m << " → " << t;
      }
    }
  }
}

namespace {

// The hidden message list of a page: German text → the text the page shows.
std::map<std::string, std::string> page_messages(const std::string& page) {
  // Captures the data-de attribute and the shown text. `[^<]*` means a shown text containing
  // markup would not match.
  static const std::regex item("<span data-de=\"([^\"]*)\">([^<]*)</span>");
  const auto a = page.find("<div hidden id=\"page-messages\">");
  std::map<std::string, std::string> out;
  if (a == std::string::npos) return out;
  // The part ends at the first "</div>" after the list's start. If there is none, find gives npos
  // and substr takes the rest of the page.
  const std::string part = page.substr(a, page.find("</div>", a) - a);
  for (std::sregex_iterator it(part.begin(), part.end(), item), end; it != end; ++it) {
    // Both sides are unescaped, so keys compare with plain catalog texts. A repeated German key
    // keeps its last shown text.
    out[i18n::html_unescape((*it)[1].str())] = i18n::html_unescape((*it)[2].str());
  }
  return out;
}

}  // namespace

TEST(ScriptMessages, PagesWhoseScriptsShowMessagesCarryThemTranslated) {
  const std::string rule = "Zeile {0} gibt es nicht (Programm hat {1} Zeilen).";
  for (const char* path : {"/werkzeuge", "/lose", "/maschinen", "/programme-lib", "/einrichteblatt", "/messprotokoll",
                           "/wissen", "/simulator", "/nc-assistent", "/cnc-cad", "/drehteil", "/fraes3d"}) {
    const auto german = page_messages(get(std::string(path)).body);
    const auto english = page_messages(get(std::string(path) + "?lang=en").body);
    // ASSERT first, so the `at` calls below cannot throw on a page lacking the list.
    ASSERT_TRUE(german.contains("Bezeichnung ist Pflicht.") && english.contains(rule)) << path;
    // Both languages must carry the same number of entries; translation may change values only.
    EXPECT_EQ(german.size(), english.size()) << path;
    EXPECT_EQ(english.at("Bezeichnung ist Pflicht."), "Designation is required.") << path;
    // On a German page each entry shows its own German text.
    EXPECT_EQ(german.at("Bezeichnung ist Pflicht."), "Bezeichnung ist Pflicht.") << path;
    // Rule texts keep their placeholders in the list, and the page shows the rule's translation,
    // placeholders included.
    EXPECT_EQ(english.at(rule), i18n::translate_text(rule, "en")) << path;
  }
  // The explainer's texts only where it is used: code descriptions of every control and word labels.
  const auto assistant = page_messages(get("/nc-assistent?lang=fr").body);
  ASSERT_TRUE(assistant.contains("Zielposition X"));
  EXPECT_EQ(assistant.at("Zielposition X"), "Position cible X");
  EXPECT_EQ(assistant.at("Lineare Interpolation (Arbeitsvorschub)"),
            i18n::translate_text("Lineare Interpolation (Arbeitsvorschub)", "fr"));
  // The explainer's labels are absent on a page that does not use it.
  EXPECT_FALSE(page_messages(get("/simulator").body).contains("Zielposition X"));
  // A page without such scripts has no message list at all.
  EXPECT_TRUE(page_messages(get("/drehzahl").body).empty());
}

namespace {

// What `item` captures between the first `from` of a page and the next `to`.
std::set<std::string> captured(const std::string& page, const std::string& from, const std::string& to,
                               const std::regex& item) {
  const auto a = page.find(from);
  // When `from` is missing, `a` is npos and this find also gives npos, so the single check below
  // covers both cases.
  const auto b = page.find(to, a);
  std::set<std::string> out;
  if (a == std::string::npos || b == std::string::npos) return out;
  const std::string part = page.substr(a, b - a);
  // The set drops duplicate captures, so a code listed twice counts once.
  for (std::sregex_iterator it(part.begin(), part.end(), item), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

std::set<std::string> reference_hits(const std::string& query) {
  static const std::regex row("<th scope=\"row\">([^<]+)</th>");
  // Only row headers inside the hits section count, so codes elsewhere on the page are ignored.
  return captured(get("/referenz?" + query).body, "<section id=\"hits\">", "</section>", row);
}

std::set<std::string> page_hits(const std::string& query) {
  static const std::regex link("<li><a href=\"([^\"]+)\">");
  // Only links in the hit list count; other links on the page are ignored.
  return captured(get("/suche?" + query).body, "<ul class=\"hits\">", "</ul>", link);
}

}  // namespace

TEST_F(JsonLanguages, ReferenceSearchFindsTheWordsOfThePagesLanguage) {
  const std::set<std::string> german = reference_hits("q=Vorschub");
  ASSERT_TRUE(german.count("G01") && german.count("G94") && german.count("G95"));
  // Each translated word must find at least the German hits. More hits are allowed.
  for (const char* query : {"q=feed&lang=en", "q=avance&lang=fr", "q=%D0%BF%D0%BE%D0%B4%D0%B0%D1%87%D0%B0&lang=ru"}) {
    const std::set<std::string> found = reference_hits(query);
    for (const auto& code : german) EXPECT_TRUE(found.count(code)) << query << " lacks " << code;
  }
  // The German words still find their codes on a page in another language; German pages match German only.
  EXPECT_EQ(reference_hits("q=Vorschub&lang=en"), german);
  // An English word on a German page finds nothing, because German pages match German words only.
  EXPECT_TRUE(reference_hits("q=feed&lang=de").empty());
}

TEST_F(JsonLanguages, SiteSearchFindsPagesByTheWordsOfThePagesLanguage) {
  const std::set<std::string> german = page_hits("q=Gewinde");
  ASSERT_FALSE(german.empty());
  for (const char* query : {"q=thread&lang=en", "q=filet&lang=fr", "q=rosca&lang=es"}) {
    const std::set<std::string> found = page_hits(query);
    for (const auto& url : german) EXPECT_TRUE(found.count(url)) << query << " lacks " << url;
  }
  EXPECT_EQ(page_hits("q=Gewinde&lang=en"), german);
  // With no language named the page is German, so the English word must find nothing.
  EXPECT_TRUE(page_hits("q=thread").empty());
}
