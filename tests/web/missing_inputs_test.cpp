// A sent form that gives no result names the inputs it still lacks; a page opened afresh, a
// language link and a complete form show no such hint.
#include <gtest/gtest.h>

#include <string>

#include "web/page_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::page_probe;

namespace {

/// The hint's text with its tags taken out, or "<none>".
std::string missing_text(const std::string& body) {
  const auto at = body.find("id=\"missing\">");
  if (at == std::string::npos) return "<none>";
  const auto end = body.find("</p>", at);
  std::string out;
  bool tag = false;
  for (std::size_t i = body.find('>', at) + 1; i < end; ++i) {
    if (body[i] == '<') tag = true;
    else if (body[i] == '>') tag = false;
    else if (!tag) out += body[i];
  }
  return out;
}

}  // namespace

TEST(MissingInputs, NamedWhenASentFormGivesNothing) {
  struct Case {
    const char* target;
    const char* hint;
  };
  const Case cases[] = {
      {"/schnittdaten?material=&operation=milling&d=10&tool=carbide&z=4&n_max=", "Es fehlen: Werkstoff"},
      {"/schnittdaten?material=&operation=milling&d=0&z=4", "Es fehlen: Werkstoff, Werkzeug-/Werkstück-Ø"},
      {"/schnittdaten?material=1.0503&d=+", "Es fehlen: Werkzeug-/Werkstück-Ø"},
      {"/schnittdaten?material=1.0503&d=10", "<none>"},  // calculated
      {"/schnittdaten", "<none>"},                      // opened afresh
      {"/schnittdaten?lang=de", "<none>"},              // a language link sends no form
      {"/bohrprogramm?mode=circle&diameter=&count=6&z_depth=-10&feed=200&rpm=2000", "Es fehlen: Lochkreis-Ø [mm]"},
      {"/bohrprogramm?mode=grid&nx=3&ny=0&dx=20&dy=&z_depth=-10&feed=200&rpm=", "Es fehlen: Zeilen (Y), Abstand Y [mm], Drehzahl"},
      {"/bohrprogramm?mode=circle&diameter=50&count=6&z_depth=-10&feed=200&rpm=2000", "<none>"},
      {"/bohrprogramm", "<none>"},
      {"/bohrprogramm?mode=circle&diameter=50&count=6&z_depth=-10&feed=200&rpm=2000&dialect=nix", "<none>"},  // a message instead
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(missing_text(res.body), c.hint) << c.target;
  }
  // A page of the calculator family that names nothing it needs shows no hint either.
  EXPECT_EQ(missing_text(get("/drehzahl?material=&diameter=").body), "<none>");
}

TEST(MissingInputs, HintIsTranslated) {
  const http::Response res = get("/bohrprogramm?mode=circle&diameter=&count=6&z_depth=-10&feed=200&rpm=2000&lang=en");
  EXPECT_EQ(missing_text(res.body), "Missing: Bolt circle Ø [mm]");
}
