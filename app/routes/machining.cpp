/*
 * Serves the machining calculator pages (cutting data, speeds, unit conversions, surface finish,
 * coolant, machining times, milling, grinding, drilling and sawing aids) as GET routes registered
 * in register_machining and marked cached. Each handler builds a CalcPage from the request, reads
 * its fields with echo, option, length, roughness, number or whole, declares the inputs it
 * requires with needs, and hands calculate a lambda. The lambda returns nullopt while inputs are
 * missing, throws ValueError for refused values, and otherwise returns a Result from the calc
 * modules, sometimes extended here. Pages with a mode read it first; mode then picks the required
 * inputs, the branch of the lambda, the template values and the picture from hero. render always
 * runs last with the template, the page path and extra template values.
 */
#include "routes/machining.hpp"

#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/coolant.hpp"
#include "calc/core/cutting.hpp"
#include "calc/core/drilling.hpp"
#include "calc/core/grinding.hpp"
#include "calc/core/lathe_speed.hpp"
#include "calc/core/machtime.hpp"
#include "calc/core/materials.hpp"
#include "calc/core/milling_adv.hpp"
#include "calc/core/surface.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/material_groups.hpp"
#include "routes/pages.hpp"
#include "site/page_schema.hpp"

namespace werkkalk::routes {

namespace {

using Num = std::optional<double>;
using tmpl::Value;
// Used for spindle speed from cutting speed, n = 1000·vc / (π·d) with vc in m/min and d in mm.
constexpr double PI = std::numbers::pi;

// The choice tables of the speed page, built once.
struct SpeedChoices {
  // Each table is converted from its lathe_speed choice list once, when speed_choices first builds
  // the struct.
  Value tool_materials = Value::from_json(lathe_speed::choices_to_result(lathe_speed::TOOL_MATERIALS));
  Value coatings = Value::from_json(lathe_speed::choices_to_result(lathe_speed::COATINGS));
  Value coolants = Value::from_json(lathe_speed::choices_to_result(lathe_speed::COOLANTS));
};
const SpeedChoices& speed_choices() {
  // Function-local static: built on the first drehzahl request and shared by every later one.
  static const SpeedChoices c;
  return c;
}

// The page picture of a page with modes.
Value hero(std::string_view path, std::string_view mode) {
  // Pages whose mode has no picture pass Value::none, not an empty string, to the template.
  const auto html = page_schema::hero_for(path, mode, static_folder());
  return html ? Value(tmpl::Markup{*html}) : Value::none();
}

// Inputs that the calculators take without complaint but that would give a meaningless
// (negative) result are refused with a message of their own.
void refuse_negative(const Num& v, const char* message) {
  // An absent value and zero both pass; only a present value below zero throws.
  if (v && *v < 0) throw ValueError(message);
}

constexpr const char* TEETH_MIN = "Zähnezahl muss ≥ 1 sein";
constexpr const char* TEETH_MAX = "Zähnezahl zu groß";

// Treats a missing field (null pointer) and an empty text alike.
bool has_text(const std::string* s) { return s && !s->empty(); }

// ---- /schnittdaten, /drehzahl -------------------------------------------------------------

http::Response schnittdaten(http::Request& req) {
  CalcPage page(req);
  const std::string* material = page.echo("material");
  const std::string operation = page.option("operation", "milling");
  const Num d = page.length("d");
  const std::string tool = page.option("tool", "carbide");
  const auto z = page.whole("z", "4");
  const Num n_max = page.number("n_max");
  page.needs({{"material", "Werkstoff", Needed::text}, {"d", "Werkzeug-/Werkstück-Ø"}});
  // Returns nullopt until material and diameter are there, so a blank page renders without error.
  page.calculate([&]() -> std::optional<Result> {
    if (!has_text(material) || !given(d)) return std::nullopt;
    cutting::SuggestInput in;
    in.material_id = *material;
    in.operation = operation;
    in.d = *d;
    in.tool = tool;
    // Absent teeth fall back to 4, matching the field's default; an entered value below 1 is
    // refused before cutting::suggest sees it.
    in.z = given(z) ? *z : 4;
    if (in.z < 1) throw ValueError(TEETH_MIN);
    // The speed limit is set only when entered, leaving the input's own default otherwise.
    if (given(n_max)) in.n_max = *n_max;
    return cutting::suggest(in);
  });
  return page.render("calc/schnittdaten.html", "/schnittdaten",
                     {{"groups", material_groups()}, {"machines_api_base", api_base()}});
}

http::Response drehzahl(http::Request& req) {
  CalcPage page(req);
  const std::string* material = page.echo("material", "1.0503");
  const Num diameter = page.length("diameter", "50");
  const Num max_rpm = page.number("max_rpm");
  const std::string tool_material = page.option("tool_material", "vhm");
  const std::string coating = page.option("coating", "blank");
  const std::string coolant = page.option("coolant", "wet");
  const Num hardness = page.number("hardness_hb");
  page.needs({{"material", "Werkstoff", Needed::text}, {"diameter", "Schnitt-Ø"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!has_text(material) || !given(diameter)) return std::nullopt;
    lathe_speed::ComputeInput in;
    in.material_id = *material;
    in.diameter_mm = *diameter;
    in.tool_material = tool_material;
    in.coating = coating;
    in.coolant = coolant;
    // Hardness and speed limit go in as optionals, so lathe_speed::compute handles their absence.
    in.hardness_hb = hardness;
    in.max_rpm = max_rpm;
    return lathe_speed::compute(in);
  });
  return page.render("calc/drehzahl.html", "/drehzahl",
                     {{"groups", material_groups()},
                      {"tool_materials", speed_choices().tool_materials},
                      {"coatings", speed_choices().coatings},
                      {"coolants", speed_choices().coolants}});
}

// ---- /umrechnungen, /oberflaeche, /kuehlmittel ---------------------------------------------

http::Response umrechnungen(http::Request& req) {
  CalcPage page(req);
  // Any mode other than "sfm" runs the feed conversion.
  const std::string mode = page.option("mode", "sfm", false);
  const Num d_in = page.number("d_in");
  const Num rpm = page.number("rpm");
  const Num sfm = page.number("sfm");
  const Num ipr = page.number("ipr");
  const Num ipm = page.number("ipm");
  if (mode == "sfm")
    page.needs({{"d_in", "Ø (Zoll)"}}, {{1, {{"rpm", "Drehzahl (1/min)"}, {"sfm", "SFM (ft/min)"}}}});
  else
    page.needs({{"rpm", "Drehzahl (1/min)"}},
               {{1, {{"ipr", "Vorschub IPR (Zoll/U)"}, {"ipm", "Vorschub IPM (Zoll/min)"}}}});
  page.calculate([&]() -> std::optional<Result> {
    // Only negatives are refused; zero reaches the lathe_speed conversions.
    auto positive = [](std::initializer_list<double> values) {
      for (double v : values) {
        if (v < 0) throw ValueError("Werte müssen > 0 sein");
      }
    };
    Result r;
    if (mode == "sfm") {
      // When rpm and sfm are both entered, the rpm branch wins and sfm is recomputed from it.
      if (given(d_in) && given(rpm)) {
        positive({*d_in, *rpm});
        r["d_in"] = *d_in;
        r["rpm"] = *rpm;
        r["sfm"] = lathe_speed::sfm_from_rpm(*rpm, *d_in);
      } else if (given(d_in) && given(sfm)) {
        positive({*d_in, *sfm});
        r["d_in"] = *d_in;
        r["sfm"] = *sfm;
        r["rpm"] = lathe_speed::rpm_from_sfm(*sfm, *d_in);
      } else {
        return std::nullopt;
      }
    } else if (given(rpm) && given(ipr)) {
      positive({*rpm, *ipr});
      r["rpm"] = *rpm;
      r["ipr"] = *ipr;
      r["ipm"] = lathe_speed::ipm_from_ipr(*ipr, *rpm);
    } else if (given(rpm) && given(ipm)) {
      positive({*rpm, *ipm});
      r["rpm"] = *rpm;
      r["ipm"] = *ipm;
      r["ipr"] = lathe_speed::ipr_from_ipm(*ipm, *rpm);
    } else {
      return std::nullopt;
    }
    return r;
  });
  return page.render("calc/umrechnungen.html", "/umrechnungen",
                     {{"mode", mode}, {"page_schema_svg", hero("/umrechnungen", mode)}});
}

http::Response oberflaeche(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "turning", false);
  const Num f = page.length("f");
  const Num ra = page.roughness("ra");
  const Num r = page.length("r");
  const Num ball = page.length("ball");
  const Num ae = page.length("ae");
  const Num scallop = page.length("scallop");
  // Each mode computes either way round: from the feed or to a target roughness.
  if (mode == "turning")
    page.needs({{"r", "Eckenradius r"}}, {{1, {{"f", "Vorschub f"}, {"ra", "Ziel-Ra"}}}});
  else if (mode == "milling")
    page.needs({{"ball", "Kugelradius R"}}, {{1, {{"ae", "Zeilensprung aₑ"}, {"scallop", "Scallop-Höhe h"}}}});
  page.calculate([&]() -> std::optional<Result> {
    // Starts as an empty object so res.empty() tells whether either direction ran; in turning, f
    // and ra may both be given and both results land in one answer.
    Result res = Result::object();
    if (mode == "turning" && given(r)) {
      if (given(f)) {
        refuse_negative(f, "Vorschub muss > 0 sein");
        // ra is rounded to 3 places first, and the N grade is taken from that rounded value.
        const double ra_um = num::round_to(surface::ra_from_feed_turning(*f, *r), 3);
        res["ra"] = ra_um;
        res["rz"] = num::round_to(surface::rz_from_feed_turning(*f, *r), 3);
        res["n_grade"] = surface::ra_to_n_grade(ra_um);
      }
      // Target roughness to feed, rounded to 4 places; computed independently of the feed branch
      // above.
      if (given(ra)) res["feed"] = num::round_to(surface::feed_from_ra_turning(*ra, *r), 4);
    } else if (mode == "milling" && given(ball)) {
      if (given(ae)) {
        refuse_negative(ae, "Zeilensprung muss > 0 sein");
        res["scallop"] = num::round_to(surface::scallop_from_stepover(*ball, *ae), 4);
      }
      // Modes other than turning and milling add nothing, so res stays empty and no result is
      // shown.
      if (given(scallop)) res["stepover"] = num::round_to(surface::stepover_from_scallop(*ball, *scallop), 4);
    }
    if (res.empty()) return std::nullopt;
    return res;
  });
  return page.render("calc/oberflaeche.html", "/oberflaeche",
                     {{"mode", mode}, {"page_schema_svg", hero("/oberflaeche", mode)}});
}

http::Response kuehlmittel(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "mischen", false);
  const Num volume = page.number("volume");
  const Num conc = page.number("conc");
  const Num brix = page.number("brix");
  const Num factor = page.number("factor");
  const Num cur_vol = page.number("cur_vol");
  const Num cur_pct = page.number("cur_pct");
  const Num target_pct = page.number("target_pct");
  // A reading or a concentration of 0 is a value; an empty tank or target is not.
  if (mode == "mischen")
    page.needs({{"volume", "Zielvolumen (l)"}, {"conc", "Konzentration (%)"}});
  else if (mode == "refraktometer")
    page.needs({{"brix", "Brix-Wert (%)", Needed::number}});
  else if (mode == "nachschaerfen")
    page.needs({{"cur_vol", "Volumen im Tank (l)"},
                {"cur_pct", "Ist-Konzentration (%)", Needed::number},
                {"target_pct", "Soll-Konzentration (%)"}});
  page.calculate([&]() -> std::optional<Result> {
    // Volume goes in as an optional, not dereferenced, so coolant::mix receives it as entered.
    if (mode == "mischen" && given(volume) && given(conc)) return coolant::mix(volume, *conc);
    // brix is tested for presence alone, not through given; a missing correction factor counts as
    // 1.0.
    if (mode == "refraktometer" && brix) return coolant::from_refractometer(*brix, given(factor) ? *factor : 1.0);
    // Likewise cur_pct needs only to be present, while volume and target go through given.
    if (mode == "nachschaerfen" && given(cur_vol) && cur_pct && given(target_pct))
      return coolant::adjust(cur_vol, *cur_pct, *target_pct);
    return std::nullopt;
  });
  return page.render("calc/kuehlmittel.html", "/kuehlmittel", {{"mode", mode}});
}

// ---- /zeiten ---------------------------------------------------------------------------------

// "Werkstoff erkannt: …" for a material id (any case) or a unique part of a name; else "".
std::string material_hint(const std::string* raw) {
  // A null field gives no hint without calling match_material.
  const materials::MaterialRecord* found = raw ? match_material(*raw) : nullptr;
  if (!found) return "";
  return "Werkstoff erkannt: " + found->name + " — Richtwert vc (HM) ≈ " + std::to_string(found->vc_carbide) +
         " m/min, kc ≈ " + std::to_string(found->kc) + " N/mm².";
}

// The inputs each kind of machining time is computed from.
std::vector<Needed> zeiten_needs(std::string_view mode) {
  // The shared input descriptions, combined per mode below.
  const Needed length{"length", "Länge L (mm)"}, diameter{"diameter", "Durchmesser D (mm)"},
      depth{"depth", "Tiefe (mm)"}, f{"f", "Vorschub f (mm/U)"}, rpm{"rpm", "Drehzahl n (1/min)"},
      vf{"vf", "Vorschubgeschwindigkeit vf (mm/min)"}, width{"width", "Breite (mm)"},
      tool_d{"tool_d", "Fräser-Ø (mm)"}, ae{"ae", "Seitliche Zustellung aₑ (mm)"}, ap{"ap", "Zustellung aₚ (mm)"},
      pitch{"pitch", "Helix-Steigung p (mm/U)"};
  if (mode == "drehen") return {length, f, rpm};
  if (mode == "plandrehen") return {diameter, f, rpm};
  if (mode == "bohren") return {depth, f, rpm};
  // Milling and sawing both need just length and feed rate.
  if (mode == "fraesen" || mode == "saegen") return {length, vf};
  if (mode == "tasche") return {length, width, depth, tool_d, ae, ap, vf};
  if (mode == "kreistasche") return {diameter, depth, tool_d, ae, ap, vf};
  if (mode == "helix") return {diameter, depth, tool_d, pitch, vf};
  // An unknown mode requires nothing and later computes nothing.
  return {};
}

http::Response zeiten(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "drehen", false);
  const Num length = page.number("length");
  const Num diameter = page.number("diameter");
  const Num depth = page.number("depth");
  const Num f = page.number("f");
  const Num rpm = page.number("rpm");
  const Num vf = page.number("vf");
  const auto passes_in = page.whole("passes", "1");
  const Num approach = page.number("approach", "0");
  const Num d_start = page.number("d_start");
  const Num d_end = page.number("d_end");
  const Num ap = page.number("ap");
  const Num d_inner = page.number("d_inner");
  const Num width = page.number("width");
  const Num tool_d = page.number("tool_d");
  const Num ae = page.number("ae");
  const Num pitch = page.number("pitch");
  const Num f_plunge = page.number("f_plunge");
  const std::string* material = page.echo("material");
  page.needs(zeiten_needs(mode));

  page.calculate([&]() -> std::optional<Result> {
    // Evaluated only in the modes that use passes, so a bad pass count can't block drilling,
    // pocket, helix or sawing; absent means 1, below 1 is refused, and to_count refuses values too
    // large.
    auto passes = [&] {
      const std::int64_t n = given(passes_in) ? *passes_in : 1;
      if (n < 1) throw ValueError("Anzahl Schnitte muss ≥ 1 sein");
      return to_count(n, "Anzahl Schnitte zu groß");
    };
    if (mode == "drehen") {
      if (!given(length) || !given(f) || !given(rpm)) return std::nullopt;
      // Start and end diameter and infeed go in as optionals for machtime::turning to use when
      // present.
      return machtime::turning(*length, *f, *rpm, passes(), d_start, d_end, ap);
    }
    if (mode == "plandrehen") {
      if (!given(diameter) || !given(f) || !given(rpm)) return std::nullopt;
      return machtime::facing(*diameter, *f, *rpm, passes(), d_inner);
    }
    if (mode == "bohren") {
      if (!given(depth) || !given(f) || !given(rpm)) return std::nullopt;
      // The approach field defaults to "0"; a negative value is refused, and an absent one becomes
      // 0.0.
      refuse_negative(approach, "Anlauf darf nicht negativ sein");
      return machtime::drilling(*depth, *f, *rpm, given(approach) ? *approach : 0.0);
    }
    if (mode == "fraesen") {
      if (!given(length) || !given(vf)) return std::nullopt;
      return machtime::milling(*length, *vf, passes());
    }
    if (mode == "tasche") {
      if (!given(length) || !given(width) || !given(depth) || !given(tool_d) || !given(ae) || !given(ap) ||
          !given(vf))
        return std::nullopt;
      // Plunge feed is optional; only a negative value is refused before machtime::pocket.
      refuse_negative(f_plunge, "Eintauchvorschub muss > 0 sein");
      return machtime::pocket(*length, *width, *depth, *tool_d, *ae, *ap, *vf, f_plunge);
    }
    if (mode == "kreistasche") {
      if (!given(diameter) || !given(depth) || !given(tool_d) || !given(ae) || !given(ap) || !given(vf))
        return std::nullopt;
      refuse_negative(f_plunge, "Eintauchvorschub muss > 0 sein");
      return machtime::circ_pocket(*diameter, *depth, *tool_d, *ae, *ap, *vf, f_plunge);
    }
    if (mode == "helix") {
      if (!given(diameter) || !given(depth) || !given(tool_d) || !given(pitch) || !given(vf)) return std::nullopt;
      return machtime::helix_bore(*diameter, *depth, *tool_d, *pitch, *vf);
    }
    if (mode == "saegen") {
      if (!given(length) || !given(vf)) return std::nullopt;
      return machtime::sawing(*length, *vf);
    }
    return std::nullopt;
  });

  // The drawing stands beside the calculation: its own failure only leaves it out.
  Value svg_markup("");
  // Longitudinal turning draws only with start and end diameter and length; facing draws with the
  // diameter and an inner diameter of 0.0 when none is given.
  try {
    if (mode == "drehen" && given(d_start) && given(d_end) && given(length)) {
      svg_markup = tmpl::Markup{machtime::turning_svg(*d_start, *d_end, *length)};
    } else if (mode == "plandrehen" && given(diameter)) {
      svg_markup = tmpl::Markup{machtime::grooving_svg(*diameter, given(d_inner) ? *d_inner : 0.0)};
    }
  } catch (const std::exception&) {
    // Any std::exception from a drawing routine leaves the picture empty while the calculation
    // result still shows.
    svg_markup = Value("");
  }

  return page.render("calc/zeiten.html", "/zeiten",
                     {{"mode", mode},
                      {"svg_markup", svg_markup},
                      {"page_schema_svg", hero("/zeiten", mode)},
                      {"mat_hint", material_hint(material)}});
}

// ---- milling aids --------------------------------------------------------------------------

http::Response fraesen(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "spanverduennung", false);
  const Num diameter = page.number("diameter");
  const Num ae = page.number("ae");
  const Num ap = page.number("ap");
  const Num fz = page.number("fz");
  const Num rpm = page.number("rpm");
  const Num tir = page.number("tir");
  const auto teeth = page.whole("teeth");
  const Num vc = page.number("vc");
  {
    // Scoped so the shared d and fz_ descriptions live only while the mode's needs are declared.
    const Needed d{"diameter", "Fräser-Ø D (mm)"}, fz_{"fz", "Zahnvorschub fz (mm)"};
    if (mode == "spanverduennung") page.needs({d, {"ae", "Schnittbreite aₑ (mm)"}, fz_});
    if (mode == "kugel") page.needs({d, {"ap", "Schnitttiefe aₚ (mm)"}});
    if (mode == "runout") page.needs({fz_, {"tir", "Rundlauffehler TIR (mm)", Needed::number}});
    if (mode == "saege")
      page.needs({d, {"teeth", "Zähnezahl z"}, {"vc", "Schnittgeschwindigkeit vc (m/min)"}, fz_});
  }
  page.calculate([&]() -> std::optional<Result> {
    if (mode == "spanverduennung" && given(diameter) && given(ae) && given(fz)) {
      refuse_negative(fz, "fz muss > 0 sein");
      return milling_adv::chip_thinning(*diameter, *ae, *fz);
    }
    if (mode == "kugel" && given(diameter) && given(ap)) {
      // rpm is optional for the ball cutter; only a negative one is refused.
      refuse_negative(rpm, "Drehzahl muss > 0 sein");
      return milling_adv::ball_effective_diameter(*diameter, *ap, rpm);
    }
    // tir needs only to be present, not given.
    if (mode == "runout" && given(fz) && tir) return milling_adv::runout(*fz, *tir);
    if (mode == "saege" && given(diameter) && given(teeth) && given(vc) && given(fz)) {
      refuse_negative(fz, "fz muss > 0 sein");
      // Teeth pass through to_count, which refuses counts too large with TEETH_MAX.
      return milling_adv::slitting_saw(*diameter, to_count(*teeth, TEETH_MAX), *vc, *fz);
    }
    return std::nullopt;
  });
  return page.render("calc/fraesen.html", "/fraesen", {{"mode", mode}});
}

http::Response schleifen(http::Request& req) {
  CalcPage page(req);
  const std::string mode = page.option("mode", "aequiv", false);
  const std::string gmode = page.option("gmode", "aussen");
  const Num wheel = page.number("wheel");
  const Num work = page.number("work");
  const Num rpm = page.number("rpm");
  const Num mesh = page.number("mesh");
  if (mode == "aequiv") page.needs({{"wheel", "Scheiben-Ø (mm)"}});
  if (mode == "geschwindigkeit") page.needs({{"wheel", "Scheiben-Ø (mm)"}, {"rpm", "Drehzahl (1/min)"}});
  if (mode == "korn") page.needs({{"mesh", "Körnung (Mesh)"}});
  page.calculate([&]() -> std::optional<Result> {
    // A missing workpiece diameter goes in as 0.0; gmode is passed on unchecked.
    if (mode == "aequiv" && given(wheel)) return grinding::equivalent_diameter(*wheel, given(work) ? *work : 0.0, gmode);
    if (mode == "geschwindigkeit" && given(wheel) && given(rpm)) return grinding::wheel_speed(*wheel, *rpm);
    if (mode == "korn" && given(mesh)) return grinding::grit_to_micron(*mesh);
    return std::nullopt;
  });
  return page.render("calc/schleifen.html", "/schleifen", {{"mode", mode}});
}

http::Response spindelleistung(http::Request& req) {
  CalcPage page(req);
  const Num ap = page.number("ap");
  const Num ae = page.number("ae");
  const Num vf = page.number("vf");
  const std::string* material_id = page.echo("material_id");
  const Num kc_manual = page.number("kc_manual");
  const Num efficiency = page.number("efficiency", "0.80");
  page.needs({{"ap", "Schnitttiefe aₚ (mm)"},
              {"ae", "Schnittbreite aₑ (mm)"},
              {"vf", "Vorschubgeschwindigkeit vf (mm/min)"}},
             {{1, {{"kc_manual", "kc1.1 von Hand (N/mm²)"}, {"material_id", "Werkstoff (für kc)", Needed::material}}}});
  page.calculate([&]() -> std::optional<Result> {
    // A hand-entered kc wins over the material's kc; an unknown material id leaves kc empty, and
    // the page returns nullopt.
    Num kc;
    if (given(kc_manual)) {
      kc = kc_manual;
    } else if (has_text(material_id)) {
      if (const auto* m = materials::get_material(*material_id)) kc = m->kc;
    }
    if (!given(ap) || !given(ae) || !given(vf) || !kc) return std::nullopt;
    // Efficiency defaults to 0.8 both as field default and as fallback.
    return milling_adv::spindle_power(*ap, *ae, *vf, *kc, given(efficiency) ? *efficiency : 0.8);
  });
  return page.render("calc/spindelleistung.html", "/spindelleistung", {{"materials_grouped", material_groups()}});
}

http::Response runout(http::Request& req) {
  CalcPage page(req);
  const Num tir = page.number("tir");
  const Num fz_nom = page.number("fz_nom");
  const auto teeth_in = page.whole("teeth", "4");
  page.needs({{"tir", "Rundlauffehler TIR (mm)", Needed::number}, {"fz_nom", "Soll-Zahnvorschub fz (mm)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!tir || !given(fz_nom)) return std::nullopt;
    // Absent teeth mean 4; an entered value below 1 is refused.
    const std::int64_t teeth = given(teeth_in) ? *teeth_in : 4;
    if (teeth < 1) throw ValueError(TEETH_MIN);
    Result r = milling_adv::runout(*fz_nom, *tir);
    const bool single = r["single_tooth_cut"].get<bool>();
    r["teeth"] = teeth;
    // When runout leaves only one tooth cutting, a 4-tooth cutter reports 1 active tooth;
    // otherwise all teeth count.
    r["active_teeth"] = single ? 1 : teeth;
    return r;
  });
  return page.render("calc/runout.html", "/runout", {});
}

http::Response schlitzsaege(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const auto teeth = page.whole("teeth", "36");
  const Num vc_in = page.number("vc");
  const Num fz = page.number("fz", "0.05");
  page.echo("thickness");  // shown again, not part of the calculation
  const std::string* material_id = page.echo("material_id");
  page.needs({{"diameter", "Sägeblatt-Ø (mm)"},
              {"teeth", "Zähnezahl z"},
              {"fz", "Zahnvorschub fz (mm)"}},
             {{1,
               {{"vc", "Schnittgeschwindigkeit vc (m/min)"},
                {"material_id", "Werkstoff (vc ohne Eingabe)", Needed::material}}}});
  page.calculate([&]() -> std::optional<Result> {
    // An entered vc wins; otherwise the material's carbide vc is used, and an unknown material
    // leaves vc empty, so nothing is computed.
    Num vc;
    if (given(vc_in)) {
      vc = vc_in;
    } else if (has_text(material_id)) {
      if (const auto* m = materials::get_material(*material_id)) vc = m->vc_carbide;
    }
    if (!given(diameter) || !given(teeth) || !vc || !given(fz)) return std::nullopt;
    refuse_negative(fz, "fz muss > 0 sein");
    return milling_adv::slitting_saw(*diameter, to_count(*teeth, TEETH_MAX), *vc, *fz);
  });
  return page.render("calc/schlitzsaege.html", "/schlitzsaege", {{"materials_grouped", material_groups()}});
}

http::Response effektiver_durchmesser_kugel(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num ap = page.number("ap");
  const Num vc = page.number("vc", "200");
  const Num g50_max = page.number("g50_max");
  const auto teeth = page.whole("teeth", "4");
  const Num fz = page.number("fz", "0.05");
  page.needs({{"diameter", "Kugel-Ø D (mm)"}, {"ap", "Schnitttiefe aₚ (mm)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter) || !given(ap)) return std::nullopt;
    refuse_negative(vc, "Schnittgeschwindigkeit muss > 0 sein");
    refuse_negative(g50_max, "Drehzahlgrenze muss > 0 sein");
    // Only negative tooth counts are refused here, so 0 passes through to the feed below.
    if (teeth && *teeth < 0) throw ValueError(TEETH_MIN);
    refuse_negative(fz, "fz muss > 0 sein");
    Result r = milling_adv::ball_effective_diameter(*diameter, *ap);
    const double d_eff = r["d_eff"].get<double>();
    Num n;
    // Example: vc 200 and d_eff 10 mm give n = 200000 / 31.416 ≈ 6366.2 1/min; a d_eff of zero or
    // less leaves n empty.
    if (given(vc) && d_eff > 0) n = 1000 * *vc / (PI * d_eff);
    const Num limit = g50_max;
    Num n_limited = n;
    // The limit caps n: with g50_max 5000 the speed becomes 5000 and g50_active below turns true.
    if (given(n) && given(limit)) n_limited = std::min(*n, *limit);
    Num vf;
    if (given(n_limited) && given(teeth) && given(fz))
      vf = num::round_to(static_cast<double>(*teeth) * *fz * *n_limited, 1);
    // Absent values appear as null in the result, never as zero.
    auto rounded = [](const Num& v) { return v ? Result(num::round_to(*v, 1)) : Result(nullptr); };
    auto plain = [](const Num& v) { return v ? Result(*v) : Result(nullptr); };
    r["d_eff_ratio"] = num::round_to(d_eff / *diameter, 3);
    r["vc"] = plain(vc);
    r["n_calculated"] = rounded(n);
    r["n_limited"] = rounded(n_limited);
    r["g50_max"] = plain(limit);
    r["g50_active"] = given(limit) && given(n) && *n > *limit;
    r["teeth"] = teeth ? Result(*teeth) : Result(nullptr);
    r["fz"] = plain(fz);
    r["vf"] = plain(vf);
    return r;
  });
  return page.render("calc/effektiver_durchmesser_kugel.html", "/effektiver-durchmesser-kugel", {});
}

http::Response kuppenhoehe(http::Request& req) {
  CalcPage page(req);
  std::string mode = page.option("mode", "ra_to_step", false);
  // An unknown mode falls back to "ra_to_step" both for the calculation and the rendered mode.
  if (mode != "ra_to_step" && mode != "step_to_ra") mode = "ra_to_step";
  const Num diameter = page.number("diameter");
  const Num ra = page.number("ra");
  const Num stepover = page.number("stepover");
  if (mode == "ra_to_step")
    page.needs({{"diameter", "Fräser-Ø D (mm)"}, {"ra", "Ziel-Ra (µm)"}});
  else
    page.needs({{"diameter", "Fräser-Ø D (mm)"}, {"stepover", "Zeilensprung aₑ (mm)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter)) return std::nullopt;
    // The scallop functions take the ball radius, half the entered diameter: D 10 gives r_ball 5.
    const double r_ball = *diameter / 2;
    Result r;
    if (mode == "ra_to_step" && given(ra)) {
      // Target Ra in µm becomes a scallop height in mm as h = 4·Ra/1000, so Ra 0.8 gives h 0.0032
      // mm.
      const double h = *ra * 4 / 1000;
      const double step = surface::stepover_from_scallop(r_ball, h);
      r["mode"] = mode;
      r["diameter"] = *diameter;
      r["r_ball"] = r_ball;
      r["ra_um"] = *ra;
      r["h_target_mm"] = num::round_to(h, 4);
      r["stepover_mm"] = num::round_to(step, 4);
      return r;
    }
    if (mode == "step_to_ra" && given(stepover)) {
      refuse_negative(stepover, "Zeilensprung muss > 0 sein");
      const double h = surface::scallop_from_stepover(r_ball, *stepover);
      r["mode"] = mode;
      r["diameter"] = *diameter;
      r["r_ball"] = r_ball;
      r["stepover_mm"] = *stepover;
      r["h_mm"] = num::round_to(h, 4);
      // The reverse of the factor above: h in mm times 1000 / 4 gives Ra in µm.
      r["ra_um"] = num::round_to(h * 1000 / 4, 3);
      return r;
    }
    return std::nullopt;
  });
  return page.render("calc/kuppenhoehe.html", "/kuppenhoehe", {{"mode", mode}});
}

http::Response adaptive_vorschub(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num radius = page.number("radius_feature");
  const Num vf_nom = page.number("vf_nom");
  std::string corner = page.option("corner", "inner", false);
  // Any corner value other than "outer" is treated as "inner", which the calculation receives as
  // true.
  if (corner != "inner" && corner != "outer") corner = "inner";
  page.needs({{"diameter", "Fräser-Ø D (mm)"},
              {"radius_feature", "Eckenradius am Werkstück R (mm)"},
              {"vf_nom", "Vorschub vf (mm/min)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter) || !given(radius) || !given(vf_nom)) return std::nullopt;
    return milling_adv::adaptive_corner_feed(*diameter, *radius, *vf_nom, corner == "inner");
  });
  return page.render("calc/adaptive_vorschub.html", "/adaptive-vorschub", {{"corner", corner}});
}

// ---- drilling and sawing -------------------------------------------------------------------

http::Response drill_spitze(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.length("diameter");
  const Num angle = page.number("point_angle", "118");
  page.needs({{"diameter", "Bohrer-Ø"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter)) return std::nullopt;
    // A point angle left empty counts as 118°, the field's default.
    return drilling::point_depth(*diameter, given(angle) ? *angle : 118.0);
  });
  return page.render("calc/drill_spitze.html", "/drill-spitze", {});
}

http::Response reibahle(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num vc = page.number("vc");
  const std::string coolant_through = page.option("coolant_through", "0");
  page.needs({{"diameter", "Reib-Ø (mm)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter)) return std::nullopt;
    refuse_negative(vc, "Schnittgeschwindigkeit muss > 0 sein");
    Result r = drilling::reaming_allowance(*diameter);
    // Only the option value "1" switches to internal coolant.
    const bool through = coolant_through == "1";
    r["vc"] = vc ? Result(*vc) : Result(nullptr);
    // Speed only when vc is given: vc 10 m/min at 10 mm gives 1000·10 / (π·10) ≈ 318.3 1/min.
    r["rpm"] = given(vc) ? Result(num::round_to(1000 * *vc / (PI * *diameter), 1)) : Result(nullptr);
    r["coolant_through"] = through;
    // Internal coolant raises the feed factor to 1.2, matching the roughly 20% more feed the note
    // states.
    r["feed_factor"] = through ? 1.2 : 1.0;
    r["notes_coolant"] = through ? "Innenkühlung erlaubt ~+20% Vorschub + bessere Spanabfuhr."
                                 : "Mit Außenkühlung — Standard-Reibahle.";
    return r;
  });
  return page.render("calc/reibahle.html", "/reibahle", {});
}

http::Response gun_drill(http::Request& req) {
  CalcPage page(req);
  const Num diameter = page.number("diameter");
  const Num vc = page.number("vc", "60");
  const Num fz = page.number("fz", "0.02");
  const Num psi = page.number("coolant_psi");
  page.needs({{"diameter", "Bohrer-Ø (mm)"}, {"vc", "Schnittgeschwindigkeit vc (m/min)"}, {"fz", "Vorschub f (mm/U)"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(diameter) || !given(vc) || !given(fz)) return std::nullopt;
    // Coolant pressure is optional; only a negative value is refused.
    refuse_negative(psi, "Kühlmitteldruck darf nicht negativ sein");
    return milling_adv::gun_drill(*diameter, *vc, *fz, psi);
  });
  return page.render("calc/gun_drill.html", "/gun-drill", {});
}

http::Response bandsaege_zeit(http::Request& req) {
  CalcPage page(req);
  const Num wheel = page.number("diameter_wheel", "300");
  const Num vc = page.number("vc", "80");
  const Num height = page.number("workpiece_height");
  const Num fz = page.number("fz", "0.05");
  const Num tpi = page.number("tpi", "8");
  page.needs({{"diameter_wheel", "Rollen-Ø (mm)"},
              {"vc", "Bandgeschwindigkeit vc (m/min)"},
              {"workpiece_height", "Werkstückhöhe (mm)"},
              {"fz", "Zahnvorschub fz (mm)"},
              {"tpi", "Zähne je Zoll (TPI)"}});
  page.calculate([&]() -> std::optional<Result> {
    // All five inputs are required, though four of them start with prefilled defaults.
    if (!given(wheel) || !given(vc) || !given(height) || !given(fz) || !given(tpi)) return std::nullopt;
    return milling_adv::bandsaw_cut_time(*wheel, *vc, *height, *fz, *tpi);
  });
  return page.render("calc/bandsaege_zeit.html", "/bandsaege-zeit", {});
}

http::Response rauheit(http::Request& req) {
  CalcPage page(req);
  const Num value = page.number("value");
  std::string from_param = page.option("from_param", "Ra", false);
  // Unknown source parameters fall back to Ra and unknown units to µm; show puts the corrected
  // values back into the form.
  if (from_param != "Ra" && from_param != "Rz" && from_param != "Rt" && from_param != "RMS") from_param = "Ra";
  std::string unit = page.option("unit", "um", false);
  if (unit != "um" && unit != "uin") unit = "um";
  page.show("from_param", from_param);
  page.show("unit", unit);
  page.needs({{"value", "Wert"}});
  page.calculate([&]() -> std::optional<Result> {
    if (!given(value)) return std::nullopt;
    return surface::full_roughness_conversion(*value, from_param, unit);
  });
  return page.render("calc/rauheit.html", "/rauheit", {{"from_param", from_param}, {"unit", unit}});
}

}  // namespace

void register_machining(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  r.get("/schnittdaten", schnittdaten).cached();
  r.get("/drehzahl", drehzahl).cached();
  r.get("/umrechnungen", umrechnungen).cached();
  r.get("/oberflaeche", oberflaeche).cached();
  r.get("/kuehlmittel", kuehlmittel).cached();
  r.get("/zeiten", zeiten).cached();
  r.get("/fraesen", fraesen).cached();
  r.get("/schleifen", schleifen).cached();
  r.get("/spindelleistung", spindelleistung).cached();
  r.get("/runout", runout).cached();
  r.get("/schlitzsaege", schlitzsaege).cached();
  r.get("/effektiver-durchmesser-kugel", effektiver_durchmesser_kugel).cached();
  r.get("/kuppenhoehe", kuppenhoehe).cached();
  r.get("/adaptive-vorschub", adaptive_vorschub).cached();
  r.get("/drill-spitze", drill_spitze).cached();
  r.get("/reibahle", reibahle).cached();
  r.get("/gun-drill", gun_drill).cached();
  r.get("/bandsaege-zeit", bandsaege_zeit).cached();
  r.get("/rauheit", rauheit).cached();
}

}  // namespace werkkalk::routes
