// The machining calculator pages through the whole application: worked examples, the echoed
// form, inch input, and bad input that must never become anything but a page with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/page_probe.hpp"

using namespace werkkalk;
using namespace werkkalk::page_probe;

// Each target must answer 200 with both cells filled and no message. For 1.0503 the page reports
// vc 220 m/min, and n = 1000·vc/(π·D) = 220000/(π·50) ≈ 1400.6, which is shown as 1401.
TEST(MachiningPages, SpeedPageWorkedExamples) {
  struct Case {
    const char* target;
    const char* vc;
    const char* rpm;
  };
  // In the second target %2C decodes to a comma, so "50,0" must read as 50. In the third, 2 in is
  // 50.8 mm: 220 m/min shows as 722 SFM, and n = 722·12/(π·2) ≈ 1379.
  const Case cases[] = {
      {"/drehzahl?material=1.0503&diameter=50", "220 m/min", "1401 1/min"},
      {"/drehzahl?material=1.0503&diameter=50%2C0", "220 m/min", "1401 1/min"},  // comma as decimal point
      {"/drehzahl?material=1.0503&diameter=2&unit=imperial", "722 SFM", "1379 1/min"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    // ASSERT_EQ returns from the test on a wrong status, so the cell lookups never run against an
    // error page.
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(cell(res.body, "vc_m_min"), c.vc) << c.target;
    EXPECT_EQ(cell(res.body, "rpm"), c.rpm) << c.target;
    // An empty error_text means the page rendered no error message at all.
    EXPECT_EQ(error_text(res.body), "") << c.target;
  }
  // Inch input is echoed as typed, not converted; the cookie selects the unit system as well.
  http::Headers h;
  // The query carries no unit parameter, so the cookie alone must switch the page to inch and give
  // the same 1379 as the imperial query case.
  h.add("Cookie", "brisvel_unit=imperial");
  const http::Response inch = get("/drehzahl?material=1.0503&diameter=2", h);
  EXPECT_EQ(cell(inch.body, "rpm"), "1379 1/min");
  // The form keeps the typed "2" rather than a converted 50.8, and the diameter_mm cell shows the
  // value in inch.
  EXPECT_EQ(input_value(inch.body, "diameter"), "2");
  EXPECT_EQ(cell(inch.body, "diameter_mm"), "2.000 in");
}

TEST(MachiningPages, SpeedPageFormAndMessages) {
  // A first visit without a query must show the form filled with the default material and
  // diameter, and no result.
  const http::Response first = get("/drehzahl");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(input_value(first.body, "material"), "1.0503");
  EXPECT_EQ(input_value(first.body, "diameter"), "50");
  EXPECT_FALSE(has_result(first.body));
  EXPECT_EQ(error_text(first.body), "");

  // A diameter of 0 counts as not given: there is no result and no message, but the form still
  // echoes "0".
  const http::Response zero = get("/drehzahl?material=1.0503&diameter=0");
  EXPECT_FALSE(has_result(zero.body));
  EXPECT_EQ(error_text(zero.body), "");
  EXPECT_EQ(input_value(zero.body, "diameter"), "0");

  struct Case {
    const char* target;
    const char* message;
  };
  // A negative diameter gets a German message. Unknown material and coating names come back quoted
  // with HTML escapes (&#39;, &lt;, &gt;). The fourth target sends an encoded <b> as the material.
  const Case cases[] = {
      {"/drehzahl?material=1.0503&diameter=-5", "Schnitt-Ø muss &gt; 0 sein"},
      {"/drehzahl?material=9.9999&diameter=50", "Unbekannter Werkstoff: &#39;9.9999&#39;"},
      {"/drehzahl?material=1.0503&diameter=50&coating=gold", "Unbekannte Beschichtung: &#39;gold&#39;"},
      {"/drehzahl?material=%3Cb%3E&diameter=50", "Unbekannter Werkstoff: &#39;&lt;b&gt;&#39;"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    // Bad input never changes the status; the page always answers 200 and reports the problem in
    // its body.
    EXPECT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(error_text(res.body), c.message) << c.target;
    EXPECT_FALSE(has_result(res.body)) << c.target;
  }
  // The user's text comes back escaped, never as markup.
  const http::Response odd = get("/drehzahl?material=%22%3E%3Cscript%3E&diameter=50");
  EXPECT_EQ(odd.body.find("\"><script>"), std::string::npos);
}

TEST(MachiningPages, WorkedExamplesOfTheFamily) {
  struct Case {
    const char* target;
    std::vector<std::pair<const char*, const char*>> cells;
  };
  // Cusp height with D 10 and stepover 0.5: h = 5 − √(25 − 0.25²) ≈ 0.00625 mm, shown as 0.0063,
  // and Ra = h/4 ≈ 1.563 µm. In the other direction Ra 1 µm gives h 0.004 mm and a stepover of
  // 2·√(2·5·0.004 − 0.004²) ≈ 0.3999 mm.
  const Case cases[] = {
      // Cusp height both ways; an unknown mode works as Ra → stepover.
      {"/kuppenhoehe?diameter=10&ra=1", {{"h_target_mm", "0.004 mm"}, {"stepover_mm", "0.3999 mm"}}},
      {"/kuppenhoehe?mode=step_to_ra&diameter=10&stepover=0.5", {{"h_mm", "0.0063 mm"}, {"ra_um", "1.563 µm"}}},
      {"/kuppenhoehe?mode=egal&diameter=10&ra=1", {{"stepover_mm", "0.3999 mm"}}},
      {"/oberflaeche?f=0.2&r=0.8", {{"ra", "1.603 µm"}, {"rz", "6.250 µm"}, {"n_grade", "N8"}, {"feed", "<none>"}}},
      {"/effektiver-durchmesser-kugel?diameter=10&ap=1&vc=200&teeth=4&fz=0.05",
       {{"d_eff", "6.0 mm"}, {"n_calculated", "10610.3 1/min"}, {"vf", "2122.1 mm/min"}, {"g50_active", "nein"}}},
      {"/effektiver-durchmesser-kugel?diameter=10&ap=1&vc=200&teeth=4&fz=0.05&g50_max=8000",
       {{"n_limited", "8000.0 1/min"}, {"g50_active", "ja"}, {"vf", "1600.0 mm/min"}}},
      {"/reibahle?diameter=10&vc=10&coolant_through=1", {{"rpm", "318.3 1/min"}, {"feed_factor", "1.2"}}},
      {"/reibahle?diameter=10&vc=10&coolant_through=ja", {{"feed_factor", "1.0"}}},
      // Zero passes means one pass.
      {"/zeiten?mode=drehen&length=100&f=0.2&rpm=1000&passes=0", {{"passes", "1"}, {"time_min", "0.5 min"}}},
      {"/schnittdaten?material=1.0503&operation=milling&d=10&z=0&n_max=0", {{"z", "4"}, {"vc", "220 m/min"}}},
      // kc given by hand wins over the material's; efficiency 0 means 0.8.
      {"/spindelleistung?ap=5&ae=10&vf=1000&material_id=1.0503&kc_manual=2000&efficiency=0",
       {{"kc", "2000.0 N/mm²"}, {"efficiency", "0.8"}}},
      {"/schlitzsaege?diameter=100&teeth=36&fz=0.05&material_id=1.0503", {{"vc", "220.0 m/min"}}},
      {"/umrechnungen?mode=sfm&d_in=2&rpm=1000&sfm=1", {{"sfm", "523.6 ft/min (159.6 m/min)"}}},
      {"/umrechnungen?mode=feed&rpm=1000&ipr=0.01&ipm=99", {{"ipm", "10.00 in/min (254 mm/min)"}}},
      {"/kuehlmittel?mode=refraktometer&brix=0", {{"concentration_pct", "0.0 %"}}},
      {"/runout?tir=0.1&fz_nom=0.04&teeth=4", {{"single_tooth_cut", "ja"}, {"active_teeth", "1"}}},
      {"/rauheit?value=1.6&from_param=Quatsch&unit=egal", {{"Rz_um", "6.4"}, {"N_grade", "N7"}}},
  };
  // Turning time is 100/(0.2·1000) = 0.5 min. When SFM and rpm are both sent, the SFM comes from
  // rpm: π·2·1000/12 ≈ 523.6 ft/min. Likewise ipm comes from rpm·ipr = 10 in/min, not from the ipm
  // typed.
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    // Surface finish with f 0.2 and r 0.8: Rz = f²/(8r) = 0.04/6.4 mm = 6.250 µm. An Ra of 1.603
    // µm lands in N8, while the roughness page puts 1.6 in N7.
    ASSERT_EQ(res.status, 200) << c.target;
    EXPECT_EQ(error_text(res.body), "") << c.target;
    // Ball mill: d_eff = 2·√(ap·(D−ap)) = 2·√9 = 6 mm, n = 200000/(π·6) ≈ 10610.3, and vf =
    // n·4·0.05 ≈ 2122.1. With g50_max 8000, n is capped and vf = 8000·0.2 = 1600.
    for (const auto& [key, text] : c.cells) EXPECT_EQ(cell(res.body, key), text) << c.target << " " << key;
  }
}

// The same 0.5 min appears twice, as 0.5 min and as 30.0 s, and each row must carry its own
// header.
TEST(MachiningPages, MachiningTimeRowsAreLabelledApart) {
  // Minutes and seconds of the same time: each row says which, in German and translated.
  const struct {
    const char* lang;
    const char* minutes;
    const char* seconds;
  } cases[] = {
      {"de", "<th>Hauptzeit in Minuten</th><td data-key=\"time_min\">0.5 min</td>",
       "<th>Hauptzeit in Sekunden</th><td data-key=\"time_s\">30.0 s</td>"},
      {"en", "<th>Machining time in minutes</th>", "<th>Machining time in seconds</th>"},
      {"ru", "<th>Основное время в минутах</th>", "<th>Основное время в секундах</th>"},
  };
  for (const auto& c : cases) {
    const http::Response res = get(std::string("/zeiten?mode=drehen&length=100&f=0.2&rpm=1000&lang=") + c.lang);
    // Plain substring search, so the header and value cell must sit next to each other exactly as
    // written, with no markup between them.
    EXPECT_NE(res.body.find(c.minutes), std::string::npos) << c.lang;
    EXPECT_NE(res.body.find(c.seconds), std::string::npos) << c.lang;
  }
}

TEST(MachiningPages, MachiningTimeHintAndDrawing) {
  struct Case {
    const char* material;
    const char* hint;
  };
  // The material text is matched by number and by name. The second case expects no hint element at
  // all, the others a text inside it.
  const Case cases[] = {
      {"1.0503", "Werkstoff erkannt: C45 (vergütet) — Richtwert vc (HM) ≈ 220 m/min, kc ≈ 2200 N/mm²."},
      {"c45", ""},
      {"42crmo", "42CrMo4 (Vergütungsstahl)"},
  };
  for (const Case& c : cases) {
    const http::Response res = get(std::string("/zeiten?material=") + c.material);
    const auto at = res.body.find("id=\"mat-hint\">");
    // A case with an empty hint expects the page to carry no mat-hint element.
    if (*c.hint == 0) {
      EXPECT_EQ(at, std::string::npos) << c.material;
    } else {
      ASSERT_NE(at, std::string::npos) << c.material;
      // The search starts at the hint element, so the expected text must appear at or after it,
      // not elsewhere on the page.
      EXPECT_NE(res.body.find(c.hint, at), std::string::npos) << c.material;
    }
  }
  // The calculator refuses the diameters, the drawing is still there.
  const http::Response bad = get("/zeiten?mode=drehen&length=100&f=0.2&rpm=1000&d_start=40&d_end=50&ap=1");
  EXPECT_EQ(error_text(bad.body), "End-Ø muss kleiner als Start-Ø sein");
  EXPECT_FALSE(has_result(bad.body));
  // The drawing is rendered even when the calculator gives no result.
  EXPECT_NE(bad.body.find("<div class=\"drawing\"><svg"), std::string::npos);
}

TEST(MachiningPages, RoughnessUnitIsAlsoTheUnitSystem) {
  http::Headers h;
  h.add("Cookie", "brisvel_unit=imperial");
  // The imperial cookie and unit=um disagree; the query wins and turns the whole page back to
  // metric.
  const http::Response res = get("/rauheit?value=1&unit=um", h);
  EXPECT_NE(res.body.find("data-unit=\"metric\""), std::string::npos);
  bool metric_cookie = false;
  // rfind with position 0 is a starts-with check. Any one of several Set-Cookie headers may carry
  // the switch back to metric.
  for (const auto& c : res.headers.all("set-cookie")) metric_cookie |= c.rfind("brisvel_unit=metric;", 0) == 0;
  EXPECT_TRUE(metric_cookie);
}

// Every page with its required inputs: a good query calculates; each required input made
// empty, text or too large is missing (no result, no message), negative gives the German
// message, zero is missing unless the input counts when present.
TEST(MachiningPages, BadInputsNeverFailThePage) {
  struct Input {
    const char* name;
    // True where 0 is a real value (a brix reading, a concentration, a runout), so zero may
    // calculate instead of counting as missing.
    bool zero_counts;
  };
  struct Route {
    // The bad value is appended as a repeated parameter. Since the last value wins, it overrides
    // the good one already in the base query.
    const char* base;  // good query; the input under test is appended last (the last value wins)
    std::vector<Input> inputs;
  };
  // Each route pairs a query that calculates with the inputs to break one at a time. Routes for
  // the same page differ by mode or by which inputs are present.
  const Route routes[] = {
      {"/schnittdaten?material=1.0503&d=10", {{"d", false}}},
      {"/drehzahl?material=1.0503&diameter=50", {{"diameter", false}}},
      {"/umrechnungen?mode=sfm&d_in=2&rpm=1000", {{"d_in", false}, {"rpm", false}}},
      {"/umrechnungen?mode=feed&rpm=1000&ipm=10", {{"rpm", false}, {"ipm", false}}},
      {"/oberflaeche?mode=turning&r=0.8&f=0.2", {{"r", false}, {"f", false}}},
      {"/oberflaeche?mode=milling&ball=5&ae=0.5", {{"ball", false}, {"ae", false}}},
      {"/oberflaeche?mode=milling&ball=5&scallop=0.01", {{"scallop", false}}},
      {"/kuehlmittel?mode=mischen&volume=100&conc=5", {{"volume", false}, {"conc", false}}},
      {"/kuehlmittel?mode=refraktometer&brix=4", {{"brix", true}}},
      {"/kuehlmittel?mode=nachschaerfen&cur_vol=100&cur_pct=3&target_pct=5",
       {{"cur_vol", false}, {"cur_pct", true}, {"target_pct", false}}},
      {"/zeiten?mode=drehen&length=100&f=0.2&rpm=1000", {{"length", false}, {"f", false}, {"rpm", false}}},
      {"/zeiten?mode=drehen&length=100&f=0.2&rpm=1000&passes=2", {{"passes", false}}},
      {"/zeiten?mode=plandrehen&diameter=50&f=0.2&rpm=1000", {{"diameter", false}}},
      {"/zeiten?mode=bohren&depth=30&f=0.1&rpm=1000&approach=2", {{"depth", false}, {"approach", false}}},
      {"/zeiten?mode=fraesen&length=200&vf=500", {{"length", false}, {"vf", false}}},
      {"/zeiten?mode=tasche&length=50&width=30&depth=10&tool_d=10&ae=5&ap=2&vf=500&f_plunge=100",
       {{"width", false}, {"tool_d", false}, {"ae", false}, {"f_plunge", false}}},
      {"/zeiten?mode=kreistasche&diameter=50&depth=10&tool_d=10&ae=5&ap=2&vf=500", {{"ap", false}}},
      {"/zeiten?mode=helix&diameter=30&depth=20&tool_d=16&pitch=1&vf=500", {{"pitch", false}}},
      {"/zeiten?mode=saegen&length=80&vf=60", {{"length", false}}},
      {"/fraesen?mode=spanverduennung&diameter=10&ae=2&fz=0.05", {{"diameter", false}, {"ae", false}, {"fz", false}}},
      {"/fraesen?mode=kugel&diameter=10&ap=1&rpm=8000", {{"ap", false}, {"rpm", false}}},
      {"/fraesen?mode=runout&fz=0.05&tir=0.01", {{"fz", false}, {"tir", true}}},
      {"/fraesen?mode=saege&diameter=100&teeth=36&vc=200&fz=0.05", {{"teeth", false}, {"vc", false}, {"fz", false}}},
      {"/schleifen?mode=aequiv&wheel=300&work=50", {{"wheel", false}}},
      {"/schleifen?mode=geschwindigkeit&wheel=300&rpm=2000", {{"rpm", false}}},
      {"/schleifen?mode=korn&mesh=80", {{"mesh", false}}},
      {"/spindelleistung?ap=5&ae=10&vf=1000&kc_manual=2000", {{"ap", false}, {"vf", false}, {"kc_manual", false}}},
      {"/runout?tir=0.01&fz_nom=0.05", {{"tir", true}, {"fz_nom", false}}},
      {"/runout?tir=0.01&fz_nom=0.05&teeth=4", {{"teeth", false}}},
      {"/schlitzsaege?diameter=100&teeth=36&vc=200&fz=0.05", {{"diameter", false}, {"teeth", false}, {"fz", false}}},
      {"/effektiver-durchmesser-kugel?diameter=10&ap=1&vc=200&teeth=4&fz=0.05&g50_max=8000",
       {{"diameter", false}, {"ap", false}, {"vc", false}, {"g50_max", false}, {"teeth", false}, {"fz", false}}},
      {"/kuppenhoehe?mode=ra_to_step&diameter=10&ra=1", {{"diameter", false}, {"ra", false}}},
      {"/kuppenhoehe?mode=step_to_ra&diameter=10&stepover=0.5", {{"stepover", false}}},
      {"/adaptive-vorschub?diameter=10&radius_feature=8&vf_nom=1000",
       {{"diameter", false}, {"radius_feature", false}, {"vf_nom", false}}},
      {"/drill-spitze?diameter=10&point_angle=118", {{"diameter", false}, {"point_angle", false}}},
      {"/reibahle?diameter=10&vc=10", {{"diameter", false}, {"vc", false}}},
      {"/gun-drill?diameter=8&vc=60&fz=0.02&coolant_psi=1000", {{"diameter", false}, {"vc", false}, {"coolant_psi", false}}},
      {"/bandsaege-zeit?diameter_wheel=300&vc=80&workpiece_height=50&fz=0.05&tpi=8",
       {{"diameter_wheel", false}, {"workpiece_height", false}, {"tpi", false}}},
      {"/rauheit?value=1.6", {{"value", false}}},
  };
  // Inputs with a fallback of their own: without them the page still calculates.
  auto optional_input = [&](const Route& r, const Input& in) {
    // The route is chosen by prefix of its base query, and the first matching prefix decides. For
    // example, on the ball-mill route only rpm is optional, and on the effective-diameter page
    // everything except diameter and ap is optional.
    const std::string name = in.name;
    if (std::string(r.base).rfind("/fraesen?mode=kugel", 0) == 0) return name == "rpm";
    if (std::string(r.base).rfind("/zeiten?mode=drehen", 0) == 0) return name == "passes";
    if (std::string(r.base).rfind("/effektiver", 0) == 0) return name != "diameter" && name != "ap";
    if (std::string(r.base).rfind("/reibahle", 0) == 0) return name == "vc";
    if (std::string(r.base).rfind("/runout", 0) == 0) return name == "teeth";
    return name == "approach" || name == "f_plunge" || name == "coolant_psi" || name == "point_angle";
  };
  for (const Route& r : routes) {
    // The base query must calculate on its own; otherwise a missing result under a bad value would
    // prove nothing.
    const http::Response good = get(r.base);
    ASSERT_EQ(good.status, 200) << r.base;
    ASSERT_TRUE(has_result(good.body)) << r.base << " " << error_text(good.body);
    for (const Input& in : r.inputs) {
      // The values cover empty, text, overflow to infinity, negative and zero.
      for (const char* bad : {"", "abc", "1e999", "-5", "0"}) {
        const std::string target = std::string(r.base) + "&" + in.name + "=" + bad;
        const http::Response res = get(target);
        ASSERT_EQ(res.status, 200) << target;
        const std::string message = error_text(res.body);
        const bool result = has_result(res.body);
        // A page never shows a result and a message together.
        EXPECT_FALSE(result && !message.empty()) << target;
        const std::string b = bad;
        // The negative case is checked first, so even an optional input must answer -5 with a
        // message and no result.
        if (b == "-5") {
          EXPECT_FALSE(message.empty()) << target << " gives no message";
          EXPECT_FALSE(result) << target;
        } else if (optional_input(r, in)) {
          // Missing, the optional input falls back to its default; the result stays.
          EXPECT_TRUE(result || !message.empty()) << target;
        } else if (b == "0" && in.zero_counts) {
          // Zero on an input where 0 counts may calculate or explain, but never leave the page
          // blank.
          EXPECT_TRUE(result || !message.empty()) << target;
        } else {
          // Everything else counts as simply missing: no result and no message.
          EXPECT_FALSE(result) << target;
          EXPECT_EQ(message, "") << target;
        }
      }
    }
  }
}

TEST(MachiningPages, EveryPageAndModeRendersItsForm) {
  // Targets with an unknown mode (mode=x) must still render a form rather than fail.
  const char* targets[] = {
      "/schnittdaten", "/drehzahl", "/umrechnungen", "/umrechnungen?mode=feed", "/oberflaeche",
      "/oberflaeche?mode=milling", "/oberflaeche?mode=x", "/kuehlmittel", "/kuehlmittel?mode=refraktometer",
      "/kuehlmittel?mode=nachschaerfen", "/zeiten", "/zeiten?mode=plandrehen", "/zeiten?mode=bohren",
      "/zeiten?mode=fraesen", "/zeiten?mode=tasche", "/zeiten?mode=kreistasche", "/zeiten?mode=helix",
      "/zeiten?mode=saegen", "/zeiten?mode=x", "/fraesen", "/fraesen?mode=kugel", "/fraesen?mode=runout",
      "/fraesen?mode=saege", "/schleifen", "/schleifen?mode=geschwindigkeit", "/schleifen?mode=korn",
      "/spindelleistung", "/runout", "/schlitzsaege", "/effektiver-durchmesser-kugel", "/kuppenhoehe",
      "/kuppenhoehe?mode=step_to_ra", "/adaptive-vorschub", "/drill-spitze", "/reibahle", "/gun-drill",
      "/bandsaege-zeit", "/rauheit"};
  for (const char* t : targets) {
    for (const char* lang : {"de", "en"}) {
      // lang and unit are appended with "?" or "&", depending on whether the target already has a
      // query.
      const std::string target = std::string(t) + (std::string(t).find('?') == std::string::npos ? "?" : "&") +
                                 "lang=" + lang + "&unit=imperial";
      const http::Response res = get(target);
      EXPECT_EQ(res.status, 200) << target;
      EXPECT_NE(res.body.find("<form class=\"calc\""), std::string::npos) << target;
      // Every form is rendered without a result or message, even in inch and English.
      EXPECT_FALSE(has_result(res.body)) << target;
      EXPECT_EQ(error_text(res.body), "") << target;
    }
  }
  // Echo defaults fill the form of a first visit.
  const http::Response saw = get("/bandsaege-zeit");
  EXPECT_EQ(input_value(saw.body, "diameter_wheel"), "300");
  EXPECT_EQ(input_value(saw.body, "tpi"), "8");
  EXPECT_EQ(input_value(get("/spindelleistung").body, "efficiency"), "0.80");
}

TEST(MachiningPages, InchInputOnTheUnitAwarePages) {
  struct Case {
    const char* target;
    const char* key;
    const char* shown;
  };
  // 0.5 in is 12.7 mm, so drilling at 220 m/min gives n = 220000/(π·12.7) ≈ 5514. The diameter
  // cells show the value in inch.
  const Case cases[] = {
      // 0.5 in is 12.7 mm inside; lengths come back in inch.
      {"/schnittdaten?material=1.0503&operation=drilling&d=0.5&unit=imperial", "d", "0.500 in"},
      {"/schnittdaten?material=1.0503&operation=drilling&d=0.5&unit=imperial", "n", "5514 1/min"},
      {"/drill-spitze?diameter=0.5&unit=imperial", "diameter", "0.500 in"},
      // f 0.2 mm and r 0.8 mm typed in inch; Ra shown in µin.
      {"/oberflaeche?f=0.007874015748&r=0.031496062992&unit=imperial", "n_grade", "N8"},
      {"/oberflaeche?r=0.031496062992&ra=63.1&unit=imperial", "feed", "0.0079 in/U"},
  };
  // In the surface cases, f 0.007874015748 in is 0.2 mm and r 0.031496062992 in is 0.8 mm, so the
  // grade matches metric N8. Ra 63.1 µin ≈ 1.603 µm gives the feed back as 0.0079 in/U.
  for (const Case& c : cases) {
    const http::Response res = get(c.target);
    EXPECT_EQ(error_text(res.body), "") << c.target;
    EXPECT_EQ(cell(res.body, c.key), c.shown) << c.target;
  }
}

// A value the number reader takes whose conversion overflows is refused, not shown as inf.
TEST(MachiningPages, RoughnessRefusesValuesWhoseConversionOverflows) {
  // Each value is a finite double, but the page's conversion goes beyond the double range. For
  // example, Rz = 4·Ra turns 1e308 into 4e308, above the largest double (about 1.8e308).
  for (const char* target : {"/rauheit?value=1e308", "/rauheit?value=1e307&from_param=Rt",
                             "/rauheit?value=1e308&from_param=RMS&unit=uin"}) {
    const http::Response res = get(target);
    ASSERT_EQ(res.status, 200) << target;
    EXPECT_EQ(error_text(res.body), "Wert muss eine endliche Zahl sein") << target;
    EXPECT_FALSE(has_result(res.body)) << target;
  }
  // The finite-number message follows the page language.
  const http::Response en = get("/rauheit?value=1e308&lang=en");
  EXPECT_EQ(error_text(en.body), "Value must be a finite number");
  // A large value whose conversion stays finite is still shown.
  EXPECT_TRUE(has_result(get("/rauheit?value=1e300").body));
}
