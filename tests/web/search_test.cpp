/*
 * Tests the site search, which scores the words of a query against navigation items, the formula
 * library and the material list and answers JSON with the lists "pages", "formulas", "materials"
 * and a "count". A page's score comes from the one field that holds every query word; formulas are
 * ranked by score, keep library order on ties and are cut to a limit. Formula hits link back to
 * the formula list with the query percent-encoded as typed.
 */
#include "site/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace werkkalk;

namespace {

// Three items that cover the edge cases: a full one, one with an empty icon (shown as "default" in
// the hit) and one with an empty description.
const std::vector<search::NavItem> NAV_ITEMS = {
    {"/hub/drehen", "lathe", "Drehen", "Drehzahl, Vorschub und Zyklen."},
    {"/suche", "", "Suche", "Volltextsuche über Rechner, Formeln und Werkstoffe."},
    {"/einstellungen", "gear", "Einstellungen", ""},
};

// Searches the real formula library and material list, so hits and scores here follow their
// contents.
Result run(std::optional<std::string_view> q, std::size_t limit = 50) {
  return search::search_all(q, NAV_ITEMS, formulas::formulas(), materials::MATERIALS(), limit);
}

// Returns the first hit with that label, or nullptr when none has it; the pointer points into
// `list`.
const Result* find(const Result& list, const std::string& label) {
  for (const auto& h : list)
    if (h["label"] == label) return &h;
  return nullptr;
}

}  // namespace

// Matching ignores case, also for Ä and Turkish İ, and a token found more than once scores more:
// "abab ab" scores 5 and "aaaa" against "aa" scores 4. An empty token or an empty text scores 0.
TEST(SearchScore, StartOccurrencesAndCase) {
  const struct {
    const char* text;
    const char* token;
    long long score;
  } cases[] = {
      {"Suche", "suche", 3},       {"Volltextsuche", "suche", 2}, {"abab ab", "ab", 5},
      {"aaaa", "aa", 4},           {"Fläche", "fläche", 3},       {"FLÄCHE", "fläche", 3},
      {"Drehen", "", 0},           {"Drehen", "fräs", 0},         {"", "a", 0},
      // Turkish capital I with dot is found by the plain "i" a reader types.
      {"İlerleme hızı", "ilerleme", 3}, {"Dış yay İlerlemesi", "ilerleme", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(search::score(c.text, c.token), c.score) << c.text << " / " << c.token;
}

// No query, an empty one and one of blanks, tabs and an ideographic space (U+3000) all give the
// same empty answer, with the keys in this order.
TEST(Search, BlankQueryFindsNothing) {
  for (auto q : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                 std::optional<std::string_view>{" \t\u3000 "}}) {
    const auto r = run(q);
    EXPECT_EQ(r.dump(), R"({"pages":[],"formulas":[],"materials":[],"count":0})");
  }
}

// For "formeln suche" the label "Suche" lacks "formeln", so the description counts: "formeln" and
// "suche" each sit inside a word there and score 2, and 2 + 2 = 4.
TEST(Search, PageScoresComeFromOneField) {
  auto r = run("suche");
  ASSERT_EQ(r["pages"].size(), 1u);
  EXPECT_EQ(r["pages"][0].dump(),
            R"({"label":"Suche","url":"/suche","desc":"Volltextsuche über Rechner, Formeln und Werkstoffe.",)"
            R"("icon":"default","score":3})");
  EXPECT_EQ(run("formeln suche")["pages"][0]["score"], 4);
  // One word only in the label, the other only in the description: no hit.
  EXPECT_TRUE(run("drehen vorschub")["pages"].empty());
  // A word typed twice counts once.
  EXPECT_EQ(run("suche SUCHE")["pages"][0]["score"], 3);
}

// The query's case changes no hit or score, but the link keeps the query as typed: the last seven
// characters of the URL are "&q=DREH".
TEST(Search, CaseOfTheQueryDoesNotChangeHits) {
  auto lower = run("dreh");
  auto upper = run("DREH");
  ASSERT_GT(lower["formulas"].size(), 0u);
  EXPECT_EQ(lower["pages"], upper["pages"]);
  EXPECT_EQ(lower["materials"], upper["materials"]);
  ASSERT_EQ(lower["formulas"].size(), upper["formulas"].size());
  for (std::size_t i = 0; i < lower["formulas"].size(); ++i) {
    EXPECT_EQ(lower["formulas"][i]["label"], upper["formulas"][i]["label"]);
    EXPECT_EQ(lower["formulas"][i]["score"], upper["formulas"][i]["score"]);
  }
  EXPECT_EQ(upper["formulas"][0]["url"].get<std::string>().substr(upper["formulas"][0]["url"].get<std::string>().size() - 7),
            "&q=DREH");
}

// "1.4301" stands at the start of the material's id and so scores 3.
TEST(Search, MaterialHit) {
  auto r = run("1.4301");
  ASSERT_EQ(r["materials"].size(), 1u);
  EXPECT_EQ(r["materials"][0]["url"], "/werkstoffe#1.4301");
  EXPECT_EQ(r["materials"][0]["desc"], "Edelstahl (rostfrei) · vc=170 m/min · kc=2400");
  EXPECT_EQ(r["materials"][0]["score"], 3);
  EXPECT_EQ(r["count"], r["pages"].size() + r["formulas"].size() + 1);
  // Without a material list there are no material hits.
  EXPECT_TRUE(search::search_all("1.4301", NAV_ITEMS, formulas::formulas(), {})["materials"].empty());
}

// "kreis" at the start of "Kreisfläche" scores 3 and "fläche" inside it 2, so 5. In the link a
// space becomes "+" and ä its UTF-8 bytes %C3%A4.
TEST(Search, FormulaHitWithEncodedQueryLink) {
  auto r = run("Kreis Fläche");
  const auto* hit = find(r["formulas"], "Kreisfläche");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ((*hit)["score"], 5);
  EXPECT_EQ((*hit)["category"], "geometrie");
  EXPECT_EQ((*hit)["url"], "/formeln?category=geometrie&q=Kreis+Fl%C3%A4che");
  // Outer blanks stay in the link as "++", and & and # are encoded as %26 and %23.
  auto odd = run("  kreis&#  ");
  for (const auto& h : odd["formulas"]) EXPECT_NE(h["url"].get<std::string>().find("&q=++kreis%26%23++"), std::string::npos);
}

// A single "e" matches more than 50 formulas, so the default limit cuts the list to 50.
TEST(Search, ListsAreCutToTheLimitKeepingLibraryOrderOnTies) {
  auto r = run("e");
  ASSERT_EQ(r["formulas"].size(), 50u);
  EXPECT_EQ(r["count"], r["pages"].size() + 50 + r["materials"].size());
  for (std::size_t i = 1; i < r["formulas"].size(); ++i)
    EXPECT_GE(r["formulas"][i - 1]["score"].get<long long>(), r["formulas"][i]["score"].get<long long>());
  // Equal scores keep the library order.
  std::vector<std::string> names;
  for (const auto& f : formulas::formulas()) names.push_back(f.name);
  // The position of a hit's label in the library, as a distance from the start of `names`.
  auto index = [&](const Result& h) {
    return std::find(names.begin(), names.end(), h["label"].get<std::string>()) - names.begin();
  };
  for (std::size_t i = 1; i < r["formulas"].size(); ++i) {
    if (r["formulas"][i - 1]["score"] == r["formulas"][i]["score"]) {
      EXPECT_LT(index(r["formulas"][i - 1]), index(r["formulas"][i]));
    }
  }
  EXPECT_EQ(run("e", 3)["formulas"].size(), 3u);
}

TEST(Search, FormulasAreAlsoFoundInTheReadersLanguage) {
  // The same library with one name translated and every other text left empty.
  std::vector<formulas::FormulaEntry> read(formulas::formulas().size());
  const auto& all = formulas::formulas();
  const auto circle = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.name == "Kreisfläche"; });
  ASSERT_NE(circle, all.end());
  read[circle - all.begin()].name = "Circle area";
  // "circle" at the start of "Circle area" scores 3 and "area" inside it 2, so 5; case is ignored
  // here as well.
  auto r = search::search_all("CIRCLE area", NAV_ITEMS, all, {}, 50, {}, read);
  ASSERT_EQ(r["formulas"].size(), 1u);
  EXPECT_EQ(r["formulas"][0]["label"], "Kreisfläche");  // the hit carries the German texts
  EXPECT_EQ(r["formulas"][0]["score"], 5);
  EXPECT_EQ(r["formulas"][0]["url"], "/formeln?category=geometrie&q=CIRCLE+area");
  // German words score as before; a reader's text never lowers a score.
  const auto german = search::search_all("Kreis", NAV_ITEMS, all, {});
  EXPECT_EQ(search::search_all("Kreis", NAV_ITEMS, all, {}, 50, {}, read)["formulas"], german["formulas"]);
}
