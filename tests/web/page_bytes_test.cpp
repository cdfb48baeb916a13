// Computed pages that the throughput work touches, byte for byte as recorded under
// tests/data/pages, asked twice (a kept answer must equal a fresh one) and in other languages
// and units. Each page file holds the page's own part and names the layout of its language
// it sits in (support/pinned_page.hpp). A page changed on purpose gets its file written anew:
// WERKKALK_WRITE_PAGES=1 tests/test_web --gtest_filter='PageBytes.*'
// A changed layout is edited by hand in its layout file; the failure names the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application.hpp"
#include "http/app.hpp"
#include "support/first_difference.hpp"
#include "support/pinned_page.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;

namespace {

struct ExpectedPage {
  std::string file;
  tdata::PinnedPage page;
  tdata::PageLayout layout;
  tdata::FilledPage filled;
};

ExpectedPage expected_page(const std::string& file) {
  ExpectedPage e{file, tdata::parse_pinned_page(tdata::read_file(tdata::data_path("pages/" + file))), {}, {}};
  e.layout = tdata::parse_layout(tdata::read_file(tdata::data_path("pages/" + e.page.layout_file)));
  e.filled = tdata::fill_layout(e.layout, e.page);
  return e;
}

// "" when the answer is the expected page, else the file and line the first differing byte
// is kept in, and that line expected and answered.
std::string where_it_differs(const ExpectedPage& e, const std::string& got) {
  const auto at = tdata::first_differing_byte(e.filled.text, got);
  if (at == std::string::npos) return "";
  return "kept in " + tdata::origin_of(e.filled, e.layout, e.page, e.file, at) + "; " +
         tdata::first_difference(e.filled.text, got);
}

// The answer as a page file in the first layout under pages/ it fits, or "" when it fits none.
std::string as_page_file(const std::string& answer) {
  std::vector<std::filesystem::path> layouts;
  for (const auto& entry : std::filesystem::directory_iterator(tdata::data_path("pages"))) {
    if (entry.path().filename().string().starts_with("layout.")) layouts.push_back(entry.path());
  }
  std::sort(layouts.begin(), layouts.end());
  for (const auto& path : layouts) {
    const auto values = tdata::fit_layout(tdata::parse_layout(tdata::read_file(path.string())), answer);
    if (values) return tdata::pinned_page_text(path.filename().string(), *values);
  }
  return "";
}

}  // namespace

TEST(PageBytes, ComputedPagesStayAsRecorded) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  struct Case {
    const char* target;
    const char* cookie;
    const char* file;
  };
  const Case cases[] = {
      {"/drehzahl?material=1.0503&diameter=50&lang=en", "", "drehzahl.en.html"},
      {"/drehzahl?material=1.0503&diameter=2", "brisvel_unit=imperial", "drehzahl.imperial.html"},
      {"/drehzahl?material=1.0503&diameter=-5&lang=fr", "", "drehzahl.error.fr.html"},
      {"/simulator?demo=bhc", "", "simulator.bhc.html"},
      {"/simulator?demo=bhc&z_safe=2", "brisvel_lang=ru", "simulator.bhc.ru.html"},
      {"/simulator?demo=square&z_safe=5&travel_x=40", "", "simulator.square.html"},
      {"/simulator?demo=helix&lang=en", "brisvel_unit=imperial", "simulator.helix.en.html"},
      {"/gewinde?lang=en", "", "gewinde.en.html"},
      {"/gewinde?series=UNC", "brisvel_lang=nl; brisvel_unit=imperial", "gewinde.unc.nl.html"},
      {"/werkstoffe", "", "werkstoffe.html"},
      {"/werkstoffe", "brisvel_lang=tr", "werkstoffe.tr.html"},
  };
  const bool write = std::getenv("WERKKALK_WRITE_PAGES") != nullptr;
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      http::Headers h;
      if (*c.cookie) h.add("cookie", c.cookie);
      http::Request r = http::Request::make("GET", c.target, std::move(h));
      const http::Response res = app.answer_copied(r);
      ASSERT_EQ(res.status, 200) << c.target;
      if (write && round == 0) {
        const std::string text = as_page_file(res.body);
        if (!text.empty()) std::ofstream(tdata::data_path(std::string("pages/") + c.file), std::ios::binary) << text;
        else ADD_FAILURE() << c.target << " fits no layout under tests/data/pages; edit the layout by hand";
      }
      const ExpectedPage want = expected_page(c.file);
      EXPECT_TRUE(res.body == want.filled.text) << c.target << " (" << c.cookie << ") differs from " << c.file << ", "
                                                << where_it_differs(want, res.body);
    }
  }
}

// A page file read and written again, and a change anywhere named by the file and line that
// keeps it: the layout (also where the body sits in it), a slot on one line, the body.
TEST(PageBytes, ChangeIsNamedWhereItIsKept) {
  const ExpectedPage e = expected_page("drehzahl.en.html");
  const auto replaced = [&](const std::string& old_text, const std::string& new_text) {
    std::string t = e.filled.text;
    const auto at = t.find(old_text);
    EXPECT_NE(at, std::string::npos) << old_text;
    if (at != std::string::npos) t.replace(at, old_text.size(), new_text);
    return t;
  };
  const struct {
    const char* what;
    std::string page;
    const char* origin;
    bool fits;
  } cases[] = {
      {"layout text", replaced("title=\"Metric (mm)\"", "title=\"Metric (cm)\""), "layout.en.html line 31", false},
      {"body moved down a line", replaced("  <main class=\"content\">\n", "\n  <main class=\"content\">\n"),
       "layout.en.html line 171", false},
      {"page ends early", e.filled.text.substr(0, e.filled.text.size() - 1), "layout.en.html line 178", false},
      {"one-line slot", replaced("<title>Spindle speed", "<title>Spindle Speed"), "drehzahl.en.html line 2 (title line 1)",
       true},
      {"body", replaced("← Turning calculator", "← Turning calculater"), "drehzahl.en.html line 12 (body line 2)", true},
  };
  for (const auto& c : cases) {
    const auto at = tdata::first_differing_byte(e.filled.text, c.page);
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(tdata::origin_of(e.filled, e.layout, e.page, e.file, at), c.origin) << c.what;
    EXPECT_EQ(tdata::fit_layout(e.layout, c.page).has_value(), c.fits) << c.what;
  }

  // What the writing switch stores is the page file as it stands.
  const auto values = tdata::fit_layout(e.layout, e.filled.text);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(tdata::pinned_page_text(e.page.layout_file, *values), tdata::read_file(tdata::data_path("pages/" + e.file)));
}

// Files that do not make one page are refused, never filled with a guess.
TEST(PageBytes, PageFilesThatDoNotFitAreRefused) {
  const auto layout = tdata::parse_layout("<title>{{title}}</title>\n{{body}}</html>\n");
  const char* const refused[] = {
      "title=T\n@@ body\nx\n",                      // no layout named
      "layout=l\ntitle=T\ntitle=U\n@@ body\nx\n",   // a slot given twice
      "layout=l\ntitle=T\n",                        // a slot left out
      "layout=l\ntitle=T\nlang=en\n@@ body\nx\n",   // a value no slot takes
      "layout=l\ntitle\n@@ body\nx\n",              // a line that is no name=value
  };
  for (const char* text : refused) {
    EXPECT_ANY_THROW(tdata::fill_layout(layout, tdata::parse_pinned_page(text))) << text;
  }
  const auto page = tdata::parse_pinned_page("layout=l\ntitle=A=B\n@@ body\n\nx\n");
  EXPECT_EQ(tdata::fill_layout(layout, page).text, "<title>A=B</title>\n\nx\n</html>\n");
}
