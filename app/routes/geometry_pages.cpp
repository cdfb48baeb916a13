/*
 * Request handlers for thirteen workshop calculator pages, plus their route table. Most handlers
 * keep one order. A CalcPage reads and echoes the query fields, and needs declares which fields
 * the missing-input hint names, as single fields and as groups of which a count must be present.
 * calculate then runs the solver under the page's guard, and render adds the page's own values.
 * /lochkreis instead reads through cycles_detail::Query and renders through render_hole_page.
 * drawing and solve_and_draw stop a failing picture from taking the result with it, and few_holes
 * judges a /lochkreis request from its query alone.
 */
#include "routes/geometry_pages.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/boring.hpp"
#include "calc/core/fits.hpp"
#include "calc/core/gauge.hpp"
#include "calc/core/geometry.hpp"
#include "calc/core/holes.hpp"
#include "calc/core/measure.hpp"
#include "calc/core/position.hpp"
#include "calc/core/spc.hpp"
#include "calc/core/thermal.hpp"
#include "calc/core/threads.hpp"
#include "calc/core/units.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/cycles_input.hpp"
#include "routes/pages.hpp"
#include "site/page_schema.hpp"
#include "unit_system.hpp"

namespace werkkalk::routes {

namespace {

using Num = std::optional<double>;
using tmpl::Value;
// Short names for the kinds a Needed field takes in the needs lists below.
constexpr auto NUMBER = Needed::number;
constexpr auto NONZERO = Needed::nonzero;
constexpr auto TEXT = Needed::text;

// An empty SVG text becomes none rather than empty markup.
Value markup(std::string svg) { return svg.empty() ? Value::none() : Value(tmpl::Markup{std::move(svg)}); }

// A drawing made outside the guard: the drawings take any finite input, but should one still
// fail, the page goes without it rather than failing.
Value drawing(const std::function<std::string()>& draw) {
  // Only std::exception is caught; a drawing that returns an empty text also yields none, through
  // markup.
  try {
    return markup(draw());
  } catch (const std::exception&) {
    return Value::none();
  }
}

// The page picture of a page with modes, in place of the common one.
Value hero(std::string_view path, std::string_view mode) {
  // hero_for gets the mode as well as the path, so each mode can have its own picture; the result
  // is none when there is no picture.
  const auto html = page_schema::hero_for(path, mode, static_folder());
  return html ? Value(tmpl::Markup{*html}) : Value::none();
}

// Counts values that are present at all, zero included, through pointers to the page's optionals.
// Example: a=3, b=0, with c and alpha absent, gives 2.
std::size_t count_present(std::initializer_list<const Num*> values) {
  std::size_t n = 0;
  for (const Num* v : values) n += v->has_value() ? 1 : 0;
  return n;
}

// Only given (non-zero) values reach the triangle page's solvers; zero counts as not typed.
Num if_given(const Num& v) { return given(v) ? v : std::nullopt; }

// ---- /kernloch, /draht -----------------------------------------------------------------------

http::Response kernloch(http::Request& req) {
  CalcPage page(req);
  const Num major = page.number("major");
  const Num pitch = page.number("pitch");
  const Num pct = page.number("pct", "75");
  page.needs({{"major", "Außen-Ø d (mm)", NONZERO}, {"pitch", "Steigung P (mm)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    // Diameter and pitch must both be given (non-zero); otherwise there is no result.
    if (!given(major) || !given(pitch)) return std::nullopt;
    // A zero or missing percentage uses threads::RECOMMENDED_CUTTING rather than 0.
    return threads::compute(*major, *pitch, given(pct) ? *pct : threads::RECOMMENDED_CUTTING);
  });
  // The thread table is built on the first request and shared by later ones.
  static const Value table = Value::from_json(threads::metric_table(false));
  return page.render("calc/kernloch.html", "/kernloch", {{"table", table}});
}

// The angle as the form shows it: cut toward zero, "0" rather than "-0".
std::string whole_text(double v) {
  // Example: 59.9 shows "59"; -0.4 truncates to -0, which compares equal to 0 and shows "0".
  const double t = std::trunc(v);
  return t == 0 ? "0" : num::fmt_fixed(t, 0);
}

http::Response draht(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "maß", false);
  const Num d2 = page.number("d2");
  const Num m = page.number("m");
  const Num pitch = page.number("pitch");
  const Num wire = page.number("wire");
  const Num read_angle = page.number("angle", "60");
  // A missing or zero angle means 60, both in the calculation and in the form.
  const double angle = given(read_angle) ? *read_angle : 60.0;
  // The form shows the angle cut to whole degrees while the calculation keeps the full value: 29.5
  // shows "29" but computes with 29.5.
  page.show("angle", whole_text(angle));
  // Mode "d2" works back from the measurement M, so it needs M; every other mode needs d₂.
  page.needs({mode == "d2" ? Needed{"m", "Maß über Drähte M (mm)", NONZERO} : Needed{"d2", "Flanken-Ø d₂ (mm)", NONZERO},
              {"pitch", "Steigung P (mm)", NONZERO},
              {"wire", "Draht-Ø (mm)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(pitch) || !given(wire)) return std::nullopt;
    // "maß" turns d₂ into the measurement over the wires, and "d2" turns M into d₂. Any other
    // mode, or a missing main value, gives no result.
    if (mode == "maß" && given(d2)) return threads::three_wire_measurement(*d2, *pitch, *wire, angle);
    if (mode == "d2" && given(m)) return threads::pitch_diameter_from_measurement(*m, *pitch, *wire, angle);
    return std::nullopt;
  });
  return page.render("calc/draht.html", "/draht", {{"mode", mode}});
}

// ---- /lochkreis ------------------------------------------------------------------------------

http::Response lochkreis(http::Request& req) {
  using cycles_detail::Query;
  const Query q(req);
  const std::string mode = q.text("mode", "circle");
  Value points = Value::none();
  Value svg_markup = Value::none();
  Value error = Value::none();
  // Pattern, points and drawing are built inside cycles_detail::guarded, which is handed `error`.
  // Without a pattern, points stay none and the page shows only its form.
  cycles_detail::guarded(error, [&] {
    const auto pattern = cycles_detail::hole_pattern(q);
    if (!pattern) return;
    points = Value::from_json(holes::to_result(pattern->points));
    if (mode == "grid") {
      svg_markup = markup(holes::grid_svg(pattern->points, *q.whole("nx"), *q.whole("ny"), *q.num("dx"), *q.num("dy")));
    } else {
      // Any mode other than "grid" draws a bolt circle; start is 0 when absent.
      svg_markup = markup(holes::bolt_circle_svg(pattern->points, *q.num("diameter"), 5.0, q.num_or("start", 0.0)));
    }
  });
  // x_origin and y_origin default to 0 in the form.
  const std::vector<cycles_detail::Field> fields = cycles_detail::hole_fields({{"x_origin", "0"}, {"y_origin", "0"}});
  const std::vector<std::string> unread = q.unread(fields);
  // The missing-input hint appears only when there are neither points nor an error, and it leaves
  // out the fields listed as unread.
  const Value missing = points.is_none() && error.is_none()
                            ? missing_inputs(req, cycles_detail::except_unread(cycles_detail::hole_pattern_needs(q), unread))
                            : Value::none();
  // The label picture does not depend on the input: "circle" gets the bolt circle labels, and any
  // other mode gets the grid's.
  const Value schema = drawing([&] { return mode == "circle" ? holes::bolt_circle_label_svg() : holes::grid_label_svg(); });
  const tmpl::Map form = q.form(fields);
  return cycles_detail::render_hole_page(req, unread, "calc/lochkreis.html", "/lochkreis",
                                         {{"points", points},
                                          {"error", error},
                                          {"missing", missing},
                                          {"mode", mode},
                                          {"svg_markup", svg_markup},
                                          {"schema_svg", schema},
                                          {"form", Value(form)}});
}

// The most holes a /lochkreis page draws on the cheap lane: a few hundred take a few milliseconds
// (bench_cheap_routes), 5,000 a hundred and more. Told from the query alone, before any work; a
// page without a pattern is its form.
constexpr std::int64_t FEW_HOLES = 300;
// The largest bolt circle diameter or grid pitch, in mm, drawn on the cheap lane: no hole pattern
// in a workshop comes near 100 m. Larger numbers are no pattern of ours, and the cost of what they
// make the page write is no longer bounded by the count of holes alone (a diameter of 1e300 once
// cost ten times a workshop's in number texts): the heavy pool.
constexpr double WORKSHOP_SIZE = 100'000.0;

// Decides the lane from the query alone, without building the pattern. An absent count counts as
// few, since such a page shows only its form, and absent sizes count as workshop-sized. Example: a
// 20 × 10 grid keeps each count within ±300 and makes 200 holes, so with dx and dy up to 100,000
// mm it stays cheap. A 20 × 20 grid makes 400 holes and goes heavy.
bool few_holes(const http::Request& req) {
  const cycles_detail::Query q(req);
  const auto few = [](std::optional<std::int64_t> n) { return !n || (*n >= -FEW_HOLES && *n <= FEW_HOLES); };
  const auto workshop_size = [&q](const char* name) {
    const auto v = q.num(name);
    return !v || std::fabs(*v) <= WORKSHOP_SIZE;
  };
  if (q.text("mode", "circle") == "grid") {
    const auto nx = q.whole("nx");
    const auto ny = q.whole("ny");
    // A grid that lacks either count stays on the cheap lane.
    if (!nx || !ny) return true;
    return few(nx) && few(ny) && *nx * *ny <= FEW_HOLES && workshop_size("dx") && workshop_size("dy");
  }
  // In every mode but grid, the hole count and the magnitude of the diameter decide.
  return few(q.whole("count")) && workshop_size("diameter");
}

// ---- /position, /endmass ---------------------------------------------------------------------

http::Response position_route(http::Request& req) {
  CalcPage page(req);
  const Num dx = page.number("dx");
  const Num dy = page.number("dy");
  const Num tol = page.number("tol");
  const Num actual = page.number("actual");
  const Num mmc = page.number("mmc");
  const std::string feature = page.option("feature", "internal");
  page.needs({{"dx", "Abweichung X (mm)", NUMBER}, {"dy", "Abweichung Y (mm)", NUMBER}, {"tol", "Positionstoleranz Ø (mm)", NUMBER}});
  page.calculate([&]() -> std::optional<Result> {
    // Deviations and tolerance only need to be present, so zero counts, unlike the given() checks
    // on other pages. actual and mmc pass on as optionals, and feature defaults to "internal".
    if (!dx || !dy || !tol) return std::nullopt;
    return position::evaluate(*dx, *dy, *tol, actual, mmc, feature);
  });
  return page.render("calc/position.html", "/position", {});
}

http::Response endmass(http::Request& req) {
  CalcPage page(req);
  // The gauge block sets are built once and also serve to check the chosen set.
  static const Value sets = Value::from_json(gauge::sets());
  const Num target = page.number("target");
  std::string set = page.option("set", "112", false);
  // An unknown set name falls back to "112", and the form shows the set actually used.
  if (!sets.map().find(set)) set = "112";
  page.show("set", set);
  Value svg_markup = Value::none();
  page.needs({{"target", "Zielmaß (mm)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(target)) return std::nullopt;
    Result r = gauge::stack(*target, set);
    // The stack picture is drawn inside the calculation with markup rather than drawing, so it is
    // made only when there is a result.
    svg_markup = markup(gauge::stack_svg(r));
    return r;
  });
  return page.render("calc/endmass.html", "/endmass", {{"svg_markup", svg_markup}, {"sets", sets}});
}

// ---- /geometrie, /dreieck --------------------------------------------------------------------

// Runs a solver and its drawing under the page's guard; a drawing that fails leaves the result.
void solve_and_draw(CalcPage& page, Value& svg_markup, const std::function<std::optional<Result>()>& solve,
                    const std::function<std::string(const Result&)>& draw) {
  // The picture is made only for a result, and through drawing, so a throwing draw leaves
  // svg_markup none while the result stands.
  page.calculate([&]() -> std::optional<Result> {
    std::optional<Result> r = solve();
    if (r) svg_markup = drawing([&] { return draw(*r); });
    return r;
  });
}

http::Response geometrie(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "triangle", false);
  const Num a = page.number("a"), b = page.number("b"), c = page.number("c");
  const Num alpha = page.number("alpha"), beta = page.number("beta"), gamma = page.number("gamma");
  const Num radius = page.number("radius"), chord = page.number("chord"), height = page.number("height");
  const Num angle = page.number("angle"), arc = page.number("arc"), tangent = page.number("tangent");
  // n is read as a whole number, with a default of 6 in the form.
  const auto n = page.whole("n", "6");
  const Num sw = page.number("sw"), side = page.number("side"), corners = page.number("corners");
  Value svg_markup = Value::none();
  // A present value counts, 0 included: the solver then names the bad value. One value too
  // many is not missing anything; the page's note asks for exactly as many as the mode takes.
  const Needed side_a{"a", "Seite a", NUMBER}, side_b{"b", "Seite b", NUMBER}, side_c{"c", "Seite c", NUMBER};
  const Needed angle_alpha{"alpha", "Winkel α (°)", NUMBER};
  // Each needs group pairs a count with its fields; here it is two of a, b, c and α.
  if (mode == "triangle") page.needs({}, {{2, {side_a, side_b, side_c, angle_alpha}}});
  if (mode == "general")
    page.needs({}, {{3,
                     {side_a, side_b, side_c, angle_alpha, {"beta", "Winkel β (°)", NUMBER},
                      {"gamma", "Winkel γ (°)", NUMBER}}}});
  if (mode == "segment")
    page.needs({}, {{2,
                     {{"radius", "Radius R", NUMBER},
                      {"chord", "Sehne c", NUMBER},
                      {"height", "Pfeilhöhe h", NUMBER},
                      {"angle", "Mittelpunktswinkel θ (°)", NUMBER},
                      {"arc", "Bogenlänge b", NUMBER},
                      {"tangent", "Tangentenlänge t", NUMBER}}}});
  if (mode == "polygon")
    page.needs({{"n", "Eckenzahl n", Needed::whole}},
               {{1, {{"sw", "Schlüsselweite SW", NUMBER}, {"side", "Seitenlänge s", NUMBER}, {"corners", "Eckmaß e", NUMBER}}}});
  solve_and_draw(
      page, svg_markup,
      [&]() -> std::optional<Result> {
        // Each mode solves only when exactly its count of values is present, zero included. The
        // raw optionals pass on, so the solver sees which ones were typed.
        if (mode == "triangle" && count_present({&a, &b, &c, &alpha}) == 2)
          return geometry::right_triangle(a, b, c, alpha);
        if (mode == "general" && count_present({&a, &b, &c, &alpha, &beta, &gamma}) == 3)
          return geometry::general_triangle(a, b, c, alpha, beta, gamma);
        if (mode == "segment" && count_present({&radius, &chord, &height, &angle, &arc, &tangent}) == 2)
          return geometry::arc_full(radius, chord, height, angle, arc, tangent);
        // The polygon also needs n to be given, so n=0 gives no result.
        if (mode == "polygon" && given(n) && count_present({&sw, &side, &corners}) == 1)
          return geometry::regular_polygon(static_cast<double>(*n), sw, side, corners);
        return std::nullopt;
      },
      [&](const Result& r) {
        if (mode == "segment") return geometry::arc_svg(r);
        if (mode == "polygon") return geometry::polygon_svg(r);
        // Both triangle modes share triangle_svg and are told apart by the mode text.
        return geometry::triangle_svg(r, mode);
      });
  // An unknown mode has no label picture. Its empty text becomes none through markup, and render
  // then gets an empty text in its place.
  const Value schema = drawing([&]() -> std::string {
    if (mode == "triangle" || mode == "general") return geometry::triangle_label_svg(mode);
    if (mode == "polygon") return geometry::polygon_label_svg();
    if (mode == "segment") return geometry::arc_label_svg();
    return "";
  });
  return page.render("calc/geometrie.html", "/geometrie",
                     {{"mode", mode}, {"svg_markup", svg_markup}, {"schema_svg", schema.is_none() ? Value("") : schema}});
}

http::Response dreieck(http::Request& req) {
  CalcPage page(req);
  std::string mode = page.option("mode", "right", false);
  // Only "right" and "general" are kept; anything else becomes "right". The right triangle is
  // drawn as the "triangle" mode of /geometrie.
  if (mode != "right" && mode != "general") mode = "right";
  // if_given drops zeros, so a typed 0 counts as absent, unlike on /geometrie.
  const Num a = if_given(page.number("a")), b = if_given(page.number("b")), c = if_given(page.number("c"));
  const Num alpha = if_given(page.number("alpha")), beta = if_given(page.number("beta"));
  std::vector<Needed> typed = {{"a", "Seite a", NONZERO}, {"b", "Seite b", NONZERO}, {"c", "Seite c", NONZERO},
                               {"alpha", "Winkel α (°)", NONZERO}};
  if (mode == "general") typed.push_back({"beta", "Winkel β (°)", NONZERO});
  // One group: two of a, b, c and α for the right triangle, or three of five, with β added, for
  // the general one.
  page.needs({}, {{mode == "right" ? 2u : 3u, std::move(typed)}});
  Value svg_markup = Value::none();
  // At least n given values reach the solver; it names a surplus itself.
  solve_and_draw(
      page, svg_markup,
      [&]() -> std::optional<Result> {
        if (mode == "right" && count_present({&a, &b, &c, &alpha}) >= 2) return geometry::right_triangle(a, b, c, alpha);
        if (mode == "general" && count_present({&a, &b, &c, &alpha, &beta}) >= 3)
          return geometry::general_triangle(a, b, c, alpha, beta);
        return std::nullopt;
      },
      [&](const Result& r) { return geometry::triangle_svg(r, mode == "right" ? "triangle" : "general"); });
  return page.render("calc/dreieck.html", "/dreieck", {{"mode", mode}, {"svg_markup", svg_markup}});
}

// ---- /messen, /ausdehnung --------------------------------------------------------------------

http::Response messen(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "kugel", false);
  const Num length = page.number("length"), angle = page.number("angle"), height = page.number("height");
  const Num cs_angle = page.number("cs_angle");
  const Num d_top = page.number("d_top"), d_bottom = page.number("d_bottom"), depth = page.number("depth");
  const Num ball = page.number("ball"), cs_dia = page.number("cs_dia");
  const Needed countersink_angle{"cs_angle", "Senkwinkel (°)", NONZERO};
  // "kugel" needs all three fields, and "senkung" needs the angle plus two of three dimensions.
  // Every other mode gets the sine bar's hint: the length and one of angle or gauge height.
  if (mode == "kugel")
    page.needs({{"ball", "Kugel-Ø (mm)", NONZERO}, countersink_angle, {"cs_dia", "Senk-Ø (mm)", NONZERO}});
  else if (mode == "senkung")
    page.needs({countersink_angle}, {{2,
                                      {{"d_top", "Senk-Ø oben (mm)", NUMBER},
                                       {"d_bottom", "Senk-Ø unten (mm)", NUMBER},
                                       {"depth", "Senktiefe (mm)", NUMBER}}}});
  else
    page.needs({{"length", "Stützweite L (mm)", NONZERO}},
               {{1, {{"angle", "Winkel (°)", NUMBER}, {"height", "Endmaßhöhe H (mm)", NUMBER}}}});
  page.calculate([&]() -> std::optional<Result> {
    // Solved only for the exact mode "sine", while the drawing below uses the sine bar for every
    // mode other than "kugel" and "senkung".
    if (mode == "sine" && given(length) && count_present({&angle, &height}) == 1)
      return measure::sine_bar(length, angle, height);
    if (mode == "senkung" && given(cs_angle) && count_present({&d_top, &d_bottom, &depth}) == 2)
      return measure::countersink(*cs_angle, d_top, d_bottom, depth);
    if (mode == "kugel" && given(ball) && given(cs_angle) && given(cs_dia))
      return measure::ball_in_countersink(*ball, *cs_angle, *cs_dia);
    return std::nullopt;
  });
  const Value svg_markup = drawing([&] {
    if (mode == "kugel") {
      Num over;
      // The ball drawing places the ball by height_over_face when the result holds it as a number;
      // otherwise over stays empty.
      if (page.has_result() && page.result().is_map()) {
        const Value* h = page.result().map().find("height_over_face");
        if (h && h->is_number()) over = h->as_double();
      }
      // The drawings take the typed optionals as they are, so a picture is drawn with or without a
      // result.
      return measure::ball_in_countersink_svg(cs_dia, ball, cs_angle, over);
    }
    if (mode == "senkung") return measure::countersink_svg(cs_angle, d_top, d_bottom, depth);
    return measure::sine_bar_svg(length, angle, height);
  });
  return page.render("calc/messen.html", "/messen", {{"mode", mode}, {"svg_markup", svg_markup}});
}

http::Response ausdehnung(http::Request& req) {
  CalcPage page(req);
  const Num length = page.length("length");
  // ΔT is passed, together with the page's unit, through unit_system::to_delta_k before use.
  const Num delta_t = unit_system::to_delta_k(page.number("delta_t"), page.unit());
  const std::string* material = page.echo("material");
  const Num alpha = page.number("alpha");
  // The labels carry the unit of the page's unit system, so the hint names the unit being typed
  // in.
  const std::string length_label = "Länge (" + unit_system::len_unit(page.unit()) + ")";
  const std::string delta_label = "Temperaturdifferenz ΔT (" + unit_system::dt_unit(page.unit()) + ")";
  // Material or α: one of the two is enough for the hint.
  page.needs({{"length", length_label, NONZERO}, {"delta_t", delta_label, NUMBER}},
             {{1, {{"material", "Werkstoff", TEXT}, {"alpha", "α (10⁻⁶/K, leer: aus Werkstoff)", NONZERO}}}});
  page.calculate([&]() -> std::optional<Result> {
    const bool named = material && !material->empty();
    // The length must be given (non-zero), while ΔT only has to be present, so 0 is allowed. α
    // must be non-zero unless a material is named.
    if (!given(length) || !delta_t || !(given(alpha) || named)) return std::nullopt;
    // α and the material name are both passed on when present.
    return thermal::compute(length, *delta_t, alpha, named ? std::optional<std::string>(*material) : std::nullopt);
  });
  // The material list is built on the first request and then shared.
  static const Value materials = [] {
    tmpl::List l;
    for (const auto& name : thermal::materials()) l.emplace_back(name);
    return Value(std::move(l));
  }();
  return page.render("calc/ausdehnung.html", "/ausdehnung", {{"materials", materials}});
}

// ---- /spc ------------------------------------------------------------------------------------

http::Response spc_page(http::Request& req) {
  CalcPage page(req);
  const Num nom = page.number("nom");
  const Num es = page.number("es");
  const Num ei = page.number("ei");
  const std::string* values_text = page.echo("values");
  Num usl, lsl;
  // The limits are the nominal plus each deviation, and only when a nominal is present. Example:
  // nom 20, es 0.021 and ei -0.007 give usl 20.021 and lsl 19.993.
  if (nom) {
    if (es) usl = *nom + *es;
    if (ei) lsl = *nom + *ei;
  }
  Value hist = Value::none();
  std::vector<double> values;
  page.calculate([&]() -> std::optional<Result> {
    // Parsing runs inside the calculation, so a parse failure becomes the page's error.
    if (values_text) values = spc::parse_values(*values_text);
    // The analysis needs parsed values and at least one limit.
    if (!values.empty() && (usl || lsl)) return spc::analyze(values, usl, lsl);
    // A text with content but no limit is refused with its own message; an empty text gives
    // neither a result nor a message.
    if (values_text && !text::strip(*values_text).empty() && !usl && !lsl)
      throw ValueError("Bitte Nennmaß und mindestens ein Abmaß (oben/unten) angeben.");
    return std::nullopt;
  });
  // Measured values without limits get the page's own message; limits without values (or with
  // a text that holds no number), the hint.
  page.needs({{"values", "Messwerte (durch Leerzeichen oder Semikolon getrennt)", values.empty() ? Needed::unread : TEXT},
              {"nom", "Nennmaß (mm)", NUMBER}},
             {{1, {{"es", "Oberes Abmaß es (mm)", NUMBER}, {"ei", "Unteres Abmaß ei (mm)", NUMBER}}}});
  // The histogram after the analysis: a failure of it keeps the analysis.
  if (page.has_result()) {
    page.calculate_value([&]() -> std::optional<Value> {
      hist = Value::from_json(spc::histogram(values));
      return std::nullopt;
    });
  }
  // The limits reach the template as numbers, or as none when absent.
  auto limit = [](const Num& v) { return v ? Value(*v) : Value::none(); };
  return page.render("calc/spc.html", "/spc", {{"hist", hist}, {"usl", limit(usl)}, {"lsl", limit(lsl)}});
}

// ---- /passungen ------------------------------------------------------------------------------

struct FitCode {
  // The four parts of a fit code as text: hole letters and grade, then shaft letters and grade.
  std::string hole, hole_it, shaft, shaft_it;
};

// "H7g6", "JS7h6": upper-case letters, digits, lower-case letters, digits, read by a plain scan.
std::optional<FitCode> read_fit_code(std::string_view raw) {
  // Surrounding whitespace is stripped first.
  const std::string code = text::strip(raw);
  std::size_t i = 0;
  // take consumes the longest run of characters from i onward that the test accepts, and returns
  // that run.
  auto take = [&](auto is_part) {
    const std::size_t start = i;
    while (i < code.size() && is_part(code[i])) ++i;
    return code.substr(start, i - start);
  };
  auto upper = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
  auto lower = [](char ch) { return ch >= 'a' && ch <= 'z'; };
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  FitCode f;
  f.hole = take(upper);
  f.hole_it = take(digit);
  f.shaft = take(lower);
  f.shaft_it = take(digit);
  // The four runs must cover the whole code, and none may be empty. "H7g6" gives H, 7, g, 6, and
  // "JS7h6" gives JS, 7, h, 6. "H7 g6" stops at the space and "h7g6" has no hole letters, so both
  // give nothing. Only ASCII letters and digits count.
  if (i != code.size() || f.hole.empty() || f.hole_it.empty() || f.shaft.empty() || f.shaft_it.empty())
    return std::nullopt;
  return f;
}

// A grade switch read by `_i`: its default when missing, unreadable or 0.
std::int64_t grade_of(const std::string& shown, std::int64_t fallback) {
  // read_int is given the fallback, and a 0 that is read is replaced by the fallback too: "0" for
  // the hole grade gives 7.
  const auto g = read_int(&shown, fallback);
  return *g != 0 ? *g : fallback;
}

Value text_list(const std::vector<std::string>& items) { return Value(tmpl::List(items.begin(), items.end())); }

http::Response passungen(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "fit", false);
  const std::string* nominal_text = req.query.get("nominal");
  const std::string* nom_text = req.query.get("nom");
  // The nominal comes from "nom" only when "nominal" is absent or empty and "nom" is in the query;
  // the text of "nom" is then shown in the nominal field.
  const bool use_alias = (!nominal_text || nominal_text->empty()) && nom_text;
  const Num nominal = page.number(use_alias ? "nom" : "nominal");
  if (use_alias) page.show("nominal", *nom_text);
  std::string hole = page.option("hole", "H", false);
  std::string hole_it = page.option("hole_it", "7", false);
  std::string shaft = page.option("shaft", "g", false);
  std::string shaft_it = page.option("shaft_it", "6", false);
  // A fit code that reads overrides all four switches; one that does not read leaves them as the
  // form sent them.
  if (const std::string* fit_text = req.query.get("fit")) {
    if (const auto code = read_fit_code(*fit_text)) {
      hole = code->hole;
      hole_it = code->hole_it;
      shaft = code->shaft;
      shaft_it = code->shaft_it;
    }
  }
  // The switches are shown after the override, so the form reflects the code that was used.
  page.show("hole", hole);
  page.show("hole_it", hole_it);
  page.show("shaft", shaft);
  page.show("shaft_it", shaft_it);
  const std::string letter = page.option("letter", "H");
  const std::string grade = page.option("grade", "7");
  const std::string kind = page.option("kind", "hole");
  Value svg_markup = Value::none();
  // The hint names whichever field the nominal was read from.
  page.needs({{use_alias ? "nom" : "nominal", "Nennmaß (mm)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(nominal)) return std::nullopt;
    if (mode == "fit") {
      // The grades fall back to 7 and 6, matching the switches' defaults.
      Result r = fits::fit(*nominal, hole, grade_of(hole_it, 7), shaft, grade_of(shaft_it, 6));
      svg_markup = markup(fits::fit_svg(r));
      return r;
    }
    // Deviation mode: the deviations for one letter and grade, for a hole or a shaft according to
    // kind.
    Result r = fits::deviations(*nominal, letter, grade_of(grade, 7), kind);
    r["nominal"] = *nominal;
    r["label"] = letter + grade;
    // The deviations are taken as thousandths of a millimetre: nominal 25 with upper 21 gives
    // max_mm 25.021, rounded to four places.
    r["max_mm"] = num::round_to(*nominal + r["upper"].get<double>() / 1000, 4);
    r["min_mm"] = num::round_to(*nominal + r["lower"].get<double>() / 1000, 4);
    return r;
  });
  // The letter and grade lists are built on the first request and then shared.
  static const Value shaft_letters = text_list(fits::SHAFT_LETTERS);
  static const Value hole_letters = text_list(fits::HOLE_LETTERS);
  static const Value grades = [] {
    tmpl::List l;
    for (int g : fits::GRADES) l.emplace_back(g);
    return Value(std::move(l));
  }();
  return page.render("calc/passungen.html", "/passungen",
                     {{"mode", mode},
                      {"svg_markup", svg_markup},
                      {"page_schema_svg", hero("/passungen", mode)},
                      {"shaft_letters", shaft_letters},
                      {"hole_letters", hole_letters},
                      {"grades", grades}});
}

// ---- /einheiten, /caxis ----------------------------------------------------------------------

http::Response einheiten(http::Request& req) {
  CalcPage page(req);
  const std::string category = page.option("category", "length", false);
  // The four categories the page offers; "fraction" has a branch of its own.
  static const Value categories = Value(tmpl::List{"length", "speed", "feed", "fraction"});
  Value unit_map = Value(tmpl::Map{});
  Value result_decimal = Value::none(), result_fraction = Value::none(), result_mm = Value::none();
  if (category == "fraction") {
    const std::string* value = page.echo("value");
    const auto denom = page.whole("denom", "64");
    page.needs({{"value", "Zoll-Bruch oder Dezimalzoll", TEXT}});
    page.calculate_value([&]() -> std::optional<Value> {
      if (!value || value->empty()) return std::nullopt;
      // The lambda returns nothing and sets the three results directly.
      const double d = units::fraction_to_decimal(*value);
      result_decimal = num::round_to(d, 6);
      // 25.4 mm per inch, rounded to four places; decimal inches are rounded to six.
      result_mm = num::round_to(d * 25.4, 4);
      // A denominator that is missing or zero uses 64.
      result_fraction = units::decimal_to_fraction(d, given(denom) ? *denom : 64);
      return std::nullopt;
    });
  } else {
    // A category the unit table does not know has no units; the conversion below names it.
    for (const auto& cat : units::CATEGORIES) {
      if (cat.key == category) unit_map = Value::from_json(units::units_for(category));
    }
    const Num value = page.number("value");
    const std::string* from = page.echo("from_unit");
    const std::string* to = page.echo("to_unit");
    // denom is echoed in this branch too, so the form keeps it.
    page.echo("denom", "64");
    page.needs({{"value", "Wert", NUMBER}, {"from_unit", "Von", TEXT}, {"to_unit", "Nach", TEXT}});
    page.calculate_value([&]() -> std::optional<Value> {
      // The value only has to be present, so 0 converts; both unit names must be non-empty.
      if (!value || !from || from->empty() || !to || to->empty()) return std::nullopt;
      // units::convert gets the category as chosen, and the result is rounded to six places.
      return Value(num::round_to(units::convert(*value, category, *from, *to), 6));
    });
  }
  return page.render("calc/einheiten.html", "/einheiten",
                     {{"category", category},
                      {"categories", categories},
                      {"page_schema_svg", hero("/einheiten", category)},
                      {"unit_map", unit_map},
                      {"result_decimal", result_decimal},
                      {"result_fraction", result_fraction},
                      {"result_mm", result_mm}});
}

http::Response caxis(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "to_dpm", false);
  const Num diameter = page.number("diameter");
  const Num linear = page.number("linear");
  const Num dpm = page.number("dpm");
  // "to_linear" needs the C-axis feed and every other mode needs the path feed, always together
  // with the diameter.
  page.needs({{"diameter", "Durchmesser (mm)", NONZERO},
              mode == "to_linear" ? Needed{"dpm", "C-Achsen-Vorschub (°/min)", NONZERO}
                                  : Needed{"linear", "Bahnvorschub (mm/min)", NONZERO}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter)) return std::nullopt;
    // Only the two named modes compute; a missing or zero feed or diameter gives no result.
    if (mode == "to_dpm" && given(linear)) return boring::caxis_dpm(*linear, *diameter);
    if (mode == "to_linear" && given(dpm)) return boring::caxis_linear(*dpm, *diameter);
    return std::nullopt;
  });
  return page.render("calc/caxis.html", "/caxis", {{"mode", mode}});
}

}  // namespace

void register_geometry_pages(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  r.get("/kernloch", kernloch).cached();
  // Up to 5000 holes, each drawn: hundreds of milliseconds at the most; a few hundred are cheap.
  r.get("/lochkreis", lochkreis).cached().heavy(BY_TARGET).small_when(few_holes);
  r.get("/position", position_route).cached();
  r.get("/endmass", endmass).cached();
  r.get("/geometrie", geometrie).cached();
  r.get("/dreieck", dreieck).cached();
  r.get("/messen", messen).cached();
  r.get("/ausdehnung", ausdehnung).cached();
  r.get("/draht", draht).cached();
  r.get("/spc", spc_page).cached();
  r.get("/passungen", passungen).cached();
  r.get("/einheiten", einheiten).cached();
  r.get("/caxis", caxis).cached();
}

}  // namespace werkkalk::routes
