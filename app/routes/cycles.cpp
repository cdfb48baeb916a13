// NC cycle generator pages of the hole patterns and the milling cycles: drilling and tapping a
// hole pattern, the hole pattern as DXF file, thread milling and keyway milling. The lathe,
// broaching, combined thread and probing pages are in cycles_lathe.cpp.
#include "routes/cycles.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calc/common/numbers.hpp"
#include "calc/common/result.hpp"
#include "calc/common/text.hpp"
#include "calc/core/holes.hpp"
#include "calc/nc/formats/dxf_gen.hpp"
#include "calc/nc/writers/gcode_drill.hpp"
#include "calc/nc/writers/gcode_mill.hpp"
#include "calc/nc/writers/gcode_tap.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/cycles_input.hpp"
#include "routes/material_groups.hpp"

namespace werkkalk::routes {

using cycles_detail::except_unread;
using cycles_detail::Field;
using cycles_detail::guarded;
using cycles_detail::hole_fields;
using cycles_detail::hole_pattern;
using cycles_detail::hole_pattern_needs;
using cycles_detail::missing_hint;
using cycles_detail::render_hole_page;
using cycles_detail::HolePattern;
using cycles_detail::Query;

namespace cycles_detail {

// Fills the tapping writer's parameters from the query and writes the program. z_depth, pitch and
// rpm are dereferenced without a check, so each caller must first see z_depth as a number and
// pitch and rpm as nonzero, as gewindebohren and the tap tab of the combined thread page do. z_top
// falls back to 50 when it is missing or unreadable, and tool 0 becomes tool 1 through
// Query::tool.
std::string tap_program(const Query& q, const std::string& dialect, std::vector<holes::HolePoint> points,
                        double r_plane, double dwell_s) {
  gcode_tap::Params p;
  p.points = std::move(points);
  p.z_top = q.num_or("z_top", 50.0);
  p.z_depth = *q.num("z_depth");
  p.r_plane = r_plane;
  p.pitch = *q.num("pitch");
  p.rpm = *q.num("rpm");
  p.tool = q.tool();
  // The Heidenhain tapping cycle has no dwell to write, but a negative one is refused there too.
  p.dwell_s = dwell_s;
  return gcode_tap::generate(dialect, p);
}

// Fills the thread milling parameters and writes the program at the given X and Y. thread_d,
// mill_d, pitch, z_depth, feed and rpm are dereferenced without a check, so callers test them
// first. internal and right_hand read "1" when absent, so a query without them asks for an
// internal right-hand thread. Any other text, "0" or empty alike, turns the switch off.
std::string threadmill_program(const Query& q, const std::string& dialect, double x, double y) {
  gcode_mill::ThreadParams p;
  p.x = x;
  p.y = y;
  p.thread_d = *q.num("thread_d");
  p.mill_d = *q.num("mill_d");
  p.pitch = *q.num("pitch");
  p.z_top = q.num_or("z_top", 50.0);
  p.z_depth = *q.num("z_depth");
  p.feed = *q.num("feed");
  p.rpm = *q.num("rpm");
  p.tool = q.tool();
  p.internal = q.on("internal");
  p.right_hand = q.on("right_hand");
  return gcode_mill::threadmill(dialect, p);
}

std::optional<HolePattern> hole_pattern(const Query& q) {
  // An absent mode reads as "circle"; any mode text other than "grid" or "circle" gives no
  // pattern.
  const std::string mode = q.text("mode", "circle");
  if (mode == "grid") {
    const auto nx = q.whole("nx");
    const auto ny = q.whole("ny");
    const auto dx = q.num("dx");
    const auto dy = q.num("dy");
    // Both counts must be whole and nonzero, while the spacings only need to read as numbers,
    // matching the kinds hole_pattern_needs names. A spacing of 0 passes here and is left to
    // holes::grid.
    if (!nx || !ny || *nx == 0 || *ny == 0 || !dx || !dy) return std::nullopt;
    HolePattern p{holes::grid(*nx, *ny, *dx, *dy), {}};
    // The file name carries the grid's size, written with num::fmt_fixed at 0 decimals: nx 3, ny
    // 4, dx 20, dy 15 gives "raster_3x4_20x15.dxf".
    p.file_name = "raster_" + std::to_string(*nx) + "x" + std::to_string(*ny) + "_" + num::fmt_fixed(*dx, 0) + "x" +
                  num::fmt_fixed(*dy, 0) + ".dxf";
    return p;
  }
  if (mode == "circle") {
    const auto diameter = q.num("diameter");
    const auto count = q.whole("count");
    // A diameter or count of 0 counts as incomplete, not as an error. start falls back to 0 when
    // it is missing or unreadable.
    if (!diameter || *diameter == 0 || !count || *count == 0) return std::nullopt;
    HolePattern p{holes::bolt_circle(*diameter, *count, q.num_or("start", 0.0)), {}};
    // Diameter 100 and count 6 name the file "bhc_d100_n6.dxf".
    p.file_name = "bhc_d" + num::fmt_fixed(*diameter, 0) + "_n" + std::to_string(*count) + ".dxf";
    return p;
  }
  return std::nullopt;
}

std::vector<Needed> hole_pattern_needs(const Query& q) {
  // Follows the same mode choice as hole_pattern. The one difference is an unknown mode:
  // hole_pattern gives none for it, while this lists the circle's inputs.
  if (q.text("mode", "circle") == "grid")
    return {{"nx", "Spalten (X)", Needed::whole},
            {"ny", "Zeilen (Y)", Needed::whole},
            {"dx", "Abstand X [mm]", Needed::number},
            {"dy", "Abstand Y [mm]", Needed::number}};
  return {{"diameter", "Lochkreis-Ø [mm]", Needed::nonzero}, {"count", "Anzahl Bohrungen", Needed::whole}};
}

// The pattern's fields come first in every hole page's form. mode is their only switch and
// defaults to "circle", start shows 0 when missing, and the rest show empty.
const std::vector<Field> HOLE_FIELDS = {{"mode", "circle", true}, {"diameter"}, {"count"}, {"start", "0"},
                                        {"nx"},  {"ny"},  {"dx"},  {"dy"}};

std::vector<Field> hole_fields(const std::vector<Field>& own) {
  // Works on a copy, so the shared list stays unchanged for the next page.
  std::vector<Field> fields = HOLE_FIELDS;
  fields.insert(fields.end(), own.begin(), own.end());
  return fields;
}

http::Response render_hole_page(const http::Request& req, const std::vector<std::string>& unread,
                                std::string_view template_name, std::string_view active, const tmpl::Map& own) {
  // The names of unread fields are added after rendering, through report_unreadable on the
  // finished response.
  http::Response page = render_page(req, template_name, active, own);
  report_unreadable(page, unread);
  return page;
}

}  // namespace cycles_detail

namespace {

// The inputs of the query's hole pattern, then the page's own.
std::vector<Needed> hole_needs(const Query& q, std::initializer_list<Needed> own) {
  std::vector<Needed> needed = hole_pattern_needs(q);
  needed.insert(needed.end(), own);
  return needed;
}

tmpl::Value points_value(const std::optional<HolePattern>& pattern) {
  // Without a pattern the value is none, so the template can leave out the preview while the
  // pattern inputs are incomplete.
  return pattern ? tmpl::Value::from_json(holes::to_result(pattern->points)) : tmpl::Value::none();
}

// The cycle lists and their counterparts for the page script that swaps the list with the dialect.
tmpl::Value cycle_choices() {
  // The function-local static builds and serializes this once, on the first call. Later calls only
  // wrap the same JSON text in a template value.
  static const std::string json = [] {
    Result lists = Result::object();
    for (const auto& [dialect, cycles] : gcode_drill::CYCLES) lists[dialect] = cycles;
    Result rows = Result::array();
    // Each counterpart row is sent as its first three entries.
    for (const auto& row : gcode_drill::COUNTERPARTS) rows.push_back({row[0], row[1], row[2]});
    Result choices = Result::object();
    choices["dialects"] = gcode_drill::COUNTERPART_DIALECTS;
    choices["cycles"] = std::move(lists);
    choices["counterparts"] = std::move(rows);
    return choices.dump();
  }();
  return tmpl::Value(json);
}

// Shown under the program when a nonzero dwell was asked for but the cycle used cannot write it.
constexpr char DWELL_NOT_HELD[] =
    "Dieser Zyklus kennt keine Verweilzeit am Bohrungsgrund — die Verweilzeit steht nicht im Programm. Für eine "
    "Verweilzeit den Zyklus mit Verweilzeit wählen (G82, CYCLE82 oder CYCLE83).";

http::Response bohrprogramm(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  // The cycle is chosen from the dialect's list before anything else; an unknown dialect is
  // offered the Fanuc cycles and then fails in the writer.
  const auto offered = gcode_drill::CYCLES.find(dialect);
  const std::vector<std::string>& cycles =
      offered != gcode_drill::CYCLES.end() ? offered->second : gcode_drill::CYCLES.at("fanuc");
  // A cycle of another dialect becomes its counterpart here; one without a counterpart falls
  // back to the first of the list, and the page says which cycle it used.
  std::string cycle = cycles.front();
  tmpl::Value note = tmpl::Value::none();
  if (const std::string* wanted = q.raw("cycle"); wanted && !wanted->empty()) {
    // A cycle already in the dialect's list is kept as asked. Otherwise gcode_drill::counterpart
    // is asked for this dialect's counterpart and is told whether a nonzero dwell is set.
    const auto mapped = std::find(cycles.begin(), cycles.end(), *wanted) != cycles.end()
                            ? std::optional<std::string>(*wanted)
                            : gcode_drill::counterpart(dialect, *wanted, q.num_or("dwell", 0.0) != 0);
    // A counterpart is used only if it stands in the offered list too. Otherwise the note names
    // the requested cycle and the first cycle that replaced it.
    if (mapped && std::find(cycles.begin(), cycles.end(), *mapped) != cycles.end()) cycle = *mapped;
    else note = tmpl::Value("Zyklus " + text::quote(*wanted) + " gibt es in dieser Steuerung nicht — verwendet: " + cycle + ".");
  }

  std::optional<HolePattern> pattern;
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  guarded(error, [&] {
    // The pattern is read before the cutting values are checked, so the point preview shows as
    // soon as the pattern is complete. A throw from the hole functions leaves the pattern empty
    // and becomes the page's error.
    pattern = hole_pattern(q);
    // Returning here leaves code none, which lets missing_hint list what is lacking. The R plane
    // defaults to 2, and peck and dwell to 0.
    if (!pattern || !q.is_number("z_depth") || !q.nonzero("feed") || !q.nonzero("rpm")) return;
    gcode_drill::Params p;
    p.points = pattern->points;
    p.z_top = q.num_or("z_top", 50.0);
    p.z_depth = *q.num("z_depth");
    p.r_plane = q.num_or("r_plane", 2.0);
    p.feed = *q.num("feed");
    p.rpm = *q.num("rpm");
    p.tool = q.tool();
    p.cycle = cycle;
    p.peck = q.num_or("peck", 0.0);
    p.dwell_s = q.num_or("dwell", 0.0);
    code = gcode_drill::generate(dialect, p);
  });
  // A dwell the cycle has no word for would be dropped without a trace.
  tmpl::Value dwell_note = tmpl::Value::none();
  // Checked only once a program exists, and against the cycle actually used rather than the one
  // requested.
  if (!code.is_none() && q.num_or("dwell", 0.0) != 0 && !gcode_drill::holds_dwell(cycle))
    dwell_note = tmpl::Value(DWELL_NOT_HELD);

  // peck and dwell show empty when missing; dialect is a switch echoed as received.
  const std::vector<Field> fields = hole_fields({{"dialect", "fanuc", true},
                                                 {"z_depth", "-10"},
                                                 {"r_plane", "2"},
                                                 {"z_top", "50"},
                                                 {"feed", "200"},
                                                 {"rpm", "2000"},
                                                 {"tool", "1"},
                                                 {"peck"},
                                                 {"dwell"}});
  // These are the fields holding text that reads as no number. They are dropped from the missing
  // list below and named by render_hole_page instead.
  const std::vector<std::string> unread = q.unread(fields);
  const tmpl::Value missing = missing_hint(req, code, error,
                                          except_unread(hole_needs(q, {{"z_depth", "Bohrtiefe Z [mm]", Needed::number},
                                                                       {"feed", "Vorschub [mm/min]"},
                                                                       {"rpm", "Drehzahl [1/min]"}}),
                                                        unread));
  tmpl::Map form = q.form(fields);
  // The form shows the cycle used, so after a fallback or a counterpart the select matches the
  // program.
  form.set("cycle", cycle);
  tmpl::List cycle_list(cycles.begin(), cycles.end());
  return render_hole_page(req, unread, "calc/bohrprogramm.html", "/bohrprogramm",
                     {{"points", points_value(pattern)},
                      {"code", code},
                      {"error", error},
                      {"missing", missing},
                      {"cycles", tmpl::Value(std::move(cycle_list))},
                      {"cycle_note", note},
                      {"dwell_note", dwell_note},
                      {"cycle_choices", cycle_choices()},
                      {"form", tmpl::Value(std::move(form))}});
}

http::Response gewindebohren(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  std::optional<HolePattern> pattern;
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  guarded(error, [&] {
    pattern = hole_pattern(q);
    // These are the conditions tap_program needs before it dereferences pitch, z_depth and rpm.
    if (!pattern || !q.nonzero("pitch") || !q.is_number("z_depth") || !q.nonzero("rpm")) return;
    // The R plane defaults to 3 here, against the drilling page's 2, and the dwell to 0. The
    // points are copied into tap_program's by-value parameter.
    code = cycles_detail::tap_program(q, dialect, pattern->points, q.num_or("r_plane", 3.0), q.num_or("dwell", 0.0));
  });
  const std::vector<Field> fields = hole_fields({{"dialect", "fanuc", true},
                                                 {"pitch"},
                                                 {"z_depth", "-15"},
                                                 {"r_plane", "3"},
                                                 {"z_top", "50"},
                                                 {"rpm", "500"},
                                                 {"tool", "1"},
                                                 {"dwell", "0"}});
  const std::vector<std::string> unread = q.unread(fields);
  return render_hole_page(req, unread, "calc/gewindebohren.html", "/gewindebohren",
                     {{"points", points_value(pattern)},
                      {"code", code},
                      {"error", error},
                      {"missing", missing_hint(req, code, error,
                                               except_unread(hole_needs(q, {{"pitch", "Steigung [mm]"},
                                                                            {"z_depth", "Gewindetiefe Z [mm]", Needed::number},
                                                                            {"rpm", "Drehzahl [1/min]"}}),
                                                             unread))},
                      {"form", tmpl::Value(q.form(fields))}});
}

http::Response lochkreis_dxf(const http::Request& req) {
  const Query q(req);
  constexpr const char* TEXT = "text/plain; charset=utf-8";
  // Unlike the pages, which show a failure on a rendered page, this download answers a failure or
  // an incomplete pattern with status 400 and a plain text message.
  try {
    const std::optional<HolePattern> pattern = hole_pattern(q);
    if (!pattern) return http::Response::text("Lochbild-Parameter fehlen.", TEXT, 400);
    // The hole diameter falls back to 5 when it is missing, unreadable or 0.
    std::string dxf = dxf_gen::holes_dxf(pattern->points, q.num_nonzero_or("hole_d", 5.0));
    // The download takes the name hole_pattern built for this pattern.
    return http::Response::download(std::move(dxf), "application/dxf", pattern->file_name);
  } catch (const std::exception& e) {
    return http::Response::text(std::string("Fehler: ") + e.what(), TEXT, 400);
  }
}

http::Response gewindefraesen(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  guarded(error, [&] {
    // Exactly the inputs threadmill_program dereferences; X and Y fall back to 0.
    if (!q.nonzero("thread_d") || !q.nonzero("mill_d") || !q.nonzero("pitch") || !q.is_number("z_depth") ||
        !q.nonzero("feed") || !q.nonzero("rpm"))
      return;
    code = cycles_detail::threadmill_program(q, dialect, q.num_or("x", 0.0), q.num_or("y", 0.0));
  });
  // internal and right_hand echo "1" when absent, matching how Query::on reads them.
  const tmpl::Map form = q.form({{"x", "0"},
                                 {"y", "0"},
                                 {"thread_d"},
                                 {"mill_d"},
                                 {"pitch"},
                                 {"internal", "1", true},
                                 {"right_hand", "1", true},
                                 {"dialect", "fanuc", true},
                                 {"z_depth", "-15"},
                                 {"z_top", "50"},
                                 {"feed", "300"},
                                 {"rpm", "3000"},
                                 {"tool", "1"}});
  return render_page(
      req, "calc/gewindefraesen.html", "/gewindefraesen",
      {{"code", code},
       {"error", error},
       {"missing", missing_hint(req, code, error,
                                {{"thread_d", "Gewinde-Ø [mm]"},
                                 {"mill_d", "Fräser-Ø [mm]"},
                                 {"pitch", "Steigung [mm]"},
                                 {"z_depth", "Gewindetiefe Z [mm]", Needed::number},
                                 {"feed", "Vorschub [mm/min]"},
                                 {"rpm", "Drehzahl [1/min]"}})},
       {"cut_groups", material_groups()},
       {"form", tmpl::Value(form)}});
}

http::Response keilnut(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  tmpl::Value svg_markup = tmpl::Value::none();
  guarded(error, [&] {
    // The drawing needs only the slot: both X ends as numbers and a nonzero width and depth.
    if (!q.is_number("x_start") || !q.is_number("x_end") || !q.nonzero("width") || !q.nonzero("depth")) return;
    const double x_start = *q.num("x_start");
    const double x_end = *q.num("x_end");
    const double y = q.num_or("y", 0.0);
    const double width = *q.num("width");
    const double depth = *q.num("depth");
    // Set before the cutting values are checked, so the drawing shows without a program. If the
    // writer then throws, the drawing and the error show together.
    svg_markup = tmpl::Markup{gcode_mill::keyway_svg(x_start, x_end, y, width, depth)};
    // Without step, feed and rpm the page gets the drawing and the missing hint, but no program.
    if (!q.nonzero("step") || !q.nonzero("feed") || !q.nonzero("rpm")) return;
    gcode_mill::KeywayParams p;
    p.x_start = x_start;
    p.x_end = x_end;
    p.y = y;
    p.width = width;
    p.depth = depth;
    p.step = *q.num("step");
    // The keyway's z_top defaults to 20, not the 50 of the drilling pages.
    p.z_top = q.num_or("z_top", 20.0);
    p.feed = *q.num("feed");
    p.rpm = *q.num("rpm");
    p.tool = q.tool();
    code = gcode_mill::keyway(dialect, p);
  });
  const tmpl::Map form = q.form({{"x_start", "0"},
                                 {"x_end"},
                                 {"y", "0"},
                                 {"width"},
                                 {"depth"},
                                 {"step", "0.5"},
                                 {"dialect", "fanuc", true},
                                 {"z_top", "20"},
                                 {"feed", "400"},
                                 {"rpm", "3500"},
                                 {"tool", "1"}});
  // The drawing needs the slot, the program its cutting values as well.
  const tmpl::Value missing = missing_hint(req, code, error,
                                           {{"x_start", "X Start [mm]", Needed::number},
                                            {"x_end", "X Ende [mm]", Needed::number},
                                            {"width", "Nutbreite = Fräser-Ø [mm]"},
                                            {"depth", "Nuttiefe [mm]"},
                                            {"step", "Zustellung je Lage [mm]"},
                                            {"feed", "Vorschub [mm/min]"},
                                            {"rpm", "Drehzahl [1/min]"}});
  return render_page(req, "calc/keilnut.html", "/keilnut",
                     {{"code", code},
                      {"error", error},
                      {"missing", missing},
                      {"svg_markup", svg_markup},
                      {"cut_groups", material_groups()},
                      {"form", tmpl::Value(form)}});
}

}  // namespace

void register_cycles(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  // Each writes a program or file that grows with its input: heavy.
  r.get("/bohrprogramm", bohrprogramm).cached().heavy(BY_TARGET);
  r.get("/gewindebohren", gewindebohren).cached().heavy(BY_TARGET);
  r.get("/gewindefraesen", gewindefraesen).cached().heavy(BY_TARGET);
  r.get("/keilnut", keilnut).cached().heavy(BY_TARGET);
  register_cycles_lathe(r);
  r.get("/lochkreis.dxf", lochkreis_dxf).cached().heavy(BY_TARGET);
}

}  // namespace werkkalk::routes
