/*
 * Builds a touch-probe measuring program for one measurement type in Fanuc, Siemens or Heidenhain
 * syntax. generate() checks the dialect and finds the measurement in MEASUREMENTS. It reads the
 * JSON parameters through read() into a Params record, checks them, then hands both to one of
 * three builders. A missing field falls back to a default, and only the checks in generate()
 * reject it. Fanuc and Siemens return lines joined with newlines; Heidenhain numbers its blocks
 * through ncprogram::Heidenhain.
 */
#include "calc/nc/probe_cycles.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/float_text.hpp"
#include "calc/nc/nc_text.hpp"
#include "calc/nc/ncprogram.hpp"
#include "calc/nc/ncwords.hpp"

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
  int k;  // work offset number
};

// nullptr for a missing key, a null value or params that are not an object, so callers treat all
// three as absent.
const Result* find(const Result& params, const char* key) {
  if (!params.is_object()) return nullptr;
  const auto it = params.find(key);
  return it == params.end() || it->is_null() ? nullptr : &*it;
}

bool empty_text(const Result* v) { return v->is_string() && v->get_ref<const std::string&>().empty(); }

// Accepts booleans as 1 and 0, JSON numbers, and texts read by float_text::parse. Any other type,
// an unparsable text or a non-finite result throws a message naming the key.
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

// Texts are repaired to UTF-8, integers print as digits, floats through num::fmt_repr, and any
// other value as its dump() text.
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
  // Second pass on code points for line breaks that are not single bytes: NEL, LS and PS.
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
  // Without an axis field, measurements that list axes default to X and the others get none. A
  // given axis is upper-cased here and checked against the list in generate().
  p.axis = axis && !empty_text(axis) ? text::upper(text_of(*axis)) : (m.axes.empty() ? "" : "X");
  const Result* wcs = find(params, "wcs");
  p.wcs = word_text(wcs && !empty_text(wcs) ? text::upper(text_of(*wcs)) : "G54", "Nullpunkt");
  const Result* t = find(params, "probe_t");
  p.t = t ? text::strip(text_of(*t)) : "";
  // An empty or all-blank probe number falls back to tool 20.
  if (p.t.empty()) p.t = "20";
  p.t = word_text(p.t, "Tasternummer");
  p.safe = number_param(params, "safe_z", 50.0);
  p.k = 1;
  // k feeds the Siemens and Heidenhain offset words. A name not found in WCS_SIEMENS keeps 1, and
  // with duplicate names the last entry wins.
  for (const auto& [name, k] : WCS_SIEMENS) {
    if (name == p.wcs) p.k = k;
  }
  return p;
}

// Fanuc comment: upper-case ASCII, Ø as DM, dashes as "-", everything else foreign as a blank.
std::string fanuc_comment(std::string_view label) {
  std::string flat;
  // Upper-casing comes before decoding, and split_ws rejoins the words with single blanks. So "Ø
  // 20 – innen" becomes "DM 20 - INNEN", and blanks left by dropped characters merge.
  for (const char32_t cp : text::decode(text::upper(label))) {
    if (cp == U'Ø') {
      flat += "DM";
    } else if (cp == U'—' || cp == U'–') {
      flat += '-';
    } else if (cp == '(' || cp == ')' || cp >= 0x80) {
      flat += ' ';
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
  // Leading zeros go after the Gs, so "G0" leaves nothing and falls back to "54".
  const auto first = s.find_first_not_of('0');
  s = first == std::string::npos ? "" : s.substr(first);
  return s.empty() ? "54" : s;
}

// Any axis other than X and Y, an empty one included, reads z; axis_number likewise maps it to 3.
double position(const Params& p) { return p.axis == "X" ? p.x : p.axis == "Y" ? p.y : p.z; }

int axis_number(const std::string& axis) { return axis == "X" ? 1 : axis == "Y" ? 2 : 3; }

// An inside feature (bore, pocket) is open at its centre: the probe goes down there to the
// measuring depth and the macro, given no Z, probes outward. An outside one (boss, web) has its
// top at the centre: the probe stays above it and the macro, given the Z, steps outside the
// feature before it descends.
bool inside(const Measurement& m) { return m.key == "bore" || m.key == "pocket"; }
bool outside(const Measurement& m) { return m.key == "boss" || m.key == "web"; }

std::vector<std::string> fanuc_program(const Measurement& m, const Params& p) {
  const std::string s = fanuc_offset(p.wcs);
  // Only boss and web pass Z to the macro.
  const std::string z = outside(m) ? " Z" + fanuc(p.z) : "";
  std::string measure;
  if (m.key == "bore" || m.key == "boss") {
    measure = fmt::format("G65 P9814 D{}{} S{}. ({} -> {} X/Y)", fanuc(p.nominal), z, s,
                          m.key == "bore" ? "BOHRUNG" : "ZAPFEN", p.wcs);
  } else if (m.key == "pocket" || m.key == "web") {
    measure = fmt::format("G65 P9812 {}{}{} S{}. ({} {}-BREITE -> {})", p.axis, fanuc(p.nominal), z, s,
                          m.key == "pocket" ? "TASCHE" : "STEG", p.axis, p.wcs);
  } else {
    measure = fmt::format("G65 P9811 {}{} S{}. (FLAECHE {} -> {})", p.axis, fanuc(position(p)), s, p.axis, p.wcs);
  }
  // The protected approach goes to the measuring depth at a bore or pocket and stays at the safe
  // height above a boss or web. Otherwise it stops 5 above the measuring height, so the default
  // z_meas of -5 targets 0 for a single surface.
  const double approach = inside(m) ? p.z : outside(m) ? p.safe : p.z + 5;
  return {"%",
          fmt::format("O9001 (MESSEN {})", fanuc_comment(m.label)),
          "G17 G21 G90 G94",
          "G91 G28 Z0.",
          "G90",
          fmt::format("T{} M6 (MESSTASTER)", p.t),
          fmt::format("{} G90 G0 X{} Y{}", p.wcs, fanuc(p.x), fanuc(p.y)),
          fmt::format("G0 G43 H{} Z{}", p.t, fanuc(p.safe)),
          "M19 (SPINDEL ORIENTIEREN)",
          fmt::format("G65 P9810 Z{} F3000. (GESCHUETZT ANFAHREN)", fanuc(approach)),
          measure,
          fmt::format("G65 P9810 Z{} (GESCHUETZT ZURUECK)", fanuc(p.safe)),
          "M5",
          "G91 G28 Z0.",
          "G90",
          "M30",
          "%"};
}

std::vector<std::string> siemens_program(const Measurement& m, const Params& p) {
  std::string cycle, note;
  if (m.key == "bore" || m.key == "boss") {
    const bool bore = m.key == "bore";
    // 110 measures a bore, 111 a boss; the offset number p.k comes later in the list.
    cycle = fmt::format("CYCLE977({}, {}, , {}, , , , {}, , , , 1, {}, , , , , , , , , 1, 1, )", bore ? 110 : 111,
                        bore ? 101 : 102, plain(p.nominal), plain(p.z), p.k);
    note = fmt::format("; CYCLE977: {} messen, Ergebnis -> Nullpunkt {}", bore ? "Bohrung" : "Zapfen", p.wcs);
  } else if (m.key == "pocket" || m.key == "web") {
    const bool pocket = m.key == "pocket";
    // The first argument is built from the axis: X gives 120, Y gives 130.
    cycle = fmt::format("CYCLE977(1{}0, {}, , {}, , , , {}, , , , 1, {}, , , , , , , , , 1, 1, )",
                        axis_number(p.axis) + 1, pocket ? 105 : 106, plain(p.nominal), plain(p.z), p.k);
    note = fmt::format("; CYCLE977: {} {}-Breite -> {}", pocket ? "Tasche" : "Steg", p.axis, p.wcs);
  } else {
    // X gives 101, Y 102, any other axis 103.
    cycle = fmt::format("CYCLE978(10{}, , {}, , , , 1, {}, , , , , , 1, 1, )", axis_number(p.axis),
                        plain(position(p)), p.k);
    note = fmt::format("; CYCLE978: Einzelfläche {} -> {}", p.axis, p.wcs);
  }
  // G53 + k picks the offset, so k = 1 selects G54; the final retract uses the same offset.
  return {fmt::format("; MESSEN {} (SINUMERIK Messzyklen)", text::upper(m.label)),
          "G17 G71 G90 G94",
          "G0 SUPA Z0 D0",
          "T=\"TASTER\" ; Messtaster einwechseln",
          "M6",
          fmt::format("G{} G90 G0 X={} Y={}", 53 + p.k, plain(p.x), plain(p.y)),
          fmt::format("Z={}", plain(p.safe)),
          // Down to the measuring height at feed, never at rapid: a plain G1 is the nearest this
          // control has to a protected move.
          outside(m) ? fmt::format("; Messhöhe Z={} fährt der Zyklus außerhalb {} an", plain(p.z),
                                   m.key == "boss" ? "des Zapfens" : "des Stegs")
                     : fmt::format("G1 Z={} F1000 ; langsam auf Messhöhe", plain(p.z)),
          cycle,
          note,
          fmt::format("G{} G0 Z={}", 53 + p.k, plain(p.safe)),
          "M5",
          "M30"};
}

std::string heidenhain_program(const Measurement& m, const Params& p) {
  std::string cycle;
  if (m.key == "bore") {
    cycle = "421 MESSEN BOHRUNG";
  } else if (m.key == "boss") {
    cycle = "422 MESSEN ZAPFEN";
  } else if (m.key == "pocket") {
    cycle = "425 MESSEN INNEN-/AUSSENBREITE";
  } else if (m.key == "web") {
    cycle = "426 MESSEN INNEN-/AUSSENBREITE";
  } else {
    cycle = "419 BEZUGSPUNKT EINZEL-ACHSE";
  }
  std::vector<std::string> q = {
      fmt::format("Q263={} ;1. PUNKT 1. ACHSE ~", heidenhain(p.x)),
      fmt::format("Q264={} ;1. PUNKT 2. ACHSE ~", heidenhain(p.y)),
  };
  if (m.key == "bore" || m.key == "boss") {
    q.push_back(fmt::format("Q262={} ;SOLL-DURCHMESSER ~", heidenhain(p.nominal)));
    q.push_back("Q325=+0 ;STARTWINKEL ~");
    q.push_back("Q247=+90 ;WINKELSCHRITT ~");
  } else if (m.key == "pocket" || m.key == "web") {
    q.push_back(fmt::format("Q311={} ;SOLL-BREITE ~", heidenhain(p.nominal)));
    q.push_back(fmt::format("Q272=+{} ;MESSACHSE(1=X/2=Y) ~", axis_number(p.axis)));
  } else {
    q.push_back(fmt::format("Q272=+{} ;MESSACHSE(1=X/2=Y/3=Z) ~", axis_number(p.axis)));
    q.push_back("Q267=-1 ;FAHRTRICHTUNG ~");
  }
  // Common tail: every line but the last, Q332, ends with " ~" so the cycle block continues.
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
  h.line(fmt::format("TCH PROBE {} ~", cycle));
  // Q lines go in raw, unnumbered and indented, as continuations of the TCH PROBE block.
  for (const auto& line : q) h.raw("  " + line);
  h.line(fmt::format("L Z{} R0 FMAX M2", heidenhain(p.safe)));
  h.end();
  return out.join();
}

}  // namespace

// Key and label of each measurement, in MEASUREMENTS order.
std::vector<std::pair<std::string, std::string>> labels() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : MEASUREMENTS) out.emplace_back(m.key, m.label);
  return out;
}

std::string generate(std::string_view dialect, std::string_view meas_type, const Result& params) {
  // Matching ignores surrounding white space and case, but the error quotes the dialect as given.
  const std::string d = text::lower(text::strip(dialect));
  if (d != DIALECTS[0] && d != DIALECTS[1] && d != DIALECTS[2]) {
    throw ValueError(fmt::format("Keine Steuerung {}. Verfügbar: fanuc, siemens, heidenhain", text::quote(dialect)));
  }
  const Measurement* m = nullptr;
  for (const auto& candidate : MEASUREMENTS) {
    // Keys match exactly, with no case folding; with duplicate keys the last one wins.
    if (candidate.key == meas_type) m = &candidate;
  }
  if (m == nullptr) throw ValueError("Unbekannte Messaufgabe: " + text::repair_utf8(meas_type));
  const Params p = read(params, *m);
  // nominal defaults to 0, so a missing or empty nominal fails here for measurements that need
  // one.
  if (m->needs_nominal && p.nominal == 0) {
    throw ValueError(fmt::format("„{}“ braucht ein Nennmaß (Ø bzw. Breite).", m->label));
  }
  // The axis must be one letter from the measurement's list; for "XY" the message reads "X/Y".
  if (!m->axes.empty() && (p.axis.size() != 1 || m->axes.find(p.axis[0]) == std::string_view::npos)) {
    std::string axes;
    for (const char a : m->axes) {
      if (!axes.empty()) axes += '/';
      axes += a;
    }
    throw ValueError(fmt::format("Achse muss eine von {} sein.", axes));
  }
  if (d == "heidenhain") return heidenhain_program(*m, p);
  // Any accepted dialect other than heidenhain and fanuc gets the Siemens program.
  return fmt::format("{}", fmt::join(d == "fanuc" ? fanuc_program(*m, p) : siemens_program(*m, p), "\n"));
}

}  // namespace werkkalk::probe_cycles
