// Every page in every language: a visible text or translatable attribute that stays German in
// another language is a missing translation row. Texts not translated yet are listed per language
// in tests/data/i18n/untranslated.tsv; the list may only shrink: a new German text fails, and so
// does a listed text that is translated now (remove its line).
//
// Pages rendered: tests/data/i18n/pages*.txt (modes, tabs, filled and sent forms, bad input) and
// every plain GET page the route files register, so a new page is checked without editing a list.
// I18N_ALLOWLIST_WRITE=1 rewrites the allowlist from what the pages show now (review the diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "i18n/html_entities.hpp"
#include "i18n/table.hpp"
#include "support/tsv.hpp"
#include "web/page_probe.hpp"

using namespace werkkalk;

namespace {

const std::vector<std::string> kLangs = {"en", "fr", "es", "it", "nl", "ru", "tr"};

struct Node {
  std::string kind;  // "text" or the attribute name
  std::string text;
  bool operator<(const Node& o) const { return std::tie(kind, text) < std::tie(o.kind, o.text); }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The value of attribute `name` in the inside of a start tag, or nullopt.
std::optional<std::string> attr(const std::string& tag, const std::string& name) {
  static const std::regex re(R"re(([^\s=/"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))?)re");
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (lower(m[1].str()) != name) continue;
    if (m[2].matched) return m[2].str();
    if (m[3].matched) return m[3].str();
    return m[4].str();
  }
  return std::nullopt;
}

// Visible text nodes and translatable attributes (option and group labels among them); script,
// style, preformatted and program text and translate="no" elements are left out.
std::vector<Node> nodes_of(const std::string& html) {
  static const std::set<std::string> skip = {"script", "style", "textarea", "pre", "code", "kbd", "samp"};
  static const std::set<std::string> voids = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                              "link", "meta", "param", "source", "track", "wbr"};
  std::vector<Node> out;
  std::string skip_tag;  // element whose content is skipped, with its nesting depth
  int skip_depth = 0;
  std::size_t pos = 0;
  auto text = [&](std::size_t from, std::size_t to) {
    if (skip_depth > 0) return;
    const std::string t = trim(i18n::html_unescape(html.substr(from, to - from)));
    if (!t.empty()) out.push_back({"text", t});
  };
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string::npos) {
      text(pos, html.size());
      break;
    }
    text(pos, lt);
    if (html.compare(lt, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", lt);
      pos = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    const std::size_t gt = html.find('>', lt);
    if (gt == std::string::npos) break;
    const std::string inside = html.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    if (inside.empty() || inside[0] == '!' || inside[0] == '?') continue;
    const bool closing = inside[0] == '/';
    const std::size_t name_end = inside.find_first_of(" \t\r\n/>", closing ? 1 : 0);
    const std::string name = lower(inside.substr(closing ? 1 : 0, name_end == std::string::npos ? std::string::npos
                                                                                                 : name_end - (closing ? 1 : 0)));
    if (closing) {
      if (skip_depth > 0 && name == skip_tag) --skip_depth;
      continue;
    }
    if (skip_depth > 0) {
      if (name == skip_tag && !voids.count(name) && inside.back() != '/') ++skip_depth;
      continue;
    }
    for (const char* a : {"title", "placeholder", "aria-label", "alt", "label"}) {
      if (auto v = attr(inside, a)) {
        const std::string t = trim(i18n::html_unescape(*v));
        if (!t.empty()) out.push_back({a, t});
      }
    }
    if (name == "input") {
      const std::string type = lower(attr(inside, "type").value_or(""));
      if (type == "submit" || type == "button" || type == "reset") {
        const std::string t = trim(i18n::html_unescape(attr(inside, "value").value_or("")));
        if (!t.empty()) out.push_back({"button-value", t});
      }
    }
    const bool no_translate = lower(attr(inside, "translate").value_or("")) == "no";
    if ((skip.count(name) || no_translate) && !voids.count(name) && inside.back() != '/') {
      skip_tag = name;
      skip_depth = 1;
      if (name == "script" || name == "style") {  // raw text: the first closing tag ends it
        const std::size_t end = lower(html.substr(pos, std::string::npos)).find("</" + name);
        if (end != std::string::npos) pos += end;
      }
    }
  }
  return out;
}

// ---- "looks German": umlauts, German function words, workshop words, endings and letter groups.

std::vector<std::string> words_of(const std::string& s) {
  // Letters only (ASCII letters and any multi-byte UTF-8 character count as letters).
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = s.substr(i, len);
    const bool letter = (len == 1 && std::isalpha(c)) ||
                        (len == 2 && ch != "\xC2\xB5" && ch != "\xC3\x97" && ch != "\xC2\xB7" && ch != "\xC2\xB0" &&
                         ch != "\xC2\xB2" && ch != "\xC2\xB3" && ch != "\xC3\x98" && ch != "\xC3\xB8" && c >= 0xC3);
    if (letter) {
      cur += ch;
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
    i += len;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool looks_german(const std::string& text) {
  static const std::set<std::string> stop = {
      "der", "die", "das", "den", "dem", "des", "ein", "eine", "einer", "eines", "einem", "einen", "und",
      "oder", "nicht", "mit", "für", "von", "vom", "zum", "zur", "bei", "beim", "ist", "sind", "wird",
      "werden", "wurde", "aus", "auf", "im", "als", "auch", "nach", "nur", "noch", "wie", "wenn", "dann",
      "bis", "pro", "je", "ohne", "über", "unter", "zwischen", "gegen", "sich", "sie", "es", "wir", "ihr",
      "kein", "keine", "alle", "aller", "alles", "hier", "mehr", "weniger", "sowie", "bzw", "dass", "daß",
      "aber", "wo", "was", "welche", "welcher", "welches", "diese", "dieser", "dieses", "durch", "um",
      "vor", "hinter", "neben", "ab", "zu"};
  static const std::set<std::string> domain = {
      "tabelle", "tabellen", "katalog", "wert", "hilfe", "drehen", "bohren", "schleifen", "messen",
      "berechnen", "berechnung", "werkstoff", "werkstoffe", "werkzeug", "werkzeuge", "vorschub", "drehzahl",
      "schnittgeschwindigkeit", "schnitttiefe", "tiefe", "breite", "durchmesser", "winkel", "steigung",
      "gewinde", "gewindeart", "zeit", "zeiten", "kosten", "ergebnis", "ergebnisse", "eingabe", "eingaben",
      "hinweis", "hinweise", "beispiel", "programm", "programme", "bearbeitung", "verfahren", "schneidstoff",
      "schneide", "schneiden", "zahn", "zahnvorschub", "kegel", "kontur", "punkt", "punkte", "zeile", "zeilen",
      "ecke", "fase", "innen", "aussen", "bohrung", "bohrungen", "nut", "keilnut", "anzahl", "abstand",
      "werte", "formel", "formeln", "einheit", "einheiten", "einstellungen", "suche", "suchen", "favoriten",
      "sprache", "installieren", "herunterladen", "quellen", "grundlagen", "rechner", "fehler", "warnung",
      "leistung", "spindel", "spindelleistung", "schnittkraft", "kraft", "standzeit", "oberfläche", "rauheit",
      "rautiefe", "kuehlmittel", "kühlmittel", "zustellung", "aufmass", "schlichten", "schruppen",
      "eintauchen", "eintauchvorschub", "rechtsgewinde", "linksgewinde", "innengewinde", "aussengewinde",
      "drehteil", "fraesteil", "zyklus", "zyklen", "lochkreis", "raster", "reihe", "messprogramm", "nennmass",
      "toleranz", "achse", "zeichnung", "vorlage", "seite", "ja", "nein", "keine", "berechnet", "gesamt",
      "summe", "stück", "stueck", "minuten", "sekunden", "stunden", "tag", "code-vorlage"};
  static const std::set<std::string> names = {
      "brisvel", "werkkalk", "fanuc", "sinumerik", "siemens", "heidenhain", "haas", "okuma", "mazak",
      "mitsubishi", "hurco", "fagor", "iso", "din", "vdi", "sandvik", "kennametal", "iscar", "walter",
      "guhring", "gühring", "kienzle", "taylor", "deutsch", "english", "italiano", "français", "español",
      "русский", "nederlands", "türkçe"};
  static const std::set<std::string> english_sch = {"schedule", "scheme", "schema", "school", "schematic", "scholar"};
  static const std::regex suffix(
      "(ung|ungen|keit|heit|schaft|lich|isch|zeug|stoff|messer|rechner|verfahren|platte|platten|tabelle|"
      "tabellen|werte|winkel|zeit|zeiten|formel|formeln|metrie)$");
  static const std::regex infix("(sch|tz|chs|ß)");
  for (const std::string& w : words_of(text)) {
    const std::string lw = lower(w);  // ASCII only; umlauts are caught before they matter
    if (names.count(lw)) continue;
    for (const char* u : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"}) {
      if (w.find(u) != std::string::npos) return true;
    }
    if (stop.count(lw) || domain.count(lw)) return true;
    if (w.size() >= 6 && std::regex_search(lw, suffix)) return true;
    if (w.size() >= 5 && std::regex_search(lw, infix) && !english_sch.count(lw)) return true;
  }
  return false;
}

// A text the translation table knows as German: many short words ("Nass", "Dreiecke") look
// like any language, but a row with a translation different from the German marks them.
bool known_german_whole(const std::string& text) {
  const auto& table = i18n::catalog().translations();
  const auto it = table.find(text);
  if (it == table.end()) return false;
  for (const std::string& t : it->second)
    if (!t.empty() && t != text) return true;
  return false;
}

// Shown unchanged in `lang` although the text is German: no row says it stays the same there.
bool left_german(const std::string& text, const std::string& lang) {
  const auto same = i18n::catalog().lookup(text, lang);
  return !(same && *same == text);
}

// The parts a page joins with " · " ("X153CrMoV12 · Werkzeugstahl", "Tieflochbohren · Brisvel
// Werkkalk") that hold a word: numbers and sizes between the dots are no language.
std::vector<std::string> worded_parts(const std::string& text) {
  static const std::string dot = " \xC2\xB7 ";
  std::vector<std::string> out;
  if (text.find(dot) == std::string::npos) return out;
  auto add = [&](const std::string& part) {
    for (const std::string& w : words_of(part)) {
      if (w.size() >= 4) {
        out.push_back(part);
        return;
      }
    }
  };
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(dot, from)) != std::string::npos; from = at + dot.size())
    add(text.substr(from, at - from));
  add(text.substr(from));
  return out;
}

bool known_german(const std::string& text) {
  if (known_german_whole(text)) return true;
  for (const std::string& part : worded_parts(text))
    if (known_german_whole(part)) return true;
  return false;
}

// A German text shown unchanged in `lang` that should not be: German by its row (which may also
// say the word is the same there), by its letters, or by a part whose row translates it there.
bool german_in(const std::string& text, const std::string& lang) {
  if (known_german_whole(text)) return left_german(text, lang);
  if (looks_german(text)) return true;
  for (const std::string& part : worded_parts(text))
    if (known_german_whole(part) && left_german(part, lang)) return true;
  return false;
}

// ---- pages

std::vector<std::string> pages_to_render() {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (!p.empty() && seen.insert(p).second) out.push_back(p);
  };
  // pages.txt and the other pages*.txt lists (one per page family), in name order.
  std::vector<std::filesystem::path> lists;
  for (const auto& e : std::filesystem::directory_iterator(tdata::data_path("i18n"))) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("pages") && name.ends_with(".txt")) lists.push_back(e.path());
  }
  std::sort(lists.begin(), lists.end());
  for (const auto& l : lists) {
    std::ifstream list(l);
    for (std::string line; std::getline(list, line);) {
      if (!line.empty() && line[0] != '#') add(line);
    }
  }
  static const std::regex get_re(R"re(\br\.get\(\s*"(/[^"]*)")re");
  static const std::regex plain_re(R"re(\{\s*"(/[^"]*)"\s*,\s*"[^"]+\.html"\s*\})re");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app" / "routes"))
    if (e.path().extension() == ".cpp") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    const std::string src = tdata::read_file(f.string());
    for (const std::regex* re : {&get_re, &plain_re}) {
      for (auto it = std::sregex_iterator(src.begin(), src.end(), *re); it != std::sregex_iterator(); ++it) {
        const std::string p = (*it)[1].str();
        if (p.find('{') != std::string::npos || p.rfind("/api/", 0) == 0 || p.ends_with(".dxf")) continue;
        add(p);
      }
    }
  }
  return out;
}

std::string escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '\t') o += "\\t";
    else if (c == '\n') o += "\\n";
    else o += c;
  }
  return o;
}

// A rendering is a GET target, or "POST <target> <form body>" for a page that answers a sent form.
http::Response render(const std::string& state, const std::string& lang) {
  std::string target = state, body;
  const bool post = state.starts_with("POST ");
  if (post) {
    const std::size_t space = state.find(' ', 5);
    target = state.substr(5, space == std::string::npos ? std::string::npos : space - 5);
    if (space != std::string::npos) body = state.substr(space + 1);
  }
  if (!lang.empty()) target += (target.find('?') == std::string::npos ? "?lang=" : "&lang=") + lang;
  if (!post) return page_probe::get(target);
  http::Headers h;
  h.add("Content-Type", "application/x-www-form-urlencoded");
  http::Request r = http::Request::make("POST", target, h, body);
  return page_probe::app().answer_copied(r);
}

using Found = std::map<std::string, std::map<std::string, std::string>>;  // lang -> text -> first page

// ---- texts shown as in German: whatever the letters look like, a visible text of a page in
// another language that equals the same place's German text was not translated, unless it holds
// no word (numbers, codes, units, symbols) or is the same in that language (same_as_german.tsv).

// Letter runs count as words; a run with a digit is a code (C45, M10, G18, CuZn39Pb3), a run in
// capitals or with a capital inside an abbreviation or formula (CNC, HSS, TiAlN, G-AlSi), a run
// of one or two letters a symbol (vc, ap, Ø, X), and units are units.
std::vector<std::string> words_in(const std::string& text) {
  static const std::set<std::string> units = {"mm", "min", "kg", "kW", "Nm", "MPa", "GPa", "bar", "rpm", "sfm",
                                              "ipm", "ipr", "inch", "sec", "deg", "rad", "kHz", "kN", "daN", "psi",
                                              "mil", "max"};
  static const std::set<std::string> short_words = {"im", "zu", "um", "ab", "je", "an", "ob", "wo", "ja"};
  std::vector<std::string> out;
  // "U/min" is the German way to write revolutions per minute.
  if (text.find("U/min") != std::string::npos) out.push_back("U/min");
  std::string run;
  std::size_t letters = 0;
  bool digit = false, lower_case = false, inner_capital = false;
  auto end_run = [&] {
    const bool word = !run.empty() && !digit &&
                      (letters > 2 ? lower_case && !inner_capital && !units.count(run) : short_words.count(run) > 0);
    if (word) out.push_back(run);
    run.clear();
    letters = 0;
    digit = lower_case = inner_capital = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = text.substr(i, len);
    i += len;
    // Latin, Greek and Cyrillic letters; signs of the Latin-1 block (µ × · ° ² ³ Ø) are symbols.
    const bool letter = (len == 1 && std::isalpha(c)) ||
                        (len == 2 && c >= 0xC3 && c <= 0xD4 && ch != "\xC3\x97" && ch != "\xC3\x98" && ch != "\xC3\xB8");
    if (len == 1 && std::isdigit(c)) {
      digit = true;
      run += ch;
    } else if (letter) {
      if (len == 1 && std::isupper(c) && letters > 0) inner_capital = true;
      run += ch;
      ++letters;
      if (len == 2 || std::islower(c)) lower_case = true;
    } else {
      end_run();
    }
  }
  end_run();
  return out;
}

bool holds_word(const std::string& text) { return !words_in(text).empty(); }

struct SameText {
  std::string page, kind;
};
using Same = std::map<std::string, std::map<std::string, SameText>>;  // lang -> text -> first place

// The nodes of `xx` that equal the German page's node at the same place (by place when both
// pages have as many nodes, else by text and kind) and hold a word.
void same_as_german(const std::vector<Node>& de, const std::vector<Node>& xx, const std::string& page,
                    const std::string& lang, Same& same) {
  auto add = [&](const Node& n) {
    if (holds_word(n.text)) same[lang].emplace(n.text, SameText{page, n.kind});
  };
  if (de.size() == xx.size()) {
    for (std::size_t i = 0; i < de.size(); ++i)
      if (de[i].kind == xx[i].kind && de[i].text == xx[i].text) add(xx[i]);
    return;
  }
  const std::set<Node> de_set(de.begin(), de.end());
  for (const Node& n : xx)
    if (de_set.count(n)) add(n);
}

// One pass over every page in every language serves both checks.
struct Sweep {
  Found german;                // texts that look or are known German, left so
  std::size_t pages_read = 0;  // pages that showed such texts
  Same same;                   // texts equal to the German page's at the same place
  std::size_t pages_compared = 0;
  std::vector<std::string> status_differs;  // "page in lang" answered otherwise than in German
};

Sweep sweep_pages() {
  Sweep s;
  for (const std::string& page : pages_to_render()) {
    const http::Response de = render(page, "");
    // Not-found and refused pages are read too; redirects and files are not.
    if ((de.status >= 300 && de.status < 400) || de.content_type().find("text/html") == std::string::npos) continue;
    const std::vector<Node> de_nodes = nodes_of(de.body);
    std::vector<Node> german;
    for (const Node& n : de_nodes)
      if (looks_german(n.text) || known_german(n.text)) german.push_back(n);
    ++s.pages_compared;
    if (!german.empty()) ++s.pages_read;
    for (const std::string& lang : kLangs) {
      const http::Response xx = render(page, lang);
      if (xx.status != de.status) s.status_differs.push_back(page + " in " + lang);
      const std::vector<Node> shown = nodes_of(xx.body);
      same_as_german(de_nodes, shown, page, lang, s.same);
      if (german.empty()) continue;
      const std::set<Node> shown_set(shown.begin(), shown.end());
      for (const Node& n : german) {
        if (shown_set.count(n) && german_in(n.text, lang)) s.german[lang].emplace(n.text, page);
      }
    }
  }
  return s;
}

const Sweep& sweep() {
  static const Sweep s = sweep_pages();
  return s;
}

TEST(PageLanguages, NoGermanLeftBeyondTheReviewedList) {
  const std::string list_path = tdata::data_path("i18n/untranslated.tsv");
  std::map<std::string, std::set<std::string>> allowed;
  {
    std::ifstream f(list_path);
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#') continue;
      const auto cells = tdata::split_tabs(line);
      ASSERT_EQ(cells.size(), 2u) << line;
      allowed[cells[0]].insert(cells[1]);
    }
  }
  const Sweep& s = sweep();
  EXPECT_EQ(s.status_differs, std::vector<std::string>{});
  const Found& found = s.german;
  ASSERT_GT(s.pages_read, 100u) << "too few pages rendered";

  if (std::getenv("I18N_ALLOWLIST_WRITE")) {
    std::ofstream o(list_path);
    o << "# German texts still shown untranslated, per language (lang, text with \\t \\n \\\\ escaped).\n"
         "# Reviewed; this list only shrinks. Written by I18N_ALLOWLIST_WRITE=1 on the page_languages test.\n";
    for (const std::string& lang : kLangs) {
      if (!found.count(lang)) continue;
      for (const auto& [text, page] : found.at(lang)) o << lang << '\t' << escape(text) << '\n';
    }
    GTEST_SKIP() << "allowlist rewritten: " << list_path;
  }

  for (const std::string& lang : kLangs) {
    std::size_t fresh = 0, stale = 0, total = 0;
    const auto& now = found.count(lang) ? found.at(lang) : std::map<std::string, std::string>{};
    const auto& ok = allowed[lang];
    for (const auto& [text, page] : now) {
      ++total;
      if (!ok.count(escape(text))) {
        ADD_FAILURE() << "stays German in " << lang << " on " << page << ": \"" << text
                      << "\" (add its row to a translation layer)";
        ++fresh;
      }
    }
    std::set<std::string> now_escaped;
    for (const auto& [text, page] : now) now_escaped.insert(escape(text));
    for (const std::string& t : ok) {
      if (!now_escaped.count(t)) {
        ADD_FAILURE() << "translated now in " << lang << ": \"" << t << "\" — remove its line from " << list_path;
        ++stale;
      }
    }
    std::cout << lang << ": " << total << " distinct German texts left (" << fresh << " new, " << stale
              << " listed but translated)\n";
  }
}

// Every visible text, option, button and message that holds a word differs from the German
// page's in every other language, or is listed as written the same there (a name, a word the
// language shares): words the letters do not give away ("Hubplan", "Radius", "Mitte X [mm]").
TEST(PageLanguages, NoWordShownAsOnTheGermanPage) {
  const std::string list_path = tdata::data_path("i18n/same_as_german.tsv");
  std::map<std::string, std::set<std::string>> same_ok;  // lang ("*": every language) -> texts
  for (const auto& cells : tdata::read_tsv("i18n/same_as_german.tsv")) {
    ASSERT_EQ(cells.size(), 2u) << list_path;
    same_ok[cells[0]].insert(cells[1]);
  }
  const Sweep& s = sweep();
  ASSERT_GT(s.pages_compared, 1000u) << "too few pages rendered";
  // A translation row that keeps the text excuses it, and so does a list entry: an entry of one
  // word excuses that word in any text (a name), a longer one the whole text.
  std::set<std::pair<std::string, std::string>> used;
  auto excused = [&](const std::string& lang, const std::string& key) {
    for (const std::string& l : {lang, std::string("*")}) {
      if (same_ok[l].count(key)) {
        used.emplace(l, key);
        return true;
      }
    }
    return false;
  };
  for (const std::string& lang : kLangs) {
    std::size_t fresh = 0;
    const auto& now = s.same.count(lang) ? s.same.at(lang) : std::map<std::string, SameText>{};
    for (const auto& [text, where] : now) {
      if (excused(lang, escape(text))) continue;
      // A row whose text in that language is the German one says the text is the same there.
      const auto row = i18n::catalog().lookup(text, lang);
      if ((row && *row == text) || i18n::catalog().pattern_lookup(text, lang) == text) continue;
      bool word_left = false;
      for (const std::string& w : words_in(text)) word_left = !excused(lang, w) || word_left;
      if (!word_left) continue;
      ADD_FAILURE() << "as in German in " << lang << " on " << where.page.substr(0, 160) << " (" << where.kind
                    << "): \"" << text << "\"";
      ++fresh;
    }
    std::cout << lang << ": " << fresh << " texts shown as on the German page\n";
  }
  for (const auto& [lang, texts] : same_ok)
    for (const std::string& t : texts)
      EXPECT_TRUE(used.count({lang, t})) << "no page shows \"" << t << "\" (" << lang << ") any more: remove its line from "
                                         << list_path;
}

// The comparison's refusal of programs with too many repeated lines comes in the page's language.
TEST(PageLanguages, ComparisonTooCostlyIsRefusedInThePageLanguage) {
  std::string a, b;
  for (int i = 0; i < 10000; ++i) {
    a += i % 3 ? std::string("G0+Z50%0A") : "G1+X" + std::to_string(i) + "%0A";
    b += i % 3 ? std::string("G0+Z50%0A") : "G1+Y" + std::to_string(i) + "%0A";
  }
  const std::string state = "POST /nc-vergleich a=" + a + "&b=" + b + "&only=1";
  const std::string german = i18n::html_unescape(page_probe::error_text(render(state, "").body));
  ASSERT_TRUE(german.starts_with("Vergleich zu aufwendig: ")) << german;
  for (const std::string& lang : kLangs) {
    const std::string shown = i18n::html_unescape(page_probe::error_text(render(state, lang).body));
    EXPECT_EQ(shown, std::string(i18n::catalog().lookup(german, lang).value_or("<no row>"))) << lang;
    EXPECT_NE(shown, german) << lang;
  }
}

TEST(PageLanguages, WordsAreTheTextsThatHoldOne) {
  const std::pair<const char*, bool> cases[] = {
      {"Hubplan", true},           {"Mitte X [mm]", true},       {"Radius", true},
      {"U/min \u2194 SFM", true},   {"M10 \u00d7 1 (fein)", true}, {"Zink", true},
      {"im", true},                {"\u0420\u0430\u0434\u0438\u0443\u0441", true},
      {"CuZn39Pb3", false},        {"12.5", false},              {"vc [m/min]", false},
      {"G18", false},              {"\u00d8 42 mm", false},       {"CNC / DXF", false},
      {"TiAlN / G-AlSi", false},   {"X", false},                 {"\u03b1 [\u00b0]", false},
      {"1.0503 \u00b7 C45", false}};
  for (const auto& [t, w] : cases) EXPECT_EQ(holds_word(t), w) << t;
  // By place where both pages have as many nodes: a word in one place is not excused by its
  // translation in another.
  const std::vector<Node> de = {{"text", "Radius"}, {"text", "Hubplan"}, {"title", "12"}};
  Same same;
  same_as_german(de, {{"text", "Radius"}, {"text", "Stroke plan"}, {"title", "12"}}, "/a", "en", same);
  same_as_german(de, {{"text", "Rayon"}, {"text", "Radius"}, {"title", "12"}}, "/a", "fr", same);
  same_as_german(de, {{"text", "Hubplan"}}, "/b", "nl", same);
  EXPECT_EQ(same["en"].size(), 1u);
  EXPECT_EQ(same["en"].count("Radius"), 1u);
  EXPECT_EQ(same["fr"].size(), 0u);
  EXPECT_EQ(same["nl"].count("Hubplan"), 1u);
}

// Words that stayed German on the other languages' pages: single words the letters do not give
// away, and the 3D milling notes, which come with the answer to an upload and which the page
// carries, translated, for its script. Each is on its German page, and on no other.
TEST(PageLanguages, HeadingsLabelsAndNotesOnceLeftGermanAreTranslated) {
  const struct {
    const char* page;
    std::vector<std::string> words;
  } cases[] = {
      {"/bohrprogramm?mode=circle&diameter=100&count=6&z_depth=-10&feed=200&rpm=2000",
       {"Bohrprogramm", "Lochbild"}},
      {"/gewindebohren", {"Lochbild"}},
      {"/drehgewinde", {"Gewindedrehen"}},
      {"/drehkegel", {"Kegeldrehen"}},
      {"/hub/messen", {"Mess- & Toleranztechnik"}},
      {"/gewindebohren", {"Gewindebohren (starr)"}},
      {"/raeumen", {"Hubplan"}},
      {"/drehteil", {"Drehzahlgrenze [1/min]", "Stechplattenbreite [mm]", "Einstich (optional)"}},
      {"/messprogramm?demo=1&dialect=fanuc", {"Messaufgabe", "In Programmbibliothek speichern"}},
      {"/werkstoffe", {"(Grauguss)", "(Messing)", "(Automatenstahl)", "Blei (rein)"}},
      {"/fraes3d",
       {"STL-Datei", "Rasterweite [mm]", "Genauigkeit = Rasterweite", "Theoretische Rauheit (Scallop)"}},
  };
  // The first text of the page that holds `word`, or "".
  const auto shown = [](const std::string& target, const std::string& word) -> std::string {
    for (const Node& n : nodes_of(page_probe::get(target).body))
      if (n.text.find(word) != std::string::npos) return n.text;
    return "";
  };
  for (const auto& c : cases) {
    const std::string page = c.page;
    const std::string sep = page.find('?') == std::string::npos ? "?" : "&";
    for (const std::string& word : c.words) {
      EXPECT_NE(shown(page + sep + "lang=de", word), "") << page << ": " << word;
      for (const std::string& lang : kLangs) EXPECT_EQ(shown(page + sep + "lang=" + lang, word), "") << lang << " " << page;
    }
  }
}

TEST(PageLanguages, ReaderFindsTextsAndAttributesButNotProgramText) {
  const std::string html =
      "<html><head><title>Drehzahl</title><style>.a{content:'Vorschub'}</style></head><body>"
      "<p title=\"Schnittgeschwindigkeit &amp; Vorschub\">Zustellung</p><pre>G01 X10 F200 Vorschub</pre>"
      "<div translate=\"no\"><span>Kühlmittel</span><div>Werkstück</div></div><b>Schruppen</b>"
      "<input type=\"submit\" value=\"Berechnen\"><input placeholder='z. B. 50'><!-- Fräsen -->"
      "<select><optgroup label=\"Werkzeugstahl\"><option>1.2379</option></optgroup></select></body></html>";
  const std::vector<Node> got = nodes_of(html);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"text", "Drehzahl"}, {"title", "Schnittgeschwindigkeit & Vorschub"}, {"text", "Zustellung"},
      {"text", "Schruppen"}, {"button-value", "Berechnen"}, {"placeholder", "z. B. 50"}, {"label", "Werkzeugstahl"},
      {"text", "1.2379"}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].first);
    EXPECT_EQ(got[i].text, want[i].second);
  }
  const std::pair<const char*, bool> cases[] = {
      {"Schnittgeschwindigkeit", true}, {"Drehzahl [1/min]", true}, {"Größe", true}, {"Cutting speed", false},
      {"Brisvel Werkkalk", false},      {"G01 X10", false},          {"ø 50 mm", false}, {"Schedule", false},
      {"Vitesse de coupe", false}};
  for (const auto& [t, g] : cases) EXPECT_EQ(looks_german(t), g) << t;
}

// Short words look like any language; the table's rows say which are German and where the
// translation is the German word itself.
TEST(PageLanguages, TableMarksGermanWordsTheLettersDoNot) {
  const std::pair<const char*, bool> known[] = {{"Nass", true},
                                                 {"Dreiecke", true},
                                                 {"Betrieb", true},
                                                 {"X153CrMoV12 (D2) \u00b7 Werkzeugstahl", true},
                                                 {"G01 X10", false},
                                                 {"Fanuc", false},
                                                 {"1.2379", false},
                                                 {"X153CrMoV12 (D2) \u00b7 1.2379", false}};
  for (const auto& [t, g] : known) EXPECT_EQ(known_german(t), g) << t;
  EXPECT_TRUE(left_german("Nass", "fr"));
  EXPECT_FALSE(left_german("Kosten", "nl"));  // Dutch writes it the same way
}

}  // namespace
