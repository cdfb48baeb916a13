// NC cycle generator pages of the lathe and beyond: the combined thread page with its four
// tabs, lathe thread cutting and taper, keyway broaching, and probing programs.
#include <string>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/result.hpp"
#include "calc/core/holes.hpp"
#include "calc/core/threads.hpp"
#include "calc/nc/writers/broach.hpp"
#include "calc/nc/writers/gcode_lathe.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "calc/nc/writers/probe_cycles.hpp"
#include "routes/core.hpp"
#include "routes/cycles.hpp"
#include "routes/cycles_input.hpp"

namespace werkkalk::routes {

using cycles_detail::guarded;
using cycles_detail::missing_hint;
using cycles_detail::Query;

namespace cycles_detail {

namespace {

// Fills the lathe thread parameters. length, pitch and rpm are dereferenced without a check, so
// callers test them first. first_cut and finish are in micrometres and fall back to 200 and 50
// when missing, unreadable or 0. A typed 0 therefore still yields a program here, though the
// combined thread page stops at that 0 before calling.
gcode_lathe::ThreadParams lathe_thread_params(const Query& q, const std::string& dialect, double major_d,
                                              bool external) {
  gcode_lathe::ThreadParams p;
  p.major_d = major_d;
  p.length = *q.num("length");
  p.pitch = *q.num("pitch");
  // z_start falls back to 2 only when it is missing or unreadable; an entered 0 stays 0.
  p.z_start = q.num_or("z_start", 2.0);
  p.rpm = *q.num("rpm");
  p.first_cut_um = q.whole_nonzero_or("first_cut", 200);
  p.finish_um = q.whole_nonzero_or("finish", 50);
  p.tool = q.tool();
  p.external = external;
  // Only the G76 writer takes a smallest infeed.
  if (dialect == "fanuc") p.min_cut_um = q.whole_nonzero_or("min_cut", 50);
  return p;
}

}  // namespace

std::string lathe_thread_program(const Query& q, const std::string& dialect, double major_d, bool external,
                                 tmpl::Value* start_note) {
  const gcode_lathe::ThreadParams p = lathe_thread_params(q, dialect, major_d, external);
  // The program is written before the approach Z is checked. The note only explains; it does not
  // change the program.
  std::string program = gcode_lathe::lathe_thread(dialect, p);
  // The writer moves a start too near for the run-in out; the machinist reads why, as on /drehteil.
  const double z = gcode_lathe::thread_approach_z(p);
  // The note is set only when the caller asks for it and the approach Z lies beyond z_start and
  // above 0. With z_start 2, an approach Z of 6 sets it, while 2 or -1 sets none. The note is
  // built from that Z and the spindle speed.
  if (start_note && z > p.z_start && z > 0) *start_note = tmpl::Value(postproc::thread_start_note(z, p.rpm));
  return program;
}

}  // namespace cycles_detail

namespace {

http::Response gewindeberechnung(const http::Request& req) {
  const Query q(req);
  // Any tab name but the four known ones, an empty one included, shows the thread milling tab.
  std::string tab = q.text("tab", "fraese");
  if (tab != "fraese" && tab != "tap" && tab != "drehen" && tab != "g76") tab = "fraese";
  const std::string dialect = q.text("dialect", "fanuc");
  // The G76 tab counts as a lathe tab; below, it differs only in writing for the Fanuc dialect.
  const bool lathe = tab == "drehen" || tab == "g76";

  // There are three readiness flags, handed to the page along with the program: the thread spec,
  // the cutting values and the tool values. All three must hold before any program is written.
  bool spec_ready = q.nonzero("thread_d") && q.nonzero("pitch");
  bool work_ready = q.nonzero("rpm");
  // By default the tool group needs only a numeric z_depth, which is what the tap tab uses.
  bool tool_ready = q.is_number("z_depth");
  if (tab == "fraese") {
    work_ready = work_ready && q.nonzero("feed");
    // Thread milling adds the feed to the cutting values and the cutter diameter to the tool
    // group.
    tool_ready = q.nonzero("mill_d") && tool_ready;
  } else if (lathe) {
    // On the lathe tabs the length joins the spec, and the tool group no longer needs z_depth. It
    // holds unless first_cut or finish was entered as 0: an empty first_cut reads as 200 and
    // passes, while "0" blocks.
    spec_ready = spec_ready && q.nonzero("length");
    tool_ready = q.whole_or("first_cut", 200) != 0 && q.whole_or("finish", 50) != 0;
  }
  const bool all_ready = spec_ready && work_ready && tool_ready;

  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  tmpl::Value start_note = tmpl::Value::none();
  // Only a complete tab calls a writer, so an incomplete one leaves code none and missing_hint
  // lists its inputs.
  if (all_ready) {
    guarded(error, [&] {
      if (tab == "fraese") {
        // The milled thread is placed at X0 Y0.
        code = cycles_detail::threadmill_program(q, dialect, 0.0, 0.0);
      } else if (tab == "tap") {
        // Tapping writes a single hole numbered 1, with its other members left at HolePoint's
        // defaults, an R plane of 3 and no dwell.
        holes::HolePoint centre;
        centre.n = 1;
        code = cycles_detail::tap_program(q, dialect, {centre}, 3.0, 0.0);
      } else {
        // The one `internal` switch of the shared form means an internal thread on every tab.
        code = cycles_detail::lathe_thread_program(q, tab == "g76" ? "fanuc" : dialect, *q.num("thread_d"),
                                                   !q.on("internal"), &start_note);
      }
    });
  }
  // What the tab's program is made from, in the order of its form.
  std::vector<Needed> needed = {{"thread_d", "Gewinde-Ø [mm]"}, {"pitch", "Steigung [mm]"}};
  if (tab == "fraese") {
    needed.insert(needed.end(), {{"mill_d", "Fräser-Ø [mm]"},
                                 {"z_depth", "Gewindetiefe Z [mm]", Needed::number},
                                 {"rpm", "Drehzahl [1/min]"},
                                 {"feed", "Vorschub [mm/min]"}});
  } else if (tab == "tap") {
    needed.insert(needed.end(), {{"z_depth", "Gewindetiefe Z [mm]", Needed::number}, {"rpm", "Drehzahl [1/min]"}});
  } else {
    needed.insert(needed.end(), {{"length", "Gewindelänge [mm]"}, {"rpm", "Drehzahl [1/min]"}});
    // Left empty they take their defaults; only a 0 leaves the infeed undefined.
    if (q.whole_or("first_cut", 200) == 0) needed.push_back({"first_cut", "Erste Zustellung [µm]", Needed::whole});
    if (q.whole_or("finish", 50) == 0) needed.push_back({"finish", "Schlichtzugabe [µm]", Needed::whole});
  }
  // One form serves all four tabs, so every tab's fields are echoed whichever tab is shown. tab,
  // internal, right_hand and dialect are kept as switches.
  const tmpl::Map form = q.form({{"tab", "fraese", true},
                                 {"thread_d"},
                                 {"pitch"},
                                 {"length"},
                                 {"internal", "1", true},
                                 {"right_hand", "1", true},
                                 {"rpm"},
                                 {"feed"},
                                 {"dialect", "fanuc", true},
                                 {"mill_d"},
                                 {"z_depth"},
                                 {"z_top", "50"},
                                 {"tool", "1"},
                                 {"first_cut", "200"},
                                 {"finish", "50"},
                                 {"min_cut", "50"},
                                 {"z_start", "2"}});
  return render_page(req, "calc/gewindeberechnung.html", "/gewindeberechnung",
                     {{"tab", tab},
                      {"code", code},
                      {"error", error},
                      {"start_note", start_note},
                      {"missing", missing_hint(req, code, error, needed)},
                      {"spec_ready", spec_ready},
                      {"work_ready", work_ready},
                      {"tool_ready", tool_ready},
                      {"all_ready", all_ready},
                      {"form", tmpl::Value(form)}});
}

const tmpl::Value& std_threads() {
  // Built once on the first call, then handed out by reference to every later request.
  static const tmpl::Value list = tmpl::Value::from_json(threads::standard_thread_list());
  return list;
}

http::Response drehgewinde(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  tmpl::Value start_note = tmpl::Value::none();
  guarded(error, [&] {
    // Checks the inputs lathe_thread_program dereferences, plus the diameter. first_cut, finish,
    // min_cut and z_start take their defaults.
    if (!q.nonzero("major_d") || !q.nonzero("length") || !q.nonzero("pitch") || !q.nonzero("rpm")) return;
    // external reads "1" when absent, so this page defaults to an external thread, unlike the
    // combined thread page.
    code = cycles_detail::lathe_thread_program(q, dialect, *q.num("major_d"), q.on("external"), &start_note);
  });
  const tmpl::Map form = q.form({{"major_d"},
                                 {"length"},
                                 {"pitch"},
                                 {"external", "1", true},
                                 {"dialect", "fanuc", true},
                                 {"rpm", "800"},
                                 {"first_cut", "200"},
                                 {"min_cut", "50"},
                                 {"finish", "50"},
                                 {"z_start", "2"},
                                 {"tool", "1"}});
  return render_page(
      req, "calc/drehgewinde.html", "/drehgewinde",
      {{"code", code},
       {"error", error},
       {"start_note", start_note},
       {"missing", missing_hint(req, code, error,
                                {{"major_d", "Gewinde-Ø [mm]"},
                                 {"length", "Gewindelänge [mm]"},
                                 {"pitch", "Steigung [mm]"},
                                 {"rpm", "Drehzahl [1/min]"}})},
       {"std_threads", std_threads()},
       {"form", tmpl::Value(form)}});
}

http::Response drehkegel(const http::Request& req) {
  const Query q(req);
  const std::string dialect = q.text("dialect", "fanuc");
  tmpl::Value code = tmpl::Value::none();
  tmpl::Value angle = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  tmpl::Value svg_markup = tmpl::Value::none();
  guarded(error, [&] {
    // The angle and the drawing need only the two points as numbers, so any value, 0 included, is
    // accepted.
    if (!q.is_number("x1") || !q.is_number("z1") || !q.is_number("x2") || !q.is_number("z2")) return;
    const double x1 = *q.num("x1"), z1 = *q.num("z1"), x2 = *q.num("x2"), z2 = *q.num("z2");
    angle = tmpl::Value::from_json(gcode_lathe::taper_angle(x1, z1, x2, z2));
    svg_markup = tmpl::Markup{gcode_lathe::taper_svg(x1, z1, x2, z2)};
    // The program additionally needs a nonzero feed and rpm; approach falls back to 2.
    if (!q.nonzero("feed") || !q.nonzero("rpm")) return;
    gcode_lathe::TaperParams p;
    p.x1 = x1;
    p.z1 = z1;
    p.x2 = x2;
    p.z2 = z2;
    p.feed = *q.num("feed");
    p.rpm = *q.num("rpm");
    // css is on when absent; any text other than "1" turns it off.
    p.css = q.on("css");
    p.approach = q.num_or("approach", 2.0);
    p.tool = q.tool();
    code = gcode_lathe::lathe_taper(dialect, p);
  });
  const tmpl::Map form = q.form({{"x1"},
                                 {"z1", "0"},
                                 {"x2"},
                                 {"z2"},
                                 {"dialect", "fanuc", true},
                                 {"rpm", "1500"},
                                 {"css", "1", true},
                                 {"feed", "0.2"},
                                 {"approach", "2"},
                                 {"tool", "1"}});
  // The angle and drawing need both points, the program its cutting values as well.
  const tmpl::Value missing = missing_hint(req, code, error,
                                           {{"x1", "P1 X (Ø) [mm]", Needed::number},
                                            {"z1", "P1 Z [mm]", Needed::number},
                                            {"x2", "P2 X (Ø) [mm]", Needed::number},
                                            {"z2", "P2 Z [mm]", Needed::number},
                                            {"rpm", "S-Wert (vc [m/min] bei G96, n [1/min] bei G97)"},
                                            {"feed", "Vorschub [mm/U]"}});
  return render_page(req, "calc/drehkegel.html", "/drehkegel",
                     {{"code", code},
                      {"angle", angle},
                      {"error", error},
                      {"missing", missing},
                      {"svg_markup", svg_markup},
                      {"form", tmpl::Value(form)}});
}

http::Response raeumen(const http::Request& req) {
  const Query q(req);
  // Any control but "siemens" or "heidenhain" gets the Fanuc writer and label.
  const std::string control = q.text("control", "fanuc");
  broach::Params p;
  // These are read outside the guard, so the drawing below can use them whether they are present
  // or not.
  const auto bore_d = q.num("bore_d");
  const auto keyway_w = q.num("keyway_w");
  const auto keyway_depth = q.num("keyway_depth");
  tmpl::Value plan_result = tmpl::Value::none();
  tmpl::Value gcode = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  guarded(error, [&] {
    if (!q.nonzero("bore_d") || !q.nonzero("keyway_w") || !q.nonzero("keyway_depth") ||
        !q.nonzero("workpiece_length") || !q.nonzero("stock_per_pass"))
      return;
    // All three optionals hold values here, since nonzero passed for each. A keyway as wide as the
    // bore passes; a wider one becomes the page's error text.
    if (*keyway_w > *bore_d) throw ValueError("Keilnut-Breite kann nicht größer als der Bohrungs-Ø sein.");
    p.bore_d = *bore_d;
    p.keyway_w = *keyway_w;
    p.keyway_depth = *keyway_depth;
    p.workpiece_length = *q.num("workpiece_length");
    p.stock_per_pass = *q.num("stock_per_pass");
    // approach, retract and the cutting feed fall back to 5, 10 and 200 when missing, unreadable
    // or 0.
    p.approach = q.num_nonzero_or("approach", 5.0);
    p.retract = q.num_nonzero_or("retract", 10.0);
    p.feed_cut = q.num_nonzero_or("feed_cut", 200.0);
    // Left empty, the program's head says where to set the work offset instead.
    if (const auto edge_r = q.num("edge_r"); edge_r && *edge_r != 0) p.edge_r = *edge_r;
    // The plan is worked out before the program, so a throw from it leaves both empty and shows
    // only the error.
    plan_result = tmpl::Value::from_json(broach::plan(p));
    // This is the same three-way choice as control_label below.
    gcode = control == "siemens"      ? broach::siemens(p)
            : control == "heidenhain" ? broach::heidenhain(p)
                                      : broach::fanuc(p);
  });
  // The drawing stands outside the guard: missing sizes take the drawing's own.
  tmpl::Value svg_markup = tmpl::Markup{broach::schema_svg(bore_d, keyway_w, keyway_depth)};
  const char* control_label = control == "siemens"      ? "Siemens SINUMERIK"
                              : control == "heidenhain" ? "Heidenhain Klartext"
                                                        : "Fanuc";
  const tmpl::Map form = q.form({{"bore_d"},
                                 {"keyway_w"},
                                 {"keyway_depth"},
                                 {"workpiece_length"},
                                 {"stock_per_pass"},
                                 {"approach"},
                                 {"retract"},
                                 {"feed_cut"},
                                 {"edge_r"},
                                 {"control", "fanuc", true}});
  // missing_hint is given gcode, which is this page's program value.
  return render_page(req, "calc/raeumen.html", "/raeumen",
                     {{"plan_result", plan_result},
                      {"gcode", gcode},
                      {"error", error},
                      {"missing", missing_hint(req, gcode, error,
                                               {{"bore_d", "Bohrungs-Ø [mm]"},
                                                {"keyway_w", "Nutbreite [mm]"},
                                                {"keyway_depth", "Nuttiefe [mm]"},
                                                {"workpiece_length", "Werkstücklänge [mm]"},
                                                {"stock_per_pass", "Spanabtrag je Hub [mm]"}})},
                      {"control_label", control_label},
                      {"svg_markup", svg_markup},
                      {"form", tmpl::Value(form)}});
}

http::Response messprogramm(const http::Request& req) {
  const Query q(req);
  // Unlike q.text, this helper also falls back on an empty value, so a cleared selector still
  // reads as its default.
  const auto field = [&](const char* name, const char* when_empty) {
    std::string v = q.text(name, "");
    return v.empty() ? std::string(when_empty) : v;
  };
  Result form = Result::object();
  form["dialect"] = field("dialect", "fanuc");
  form["meas"] = field("meas", "bore");
  // These stay as typed, empty included, and reach the generator as text.
  for (const char* name : {"x", "y", "z_meas", "nominal"}) form[name] = q.text(name, "");
  form["axis"] = field("axis", "X");
  form["side"] = field("side", "plus");
  form["wcs"] = field("wcs", "G54");
  for (const char* name : {"probe_t", "safe_z"}) form[name] = q.text(name, "");
  // Any nonempty demo value counts.
  const bool demo = !q.text("demo", "").empty();
  if (demo) {
    // The sample overwrites the measurement and its values, but keeps the dialect, axis and side
    // as chosen.
    for (const auto& [k, v] : {std::pair{"meas", "bore"}, {"x", "40"}, {"y", "30"}, {"z_meas", "-10"},
                               {"nominal", "50"}, {"wcs", "G54"}, {"probe_t", "20"}, {"safe_z", "50"}})
      form[k] = v;
  }

  tmpl::Value code = tmpl::Value::none();
  tmpl::Value error = tmpl::Value::none();
  // A program is tried for the demo, or once nominal or x holds text; otherwise code stays none.
  if (demo || !q.text("nominal", "").empty() || !q.text("x", "").empty()) {
    guarded(error, [&] {
      Result params = Result::object();
      for (const char* name : {"x", "y", "z_meas", "nominal", "axis", "side", "wcs", "probe_t", "safe_z"})
        params[name] = form[name];
      code = probe_cycles::generate(form["dialect"].get<std::string>(), form["meas"].get<std::string>(), params);
    });
  }

  // A task with a nominal size is made from it; a single surface from its position.
  bool nominal_task = true;
  // A measurement key not found in MEASUREMENTS keeps the default and needs the nominal size. If
  // several entries match, the last one decides.
  for (const auto& m : probe_cycles::MEASUREMENTS)
    if (m.key == form["meas"].get<std::string>()) nominal_task = m.needs_nominal;
  const tmpl::Value missing =
      missing_hint(req, code, error,
                   {nominal_task ? Needed{"nominal", "Nennmaß Ø / Breite [mm]", Needed::number}
                                 : Needed{"x", "X [mm]", Needed::number}});

  tmpl::List measurements;
  for (const auto& [key, label] : probe_cycles::labels()) measurements.emplace_back(tmpl::List{key, label});
  tmpl::List wcs_list;
  // Only the names of WCS_SIEMENS's entries are listed; their second members are not used here.
  for (const auto& [wcs, k] : probe_cycles::WCS_SIEMENS) wcs_list.emplace_back(wcs);
  return render_page(req, "calc/messprogramm.html", "/messprogramm",
                     {{"form", tmpl::Value::from_json(form)},
                      {"code", code},
                      {"error", error},
                      {"missing", missing},
                      {"measurements", tmpl::Value(std::move(measurements))},
                      {"wcs_list", tmpl::Value(std::move(wcs_list))},
                      {"programs_api_base", api_base()}});
}

}  // namespace

void register_cycles_lathe(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  // Each writes a program that grows with its input: heavy.
  r.get("/gewindeberechnung", gewindeberechnung).cached().heavy(BY_TARGET);
  r.get("/drehgewinde", drehgewinde).cached().heavy(BY_TARGET);
  r.get("/drehkegel", drehkegel).cached().heavy(BY_TARGET);
  r.get("/raeumen", raeumen).cached().heavy(BY_TARGET);
  r.get("/messprogramm", messprogramm).cached().heavy(BY_TARGET);
}

}  // namespace werkkalk::routes
