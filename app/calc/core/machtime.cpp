/*
 * Machining-time formulas for turning, facing, drilling, milling, rectangular and circular
 * pockets, helical boring and sawing. Each one checks its inputs with ValueError, computes feed
 * rate and time, and returns a Result that starts with head()'s three keys followed by echoed
 * inputs and notes. Both pocket variants pass their per-layer path to layered(), which adds the
 * layer count, plunge time and removal rate. The second half draws turning and grooving side views
 * as raw SVG from small helpers that format coordinates with one decimal.
 */
#include "calc/core/machtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::machtime {

using num::round_to;
constexpr double PI = std::numbers::pi;

namespace {

constexpr const char* FEED_AND_SPEED = "Vorschub und Drehzahl müssen > 0 sein";
constexpr const char* FEED_RATE = "Vorschubgeschwindigkeit muss > 0 sein";

// The three keys every machining time starts with.
Result head(double vf, double minutes) {
  // Feed is rounded to 1 decimal and minutes to 4; the seconds come from the unrounded minutes.
  Result r;
  r["vf_mm_min"] = round_to(vf, 1);
  r["time_min"] = round_to(minutes, 4);
  r["time_s"] = round_to(minutes * 60, 1);
  return r;
}

void check_cutting(double feed_per_min, double ae, double ap) {
  if (feed_per_min <= 0 || ae <= 0 || ap <= 0) throw ValueError("vf, ae und ap müssen > 0 sein");
}

// Pockets: the same path in every layer, an optional plunge per layer.
Result layered(double path, double depth, double ap, double vf, std::optional<double> plunge_feed,
               double volume_cm3, const char* notes) {
  // The layer count is ceil(depth / ap), at least 1; for example, depth 7 and ap 3 give 3 layers.
  const std::int64_t layers = std::max<std::int64_t>(1, num::ceil_int(depth / ap));
  // Every layer runs the full path, including a shallower last layer.
  const double cutting = static_cast<double>(layers) * path / vf;
  std::optional<double> plunge;
  // Each layer plunges min(ap, depth), so a depth below ap plunges only the depth. A missing or
  // zero plunge feed gives no plunge time, reported as null.
  if (plunge_feed && *plunge_feed != 0) plunge = static_cast<double>(layers) * std::min(ap, depth) / *plunge_feed;
  const double total = cutting + plunge.value_or(0.0);
  Result r = head(vf, total);
  r["layers"] = layers;
  r["path_per_layer_mm"] = round_to(path, 1);
  r["total_path_mm"] = round_to(static_cast<double>(layers) * path, 1);
  r["plunge_time_min"] = plunge ? Result(round_to(*plunge, 4)) : Result(nullptr);
  r["volume_cm3"] = round_to(volume_cm3, 2);
  // Removal rate is volume over total time, and null when the time is not positive.
  r["mrr_cm3_min"] = total > 0 ? Result(round_to(volume_cm3 / total, 2)) : Result(nullptr);
  r["notes"] = notes;
  return r;
}

}  // namespace

Result turning(double length_mm, double feed_per_rev, double rpm, int passes, std::optional<double> d_start,
               std::optional<double> d_end, std::optional<double> ap) {
  if (feed_per_rev <= 0 || rpm <= 0) throw ValueError(FEED_AND_SPEED);
  if (length_mm <= 0) throw ValueError("Länge muss > 0 sein");
  Result own;
  own["length_mm"] = length_mm;
  own["feed_per_rev"] = feed_per_rev;
  own["rpm"] = rpm;
  own["notes"] = "t = Weg · Schnitte / (f · n).";
  // The caller's pass count stands unless d_start, d_end and ap are all given; a partial set is
  // ignored.
  std::int64_t used_passes = passes;
  if (d_start && d_end && ap) {
    if (*d_start <= 0 || *d_end < 0 || *ap <= 0) throw ValueError("Durchmesser > 0 und Zustellung > 0 erforderlich");
    if (*d_end >= *d_start) throw ValueError("End-Ø muss kleiner als Start-Ø sein");
    const double stock = (*d_start - *d_end) / 2;
    // For example, 40 → 30 with ap 2 gives a radial stock of 5 and 3 passes.
    used_passes = std::max<std::int64_t>(1, num::ceil_int(stock / *ap));
    // Volume of the whole stock ring over the length, in cm³ (mm³ / 1000).
    const double volume = PI / 4 * (std::pow(*d_start, 2) - std::pow(*d_end, 2)) * length_mm / 1000;
    own["d_start"] = *d_start;
    own["d_end"] = *d_end;
    own["ap"] = *ap;
    own["stock_radial"] = round_to(stock, 3);
    own["volume_cm3"] = round_to(volume, 3);
    own["notes"] = "Schnitte = ⌈(D₁−D₂) / (2·aₚ)⌉. V = π/4·(D₁²−D₂²)·L (gesamtes Aufmaß).";
  }
  const double vf = feed_per_rev * rpm;
  const double travel = length_mm * static_cast<double>(used_passes);
  Result r = head(vf, travel / vf);
  // head()'s keys come first, then the operation's own keys, then passes and total travel.
  r.update(own);
  r["passes"] = used_passes;
  r["total_travel_mm"] = round_to(travel, 1);
  return r;
}

Result facing(double diameter_mm, double feed_per_rev, double rpm, int passes, std::optional<double> d_inner) {
  if (feed_per_rev <= 0 || rpm <= 0) throw ValueError(FEED_AND_SPEED);
  if (diameter_mm <= 0) throw ValueError("Außen-Ø muss > 0 sein");
  // A missing inner diameter means facing right to the centre.
  const double inner = d_inner.value_or(0.0);
  if (inner < 0) throw ValueError("Innen-Ø darf nicht negativ sein");
  if (inner >= diameter_mm) throw ValueError("Innen-Ø muss kleiner als Außen-Ø sein");
  // Radial travel per pass; for example, an 80 outer and 20 inner diameter give 30 mm.
  const double travel = (diameter_mm - inner) / 2;
  const double vf = feed_per_rev * rpm;
  Result r = head(vf, travel * passes / vf);
  r["diameter_mm"] = diameter_mm;
  r["d_inner"] = inner;
  r["feed_per_rev"] = feed_per_rev;
  r["rpm"] = rpm;
  r["passes"] = passes;
  r["travel_mm"] = round_to(travel, 3);
  r["notes"] = "Weg = (Außen-Ø − Innen-Ø) / 2; konstante Drehzahl (bei G96 abweichend).";
  return r;
}

Result drilling(double depth_mm, double feed_per_rev, double rpm, double approach_mm) {
  if (feed_per_rev <= 0 || rpm <= 0) throw ValueError(FEED_AND_SPEED);
  if (depth_mm <= 0) throw ValueError("Bohrtiefe muss > 0 sein");
  const double vf = feed_per_rev * rpm;
  // The approach is added to the depth before dividing by the feed rate.
  Result r = head(vf, (depth_mm + approach_mm) / vf);
  r["depth_mm"] = depth_mm;
  r["approach_mm"] = approach_mm;
  r["feed_per_rev"] = feed_per_rev;
  r["rpm"] = rpm;
  r["notes"] = "Anschnitt = ~0,3·d bei Spiralbohrer 118°.";
  return r;
}

Result milling(double length_mm, double feed_per_min, int passes) {
  if (feed_per_min <= 0) throw ValueError(FEED_RATE);
  if (length_mm <= 0) throw ValueError("Länge muss > 0 sein");
  Result r = head(feed_per_min, length_mm * passes / feed_per_min);
  r["length_mm"] = length_mm;
  r["passes"] = passes;
  r["notes"] = "vf = fz · z · n (mm/min).";
  return r;
}

Result pocket(double length_mm, double width_mm, double depth_mm, double tool_d, double ae, double ap,
              double feed_per_min, std::optional<double> plunge_feed) {
  check_cutting(feed_per_min, ae, ap);
  if (tool_d <= 0 || tool_d >= std::min(length_mm, width_mm))
    throw ValueError("Fräser-Ø muss > 0 und kleiner als Taschenlänge/-breite sein");
  if (ae > tool_d) throw ValueError("ae darf nicht größer als der Fräser-Ø sein");
  if (depth_mm <= 0) throw ValueError("Taschentiefe muss > 0 sein");
  // The tool centre moves within length − d by width − d.
  const double lc = length_mm - tool_d;
  const double bc = width_mm - tool_d;
  // Zigzag estimate: area / ae for clearing plus one finishing loop of perimeter 2(lc + bc). For
  // example, a 50 × 30 pocket with d 10 and ae 5 gives 40 · 20 / 5 + 120 = 280 mm.
  const double path = lc * bc / ae + 2 * (lc + bc);
  return layered(path, depth_mm, ap, feed_per_min, plunge_feed, length_mm * width_mm * depth_mm / 1000,
                 "Bahn/Ebene ≈ (L−d)·(B−d)/ae + Schlichtumlauf. Richtwert — CAM-Bahnen liegen je nach Strategie "
                 "10–30 % darüber.");
}

Result circ_pocket(double diameter_mm, double depth_mm, double tool_d, double ae, double ap, double feed_per_min,
                   std::optional<double> plunge_feed) {
  check_cutting(feed_per_min, ae, ap);
  if (tool_d <= 0 || tool_d >= diameter_mm) throw ValueError("Fräser-Ø muss > 0 und kleiner als der Taschen-Ø sein");
  if (ae > tool_d) throw ValueError("ae darf nicht größer als der Fräser-Ø sein");
  if (depth_mm <= 0) throw ValueError("Taschentiefe muss > 0 sein");
  // Radius of the circle the tool centre follows at full size.
  const double radius = (diameter_mm - tool_d) / 2;
  // Spiral estimate of area / ae plus one finishing circle at radius R.
  const double path = PI * std::pow(radius, 2) / ae + 2 * PI * radius;
  return layered(path, depth_mm, ap, feed_per_min, plunge_feed, PI / 4 * std::pow(diameter_mm, 2) * depth_mm / 1000,
                 "Spirale von innen nach außen ≈ π·R²/ae + Schlichtkreis, R = (D−d)/2. Richtwert.");
}

Result helix_bore(double diameter_mm, double depth_mm, double tool_d, double pitch, double feed_per_min) {
  if (feed_per_min <= 0 || pitch <= 0) throw ValueError("vf und Helix-Zustellung p müssen > 0 sein");
  if (tool_d <= 0 || tool_d >= diameter_mm) throw ValueError("Fräser-Ø muss > 0 und kleiner als der Bohrungs-Ø sein");
  if (depth_mm <= 0) throw ValueError("Tiefe muss > 0 sein");
  // The tool centre follows a helix whose diameter is the bore diameter minus the tool diameter.
  const double helix_d = diameter_mm - tool_d;
  const double circumference = PI * helix_d;
  const double revolutions = depth_mm / pitch;
  // Each revolution is the hypotenuse of the circumference and the pitch; for example, D 30, d 20
  // and p 1 give a circumference of ≈ 31.42, about 31.43 mm per revolution.
  const double helix = revolutions * std::sqrt(std::pow(circumference, 2) + std::pow(pitch, 2));
  // Ramp angle atan(p / circumference) in degrees; 1 over 31.42 gives ≈ 1.82°.
  const double ramp = std::atan2(pitch, circumference) * (180 / PI);
  // Adds one full circle at the bottom.
  const double total = helix + circumference;
  std::string notes;
  // Above twice the tool diameter, the helix no longer reaches the bore centre, so a core remains;
  // the note warns about it.
  if (diameter_mm > 2 * tool_d) {
    notes = "⚠ D > 2×Fräser-Ø — in der Mitte bleibt ein Kern stehen, reines Helixbohren räumt das Loch nicht voll. ";
  }
  notes += "Bahn = (T/p)·√((π·(D−d))² + p²) + 1 Bodenkreis. Rampenwinkel " + num::fmt_fixed(ramp, 2) +
           "° (üblich ≤ 3–5°, WSP-Fräser oft ≤ 2°).";
  Result r = head(feed_per_min, total / feed_per_min);
  r["helix_d_mm"] = round_to(helix_d, 2);
  r["revolutions"] = round_to(revolutions, 1);
  r["ramp_deg"] = round_to(ramp, 2);
  r["total_path_mm"] = round_to(total, 1);
  r["notes"] = notes;
  return r;
}

Result sawing(double length_mm, double feed_mm_min) {
  if (feed_mm_min <= 0) throw ValueError(FEED_RATE);
  if (length_mm <= 0) throw ValueError("Schnittweg muss > 0 sein");
  Result r = head(feed_mm_min, length_mm / feed_mm_min);
  r["length_mm"] = length_mm;
  r["notes"] = "Schnittweg = Werkstückhöhe bzw. -Ø.";
  return r;
}

// ---- pictures -------------------------------------------------------------------------------

namespace {

std::string c1(double v) { return num::fmt_fixed(v, 1); }

struct Pt {
  double x, y;
};

// A polygon, optionally mirrored at the axis y = cy.
std::string polygon(std::initializer_list<Pt> pts, std::optional<double> mirror_cy, std::string_view style) {
  std::string points;
  for (const auto& p : pts) {
    if (!points.empty()) points += ' ';
    points += c1(p.x) + "," + c1(mirror_cy ? 2 * *mirror_cy - p.y : p.y);
  }
  return fmt::format(R"svg(<polygon points="{}" {}/>)svg", points, style);
}

std::string vline(double x, double y1, double y2, std::string_view style) {
  return fmt::format(R"svg(<line x1="{0}" y1="{1}" x2="{0}" y2="{2}" {3}/>)svg", c1(x), c1(y1), c1(y2), style);
}

// Dash-dot centre line from x 30 to width − 30, matching the 30 px margins of the drawings.
std::string axis(double cy, double width) {
  return fmt::format(
      R"svg(<line x1="30.0" y1="{0}" x2="{1}" y2="{0}" stroke="rgba(255,255,255,.45)" stroke-width="1" stroke-dasharray="6,3,1,3"/>)svg",
      c1(cy), c1(width - 30));
}

std::string jaw(double x, double y, double h) {
  return fmt::format(
      R"svg(<rect x="{}" y="{}" width="8.0" height="{}" fill="rgba(255,255,255,.18)" stroke="rgba(255,255,255,.35)" stroke-width="1"/>)svg",
      c1(x), c1(y), c1(h));
}

// Coordinates are rounded to whole pixels; colour and content are escaped.
std::string label(double x, double y, std::string_view anchor, std::string_view colour, std::string_view content) {
  return fmt::format(R"svg(<text x="{}" y="{}" font-family="{}" font-size="11" fill="{}" text-anchor="{}">{}</text>)svg",
                     num::fmt_fixed(x, 0), num::fmt_fixed(y, 0), svg::SCHEMA_FONT, svg::esc(colour), anchor,
                     svg::esc(content));
}

std::string subject_style(std::string_view stroke) {
  return fmt::format(R"svg(fill="rgba(242,88,27,.15)" stroke="{}" stroke-width="2")svg", svg::esc(stroke));
}

std::string dimension_style(std::string_view helper) {
  return fmt::format(R"svg(stroke="{}" stroke-width="1.2")svg", svg::esc(helper));
}

}  // namespace

// Draws the upper half-profile with the start diameter on the left half and the end diameter on
// the right half, stepping at mid-length, then mirrors it. X and Y are scaled separately, so
// proportions are not kept. The tool colour is unused.
std::string turning_svg(double d_start, double d_end, double length_mm, double width, double height,
                        std::string_view stroke, std::string_view helper, std::string_view /*tool*/) {
  const double r1 = d_start / 2;
  const double r2 = d_end / 2;
  // The lower bound of 1 for the radius and length keeps the scales finite when the inputs are
  // zero.
  const double r_max = std::max({r1, r2, 1.0});
  const double len = std::max(length_mm, 1.0);
  const double sx = (width - 60) / len;
  // Fits the largest radius into half the height less 26 px.
  const double sy = (height / 2 - 26) / r_max;
  const double cy = height / 2;
  const double x0 = 30;
  const double xl = x0 + len * sx;
  const double step = x0 + len * sx / 2;
  const double big = r1 * sy;
  const double small = r2 * sy;
  const auto half = [&](std::optional<double> mirror) {
    return polygon({{x0, cy}, {x0, cy - big}, {step, cy - big}, {step, cy - small}, {xl, cy - small}, {xl, cy}},
                   mirror, subject_style(stroke));
  };
  auto b = svg::Builder::result(width, height);
  b.raw(axis(cy, width));
  b.raw(half(std::nullopt));
  b.raw(half(cy));
  // The chuck jaw sits 12 px left of the part and extends 4 px beyond the start diameter on each
  // side.
  b.raw(jaw(x0 - 12, cy - big - 4, 2 * big + 8));
  b.raw(vline(x0 - 4, cy - big, cy + big, dimension_style(helper)));
  b.raw(vline(xl + 4, cy - small, cy + small, dimension_style(helper)));
  // The start diameter is labelled left of the part (anchored at its end), and the end diameter
  // right of it (anchored at its start).
  b.raw(label(x0 - 8, cy + 4, "end", helper, "Ø " + num::fmt_g(d_start)));
  b.raw(label(xl + 8, cy + 4, "start", helper, "Ø " + num::fmt_g(d_end)));
  b.raw(label((x0 + xl) / 2, height - 4, "middle", stroke, "L = " + num::fmt_g(length_mm)));
  return b.finish();
}

// The groove sits at 55 % of the body width and is 8 % of it wide, at least 14 px, so its width
// does not come from data; only the radii are scaled. A negative inner diameter is drawn as 0.
std::string grooving_svg(double d_outer, double d_inner, double width, double height, std::string_view stroke,
                         std::string_view helper, std::string_view tool) {
  const double r_o = d_outer / 2;
  const double r_i = std::max(d_inner, 0.0) / 2;
  const double sy = (height / 2 - 36) / std::max(r_o, 1.0);
  const double cy = height / 2;
  const double x0 = 30;
  const double xl = width - 30;
  const double bw = width - 60;
  const double gw = std::max(0.08 * bw, 14.0);
  const double xg = x0 + 0.55 * bw;
  const double ro = r_o * sy;
  const double ri = r_i * sy;
  const double gl = xg - gw / 2;
  const double gr = xg + gw / 2;
  const auto half = [&](std::optional<double> mirror) {
    return polygon({{x0, cy}, {x0, cy - ro}, {gl, cy - ro}, {gl, cy - ri}, {gr, cy - ri}, {gr, cy - ro}, {xl, cy - ro},
                    {xl, cy}},
                   mirror, subject_style(stroke));
  };
  const auto tool_style = fmt::format(R"svg(fill="rgba(53,102,146,.5)" stroke="{}" stroke-width="1.4")svg", svg::esc(tool));
  auto b = svg::Builder::result(width, height);
  b.raw(axis(cy, width));
  b.raw(jaw(x0 - 12, cy - ro - 6, 2 * ro + 12));
  b.raw(half(std::nullopt));
  b.raw(half(cy));
  // Tool shank, 20 px tall, starting 26 px above the outer surface.
  b.raw(fmt::format(R"svg(<rect x="{}" y="{}" width="{}" height="20.0" {}/>)svg", c1(gl), c1(cy - ro - 26), c1(gw),
                    tool_style));
  // The blade tapers from 6 px above the surface down to the groove bottom, 2 px narrower on each
  // side at the tip.
  b.raw(polygon({{gl, cy - ro - 6}, {gr, cy - ro - 6}, {gr - 2, cy - ri}, {gl + 2, cy - ri}}, std::nullopt, tool_style));
  b.raw(vline(x0 - 4, cy - ro, cy + ro, dimension_style(helper)));
  b.raw(label(x0 - 8, cy + 4, "end", helper, "Ø " + num::fmt_g(d_outer)));
  // Labels the groove bottom at the groove centre with d_inner as passed, before the clamp.
  b.raw(label(xg, cy + 4, "middle", stroke, "Ø " + num::fmt_g(d_inner)));
  return b.finish();
}

}  // namespace werkkalk::machtime
