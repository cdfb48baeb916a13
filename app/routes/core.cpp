/*
 * Shared helpers for the page and JSON routes: a lenient number reader for form inputs, a pass
 * that names unreadable inputs in an already rendered page, fixed navigation tables, and the page
 * context that every template render gets. The page context has two parts. Keys that depend only
 * on language, unit, active path and hub generation are kept per thread. Keys tied to the request
 * are filled into a copy on each call. Hubs and the page-picture callback are set once at start
 * through hooks, and the CORS helpers decide which Origin a JSON answer echoes.
 */
#include "routes/core.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "calc/common/bounded_memo.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "config.hpp"
#include "i18n/localize.hpp"
#include "routes/routes.hpp"
#include "unit_system.hpp"

namespace werkkalk::routes {

namespace {

// The number grammar of page inputs, normalised to ASCII for strtod; nullopt when the text
// does not fit it.
std::optional<std::string> normalise_number(std::string_view raw) {
  // Strip first so white space around the number is accepted, then decode to code points so
  // text::digit_value can map digits of any script.
  const std::string stripped = text::strip(raw);
  const std::u32string cps = text::decode(stripped);
  std::string out;
  std::size_t i = 0;
  // At most one leading sign is copied; a second sign reaches the loop and is rejected, so "--5"
  // fails.
  if (i < cps.size() && (cps[i] == '+' || cps[i] == '-')) out += static_cast<char>(cps[i++]);
  // inf, infinity, nan in any case are read (and then count as missing).
  {
    std::string rest;
    // Collects the ASCII tail lowercased by setting bit 0x20 and stops at the first non-ASCII code
    // point, so the size check also demands an all-ASCII tail. Example: "-INF" gives "-inf", which
    // strtod reads as infinity and read_float then drops.
    for (std::size_t k = i; k < cps.size() && cps[k] < 0x80; ++k) rest += static_cast<char>(cps[k] | 0x20);
    if (i + rest.size() == cps.size() && (rest == "inf" || rest == "infinity" || rest == "nan")) return out + rest;
  }
  bool digits = false;
  bool point = false;
  bool exponent = false;
  bool exp_digits = false;
  for (; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    // A digit of any script is written as its ASCII digit, so strtod only ever sees 0–9.
    const int d = text::digit_value(c);
    if (d >= 0) {
      out += static_cast<char>('0' + d);
      (exponent ? exp_digits : digits) = true;
      continue;
    }
    if (c == '_') {
      // Only single underscores between two digits.
      const bool before = i > 0 && text::digit_value(cps[i - 1]) >= 0;
      const bool after = i + 1 < cps.size() && text::digit_value(cps[i + 1]) >= 0;
      // The underscore itself is dropped, so "1_000" becomes "1000"; "1__0" fails because the
      // second underscore does not follow a digit.
      if (!before || !after) return std::nullopt;
      continue;
    }
    // Comma and point both become '.', only once and never inside the exponent: "1,5" reads as
    // 1.5, while "1,000.5" and "1e2.5" are rejected.
    if (c == ',' || c == '.') {
      if (point || exponent) return std::nullopt;
      point = true;
      out += '.';
      continue;
    }
    // An exponent needs a digit before it and may carry its own sign: "2,5E-3" becomes "2.5e-3",
    // while "e5" and a second 'e' fall through to the rejection below.
    if ((c == 'e' || c == 'E') && !exponent && digits) {
      exponent = true;
      out += 'e';
      if (i + 1 < cps.size() && (cps[i + 1] == '+' || cps[i + 1] == '-')) out += static_cast<char>(cps[++i]);
      continue;
    }
    return std::nullopt;
  }
  // A lone sign or point, or an exponent without digits ("3e", "3e+"), gives no number.
  if (!digits || (exponent && !exp_digits)) return std::nullopt;
  return out;
}

// Filled by other modules at start. While page_schema is empty, page_context leaves
// page_schema_svg as none.
struct Hooks {
  std::vector<HubRef> hubs;
  std::function<tmpl::Value(std::string_view)> page_schema;
};
Hooks& hooks() {
  static Hooks h;
  return h;
}
// Counts the times the hubs were set: page contexts kept under an older count are not taken.
std::atomic<unsigned>& hubs_generation() {
  static std::atomic<unsigned> generation{0};
  return generation;
}

tmpl::Value icon_table() {
  static const std::pair<const char*, const char*> ICONS[] = {
      {"default", R"(<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M8 12h8M12 8v8"/>)"},
      {"home", R"(<path d="M3 12l9-9 9 9M5 10v11h14V10"/>)"},
      {"gauge", R"(<path d="M4 18a9 9 0 1 1 16 0"/><path d="M12 14l4-5"/><circle cx="12" cy="14" r="1.5"/>)"},
      {"clock", R"(<circle cx="12" cy="12" r="9"/><path d="M12 6v6l4 2"/>)"},
      {"layers", R"(<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 13l9 5 9-5"/>)"},
      {"thermo", R"(<path d="M10 14V5a2 2 0 1 1 4 0v9"/><circle cx="12" cy="17" r="3.5"/>)"},
      {"drop", R"(<path d="M12 3s6 7 6 11a6 6 0 0 1-12 0c0-4 6-11 6-11z"/>)"},
      {"diamond", R"(<path d="M12 3l8 9-8 9-8-9z"/><circle cx="12" cy="12" r="2"/>)"},
      {"helix", R"(<path d="M6 3c12 3 12 6 0 9s12 6 0 9"/><path d="M18 3c-12 3-12 6 0 9s-12 6 0 9"/>)"},
      {"cone", R"(<path d="M12 3l7 16H5z"/><path d="M5 19c2 2 12 2 14 0"/>)"},
      {"lathe", R"(<rect x="2" y="8" width="5" height="8"/><path d="M7 10h11l3 2-3 2H7"/><path d="M14 18l3-4"/>)"},
      {"mill", R"(<path d="M9 2h6v4H9zM10 6h4v9l-2 3-2-3z"/><path d="M3 21h18"/>)"},
      {"disc", R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="2.5"/>)"},
      {"grid", R"(<path d="M4 4h16v16H4zM4 10h16M4 16h16M10 4v16M16 4v16"/>)"},
      {"wave", R"(<path d="M2 12c2.5-5 5-5 7.5 0s5 5 7.5 0 3.5-3 5-2"/>)"},
      {"drill", R"(<path d="M8 2h8v5H8zM10 7h4v6l-2 9-2-9z"/><path d="M10 10l4 2"/>)"},
      {"code", R"(<path d="M16 18l6-6-6-6M8 6l-6 6 6 6"/>)"},
      {"bolt", R"(<path d="M7 3h10v4H7zM9 7h6v14H9z"/><path d="M9 11h6M9 15h6"/>)"},
      {"thread", R"(<path d="M8 3v18M16 3v18"/><path d="M8 5l8 2M8 9l8 2M8 13l8 2M8 17l8 2"/>)"},
      {"ruler", R"(<path d="M3 17L17 3l4 4L7 21z"/><path d="M7 13l2 2M10 10l2 2M13 7l2 2"/>)"},
      {"tap", R"(<path d="M10 2h4v6h-4zM9 8h6v3l-1 10h-4L9 11z"/><path d="M9 14l6 1M9 17l6 1"/>)"},
      {"target", R"(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5"/><circle cx="12" cy="12" r="1"/>)"},
      {"caliper", R"(<path d="M4 3v18M4 5h16M4 9h6M14 5v8l-2 2"/><path d="M8 5v4"/>)"},
      {"shield", R"(<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/><path d="M9 12l2 2 4-4"/>)"},
      {"frame", R"(<rect x="3" y="6" width="18" height="12" rx="1"/><path d="M7 6v12M3 10h4M3 14h4"/>)"},
      {"triangle", R"(<path d="M12 4l9 16H3z"/><path d="M12 10v5"/>)"},
      {"weight", R"(<path d="M6 8h12l3 13H3z"/><circle cx="12" cy="5" r="2.5"/>)"},
      {"arrows", R"(<path d="M4 12h16M8 8l-4 4 4 4M16 8l4 4-4 4"/>)"},
      {"gear", R"(<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>)"},
      {"play", R"(<path d="M6 4l14 8-14 8z"/>)"},
      {"book", R"(<path d="M4 4h7a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4zM20 4h-7a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h7z"/>)"},
      {"fx", R"(<path d="M10 4c-3 0-3 2-3.5 5S5 20 3 20M4 10h6"/><path d="M13 11l7 8M20 11l-7 8"/>)"},
      {"spring", R"(<path d="M12 2v3M12 19v3"/><path d="M6 5l12 2-12 3 12 2-12 3 12 2-6 2"/>)"},
      {"flame", R"(<path d="M12 3c1 4 6 6 6 11a6 6 0 0 1-12 0c0-3 2-5 3-6 0 2 1 3 2 3 0-3 0-5 1-8z"/>)"},
      {"spark", R"(<path d="M12 2v6M12 16v6M2 12h6M16 12h6M5 5l4 4M15 15l4 4M5 19l4-4M15 9l4-4"/>)"},
      {"punch", R"(<path d="M9 2h6v10l-3 4-3-4z"/><path d="M4 20h16M12 16v2"/>)"},
  };
  tmpl::Map m;
  for (const auto& [name, markup] : ICONS) m.push(name, tmpl::Value(tmpl::Markup{markup}));
  return tmpl::Value(std::move(m));
}

// One navigation tile as a four-key map; its German label and description are translated later
// through i18n::localize_nav and localize_nav_groups.
tmpl::Value item(const char* url, const char* icon, const char* label, const char* desc) {
  return tmpl::Value(tmpl::Map{{"url", url}, {"icon", icon}, {"label", label}, {"desc", desc}});
}

// Three groups of five, five and seven items, seventeen in all; nav flattens them in this order
// after its start entry.
tmpl::Value group_table() {
  tmpl::List groups;
  groups.push_back(tmpl::Value(tmpl::Map{
      {"name", "Bearbeitungsverfahren"},
      {"items",
       tmpl::List{
           item("/hub/drehen", "lathe", "Drehen", "Drehbearbeitungsrechner — Schnittwerte, Zyklen, Gewinde, Toleranzen."),
           item("/hub/fraesen", "mill", "Fräsen", "Fräsbearbeitungsrechner — Spanverdünnung, Scallop, Vorschub."),
           item("/hub/bohren", "drill", "Bohren", "Bohrbearbeitungsrechner — Reiben, Lochmuster, Programme."),
           item("/hub/schleifen", "disc", "Schleifen", "Schleifberechnungen — Drehzahl, Abtragsrate, Ra-Zustellung."),
           item("/hub/gewinde", "thread", "Gewinde", "Tabellen, Code, Stub Acme, UN-Plate, Splines."),
       }}}));
  groups.push_back(tmpl::Value(tmpl::Map{
      {"name", "Mess- & Werkstattrechner"},
      {"items",
       tmpl::List{
           item("/hub/messen", "caliper", "Messen & Toleranzen", "Passungen, Lage, GD&T, Härte, Endmaß."),
           item("/hub/werkstatt", "weight", "Werkstatt-Rechner", "Geometrie, Gewicht, Einheiten, Verzahnung, Werkstoffe."),
           item("/schnittdaten", "gauge", "Schnittgeschwindigkeit", "Drehzahl, Vorschub, MRR — je Werkstoff & Verfahren."),
           item("/zeiten", "clock", "Bearbeitungszeiten", "Drehen, Fräsen, Bohren, Bandsäge."),
           item("/wsp", "diamond", "Wendeschneidplatten", "WSP-Katalog ISO 1832."),
       }}}));
  groups.push_back(tmpl::Value(tmpl::Map{
      {"name", "Programme & Referenz"},
      {"items",
       tmpl::List{
           item("/wissen", "book", "Wissensdatenbank",
                "Rüst-Journal der Werkstatt: wie eingerichtet, welches Programm, welche Werkzeuge, welche Maschine."),
           item("/fahrplan", "layers", "Bearbeitungs-Fahrplan",
                "Schritt-für-Schritt je Verfahren: Reihenfolge, worauf achten, passende Rechner."),
           item("/hub/programme", "play", "Programme & Code", "Keilnut, G-Code-Simulator, G-/M-Code-Referenz."),
           item("/formeln", "fx", "Zerspanungsformeln", "151 Formeln, 90 interaktive Rechner, 15 Kategorien."),
           item("/quellen", "shield", "Quellen & Methodik",
                "Wie die Werte zustande kommen — formelbasiert, Norm-referenziert, transparent."),
           item("/suche", "default", "Suche", "Volltextsuche über Rechner, Formeln und Werkstoffe."),
           item("/einstellungen", "gear", "Einstellungen", "Sprache, Einheiten, Favoriten und App-Info."),
       }}}));
  return tmpl::Value(std::move(groups));
}

tmpl::Value request_value(const http::Request& req) {
  tmpl::Map query;
  for (const auto& [k, v] : req.query.pairs()) query.set(k, tmpl::Value(v));
  tmpl::Map r;
  r.reserve(4);
  r.push("path", tmpl::Value(req.path));
  r.push("url", tmpl::Value(req.url()));
  r.push("query_string", tmpl::Value(req.raw_query));
  r.push("query_params", tmpl::Value(std::move(query)));
  return tmpl::Value(std::move(r));
}

std::string allowed_remote_origin() {
  // scheme://host[:port] of remote_api_base, when it is set.
  const std::string& base = config::settings().remote_api_base;
  const std::size_t scheme = base.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t path = base.find('/', scheme + 3);
  return base.substr(0, path);
}

}  // namespace

// Empty input is missing at once; otherwise the normalised text goes to strtod and any non-finite
// result is dropped. "inf" and "nan" pass the grammar but fail isfinite, and "1e999" overflows to
// infinity.
std::optional<double> read_float(std::string_view v) {
  if (v.empty()) return std::nullopt;
  const auto norm = normalise_number(v);
  if (!norm) return std::nullopt;
  const double d = std::strtod(norm->c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> read_float(const std::string* v) { return v ? read_float(std::string_view(*v)) : std::nullopt; }

// The one sentence before the labels of the inputs a page could not read as numbers.
constexpr std::string_view UNREADABLE_NUMBER = "Keine gültige Zahl in:";

// True only for text that is present, not blank and outside the grammar. "inf" and "1e999"
// normalise, so they count as numbers here although read_float drops them.
bool not_a_number(const std::string* v) { return v && !text::strip(*v).empty() && !normalise_number(*v); }

namespace {

// Text of the markup between `from` and `to`: tags dropped, white space runs made one blank.
std::string text_between(std::string_view html, std::size_t from, std::size_t to) {
  std::string out;
  bool in_tag = false, blank = false;
  for (std::size_t i = from; i < to; ++i) {
    const char c = html[i];
    if (in_tag) {
      in_tag = c != '>';
    } else if (c == '<') {
      in_tag = true;
      blank = true;
    } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = true;
    } else {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

struct FieldSpot {
  std::string label;            // empty: the field has no label
  std::size_t form_end = std::string_view::npos;  // just after its form's end tag
};

// Where input `name` stands in a rendered page: the label around it (or the one naming its id)
// and the end of its form.
std::optional<FieldSpot> field_spot(std::string_view html, std::string_view name) {
  // The leading space keeps attributes such as data-name from matching; every hit is tried until
  // one belongs to a visible form control.
  const std::string needle = " name=\"" + std::string(name) + "\"";
  for (std::size_t hit = html.find(needle); hit != std::string_view::npos; hit = html.find(needle, hit + 1)) {
    // The nearest '<' before the hit must open an input, select or textarea; hits in text or other
    // elements are skipped.
    const std::size_t tag = html.rfind('<', hit);
    if (tag == std::string_view::npos) continue;
    const std::string_view head = html.substr(tag);
    if (!head.starts_with("<input") && !head.starts_with("<select") && !head.starts_with("<textarea")) continue;
    const std::size_t tag_end = html.find('>', hit);
    if (tag_end == std::string_view::npos) return std::nullopt;
    if (html.substr(tag, tag_end - tag).find(" type=\"hidden\"") != std::string_view::npos) continue;
    FieldSpot spot;
    // A label wraps the control when its nearest opening tag lies after the nearest closing tag
    // before the control; its text runs from the end of that opening tag up to the control.
    const std::size_t open = html.rfind("<label", tag);
    const std::size_t close = html.rfind("</label>", tag);
    if (open != std::string_view::npos && (close == std::string_view::npos || close < open)) {
      const std::size_t text_from = html.find('>', open);
      if (text_from < tag) spot.label = text_between(html, text_from + 1, tag);
    } else if (const std::size_t id = html.substr(tag, tag_end - tag).find(" id=\""); id != std::string_view::npos) {
      // Otherwise a label naming the control's id in for= is used; 5 skips the characters of '
      // id="'.
      const std::size_t id_from = tag + id + 5;
      const std::size_t id_to = html.find('"', id_from);
      const std::string for_attr = "<label for=\"" + std::string(html.substr(id_from, id_to - id_from)) + "\"";
      if (const std::size_t l = html.find(for_attr); l != std::string_view::npos) {
        const std::size_t from = html.find('>', l), to = html.find("</label>", l);
        if (from < to && to != std::string_view::npos) spot.label = text_between(html, from + 1, to);
      }
    }
    // 7 is the length of "</form>", so form_end points just past it; with no later end tag it
    // stays npos.
    if (const std::size_t end = html.find("</form>", tag_end); end != std::string_view::npos) spot.form_end = end + 7;
    return spot;
  }
  return std::nullopt;
}

}  // namespace

// Each name is looked up in the page before the message is inserted, so all offsets refer to the
// same text. The message goes after the form of the first name whose form end was found, else
// before the main element's end, else nowhere.
void report_unreadable(http::Response& page, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string& html = page.body;
  std::size_t at = std::string::npos;
  std::string msg = "\n<p class=\"error unreadable\" role=\"alert\" id=\"unreadable\"><span>" +
                    std::string(UNREADABLE_NUMBER) + "</span> ";
  std::vector<std::string> shown;
  for (const std::string& name : names) {
    const auto spot = field_spot(html, name);
    if (at == std::string::npos && spot) at = spot->form_end;
    std::string label;
    // A label taken from the page is already markup and is used as it stands; a bare parameter
    // name is escaped before it enters the page.
    if (spot && !spot->label.empty()) {
      label = spot->label;
    } else {
      text::append_markup_escaped(label, name, "&quot;", "&#x27;");
    }
    // Inputs sharing a label text are named once.
    if (std::find(shown.begin(), shown.end(), label) != shown.end()) continue;
    msg += (shown.empty() ? "<span>" : ", <span>") + label + "</span>";
    shown.push_back(std::move(label));
  }
  msg += "</p>";
  if (at == std::string::npos) at = html.find("\n  </main>");
  if (at == std::string::npos) return;
  html.insert(at, msg);
}

// Values beyond ±1e15 give the fallback, which keeps the cut value well inside int64. The cut goes
// toward zero, so "-2,7" gives -2 and "2,9" gives 2.
std::optional<std::int64_t> read_int(const std::string* v, std::optional<std::int64_t> fallback) {
  const auto d = read_float(v);
  if (!d || std::fabs(*d) > READ_INT_LIMIT) return fallback;
  return static_cast<std::int64_t>(std::trunc(*d));
}

const tmpl::Value& nav_icons() {
  // Built on first call; C++ runs the initialisation of a function-local static once, even when
  // several threads call at the same time.
  static const tmpl::Value icons = icon_table();
  return icons;
}

const tmpl::Value& nav_groups() {
  static const tmpl::Value groups = group_table();
  return groups;
}

const tmpl::Value& nav() {
  // Start entry first, then every group's items copied in group order, 18 entries in all; the
  // start entry has no icon key.
  static const tmpl::Value flat = [] {
    tmpl::List l{tmpl::Value(tmpl::Map{{"url", "/"}, {"label", "Start"}, {"desc", "Übersicht aller Rechner"}})};
    for (const tmpl::Value& g : nav_groups().list()) {
      for (const tmpl::Value& i : g.map().find("items")->list()) l.push_back(i);
    }
    return tmpl::Value(std::move(l));
  }();
  return flat;
}

void set_hubs(std::vector<HubRef> hubs) {
  hooks().hubs = std::move(hubs);
  // The bumped count is part of the name under which kept_common_keys stores contexts, so every
  // thread builds fresh contexts whose back target uses the new hubs.
  hubs_generation().fetch_add(1, std::memory_order_relaxed);
}
void set_page_schema(std::function<tmpl::Value(std::string_view)> get) { hooks().page_schema = std::move(get); }

std::optional<std::pair<std::string, std::string>> parent_for(std::string_view active) {
  if (active.empty() || active == "/") return std::nullopt;
  // Hub pages lead back to the start page, as does any path found in no hub's tiles.
  if (active.rfind("/hub/", 0) == 0) return std::pair<std::string, std::string>{"/", "Start"};
  for (const HubRef& hub : hooks().hubs) {
    for (const std::string& url : hub.tile_urls) {
      // A tile address is compared without its query, so the tile "/zeiten?x=1" matches the active
      // path "/zeiten"; the first hub in table order that lists the path wins.
      if (std::string_view(url).substr(0, url.find('?')) == active) return std::pair{"/hub/" + hub.key, hub.label};
    }
  }
  return std::pair<std::string, std::string>{"/", "Start"};
}

const tmpl::Value& script_messages() {
  static const tmpl::Value list = [] {
    tmpl::List out;
    // A missing file gives an empty list because the read loop ends at once; empty lines and lines
    // starting with '#' are skipped, and the rest keep file order.
    std::ifstream in(config::app_root() / "app" / "i18n" / "script_messages.txt");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.front() != '#') out.emplace_back(std::move(line));
    }
    return tmpl::Value(std::make_shared<const tmpl::List>(std::move(out)));
  }();
  return list;
}

namespace {

// The keys of a page context that depend only on the language, the unit system and the active
// path (and the hubs behind the back target), in context order. The keys made per request
// (the request itself, the page picture, which looks at the static folder on every request, and
// the addresses of the language and unit switches) hold none here and are put in per request.
tmpl::Map common_keys(const http::Request& req, std::string_view active, const std::string& lang,
                      const std::string& unit) {
  const auto parent = parent_for(active);
  tmpl::Map ctx;
  ctx.reserve(40);
  // Placeholders for the keys that are filled per request hold their place in the context order;
  // page_context sets them on its copy.
  ctx.push("request", tmpl::Value::none());
  ctx.push("nav", i18n::localize_nav(nav(), lang));
  ctx.push("nav_groups", i18n::localize_nav_groups(nav_groups(), lang));
  ctx.push("nav_icons", nav_icons());
  ctx.push("active", tmpl::Value(active));
  ctx.push("parent_url", parent ? tmpl::Value(parent->first) : tmpl::Value::none());
  ctx.push("parent_label", parent ? tmpl::Value(i18n::tr(parent->second, lang)) : tmpl::Value::none());
  ctx.push("page_schema_svg", tmpl::Value::none());
  ctx.push("app_name", tmpl::Value(i18n::tr("Brisvel Werkkalk", lang)));
  for (auto& [k, v] : i18n::language_context(req, lang)) ctx.push(k, v);
  for (auto& [k, v] : unit_system::unit_context(req, unit)) ctx.push(k, v);
  ctx.push("script_messages", script_messages());
  ctx.set("language_urls", tmpl::Value::none());
  ctx.set("unit_urls", tmpl::Value::none());
  return ctx;
}

// Per thread, so taking one needs no lock. Bounded in entries only: a context's values are
// mostly the shared navigation tables, so its name and node are what is counted.
const tmpl::Map& kept_common_keys(const http::Request& req, std::string_view active, const std::string& lang,
                                   const std::string& unit) {
  using Kept = memo::Bounded<std::string, tmpl::Map>;
  // At most 1024 contexts per thread; the byte limit is the largest size_t, so only the entry
  // count bounds the memo.
  thread_local Kept kept({1024, std::numeric_limits<std::size_t>::max()});
  // Language, unit and generation hold no NUL, so the active path after them makes the name unique.
  std::string name = lang;
  name += '\0';
  name += unit;
  name += '\0';
  // The hub generation makes contexts built before the last set_hubs miss, so their back target is
  // rebuilt.
  name += std::to_string(hubs_generation().load(std::memory_order_relaxed));
  name += '\0';
  name += active;
  // Kept: bench_web BM_SpeedPageEnglishRendered renders a page with its context taken from here.
  if (const tmpl::Map* hit = kept.find(name)) return *hit;
  const std::size_t bytes = Kept::NODE + text::heap_bytes(name);
  // The reference points into the per-thread memo and stays valid only until that entry is
  // evicted; page_context copies it at once.
  return *kept.keep(std::move(name), common_keys(req, active, lang, unit), bytes);
}

}  // namespace

// Starts from a copy of the kept common keys, fills the four per-request places, then writes the
// route's own keys over any common key of the same name. Example: own keys "form" and "title" give
// a form kept as typed and a title translated into the request's language.
tmpl::Map page_context(const http::Request& req, std::string_view active, const tmpl::Map& own) {
  const std::string lang = i18n::get_lang(req);
  const tmpl::Map& common = kept_common_keys(req, active, lang, unit_system::get_unit(req));
  tmpl::Map ctx;
  ctx.reserve(common.size() + own.size());
  ctx = common;
  ctx.set("request", request_value(req));
  if (hooks().page_schema) ctx.set("page_schema_svg", hooks().page_schema(active));
  ctx.set("language_urls", i18n::language_urls(req));
  ctx.set("unit_urls", unit_system::unit_urls(req));
  // The page's own messages are translated where the page shows them: the script looks them up by
  // their German text.
  for (const auto& [k, v] : own) ctx.set(k, k == "form" || k == "page_messages" ? v : i18n::localize_value(v, lang));
  return ctx;
}

http::Response render_page(const http::Request& req, std::string_view template_name, std::string_view active,
                           const tmpl::Map& own, int status) {
  return render(template_name, page_context(req, active, own), status);
}

// Example: 400 shown lines of 12000 give "Gekürzt gezeigt: die ersten 400 von 12000 Zeilen — "
// followed by rest as given.
std::string shortened_note(std::string_view shown, std::string_view whole, std::string_view rest) {
  return "Gekürzt gezeigt: die ersten " + std::to_string(nc_text::line_count(shown)) + " von " +
         std::to_string(nc_text::line_count(whole)) + " Zeilen — " + std::string(rest);
}

std::string self_url(const http::Request&, std::string_view path) { return std::string(path); }

std::string api_base() { return config::desktop_mode() ? config::settings().remote_api_base : std::string(); }

bool loopback_host(std::string_view host) {
  std::string_view name = host;
  // A bracketed IPv6 host must be exactly [::1], optionally followed by a colon and one to five
  // digits; the size limit 6 counts the colon. "[::1]:8080" passes, while "[::1]:" and "[::1]x"
  // fail.
  if (!name.empty() && name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = name.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1 || rest.size() > 6 ||
                          rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
      return false;
    return name.substr(0, close + 1) == "[::1]";
  }
  // Otherwise the first colon starts the port, which must be one to five ASCII digits; an
  // unbracketed "::1" fails here because its port part holds a colon.
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    const std::string_view port = name.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || http::iequals(name, "localhost");
}

bool origin_allowed(const http::Request& req) {
  const std::string* origin = req.headers.get("origin");
  if (!origin) return true;
  const std::string* host = req.headers.get("host");
  if (host && *origin == "http://" + *host && (!config::desktop_mode() || loopback_host(*host))) return true;
  const std::string remote = allowed_remote_origin();
  return !remote.empty() && *origin == remote;
}

void add_json_headers(const http::Request& req, http::Response& res) {
  // The Origin is echoed only when present and allowed, together with Vary: Origin so caches keep
  // answers for different origins apart; the other headers are set on every answer.
  if (req.headers.get("origin") && origin_allowed(req)) {
    res.headers.set("access-control-allow-origin", *req.headers.get("origin"));
    res.headers.set("vary", "Origin");
  }
  res.headers.set("access-control-allow-methods", "GET, POST, OPTIONS");
  res.headers.set("access-control-allow-headers", "Authorization, Content-Type");
  res.headers.set("cache-control", "no-store");
}

// An empty 204 answer with the same header set as the JSON answers it precedes.
http::Response preflight(const http::Request& req) {
  http::Response res;
  res.status = 204;
  add_json_headers(req, res);
  return res;
}

}  // namespace werkkalk::routes
