/*
 * Solves three inspection-bench geometries (sine bar stack height or angle, the missing measure of
 * a countersink cone, and a measuring ball's height over a countersink) and draws matching
 * dimensioned SVG sketches. The calculators validate their input, throw ValueError and round
 * outputs to 4 decimals. The sketch functions never validate: they substitute default values for
 * missing or zero measures and show placeholder letters in the labels. They all draw through the
 * local Sketch helper, which wraps an svg::Builder, defines a 45° hatch pattern under a
 * caller-chosen id and writes primitives with coordinates at one decimal.
 */
#include "calc/core/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::measure {

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRadToDeg = 180.0 / M_PI;

double rad(double deg) { return deg * kDegToRad; }

// Sketch value: the given measure, or the default when missing or 0.
double or_default(Opt v, double fallback) { return v && *v != 0 ? *v : fallback; }
// Decides whether a label shows the number or its placeholder letter; 0 shows the letter.
bool given(Opt v) { return v && *v != 0; }

std::string c1(double v) { return svg::coord(v, 1); }

// One drawing with the measuring frame, its own hatch and texts in the house font at 13 px.
class Sketch {
 public:
  // Each drawing passes its own hatch id (hatch, hatch2, hatch3), so url(#…) references cannot
  // resolve to another drawing's pattern when several sketches are inlined in one page.
  Sketch(int width, int height, std::string_view hatch_id, std::string_view stroke)
      : b_(svg::Builder::measuring(width, height)), stroke_(stroke) {
    b_.raw(fmt::format(
        R"~(<defs><pattern id="{}" patternUnits="userSpaceOnUse" width="6" height="6" patternTransform="rotate(45)"><line x1="0" y1="0" x2="0" y2="6" stroke="rgba(255,255,255,.4)" stroke-width="1"/></pattern></defs>)~",
        hatch_id));
  }
  // extra is inserted verbatim inside the tag, so it must begin with a space, as the dashed-line
  // callers do.
  void line(double x1, double y1, double x2, double y2, std::string_view colour, double width = 1,
            std::string_view extra = "") {
    b_.raw(fmt::format(R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-width="{}"{}/>)~", c1(x1), c1(y1),
                       c1(x2), c1(y2), colour, num::fmt_g(width), extra));
  }
  void line(double x1, double y1, double x2, double y2) { line(x1, y1, x2, y2, stroke_); }
  // An empty colour falls back to the sketch's stroke colour; circle, rect and text use the same
  // rule.
  void path(const std::string& d, std::string_view fill, double width, std::string_view colour = {}) {
    b_.raw(fmt::format(R"~(<path d="{}" fill="{}" stroke="{}" stroke-width="{}"/>)~", d, fill,
                       colour.empty() ? stroke_ : colour, num::fmt_g(width)));
  }
  void circle(double cx, double cy, double r, std::string_view fill, double width, std::string_view colour = {}) {
    b_.raw(fmt::format(R"~(<circle cx="{}" cy="{}" r="{}" fill="{}" stroke="{}" stroke-width="{}"/>)~", c1(cx), c1(cy),
                       c1(r), fill, colour.empty() ? stroke_ : colour, num::fmt_g(width)));
  }
  void rect(double x, double y, double w, double h, std::string_view fill, double width, std::string_view colour = {}) {
    b_.raw(fmt::format(R"~(<rect x="{}" y="{}" width="{}" height="{}" fill="{}" stroke="{}" stroke-width="{}"/>)~",
                       c1(x), c1(y), c1(w), c1(h), fill, colour.empty() ? stroke_ : colour, num::fmt_g(width)));
  }
  void text(double x, double y, std::string_view content, std::string_view anchor = "start",
            std::string_view colour = {}) {
    // Content is escaped with svg::esc. The text-anchor attribute is left out for "start" because
    // that is the SVG default.
    b_.raw(fmt::format(R"~(<text x="{}" y="{}" fill="{}" font-family="{}" font-size="13"{}>{}</text>)~", c1(x), c1(y),
                       colour.empty() ? stroke_ : colour, svg::SCHEMA_FONT,
                       anchor == "start" ? "" : fmt::format(R"~( text-anchor="{}")~", anchor), svg::esc(content)));
  }
  // Diameter dimension above the face: line, two extension lines and the label.
  void top_dimension(double x, double r, double y_face, const std::string& label) {
    // The dimension line sits 16 px above the face, extension lines run from 20 to 4 px above it,
    // and the label sits 22 px above.
    line(x - r, y_face - 16, x + r, y_face - 16);
    line(x - r, y_face - 20, x - r, y_face - 4);
    line(x + r, y_face - 20, x + r, y_face - 4);
    text(x, y_face - 22, label, "middle");
  }
  // The included angle under the face.
  void angle_arc(double x, double y_face, const std::string& label) {
    // A radius-22 arc from 22 px left to 22 px right of the axis, 10 px below the face, marks the
    // included angle.
    b_.raw(fmt::format(R"~(<path d="M{},{} A22,22 0 0 1 {},{}" fill="none" stroke="{}" stroke-width="1"/>)~",
                       c1(x - 22), c1(y_face + 10), c1(x + 22), c1(y_face + 10), stroke_));
    text(x + 30, y_face + 14, label);
  }
  // A highlighted height from y1 to y2 at x with ticks at both ends.
  void height_mark(double x, double y1, double y2, std::string_view highlight) {
    line(x, y1, x, y2, highlight, 1.4);
    line(x - 4, y1, x + 4, y1, highlight, 1.4);
    line(x - 4, y2, x + 4, y2, highlight, 1.4);
  }
  std::string finish() { return b_.finish(); }

 private:
  svg::Builder b_;
  std::string stroke_;
};

std::string diameter_label(Opt v, const char* letter) {
  // A given value shows as Ø plus the number; otherwise the placeholder letter follows Ø, e.g.
  // "ØA".
  return given(v) ? "Ø" + num::fmt_g(*v) : std::string("Ø") + letter;
}
std::string angle_label(Opt v) { return given(v) ? num::fmt_g(*v) + "°" : "C°"; }

}  // namespace

Result sine_bar(Opt length, Opt angle_deg, Opt height) {
  // Written as !(x > 0), so NaN is rejected as well.
  if (!length || !(*length > 0)) throw ValueError("Stützweite muss > 0 sein");
  // Rejects both the case where both values are given and the case where neither is given.
  if (angle_deg.has_value() == height.has_value()) throw ValueError("Genau eines von Winkel oder Höhe angeben");
  const double l = *length;
  double a, h;
  if (angle_deg) {
    a = *angle_deg;
    if (!(a >= 0 && a < 90)) throw ValueError("Winkel muss 0° bis <90° sein");
    h = l * std::sin(rad(a));
  } else {
    h = *height;
    if (!(h >= 0 && h <= l)) throw ValueError("Höhe muss zwischen 0 und L liegen");
    // Inverse direction, e.g. L = 100 and H = 50 give asin(0.5), i.e. 30°; H = 100 at that length
    // gives 30° for α = 30° going the other way.
    a = std::asin(h / l) * kRadToDeg;
  }
  Result r;
  r["length"] = l;
  r["angle_deg"] = num::round_to(a, 4);
  r["height"] = num::round_to(h, 4);
  r["notes"] = "H = L·sin α. Endmaßstapel unter eine Rolle = Höhe H.";
  return r;
}

Result countersink(double angle_deg, Opt d_top, Opt d_bottom, Opt depth) {
  if (!(angle_deg > 0 && angle_deg < 180)) throw ValueError("Kegelwinkel muss zwischen 0° und 180° sein");
  // The optionals' has_value flags are added as integers, so exactly two of the three must be
  // present.
  if (d_top.has_value() + d_bottom.has_value() + depth.has_value() != 2) {
    throw ValueError("Genau zwei der drei Maße angeben");
  }
  const double t = std::tan(rad(angle_deg / 2));
  double top = d_top.value_or(0), bottom = d_bottom.value_or(0), z = depth.value_or(0);
  if (!depth) {
    // Example: 90° gives t = tan 45° = 1, so top 20 and bottom 8 give depth (20 − 8)/2 = 6.
    z = (top - bottom) / (2 * t);
  } else if (!d_top) {
    top = bottom + 2 * z * t;
  } else {
    bottom = top - 2 * z * t;
  }
  // Catches inconsistent input, such as a bottom diameter larger than the top or a depth too large
  // for the top diameter.
  if (top < 0 || bottom < 0 || z < 0) throw ValueError("Ergebnis negativ — Eingaben prüfen");
  Result r;
  r["angle_deg"] = angle_deg;
  r["d_top"] = num::round_to(top, 4);
  r["d_bottom"] = num::round_to(bottom, 4);
  r["depth"] = num::round_to(z, 4);
  r["notes"] = "depth = (d_top − d_bottom)/(2·tan(α/2)).";
  return r;
}

Result ball_in_countersink(double ball_d, double cs_angle_deg, double cs_diameter) {
  if (!(ball_d > 0) || !(cs_diameter > 0)) throw ValueError("Durchmesser müssen > 0 sein");
  if (!(cs_angle_deg > 0 && cs_angle_deg < 180)) throw ValueError("Senkwinkel muss zwischen 0° und 180° sein");
  // beta is the half angle; the ball touches each cone wall on a circle of diameter ball_d·cos β.
  const double beta = rad(cs_angle_deg / 2);
  const double dc = ball_d * std::cos(beta);
  // A contact circle at least as wide as the countersink's top means the ball rests on the edge
  // rather than in the cone.
  if (dc >= cs_diameter) throw ValueError("Kugel zu groß für diesen Senkdurchmesser");
  const double t = (cs_diameter - dc) / (2 * std::tan(beta));
  // Ball top height = −t + r·sin β + r. Example: ball 10, 90°, countersink 20 gives dc = 7.071, t
  // = 6.464 and h = 5·1.7071 − 6.464 ≈ 2.071.
  const double h = ball_d / 2 * (1 + std::sin(beta)) - t;
  Result r;
  r["ball_d"] = ball_d;
  r["cs_angle_deg"] = cs_angle_deg;
  r["cs_diameter"] = cs_diameter;
  r["contact_diameter"] = num::round_to(dc, 4);
  r["contact_depth"] = num::round_to(t, 4);
  r["height_over_face"] = num::round_to(h, 4);
  r["notes"] = "Positiv = Kugel über Oberkante. Tasthöhe für Senkung/Kegelbohrung.";
  return r;
}

std::string ball_in_countersink_svg(Opt d_top, Opt ball_d, Opt angle_deg, Opt height_over, int width, int height,
                                    std::string_view stroke, std::string_view highlight) {
  const double a = or_default(d_top, 20), bd = or_default(ball_d, 16), c = or_default(angle_deg, 90);
  // The scale fits 1.8 top diameters into the width minus 60 px of margin, e.g. 320/36 ≈ 8.89
  // px/mm for the defaults.
  const double x = width / 2.0, s = (width - 60) / (1.8 * a);
  const double ra = a / 2 * s, rb = bd / 2 * s, yf = 60, yb = 60 + rb;
  // The cone apex is placed rb·cot(c/2) below the ball centre, which is rb itself for 90°.
  const double yt = yb + rb * std::cos(rad(c / 2)) / std::sin(rad(c / 2));
  Sketch k(width, height, "hatch", stroke);
  // Hatched left body from the 30 px margin along the face to the cone edge, down to the apex and
  // back to the margin; the next path mirrors it on the right.
  k.path(fmt::format("M30,{0} L{1},{0} L{2},{3} L30,{3} Z", c1(yf), c1(x - ra), c1(x), c1(yt)), "url(#hatch)", 1.5);
  k.path(fmt::format("M{4},{0} L{1},{0} L{2},{3} L{4},{3} Z", c1(yf), c1(x + ra), c1(x), c1(yt), c1(width - 30.0)),
         "url(#hatch)", 1.5);
  k.circle(x, yb, rb, "rgba(0,0,0,.3)", 1.6);
  k.top_dimension(x, ra, yf, diameter_label(d_top, "A"));
  k.line(x - rb, yb, x + rb, yb, stroke, 1, R"~( stroke-dasharray="3,3")~");
  k.text(x - rb - 8, yb + 4, diameter_label(ball_d, "B"), "end");
  k.angle_arc(x, yf, angle_label(angle_deg));
  const double top = yb - rb, hx = x + rb + 14;
  k.height_mark(hx, yf, top, highlight);
  // Uses has_value rather than given, so a height of 0 is printed instead of the letter D.
  k.text(x + rb + 24, (yf + top) / 2 + 4, height_over ? num::fmt_g(*height_over) : "D", "start", highlight);
  return k.finish();
}

std::string countersink_svg(Opt angle_deg, Opt d_top, Opt d_bottom, Opt depth, int width, int height,
                            std::string_view stroke, std::string_view highlight) {
  const double a = or_default(d_top, 20), bv = or_default(d_bottom, 8), c = or_default(angle_deg, 90);
  // The scale fits 1.6 top diameters into the drawing width; the defaults give 320/32 = 10 px/mm.
  const double x = width / 2.0, s = (width - 60) / (1.6 * a);
  const double ra = a / 2 * s, rb = bv / 2 * s, yf = 60;
  // The drawn depth follows the cone. With the defaults, ra = 100 and rb = 40 at 90° give z = 60
  // px, and the label then reads T=6.00, which matches countersink(90, 20, 8).
  const double z = c > 0 ? (ra - rb) / std::tan(rad(c / 2)) : 60;
  const double yb = 60 + z;
  Sketch k(width, height, "hatch2", stroke);
  // Left body outline: face, cone wall, across the bottom, then back to the margin 30 px below the
  // bottom level.
  k.path(fmt::format("M30,{0} L{1},{0} L{2},{3} L30,{4} L30,{0}", c1(yf), c1(x - ra), c1(x - rb), c1(yb), c1(yb + 30)),
         "url(#hatch2)", 1.5);
  const std::string right = c1(width - 30.0);
  k.path(fmt::format("M{5},{0} L{1},{0} L{2},{3} L{5},{4} L{5},{0}", c1(yf), c1(x + ra), c1(x + rb), c1(yb),
                     c1(yb + 30), right),
         "url(#hatch2)", 1.5);
  k.line(x - rb, yb, x + rb, yb, stroke, 1, R"~( stroke-dasharray="3,3")~");
  k.top_dimension(x, ra, yf, diameter_label(d_top, "A"));
  // The bottom diameter dimension line is drawn 20 px below the cone's bottom edge, with its label
  // 34 px below.
  k.line(x - rb, yb + 20, x + rb, yb + 20);
  k.text(x, yb + 34, diameter_label(d_bottom, "B"), "middle");
  k.angle_arc(x, yf, angle_label(angle_deg));
  k.height_mark(x + ra + 16, yf, yb, highlight);
  // Without a given depth, the label shows the drawn depth converted back to millimetres with two
  // decimals.
  k.text(x + ra + 26, (yf + yb) / 2 + 4, "T=" + (depth ? num::fmt_g(*depth) : num::fmt_fixed(z / s, 2)), "start",
         highlight);
  return k.finish();
}

std::string sine_bar_svg(Opt length, Opt angle_deg, Opt stack_height, int width, int height, std::string_view stroke,
                         std::string_view highlight) {
  const double l = or_default(length, 100);
  // Unlike the length, a given angle of 0 is kept, so only a missing angle falls back to 15°.
  const double a = angle_deg ? *angle_deg : 15;
  const double h = stack_height ? *stack_height : l * std::sin(rad(a));
  const double s = (width - 60) / l, y0 = height - 42.0;
  const double sa = std::sin(rad(a)), ca = std::cos(rad(a));
  // Position of the right roller after rotating the bar by α about the left roller. With the
  // defaults, s = 3.2, so x1 ≈ 339.1 and the roller is 82.8 px above the baseline.
  const double x1 = 30 + l * s * ca, y1 = y0 - l * s * sa;
  // The gauge block stack is drawn at least 14 px tall, so a small or zero stack stays visible.
  const double hs = h == 0 ? 14 : std::max(h * s, 14.0);
  Sketch k(width, height, "hatch3", stroke);
  k.rect(0, y0 + 12, width, 20, "url(#hatch3)", 1);
  // The bar body is the roller line offset 22 px perpendicular to the bar.
  k.path(fmt::format("M30,{} L{},{} L{},{} L{},{} Z", c1(y0), c1(x1), c1(y1), c1(x1 - 22 * sa), c1(y1 - 22 * ca),
                     c1(30 - 22 * sa), c1(y0 - 22 * ca)),
         "rgba(53,102,146,.30)", 1.6);
  k.circle(30, y0, 6, "rgba(53,102,146,.6)", 1.2);
  k.rect(x1 - 12, y1 + 6, 24, hs, "rgba(242,88,27,.30)", 1.4, highlight);
  k.circle(x1, y1, 6, "rgba(53,102,146,.6)", 1.2);
  k.line(30, y0 - 30, x1, y0 - 30);
  k.text((30 + x1) / 2, y0 - 34, given(length) ? "L = " + num::fmt_g(l) : "L", "middle");
  k.text(x1 + 18, y1 + hs / 2 + 14, h != 0 ? "H = " + num::fmt_g(h) : "H", "start", highlight);
  // Angle arc of radius 28 about the left roller, from the baseline up to the bar direction.
  k.path(fmt::format("M58,{} A28,28 0 0 0 {},{}", c1(y0), c1(30 + 28 * ca), c1(y0 - 28 * sa)), "none", 1);
  // has_value again, so 0° is labelled "A = 0°".
  k.text(68, y0 - 6, angle_deg ? "A = " + num::fmt_g(a) + "°" : "A°");
  return k.finish();
}

}  // namespace werkkalk::measure
