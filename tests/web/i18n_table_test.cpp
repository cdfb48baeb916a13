// The translation table: merge modes on a small fixture, then the shipped data as built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "i18n/table.hpp"
#include "support/tsv.hpp"

namespace fs = std::filesystem;
using werkkalk::i18n::Catalog;
using werkkalk::i18n::load_catalog;

namespace {

const fs::path kShipped = fs::path(WERKKALK_SOURCE_ROOT) / "app" / "i18n" / "data";

std::string text_of(const Catalog& cat, std::string_view german, std::string_view lang) {
  const auto t = cat.lookup(german, lang);
  return t ? std::string(*t) : std::string("<none>");
}

const Catalog& fixture() {
  static const Catalog cat = load_catalog(werkkalk::tdata::data_path("i18n/modes"));
  return cat;
}

const Catalog& shipped() {
  static const Catalog cat = load_catalog(kShipped);
  return cat;
}

struct Case {
  const char* german;
  const char* lang;
  const char* expected;
};

}  // namespace

TEST(I18nModes, EachModeAndConflictRule) {
  const Case cases[] = {
      // merge: a later layer wins per language, languages it does not carry stay
      {"Drehen", "it", "Tornitura"},
      // one language: only ru changes
      {"Drehen", "ru", "Токарная обработка"},
      // a text listed twice in one layer (here across its two files): the later row counts whole,
      // so the earlier row's it "Tornire" is never applied
      {"Drehen", "en", "Lathe work"},
      {"Fräsen", "en", "Mill"},
      {"Fräsen", "it", "<none>"},
      // fill English: fills what is missing, leaves what is there, creates new texts
      {"Nur Russisch", "en", "Russian only"},
      {"Nur Russisch", "ru", "Только русский"},
      {"Ganz neu", "en", "Brand new"},
      // carbide pass: only languages with a term, only entries merged before it
      {"vc HM Stahl", "en", "vc carbide steel"},
      {"vc HM Stahl", "it", "vc HM acciaio"},
      {"vc HM Guss", "en", "vc HM cast iron"},
      // escapes of the data files
      {"#1 Zeile", "en", "Row #1"},
      {"Zwei\nZeilen", "en", "Two\nlines"},
      // German is the source: never looked up; unknown languages give nothing
      {"Drehen", "de", "<none>"},
      {"Drehen", "xx", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(fixture(), c.german, c.lang), c.expected) << c.german << " / " << c.lang;
  }
  EXPECT_EQ(fixture().translations().size(), 8u);
  EXPECT_EQ(fixture().translations().count("vc carbide Stahl"), 0u);  // keys keep "vc HM"
}

TEST(I18nModes, RuleWithoutTheLanguageIsSkipped) {
  // Rule 1 has no Italian text, so rule 2 answers for Italian with both values.
  EXPECT_EQ(fixture().pattern_lookup("Punkt 5: X unbekannt", "it"), "Punto 5: X sconosciuta");
  EXPECT_EQ(fixture().pattern_lookup("Punkt 5: X unbekannt", "en"), "Point 5: X unknown");
  EXPECT_EQ(fixture().pattern_lookup("Punkt 5: X unbekannt", "de"), std::nullopt);
}

TEST(I18nModes, OwnCaptionRulesFollowTheContourRules) {
  // Both rule files match "Punkt 5: Y unbekannt": the contour rule answers where it has the
  // language, the caption rule only where it has none.
  EXPECT_EQ(fixture().pattern_lookup("Punkt 5: Y unbekannt", "en"), "Point 5: Y unknown");
  EXPECT_EQ(fixture().pattern_lookup("Punkt 5: Y unbekannt", "ru"), "Точка 5: Y — неизвестно");
  EXPECT_EQ(fixture().pattern_lookup("12 Formeln", "en"), "12 formulas");
  EXPECT_EQ(fixture().pattern_lookup("12 Formeln", "ru"), std::nullopt);
}

TEST(I18nModes, BrokenDataStopsTheBuild) {
  const fs::path dir = fs::temp_directory_path() / ("i18n_broken_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(werkkalk::tdata::data_path("i18n/modes"), dir, fs::copy_options::recursive);
  auto write = [&](const char* file, const char* content) {
    std::ofstream(dir / file, std::ios::binary | std::ios::trunc) << content;
  };
  auto message = [&]() -> std::string {
    try {
      load_catalog(dir);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "built";
  };
  EXPECT_EQ(message(), "built");
  write("layers/later.own.tsv", "de\ten\tit\tru\nDrehen\tLathe\n");
  EXPECT_NE(message().find("later.own.tsv:2"), std::string::npos) << message();
  write("layers/later.own.tsv", "de\ten\tit\tru\n");
  write("layers/only_ru.tsv", "de\tru\ten\nDrehen\tТочение\tTurning\n");
  EXPECT_NE(message().find("fremder Sprache"), std::string::npos) << message();
  fs::remove(dir / "layers/only_ru.tsv");
  EXPECT_NE(message().find("only_ru.tsv: Datei fehlt"), std::string::npos) << message();
  fs::remove_all(dir);
}

TEST(I18nShipped, LanguagesAndUiKeys) {
  const auto& cat = shipped();
  std::string codes;
  for (const auto& l : cat.supported_langs()) codes += l.code + "=" + l.name + " ";
  EXPECT_EQ(codes, "de=Deutsch en=English it=Italiano fr=Français es=Español ru=Русский nl=Nederlands tr=Türkçe ");
  ASSERT_EQ(cat.ui().size(), 9u);
  EXPECT_EQ(cat.ui().front().key, "language");
  EXPECT_EQ(cat.ui().back().key, "install");
  EXPECT_EQ(cat.ui_text("favorites", "tr"), "★ Favoriler");
  EXPECT_EQ(cat.ui_text("start", "en"), "Start");
  EXPECT_EQ(cat.ui_text("start", "it"), "Home");
  EXPECT_EQ(cat.ui_text("search_placeholder", "de"), "Suchen…");
  EXPECT_EQ(cat.ui_text("nope", "en"), "");
}

TEST(I18nShipped, GivenTablesHoldTheirStatedRows) {
  // Every table given in full holds the number of rows its build step states; the two
  // partly given ones hold fewer (their remaining rows are our own).
  const auto build = werkkalk::tdata::read_tsv("../../app/i18n/data/build.tsv");
  int given = 0;
  for (std::size_t i = 1; i < build.size(); ++i) {
    const auto& r = build[i];
    const std::string mode = r[2], source = r[6], files = r[7];
    if (source == "own" || mode == "carbide") continue;
    const std::string first = files.substr(0, files.find(','));
    const auto rows = werkkalk::tdata::read_tsv("../../app/i18n/data/" + first);
    const std::size_t n = rows.size() - 1;  // without the header
    if (source == "given") {
      EXPECT_EQ(n, std::stoul(r[4])) << r[1] << " step " << r[0];
      ++given;
    } else {
      EXPECT_LT(n, std::stoul(r[4])) << r[1] << " step " << r[0];
    }
  }
  EXPECT_EQ(given, 23);  // the given layers, explicit entries, Russian fixes and the rules
}

TEST(I18nShipped, PinnedTexts) {
  const Case cases[] = {
      {"Bolzenkreis X-Koordinate", "en", "Bolt circle X coordinate"},
      {"Bolzenkreis X-Koordinate", "it", "Coordinata X del cerchio dei fori"},  // TW replaces FINAL5
      {"Anteil der aktiven Funkzeit am Gesamtzyklus.", "en", "Share of active pulse on-time in the total cycle."},
      {"Refrigerante", "tr", "Soğutma sıvısı"},
      {"Refrigerante", "it", "<none>"},
      {"Numero di giri-Umrechnung", "it", "conversione dei giri"},
      {"Software herunterladen · Brisvel Werkkalk", "en", "Download software · Brisvel Werkkalk"},
      {"Start", "en", "Home"},
      {"Start", "it", "Home"},
      {"Sprache, Einheiten, Favoriten und App-Info.", "en", "Language, units, favourites and app info."},
      {"Verzahnung", "ru", "зубчатые передачи"},
      {"GJV-400 (Vermikularguss)", "ru", "GJV-400 (чугун с вермикулярным графитом)"},
      {"Konturzug", "en", "Contour path"},
      {"Konturzug", "it", "Tratto contorno"},
      {"Fertig", "en", "Done"},
      {"vc Hartmetall [m/min]", "ru", "vc твёрдый сплав [м/мин]"},
      {"AlSi10Mg-Druckguss (vc HM = 350 m/min)", "ru", "AlSi10Mg литьё под давлением (vc твёрдый сплав = 350 m/min)"},
      {"AlSi10Mg-Druckguss (vc HM = 350 m/min)", "tr", "AlSi10Mg basınçlı döküm (vc karbür = 350 m/min)"},
      // the key carries a soft hyphen between "un" and "legierter"
      {"Werkstoff klebt zur Adhäsion (un\u00adlegierter Stahl, Alu)", "en",
       "Material tends to adhesion sticking (unalloyed steel, aluminium)"},
      {"Werkstoff klebt zur Adhäsion (unlegierter Stahl, Alu)", "en", "<none>"},
      {"Näherung, werkstoffabhängig — gilt primär für unlegierte/niedriglegierte Stähle. „—\" = außerhalb des "
       "gültigen Bereichs.",
       "fr",
       "Approximation, dépend du matériau ; valable surtout pour les aciers non alliés et faiblement alliés. "
       "„—\" = hors de la plage valide."},
      {"Hinweis: Alle Schnitt- und Werkstoffwerte sind", "en", "Note: all cutting and material values are"},
      {"Brisvel Werkkalk", "de", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(shipped(), c.german, c.lang), c.expected) << c.german << " / " << c.lang;
  }
}

TEST(I18nShipped, TableInvariants) {
  const auto& cat = shipped();
  for (const auto& [key, texts] : cat.translations()) {
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(werkkalk::text::strip(key), key);
    EXPECT_TRUE(texts[0].empty()) << key;  // no entry holds German
    for (const auto& t : texts) EXPECT_EQ(t.find("vc HM"), std::string::npos) << key;
  }
}

TEST(I18nShipped, ContourMessages) {
  const auto& cat = shipped();
  // The 17 contour-solver rules come first, our own caption rules after them.
  ASSERT_GT(cat.pattern_rules().size(), 17u);
  EXPECT_EQ(cat.pattern_rules()[16].german(), "Unbekannte Ecke {0} — nur 'fase' oder 'radius'");
  struct RuleCase {
    const char* text;
    const char* lang;
    std::optional<std::string> expected;
  };
  const RuleCase cases[] = {
      {"Punkt 3: X und Z unbekannt", "en", "Point 3: X and Z unknown"},
      {"Punkt 3: X unbekannt", "en", "Point 3: X unknown"},
      {"Punkt 12: Z unbekannt", "fr", "Point 12 : Z inconnu"},
      {"Winkel 30.000° passt nicht zu den Punkten (daraus folgt 29.500°)", "tr",
       "30.000° açısı noktalarla uyuşmuyor (noktalardan 29.500° çıkıyor)"},
      {"5 Punkte brauchen 4 Strecken, angegeben sind 3", "it", "5 punti richiedono 4 tratti, ne sono indicati 3"},
      {"4 Punkte brauchen 3 Strecken, angegeben sind 2", "en", "4 points need 3 segments, 2 were given"},
      {"Unbekannte Ecke 'kreis' — nur 'fase' oder 'radius'", "en", "Unknown corner 'kreis' — only 'fase' or 'radius'"},
      // values are as few characters as the rest allows
      {"Winkel 1° passt nicht zu den Punkten (daraus folgt 2°) passt nicht zu den Punkten (daraus folgt 3°)", "en",
       "Angle 1° doesn't match the points (they give 2°) passt nicht zu den Punkten (daraus folgt 3°)"},
      {"1 Punkte brauchen 2 Punkte brauchen 3 Strecken, angegeben sind 4 Strecken, angegeben sind 5", "en",
       "1 points need 2 Punkte brauchen 3 segments, 4 Strecken, angegeben sind 5 were given"},
      // a value never spans a line feed
      {"Punkt 3\n4: X unbekannt", "en", std::nullopt},
      // only texts with a digit or an apostrophe reach the rules; "²" counts as a digit
      {"Punkt drei: X unbekannt", "en", std::nullopt},
      {"Punkt ²: X unbekannt", "en", "Point ²: X unknown"},
      // whole texts only, and an empty value is no value
      {"Punkt 3: X unbekannt!", "en", std::nullopt},
      {"Punkt : X unbekannt 3", "en", std::nullopt},
      {"Punkt 3: X unbekannt", "de", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cat.pattern_lookup(c.text, c.lang), c.expected) << c.text << " / " << c.lang;
  }
}

TEST(I18nShipped, CaptionsWithNumbers) {
  // Captions as the pages build them; the values come through as they stand.
  const auto& cat = shipped();
  struct RuleCase {
    const char* text;
    const char* lang;
    const char* expected;
  };
  const RuleCase cases[] = {
      {"11 Formeln", "en", "11 formulas"},
      {"26 Formeln", "ru", "Формул: 26"},
      {"3 Treffer", "es", "3 resultados"},
      {"Bereich: X -30…30, Y -30…30 mm · Maßstab 1:0.09", "en", "Range: X -30…30, Y -30…30 mm · scale 1:0.09"},
      {"Bereich: Z -82.5…0, X 0…40 mm · Maßstab 1:0.2", "fr", "Plage : Z -82.5…0, X 0…40 mm · échelle 1:0.2"},
      {"Halbwinkel = 14.036°", "nl", "Halve hoek = 14.036°"},
      {"Eckmaß = 23.094", "it", "Quota sugli spigoli = 23.094"},
      {"Bohrbild (6 Bohrungen)", "tr", "Delik düzeni (6 delik)"},
      {"Ø 50 · 6 Bohrungen · α₀ = 0°", "en", "Ø 50 · 6 holes · α₀ = 0°"},
      {"3 × 2 Bohrungen · Δx 20 · Δy 15", "ru", "Отверстия 3 × 2 · Δx 20 · Δy 15"},
      {"Σ = 41.27 mm · 4 Blöcke", "es", "Σ = 41.27 mm · 4 bloques"},
      {"Eilgang unter sicherem Z (5 mm) in Code-Zeile 4, 8, 18 — Kollisionsgefahr, Sätze prüfen (rot markiert).", "en",
       "Rapid below safe Z (5 mm) in code line 4, 8, 18 — risk of collision, check the blocks (marked red)."},
      // a language may put the values in another order
      {"Programm braucht 612.0 mm in X — Verfahrweg der Maschine (500 mm) überschritten.", "tr",
       "Program X ekseninde 612.0 mm gerektiriyor — makine kursu (500 mm) aşıldı."},
      {"C45 (Vergütungsstahl): vc 220 m/min (HM), kc 2220 N/mm² — Vorschub-Richtwerte [mm/U]: Schruppen 0.25, "
       "Schlichten 0.1, Stechen 0.06, Bohren 0.12. Leere Felder nutzen diese Werte automatisch.",
       "en",
       "C45 (Vergütungsstahl): vc 220 m/min (carbide), kc 2220 N/mm² — guide feeds [mm/rev]: roughing 0.25, "
       "finishing 0.1, grooving 0.06, drilling 0.12. Empty fields use these values automatically."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cat.pattern_lookup(c.text, c.lang), std::optional<std::string>(c.expected)) << c.text << " / " << c.lang;
  }
  // The contour-solver rules keep their texts.
  EXPECT_EQ(cat.pattern_lookup("Punkt 3: X unbekannt", "en"), "Point 3: X unknown");
}
