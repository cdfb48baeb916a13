#include "calc/nc/writers/probe_cycles.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/float_text.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/shared/ncwords.hpp"
#include "calc/nc/writers/ncprogram.hpp"

namespace werkkalk::probe_cycles {

namespace {

// Plain form keeps "-0" for a negative value that rounds to zero; Fanuc adds the point that
// the Inspection Plus macros need on whole numbers.
constexpr ncwords::Style PLAIN{4, true, false};
constexpr ncwords::Style FANUC{4, true, true};

std::string plain(double v) { return ncwords::word(v, PLAIN); }
std::string fanuc(double v) { return ncwords::word(v, FANUC); }
std::string heidenhain(double v) { return ncwords::signed_word(v, PLAIN); }

struct Params {
  double x, y, z, nominal, safe;
  std::string axis, wcs, t;
  int k;     // work offset number
  int side;  // +1: a surface is probed from its plus side, toward minus; -1 the other way
};

// A surface in X or Y is probed from beside it: the ball's centre goes down this far from the
// surface, its radius (a Ø6 ball) and a clearance, so a larger ball still clears it.
constexpr double BALL_R = 3.0;
constexpr double CLEARANCE = 5.0;
constexpr double STAND_OFF = BALL_R + CLEARANCE;
// Measuring down onto a surface in Z starts this far above it.
constexpr double ABOVE = 5.0;

const Result* find(const Result& params, const char* key) {
  if (!params.is_object()) return nullptr;
  const auto it = params.find(key);
  return it == params.end() || it->is_null() ? nullptr : &*it;
}

bool empty_text(const Result* v) { return v->is_string() && v->get_ref<const std::string&>().empty(); }

double number(const Result& v, const char* key) {
  std::optional<double> x;
  if (v.is_boolean()) {
    x = v.get<bool>() ? 1.0 : 0.0;
  } else if (v.is_number()) {
    x = v.get<double>();
  } else if (v.is_string()) {
    x = float_text::parse(v.get_ref<const std::string&>());
    if (!x) throw ValueError(fmt::format("Parameter {}={} ist keine Zahl.", key, text::quote(v.get_ref<const std::string&>())));
  } else {
    throw ValueError(fmt::format("Parameter {} ist keine Zahl.", key));
  }
  if (!std::isfinite(*x)) throw ValueError(fmt::format("Parameter {} ist nicht endlich (NaN/inf).", key));
  return *x;
}

// `fallback` when the field is missing or an empty text.
double number_param(const Result& params, const char* key, double fallback) {
  const Result* v = find(params, key);
  if (v == nullptr || empty_text(v)) return fallback;
  return number(*v, key);
}

std::string text_of(const Result& v) {
  if (v.is_string()) return text::repair_utf8(v.get_ref<const std::string&>());
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return num::fmt_repr(v.get<double>());
  return v.dump();
}

// The offset and the probe number are written as NC words and inside comments: a line break
// would add blocks of its own, a parenthesis would end a Fanuc comment early.
std::string word_text(std::string s, const char* what) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '(' || c == ')') {
      throw ValueError(fmt::format("{} {} enthält unzulässige Zeichen (Zeilenumbruch, Steuerzeichen oder Klammer).",
                                   what, text::quote(s)));
    }
  }
  for (const char32_t cp : text::decode(s)) {
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      throw ValueError(fmt::format("{} {} enthält unzulässige Zeichen (Zeilenumbruch, Steuerzeichen oder Klammer).",
                                   what, text::quote(s)));
    }
  }
  return s;
}

Params read(const Result& params, const Measurement& m) {
  Params p;
  p.x = number_param(params, "x", 0);
  p.y = number_param(params, "y", 0);
  p.z = number_param(params, "z_meas", -5.0);
  p.nominal = number_param(params, "nominal", 0);
  const Result* axis = find(params, "axis");
  p.axis = axis && !empty_text(axis) ? text::upper(text_of(*axis)) : (m.axes.empty() ? "" : "X");
  const Result* wcs = find(params, "wcs");
  p.wcs = word_text(wcs && !empty_text(wcs) ? text::upper(text_of(*wcs)) : "G54", "Nullpunkt");
  const Result* t = find(params, "probe_t");
  p.t = t ? text::strip(text_of(*t)) : "";
  if (p.t.empty()) p.t = "20";
  p.t = word_text(p.t, "Tasternummer");
  p.safe = number_param(params, "safe_z", 50.0);
  const Result* side = find(params, "side");
  const std::string side_given = side && !empty_text(side) ? text_of(*side) : "plus";
  const std::string side_text = text::lower(text::strip(side_given));
  if (side_text != "plus" && side_text != "minus") {
    throw ValueError(fmt::format("Anfahrseite {} unbekannt: plus oder minus.", text::quote(side_given)));
  }
  p.side = side_text == "plus" ? 1 : -1;
  p.k = 1;
  for (const auto& [name, k] : WCS_SIEMENS) {
    if (name == p.wcs) p.k = k;
  }
  return p;
}

// Fanuc comment: upper-case ASCII spelled as in every ISO program (dashes as "-", umlauts spelled
// out), but Ø as "DM" as the probing titles have always read; parentheses as blanks, a sign with
// no spelling dropped to a blank.
std::string fanuc_comment(std::string_view label) {
  std::string flat;
  for (const char32_t cp : text::decode(text::upper(label))) {
    if (cp == '(' || cp == ')') {
      flat += ' ';
    } else if (cp == U'Ø') {
      flat += "DM";
    } else if (cp >= 0x80) {
      std::string one;
      text::append_utf8(one, cp);
      const std::string spelled = ncprogram::iso_text(one);
      flat += spelled == "?" ? " " : spelled;
    } else {
      flat += static_cast<char>(cp);
    }
  }
  std::string out;
  for (const auto& part : text::split_ws(flat)) out += (out.empty() ? "" : " ") + part;
  return out;
}

// Offset number for the macro's S word: "G55" -> "55", "G54.1" -> "54.1", nothing left -> "54".
std::string fanuc_offset(const std::string& wcs) {
  std::string s;
  for (const char c : wcs) {
    if (c != 'G') s += c;
  }
  const auto first = s.find_first_not_of('0');
  s = first == std::string::npos ? "" : s.substr(first);
  return s.empty() ? "54" : s;
}

double position(const Params& p) { return p.axis == "X" ? p.x : p.axis == "Y" ? p.y : p.z; }

int axis_number(const std::string& axis) { return axis == "X" ? 1 : axis == "Y" ? 2 : 3; }

// An inside feature (bore, pocket) is open at its centre: the probe goes down there to the
// measuring depth and the macro, given no Z, probes outward. An outside one (boss, web) has its
// top at the centre: the probe stays above it and the macro, given the Z, steps outside the
// feature before it descends.
bool outside(const Measurement& m) { return m.feature == Feature::boss || m.feature == Feature::web; }

// A single surface in X or Y: the probe goes down beside it, on the chosen side, and measures
// toward it at the measuring height. In Z it stays above the point and measures down.
bool beside(const Measurement& m, const Params& p) { return m.feature == Feature::surface && p.axis != "Z"; }

// Where the probe goes down: beside a surface in X or Y, else the given point.
double start_x(const Measurement& m, const Params& p) {
  return beside(m, p) && p.axis == "X" ? p.x + p.side * STAND_OFF : p.x;
}
double start_y(const Measurement& m, const Params& p) {
  return beside(m, p) && p.axis == "Y" ? p.y + p.side * STAND_OFF : p.y;
}

// The height the probe is lowered to before the measuring call.
double approach_z(const Measurement& m, const Params& p) {
  if (outside(m)) return p.safe;
  if (m.feature == Feature::surface && !beside(m, p)) return p.z + ABOVE;
  return p.z;
}

// "+X" or "-Y": the side the probe comes from.
std::string side_name(const Params& p) { return (p.side > 0 ? "+" : "-") + p.axis; }

std::vector<std::string> fanuc_program(const Measurement& m, const Params& p) {
  const std::string s = fanuc_offset(p.wcs);
  const std::string z = outside(m) ? " Z" + fanuc(p.z) : "";
  std::string measure;
  switch (m.feature) {
    case Feature::bore:
    case Feature::boss:
      measure = fmt::format("G65 P9814 D{}{} S{}. ({} -> {} X/Y)", fanuc(p.nominal), z, s,
                            m.feature == Feature::bore ? "BOHRUNG" : "ZAPFEN", p.wcs);
      break;
    case Feature::pocket:
    case Feature::web:
      measure = fmt::format("G65 P9812 {}{}{} S{}. ({} {}-BREITE -> {})", p.axis, fanuc(p.nominal), z, s,
                            m.feature == Feature::pocket ? "TASCHE" : "STEG", p.axis, p.wcs);
      break;
    case Feature::surface:
      measure = fmt::format("G65 P9811 {}{} S{}. (FLAECHE {} -> {})", p.axis, fanuc(position(p)), s, p.axis, p.wcs);
      break;
  }
  std::vector<std::string> out = {"%",
          fmt::format("O9001 (MESSEN {})", fanuc_comment(m.label)),
          "G17 G21 G90 G94",
          "G91 G28 Z0.",
          "G90",
          fmt::format("T{} M6 (MESSTASTER)", p.t),
          fmt::format("{} G90 G0 X{} Y{}", p.wcs, fanuc(start_x(m, p)), fanuc(start_y(m, p))),
          fmt::format("G0 G43 H{} Z{}", p.t, fanuc(p.safe)),
          "M19 (SPINDEL ORIENTIEREN)"};
  if (beside(m, p)) out.push_back(fmt::format("(VON {} {} NEBEN DER FLAECHE)", side_name(p), fanuc(STAND_OFF)));
  out.insert(out.end(), {fmt::format("G65 P9810 Z{} F3000. (GESCHUETZT ANFAHREN)", fanuc(approach_z(m, p))),
                         measure,
                         fmt::format("G65 P9810 Z{} (GESCHUETZT ZURUECK)", fanuc(p.safe)),
                         "M5",
                         "G91 G28 Z0.",
                         "G90",
                         "M30",
                         "%"});
  return out;
}

std::vector<std::string> siemens_program(const Measurement& m, const Params& p) {
  std::string cycle, note;
  // Place 8 of CYCLE977 is the infeed in Z, read for an outside feature only: the cycle steps
  // outside it and goes down by this much from where it started (the safe height), so it is
  // incremental there. An inside feature is measured where the probe already stands; the
  // measuring height written there is not travelled.
  const std::string infeed = plain(outside(m) ? p.z - p.safe : p.z);
  switch (m.feature) {
    case Feature::bore:
    case Feature::boss: {
      const bool bore = m.feature == Feature::bore;
      cycle = fmt::format("CYCLE977({}, {}, , {}, , , , {}, , , , 1, {}, , , , , , , , , 1, 1, )", bore ? 110 : 111,
                          bore ? 101 : 102, plain(p.nominal), infeed, p.k);
      note = fmt::format("; CYCLE977: {} messen, Ergebnis -> Nullpunkt {}", bore ? "Bohrung" : "Zapfen", p.wcs);
      break;
    }
    case Feature::pocket:
    case Feature::web: {
      const bool pocket = m.feature == Feature::pocket;
      cycle = fmt::format("CYCLE977(1{}0, {}, , {}, , , , {}, , , , 1, {}, , , , , , , , , 1, 1, )",
                          axis_number(p.axis) + 1, pocket ? 105 : 106, plain(p.nominal), infeed, p.k);
      note = fmt::format("; CYCLE977: {} {}-Breite -> {}", pocket ? "Tasche" : "Steg", p.axis, p.wcs);
      break;
    }
    case Feature::surface:
      cycle = fmt::format("CYCLE978(10{}, , {}, , , , 1, {}, , , , , , 1, 1, )", axis_number(p.axis),
                          plain(position(p)), p.k);
      note = fmt::format("; CYCLE978: Einzelfläche {} -> {}", p.axis, p.wcs);
      break;
  }
  std::vector<std::string> out = {fmt::format("; MESSEN {} (SINUMERIK Messzyklen)", text::upper(m.label)),
                                  "G17 G71 G90 G94",
                                  "G0 SUPA Z0 D0",
                                  "T=\"TASTER\" D1 ; Messtaster einwechseln",
                                  "M6",
                                  fmt::format("G{} G90 G0 X={} Y={}", 53 + p.k, plain(start_x(m, p)), plain(start_y(m, p))),
                                  fmt::format("Z={}", plain(p.safe))};
  if (beside(m, p)) out.push_back(fmt::format("; von {} {} mm neben der Fläche", side_name(p), plain(STAND_OFF)));
  // Down to the measuring height at feed, never at rapid: a plain G1 is the nearest this control
  // has to a protected move.
  if (outside(m)) {
    out.push_back(fmt::format("; Zyklus fährt außerhalb {} um {} ab Z={} auf Messhöhe Z={}",
                              m.feature == Feature::boss ? "des Zapfens" : "des Stegs", infeed, plain(p.safe),
                              plain(p.z)));
  } else if (m.feature == Feature::surface && !beside(m, p)) {
    out.push_back(fmt::format("G1 Z={} F1000 ; langsam über die Fläche", plain(approach_z(m, p))));
  } else {
    out.push_back(fmt::format("G1 Z={} F1000 ; langsam auf Messhöhe", plain(approach_z(m, p))));
  }
  out.insert(out.end(), {cycle, note, fmt::format("G{} G0 Z={}", 53 + p.k, plain(p.safe)), "M5", "M30"});
  return out;
}

// The TNC touch-probe cycle of a task: number and name.
std::string_view tnc_cycle(Feature f) {
  switch (f) {
    case Feature::bore: return "421 MESSEN BOHRUNG";
    case Feature::boss: return "422 MESSEN ZAPFEN";
    case Feature::pocket: return "425 MESSEN INNEN-/AUSSENBREITE";
    case Feature::web: return "426 MESSEN INNEN-/AUSSENBREITE";
    case Feature::surface: return "419 BEZUGSPUNKT EINZEL-ACHSE";
  }
  return {};
}

std::string heidenhain_program(const Measurement& m, const Params& p) {
  std::vector<std::string> q = {
      fmt::format("Q263={} ;1. PUNKT 1. ACHSE ~", heidenhain(p.x)),
      fmt::format("Q264={} ;1. PUNKT 2. ACHSE ~", heidenhain(p.y)),
  };
  switch (m.feature) {
    case Feature::bore:
    case Feature::boss:
      q.push_back(fmt::format("Q262={} ;SOLL-DURCHMESSER ~", heidenhain(p.nominal)));
      q.push_back("Q325=+0 ;STARTWINKEL ~");
      q.push_back("Q247=+90 ;WINKELSCHRITT ~");
      break;
    case Feature::pocket:
    case Feature::web:
      q.push_back(fmt::format("Q311={} ;SOLL-BREITE ~", heidenhain(p.nominal)));
      q.push_back(fmt::format("Q272=+{} ;MESSACHSE(1=X/2=Y) ~", axis_number(p.axis)));
      break;
    case Feature::surface:
      q.push_back(fmt::format("Q272=+{} ;MESSACHSE(1=X/2=Y/3=Z) ~", axis_number(p.axis)));
      // Toward the surface from the chosen side; in Z always down.
      q.push_back(fmt::format("Q267={} ;FAHRTRICHTUNG ~", p.axis == "Z" || p.side > 0 ? "-1" : "+1"));
      break;
  }
  for (std::string line : {fmt::format("Q261={} ;MESSHOEHE ~", heidenhain(p.z)), std::string("Q320=+2 ;SICHERHEITS-ABST. ~"),
                           fmt::format("Q260={} ;SICHERE HOEHE ~", heidenhain(p.safe)),
                           std::string("Q301=+1 ;FAHREN AUF SICH.HOEHE ~"),
                           fmt::format("Q305=+{} ;NR. IN PRESET-TAB ~", p.k), std::string("Q331=+0 ;BEZUGSPUNKT HAUPTACHSE ~"),
                           std::string("Q332=+0 ;BEZUGSPUNKT NEBENACHSE")}) {
    q.push_back(std::move(line));
  }
  // The touch probe is tool 99 on these machines; the probe number of the form is not used. A
  // probe never turns, so no block switches the spindle on.
  ncprogram::Lines out;
  ncprogram::Heidenhain h(out);
  h.begin("MESSEN", "MESSEN");
  h.line(fmt::format("; MESSEN {} (TNC Tastsystemzyklen)", text::upper(m.label)));
  h.line("TOOL CALL 99 Z ; Messtaster");
  h.line(fmt::format("L Z{} R0 FMAX", heidenhain(p.safe)));
  h.line(fmt::format("L X{} Y{} R0 FMAX", heidenhain(p.x), heidenhain(p.y)));
  h.line(fmt::format("TCH PROBE {} ~", tnc_cycle(m.feature)));
  for (const auto& line : q) h.raw("  " + line);
  h.line(fmt::format("L Z{} R0 FMAX M2", heidenhain(p.safe)));
  h.end();
  return out.join();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> labels() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : MEASUREMENTS) out.emplace_back(m.key, m.label);
  return out;
}

std::string generate(std::string_view dialect, std::string_view meas_type, const Result& params) {
  const std::string d = text::lower(text::strip(dialect));
  if (d != DIALECTS[0] && d != DIALECTS[1] && d != DIALECTS[2]) {
    throw ValueError(fmt::format("Keine Steuerung {}. Verfügbar: fanuc, siemens, heidenhain", text::quote(dialect)));
  }
  const Measurement* m = nullptr;
  for (const auto& candidate : MEASUREMENTS) {
    if (candidate.key == meas_type) m = &candidate;
  }
  if (m == nullptr) throw ValueError("Unbekannte Messaufgabe: " + text::repair_utf8(meas_type));
  const Params p = read(params, *m);
  if (m->needs_nominal && p.nominal == 0) {
    throw ValueError(fmt::format("„{}“ braucht ein Nennmaß (Ø bzw. Breite).", m->label));
  }
  if (!m->axes.empty() && (p.axis.size() != 1 || m->axes.find(p.axis[0]) == std::string_view::npos)) {
    std::string axes;
    for (const char a : m->axes) {
      if (!axes.empty()) axes += '/';
      axes += a;
    }
    throw ValueError(fmt::format("Achse muss eine von {} sein.", axes));
  }
  if (d == "heidenhain") return heidenhain_program(*m, p);
  return fmt::format("{}", fmt::join(d == "fanuc" ? fanuc_program(*m, p) : siemens_program(*m, p), "\n"));
}

}  // namespace werkkalk::probe_cycles
