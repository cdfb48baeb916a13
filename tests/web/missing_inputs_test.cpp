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

// Per page and mode: a sent form short of an input names it (unreadable counts as empty; 0 only
// where 0 is no value), a complete form and a mode or tab link name nothing. Where a page takes
// some of several inputs, the hint asks for as many as are still short, out of the empty ones.
TEST(MissingInputs, CalculatorAndLookupPagesNameWhatTheyLack) {
  struct Case {
    const char* target;
    const char* hint;
  };
  const Case cases[] = {
      {"/kernloch?major=&pitch=1.5&pct=75", "Es fehlen: Außen-Ø d (mm)"},
      {"/kernloch?major=10&pitch=1.5&pct=75", "<none>"},
      {"/draht?d2=&pitch=1.5&wire=0.866&angle=60", "Es fehlen: Flanken-Ø d₂ (mm)"},
      {"/draht?mode=d2&m=&pitch=1.5&wire=abc&angle=60", "Es fehlen: Maß über Drähte M (mm), Draht-Ø (mm)"},
      {"/draht?mode=d2&m=10.5&pitch=1.5&wire=0.866&angle=60", "<none>"},
      {"/lochkreis?mode=circle&diameter=&count=6&start=0", "Es fehlen: Lochkreis-Ø [mm]"},
      {"/lochkreis?mode=grid&nx=3&ny=0&dx=0&dy=", "Es fehlen: Zeilen (Y), Abstand Y [mm]"},
      {"/lochkreis?mode=grid&nx=3&ny=2&dx=20&dy=15", "<none>"},
      {"/lochkreis?mode=grid", "<none>"},
      {"/position?dx=0&dy=0.02&tol=&actual=&mmc=", "Es fehlen: Positionstoleranz Ø (mm)"},
      {"/position?dx=0&dy=0.02&tol=0.1&actual=&mmc=", "<none>"},
      {"/endmass?target=0&set=112", "Es fehlen: Zielmaß (mm)"},
      {"/endmass?target=41.125&set=112", "<none>"},
      {"/geometrie?mode=triangle&a=3&b=&c=&alpha=", "Es fehlen: einer von Seite b, Seite c, Winkel α (°)"},
      {"/geometrie?mode=triangle&a=3&b=4&c=&alpha=", "<none>"},
      // One value too many lacks nothing; the page's note asks for exactly two.
      {"/geometrie?mode=triangle&a=3&b=4&c=5&alpha=", "<none>"},
      {"/geometrie?mode=general&a=&b=&c=&alpha=&beta=&gamma=",
       "Es fehlen: drei von Seite a, Seite b, Seite c, Winkel α (°), Winkel β (°), Winkel γ (°)"},
      {"/geometrie?mode=segment&radius=0&chord=&height=&angle=&arc=&tangent=",
       "Es fehlen: einer von Sehne c, Pfeilhöhe h, Mittelpunktswinkel θ (°), Bogenlänge b, Tangentenlänge t"},
      {"/geometrie?mode=polygon&n=&sw=&side=&corners=", "Es fehlen: Eckenzahl n; einer von Schlüsselweite SW, Seitenlänge s, Eckmaß e"},
      {"/geometrie?mode=polygon&n=6&sw=13&side=&corners=", "<none>"},
      {"/geometrie?mode=segment", "<none>"},
      {"/dreieck?mode=right&a=3&b=0&c=&alpha=", "Es fehlen: einer von Seite b, Seite c, Winkel α (°)"},
      {"/dreieck?mode=general&a=3&b=4&c=&alpha=&beta=", "Es fehlen: einer von Seite c, Winkel α (°), Winkel β (°)"},
      {"/dreieck?mode=general&a=3&b=4&c=5&alpha=&beta=", "<none>"},
      {"/messen?mode=kugel&ball=10&cs_angle=90&cs_dia=", "Es fehlen: Senk-Ø (mm)"},
      {"/messen?mode=senkung&cs_angle=&d_top=20&d_bottom=&depth=",
       "Es fehlen: Senkwinkel (°); einer von Senk-Ø unten (mm), Senktiefe (mm)"},
      {"/messen?mode=sine&length=100&angle=&height=", "Es fehlen: einer von Winkel (°), Endmaßhöhe H (mm)"},
      {"/messen?mode=sine&length=100&angle=30&height=", "<none>"},
      {"/ausdehnung?length=100&delta_t=0&material=&alpha=",
       "Es fehlen: einer von Werkstoff, α (10⁻⁶/K, leer: aus Werkstoff)"},
      {"/ausdehnung?length=&delta_t=20&material=&alpha=11.5&unit=imperial", "Es fehlen: Länge (in)"},
      {"/ausdehnung?length=100&delta_t=0&material=&alpha=11.5", "<none>"},
      {"/spc?nom=10&es=&ei=&values=",
       "Es fehlen: Messwerte (durch Leerzeichen oder Semikolon getrennt); einer von Oberes Abmaß es (mm), Unteres Abmaß ei (mm)"},
      {"/spc?nom=10&es=0.1&ei=-0.1&values=10.01/9.99", "Es fehlen: Messwerte (durch Leerzeichen oder Semikolon getrennt)"},
      {"/spc?nom=10&es=0.1&ei=-0.1&values=10.01+9.99+10.02", "<none>"},
      {"/passungen?mode=fit&nominal=&hole=H&hole_it=7&shaft=g&shaft_it=6", "Es fehlen: Nennmaß (mm)"},
      {"/passungen?mode=single&nominal=0&kind=hole&letter=H&grade=7", "Es fehlen: Nennmaß (mm)"},
      {"/passungen?mode=single&nominal=50&kind=hole&letter=H&grade=7", "<none>"},
      {"/einheiten?category=length&value=&from_unit=mm&to_unit=in", "Es fehlen: Wert"},
      {"/einheiten?category=length&value=0&from_unit=mm&to_unit=in", "<none>"},
      {"/einheiten?category=fraction&value=&denom=64", "Es fehlen: Zoll-Bruch oder Dezimalzoll"},
      {"/einheiten?category=fraction", "<none>"},
      {"/caxis?mode=to_dpm&diameter=50&linear=", "Es fehlen: Bahnvorschub (mm/min)"},
      {"/caxis?mode=to_linear&diameter=&dpm=720", "Es fehlen: Durchmesser (mm)"},
      {"/caxis?mode=to_linear&diameter=50&dpm=720", "<none>"},
      {"/haerte?value=&scale=hrc", "Es fehlen: Härtewert"},
      {"/haerte?value=45&scale=hrc", "<none>"},
      {"/un-plate?major_in=0.5&tpi=&plating=&feature=external",
       "Es fehlen: Gänge pro Zoll (TPI), Schichtdicke je Seite (µm)"},
      {"/un-plate?major_in=0.5&tpi=13&plating=0&feature=external", "<none>"},
      {"/referenz?control=Fanuc&q=", "Es fehlen: Code oder Stichwort"},
      {"/referenz?control=Fanuc&q=G41", "<none>"},
      {"/referenz?control=Fanuc", "<none>"},
      {"/gewicht?shape=tube&d=50&di=&length=1000&count=1&material=&density=",
       "Es fehlen: Innen-Ø (mm); einer von Werkstoff, Dichte (g/cm³)"},
      {"/gewicht?shape=plate&a=&b=2&length=0.5&count=1&material=1.0503&unit=imperial", "Es fehlen: Breite a (in)"},
      {"/gewicht?shape=round&d=50&length=1000&count=1&material=1.0503&density=", "<none>"},
      {"/gewicht?shape=tube", "<none>"},
      {"/materialbedarf?part_len=45.5&qty=0.5", "Es fehlen: Stückzahl"},  // a count cut to 0
      {"/materialbedarf?part_len=45.5&qty=100", "<none>"},
      {"/bohrstange?material=stahl&d=20&length=80&force=&kc=&ap=&f=", "Es fehlen: Schnittkraft F (N)"},
      // Cutting data begun: the hint asks for the rest of it rather than the force.
      {"/bohrstange?material=stahl&d=20&length=&force=&kc=2000&ap=1&f=",
       "Es fehlen: Auskraglänge L (mm), Vorschub f (mm/U)"},
      {"/bohrstange?material=stahl&d=20&length=80&force=500&kc=&ap=&f=", "<none>"},
      {"/bohrstange-kraft?material=hartmetall&diameter=20&length=80&ap=&fn=0.1&kc=2000", "Es fehlen: Schnitttiefe aₚ (mm)"},
      {"/bohrstange-kraft?material=hartmetall&diameter=20&length=80&ap=1&fn=0.1&kc=2000", "<none>"},
      {"/knurl?diameter=&pitch=1", "Es fehlen: Nenn-Ø (mm)"},
      {"/knurl?diameter=20&pitch=1", "<none>"},
      {"/bohren?mode=anschnitt&diameter=&angle=118", "Es fehlen: Bohrer-Ø D (mm)"},
      {"/bohren?mode=tiefloch&depth=&diameter=8&peck=", "Es fehlen: Bohrtiefe (mm)"},
      {"/bohren?mode=norm&diameter=0", "Es fehlen: Bohrer-Ø D (mm)"},
      {"/bohren?mode=reibahle&diameter=10", "<none>"},
      {"/bohren?mode=zentrier", "<none>"},
      {"/verzahnung?mode=rad&input=m_z&module=2&z=&x=0&b=", "Es fehlen: Zähnezahl z"},
      {"/verzahnung?mode=rad&input=da_z&da=&z=20", "Es fehlen: Kopfkreis-Ø da (mm)"},
      {"/verzahnung?mode=rad&input=d_z&d=40&z=20", "<none>"},
      {"/verzahnung?mode=paar&module=2&z1=20&z2=", "Es fehlen: Zähnezahl Rad z₂"},
      {"/verzahnung?mode=spline", "<none>"},
      // The parts of the hint are translated one by one.
      {"/geometrie?mode=polygon&n=&sw=&side=&corners=&lang=en",
       "Missing: Number of corners n; one of Across flats SW, Side length s, Across corners e"},
      {"/gewicht?shape=plate&a=&b=2&length=0.5&count=1&material=1.0503&unit=imperial&lang=fr",
       "Il manque : Largeur a (in)"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(missing_text(res.body), c.hint) << c.target;
  }
}
