/*
 * Generates hole positions for a bolt circle and a rectangular grid, turns them into Result
 * arrays, and draws them to scale beside two fixed sketches. Both generators check the hole count
 * against MAX_HOLES before allocating; the grid product is formed in 128 bits so the check itself
 * cannot overflow. Coordinates are rounded to 4 decimals. The drawings take the finished points
 * plus the pattern's parameters, using the parameters only for sizing and captions, and flip y for
 * the screen.
 */
#include "calc/core/holes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

namespace werkkalk::holes {

namespace {

constexpr double kDegToRad = M_PI / 180.0;

// nx·ny may exceed int64; the message still names the exact product.
std::string int128_text(__int128 v) {
  // Builds the digits by repeated division, inserting each at the front: 123 gives 3, then 2, then
  // 1. In C++ a negative value's remainder is negative, hence the sign flip on each digit.
  if (v == 0) return "0";
  const bool neg = v < 0;
  std::string s;
  while (v != 0) {
    const int digit = static_cast<int>(v % 10);
    s.insert(s.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    v /= 10;
  }
  return neg ? "-" + s : s;
}

void count_guard(__int128 requested) {
  if (requested > MAX_HOLES) {
    throw ValueError("Höchstens 5000 Löcher pro Muster (angefragt: " + int128_text(requested) +
                     "). Zahlen prüfen oder das Muster in Teilmuster zerlegen.");
  }
}

// Floating modulo with the sign of the divisor, as the angles are taken in [0, 360).
double mod360(double a) {
  // std::fmod keeps the sign of the dividend, so −30 gives −30 and then 330. The else branch turns
  // −0.0, as from fmod(−360, 360), into 0.0 so no "-0" is shown.
  double m = std::fmod(a, 360.0);
  if (m != 0.0) {
    if (m < 0.0) m += 360.0;
  } else {
    m = 0.0;
  }
  return m;
}

// A non-finite or non-positive scale, for example from dividing by zero, falls back to 1.
double safe_scale(double s) { return std::isfinite(s) && s > 0.0 ? s : 1.0; }

std::string fill_hole() { return "fill=\"rgba(242,88,27,.30)\""; }

// Y and X arrows with filled heads, letters in italic serif.
void axis_symbol(svg::Builder& b, double ox, double oy, std::string_view stroke) {
  // Each arrow is 32 px long with a head 6 px deep and 6 px wide; the letters sit just past the
  // tips.
  const auto line_attrs = fmt::format("stroke=\"{}\" stroke-width=\"1.4\"", stroke);
  b.line(ox, oy, ox, oy - 32, line_attrs);
  b.raw(fmt::format(R"~(<polygon points="{},{} {},{} {},{}" fill="{}"/>)~", svg::coord(ox), svg::coord(oy - 32),
                    svg::coord(ox - 3), svg::coord(oy - 26), svg::coord(ox + 3), svg::coord(oy - 26), stroke));
  b.line(ox, oy, ox + 32, oy, line_attrs);
  b.raw(fmt::format(R"~(<polygon points="{},{} {},{} {},{}" fill="{}"/>)~", svg::coord(ox + 32), svg::coord(oy),
                    svg::coord(ox + 26), svg::coord(oy - 3), svg::coord(ox + 26), svg::coord(oy + 3), stroke));
  const auto letter = [&](double x, double y, const char* t) {
    b.raw(fmt::format(R"~(<text x="{}" y="{}" font-family="{}" font-style="italic" font-size="13" fill="{}">{}</text>)~",
                      svg::coord(x), svg::coord(y), svg::SERIF_ITALIC_FONT, stroke, t));
  };
  letter(ox - 3, oy - 42, "Y");
  letter(ox + 42, oy + 5, "X");
}

}  // namespace

// Optional fields are written only when set, so bolt-circle entries carry angle while grid entries
// carry col and row.
Result to_result(const HolePoint& p) {
  Result r;
  r["n"] = p.n;
  if (p.angle) r["angle"] = *p.angle;
  if (p.col) r["col"] = *p.col;
  if (p.row) r["row"] = *p.row;
  r["x"] = p.x;
  r["y"] = p.y;
  return r;
}

Result to_result(const std::vector<HolePoint>& points) {
  Result list = Result::array();
  for (const auto& p : points) list.push_back(to_result(p));
  return list;
}

std::vector<HolePoint> bolt_circle(double diameter, std::int64_t count, double start_angle_deg, double cx,
                                   double cy) {
  if (count <= 0) throw ValueError("Anzahl muss > 0 sein");
  // The negated comparison also rejects NaN.
  if (!(diameter > 0.0) || !std::isfinite(diameter)) throw ValueError("Lochkreis-Durchmesser muss > 0 sein");
  // The guard runs before reserve, which keeps the allocation bounded.
  count_guard(count);
  const double r = diameter / 2.0;
  // Example: 6 holes starting at 30° sit at 30°, 90°, … 330°. A start of 350° gives a second hole
  // at 410°, stored as 50°.
  const double step = 360.0 / static_cast<double>(count);
  std::vector<HolePoint> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double a = start_angle_deg + static_cast<double>(i) * step;
    const double rad = a * kDegToRad;
    HolePoint p;
    p.n = static_cast<int>(i + 1);
    // Only the stored angle is wrapped; cos and sin take the unwrapped value, which gives the same
    // point.
    p.angle = num::round_to(mod360(a), 4);
    p.x = num::round_to(cx + r * std::cos(rad), 4);
    p.y = num::round_to(cy + r * std::sin(rad), 4);
    out.push_back(p);
  }
  return out;
}

std::vector<HolePoint> grid(std::int64_t nx, std::int64_t ny, double dx, double dy, double x0, double y0) {
  if (nx <= 0 || ny <= 0) throw ValueError("nx und ny müssen > 0 sein");
  // Both factors are positive int64 values, so their product always fits in __int128.
  count_guard(static_cast<__int128>(nx) * ny);
  std::vector<HolePoint> out;
  // Once the guard has passed, nx·ny is at most MAX_HOLES and the int64 product cannot overflow.
  out.reserve(static_cast<std::size_t>(nx * ny));
  // Numbered row by row, with X changing fastest: nx = 3, ny = 2 gives 1–3 on row 1 and 4–6 on row
  // 2.
  int k = 1;
  for (std::int64_t j = 0; j < ny; ++j) {
    for (std::int64_t i = 0; i < nx; ++i) {
      HolePoint p;
      p.n = k++;
      p.col = static_cast<int>(i + 1);
      p.row = static_cast<int>(j + 1);
      p.x = num::round_to(x0 + static_cast<double>(i) * dx, 4);
      p.y = num::round_to(y0 + static_cast<double>(j) * dy, 4);
      out.push_back(p);
    }
  }
  return out;
}

std::string bolt_circle_svg(const std::vector<HolePoint>& points, double diameter, double hole_diameter,
                            double start_angle_deg, int width, int height, std::string_view stroke,
                            std::string_view helper) {
  const double w = width, h = height, hd = hole_diameter;
  // Fits the circle diameter plus 1.4 hole diameters into the frame less 24 px on each side.
  // Example: 320×240, D = 100, hole 10 gives 192/114 ≈ 1.684.
  const double scale = safe_scale(std::min(w - 48, h - 48) / (diameter + 1.4 * hd));
  const double cx = w / 2, cy = h / 2;
  auto b = svg::Builder::result(w, h);
  b.circle(cx, cy, diameter / 2 * scale,
           fmt::format(R"~(fill="none" stroke="{}" stroke-width="1.2" stroke-dasharray="5,5")~", helper));
  const std::string cross = R"~(stroke="rgba(255,255,255,.6)" stroke-width="1")~";
  b.line(cx - 7, cy, cx + 7, cy, cross);
  b.line(cx, cy - 7, cx, cy + 7, cross);
  // A hole is drawn with at least a 4 px radius, so small holes stay visible.
  const double hr = std::max(hd / 2 * scale, 4.0);
  const auto hole_attrs = fmt::format(R"~({} stroke="{}" stroke-width="1.6")~", fill_hole(), stroke);
  for (const auto& p : points) {
    // Points are placed about the frame centre, where the circle is drawn, so they line up with it
    // when generated around (0, 0).
    const double px = cx + p.x * scale, py = cy - p.y * scale;
    b.line(cx, cy, px, py, R"~(stroke="rgba(255,255,255,.15)" stroke-width="1")~");
    b.circle(px, py, hr, hole_attrs);
    // Up to 5000 hole numbers: marked so the page translator passes over them; the caption is translated.
    b.text(px, py - hr - 4, std::to_string(p.n),
           R"~(fill="rgba(255,255,255,.85)" font-size="9.5" text-anchor="middle" translate="no")~");
  }
  b.text(w / 2, h - 10,
         "Ø " + num::fmt_g(diameter) + " · " + std::to_string(points.size()) + " Bohrungen · α₀ = " +
             num::fmt_g(start_angle_deg) + "°",
         fmt::format(R"~(fill="{}" font-size="11" text-anchor="middle")~", stroke));
  return b.finish();
}

std::string grid_svg(const std::vector<HolePoint>& points, std::int64_t nx, std::int64_t ny, double dx, double dy,
                     double hole_diameter, int width, int height, std::string_view stroke, std::string_view helper) {
  const double w = width, h = height, hd = hole_diameter;
  // A single column or row still spans one pitch.
  const double span_x = static_cast<double>(std::max<std::int64_t>(1, nx - 1)) * dx;
  const double span_y = static_cast<double>(std::max<std::int64_t>(1, ny - 1)) * dy;
  // Negative pitches run the pattern to -X/-Y: size and place by the extent, not by its sign.
  const double ext_x = std::fabs(span_x), ext_y = std::fabs(span_y);
  const double lo_x = std::min(0.0, span_x), lo_y = std::min(0.0, span_y);
  // Leaves two hole diameters around the extent on each axis, and 26 px of frame on each side.
  const double scale = safe_scale(
      std::min((w - 52) / std::max(ext_x + 4 * hd, 4 * hd), (h - 52) / std::max(ext_y + 4 * hd, 4 * hd)));
  // Centres the extent, then shifts right by −lo_x·s. Example: nx = 3, dx = −10 gives span −20 and
  // lo −20, so x = 0 lands on the right end and x = −20 on the left. This matches points generated
  // from x0 = y0 = 0.
  const double ox = (w - ext_x * scale) / 2 - lo_x * scale;
  // The bottom of the centred extent, raised by lo_y·s so that the most negative y lands there.
  const double oy = (h - ext_y * scale) / 2 + ext_y * scale + lo_y * scale;
  const double hr = std::max(hd / 2 * scale, 4.0);
  auto b = svg::Builder::result(w, h);
  // A dashed frame 1.4 hole radii outside the centred extent.
  b.rect((w - ext_x * scale) / 2 - 1.4 * hr, (h - ext_y * scale) / 2 - 1.4 * hr, ext_x * scale + 2.8 * hr,
         ext_y * scale + 2.8 * hr,
         fmt::format(R"~(fill="none" stroke="{}" stroke-width="1" stroke-dasharray="4,4")~", helper));
  const auto hole_attrs = fmt::format(R"~({} stroke="{}" stroke-width="1.6")~", fill_hole(), stroke);
  for (const auto& p : points) {
    const double px = ox + p.x * scale, py = oy - p.y * scale;
    b.circle(px, py, hr, hole_attrs);
    b.text(px, py - hr - 3, std::to_string(p.n),
           R"~(font-size="9" fill="rgba(255,255,255,.85)" text-anchor="middle" translate="no")~");
  }
  b.text(w / 2, h - 10,
         num::fmt_int(nx) + " × " + num::fmt_int(ny) + " Bohrungen · Δx " + num::fmt_g(dx) + " · Δy " +
             num::fmt_g(dy),
         fmt::format(R"~(fill="{}" font-size="11" text-anchor="middle")~", stroke));
  return b.finish();
}

std::string bolt_circle_label_svg(int width, int height, std::string_view stroke, std::string_view helper) {
  const double cx = width / 2.0, cy = height / 2.0;
  auto b = svg::Builder::drawing(width, height);
  // Fixed pixel radii: a 78 px outline, a 65 px dashed pitch circle, and a 44 px centre cross.
  b.circle(cx, cy, 78, fmt::format(R"~(fill="none" stroke="{}" stroke-width="2")~", stroke));
  b.circle(cx, cy, 65, fmt::format(R"~(fill="none" stroke="{}" stroke-width="1" stroke-dasharray="5,4")~", helper));
  const auto cross = fmt::format(R"~(stroke="{}" stroke-width="1.2")~", stroke);
  b.line(cx - 22, cy, cx + 22, cy, cross);
  b.line(cx, cy - 22, cx, cy + 22, cross);
  axis_symbol(b, 50, height - 50.0, stroke);
  return b.finish();
}

std::string grid_label_svg(int width, int height, std::string_view stroke, std::string_view /*helper*/) {
  auto b = svg::Builder::drawing(width, height);
  b.rect(80, 50, 220, 140, fmt::format(R"~(fill="none" stroke="{}" stroke-width="2")~", stroke));
  const auto hole = fmt::format(R"~(fill="none" stroke="{}" stroke-width="1.5")~", stroke);
  for (int i = 0; i < 4; ++i) {
    // A 4 × 3 set of holes on a 60 × 50 px pitch, from (110, 80) to (290, 180), inside the plate
    // spanning x 80–300 and y 50–190.
    for (int j = 0; j < 3; ++j) b.circle(110 + 60 * i, 80 + 50 * j, 6, hole);
  }
  axis_symbol(b, 35, 200, stroke);
  return b.finish();
}

}  // namespace werkkalk::holes
