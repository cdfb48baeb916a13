/*
 * Turns the form inputs of the contour, turned-part, milled-part and 3D-milling pages into solved
 * contours, drawings and NC programs. Each page reads its query into a small form struct that also
 * serves as the echo of what was typed. A worker function turns that form into an outcome struct
 * holding code, error, warnings and drawings. The handler then renders that outcome into a
 * template, or sends it as JSON. The two uploads (DXF contour, STL model) answer JSON with status
 * 200 carrying an `error` field, and at most two STL jobs run at once, counted by a static
 * semaphore. register_parts binds all of it to the router with caching, heaviness and body limits.
 */
#include "routes/parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/result.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/formats/dxf_read.hpp"
#include "calc/nc/shapes/drehkontur.hpp"
#include "calc/nc/shapes/konturzug.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/cam3d.hpp"
#include "calc/nc/writers/millpath.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "http/query.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/material_groups.hpp"
#include "template/environment.hpp"

namespace werkkalk::routes {

namespace {

using Opt = std::optional<double>;
using tmpl::Value;

// Upload messages: the size ones go out with the 413 refusal built by too_large, the unreadable
// ones when a parser throws something other than ValueError.
const char* const DXF_TOO_LARGE = "DXF größer als 2 MB.";
const char* const DXF_UNREADABLE = "DXF konnte nicht gelesen werden — ist es ein ASCII-DXF (R12 oder neuer)?";
const char* const STL_TOO_LARGE = "STL größer als 15 MB — im CAD dezimieren.";
const char* const STL_UNREADABLE = "STL konnte nicht verarbeitet werden — ist es eine gültige STL-Datei?";
// Sent with status 503 when the semaphore in fraes3d_generate has no free slot.
const char* const STL_BUSY = "Es laufen schon zwei 3D-Berechnungen — bitte in einigen Sekunden erneut senden.";
// Added to a turned part's warnings when its job holds more than the contour operation, since the
// simulation model is built from the contour alone.
const char* const SIM_ONLY_CONTOUR =
    "Abtrags-Simulation zeigt nur die Längskontur — Einstich/Gewinde/Bohrung vor dem Einfahren im Bahn-Simulator "
    "prüfen.";
// Appended after the path notes to any milled program that was written.
const char* const MILL_CHECK =
    "Programm vor dem ersten Lauf im Bahn-Simulator und im Einzelsatz prüfen — Spannmittel und Halter kennt die "
    "Software nicht.";

// Empty when read_float cannot read the text; callers treat that as not given.
Opt num_of(std::string_view s) { return read_float(s); }
// Present and not zero: the pages treat 0 in an optional input as not given.
bool given(Opt v) { return v && *v != 0; }
// A typed 0 falls back too: or_default(0.0, 3500) gives 3500, and so does an empty field.
double or_default(Opt v, double fallback) { return given(v) ? *v : fallback; }

// A number as the guide-value sentence writes it: shortest form, whole numbers without ".0".
std::string plain(double x) {
  // Example: a value printed as "2.0" becomes "2", while "0.25" and "220.5" stay as they are.
  std::string s = num::fmt_repr(x);
  // The size check keeps a text of two characters or fewer untouched.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// An empty id means no material was chosen; suggest_cutting then gets no material.
std::optional<std::string> material_or_none(const std::string& id) {
  if (id.empty()) return std::nullopt;
  return id;
}

// Feeds and speeds are written as S and F words; a value ≤ 0 would reach the machine as such.
void require_positive_cutting(std::initializer_list<double> values) {
  // Written as !(v > 0) so that a NaN is refused as well as zero and negatives.
  for (double v : values)
    if (!(v > 0)) throw ValueError("Schnittgeschwindigkeit, Vorschub und Zähnezahl müssen > 0 sein.");
}

// Depth layers of one operation; each layer repeats every move, so the page bounds them.
void require_layers(double depth, double ap) {
  // Example: depth 15 with ap 0.001 asks for 15000 layers. fabs lets a depth be typed negative.
  // With ap ≤ 0 this check is skipped entirely.
  if (ap > 0 && std::fabs(depth) / ap > MAX_PAGE_LAYERS)
    throw ValueError("Zu viele Zustellungen (über " + num::fmt_g(MAX_PAGE_LAYERS) +
                     ") — bitte Tiefe und Zustellung prüfen.");
}

// The echoed text of one form key ("" when the form has no such key).
const std::string& value_of(const http::Pairs& fields, std::string_view key) {
  // A function-local static so the returned reference stays valid after the call; with repeated
  // keys the first one wins.
  static const std::string empty;
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return empty;
}

// None rather than "" lets the template tell an absent value from an empty one.
Value opt_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value::none(); }

Value text_list(const std::vector<std::string>& items) {
  tmpl::List out(items.begin(), items.end());
  return Value(std::move(out));
}

// The JSON counterpart of opt_text: absent becomes null.
nlohmann::ordered_json json_text(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

/// The JSON answers of the two upload interfaces; failures have status 200 with the message.
/// Their texts stay German: the upload scripts show them in the page's language.
http::Response upload_answer(const http::Request&, const nlohmann::ordered_json& body, int status = 200) {
  // Status defaults to 200 so the upload scripts read the `error` field instead of treating the
  // answer as a failed request.
  return http::Response::json(body, status);
}

http::Response upload_error(const http::Request& req, std::string_view message, int status = 200) {
  // The body is the single member {"error": message}.
  return upload_answer(req, {{"error", message}}, status);
}

// An upload above its limit is refused while it arrives.
std::function<http::Response(const http::Request&)> too_large(const char* message) {
  // The handler keeps only the message pointer; the messages it is given are the constants above,
  // which last for the whole run.
  return [message](const http::Request& req) { return upload_error(req, message, 413); };
}

// ---------------------------------------------------------------------------------------------
// /kontur

constexpr std::int64_t KONTUR_MIN_ROWS = 2;
// The row count is clamped to 2…24 in kontur_rows.
constexpr std::int64_t KONTUR_MAX_ROWS = 24;
// Used when `rows` is missing, unreadable or 0.
constexpr std::int64_t KONTUR_DEFAULT_ROWS = 6;

// One table row of the contour form, kept as the text typed, so that it can be echoed back
// unchanged.
struct KonturRow {
  std::string x, z, w, l, ecke, mass;
};

// An index past the end yields "", so shorter lists pad the table with empty cells.
std::string nth(const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); }

std::vector<KonturRow> kontur_rows(const http::Params& q) {
  const auto xs = q.all("x"), zs = q.all("z"), ws = q.all("w"), ls = q.all("l"), ecken = q.all("ecke"),
             masse = q.all("mass");
  // An unreadable `rows` falls back to the default through both read_int's default and value_or.
  std::int64_t asked = read_int(q.get("rows"), KONTUR_DEFAULT_ROWS).value_or(KONTUR_DEFAULT_ROWS);
  if (asked == 0) asked = KONTUR_DEFAULT_ROWS;
  // The count is the largest of the x count, the z count, the asked count and 2, then capped at
  // 24. Example: 3 x values with rows=10 give 10 rows; 30 x values give 24 and drop the rest. The
  // w and l counts do not enter.
  std::int64_t n = std::max({static_cast<std::int64_t>(xs.size()), static_cast<std::int64_t>(zs.size()), asked,
                             KONTUR_MIN_ROWS});
  n = std::min(n, KONTUR_MAX_ROWS);
  std::vector<KonturRow> rows;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    KonturRow r{nth(xs, i), nth(zs, i), "", "", nth(ecken, i), nth(masse, i)};
    // Row 0 gets no w or l. Row i takes entry i−1 of each list, so those lists run one behind the
    // x and z lists.
    if (i > 0) {
      r.w = nth(ws, i - 1);
      r.l = nth(ls, i - 1);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Built by appends: g++ 12 warns falsely (-Wrestrict) on std::string::replace here.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  // Copies each stretch up to a match, then the replacement, then the rest after the last match.
  // Example: ("1,5×45", "×", "x") gives "1,5x45".
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, start)) {
    out.append(s.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(s.substr(start));
}

// "2", "2x45", "2×45", "1,5×45": size and optional chamfer angle.
std::optional<konturzug::Ecke> corner_of(const KonturRow& row) {
  // Lower-cased and stripped, so "Fase " still matches "fase".
  const std::string kind = text::lower(text::strip(row.ecke));
  // Example: " 1,5×45" becomes "1.5x45", ready for splitting at x.
  const std::string mass = replace_all(replace_all(text::lower(text::strip(row.mass)), "×", "x"), ",", ".");
  konturzug::Ecke e{kind, std::nullopt, std::nullopt};
  // The first x splits size from angle: "1.5x45" gives size 1.5 and angle 45, while "2" gives size
  // 2 and no angle.
  const std::size_t x = mass.find('x');
  if (x == std::string::npos) {
    e.mass = num_of(mass);
  } else {
    e.mass = num_of(std::string_view(mass).substr(0, x));
    e.winkel = num_of(std::string_view(mass).substr(x + 1));
  }
  // Only a "fase" or "radius" with a nonzero size is kept; any other row has no corner.
  if ((kind != "fase" && kind != "radius") || !given(e.mass)) return std::nullopt;
  return e;
}

// Hands winkel_von_zeichnung the angle's magnitude, and its sign as the third argument.
double drawing_angle(double g) { return konturzug::winkel_von_zeichnung(std::fabs(g), true, g >= 0); }

// All members stay empty when no row has any entry; either result and svg are set, or error is.
struct KonturPage {
  std::optional<Result> result;
  std::optional<std::string> error;
  std::optional<std::string> svg;
  std::optional<std::string> drehteil_url;
};

// Builds the /drehteil address that opens the solved contour there, with one px/pz pair per point.
std::string drehteil_link(const Result& loesung, bool dia) {
  http::Pairs pairs;
  for (const auto& p : loesung["punkte"]) {
    const double x = p["x"].get<double>();
    // /drehteil takes diameters. In diameter mode x is sent as is; otherwise it is doubled and
    // rounded to 4 places, so x = 9.25 becomes 18.5.
    pairs.emplace_back("px", num::fmt_repr(dia ? x : num::round_to(x * 2, 4)));
    pairs.emplace_back("pz", num::fmt_repr(p["z"].get<double>()));
  }
  for (const auto& e : loesung["ecken"]) {
    // A radius corner carries "r" and a chamfer carries "b"; whichever is present becomes cv.
    if (e.is_object()) {
      const bool radius = e.contains("r");
      pairs.emplace_back("ck", e["art"].get<std::string>());
      pairs.emplace_back("cv", num::fmt_repr(e[radius ? "r" : "b"].get<double>()));
    } else {
      // Points without a corner still push empty ck and cv, so those lists stay aligned with px
      // and pz.
      pairs.emplace_back("ck", "");
      pairs.emplace_back("cv", "");
    }
  }
  return "/drehteil?" + http::encode_query(pairs);
}

KonturPage solve_kontur(const std::vector<KonturRow>& rows, bool dia, bool drawing_angles) {
  KonturPage page;
  // Only coordinate and segment cells count here; a row holding nothing but a corner does not
  // start a solve.
  const bool any = std::any_of(rows.begin(), rows.end(), [](const KonturRow& r) {
    return !r.x.empty() || !r.z.empty() || !r.w.empty() || !r.l.empty();
  });
  if (!any) return page;
  try {
    std::vector<konturzug::Punkt> punkte;
    std::vector<konturzug::Strecke> strecken;
    std::vector<std::optional<konturzug::Ecke>> ecken;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      punkte.push_back({num_of(rows[i].x), num_of(rows[i].z)});
      if (i > 0) strecken.push_back({num_of(rows[i].w), num_of(rows[i].l)});
      ecken.push_back(corner_of(rows[i]));
    }
    // Drops empty trailing rows but keeps at least two points. Example: the six default rows with
    // three filled are cut to three. Points, segments and corners are popped together, so there is
    // always one segment fewer than points.
    while (punkte.size() > 2 && !punkte.back().x && !punkte.back().z && !strecken.back().winkel &&
           !strecken.back().laenge && !ecken.back()) {
      punkte.pop_back();
      strecken.pop_back();
      ecken.pop_back();
    }
    // Angles in drawing convention are converted before solving, both segment angles and chamfer
    // angles.
    if (drawing_angles) {
      for (auto& s : strecken)
        if (s.winkel) s.winkel = drawing_angle(*s.winkel);
      for (auto& e : ecken)
        if (e && e->winkel) e->winkel = drawing_angle(*e->winkel);
    }
    // solve and svg may throw; the catch below turns the exception into the page's error text.
    Result loesung = konturzug::solve(punkte, strecken, ecken, dia);
    page.svg = konturzug::svg(loesung);
    // The link is offered only for a contour the solver marked as solved.
    if (loesung["geloest"].get<bool>()) page.drehteil_url = drehteil_link(loesung, dia);
    page.result = std::move(loesung);
  } catch (const std::exception& e) {
    page.error = e.what();
  }
  return page;
}

http::Response kontur_page(http::Request& req) {
  // Any value other than "dia" or "zeichnung" selects the other mode in each of the two
  // comparisons below.
  const std::string xmode = req.query.get_or("xmode", "dia");
  const std::string wmode = req.query.get_or("wmode", "richtung");
  const std::vector<KonturRow> rows = kontur_rows(req.query);
  const KonturPage page = solve_kontur(rows, xmode == "dia", wmode == "zeichnung");
  tmpl::List form_rows;
  for (const KonturRow& r : rows) {
    form_rows.push_back(
        tmpl::Map{{"x", r.x}, {"z", r.z}, {"w", r.w}, {"l", r.l}, {"ecke", r.ecke}, {"mass", r.mass}});
  }
  // Any entry is worked with; a sent form without one is asked for the point it starts from.
  const bool empty = !page.result && !page.error && form_sent(req);
  return render_page(req, "calc/kontur.html", "/kontur",
                     tmpl::Map{{"result", page.result ? Value::from_json(*page.result) : Value::none()},
                               {"error", opt_text(page.error)},
                               {"missing", empty ? Value(tmpl::List{"X P1", "Z P1"})
                                                 : Value::none()},
                               {"svg_markup", page.svg && !page.svg->empty() ? Value(tmpl::Markup{*page.svg})
                                                                               : Value::none()},
                               {"xmode", xmode},
                               {"wmode", wmode},
                               {"rows", Value(static_cast<long long>(rows.size()))},
                               {"form_rows", Value(std::move(form_rows))},
                               {"drehteil_url", opt_text(page.drehteil_url)}});
}

// ---------------------------------------------------------------------------------------------
// /drehteil

struct DemoPoint {
  // Stored as text, just as a query would deliver them.
  const char* px;
  const char* pz;
  const char* ck;
  const char* cv;
};
// Ø18 to Z−20 with R2 in the corner, chamfer 1 on the Ø30 edge, Ø30 to Z−42 with R1.5, shoulder to Ø40.
constexpr DemoPoint DREHTEIL_DEMO[] = {
    {"18", "0", "", ""}, {"18", "-20", "radius", "2"}, {"30", "-20", "fase", "1"}, {"30", "-42", "radius", "1.5"},
    {"40", "-42", "", ""}};
// The blank (42 and 50) for the demo turned part.
constexpr const char* DREHTEIL_DEMO_D0 = "42";
constexpr const char* DREHTEIL_DEMO_L0 = "50";

// The scalar keys of the turned-part form in echo order, with their defaults.
struct FormKey {
  // A form key together with the text used when the query lacks it.
  const char* key;
  const char* fallback;
};
// No fallback text: an empty d0 makes turn_part return nothing, and an empty l0 is derived from
// the contour.
constexpr FormKey TURN_HEAD[] = {{"d0", ""}, {"l0", ""}};
// These texts are echoed in the form; turn_part applies its own defaults again when a field is
// empty or 0.
constexpr FormKey TURN_CUTTING[] = {{"ap", "2"},    {"aufx", "0.4"}, {"aufz", "0.1"},   {"fr", "0.3"},
                                    {"ff", "0.12"}, {"vc", "220"},   {"nmax", "3500"}, {"dialect", "fanuc"}};
// Optional operations and the material, all defaulting to empty.
constexpr const char* TURN_EXTRA[] = {"material", "gz", "gb", "gd", "gtw", "td", "tp", "tl", "bd", "bt"};

// The turned-part form in echo order; after turn_form, the four point lists have equal length.
struct TurnForm {
  http::Pairs scalars;
  std::vector<std::string> px, pz, ck, cv;

  // Returns "" for a key that was never pushed.
  const std::string& operator[](std::string_view key) const { return value_of(scalars, key); }
};

TurnForm turn_form(const http::Params& q) {
  TurnForm f;
  // The demo replaces the blank, the points and the cutting values but keeps the chosen dialect;
  // the extra keys are still read from the query.
  if (!q.get_or("demo", "").empty()) {
    f.scalars = {{"d0", DREHTEIL_DEMO_D0}, {"l0", DREHTEIL_DEMO_L0}};
    for (const DemoPoint& p : DREHTEIL_DEMO) {
      f.px.emplace_back(p.px);
      f.pz.emplace_back(p.pz);
      f.ck.emplace_back(p.ck);
      f.cv.emplace_back(p.cv);
    }
    for (const FormKey& k : TURN_CUTTING)
      f.scalars.emplace_back(k.key, std::string_view(k.key) == "dialect" ? q.get_or("dialect", "fanuc") : k.fallback);
  } else {
    // TURN_HEAD is pushed before TURN_CUTTING, so the echo order matches turn_form_value's
    // insertion of the point lists after l0.
    for (const FormKey& k : TURN_HEAD) f.scalars.emplace_back(k.key, q.get_or(k.key, k.fallback));
    f.px = q.all("px");
    f.pz = q.all("pz");
    f.ck = q.all("ck");
    f.cv = q.all("cv");
    for (const FormKey& k : TURN_CUTTING) f.scalars.emplace_back(k.key, q.get_or(k.key, k.fallback));
  }
  for (const char* k : TURN_EXTRA) f.scalars.emplace_back(k, q.get_or(k, ""));
  // At least three rows. Example: 5 px, 4 pz and 2 ck entries pad all four lists to 5, so ck[i]
  // and cv[i] exist for any px index read later.
  const std::size_t rows = std::max({f.px.size(), f.pz.size(), std::size_t{3}});
  for (auto* list : {&f.px, &f.pz, &f.ck, &f.cv}) list->resize(rows);
  return f;
}

// The point lists are inserted right after l0, so the map's order follows the form's layout.
tmpl::Map turn_form_value(const TurnForm& f) {
  tmpl::Map m;
  for (const auto& [k, v] : f.scalars) {
    m.push(k, v);
    if (k == "l0") {
      m.push("px", text_list(f.px));
      m.push("pz", text_list(f.pz));
      m.push("ck", text_list(f.ck));
      m.push("cv", text_list(f.cv));
    }
  }
  return m;
}

/// `_drehteil_hint`: the guide-value sentence of a known material, else none.
std::optional<std::string> drehteil_hint(const std::string& material) {
  // None when the suggestion names no material, as happens when none was chosen.
  const postproc::CuttingSuggestion s = postproc::suggest_cutting(material_or_none(material));
  if (!s.name) return std::nullopt;
  return *s.name + ": vc " + std::to_string(s.vc) + " m/min (HM), kc " + (s.kc ? std::to_string(*s.kc) : "") +
         " N/mm² — Vorschub-Richtwerte [mm/U]: Schruppen " + plain(s.rough) + ", Schlichten " + plain(s.finish) +
         ", Stechen " + plain(s.groove) + ", Bohren " + plain(s.drill) +
         ". Leere Felder nutzen diese Werte automatisch.";
}

// Where the thread starts and why: the posts move it out by the run-in its speed needs.
std::string thread_start_note(const postproc::ThreadOp& t) {
  // The start point, together with the speed, produces the note about the thread's run-in.
  return postproc::thread_start_note(postproc::thread_start(t), t.rpm);
}

// code is set only when rendering succeeded, error only on an exception, and neither when the
// inputs were too few.
struct TurnOutcome {
  std::optional<std::string> code, error, svg, hint;
  std::vector<std::string> warnings;
  std::optional<Result> sim;
};

// What a turned part that gave nothing lacks: the blank's diameter and, up to the two points a
// contour needs, the coordinates of the first rows not complete.
Value turn_missing(const TurnForm& f) {
  tmpl::List out;
  if (!given(num_of(f["d0"]))) out.emplace_back("Rohteil-Ø d0 [mm]");
  const auto complete = [&](std::size_t i) { return num_of(f.px[i]) && num_of(f.pz[i]); };
  std::size_t points = 0;
  for (std::size_t i = 0; i < f.px.size(); ++i) points += complete(i) ? 1 : 0;
  for (std::size_t i = 0; i < f.px.size() && points < 2; ++i) {
    if (complete(i)) continue;
    const std::string n = std::to_string(i + 1);
    if (!num_of(f.px[i])) out.emplace_back("X P" + n);
    if (!num_of(f.pz[i])) out.emplace_back("Z P" + n);
    ++points;
  }
  return out.empty() ? Value::none() : Value(std::move(out));
}

TurnOutcome turn_part(const TurnForm& f) {
  TurnOutcome out;
  out.hint = drehteil_hint(f["material"]);
  std::vector<std::pair<double, double>> points;
  std::vector<std::optional<drehkontur::Corner>> corners;
  // A row without both coordinates is skipped together with its corner, so corners stays parallel
  // to points.
  for (std::size_t i = 0; i < f.px.size(); ++i) {
    const Opt x = num_of(f.px[i]), z = num_of(f.pz[i]);
    if (!x || !z) continue;
    points.emplace_back(*x, *z);
    const Opt v = num_of(f.cv[i]);
    if ((f.ck[i] == "fase" || f.ck[i] == "radius") && given(v)) {
      corners.push_back(drehkontur::Corner{f.ck[i], *v});
    } else {
      corners.push_back(std::nullopt);
    }
  }
  const Opt d0 = num_of(f["d0"]);
  // Too few points or no blank diameter yields an outcome with only the hint; the caller reads
  // that as a request for input.
  if (points.size() < 2 || !given(d0)) return out;
  try {
    drehkontur::Contour contour = drehkontur::build_contour(points, corners);
    out.warnings = contour.warnings;
    double l0 = 0;
    // Without l0 the blank reaches 3 past the deepest Z. Example: points at Z0, Z−20 and Z−42 give
    // l0 = 45.
    if (const Opt typed = num_of(f["l0"]); given(typed)) {
      l0 = *typed;
    } else {
      double z_min = points.front().second;
      for (const auto& p : points) z_min = std::min(z_min, p.second);
      l0 = std::fabs(z_min) + 3;
    }
    // The drawing is set before any check can throw, so an error page still shows the contour.
    out.svg = drehkontur::svg(contour.segments, *d0, l0);

    const double ap = or_default(num_of(f["ap"]), 2.0);
    const double aufx = or_default(num_of(f["aufx"]), 0.4);
    const double aufz = or_default(num_of(f["aufz"]), 0.1);
    const postproc::CuttingSuggestion sugg = postproc::suggest_cutting(material_or_none(f["material"]));
    // An empty or 0 field falls back to the material's suggested value.
    const double vc = or_default(num_of(f["vc"]), sugg.vc);
    const double n_max = or_default(num_of(f["nmax"]), 3500);
    const double f_rough = or_default(num_of(f["fr"]), sugg.rough);
    const double f_finish = or_default(num_of(f["ff"]), sugg.finish);
    require_positive_cutting({vc, n_max, f_rough, f_finish});
    // A negative allowance flips the side G71 leaves it on: the cycle would cut into the part.
    if (aufx < 0 || aufz < 0) throw ValueError("Aufmaß darf nicht negativ sein.");
    // The roughing model steps by ap: built before the job, so that ap ≤ 0 and a pass count past
    // its limit are refused before any program is written.
    Result sim = drehkontur::sim_model(contour.segments, *d0, l0, ap, aufx, aufz);

    postproc::LatheJob job;
    job.d0 = *d0;
    job.segments = contour.segments;
    // The contour operation is always first; the groove, thread and drill operations follow only
    // when their fields are filled.
    job.ops.emplace_back(postproc::ContourOp{ap, aufx, aufz, f_rough, f_finish, vc, n_max});
    const Opt gz = num_of(f["gz"]), gb = num_of(f["gb"]), gd = num_of(f["gd"]);
    // gz may be 0, since only presence is tested, but width and bottom diameter must be nonzero.
    if (gz && given(gb) && given(gd)) {
      // A bottom below the axis would send the grooving tool through the centre.
      if (*gb < 0 || *gd < 0) throw ValueError("Einstich: Breite und Grund-Ø müssen > 0 sein.");
      job.ops.emplace_back(
          postproc::GrooveOp{*gz, *gb, *gd, sugg.groove, vc, or_default(num_of(f["gtw"]), 3.0)});
    }
    const Opt td = num_of(f["td"]), tp = num_of(f["tp"]), tl = num_of(f["tl"]);
    if (given(td) && given(tp) && given(tl)) {
      if (*td < 0 || *tp < 0 || *tl < 0) throw ValueError("Gewinde: Nenn-Ø, Steigung und Länge müssen > 0 sein.");
      // Speed from vc at the nominal diameter, capped at n_max. Example: vc 220 and Ø20 give
      // 220000/(π·20) ≈ 3501 rpm, so the cap of 3500 applies.
      const double rpm = std::min(n_max, vc * 1000 / (std::numbers::pi * *td));
      job.ops.emplace_back(postproc::ThreadOp{*td, *tp, *tl, rpm, 200, 50});
    }
    const Opt bd = num_of(f["bd"]), bt = num_of(f["bt"]);
    if (given(bd) && given(bt)) {
      if (*bt < 0) throw ValueError("Bohrtiefe muss > 0 sein.");
      // The drill's surface speed is 40 % of vc but at least 40. Example: vc 220 gives 88.
      job.ops.emplace_back(postproc::DrillOp{*bd, *bt, sugg.drill, std::max(0.4 * vc, 40.0), n_max});
    }
    // The dialect text picks the post; whatever render throws becomes the outcome's error.
    out.code = postproc::render(f["dialect"], job);
    for (const auto& op : job.ops) {
      // Each thread operation adds its start note to the warnings.
      if (const auto* t = std::get_if<postproc::ThreadOp>(&op)) out.warnings.push_back(thread_start_note(*t));
    }
    if (job.ops.size() > 1) out.warnings.emplace_back(SIM_ONLY_CONTOUR);
    // sim is kept only after the program was written, so an error answer carries no simulation.
    out.sim = std::move(sim);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

http::Response drehteil_page(http::Request& req) {
  const TurnForm form = turn_form(req.query);
  TurnOutcome out = turn_part(form);
  // format=json sends the same outcome as JSON, with null for each absent part.
  if (req.query.get_or("format", "") == "json") {
    return http::Response::json({{"svg", json_text(out.svg)},
                                 {"code", json_text(out.code)},
                                 {"error", json_text(out.error)},
                                 {"warnings", out.warnings},
                                 {"sim", out.sim ? *out.sim : nlohmann::ordered_json(nullptr)},
                                 {"hint", json_text(out.hint)}});
  }
  // The template gets the outcome, the form echo, the material groups and the hint.
  return render_page(
      req, "calc/drehteil.html", "/drehteil",
      tmpl::Map{{"code", opt_text(out.code)},
                {"error", opt_text(out.error)},
                {"missing", !out.code && !out.error && form_sent(req) ? turn_missing(form) : Value::none()},
                {"svg_markup", out.svg && !out.svg->empty() ? Value(tmpl::Markup{*out.svg}) : Value::none()},
                {"warnings", text_list(out.warnings)},
                {"form", turn_form_value(form)},
                {"groups", material_groups()},
                {"hint", opt_text(out.hint)},
                {"sim_json", out.sim ? Value(tmpl::script_safe_json(*out.sim)) : Value::none()}});
}

// The upload body is read as text after its UTF-8 is repaired; it answers the parsed contour or an
// error, both with status 200.
http::Response drehteil_dxf(http::Request& req) {
  try {
    return upload_answer(req, dxf_read::contour_from_dxf(text::repair_utf8(req.body)));
  } catch (const ValueError& e) {
    // A ValueError's own message reaches the user; any other failure gets the generic message.
    return upload_error(req, e.what());
  } catch (const std::exception&) {
    return upload_error(req, DXF_UNREADABLE);
  }
}

// ---------------------------------------------------------------------------------------------
// /fraesteil

constexpr const char* FRAESTEIL_FIELDS[] = {
    "dialect", "material", "vc",   "fz",   "teeth", "finish", "fa_auf", "fa_d", "fa_ap", "rp_x",   "rp_y",
    "rp_l",    "rp_b",     "rp_t", "rp_d", "rp_ap", "ip_x",   "ip_y",   "ip_l", "ip_b",  "cp_x",   "cp_y",
    "cp_d",    "cp_t",     "cp_w", "cp_ap", "lk_x", "lk_y",   "lk_d",   "lk_n", "lk_start", "lk_bd", "lk_t"};

// Applied after the query is read, so on a demo request these keys override typed values while the
// others keep theirs.
constexpr std::pair<const char*, const char*> FRAESTEIL_DEMO[] = {
    {"fa_auf", "1"}, {"fa_d", "50"}, {"fa_ap", "1"}, {"rp_x", "0"},  {"rp_y", "0"},     {"rp_l", "60"},
    {"rp_b", "40"},  {"rp_t", "8"},  {"rp_d", "10"}, {"rp_ap", "3"}, {"lk_x", "0"},     {"lk_y", "0"},
    {"lk_d", "80"},  {"lk_n", "6"},  {"lk_start", "0"}, {"lk_bd", "6.8"}, {"lk_t", "15"}};

// The milled-part form as key/text pairs in FRAESTEIL_FIELDS order.
struct MillForm {
  http::Pairs fields;
  const std::string& operator[](std::string_view key) const { return value_of(fields, key); }
  // Empty when the field is absent or unreadable; a typed 0 is still a value here.
  Opt num(std::string_view key) const { return num_of((*this)[key]); }
};

MillForm mill_form(const http::Params& q) {
  MillForm f;
  for (const char* k : FRAESTEIL_FIELDS) f.fields.emplace_back(k, q.get_or(k, ""));
  // fields[0] is "dialect", the first key of FRAESTEIL_FIELDS; an empty one becomes fanuc.
  if (f.fields[0].second.empty()) f.fields[0].second = "fanuc";
  if (!q.get_or("demo", "").empty()) {
    for (const auto& [key, value] : FRAESTEIL_DEMO) {
      for (auto& [k, v] : f.fields)
        if (k == key) v = value;
    }
  }
  return f;
}

// Tooth feed without an input: 0.08 mm per tooth for the neutral rough feed of 0.3 mm/rev.
double default_fz(const postproc::CuttingSuggestion& s) { return num::round_to(0.08 * s.rough / 0.3, 3); }

// True when every key reads as a number; 0 passes here, unlike with given.
bool all_numbers(const MillForm& f, std::initializer_list<const char*> keys) {
  return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return f.num(k).has_value(); });
}

// The operations a milled part is made of and the inputs each cannot do without, as
// `mill_part` reads them (the others have defaults); the form repeats labels, so each is named
// with its section.
struct MillOperation {
  // The section name, shown beside each label and in the list of operations.
  std::string_view section;
  std::vector<Needed> inputs;
};

// Built once; an input flagged Needed::number is checked with that rule, the others with the
// default rule.
const std::vector<MillOperation>& mill_operations() {
  static const std::vector<MillOperation> ops = {
      {"Planfräsen", {{"fa_auf", "Planaufmaß [mm]"}, {"fa_d", "Fräser-Ø [mm]"}}},
      {"Rechtecktasche",
       {{"rp_x", "Mitte X", Needed::number},
        {"rp_y", "Mitte Y", Needed::number},
        {"rp_l", "Länge X", Needed::number},
        {"rp_b", "Breite Y", Needed::number},
        {"rp_t", "Tiefe"},
        {"rp_d", "Fräser-Ø"}}},
      {"Kreistasche",
       {{"cp_x", "Mitte X", Needed::number},
        {"cp_y", "Mitte Y", Needed::number},
        {"cp_d", "Taschen-Ø", Needed::number},
        {"cp_t", "Tiefe"},
        {"cp_w", "Fräser-Ø"}}},
      {"Lochkreis",
       {{"lk_x", "Mitte X", Needed::number},
        {"lk_y", "Mitte Y", Needed::number},
        {"lk_d", "Lochkreis-Ø", Needed::number},
        {"lk_n", "Anzahl Bohrungen"},
        {"lk_bd", "Bohrer-Ø"},
        {"lk_t", "Bohrtiefe", Needed::number}}},
  };
  return ops;
}

// What a milled part that gave nothing lacks: the inputs of the operations begun, or, with none
// begun, one of the operations.
Value mill_missing(const MillForm& f) {
  tmpl::List out;
  tmpl::List any_operation;
  for (const MillOperation& op : mill_operations()) {
    any_operation.emplace_back(op.section);
    const bool begun = std::any_of(op.inputs.begin(), op.inputs.end(),
                                   [&](const Needed& n) { return !absent(&f[n.name], Needed::text); });
    if (!begun) continue;
    for (const Needed& n : op.inputs)
      if (absent(&f[n.name], n.rule)) out.emplace_back(tmpl::List{n.label, op.section});
  }
  // Nothing listed, which also happens when the begun operations are complete, gives one entry
  // naming all four operations as choices.
  if (out.empty()) out.emplace_back(tmpl::Map{{"of", "einer von"}, {"labels", Value(std::move(any_operation))}});
  return Value(std::move(out));
}

// vc and fz are the values actually used, echoed even on an error.
struct MillOutcome {
  std::optional<std::string> code, error, hint;
  std::vector<std::string> warnings;
  double vc = 0, fz = 0;
};

MillOutcome mill_part(const MillForm& f) {
  MillOutcome out;
  out.hint = drehteil_hint(f["material"]);
  const postproc::CuttingSuggestion sugg = postproc::suggest_cutting(material_or_none(f["material"]));
  // Worked out before the try, so the page can show them even when a later step throws.
  out.vc = or_default(f.num("vc"), sugg.vc);
  out.fz = or_default(f.num("fz"), default_fz(sugg));
  const double vc = out.vc, fz = out.fz;
  const double finish = or_default(f.num("finish"), 0.0);
  try {
    const Opt teeth_in = f.num("teeth");
    // The tooth count is truncated, so 2.7 becomes 2; without an entry it is 3.
    const double teeth = given(teeth_in) ? static_cast<double>(num::trunc_int(*teeth_in)) : 3.0;
    std::vector<postproc::Operation> ops;
    // The positive check runs only inside operations that are filled in, so an empty form never
    // trips it.
    const auto cutting = [&](double d) {
      require_positive_cutting({vc, fz, teeth});
      return millpath::feeds(d, vc, fz, teeth);
    };

    // Facing takes its stock size from the pocket's length and width, and assumes 100×100 mm with
    // a warning when either is missing.
    if (given(f.num("fa_auf")) && given(f.num("fa_d"))) {
      const Opt rp_l = f.num("rp_l"), rp_b = f.num("rp_b");
      if (!given(rp_l) || !given(rp_b))
        out.warnings.emplace_back("Planfräsen: Rohteilmaß aus der Rechtecktasche nicht gesetzt — 100×100 mm angenommen.");
      const double d = *f.num("fa_d"), allowance = *f.num("fa_auf"), ap = or_default(f.num("fa_ap"), 1.0);
      const auto [s, feed] = cutting(d);
      require_layers(allowance, ap);
      ops.emplace_back(millpath::face(or_default(rp_l, 100.0), or_default(rp_b, 100.0), allowance, d, ap,
                                      static_cast<double>(s), feed));
    }

    // The centre may be 0, since all_numbers accepts it, but depth and tool diameter must be
    // nonzero.
    if (all_numbers(f, {"rp_x", "rp_y", "rp_l", "rp_b", "rp_t", "rp_d"}) && given(f.num("rp_t")) &&
        given(f.num("rp_d"))) {
      const double cx = *f.num("rp_x"), cy = *f.num("rp_y"), len = *f.num("rp_l"), wid = *f.num("rp_b"),
                   depth = *f.num("rp_t"), d = *f.num("rp_d"), ap = or_default(f.num("rp_ap"), 3.0);
      const auto [s, feed] = cutting(d);
      require_layers(depth, ap);
      const Opt ip_l = f.num("ip_l"), ip_b = f.num("ip_b");
      // With both island sizes given, the island is cut out of the pocket; its centre defaults to
      // the pocket's.
      if (given(ip_l) && given(ip_b)) {
        ops.emplace_back(millpath::rect_pocket_island(cx, cy, len, wid, depth, or_default(f.num("ip_x"), cx),
                                                      or_default(f.num("ip_y"), cy), *ip_l, *ip_b, d, ap,
                                                      static_cast<double>(s), feed, 0.6, finish));
      } else {
        ops.emplace_back(
            millpath::rect_pocket(cx, cy, len, wid, depth, d, ap, static_cast<double>(s), feed, 0.6, finish));
      }
    }

    if (all_numbers(f, {"cp_x", "cp_y", "cp_d", "cp_t", "cp_w"}) && given(f.num("cp_t")) && given(f.num("cp_w"))) {
      const double d = *f.num("cp_w"), depth = *f.num("cp_t"), ap = or_default(f.num("cp_ap"), 3.0);
      const auto [s, feed] = cutting(d);
      require_layers(depth, ap);
      ops.emplace_back(millpath::circ_pocket(*f.num("cp_x"), *f.num("cp_y"), *f.num("cp_d"), depth, d, ap,
                                             static_cast<double>(s), feed, 0.6, finish));
    }

    // The count and drill diameter must be nonzero; the centre and depth need only be readable.
    if (all_numbers(f, {"lk_x", "lk_y", "lk_d", "lk_n", "lk_bd", "lk_t"}) && given(f.num("lk_n")) &&
        given(f.num("lk_bd"))) {
      const double bd = *f.num("lk_bd");
      // Only vc enters the drilling speed, so fz and the tooth count are not checked here.
      require_positive_cutting({vc});
      // π as 3.14159 here, as the drilling speed has always been written.
      const std::int64_t speed = num::trunc_int(std::min(0.4 * vc, 120.0) * 1000 / (3.14159 * bd));
      // Feed per minute = the material's drill feed per rev × speed, rounded to one place.
      const double feed = num::round_to(sugg.drill * static_cast<double>(speed), 1);
      ops.emplace_back(millpath::bolt_circle(*f.num("lk_x"), *f.num("lk_y"), *f.num("lk_d"),
                                             num::trunc_int(*f.num("lk_n")), or_default(f.num("lk_start"), 0.0), bd,
                                             *f.num("lk_t"), static_cast<double>(speed), feed));
    }

    // With no operation, neither code nor warnings are produced; that is what makes the page ask
    // for input.
    if (!ops.empty()) {
      out.code = postproc::render_mill(f["dialect"], postproc::MillJob{ops});
      for (const auto& op : ops) {
        // A path operation's note, when it has one, becomes a warning.
        if (const auto* p = std::get_if<postproc::MillPathOp>(&op); p && p->note) out.warnings.push_back(*p->note);
      }
      out.warnings.emplace_back(MILL_CHECK);
    }
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

http::Response fraesteil_page(http::Request& req) {
  const MillForm form = mill_form(req.query);
  MillOutcome out = mill_part(form);
  Value partial = Value::none(), download = Value::none(), whole_bytes = Value::none();
  // A larger program goes out whole as a download: a page of many megabytes holds up the
  // connection that carries it. Its size goes along, so the page's tools can refuse it unfetched.
  if (out.code && out.code->size() > PROGRAM_BOX_BYTES) {
    const std::string_view shown = nc_text::head_lines(*out.code, PROGRAM_BOX_BYTES);
    partial = Value(shortened_note(shown, *out.code, "das ganze Programm lädt der Link darunter."));
    download = Value("/fraesteil.nc" + (req.raw_query.empty() ? std::string() : "?" + req.raw_query));
    whole_bytes = Value(static_cast<std::int64_t>(out.code->size()));
    out.code = std::string(shown);
  }
  tmpl::Map form_value;
  // The echo keeps the order of FRAESTEIL_FIELDS.
  for (const auto& [k, v] : form.fields) form_value.push(k, v);
  return render_page(req, "calc/fraesteil.html", "/fraesteil",
                     tmpl::Map{{"code", opt_text(out.code)},
                               {"code_partial", partial},
                               {"download", download},
                               {"whole_bytes", whole_bytes},
                               {"error", opt_text(out.error)},
                               {"missing", !out.code && !out.error && form_sent(req) ? mill_missing(form)
                                                                                      : Value::none()},
                               {"warnings", text_list(out.warnings)},
                               {"form", Value(std::move(form_value))},
                               {"groups", material_groups()},
                               {"hint", opt_text(out.hint)},
                               {"vc_used", num::fmt_g(out.vc)},
                               {"fz_used", num::fmt_g(out.fz)},
                               {"tools_api_base", api_base()}});
}

// The whole program of the page, as a file.
http::Response fraesteil_nc(http::Request& req) {
  // Recomputes from the query; without code it answers 400 with the error, or with a generic text
  // when inputs are simply missing.
  const MillOutcome out = mill_part(mill_form(req.query));
  if (!out.code) {
    return http::Response::text(out.error.value_or("Es fehlen Eingaben für das Programm."), "text/plain; charset=utf-8", 400);
  }
  http::Response res = http::Response::text(*out.code, "text/plain; charset=utf-8");
  res.headers.set("content-disposition", "attachment; filename=\"fraesteil.nc\"");
  return res;
}

// ---------------------------------------------------------------------------------------------
// /fraes3d

http::Response fraes3d_page(http::Request& req) {
  // Only the form: the work happens in the POST to /fraes3d/generate.
  return render_page(req, "calc/fraes3d.html", "/fraes3d", tmpl::Map{{"groups", material_groups()}});
}

nlohmann::ordered_json toolpaths_3d(const http::Request& req) {
  const http::Params& q = req.query;
  // Empty when the key is absent or unreadable.
  const auto number = [&](const char* key) { return read_float(q.get(key)); };
  std::string dialect = q.get_or("dialect", "");
  if (dialect.empty()) dialect = "fanuc";
  const postproc::CuttingSuggestion sugg = postproc::suggest_cutting(material_or_none(q.get_or("material", "")));
  const double vc = or_default(number("vc"), sugg.vc);
  const double fz = or_default(number("fz"), default_fz(sugg));
  const Opt teeth_in = number("teeth");
  // Two teeth by default here, against three on the 2D page; the tool diameter fd defaults to 6.
  const double teeth = given(teeth_in) ? static_cast<double>(num::trunc_int(*teeth_in)) : 2.0;
  const double fd = or_default(number("fd"), 6.0);
  const Opt rd = number("rd"), rap = number("rap");
  const double allowance = or_default(number("allow"), 0.3);
  // Checked before the STL is read, so bad cutting values are refused without parsing the model.
  require_positive_cutting({vc, fz, teeth});

  // The body is the STL itself; a parse failure throws and is answered by the caller.
  std::vector<cam3d::Triangle> tris = cam3d::read_stl(req.body);
  const std::size_t tri_count = tris.size();
  // The grid step comes from the model, the finishing diameter and an optional stepover.
  const double step = cam3d::auto_step(tris, fd, number("stepover"));
  std::vector<postproc::Operation> ops;
  // Roughing needs both its tool diameter and its step depth to be nonzero.
  const bool roughing = given(rd) && given(rap);
  std::string grid, extent;
  {
    // The map keeps the triangles for its drops; both go before the program is written.
    const cam3d::Heightmap hm(std::move(tris), step);
    if (roughing) {
      const auto [s, f] = millpath::feeds(*rd, vc, fz, teeth);
      // Layers are counted over the model's full height range.
      require_layers(hm.z_max - hm.z_min, *rap);
      for (auto& level : cam3d::rough_paths(hm, *rd, *rap, allowance, static_cast<double>(s), f))
        ops.emplace_back(std::move(level));
    }
    const auto [s, f] = millpath::feeds(fd, vc, fz, teeth);
    ops.emplace_back(cam3d::finish_path(hm, fd, static_cast<double>(s), f));
    grid = num::fmt_int(hm.nx) + "×" + num::fmt_int(hm.ny);
    extent = num::fmt_fixed(hm.x1 - hm.x0, 1) + " × " + num::fmt_fixed(hm.y1 - hm.y0, 1) + " × " +
             num::fmt_fixed(hm.z_max - hm.z_min, 1) + " mm";
  }
  std::string code = postproc::render_mill(dialect, postproc::MillJob{std::move(ops)});

  // Scallop height h = step²/(8·r) with r = fd/2, in µm. Example: step 0.3 and fd 6 give 0.09/24
  // mm = 3.75 µm, rounded to one place.
  const double scallop = num::round_to(step * step / (8 * fd / 2) * 1000, 1);
  std::vector<std::string> warnings;
  if (!roughing) {
    warnings.emplace_back(
        "Ohne Schruppen fährt der Schlichtfräser die volle Tiefe — nur für weiche Werkstoffe oder vorgearbeitete "
        "Teile.");
  }
  warnings.push_back("Genauigkeit = Rasterweite " + num::fmt_g(step) +
                     " mm — senkrechte Wände werden um bis zu eine Rasterzelle weicher abgebildet.");
  warnings.push_back("Theoretische Rauheit (Scallop) beim Schlichten: ~" + num::fmt_g(scallop) + " µm.");
  warnings.emplace_back(
      "Nur Bearbeitung von oben (3 Achsen), keine Hinterschnitte. Nullpunkt: G54 = Modell-Mitte XY, Z0 = höchster "
      "Punkt.");
  warnings.emplace_back("Programm vor dem ersten Lauf im Einzelsatz einfahren — Einfahr-Protokoll beachten.");

  nlohmann::ordered_json stats;
  stats["tris"] = tri_count;
  stats["grid"] = std::move(grid);
  stats["step"] = step;
  // The newline count plus one, so a final newline counts as an empty last line.
  stats["lines"] = std::count(code.begin(), code.end(), '\n') + 1;
  stats["bbox"] = std::move(extent);
  nlohmann::ordered_json out;
  out["code"] = std::move(code);
  out["warnings"] = std::move(warnings);
  out["stats"] = std::move(stats);
  return out;
}

http::Response fraes3d_generate(http::Request& req) {
  // A job takes tens of megabytes for a moment and all cores: two at a time (more would only
  // share the cores). A third is refused at once rather than holding a handler thread while it
  // waits. The memory goes back to the system once the server is quiet, not here while others work.
  static std::counting_semaphore<> jobs(2);
  // try_acquire does not wait: a third request is refused at once with 503 and retry-after 5.
  if (!jobs.try_acquire()) {
    http::Response busy = upload_error(req, STL_BUSY, 503);
    busy.headers.set("retry-after", "5");
    return busy;
  }
  // The destructor returns the slot on every exit from here, whether by return or by exception.
  struct Slot {
    ~Slot() { jobs.release(); }
  } slot;
  try {
    return upload_answer(req, toolpaths_3d(req));
  } catch (const ValueError& e) {
    return upload_error(req, e.what());
  } catch (const std::exception&) {
    return upload_error(req, STL_UNREADABLE);
  }
}

}  // namespace

// Binds the part pages; each route's flags set its caching, heaviness and body limit.
void register_parts(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  // Contours, drawings, pockets and models grow with their input, and so do the programs made
  // from them: heavy. The 3D page itself is only its form.
  r.get("/kontur", kontur_page).cached().heavy(BY_TARGET);
  r.get("/drehteil", drehteil_page).cached().heavy(BY_TARGET);
  // The DXF upload is refused with 413 past DXF_UPLOAD_LIMIT; heavy without BY_TARGET, and not
  // cached.
  r.post("/drehteil/dxf", drehteil_dxf).body_limit(DXF_UPLOAD_LIMIT, too_large(DXF_TOO_LARGE)).heavy();
  r.get("/fraesteil", fraesteil_page).cached().heavy(BY_TARGET);
  // Heavy like the page but not cached: each download is computed anew from its query.
  r.get("/fraesteil.nc", fraesteil_nc).heavy(BY_TARGET);
  r.get("/fraes3d", fraes3d_page).cached();
  // The STL upload is refused past STL_UPLOAD_LIMIT before the handler and its semaphore are
  // reached.
  r.post("/fraes3d/generate", fraes3d_generate).body_limit(STL_UPLOAD_LIMIT, too_large(STL_TOO_LARGE)).heavy();
}

}  // namespace werkkalk::routes
