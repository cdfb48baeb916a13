// Stock, tool and gear pages through the whole application: worked examples, the page's own
// fallbacks, inch input on the weight page, and bad input that must never fail the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "web/page_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::page_probe;

namespace {

struct Case {
  const char* target;
  std::vector<std::pair<const char*, const char*>> cells;  // data-key → shown text ("<none>": absent)
  const char* message = "";
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(error_text(res.body), c.message) << c.target;
    if (*c.message != 0) {
      EXPECT_FALSE(has_result(res.body)) << c.target;
    }
    for (const auto& [key, text] : c.cells) EXPECT_EQ(cell(res.body, key), text) << c.target << " " << key;
  }
}

// An address as the browser follows it: "&amp;" in the markup is "&".
std::string unescape_amp(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s.compare(i, 5, "&amp;") == 0) i += 4;
  }
  return out;
}

// The links of the preset list in page order: (code, address).
std::vector<std::pair<std::string, std::string>> preset_links(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto list = body.find("class=\"presets\"");
  if (list == std::string::npos) return out;
  for (auto at = body.find("<a href=\"", list); at != std::string::npos; at = body.find("<a href=\"", at + 1)) {
    const auto start = at + 9;
    const std::string url = body.substr(start, body.find('"', start) - start);
    if (url.rfind("/wsp?", 0) != 0) break;
    const auto code_at = body.find("data-code=\"", start) + 11;
    out.emplace_back(body.substr(code_at, body.find('"', code_at) - code_at), unescape_amp(url));
  }
  return out;
}

}  // namespace

TEST(StockPages, WeightPage) {
  run_cases({
      // Round bar Ø50 × 1000 of steel, with a price per kg.
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&price=2.5",
       {{"area_mm2", "1963.5 mm²"}, {"mass_kg", "15.413 kg"}, {"material", "—"}, {"price_kg", "2.5"},
        {"cost_each", "38.53"}, {"cost_total", "38.53"}}},
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&price=2.5&count=3",
       {{"mass_total_kg", "46.240 kg"}, {"cost_total", "115.60"}}},
      // An unknown shape works as round bar.
      {"/gewicht?shape=cube&d=50&length=1000&density=7.85", {{"shape_label", "Rundmaterial"}, {"mass_kg", "15.413 kg"}}},
      // Inch: 10 in × Ø1 in is 254 mm × Ø25.4 mm; the density stays g/cm³.
      {"/gewicht?shape=round&length=10&d=1&density=7.85&unit=imperial",
       {{"length_mm", "10.000 in"}, {"density", "7.85 g/cm³"}, {"area_mm2", "0.7854 in²"}, {"mass_kg", "2.227 lb"}}},
      // The material gives the density unless one is typed; a typed one wins and names no material.
      {"/gewicht?shape=round&d=50&length=1000&material=3.7165",
       {{"density", "4.43 g/cm³"}, {"material", "Ti-6Al-4V (Grade 5)"}, {"mass_kg", "8.698 kg"}}},
      {"/gewicht?shape=round&d=50&length=1000&material=3.7165&density=7.85",
       {{"density", "7.85 g/cm³"}, {"material", "—"}, {"mass_kg", "15.413 kg"}}},
      // Costs at two decimals, ties to even: 0.125 → 0.12 and 0.375 → 0.38.
      {"/gewicht?shape=rect&a=10&b=10&length=125&density=10&price=1&count=3",
       {{"mass_kg", "0.125 kg"}, {"cost_each", "0.12"}, {"mass_total_kg", "0.375 kg"}, {"cost_total", "0.38"}}},
      // No cost figures for a price of 0 or below.
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&price=0", {{"mass_kg", "15.413 kg"}, {"cost_each", "<none>"}}},
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&price=-3", {{"cost_total", "<none>"}}},
      // Count 0 means one piece.
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&count=0", {{"count", "1"}}},
      // Messages of the calculator.
      {"/gewicht?shape=tube&d=20&di=0&length=100&density=7.85", {}, "Außen- und Innen-Ø müssen &gt; 0 sein"},
      {"/gewicht?shape=tube&d=20&di=25&length=100&density=7.85", {}, "Innen-Ø muss kleiner als Außen-Ø sein"},
      {"/gewicht?shape=round&d=50&length=1000&material=3.7165&density=0", {}, "Dichte muss &gt; 0 sein"},
      {"/gewicht?shape=round&d=50&length=1000&material=9.9999", {}, "Unbekannter Werkstoff: &#39;9.9999&#39;"},
      {"/gewicht?shape=round&d=50&length=1000&density=7.85&count=-2", {}, "Anzahl muss ≥ 1 sein"},
      {"/gewicht?shape=rect_tube&a=40&b=20&wall=10&length=100&density=7.85", {}, "Wandstärke zu groß"},
  });

  // The shape's fields, its length label and its drawing; the form shows the shape used.
  struct Shape {
    const char* query;
    const char* shape;
    std::vector<const char*> fields;
    const char* length_label;
  };
  const Shape shapes[] = {
      {"shape=cube", "round", {"d"}, "Länge (mm)"},
      {"", "round", {"d"}, "Länge (mm)"},
      {"shape=ring", "ring", {"d", "di"}, "Dicke (mm)"},
      {"shape=rect_tube", "rect_tube", {"a", "b", "wall"}, "Länge (mm)"},
  };
  for (const Shape& s : shapes) {
    const http::Response res = get(std::string("/gewicht?") + s.query);
    EXPECT_EQ(input_value(res.body, "shape"), s.shape) << s.query;
    for (const char* f : {"d", "di", "a", "b", "sw", "wall"}) {
      const bool wanted = std::find_if(s.fields.begin(), s.fields.end(), [&](const char* x) {
                            return std::string(x) == f;
                          }) != s.fields.end();
      EXPECT_EQ(input_value(res.body, f) != "<none>", wanted) << s.query << " " << f;
    }
    EXPECT_NE(res.body.find(std::string(s.length_label) + " <input name=\"length\""), std::string::npos) << s.query;
    EXPECT_NE(res.body.find("<div class=\"drawing\"><svg"), std::string::npos) << s.query;
    EXPECT_EQ(input_value(res.body, "count"), "1") << s.query;
  }
  // A length field that is missing shows nothing and no message; a field typed 0 is passed on.
  EXPECT_FALSE(has_result(get("/gewicht?shape=round&d=50&density=7.85").body));
  EXPECT_EQ(error_text(get("/gewicht?shape=round&d=50&length=10").body), "");
  EXPECT_EQ(error_text(get("/gewicht?shape=round&d=0&length=10&density=1").body), "Durchmesser muss &gt; 0 sein");
}

TEST(StockPages, BarStockPage) {
  run_cases({
      // 45.5 mm parts stay 45.5 mm: need 45.5 + 2 allowance + 2.5 kerf = 50 mm, 2920 mm usable.
      {"/materialbedarf?part_len=45.5&qty=10",
       {{"need_per_part_mm", "50.0 mm"}, {"usable_per_bar_mm", "2920.0 mm"}, {"parts_per_bar", "58"}, {"bars", "1"},
        {"rest_last_bar_mm", "2420.0 mm"}, {"utilization_pct", "15.8 %"}, {"saw_loss_mm", "25.0 mm"},
        {"kg_per_m", "<none>"}}},
      {"/materialbedarf?part_len=45%2C5&qty=10.9", {{"need_per_part_mm", "50.0 mm"}, {"saw_loss_mm", "25.0 mm"}}},
      // Defaults apply only when missing: 0 kerf, 0 clamping rest and 0 allowance stay 0; a 0 bar is 3000 mm.
      {"/materialbedarf?part_len=45.5&qty=10&kerf=0", {{"need_per_part_mm", "47.5 mm"}, {"saw_loss_mm", "0.0 mm"}}},
      {"/materialbedarf?part_len=45.5&qty=10&clamp=0", {{"usable_per_bar_mm", "3000.0 mm"}}},
      {"/materialbedarf?part_len=45.5&qty=10&allow=0", {{"need_per_part_mm", "48.0 mm"}}},
      {"/materialbedarf?part_len=45.5&qty=10&stock_len=0", {{"usable_per_bar_mm", "2920.0 mm"}}},
      {"/materialbedarf?part_len=45.5&qty=10&stock_len=1000&clamp=&kerf=", {{"usable_per_bar_mm", "920.0 mm"}}},
      // A material id (any case) gives density and weights; a typed density wins; costs at two decimals.
      {"/materialbedarf?part_len=45.5&qty=10&material=1.0503&shape=round&d=50&price=2",
       {{"matched_material", "C45 (vergütet)"}, {"density_used", "7.85 g/cm³"}, {"kg_per_m", "15.413 kg/m"},
        {"total_kg", "46.2 kg"}, {"kg_per_part", "0.771 kg"}, {"total_cost", "92.48"}, {"cost_per_part", "9.25"}}},
      {"/materialbedarf?part_len=45.5&qty=10&material=%20ti-6al-4v%20&shape=hex&sw=20",
       {{"matched_material", "Ti-6Al-4V (Grade 5)"}, {"density_used", "4.43 g/cm³"}}},
      {"/materialbedarf?part_len=45.5&qty=10&material=1.0503&density=2.7&d=50",
       {{"matched_material", "C45 (vergütet)"}, {"density_used", "2.7 g/cm³"}, {"kg_per_m", "5.301 kg/m"}}},
      // A text that several names contain matches nothing: no weights without a density.
      {"/materialbedarf?part_len=45.5&qty=10&material=Grauguss&d=50", {{"matched_material", "<none>"}, {"kg_per_m", "<none>"}}},
      {"/materialbedarf?part_len=45.5&qty=10&material=Grauguss&d=50&density=7.2", {{"kg_per_m", "14.137 kg/m"}}},
      // A density of 0 is not given; the material's stands.
      {"/materialbedarf?part_len=45.5&qty=10&material=1.0503&density=0&d=50", {{"density_used", "7.85 g/cm³"}}},
      // A shape the bar calculator does not weigh, or one without its sizes, gives weights of nothing.
      {"/materialbedarf?part_len=45.5&qty=10&density=7.85&shape=rect&a=10", {}, "Kantenlängen müssen &gt; 0 sein"},
      {"/materialbedarf?part_len=3000&qty=1", {}, "Bedarf je Teil (3004.5 mm) passt nicht auf die nutzbare Stangenlänge (2920 mm = Stange − Spannrest)"},
      {"/materialbedarf?part_len=10&qty=1&kerf=-1", {}, "Sägeschnitt, Aufmaß und Spannrest dürfen nicht negativ sein"},
      {"/materialbedarf?part_len=-10&qty=1", {}, "Teillänge &gt; 0 und Stückzahl ≥ 1 erforderlich"},
  });
  const http::Response first = get("/materialbedarf");
  EXPECT_FALSE(has_result(first.body));
  for (const auto& [name, shown] : std::vector<std::pair<const char*, const char*>>{
           {"part_len", ""}, {"qty", ""}, {"kerf", "2.5"}, {"stock_len", "3000"}, {"clamp", "80"}, {"allow", "2"}}) {
    EXPECT_EQ(input_value(first.body, name), shown) << name;
  }
  EXPECT_NE(first.body.find("<option value=\"1.0503\">C45 (vergütet)</option>"), std::string::npos);
}

TEST(StockPages, BoringBarPages) {
  run_cases({
      {"/bohrstange?d=20&length=100&force=500",
       {{"deflection_mm", "0.1011 mm"}, {"deflection_um", "101.1 µm"}, {"I_mm4", "7853.98 mm⁴"}, {"material_label", "Stahl"}}},
      // An unknown shank material works as steel.
      {"/bohrstange?d=20&length=100&force=500&material=titan", {{"material_label", "Stahl"}, {"e_mpa", "210000 N/mm²"}}},
      {"/bohrstange?d=20&length=100&force=500&material=hartmetall", {{"e_mpa", "580000 N/mm²"}}},
      // The force from kc · aₚ · f; a force typed as 0 beside them stays 0.
      {"/bohrstange?d=20&length=100&kc=2500&ap=2&f=0.1", {{"force_n", "500.0 N"}, {"deflection_mm", "0.1011 mm"}}},
      {"/bohrstange?d=20&length=100&force=0&kc=2500&ap=2&f=0.1", {{"force_n", "0.0 N"}, {"deflection_mm", "0.0 mm"}}},
      {"/bohrstange?d=20&length=100&kc=-2500&ap=2&f=0.1", {}, "kc, aₚ, f müssen &gt; 0 sein"},
      {"/bohrstange?d=20&length=100&force=-500", {}, "Schnittkraft darf nicht negativ sein"},
      {"/bohrstange?d=-20&length=100&force=500", {}, "Stangen-Ø muss &gt; 0 sein"},
      // aₚ and f are required: their form defaults are only shown.
      {"/bohrstange-kraft?diameter=20&length=100", {{"force_n", "<none>"}}},
      {"/bohrstange-kraft?diameter=20&length=100&ap=1&fn=0.1",
       {{"force_n", "200.0 N"}, {"deflection_mm", "0.0146 mm"}, {"material_label", "Hartmetall (VHM)"}, {"stable", "ja"}}},
      {"/bohrstange-kraft?diameter=20&length=250&ap=1&fn=0.1&kc=0&material=stahl",
       {{"ld_ratio", "12.5"}, {"stable", "nein"}, {"material_label", "Stahl"}}},
      {"/bohrstange-kraft?diameter=20&length=100&ap=1&fn=0.1&material=schwermetall", {{"material_label", "Hartmetall (VHM)"}}},
  });
  // Only the first page lists its shank materials in full; the force page offers three.
  const http::Response page = get("/bohrstange?material=titan");
  EXPECT_NE(page.body.find("<option value=\"stahl\" selected>"), std::string::npos);
  EXPECT_NE(page.body.find("<option value=\"cbn\">"), std::string::npos);
  const http::Response kraft = get("/bohrstange-kraft");
  EXPECT_NE(kraft.body.find("<option value=\"hartmetall\" selected>"), std::string::npos);
  EXPECT_EQ(input_value(kraft.body, "ap"), "1");
  EXPECT_EQ(input_value(kraft.body, "fn"), "0.1");
  EXPECT_EQ(input_value(kraft.body, "kc"), "2000");
  // The warning beyond the L/D limit is shown with the result.
  EXPECT_NE(get("/bohrstange-kraft?diameter=20&length=250&ap=1&fn=0.1&material=stahl").body.find("Über L/D-Grenze"),
            std::string::npos);
}

TEST(StockPages, KnurlAndDrillingPages) {
  run_cases({
      {"/knurl?diameter=20&pitch=1", {{"teeth", "63"}, {"corrected_d", "20.0535 mm"}, {"diff_mm", "0.0535 mm"}}},
      {"/knurl?diameter=-20&pitch=1", {}, "Durchmesser und Teilung müssen &gt; 0 sein"},
      {"/bohren?diameter=10", {{"point_depth_mm", "3.004 mm"}, {"point_angle", "118.0°"}}},
      {"/bohren?mode=anschnitt&diameter=10&angle=0", {{"point_angle", "118.0°"}}},
      {"/bohren?mode=anschnitt&diameter=10&angle=190", {}, "Spitzenwinkel muss zwischen 0° und 180° liegen"},
      {"/bohren?mode=reibahle&diameter=10", {{"allowance_mm", "0.2 mm"}, {"predrill_mm", "9.8 mm"}}},
      {"/bohren?mode=tiefloch&depth=50&diameter=5",
       {{"peck_depth_mm", "15.0 mm"}, {"pecks", "4"}, {"ratio_ld", "10.0"}, {"deep_hole", "ja"}}},
      {"/bohren?mode=tiefloch&depth=50&diameter=5&peck=1", {{"peck_depth_mm", "5.0 mm"}, {"pecks", "10"}}},
      {"/bohren?mode=tiefloch&depth=50&diameter=5&peck=-1", {}, "Peck-Faktor muss &gt; 0 sein"},
      {"/bohren?mode=norm&diameter=8.3", {{"next_smaller", "8.2 mm"}, {"next_larger", "8.5 mm"}, {"exact_match", "nein"}}},
      {"/bohren?mode=norm&diameter=50", {{"next_smaller", "40 mm"}, {"next_larger", "—"}}},
  });
  // The size list without a diameter, and no result; the centre drills as a table.
  const http::Response norm = get("/bohren?mode=norm");
  EXPECT_FALSE(has_result(norm.body));
  EXPECT_NE(norm.body.find("id=\"din338\""), std::string::npos);
  EXPECT_NE(norm.body.find("0.3 · 0.4 · "), std::string::npos);
  EXPECT_EQ(get("/bohren?mode=anschnitt").body.find("id=\"din338\""), std::string::npos);
  const http::Response centre = get("/bohren?mode=zentrier&diameter=5");
  EXPECT_FALSE(has_result(centre.body));
  EXPECT_NE(centre.body.find("<td>A 2.5/6.3</td>"), std::string::npos);
}

TEST(StockPages, InsertPage) {
  // Milling with the four first positions of APMT: the designation begins with them; the
  // eleven presets are listed with their labels and addresses in order.
  const http::Response apmt = get("/wsp?category=fraesen&form=A&relief=P&tolerance=M&type_=T");
  ASSERT_EQ(apmt.status, 200);
  EXPECT_EQ(error_text(apmt.body), "");
  EXPECT_EQ(cell(apmt.body, "designation").rfind("APMT", 0), 0u) << cell(apmt.body, "designation");
  EXPECT_NE(cell(apmt.body, "form"), "—");
  const std::vector<std::pair<std::string, std::string>> presets = {
      {"APMT", "/wsp?category=fraesen&form=A&relief=P&tolerance=M&type_=T"},
      {"APKT", "/wsp?category=fraesen&form=A&relief=P&tolerance=K&type_=T"},
      {"SEKT", "/wsp?category=fraesen&form=S&relief=E&tolerance=K&type_=T"},
      {"SEHT", "/wsp?category=fraesen&form=S&relief=E&tolerance=H&type_=T"},
      {"SDKT", "/wsp?category=fraesen&form=S&relief=D&tolerance=K&type_=T"},
      {"ONMU", "/wsp?category=fraesen&form=O&relief=N&tolerance=M&type_=U"},
      {"ONUX", "/wsp?category=fraesen&form=O&relief=N&tolerance=U&type_=X"},
      {"RDKT", "/wsp?category=fraesen&form=R&relief=D&tolerance=K&type_=T"},
      {"RCMT", "/wsp?category=fraesen&form=R&relief=C&tolerance=M&type_=T"},
      {"CNMG", "/wsp?category=fraesen&form=C&relief=N&tolerance=M&type_=G"},
      {"APMX", "/wsp?category=fraesen&form=A&relief=P&tolerance=M&type_=X"},
  };
  EXPECT_EQ(preset_links(apmt.body), presets);
  for (const char* label : {"Parallelogramm-Fräsen", "Parallelogramm scharfkantig", "Eckfräsen 90°", "Quadratisch gehont",
                            "Quadratisch · Spanleitstufe", "Achteck-Planfräser", "Achteckig (Alternative)",
                            "Rundes Kopierfräsen", "Rund positiv", "Rhombisch 80° (Referenz)", "Parallelogramm erweitert"}) {
    EXPECT_NE(apmt.body.find(std::string("<span>") + label + "</span>"), std::string::npos) << label;
  }
  // Every preset address builds its designation without a message.
  for (const auto& [code, url] : presets) {
    const http::Response res = get(url);
    EXPECT_EQ(error_text(res.body), "") << url;
    EXPECT_EQ(cell(res.body, "designation").rfind(code, 0), 0u) << url;
  }

  struct Bad {
    const char* target;
    const char* message;
  };
  const Bad bad[] = {
      // O is an octagon for milling only; turning knows no such form.
      {"/wsp?category=drehen&form=O", "Ungültiger Code für form: &#39;O&#39;"},
      {"/wsp?form=C&relief=N&type_=Z", "Ungültiger Code für type: &#39;Z&#39;"},
      {"/wsp?category=egal&form=C&size=99", "Ungültiger Code für size: &#39;99&#39;"},
  };
  for (const Bad& b : bad) {
    const http::Response res = get(b.target);
    ASSERT_EQ(res.status, 200) << b.target;
    EXPECT_EQ(error_text(res.body), b.message) << b.target;
    EXPECT_EQ(cell(res.body, "designation"), "???? ? ? ?") << b.target;
    EXPECT_EQ(cell(res.body, "form"), "—") << b.target;
    EXPECT_TRUE(preset_links(res.body).empty()) << b.target;
    EXPECT_NE(res.body.find("Form wählen für Schema"), std::string::npos) << b.target;
  }
  // Turning: the page chooses and echoes through its selects, no presets.
  const http::Response cnmg = get("/wsp?form=C&relief=N&tolerance=M&type_=G&size=13&thickness=04&corner=08");
  EXPECT_EQ(cell(cnmg.body, "designation"), "CNMG 13 04 08");
  EXPECT_NE(cnmg.body.find("<option value=\"C\" selected>"), std::string::npos);
  EXPECT_EQ(cell(cnmg.body, "corner_mm"), "0.8 mm");
  EXPECT_NE(cnmg.body.find("IC = 12.7 mm · r = 0.8 mm"), std::string::npos);
  EXPECT_EQ(cnmg.body.find("id=\"presets\""), std::string::npos);
}

TEST(StockPages, GearPage) {
  run_cases({
      {"/verzahnung?module=2&z=20",
       {{"pitch_diameter", "40.0 mm"}, {"tip_diameter", "44.0 mm"}, {"root_diameter", "35.0 mm"}, {"face_width", "20.0 mm"},
        {"profile_shift", "0.0"}}},
      {"/verzahnung?mode=rad&input=m_z&module=2&z=20&x=0.5&b=15",
       {{"tip_diameter", "46.0 mm"}, {"face_width", "15.0 mm"}}},
      // A face width of 0 is kept; only a missing or empty one takes the default of 10 × m.
      {"/verzahnung?mode=rad&input=m_z&module=2&z=20&b=0", {{"face_width", "0.0 mm"}, {"tip_diameter", "44.0 mm"}}},
      {"/verzahnung?mode=rad&input=m_z&module=2&z=20&b=", {{"face_width", "20.0 mm"}}},
      {"/verzahnung?mode=rad&input=d_z&d=40&z=20", {{"module", "2.0 mm"}, {"tip_diameter", "44.0 mm"}}},
      {"/verzahnung?mode=rad&input=da_z&da=44&z=20", {{"module", "2.0 mm"}, {"pitch_diameter", "40.0 mm"}}},
      // Fewer than 7 teeth undercut.
      {"/verzahnung?mode=rad&module=2&z=6", {}, "Zähnezahl sollte ≥ 7 sein (Unterschnitt!)"},
      {"/verzahnung?mode=rad&input=d_z&d=12&z=6", {}, "Zähnezahl sollte ≥ 7 sein (Unterschnitt!)"},
      {"/verzahnung?mode=rad&module=2&z=1e12", {}, "Zähnezahl zu groß"},
      {"/verzahnung?mode=rad&module=-2&z=20", {}, "Modul muss &gt; 0 sein"},
      // The pair: centre distance m (z1 + z2) / 2 and ratio z2 / z1.
      {"/verzahnung?mode=paar&module=2&z1=20&z2=40",
       {{"center_distance", "60.0 mm"}, {"ratio", "2.0"}, {"d1", "40.0 mm"}, {"d2", "80.0 mm"}}},
      {"/verzahnung?mode=paar&module=2&z1=20&z2=-40", {}, "Modul und Zähnezahlen müssen &gt; 0 sein"},
  });
  const http::Response spline = get("/verzahnung?mode=spline&module=2&z=20");
  EXPECT_FALSE(has_result(spline.body));
  EXPECT_NE(spline.body.find("id=\"din5480\""), std::string::npos);
  EXPECT_NE(spline.body.find("<td>W 25 × 1.25 × 18</td>"), std::string::npos);
  const http::Response first = get("/verzahnung");
  EXPECT_EQ(input_value(first.body, "x"), "0");
  EXPECT_NE(first.body.find("<option value=\"m_z\" selected>"), std::string::npos);
  EXPECT_EQ(first.body.find("id=\"din5480\""), std::string::npos);
}

// Every input of every page given empty, unreadable, huge, negative, zero or as markup: always
// a page (200), never result and message at once, and the typed text never comes back as markup.
TEST(StockPages, BadInputsNeverFailThePage) {
  struct Route {
    const char* base;
    std::vector<const char*> inputs;
  };
  const Route routes[] = {
      {"/gewicht?shape=rect_tube&a=40&b=30&wall=3&length=1000&density=7.85&price=2&count=2",
       {"shape", "a", "b", "wall", "length", "density", "price", "count", "material"}},
      {"/gewicht?shape=tube&d=40&di=30&length=1000&material=1.0503", {"d", "di", "material", "unit"}},
      {"/gewicht?shape=hex&sw=20&length=1000&material=1.0503", {"sw"}},
      {"/materialbedarf?part_len=45.5&qty=10&material=1.0503&shape=tube&d=50&di=40&price=2",
       {"part_len", "qty", "kerf", "stock_len", "clamp", "allow", "shape", "d", "di", "material", "density", "price"}},
      {"/materialbedarf?part_len=45.5&qty=10&density=7.85&shape=rect&a=20&b=10", {"a", "b", "density"}},
      {"/materialbedarf?part_len=45.5&qty=10&density=7.85&shape=hex&sw=20", {"sw"}},
      {"/bohrstange?d=20&length=100&force=500&material=cbn", {"d", "length", "force", "material"}},
      {"/bohrstange?d=20&length=100&kc=2500&ap=2&f=0.1", {"kc", "ap", "f"}},
      {"/bohrstange-kraft?diameter=20&length=100&ap=1&fn=0.1&kc=2500&material=stahl",
       {"diameter", "length", "ap", "fn", "kc", "material"}},
      {"/knurl?diameter=20&pitch=1", {"diameter", "pitch"}},
      {"/bohren?mode=anschnitt&diameter=10&angle=120", {"mode", "diameter", "angle"}},
      {"/bohren?mode=reibahle&diameter=10", {"diameter"}},
      {"/bohren?mode=tiefloch&depth=50&diameter=5&peck=2", {"depth", "diameter", "peck"}},
      {"/bohren?mode=norm&diameter=8", {"diameter"}},
      {"/wsp?category=drehen&form=C&relief=N&tolerance=M&type_=G&size=13&thickness=04&corner=08&direction=N&edge=F",
       {"category", "form", "relief", "tolerance", "type_", "size", "thickness", "corner", "direction", "edge"}},
      {"/verzahnung?mode=rad&input=m_z&module=2&z=20&x=0.2&b=20", {"mode", "input", "module", "z", "x", "b"}},
      {"/verzahnung?mode=rad&input=d_z&d=40&z=20", {"d"}},
      {"/verzahnung?mode=rad&input=da_z&da=44&z=20", {"da"}},
      {"/verzahnung?mode=paar&module=2&z1=20&z2=40", {"module", "z1", "z2"}},
  };
  for (const Route& r : routes) {
    const http::Response good = get(r.base);
    ASSERT_EQ(good.status, 200) << r.base;
    EXPECT_EQ(error_text(good.body), "") << r.base;
    ASSERT_TRUE(has_result(good.body)) << r.base;
    for (const char* name : r.inputs) {
      for (const char* bad : {"", "abc", "1e999", "-5", "0", "1e300", "-1e300", "1e-300", "%3Cb%3Ex", "nan", "1,5,5"}) {
        const std::string target = std::string(r.base) + "&" + name + "=" + bad;
        const http::Response res = get(target);
        ASSERT_EQ(res.status, 200) << target;
        const std::string message = error_text(res.body);
        // /wsp always shows a designation, with or without a message.
        if (std::string(r.base).rfind("/wsp", 0) != 0) {
          EXPECT_FALSE(has_result(res.body) && !message.empty()) << target;
        }
        EXPECT_EQ(res.body.find("<b>x"), std::string::npos) << target;
      }
    }
  }
}
