/*
 * Computes ISO 286 limit deviations and fits from the tabulated IT grades and fundamental
 * deviations. fit asks deviations for the hole and for the shaft. Each maps the nominal size to
 * one of 13 size ranges, reads the IT value and the letter's fundamental deviation, and places the
 * tolerance zone on the proper side of that deviation. Results are rounded to tenths of a µm, with
 * whole values as integers. fit derives limit sizes, clearances and the kind of fit from them, and
 * fit_svg draws such a Result as SVG.
 */
#include "calc/core/fits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/core/fits_data.hpp"

namespace werkkalk::fits {

const std::vector<std::string> SHAFT_LETTERS = {"d", "e", "f", "g", "h", "js", "k", "m", "n"};
const std::vector<std::string> HOLE_LETTERS = {"D", "E", "F", "G", "H", "JS", "K", "N"};
const std::vector<int> GRADES = {4, 5, 6, 7, 8, 9, 10, 11, 12};

namespace {

// Upper ends of the size ranges; each range is open below, so 3 falls in range 0 and 25 falls in
// range 4, (18, 30].
constexpr double kRangeUpper[13] = {3, 6, 10, 18, 30, 50, 80, 120, 180, 250, 315, 400, 500};

int range_index(double nominal) {
  if (nominal <= 0) throw ValueError("Nennmaß muss > 0 sein");
  if (nominal > 500) throw ValueError("Nur Nennmaße bis 500 mm");
  double lower = 0;
  for (int i = 0; i < 13; ++i) {
    if (lower < nominal && nominal <= kRangeUpper[i]) return i;
    lower = kRangeUpper[i];
  }
  // Reached only for NaN, which passes both checks above.
  throw ValueError("Nennmaß außerhalb des Bereichs");
}

double it_um(double nominal, std::int64_t grade) {
  // Checked before the nominal size, so a bad grade is reported first.
  if (grade < 1 || grade > 16) throw ValueError("Grad muss IT1..IT16 sein");
  return data::IT_UM[grade - 1][range_index(nominal)];
}

// Table row of a shaft letter d..n (lower case), or -1.
int shaft_row(std::string_view lower) {
  if (lower.size() != 1) return -1;
  for (int i = 0; i < 8; ++i) {
    if (data::SHAFT_LETTERS_FD[i] == lower[0]) return i;
  }
  return -1;
}

double shaft_fd(double nominal, std::string_view letter, std::int64_t grade) {
  const std::string l = text::lower(letter);
  const int row = shaft_row(l);
  if (row < 0) throw ValueError("Wellenlage " + text::quote(letter) + " in v1 nicht abgedeckt");
  // k uses its tabulated ei only for grades 4..7; other grades get 0.
  if (l == "k" && (grade < 4 || grade > 7)) return 0;
  return data::SHAFT_FD_UM[row][range_index(nominal)];
}

// Δ = IT(grade) − IT(grade − 1): K and N need the next finer grade, so grade 1 has none.
double delta(double nominal, std::int64_t grade) {
  if (grade < 2) throw ValueError("Grad muss IT1..IT16 sein");
  return it_um(nominal, grade) - it_um(nominal, grade - 1);
}

double hole_fd(double nominal, std::string_view letter, std::int64_t grade) {
  const std::string u = text::upper(letter);
  double fd;
  if (u == "D" || u == "E" || u == "F" || u == "G" || u == "H") {
    // D..H mirror the shaft letters: EI = −es.
    fd = -shaft_fd(nominal, text::lower(u), grade);
  } else if (u == "K" || u == "N") {
    const double d = delta(nominal, grade);
    const int range = range_index(nominal);
    const double shaft = data::SHAFT_FD_UM[shaft_row(u == "K" ? "k" : "n")][range];
    // N up to 3 mm is −4 µm. Otherwise, for nominal > 3 and grade ≤ 8, the Δ rule ES = −ei + Δ
    // applies. All remaining cases, including K up to 3 mm, get 0. delta has already thrown for
    // grade 1.
    if (u == "N" && nominal <= 3) {
      fd = -4;
    } else if (nominal > 3 && grade <= 8) {
      fd = -shaft + d;
    } else {
      fd = 0;
    }
  } else {
    throw ValueError("Bohrungslage " + text::quote(letter) + " in v1 nicht abgedeckt");
  }
  return num::round_half_away(fd, 0);
}

// µm output form: one decimal, a whole value as an integer (so never "-0").
Result um(double v) {
  // A whole value becomes an int64 so it serialises without a fraction; −0.0 thereby becomes 0.
  const double r = num::round_to(v, 1);
  if (r == std::floor(r) && num::fits_int64(r)) return static_cast<std::int64_t>(r);
  return r;
}

struct Dev {
  double upper, lower, it;
};

Dev raw_deviations(double nominal, std::string_view letter, std::int64_t grade, bool hole) {
  const double t = it_um(nominal, grade);
  // js/JS is symmetric, ±IT/2, for either kind.
  if (text::lower(letter) == "js") return {t / 2, -t / 2, t};
  if (hole) {
    const double fd = hole_fd(nominal, letter, grade);
    const std::string u = text::upper(letter);
    // K and N give the upper deviation ES and a lower deviation of ES − IT; other holes give EI,
    // with upper EI + IT. Shafts k, m and n give ei (upper ei + IT); the other shafts give es
    // (lower es − IT).
    if (u == "K" || u == "N") return {fd, fd - t, t};
    return {fd + t, fd, t};
  }
  const double fd = shaft_fd(nominal, letter, grade);
  const std::string l = text::lower(letter);
  if (l == "k" || l == "m" || l == "n") return {fd + t, fd, t};
  return {fd, fd - t, t};
}

double as_double(const Result& r, const char* key) {
  // Missing or non-numeric keys read as 0.
  if (!r.contains(key) || !r[key].is_number()) return 0.0;
  return r[key].get<double>();
}

}  // namespace

Result deviations(double nominal, std::string_view letter, std::int64_t grade, std::string_view kind) {
  const Dev d = raw_deviations(nominal, letter, grade, kind == "hole");
  Result r;
  r["upper"] = um(d.upper);
  r["lower"] = um(d.lower);
  r["it"] = um(d.it);
  return r;
}

Result fit(double nominal, std::string_view hole_letter, std::int64_t hole_grade, std::string_view shaft_letter,
           std::int64_t shaft_grade) {
  const Result h = deviations(nominal, hole_letter, hole_grade, "hole");
  const Result s = deviations(nominal, shaft_letter, shaft_grade, "shaft");
  // The rounded µm values are read back, so the clearances follow the displayed deviations.
  const double hu = h["upper"].get<double>(), hl = h["lower"].get<double>();
  const double su = s["upper"].get<double>(), sl = s["lower"].get<double>();
  // E.g. hole +21/0 with shaft −7/−20 gives max 41 and min 7 µm, a clearance fit. max ≤ 0 means
  // interference, and anything in between is a transition fit.
  const double max_cl = hu - sl, min_cl = hl - su;
  const char* kind = min_cl >= 0 ? "Spielpassung" : max_cl <= 0 ? "Presspassung" : "Übergangspassung";
  Result r;
  r["nominal"] = nominal;
  r["hole"] = text::upper(hole_letter) + std::to_string(hole_grade);
  r["shaft"] = text::lower(shaft_letter) + std::to_string(shaft_grade);
  r["hole_upper"] = h["upper"];
  r["hole_lower"] = h["lower"];
  r["shaft_upper"] = s["upper"];
  r["shaft_lower"] = s["lower"];
  // µm / 1000 gives mm, added to the nominal size.
  r["hole_max"] = num::round_to(nominal + hu / 1000, 4);
  r["hole_min"] = num::round_to(nominal + hl / 1000, 4);
  r["shaft_max"] = num::round_to(nominal + su / 1000, 4);
  r["shaft_min"] = num::round_to(nominal + sl / 1000, 4);
  r["max_clearance"] = um(max_cl);
  r["min_clearance"] = um(min_cl);
  r["kind"] = kind;
  r["notes"] = "ISO 286, Abmaße in µm. v1: Lagen d–n / D–N. Richtwerte.";
  return r;
}

std::string fit_svg(const Result& result, int width, int height, std::string_view stroke, std::string_view helper) {
  const double nominal = as_double(result, "nominal");
  if (!(nominal > 0)) return "";
  const double hu = as_double(result, "hole_upper"), hl = as_double(result, "hole_lower");
  const double su = as_double(result, "shaft_upper"), sl = as_double(result, "shaft_lower");
  // The scale puts the largest deviation 90 px from the zero line at y 100, and the floor of 1 µm
  // keeps an all-zero fit from dividing by zero. A largest deviation of 41 µm gives about 2.2 px
  // per µm.
  const double s = 90.0 / std::max({std::fabs(hu), std::fabs(hl), std::fabs(su), std::fabs(sl), 1.0});
  const std::string font = fmt::format(R"~(font-family="{}")~", svg::SCHEMA_FONT);
  auto b = svg::Builder::result(width, height);
  b.raw(fmt::format(
      R"~(<circle cx="130" cy="100" r="65" fill="rgba(53,102,146,.15)" stroke="{}" stroke-width="1.6" stroke-dasharray="5,4"/>)~",
      helper));
  b.raw(fmt::format(R"~(<circle cx="130" cy="100" r="53" fill="rgba(242,88,27,.30)" stroke="{}" stroke-width="2"/>)~",
                    stroke));
  const auto text = [&](std::string x, std::string y, std::string_view fill, int size, std::string_view content,
                        bool middle = true) {
    b.raw(fmt::format(R"~(<text x="{}" y="{}" fill="{}" font-size="{}"{} {}>{}</text>)~", x, y, fill, size,
                      middle ? R"~( text-anchor="middle")~" : "", font, svg::esc(content)));
  };
  const std::string kind = result.contains("kind") && result["kind"].is_string() ? result["kind"].get<std::string>() : "";
  text("130", "104", "#fff", 11, "Ø " + num::fmt_g(nominal));
  text("130", "183", helper, 10, kind);
  b.raw(R"~(<line x1="220" y1="100" x2="310" y2="100" stroke="rgba(255,255,255,.45)" stroke-width="1" stroke-dasharray="3,3"/>)~");
  text("312", "104", "rgba(255,255,255,.7)", 10, "0", false);
  const auto bar = [&](int x, double upper, double lower, std::string_view fill, std::string_view colour,
                       std::string_view caption) {
    // The bar's top is 100 − upper·s and its height is (upper − lower)·s, since SVG y grows
    // downward.
    b.raw(fmt::format(R"~(<rect x="{}" y="{}" width="14" height="{}" fill="{}" stroke="{}" stroke-width="1.4"/>)~", x,
                      num::fmt_repr(100 - upper * s), num::fmt_fixed((upper - lower) * s, 1), fill, colour));
    const std::string lx = std::to_string(x + 7);
    // Adding 0.0 turns −0.0 into +0.0, so no label reads "-0".
    text(lx, num::fmt_repr(100 - upper * s - 4), colour, 9, num::fmt_signed_g(upper + 0.0));
    text(lx, num::fmt_repr(100 - lower * s + 12), colour, 9, num::fmt_signed_g(lower + 0.0));
    text(lx, "160", colour, 10, caption);
  };
  bar(230, hu, hl, "rgba(53,102,146,.5)", helper, "Bohrung");
  bar(255, su, sl, "rgba(242,88,27,.5)", stroke, "Welle");
  return b.finish();
}

}  // namespace werkkalk::fits
