/*
 * Evaluates the named formula calculators. On first use, each slug in formulas::data::CALCULATORS
 * is paired with a computation written here in checked arithmetic. build requires every calculator
 * to have a computation, every computation a calculator and every default text to parse as a
 * number, and throws std::logic_error otherwise. compute fills missing inputs with the defaults
 * and runs the computation. A non-finite intermediate, a zero divisor or an out-of-domain argument
 * therefore surfaces as ValueError, not as a number.
 */
#include "calc/core/formula_calc.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

#include "calc/common/errors.hpp"
#include "calc/core/formulas_data.hpp"

namespace werkkalk::formula_calc {

namespace {

// A double whose every operation is checked: a formula that divides by zero must fail there,
// not carry an infinity on into atan and come out as 90°.
struct Num {
  double v;
  // Implicit from double, so literals such as 1000 or PI combine with inputs directly.
  Num(double x) : v(x) {}  // NOLINT: literals and inputs mix freely with checked values
};

// Any infinity or NaN throws OUT_OF_RANGE.
Num checked(double r) {
  if (!std::isfinite(r)) throw ValueError(std::string(OUT_OF_RANGE));
  return r;
}

Num operator+(Num a, Num b) { return checked(a.v + b.v); }
Num operator-(Num a, Num b) { return checked(a.v - b.v); }
Num operator*(Num a, Num b) { return checked(a.v * b.v); }
Num operator/(Num a, Num b) {
  // Zero is caught before dividing, so x/0 reports a division by zero rather than an infinity;
  // −0.0 also compares equal to 0.
  if (b.v == 0) throw ValueError(std::string(DIVISION_BY_ZERO));
  return checked(a.v / b.v);
}

constexpr double PI = std::numbers::pi;

Num root(Num x) {
  // Negative radicands throw, since sqrt would give NaN.
  if (x.v < 0) throw ValueError(std::string(NEGATIVE_ROOT));
  return std::sqrt(x.v);
}
// Clamps to 0 before root where R² − (C/2)² can go negative, so a chord wider than 2R gives height
// R instead of an error.
Num max0(Num x) { return x.v >= 0 ? x : Num(0.0); }
// x^e as Python's ** gives it (pow of doubles, also for whole exponents).
Num power(Num x, double e) {
  // A negative base with a fractional exponent has no real value and throws, e.g. Ton^1.23 for Ton
  // < 0. Whole exponents such as power(L, 3) pass.
  if (x.v < 0 && e != std::trunc(e)) throw ValueError(std::string(NEGATIVE_POWER));
  return checked(std::pow(x.v, e));
}
// std::hypot avoids overflowing a² + b² on the way; the result is still checked.
Num hypot(Num a, Num b) { return checked(std::hypot(a.v, b.v)); }

// Input angles are degrees: converted ·π/180 before the function; result angles ·180/π after.
Num rad(Num deg) { return deg * PI / 180; }
Num deg(Num rad) { return rad * 180 / PI; }
// sin and cos are bounded, so only the degree conversion goes through checked arithmetic.
Num sin_deg(Num a) { return std::sin(rad(a).v); }
Num cos_deg(Num a) { return std::cos(rad(a).v); }
Num tan_deg(Num a) { return checked(std::tan(rad(a).v)); }
// Returns radians; the table wraps it in deg() wherever a degree result is wanted.
Num atan_rad(Num x) { return std::atan(x.v); }
Num atan2_rad(Num y, Num x) { return std::atan2(y.v, x.v); }
Num asin_rad(Num x) {
  // Outside [−1, 1] asin has no real value, e.g. H > L on a sine bar.
  if (x.v < -1 || x.v > 1) throw ValueError(std::string(ASIN_RANGE));
  return std::asin(x.v);
}

using Func = double (*)(const Values&);

// Every computation as its table writes it, in the written order.
const std::unordered_map<std::string_view, Func>& functions() {
// v.at throws std::out_of_range for a key that is not among the calculator's inputs, because
// compute passes only those.
#define IN(k) Num(v.at(k))
// Unary + turns the captureless lambda into a plain function pointer of type Func; .v unwraps the
// checked result.
#define F(body) +[](const Values& v) -> double { return (body).v; }
  // Built once. E.g. drehzahl-aus-schnittgeschwindigkeit with vc 200 and D 50 gives
  // 200·1000/(π·50) ≈ 1273.2.
  static const std::unordered_map<std::string_view, Func> m = {
      // drehen
      {"schnittgeschwindigkeit-aus-drehzahl", F(PI * IN("D") * IN("n") / 1000)},
      {"drehzahl-aus-schnittgeschwindigkeit", F(IN("vc") * 1000 / (PI * IN("D")))},
      {"zeitspanvolumen-drehen", F(IN("vc") * IN("ap") * IN("f"))},
      {"hauptzeit-langsdrehen", F(IN("L") / (IN("f") * IN("n")))},
      {"oberflachengute-drehen-rt", F(IN("f") * IN("f") / (8 * IN("re")))},
      {"c-achsen-vorschub-dpm", F(IN("F") * 360 / (PI * IN("D")))},
      {"schnittzeit-drehen-us", F(IN("L") / (IN("N") * IN("fr")))},
      {"drehmaschinen-einstichzeit", F((IN("Ro") - IN("Ri")) / (IN("fr") * IN("N")))},
      {"drehmoment-in-ps", F(IN("T") * IN("N") / 5252)},
      {"tangentiale-schnittkraft-aus-ps", F(IN("HP") * 33000 / IN("S"))},
      {"verjungungswinkel", F(deg(2 * atan_rad(IN("ΔD") / (2 * IN("L")))))},
      {"verjungung-pro-fuss-tpf", F((IN("DL") - IN("Ds")) / (IN("L") / 12))},
      // fraesen
      {"vorschubgeschwindigkeit", F(IN("fz") * IN("z") * IN("n"))},
      {"effektiver-durchmesser-kugelfraser", F(2 * root(IN("ap") * (IN("D") - IN("ap"))))},
      {"spanverdunnungsfaktor-rctf", F(IN("D") / (2 * root(IN("ae") * (IN("D") - IN("ae")))))},
      {"zeitspanvolumen-frasen", F(IN("ae") * IN("ap") * IN("vf") / 1000)},
      {"bandsagen-drehzahl", F(IN("sfm") * 12 / (PI * IN("D_in")))},
      {"materialabtragsrate-frasen", F(IN("ae") * IN("ap") * IN("F") / 1000)},
      {"muschelhohe-kugelfraser-exakt", F(IN("R") - root(max0(IN("R") * IN("R") - power(IN("s") / 2, 2))))},
      {"planfras-durchlaufzeit", F((IN("L") + IN("D")) / IN("F"))},
      {"interpolations-kreiszeit", F(PI * IN("D") / IN("F"))},
      {"fraserbiegung-auskragung",
       F(64 * IN("F") * power(IN("L"), 3) / (3 * PI * IN("E") * power(IN("Dc"), 4)))},
      // bohren
      {"spitzen-anschnitt-118", F(0.3 * IN("D"))},
      {"bohrzeit", F((IN("L") + IN("A")) / (IN("f") * IN("n")))},
      {"reibaufmass", F(0.1 * root(IN("D")))},
      {"l-d-verhaltnis-bohrstange", F(IN("L") / IN("D"))},
      {"bohrloch-fasentiefe", F(IN("D") / (2 * tan_deg(IN("theta") / 2)))},
      {"peck-bohrzeit", F(IN("L") / (IN("f") * IN("N")) + IN("np") * IN("R") / IN("Vr"))},
      {"senker-weg-methode-1", F(IN("D") / 2 / tan_deg(IN("A") / 2))},
      {"zentrierbohrtiefe-90", F(IN("Dc") / 2)},
      // raeumen, edm, blech
      {"raumkraft-ca", F(IN("Kc") * IN("w") * IN("t"))},
      {"erforderliche-raumhube", F(IN("d") / IN("r"))},
      {"edm-tastgrad-duty-cycle", F(IN("Ton") / (IN("Ton") + IN("Toff")))},
      {"edm-abtragsrate-empirisch", F(IN("K") * IN("I") * power(IN("Ton"), 1.23))},
      {"flachlange-flat", F(IN("L1") + IN("L2") - IN("BD"))},
      {"biegekraft-abkantpresse", F(IN("K") * IN("L") * IN("S") * IN("t") * IN("t") / IN("V"))},
      {"stanzkraft", F(IN("S") * PI * IN("D") * IN("t"))},
      {"scherkraft-gerader-schnitt", F(IN("L") * IN("T") * IN("S"))},
      // gewinde
      {"metrisch-kerndurchmesser", F(IN("d") - 1.2269 * IN("p"))},
      {"metrisch-gewindetiefe", F(0.6134 * IN("p"))},
      {"bestes-drahtmass-60", F(0.57735 * IN("p"))},
      {"acme-tiefe-grundlagen", F(0.5 * IN("p") + 0.01)},
      {"gewindesteigungswinkel", F(deg(atan_rad(IN("Lead") / (PI * IN("D")))))},
      {"kernlochbohrer-inch", F(IN("D") - 1 / IN("TPI"))},
      {"kernlochbohrer-metrisch-einfach", F(IN("d") - IN("P"))},
      {"messung-uber-drahte", F(IN("E") + 3 * IN("w") - 0.866025 * IN("p"))},
      // geometrie
      {"kreisflache", F(PI * IN("r") * IN("r"))},
      {"kreisumfang", F(2 * PI * IN("r"))},
      {"ellipsenflache", F(PI * IN("a") * IN("b"))},
      {"dreiecksflache", F(0.5 * IN("b") * IN("h"))},
      {"sektorflache", F(PI * IN("r") * IN("r") * IN("phi") / 360)},
      {"pfeilhohe-sagitta", F(IN("R") - root(max0(IN("R") * IN("R") - power(IN("C") / 2, 2))))},
      {"bolzenkreis-x-koordinate", F(IN("R") * cos_deg(IN("A")))},
      {"bolzenkreis-y-koordinate", F(IN("R") * sin_deg(IN("A")))},
      {"spiel-oder-ubermass", F(IN("Dh") - IN("Dw"))},
      {"kreisumfang-durchmesser", F(PI * IN("d"))},
      {"zylindervolumen", F(PI * IN("r") * IN("r") * IN("h") / 1000)},
      {"kegelvolumen", F(PI * IN("r") * IN("r") * IN("h") / 3 / 1000)},
      {"kugelvolumen", F(4.0 / 3 * PI * power(IN("r"), 3) / 1000)},
      {"satz-des-pythagoras", F(hypot(IN("a"), IN("b")))},
      {"kosinussatz-seite-a",
       F(root(IN("b") * IN("b") + IN("c") * IN("c") - 2 * IN("b") * IN("c") * cos_deg(IN("A"))))},
      {"grad-radiant", F(IN("deg") * PI / 180)},
      {"bogenlange-aus-winkel", F(PI * IN("r") * IN("phi") / 180)},
      {"tiefzieh-rundenzuschnitt", F(root(IN("d") * IN("d") + 4 * IN("d") * IN("h")))},
      // verzahnung
      {"modul-aus-teilkreis", F(IN("d") / IN("z"))},
      {"fusshohe-standardrad", F(1.25 * IN("m"))},
      {"grundkreis-durchmesser", F(IN("Dp") * cos_deg(IN("phi")))},
      {"kegelrad-teilungswinkel", F(deg(atan2_rad(IN("Z2"), IN("Z1"))))},
      {"achsabstand-stirnrad-paar", F((IN("D1") + IN("D2")) / 2)},
      {"kreisteilung-zoll-diametral-pitch", F(PI / IN("P"))},
      {"kreisteilung-metrisch", F(PI * IN("m"))},
      {"ubersetzungsverhaltnis", F(IN("Z2") / IN("Z1"))},
      {"drehzahlverhaltnis", F(IN("N1") * IN("Z1") / IN("Z2"))},
      {"drehmomentverhaltnis", F(IN("T1") * IN("Z2") / IN("Z1"))},
      {"zahnrad-aussendurchmesser-inch", F((IN("Z") + 2) / IN("P"))},
      {"teilkreisdurchmesser-inch", F(IN("Z") / IN("P"))},
      {"modul-diametral-pitch", F(25.4 / IN("P"))},
      {"schleifscheiben-drehzahl", F(IN("S") * 3.82 / IN("D"))},
      // messen, schrauben, federn, waerme
      {"sinus-lineal-winkel", F(deg(asin_rad(IN("H") / IN("L"))))},
      {"sinusstab-stapelhohe", F(IN("L") * sin_deg(IN("A")))},
      {"wahre-position-gdt", F(2 * hypot(IN("dX"), IN("dY")))},
      {"anzugsmoment-klemmkraft", F(IN("T") * 1000 / (IN("K") * IN("D")))},
      {"bolzendehnung", F(IN("F") * IN("L") / (IN("A") * IN("E")))},
      {"prufkraft-schraube", F(IN("Sp") * IN("At"))},
      {"spannungsquerschnitt-un-m", F(0.7854 * power(IN("D") - 0.9743 / IN("n"), 2))},
      {"federdurchbiegung", F(IN("F") / IN("k"))},
      {"maximale-scherspannung-druckfeder", F(8 * IN("F") * IN("D") / (PI * power(IN("d"), 3)))},
      {"druckfederrate-runddraht", F(power(IN("d"), 4) * IN("G") / (8 * power(IN("D"), 3) * IN("N")))},
      {"druckfeder-blockhohe-runddraht", F(IN("N_total") * IN("d"))},
      {"lineare-warmeausdehnung", F(IN("alpha") * 1e-6 * IN("L") * IN("dT"))},
  };
#undef F
#undef IN
  return m;
}

double parse_default(const std::string& text) {
  double x = 0;
  // from_chars reads independently of the locale, and the whole text must be consumed, so "1,5" or
  // trailing characters raise logic_error.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw std::logic_error("calculator default is no number: " + text);
  }
  return x;
}

std::vector<std::pair<std::string, FormulaCalculator>> build() {
  const auto& funcs = functions();
  std::vector<std::pair<std::string, FormulaCalculator>> out;
  // Order follows CALCULATORS, which also fixes the order that computers() lists.
  for (const auto& c : formulas::data::CALCULATORS) {
    const auto it = funcs.find(c.slug);
    if (it == funcs.end()) throw std::logic_error("calculator without computation: " + c.slug);
    FormulaCalculator calc;
    for (const auto& in : c.inputs) {
      // Parsed only to reject a bad default at startup; the value is parsed again in compute.
      parse_default(in.default_text);
      calc.inputs.push_back({in.key, in.label, in.unit, in.default_text});
    }
    calc.result = {c.result.key, c.result.label, c.result.unit};
    calc.func = it->second;
    out.emplace_back(c.slug, std::move(calc));
  }
  // Each calculator has already found its computation, so with distinct slugs a count mismatch
  // means a computation that no calculator uses.
  if (out.size() != funcs.size()) throw std::logic_error("computation without calculator");
  return out;
}

}  // namespace

double FormulaCalculator::compute(const Values& values) const {
  Values all;
  // Only declared inputs are passed on. Extra keys in values are ignored, and a missing one takes
  // its default, parsed anew on each call.
  for (const auto& in : inputs) {
    const auto it = values.find(in.key);
    all.emplace(in.key, it != values.end() ? it->second : parse_default(in.default_text));
  }
  return checked(func(all)).v;
}

const std::vector<std::pair<std::string, FormulaCalculator>>& computers() {
  // Built on the first call; a logic_error from build propagates out of that call.
  static const auto all = build();
  return all;
}

const FormulaCalculator* get_computer(std::string_view slug) {
  // Linear search by slug. The pointer refers into the static list and stays valid for the
  // program's lifetime; an unknown slug gives nullptr.
  for (const auto& [key, calc] : computers()) {
    if (key == slug) return &calc;
  }
  return nullptr;
}

}  // namespace werkkalk::formula_calc
