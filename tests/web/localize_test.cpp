#include "i18n/localize.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "calc/common/text.hpp"
#include "i18n/html_entities.hpp"
#include "i18n/table.hpp"
#include "unit_system.hpp"

using namespace werkkalk;
using werkkalk::http::Headers;
using werkkalk::http::Request;

namespace {

Request request(const std::string& target, const char* cookie = nullptr, const char* accept = nullptr) {
  Headers h;
  if (cookie) h.add("Cookie", cookie);
  if (accept) h.add("Accept-Language", accept);
  return Request::make("GET", target, h);
}

}  // namespace

TEST(Localize, LanguageOfARequest) {
  struct Case {
    const char* target;
    const char* cookie;
    const char* accept;
    const char* lang;
  };
  const Case cases[] = {
      {"/?lang=EN-us", nullptr, nullptr, "en"},
      {"/?lang=xx", "brisvel_lang=fr", nullptr, "de"},
      {"/", nullptr, "ru-RU,ru;q=0.9", "ru"},
      {"/", nullptr, "fr;q=0.8", "de"},
      {"/", nullptr, "fr-CH;q=0.8", "fr"},
      {"/", nullptr, "*", "de"},
      {"/?lang=en_GB", nullptr, nullptr, "de"},
      {"/?lang=", "brisvel_lang=it", "fr", "it"},
      {"/", "brisvel_lang=", "nl", "nl"},
      {"/?lang=%20TR%20", nullptr, nullptr, "tr"},
      {"/", nullptr, nullptr, "de"},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::get_lang(request(c.target, c.cookie, c.accept)), c.lang) << c.target;
  EXPECT_EQ(i18n::normalize_lang(std::nullopt), "de");
  EXPECT_EQ(i18n::normalize_lang("en-GB,en"), "en");
}

TEST(Localize, SwitchUrlKeepsTheQuery) {
  struct Case {
    const char* target;
    const char* code;
    const char* url;
  };
  const Case cases[] = {
      {"/drehzahl?diameter=50&lang=fr&lang=it", "en", "/drehzahl?diameter=50&lang=en"},
      {"/drehzahl", "en", "/drehzahl?lang=en"},
      {"/x?q=a+b&flag", "EN", "/x?q=a+b&flag=&lang=en"},
      {"/x?n=%C3%A4", "zz", "/x?n=%C3%A4&lang=de"},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::switch_url(request(c.target), c.code), c.url) << c.target;
}

TEST(Localize, UiTextsAndWholeTextTranslation) {
  EXPECT_EQ(i18n::t("start", "it"), "Home");
  EXPECT_EQ(i18n::t("no_such_key", "en"), "no_such_key");
  EXPECT_EQ(i18n::t("search", "de"), "Suche");
  struct Case {
    const char* text;
    const char* lang;
    const char* out;
  };
  const Case cases[] = {
      {"Neu versuchen", "en", "Try again"},
      {"Neu versuchen", "de", "Neu versuchen"},
      {"  Neu versuchen\n", "en", "  Try again\n"},
      {"\xC2\xA0Sprache\xC2\xA0", "en", "\xC2\xA0Language\xC2\xA0"},  // no-break spaces count as white space
      {"· Sprache", "en", "· Language"},
      {"Sprache:", "en", "Language:"},
      {"Die Sprache wählen", "en", "Die Sprache wählen"},  // known word inside a sentence stays
      {"4 Punkte brauchen 3 Strecken, angegeben sind 2", "en", "4 points need 3 segments, 2 were given"},
      {"Quellen &amp; Methodik", "en", "Sources &amp; methodology"},
      {"Quellen & Methodik", "en", "Sources & methodology"},
      {"", "en", ""},
      {"   ", "en", "   "},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::translate_text(c.text, c.lang), c.out) << c.text;
}

TEST(Localize, TextsSeenBeforeKeepTheirTranslationInEachLanguage) {
  // Each text in two languages, in turns, until both are well known: whole rows, rows around
  // decoration, caption rules, escaped texts and texts that stay German give the same every time.
  const auto& cat = i18n::catalog();
  const std::string rule = "4 Punkte brauchen 3 Strecken, angegeben sind 2";
  const std::string fr_language(*cat.lookup("Sprache", "fr"));
  struct Case {
    std::string text;
    std::string en;
    std::string fr;
  };
  const Case cases[] = {
      {"Sprache", "Language", fr_language},
      {" Sprache ", " Language ", " " + fr_language + " "},
      {"· Sprache", "· Language", "· " + fr_language},
      {"Sprache:", "Language:", fr_language + ":"},
      {rule, "4 points need 3 segments, 2 were given", cat.pattern_lookup(rule, "fr").value_or(rule)},
      {"Quellen &amp; Methodik", "Sources &amp; methodology",
       i18n::html_escape(std::string(cat.lookup("Quellen & Methodik", "fr").value_or("Quellen & Methodik")))},
      {"Die Sprache wählen", "Die Sprache wählen", "Die Sprache wählen"},
  };
  EXPECT_NE(fr_language, "Language");
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(i18n::translate_text(c.text, "en"), c.en) << c.text << " " << round;
      EXPECT_EQ(i18n::translate_text(c.text, "fr"), c.fr) << c.text << " " << round;
      EXPECT_EQ(i18n::translate_html("<p>" + c.text + "</p>", "fr"), "<p>" + c.fr + "</p>") << c.text << " " << round;
      EXPECT_EQ(i18n::translate_html("<p>" + c.text + "</p>", "en"), "<p>" + c.en + "</p>") << c.text << " " << round;
    }
  }
}

TEST(Localize, ValuesAreTranslatedDeepButNumbersAndKeysStay) {
  const tmpl::Value v(tmpl::Map{{"notes", "Neu versuchen"}, {"n", 1200}, {"rows", tmpl::List{tmpl::Map{{"Sprache", "Sprache"}}}}});
  const tmpl::Value de = i18n::localize_value(v, "de");
  EXPECT_EQ(&de.map(), &v.map());  // German returns the value itself
  const tmpl::Value en = i18n::localize_value(v, "en");
  EXPECT_NE(&en.map(), &v.map());
  EXPECT_EQ(en.map().find("notes")->text(), "Try again");
  EXPECT_TRUE(en.map().find("n")->is_int());
  EXPECT_EQ(en.map().find("rows")->list()[0].map().begin()->first, "Sprache");
  EXPECT_EQ(en.map().find("rows")->list()[0].map().begin()->second.text(), "Language");
  EXPECT_EQ(v.map().find("notes")->text(), "Neu versuchen");  // input unchanged
}

TEST(Localize, TablesAreLocalizedOncePerLanguageAndNeverOutliveTheirSource) {
  // Held twice, like a table a page hands in: the first localisation is reused as it stands.
  const tmpl::Value table(tmpl::List{tmpl::Map{{"label", "Sprache"}}, tmpl::Map{{"label", "Neu versuchen"}}});
  const tmpl::Value held = table;
  const tmpl::Value first = i18n::localize_value(held, "en");
  EXPECT_EQ(&i18n::localize_value(held, "en").list(), &first.list());
  EXPECT_EQ(i18n::localize_value(held, "fr").list()[0].map().find("label")->text(), "Langue");
  // Tables made for one request die and the next may take the same address: each gets its own.
  alignas(tmpl::List) unsigned char place[sizeof(tmpl::List)];
  for (const char* label : {"Sprache", "Neu versuchen", "Sprache"}) {
    const tmpl::List* at = new (place) tmpl::List{tmpl::Map{{"label", label}}, tmpl::Map{{"label", label}}};
    const tmpl::Value once(std::shared_ptr<const tmpl::List>(at, [](const tmpl::List* l) { std::destroy_at(l); }));
    const tmpl::Value copy = once;
    const tmpl::Value en = i18n::localize_value(copy, "en");
    EXPECT_EQ(en.list()[1].map().find("label")->text(), std::string(label) == "Sprache" ? "Language" : "Try again");
  }
}

TEST(Localize, ATableMadeAnewWhoseMembersFillTheCacheIsLocalizedWhole) {
  // Its members are tables held elsewhere too, each localized through the same cache while the
  // outer table is made: more of them than the cache keeps, so it sweeps while that runs.
  std::vector<tmpl::Value> members;
  for (int i = 0; i < 3000; ++i) members.emplace_back(tmpl::Map{{"label", "Sprache"}, {"n", i}});
  alignas(tmpl::List) unsigned char place[sizeof(tmpl::List)];
  for (int round = 0; round < 2; ++round) {
    const tmpl::List* at = new (place) tmpl::List(members.begin(), members.end());
    const tmpl::Value once(std::shared_ptr<const tmpl::List>(at, [](const tmpl::List* l) { std::destroy_at(l); }));
    const tmpl::Value copy = once;
    const tmpl::Value en = i18n::localize_value(copy, "en");
    ASSERT_EQ(en.list().size(), members.size());
    EXPECT_EQ(en.list().front().map().find("label")->text(), "Language");
    EXPECT_EQ(en.list().back().map().find("n")->as_int(), 2999);
  }
}

TEST(TranslateHtml, TextNodesAttributesAndWhatStaysAlone) {
  struct Case {
    const char* html;
    const char* out;
  };
  const Case cases[] = {
      {"<p>  Neu versuchen\n</p>", "<p>  Try again\n</p>"},
      {"<button title=\"Neu versuchen\" data-title=\"Sprache\">x</button>",
       "<button title=\"Try again\" data-title=\"Language\">x</button>"},
      {"<input placeholder='Sprache'><input value=\"Sprache\"><input TITLE=\"Sprache\">",
       "<input placeholder='Sprache'><input value=\"Sprache\"><input TITLE=\"Sprache\">"},
      {"<script>var s = \"Sprache\";</script ><style>/* Sprache */</style>Sprache",
       "<script>var s = \"Sprache\";</script ><style>/* Sprache */</style>Language"},
      {"<SCRIPT type=\"x\">Sprache</SCRIPT>", "<SCRIPT type=\"x\">Sprache</SCRIPT>"},
      {"<textarea name=\"p\">Sprache</textarea>", "<textarea name=\"p\">Sprache</textarea>"},
      {"<pre translate=\"no\">(Sprache)<b>Sprache</b><pre>Sprache</pre>Sprache</pre><p>Sprache</p>",
       "<pre translate=\"no\">(Sprache)<b>Sprache</b><pre>Sprache</pre>Sprache</pre><p>Language</p>"},
      {"<p>Quellen &amp; Methodik</p>", "<p>Sources &amp; methodology</p>"},
      {"a <> Sprache", "a <> Sprache"},
      {"<p>Sprache", "<p>Language"},
      {"Sprache < b", "Sprache < b"},
      {"<script-x>Sprache</script-x>", "<script-x>Language</script-x>"},
      // An unclosed script is no block: its tag is a tag and what follows is text.
      {"<p>Sprache</p><script title=\"Sprache\">Sprache", "<p>Language</p><script title=\"Language\">Language"},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::translate_html(c.html, "en"), c.out) << c.html;
  EXPECT_EQ(i18n::translate_html("<p>Sprache</p>", "de"), "<p>Sprache</p>");
}

TEST(TranslateHtml, DoubleTranslationChangesNothingMore) {
  const std::string once = i18n::translate_html("<h1>Du bist offline</h1><button>Neu versuchen</button>", "en");
  EXPECT_EQ(once, "<h1>You are offline</h1><button>Try again</button>");
  EXPECT_EQ(i18n::translate_html(once, "en"), once);
}

TEST(TranslateHtml, LargeInputsStayLinear) {
  // A 5 MB text node, and many unclosed script tags, are handled in one pass.
  const std::string big(5'000'000, 'x');
  EXPECT_EQ(i18n::translate_html("<p>" + big + "</p>", "en").size(), big.size() + 7);
  std::string scripts;
  for (int i = 0; i < 20000; ++i) scripts += "<script>";
  EXPECT_EQ(i18n::translate_html(scripts, "en"), scripts);
}

TEST(HtmlEntities, DecodeLikeHtml5) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a &amp; b", "a & b"},         {"&lt;&gt;&quot;&#39;&#x27;", "<>\"''"},
      {"&auml;&Auml", "äÄ"},          {"&notit;", "¬it;"},
      {"&#252;&#xFC;&#XfC", "üüü"},   {"&#128;", "€"},
      {"&#0;", "\xEF\xBF\xBD"},       {"&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#1;x", "x"},                 {"&unknown; & &#;", "&unknown; & &#;"},
      {"&nbsp;&mdash;", "\xC2\xA0\xE2\x80\x94"},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::html_unescape(c.in), c.out) << c.in;
  EXPECT_EQ(i18n::html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;");
}

TEST(LanguageMiddleware, TranslatesHtmlAndSetsCookies) {
  http::App app;
  app.add_middleware(unit_system::unit_middleware);
  app.add_middleware(i18n::language_middleware);
  app.routes().get("/page", [](Request&) {
    return http::Response::html("<html lang=\"de\"><p>Neu versuchen</p></html>", 404);
  });
  app.routes().get("/json", [](Request&) { return http::Response::json({{"t", "Neu versuchen"}}); });
  Request r = request("/page?lang=en&unit=imperial");
  http::Response res = app.answer_copied(r);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "<html lang=\"en\"><p>Try again</p></html>");
  EXPECT_EQ(res.headers.all("set-cookie"),
            (std::vector<std::string>{"brisvel_lang=en; Max-Age=31536000; Path=/; SameSite=lax",
                                      "brisvel_unit=imperial; Max-Age=31536000; Path=/; SameSite=lax"}));
  Request j = request("/json?lang=en");
  res = app.answer_copied(j);
  EXPECT_EQ(res.body, R"({"t":"Neu versuchen"})");
  EXPECT_EQ(res.headers.all("set-cookie").size(), 1u);
  Request cookie_only = request("/page", "brisvel_lang=fr");
  res = app.answer_copied(cookie_only);
  EXPECT_EQ(res.body, "<html lang=\"fr\"><p>Réessayer</p></html>");
  EXPECT_TRUE(res.headers.all("set-cookie").empty());
}

namespace {

// Rows of a table page in which `word` stands for "Sprache"; numbered so that pages of many
// rows are cut into many pieces.
std::string rows(int from, int to, std::string_view word = "Sprache") {
  std::string out;
  for (int i = from; i < to; ++i) {
    out += "<tr><td title=\"" + std::string(word) + "\">" + std::string(word) + "</td><td>";
    out += std::to_string(i * 37) + "</td></tr>\n";
  }
  return out;
}

}  // namespace

TEST(TranslateHtml, RepeatedPagesKeepTheirLanguage) {
  // Pieces of pages seen before are taken from a cache: each language keeps its own bytes.
  const std::string page = "<table>" + rows(0, 300) + "</table>";
  for (int round = 0; round < 3; ++round) {
    for (const char* lang : {"en", "fr", "ru", "de"}) {
      const std::string word = i18n::translate_text("Sprache", lang);
      EXPECT_EQ(i18n::translate_html(page, lang), "<table>" + rows(0, 300, word) + "</table>") << lang << round;
    }
  }
}

TEST(TranslateHtml, RepeatedBytesFollowTheirOwnPage) {
  // The same bytes mean another thing when a block opened before them closes after them or
  // never closes: what one page made of them must not go into the other.
  struct Case {
    const char* open;
    const char* close;
  };
  const Case cases[] = {
      {"<textarea>", "</textarea>"},
      {"<script>", "</script>"},
      {"<div translate=\"no\">", "</div>"},
  };
  for (const Case& c : cases) {
    const std::string unclosed = rows(0, 100) + c.open + rows(100, 300);
    const std::string closed = unclosed + c.close;
    const std::string unclosed_en = rows(0, 100, "Language") + c.open + rows(100, 300, "Language");
    const std::string closed_en = rows(0, 100, "Language") + c.open + rows(100, 300) + c.close;
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(i18n::translate_html(unclosed, "en"), unclosed_en) << c.open << round;
      EXPECT_EQ(i18n::translate_html(closed, "en"), closed_en) << c.open << round;
    }
    for (int round = 0; round < 3; ++round) EXPECT_EQ(i18n::translate_html(closed, "en"), closed_en) << c.open;
    EXPECT_EQ(i18n::translate_html(unclosed, "en"), unclosed_en) << c.open;
  }
}

TEST(LanguageMiddleware, RepairsOnlyMalformedUtf8) {
  // Bytes beyond ASCII at every place of a 32-byte step, the edges of the well-formed ranges
  // and just past them: the answer is the page as text::repair_utf8 gives it.
  const char* tails[] = {
      "\xC3\xA4",         "\xE0\xA0\x80",     "\xED\x9F\xBF",     "\xEF\xBF\xBF",     "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF", "\xC1\xBF",         "\xC2",             "\x80",             "\xE0\x9F\xBF",
      "\xED\xA0\x80",     "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82",
      "\xFF",
  };
  for (const char* tail : tails) {
    for (std::size_t lead = 0; lead < 40; ++lead) {
      const std::string body = "<html lang=\"de\">" + std::string(lead, 'a') + tail + "b";
      for (const char* lang : {"de", "en"}) {
        http::App app;
        app.add_middleware(i18n::language_middleware);
        app.routes().get("/", [&](Request&) { return http::Response::html(body); });
        Request r = request(std::string("/?lang=") + lang);
        std::string want = text::repair_utf8(body);
        if (std::string_view(lang) == "en") want.replace(12, 2, "en");
        EXPECT_EQ(app.answer_copied(r).body, want) << lead << " " << lang;
      }
    }
  }
}

TEST(LanguageMiddleware, RepairsMalformedUtf8InPagesItKnows) {
  // A long page translated often enough that its pieces are known, then the same page with a
  // malformed byte at one place after another, also once translate_html has kept the pieces of
  // that very page: every answer is the repaired page, translated.
  std::string page = "<html lang=\"de\"><body>";
  // Numbers in every row, so that the places where pages are cut into pieces vary.
  for (int i = 0; i < 150; ++i) {
    page += "<p title=\"Sprache\">Sprache · Neu versuchen · Sprache · Neu versuchen · Sprache</p><b>" +
            std::to_string(i * 7919 % 1000) + "</b>\n";
  }
  page += "</body></html>";
  std::string body;
  http::App app;
  app.add_middleware(i18n::language_middleware);
  app.routes().get("/", [&](Request&) { return http::Response::html(body); });
  const auto answer = [&](const std::string& b) {
    body = b;
    Request r = request("/?lang=en");
    return app.answer_copied(r).body;
  };
  const auto want = [](const std::string& b) {
    std::string repaired = text::repair_utf8(b);
    repaired.replace(12, 2, "en");
    return i18n::translate_html(repaired, "en");
  };
  for (int round = 0; round < 3; ++round) EXPECT_EQ(answer(page), want(page)) << round;
  for (std::size_t at = 30; at < page.size(); at += 397) {
    const std::string bad = page.substr(0, at) + "\xC3" + page.substr(at);
    for (int round = 0; round < 3; ++round) {
      const std::string got = answer(bad);
      EXPECT_TRUE(text::valid_utf8(got)) << at << " " << round;
      EXPECT_EQ(got, want(bad)) << at << " " << round;
      (void)i18n::translate_html(bad, "en");  // keeps the malformed page's pieces as well
    }
  }
}

// A flood of pages that differ in every text (numbers, names) fills this thread's memos to their
// bound and no further: texts and pieces are counted with the tables around them.
TEST(TranslateHtml, MemosStayWithinTheirBoundUnderManyDistinctPages) {
  const std::size_t bound = i18n::thread_memo_bound();
  std::size_t most = 0;
  for (int page = 0; page < 600; ++page) {
    std::string html = "<html lang=\"de\"><body><table>";
    for (int row = 0; row < 60; ++row) {
      // Each text twice, so the memo takes it; each page twice, so its pieces are kept.
      const std::string cell = "Sprache " + std::to_string(page) + "-" + std::to_string(row) + " mm";
      html += "<tr><td>" + cell + "</td><td>" + cell + "</td><td>" + std::string(200, 'x') + "</td></tr>\n";
    }
    html += "</table></body></html>";
    const std::string first = i18n::translate_html(html, "en");
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(i18n::translate_html(html, "en"), first) << page;
      most = std::max(most, i18n::thread_memo_bytes());
      ASSERT_LE(i18n::thread_memo_bytes(), bound) << page;
    }
  }
  EXPECT_GT(most, bound / 4);  // the flood did fill them
}
