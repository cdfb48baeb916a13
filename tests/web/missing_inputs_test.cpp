// A sent form that gives no result names the inputs it still lacks; a page opened afresh, a
// language link and a complete form show no such hint.
#include <gtest/gtest.h>

#include <string>

#include "web/page_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::page_probe;

namespace {

/// The text of the element with this id, its tags taken out, or "<none>".
std::string text_of(const std::string& body, const std::string& id) {
  // The search includes the closing quote and ">", so another id that merely starts with the same
  // letters does not match.
  const auto at = body.find("id=\"" + id + "\">");
  if (at == std::string::npos) return "<none>";
  // The text ends at the first </p> after the id, so the element is expected to be a paragraph.
  const auto end = body.find("</p>", at);
  std::string out;
  bool tag = false;
  // Copying starts after the ">" that closes the opening tag and skips everything between "<" and
  // ">". For example, Es fehlen: <b>X</b> yields "Es fehlen: X". Entities are not decoded.
  for (std::size_t i = body.find('>', at) + 1; i < end; ++i) {
    if (body[i] == '<') tag = true;
    else if (body[i] == '>') tag = false;
    else if (!tag) out += body[i];
  }
  return out;
}

/// The hint's text, or "<none>".
std::string missing_text(const std::string& body) { return text_of(body, "missing"); }

struct Case {
  const char* target;
  // The expected hint must match the element's text exactly, prefix and separators included.
  const char* hint;  // the hint's text, or "<none>"
};

// The array is taken by reference, so N is deduced and any case table can be passed without a
// size.
template <std::size_t N>
void expect_hints(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    // Each case compares the whole hint text, so order and punctuation of the named inputs matter.
    EXPECT_EQ(missing_text(res.body), c.hint) << c.target;
  }
}

}  // namespace

TEST(MissingInputs, NamedWhenASentFormGivesNothing) {
  // n_max left empty is never named, while d=0 counts as missing. "d=+" decodes to a space, which
  // counts as empty. A language link, a first visit, and a form that ends in a dialect message
  // show no hint.
  const Case cases[] = {
      {"/schnittdaten?material=&operation=milling&d=10&tool=carbide&z=4&n_max=", "Es fehlen: Werkstoff"},
      {"/schnittdaten?material=&operation=milling&d=0&z=4", "Es fehlen: Werkstoff, Werkzeug-/Werkstück-Ø"},
      {"/schnittdaten?material=1.0503&d=+", "Es fehlen: Werkzeug-/Werkstück-Ø"},
      {"/schnittdaten?material=1.0503&d=10", "<none>"},  // calculated
      {"/schnittdaten", "<none>"},                      // opened afresh
      {"/schnittdaten?lang=de", "<none>"},              // a language link sends no form
      {"/bohrprogramm?mode=circle&diameter=&count=6&z_depth=-10&feed=200&rpm=2000", "Es fehlen: Lochkreis-Ø [mm]"},
      {"/bohrprogramm?mode=grid&nx=3&ny=0&dx=20&dy=&z_depth=-10&feed=200&rpm=", "Es fehlen: Zeilen (Y), Abstand Y [mm], Drehzahl [1/min]"},
      {"/bohrprogramm?mode=circle&diameter=50&count=6&z_depth=-10&feed=200&rpm=2000", "<none>"},
      {"/bohrprogramm", "<none>"},
      {"/bohrprogramm?mode=circle&diameter=50&count=6&z_depth=-10&feed=200&rpm=2000&dialect=nix", "<none>"},  // a message instead
  };
  // The shared helper stops at the first target that does not answer 200.
  expect_hints(cases);
}

// Per page (and per mode where modes need different inputs): a sent form that lacks something
// names it, or one of the inputs that would do instead; the complete form names nothing.
TEST(MissingInputs, CalculatorPagesNameWhatTheyLack) {
  // "einer von" names a group where any one input would do. A zero reading (brix, cur_pct, tir)
  // completes the form. An id naming no material, or unreadable text, counts as not given. A mode
  // or tab link without values shows no hint.
  const Case cases[] = {
      {"/schnittdaten?material=C45&d=", "Es fehlen: Werkzeug-/Werkstück-Ø"},  // a material given by name
      {"/drehzahl?material=1.0503&diameter=", "Es fehlen: Schnitt-Ø"},
      {"/drehzahl?material=&diameter=0", "Es fehlen: Werkstoff, Schnitt-Ø"},
      {"/drehzahl?material=1.0503&diameter=50", "<none>"},
      {"/umrechnungen?mode=sfm&d_in=2&rpm=&sfm=", "Es fehlen: einer von Drehzahl (1/min), SFM (ft/min)"},
      {"/umrechnungen?mode=sfm&d_in=&rpm=&sfm=300", "Es fehlen: Ø (Zoll)"},
      {"/umrechnungen?mode=sfm&d_in=2&sfm=300", "<none>"},
      {"/umrechnungen?mode=feed&rpm=1000&ipr=&ipm=",
       "Es fehlen: einer von Vorschub IPR (Zoll/U), Vorschub IPM (Zoll/min)"},
      {"/umrechnungen?mode=feed&rpm=1000&ipm=10", "<none>"},
      {"/oberflaeche?mode=turning&r=0.8&f=&ra=", "Es fehlen: einer von Vorschub f, Ziel-Ra"},
      {"/oberflaeche?mode=turning&r=&f=0.2", "Es fehlen: Eckenradius r"},
      {"/oberflaeche?mode=turning&r=0.8&ra=1.6", "<none>"},
      {"/oberflaeche?mode=milling&ball=&ae=0.5", "Es fehlen: Kugelradius R"},
      {"/oberflaeche?mode=milling&ball=5&ae=&scallop=", "Es fehlen: einer von Zeilensprung aₑ, Scallop-Höhe h"},
      {"/oberflaeche?mode=milling&ball=5&scallop=0.01", "<none>"},
      {"/kuehlmittel?mode=mischen&volume=100&conc=", "Es fehlen: Konzentration (%)"},
      {"/kuehlmittel?mode=mischen&volume=100&conc=6", "<none>"},
      {"/kuehlmittel?mode=refraktometer&brix=&factor=", "Es fehlen: Brix-Wert (%)"},
      {"/kuehlmittel?mode=refraktometer&brix=0", "<none>"},  // a reading of 0 is a reading
      {"/kuehlmittel?mode=nachschaerfen&cur_vol=&cur_pct=&target_pct=5",
       "Es fehlen: Volumen im Tank (l), Ist-Konzentration (%)"},
      {"/kuehlmittel?mode=nachschaerfen&cur_vol=200&cur_pct=0&target_pct=5", "<none>"},
      {"/zeiten?mode=drehen&length=100&f=0.2&rpm=", "Es fehlen: Drehzahl n (1/min)"},
      {"/zeiten?mode=drehen&length=100&f=0.2&rpm=1000", "<none>"},
      {"/zeiten?mode=bohren", "<none>"},  // a mode link sends no form
      {"/zeiten?mode=plandrehen&diameter=&f=0.2&rpm=1000", "Es fehlen: Durchmesser D (mm)"},
      {"/zeiten?mode=bohren&depth=&f=&rpm=1000", "Es fehlen: Tiefe (mm), Vorschub f (mm/U)"},
      {"/zeiten?mode=fraesen&length=100&vf=", "Es fehlen: Vorschubgeschwindigkeit vf (mm/min)"},
      {"/zeiten?mode=saegen&length=&vf=100", "Es fehlen: Länge L (mm)"},
      {"/zeiten?mode=tasche&length=50&width=30&depth=10&tool_d=10&ae=&ap=2&vf=500",
       "Es fehlen: Seitliche Zustellung aₑ (mm)"},
      {"/zeiten?mode=tasche&length=50&width=30&depth=10&tool_d=10&ae=5&ap=2&vf=500", "<none>"},
      {"/zeiten?mode=kreistasche&diameter=40&depth=10&tool_d=&ae=5&ap=2&vf=500", "Es fehlen: Fräser-Ø (mm)"},
      {"/zeiten?mode=helix&diameter=40&depth=10&tool_d=20&pitch=&vf=500", "Es fehlen: Helix-Steigung p (mm/U)"},
      {"/fraesen?mode=spanverduennung&diameter=10&ae=&fz=0.05", "Es fehlen: Schnittbreite aₑ (mm)"},
      {"/fraesen?mode=spanverduennung&diameter=10&ae=2&fz=0.05", "<none>"},
      {"/fraesen?mode=kugel&diameter=10&ap=&rpm=", "Es fehlen: Schnitttiefe aₚ (mm)"},
      {"/fraesen?mode=runout&fz=0.05&tir=", "Es fehlen: Rundlauffehler TIR (mm)"},
      {"/fraesen?mode=runout&fz=0.05&tir=0", "<none>"},
      {"/fraesen?mode=saege&diameter=100&teeth=&vc=&fz=0.05",
       "Es fehlen: Zähnezahl z, Schnittgeschwindigkeit vc (m/min)"},
      {"/schleifen?mode=aequiv&wheel=&work=50", "Es fehlen: Scheiben-Ø (mm)"},
      {"/schleifen?mode=aequiv&wheel=300", "<none>"},  // the work piece is optional
      {"/schleifen?mode=geschwindigkeit&wheel=300&rpm=", "Es fehlen: Drehzahl (1/min)"},
      {"/schleifen?mode=korn&mesh=", "Es fehlen: Körnung (Mesh)"},
      {"/spindelleistung?ap=2&ae=5&vf=800&kc_manual=&material_id=",
       "Es fehlen: einer von kc1.1 von Hand (N/mm²), Werkstoff (für kc)"},
      // An id that names no material gives no kc either.
      {"/spindelleistung?ap=2&ae=5&vf=800&kc_manual=&material_id=kein",
       "Es fehlen: einer von kc1.1 von Hand (N/mm²), Werkstoff (für kc)"},
      {"/spindelleistung?ap=&ae=5&vf=800&material_id=1.0503", "Es fehlen: Schnitttiefe aₚ (mm)"},
      {"/spindelleistung?ap=2&ae=5&vf=800&material_id=1.0503", "<none>"},
      {"/runout?tir=abc&fz_nom=0.05", "Es fehlen: Rundlauffehler TIR (mm)"},  // unreadable is not given
      {"/runout?tir=0.01&fz_nom=0.05", "<none>"},
      {"/schlitzsaege?diameter=100&teeth=36&vc=&fz=0.05&material_id=",
       "Es fehlen: einer von Schnittgeschwindigkeit vc (m/min), Werkstoff (vc ohne Eingabe)"},
      {"/schlitzsaege?diameter=100&teeth=36&vc=&fz=0.05&material_id=1.0503", "<none>"},
      {"/effektiver-durchmesser-kugel?diameter=10&ap=", "Es fehlen: Schnitttiefe aₚ (mm)"},
      {"/effektiver-durchmesser-kugel?diameter=10&ap=1", "<none>"},
      {"/kuppenhoehe?mode=ra_to_step&diameter=10&ra=", "Es fehlen: Ziel-Ra (µm)"},
      {"/kuppenhoehe?mode=step_to_ra&diameter=&stepover=0.5", "Es fehlen: Fräser-Ø D (mm)"},
      {"/kuppenhoehe?mode=step_to_ra&diameter=10&stepover=0.5", "<none>"},
      {"/adaptive-vorschub?diameter=10&radius_feature=&vf_nom=800",
       "Es fehlen: Eckenradius am Werkstück R (mm)"},
      {"/adaptive-vorschub?diameter=10&radius_feature=8&vf_nom=800", "<none>"},
      {"/drill-spitze?diameter=&point_angle=118", "Es fehlen: Bohrer-Ø"},
      {"/drill-spitze?diameter=10", "<none>"},  // the point angle has its default
      {"/reibahle?diameter=&vc=10", "Es fehlen: Reib-Ø (mm)"},
      {"/gun-drill?diameter=8&vc=&fz=", "Es fehlen: Schnittgeschwindigkeit vc (m/min), Vorschub f (mm/U)"},
      {"/gun-drill?diameter=8&vc=60&fz=0.02", "<none>"},
      {"/bandsaege-zeit?diameter_wheel=300&vc=80&workpiece_height=&fz=0.05&tpi=8", "Es fehlen: Werkstückhöhe (mm)"},
      {"/bandsaege-zeit?diameter_wheel=300&vc=80&workpiece_height=50&fz=0.05&tpi=8", "<none>"},
      {"/rauheit?value=&from_param=Ra", "Es fehlen: Wert"},
      {"/rauheit?value=1.6&from_param=Ra", "<none>"},
      // Program pages: the hole pattern's inputs by its kind, then the cycle's; a program made of a
      // drawing first names what the program still lacks.
      {"/bohrprogramm?mode=circle&diameter=50&count=6&z_depth=&feed=200&rpm=2000", "Es fehlen: Bohrtiefe Z [mm]"},
      {"/bohrprogramm?mode=circle&diameter=50&count=0.5&z_depth=0&feed=200&rpm=2000", "Es fehlen: Anzahl Bohrungen"},
      {"/gewindebohren?mode=grid&nx=3&ny=2&dx=20&dy=15&pitch=&z_depth=-15&rpm=500", "Es fehlen: Steigung [mm]"},
      {"/gewindebohren?mode=circle&diameter=&count=6&pitch=1.5&z_depth=-15&rpm=500", "Es fehlen: Lochkreis-Ø [mm]"},
      {"/gewindebohren?mode=circle&diameter=50&count=6&pitch=1.5&z_depth=-15&rpm=500", "<none>"},
      {"/gewindefraesen?thread_d=12&mill_d=&pitch=1.5&z_depth=-15&feed=300&rpm=",
       "Es fehlen: Fräser-Ø [mm], Drehzahl [1/min]"},
      {"/gewindefraesen?thread_d=12&mill_d=8&pitch=1.5&z_depth=0&feed=300&rpm=3000", "<none>"},
      {"/keilnut?x_start=0&x_end=50&width=8&depth=4&step=0.5&feed=&rpm=3500", "Es fehlen: Vorschub [mm/min]"},
      {"/keilnut?x_start=0&x_end=&width=8&depth=4&step=0.5&feed=400&rpm=3500", "Es fehlen: X Ende [mm]"},
      {"/keilnut?x_start=0&x_end=50&width=8&depth=4&step=0.5&feed=400&rpm=3500", "<none>"},
      {"/gewindeberechnung?tab=fraese&thread_d=12&pitch=1.5&mill_d=&z_depth=&rpm=1500&feed=200",
       "Es fehlen: Fräser-Ø [mm], Gewindetiefe Z [mm]"},
      {"/gewindeberechnung?tab=fraese&thread_d=12&pitch=1.5&mill_d=8&z_depth=-15&rpm=1500&feed=200", "<none>"},
      {"/gewindeberechnung?tab=tap&thread_d=12&pitch=1.5&mill_d=&z_depth=-15&rpm=&feed=",
       "Es fehlen: Drehzahl [1/min]"},
      {"/gewindeberechnung?tab=drehen&thread_d=20&pitch=1.5&length=&rpm=800&first_cut=0&finish=50",
       "Es fehlen: Gewindelänge [mm], Erste Zustellung [µm]"},
      {"/gewindeberechnung?tab=g76&thread_d=20&pitch=1.5&length=20&rpm=800&first_cut=&finish=", "<none>"},
      {"/gewindeberechnung?tab=tap", "<none>"},
      {"/drehgewinde?major_d=20&length=&pitch=1.5&rpm=800", "Es fehlen: Gewindelänge [mm]"},
      {"/drehgewinde?major_d=20&length=20&pitch=1.5&rpm=800", "<none>"},
      {"/drehkegel?x1=20&z1=0&x2=30&z2=&rpm=1500&feed=0.2", "Es fehlen: P2 Z [mm]"},
      {"/drehkegel?x1=20&z1=0&x2=30&z2=-20&rpm=1500&feed=", "Es fehlen: Vorschub [mm/U]"},
      {"/drehkegel?x1=20&z1=0&x2=30&z2=-20&rpm=1500&feed=0.2", "<none>"},
      {"/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=&stock_per_pass=0.05",
       "Es fehlen: Werkstücklänge [mm]"},
      {"/raeumen?bore_d=30&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.05", "<none>"},
      {"/messprogramm?dialect=fanuc&meas=bore&x=&nominal=&axis=X", "Es fehlen: Nennmaß Ø / Breite [mm]"},
      {"/messprogramm?dialect=fanuc&meas=surface&x=&nominal=&axis=Z", "Es fehlen: X [mm]"},
      {"/messprogramm?dialect=fanuc&meas=bore&x=&nominal=20", "<none>"},
      {"/messprogramm?dialect=fanuc&meas=bore&x=5&nominal=", "<none>"},  // a message instead
      // Part programs: a contour needs a point to start from; a turned part its blank and two
      // points; a milled part the inputs of the operations begun (named with their section), or
      // with none begun one operation.
      {"/kontur?xmode=dia&wmode=richtung&rows=6&x=&z=&x=&z=", "Es fehlen: X P1, Z P1"},
      {"/kontur?xmode=dia&x=20&z=", "<none>"},
      {"/drehteil?d0=&l0=&px=18&pz=0&px=30&pz=", "Es fehlen: Rohteil-Ø d0 [mm], Z P2"},
      {"/drehteil?d0=42&px=&pz=&px=18&pz=0&px=&pz=", "Es fehlen: X P1, Z P1"},
      {"/drehteil?d0=42&px=18&pz=0&px=30&pz=-20", "<none>"},
      {"/fraesteil?dialect=fanuc&rp_x=0&rp_y=0&rp_l=60&rp_b=40&rp_t=&rp_d=10&lk_d=80&lk_n=&lk_bd=6.8",
       "Es fehlen: Tiefe (Rechtecktasche), Mitte X (Lochkreis), Mitte Y (Lochkreis), Anzahl Bohrungen (Lochkreis), "
       "Bohrtiefe (Lochkreis)"},
      {"/fraesteil?dialect=fanuc&vc=200&ip_l=10",
       "Es fehlen: einer von Planfräsen, Rechtecktasche, Kreistasche, Lochkreis"},
      {"/fraesteil?dialect=fanuc&fa_auf=1&fa_d=50", "<none>"},
      // A formula computes with its defaults once any one input is typed.
      {"/formel/schnittgeschwindigkeit-aus-drehzahl?D=&n=", "Es fehlen: einer von Werkstück-Ø, Drehzahl n"},
      {"/formel/schnittgeschwindigkeit-aus-drehzahl?D=&n=1000", "<none>"},
      // Labels written without their unit and the words before alternatives are translated.
      {"/oberflaeche?mode=turning&r=&f=&ra=&lang=en", "Missing: Corner radius r; one of Feed f, Target Ra"},
      {"/keilnut?x_start=0&x_end=50&width=8&depth=4&step=0.5&feed=&rpm=3500&lang=en", "Missing: Feed [mm/min]"},
      {"/fraesteil?rp_x=0&rp_y=0&rp_l=60&rp_b=40&rp_t=&rp_d=10&lang=en", "Missing: Depth (Rectangular pocket)"},
      {"/drehteil?d0=&px=18&pz=0&px=30&pz=-20&lang=en", "Missing: Blank Ø d0 [mm]"},
      {"/raeumen?bore_d=&keyway_w=8&keyway_depth=3.3&workpiece_length=40&stock_per_pass=0.05&lang=ru",
       "Не хватает: Ø отверстия [мм]"},
      {"/oberflaeche?mode=milling&ball=&ae=&scallop=&lang=fr",
       "Il manque : Rayon de boule R; un parmi Pas latéral aₑ, Hauteur de crête h"},
  };
  // The translated cases put the required inputs first, then a semicolon, then the group of
  // alternatives. French inserts a space before the colon.
  expect_hints(cases);
}

TEST(MissingInputs, HintIsTranslated) {
  // A hole pattern hint in English translates the label, unit included.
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
  // "drei von" asks for as many inputs as are still short, here three of six. A third triangle
  // value is extra and not named. "values=10.01/9.99" is not a list, while "+" decodes to spaces.
  // qty 0.5 is cut to 0 and counts as missing.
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
    // Every case needs status 200 before the hint is compared.
    EXPECT_EQ(missing_text(res.body), c.hint) << c.target;
  }
}

namespace {

/// The no-number message's text, or "<none>".
std::string unreadable_text(const std::string& body) { return text_of(body, "unreadable"); }

}  // namespace

// Text that is no number in a number field: the page names the field by its label, in the page's
// language, whether the other inputs gave a result or not.
TEST(UnreadableNumbers, NamedByTheirLabelInThePageLanguage) {
  struct Case {
    const char* target;
    const char* text;
    // Whether the page still shows a result. An unreadable optional field (max_rpm, hardness)
    // leaves the result standing.
    bool result;
  };
  // Several unreadable fields are listed together in one message, comma-separated, each by its
  // label with unit. Under unit=imperial the label's unit turns to inch.
  const Case cases[] = {
      {"/schnittdaten?material=1.0503&d=abc", "Keine gültige Zahl in: Werkzeug-/Werkstück-Ø (mm)", false},
      {"/schnittdaten?material=1.0503&d=abc&lang=es", "Ningún número válido en: Ø herramienta / pieza (mm)", false},
      {"/drehzahl?material=1.0503&diameter=abc", "Keine gültige Zahl in: Schnitt-Ø (mm)", false},
      {"/drehzahl?material=1.0503&diameter=abc&lang=es", "Ningún número válido en: Ø de corte (mm)", false},
      {"/drehzahl?material=1.0503&diameter=abc&lang=en&unit=imperial", "No valid number in: Cutting Ø (in)", false},
      {"/zeiten?mode=drehen&length=abc&f=0.2&rpm=1000", "Keine gültige Zahl in: Länge L (mm)", false},
      {"/zeiten?mode=drehen&length=abc&f=0.2&rpm=1000&lang=es", "Ningún número válido en: Longitud L (mm)", false},
      {"/zeiten?mode=drehen&length=abc&f=0.2&rpm=1000&lang=tr", "Geçerli sayı olmayan alan: Uzunluk L (mm)", false},
      {"/drehzahl?material=1.0503&diameter=50&max_rpm=12x&hardness_hb=hart",
       "Keine gültige Zahl in: Max. Drehzahl (1/min), Härte (HB)", true},
      {"/drehzahl?material=1.0503&diameter=50&max_rpm=12x&hardness_hb=hart&lang=fr",
       "Aucun nombre valide dans : Vitesse de rotation max. (tr/min), Dureté (HB)", true},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(unreadable_text(res.body), c.text) << c.target;
    // The result flag must match both ways: unreadable required input means no result, unreadable
    // optional input still calculates.
    EXPECT_EQ(has_result(res.body), c.result) << c.target;
  }
}

// The hole pattern pages name a number field that holds text by its label, and no longer call it
// missing; an input left empty beside it still is.
TEST(UnreadableNumbers, HolePatternPagesNameTheFieldNotAMissingInput) {
  struct Case {
    const char* target;
    const char* unreadable;
    const char* missing;
  };
  // "zwei" and "1O" (with the letter O) are not numbers: they are named as unreadable and left out
  // of the missing hint. An empty field beside them, such as count or rpm, is still named as
  // missing.
  const Case cases[] = {
      {"/lochkreis?mode=circle&diameter=abc&count=6", "Keine gültige Zahl in: Lochkreis-Ø [mm]", "<none>"},
      {"/lochkreis?mode=circle&diameter=abc&count=", "Keine gültige Zahl in: Lochkreis-Ø [mm]",
       "Es fehlen: Anzahl Bohrungen"},
      {"/lochkreis?mode=grid&nx=3&ny=zwei&dx=10&dy=1O&lang=en", "No valid number in: Rows (Y), Pitch Y [mm]",
       "<none>"},
      {"/lochkreis?mode=circle&diameter=100&count=6&start=abc", "Keine gültige Zahl in: Startwinkel [°]", "<none>"},
      {"/bohrprogramm?mode=circle&diameter=100&count=6&z_depth=-10&feed=schnell&rpm=2000",
       "Keine gültige Zahl in: Vorschub [mm/min]", "<none>"},
      {"/bohrprogramm?mode=circle&diameter=1OO&count=6&z_depth=-10&feed=200&rpm=&lang=es",
       "Ningún número válido en: Ø del círculo de agujeros [mm]", "Faltan: Velocidad de giro [rpm]"},
      {"/bohrprogramm?mode=circle&diameter=100&count=6&z_depth=-10&feed=200&rpm=2000", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(unreadable_text(res.body), c.unreadable) << c.target;
    EXPECT_EQ(missing_text(res.body), c.missing) << c.target;
  }
}

// Empty, 0, negative and comma decimals are numbers or nothing, and what the grammar reads but
// cannot use counts as missing without a word: none of them gets the message.
TEST(UnreadableNumbers, NumbersAndEmptyFieldsSayNothing) {
  // %20 decodes to a space, and 12%2C5 is 12,5 with a comma decimal. inf, nan and 1e999 are read
  // but unusable, so they count as missing without the message.
  for (const char* value : {"", "%20", "0", "-5", "12%2C5", "inf", "nan", "1e999"}) {
    for (const char* page : {"/drehzahl?material=1.0503&diameter=", "/schnittdaten?material=1.0503&d=",
                             "/zeiten?mode=drehen&f=0.2&rpm=1000&length="}) {
      const std::string target = std::string(page) + value;
      // Each value is tried on three pages, so the rule must hold for the diameter, the tool
      // diameter and the length field alike.
      EXPECT_EQ(unreadable_text(get(target).body), "<none>") << target;
    }
  }
}
