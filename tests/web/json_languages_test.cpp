// Messages that JSON interfaces hand to page scripts come in the request's language (query,
// cookie or Accept-Language), German requests get the German text byte for byte, and the
// answers keep their members; the G/M reference search also finds the words of the page's language.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store_client.hpp"

using namespace store_client;

namespace {

Answer ask(const std::string& target, const std::string& body, std::vector<std::pair<std::string, std::string>> extra = {},
           const std::string& type = "application/json") {
  std::vector<std::pair<std::string, std::string>> headers{{"Host", "127.0.0.1:9200"}};
  for (auto& h : extra) headers.push_back(std::move(h));
  http::Headers h;
  for (auto& [k, v] : headers) h.add(k, v);
  h.add("Content-Type", type);
  http::Request r = http::Request::make("POST", target, h, body);
  http::Response res = app().handle(r);
  return {res.status, res.headers, res.body};
}

// Every text of a member that a list holds, or the member's own text.
std::vector<std::string> texts_at(const ojson& body, const std::string& pointer) {
  const ojson::json_pointer at(pointer);
  if (!body.contains(at)) return {};
  const ojson& v = body.at(at);
  if (v.is_string()) return {v.get<std::string>()};
  std::vector<std::string> out;
  for (const auto& item : v) out.push_back(item.is_string() ? item.get<std::string>() : item.value("msg", ""));
  return out;
}

// The members of an answer without their values: the shape a script relies on.
ojson shape(const ojson& v) {
  if (v.is_object()) {
    ojson out = ojson::object();
    for (const auto& [k, item] : v.items()) out[k] = shape(item);
    return out;
  }
  if (v.is_array()) {
    ojson out = ojson::array();
    for (const auto& item : v) out.push_back(shape(item));
    return out;
  }
  return v.type_name();
}

const std::string EMPTY_DXF = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
const std::string BAD_POLYLINE = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n10\nabc\n20\n1\n0\nENDSEC\n0\nEOF\n";
const std::string G01 = R"({"code": "G01 X10 F100", "line": 1})";

// The store interfaces answer only under an owner; the others do not care.
class JsonLanguages : public StoreApi {};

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

TEST_F(JsonLanguages, DisplayedMessagesComeInTheRequestsLanguage) {
  const std::string json = "application/json", text = "text/plain", bytes = "application/octet-stream";
  const std::vector<Case> cases = {
      {"explain: code description", "/api/nc/explain?lang=en", G01, {}, json, "/gcodes/0/desc",
       "Linear interpolation (cutting feed)"},
      {"explain: word label, cookie", "/api/nc/explain", G01, {{"Cookie", "brisvel_lang=fr"}}, json,
       "/words/0/label", "Position cible X"},
      {"explain: German", "/api/nc/explain?lang=de", G01, {}, json, "/words/0/label", "Zielposition X"},
      {"explain: line numbers", "/api/nc/explain?lang=it", R"({"code": "G01 X10", "line": 5})", {}, json, "/error",
       "La riga 5 non esiste (il programma ha 1 righe)."},
      {"explain: line numbers, German", "/api/nc/explain", R"({"code": "G01 X10", "line": 5})", {}, json, "/error",
       "Zeile 5 gibt es nicht (Programm hat 1 Zeilen)."},
      {"explain: refused body", "/api/nc/explain?lang=nl", "[1]", {}, json, "/error",
       "De inhoud moet een JSON-object zijn."},
      {"lint: a letter, not a number, in the message", "/simulator/lint?lang=en", "G01 X1 X2 F100", {}, text,
       "/diags", "Axis X twice in the block — ambiguous, the machine alarms"},
      {"lint: Accept-Language", "/simulator/lint", "G01 X1 F0", {{"Accept-Language", "tr-TR,tr;q=0.9"}}, text,
       "/diags", "F0 veya negatif — ilerleme geçersiz"},
      {"lint: German", "/simulator/lint", "G01 X1 F0", {}, text, "/diags", "F0 oder negativ — Vorschub ungültig"},
      {"CAD DXF: prefix and reader message with values", "/api/cadnc/dxf?lang=es", BAD_POLYLINE, {}, bytes,
       "/error", "DXF no legible: El punto de polilínea en la línea 10 no es un número: 'abc'"},
      {"CAD DXF: German", "/api/cadnc/dxf", BAD_POLYLINE, {}, bytes, "/error",
       "DXF nicht lesbar: Polylinien-Punkt in Zeile 10 ist keine Zahl: 'abc'"},
      {"turned part DXF", "/drehteil/dxf?lang=en", EMPTY_DXF, {}, bytes, "/error",
       "No usable geometry found in the DXF (expected: LINE / ARC / LWPOLYLINE in model space)."},
      {"turned part DXF: German", "/drehteil/dxf", EMPTY_DXF, {}, bytes, "/error",
       "Keine verwertbare Geometrie im DXF gefunden (erwartet: LINE / ARC / LWPOLYLINE im Modelspace)."},
      {"3D STL", "/fraes3d/generate?lang=ru", "solid leer\nendsolid leer\n", {}, bytes, "/error",
       "В STL не найдено треугольников (двоичный или ASCII)."},
      {"tool store", "/api/tools/save?lang=nl", "{}", {}, json, "/error", "Omschrijving is verplicht."},
      {"machine check: values in the warning", "/api/machines/check?lang=en",
       R"({"machine": {"travel_x": 10}, "code": "G0 X100"})", {}, json, "/warnings",
       "Travel X: program span 100 mm > machine 10 mm."},
  };
  for (const Case& c : cases) {
    const Answer a = ask(c.target, c.body, c.headers, c.type);
    ASSERT_NE(a.status, 500) << c.what;
    const std::vector<std::string> got = texts_at(a.json(), c.pointer);
    EXPECT_NE(std::find(got.begin(), got.end(), c.expected), got.end())
        << c.what << ": " << a.body.substr(0, 400);
  }
}

TEST_F(JsonLanguages, AnswersKeepTheirMembersAndUserText) {
  const std::string code = R"j({"code": "N10 G01 X10 F100 (SCHRUPPEN)", "line": 1})j";
  const ojson de = ask("/api/nc/explain", code).json();
  const ojson en = ask("/api/nc/explain?lang=en", code).json();
  EXPECT_EQ(shape(de), shape(en));
  EXPECT_EQ(en["line"], de["line"]);
  EXPECT_EQ(en["comment"], "SCHRUPPEN");
  EXPECT_EQ(en["gcodes"][0]["code"], "G01");
  EXPECT_EQ(en["words"][0]["addr"], "N");
  EXPECT_EQ(en["words"][0]["label"], "Block number");

  const Answer lint_de = ask("/simulator/lint", "G01 X1 X2 F100", {}, "text/plain");
  const Answer lint_fr = ask("/simulator/lint?lang=fr", "G01 X1 X2 F100", {}, "text/plain");
  EXPECT_EQ(shape(lint_de.json()), shape(lint_fr.json()));
  EXPECT_EQ(lint_de.json()["diags"][0]["level"], lint_fr.json()["diags"][0]["level"]);
  EXPECT_EQ(lint_de.json()["diags"][0]["line"], lint_fr.json()["diags"][0]["line"]);
  EXPECT_NE(lint_de.json()["diags"][0]["msg"], lint_fr.json()["diags"][0]["msg"]);
}

namespace {

// What `item` captures between the first `from` of a page and the next `to`.
std::set<std::string> captured(const std::string& page, const std::string& from, const std::string& to,
                               const std::regex& item) {
  const auto a = page.find(from);
  const auto b = page.find(to, a);
  std::set<std::string> out;
  if (a == std::string::npos || b == std::string::npos) return out;
  const std::string part = page.substr(a, b - a);
  for (std::sregex_iterator it(part.begin(), part.end(), item), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

std::set<std::string> reference_hits(const std::string& query) {
  static const std::regex row("<th scope=\"row\">([^<]+)</th>");
  return captured(get("/referenz?" + query).body, "<section id=\"hits\">", "</section>", row);
}

std::set<std::string> page_hits(const std::string& query) {
  static const std::regex link("<li><a href=\"([^\"]+)\">");
  return captured(get("/suche?" + query).body, "<ul class=\"hits\">", "</ul>", link);
}

}  // namespace

TEST_F(JsonLanguages, ReferenceSearchFindsTheWordsOfThePagesLanguage) {
  const std::set<std::string> german = reference_hits("q=Vorschub");
  ASSERT_TRUE(german.count("G01") && german.count("G94") && german.count("G95"));
  for (const char* query : {"q=feed&lang=en", "q=avance&lang=fr", "q=%D0%BF%D0%BE%D0%B4%D0%B0%D1%87%D0%B0&lang=ru"}) {
    const std::set<std::string> found = reference_hits(query);
    for (const auto& code : german) EXPECT_TRUE(found.count(code)) << query << " lacks " << code;
  }
  // The German words still find their codes on a page in another language; German pages match German only.
  EXPECT_EQ(reference_hits("q=Vorschub&lang=en"), german);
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
  EXPECT_TRUE(page_hits("q=thread").empty());
}
