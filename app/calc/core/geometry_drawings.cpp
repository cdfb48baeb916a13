// Drawings of the geometry solvers: result drawings to scale, labelled sketches unscaled.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "calc/common/numbers.hpp"
#include "calc/core/geometry.hpp"

namespace werkkalk::geometry {

namespace {

// Degree values from the results are multiplied by PI / 180 before they reach std::sin and
// std::cos.
constexpr double PI = std::numbers::pi;

// A point that holds either world units (y up) or frame pixels (y down); the map lambdas below
// convert from the first to the second.
struct P {
  double x, y;
};

P mid(P a, P b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Writes elements with a fixed number of decimals: 2 in result drawings, 1 in sketches.
class Pen {
 public:
  explicit Pen(int places) : places_(places) {}

  // Every coordinate and radius goes through this, so a pen of 2 writes "12.50" and a pen of 1
  // writes "12.5". Font sizes are written as plain integers instead.
  std::string n(double v) const { return num::fmt_fixed(v, places_); }
  // Gives the "x,y x,y …" form that the SVG points attribute takes; an empty vector gives an empty
  // string.
  std::string pts(const std::vector<P>& ps) const {
    std::string out;
    for (const auto& p : ps) {
      if (!out.empty()) out += ' ';
      out += n(p.x) + "," + n(p.y);
    }
    return out;
  }
  std::string line(P a, P b, std::string_view style) const {
    return fmt::format(R"svg(<line x1="{}" y1="{}" x2="{}" y2="{}" {}/>)svg", n(a.x), n(a.y), n(b.x), n(b.y), style);
  }
  std::string circle(P c, double r, std::string_view style) const {
    return fmt::format(R"svg(<circle cx="{}" cy="{}" r="{}" {}/>)svg", n(c.x), n(c.y), n(r), style);
  }
  std::string polygon(const std::vector<P>& ps, std::string_view style) const {
    return fmt::format(R"svg(<polygon points="{}" {}/>)svg", pts(ps), style);
  }
  std::string polyline(const std::vector<P>& ps, std::string_view style) const {
    return fmt::format(R"svg(<polyline points="{}" {}/>)svg", pts(ps), style);
  }
  // Arc from a over the top to b, clockwise on screen.
  std::string arc(P a, P b, double r, bool large, std::string_view style) const {
    // Both radii are r and the rotation is 0. The large-arc flag picks the longer of the two
    // possible arcs. Sweep flag 1 turns clockwise in screen coordinates (y down), which carries a
    // left end a over the top to a right end b.
    return fmt::format(R"svg(<path d="M {} {} A {} {} 0 {} 1 {} {}" {}/>)svg", n(a.x), n(a.y), n(r), n(r),
                       large ? 1 : 0, n(b.x), n(b.y), style);
  }
  // A label in the house font; anchor "" means start.
  std::string text(P at, int size, std::string_view fill, std::string_view anchor, std::string_view content) const {
    // Fill and content go through svg::esc, so a label such as "c = 12" can hold any character.
    return fmt::format(R"svg(<text x="{}" y="{}" font-family="{}" font-size="{}" fill="{}"{}>{}</text>)svg", n(at.x),
                       n(at.y), svg::SCHEMA_FONT, size, svg::esc(fill), anchor_attr(anchor), svg::esc(content));
  }
  // A letter of a sketch in the italic serif face.
  std::string letter(P at, int size, std::string_view fill, std::string_view anchor, std::string_view content) const {
    return fmt::format(
        R"svg(<text x="{}" y="{}" font-family="{}" font-style="italic" font-size="{}" fill="{}"{}>{}</text>)svg",
        n(at.x), n(at.y), svg::SERIF_ITALIC_FONT, size, svg::esc(fill), anchor_attr(anchor), svg::esc(content));
  }

 private:
  static std::string anchor_attr(std::string_view anchor) {
    // An empty anchor leaves the attribute out, so SVG's default start alignment applies.
    return anchor.empty() ? std::string() : fmt::format(R"svg( text-anchor="{}")svg", anchor);
  }
  int places_;
};

// Builds the fill, stroke and stroke-width attributes. The width goes through num::fmt_g. An empty
// dash string leaves out stroke-dasharray, and the fill defaults to "none" so outlines stay
// hollow.
std::string stroked(std::string_view colour, double width, std::string_view dashes = {},
                    std::string_view fill = "none") {
  std::string s = fmt::format(R"svg(fill="{}" stroke="{}" stroke-width="{}")svg", fill, svg::esc(colour),
                              num::fmt_g(width));
  if (!dashes.empty()) s += fmt::format(R"svg( stroke-dasharray="{}")svg", dashes);
  return s;
}

std::string filled(std::string_view colour) { return fmt::format(R"svg(fill="{}")svg", svg::esc(colour)); }

// A missing key or a non-number entry reads as 0, which is why the drawings never throw on a
// partial result. A zero radius then meets the scale fallbacks below.
double value(const Result& r, const char* key) {
  const auto it = r.find(key);
  return it != r.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Formats with num::fmt_g; a missing key shows as the formatting of 0.
std::string g(const Result& r, const char* key) { return num::fmt_g(value(r, key)); }

}  // namespace

// The circle's centre is the world origin. The arc lies symmetric about the y axis, with its
// highest point m at (0, R).
std::string arc_svg(const Result& r, double width, double height, std::string_view stroke, std::string_view helper) {
  const double R = value(r, "radius");
  const double theta = value(r, "angle_deg");
  const double h = value(r, "height");
  // Fits the width 2R into the frame less 28 px on each side, and R + h + 4 into the height less
  // 28 px top and bottom. Example: 320×240, R = 50, h = 10 gives min(264/100, 184/64) = 2.64. A
  // radius of 0 or below uses a scale of 1.
  const double s = R > 0 ? std::min((width - 56) / (2 * R), (height - 56) / (R + h + 4)) : 1.0;
  // The lowest point is the centre for arcs up to 180° and the chord beyond; either sits on
  // the bottom margin, so a major arc stays inside its frame.
  double cy = height - 28 - std::abs(R - h) * s;
  // Keeps the circle's top at least 28 px below the upper edge, since the top sits at cy − R·s. In
  // the example, cy = 212 − 40·2.64 = 106.4, but 28 + 50·2.64 = 160, so the max puts the centre at
  // 160.
  cy = std::max(cy, 28 + R * s);
  const double cx = width / 2;
  // Scales about the circle centre (cx, cy) and flips y for the screen.
  const auto map = [&](double x, double y) { return P{cx + x * s, cy - y * s}; };
  // Half the central angle in radians. The arc's ends lie at ±R·sin(half) across and R·cos(half)
  // up. At θ = 180° they sit level with the centre; above 180° cos is negative, which puts the
  // chord below the centre.
  const double half = theta / 2 * (PI / 180);
  const P a = map(-R * std::sin(half), R * std::cos(half));
  const P b = map(R * std::sin(half), R * std::cos(half));
  const P m = map(0, R);
  const P c = map(0, 0);
  const P chord_mid = mid(a, b);
  const Pen pen(2);
  auto out = svg::Builder::result(width, height);
  // The large-arc flag is set only above 180°, so a major arc takes the long way; at exactly 180°
  // both choices are equal halves.
  out.raw(pen.arc(a, b, R * s, theta > 180, stroked(stroke, 2.2)));
  // Chord dashed in the helper colour, radii to both ends faint, and the height drawn from the
  // chord's middle up to m.
  out.raw(pen.line(a, b, stroked(helper, 1.4, "5,4")));
  out.raw(pen.line(c, a, stroked("rgba(255,255,255,.3)", 1, "2,3")));
  out.raw(pen.line(c, b, stroked("rgba(255,255,255,.3)", 1, "2,3")));
  out.raw(pen.line(chord_mid, m, stroked(helper, 1.2)));
  out.raw(pen.circle(c, 2.5, filled("rgba(255,255,255,.6)")));
  out.raw(pen.circle(a, 2.5, filled(stroke)));
  out.raw(pen.circle(b, 2.5, filled(stroke)));
  // The labels print the values stored in the result, not numbers worked back from the drawing.
  out.raw(pen.text({chord_mid.x, chord_mid.y + 14}, 11, helper, "middle", "c = " + g(r, "chord")));
  out.raw(pen.text({m.x + 6, (m.y + chord_mid.y) / 2}, 11, helper, "", "h = " + g(r, "height")));
  out.raw(pen.text({c.x + 8, c.y - 6}, 11, "rgba(255,255,255,.6)", "", "R = " + g(r, "radius")));
  out.raw(pen.text({m.x, m.y - 6}, 11, stroke, "middle", "θ = " + g(r, "angle_deg") + "°"));
  return out.finish();
}

std::string triangle_svg(const Result& r, std::string_view mode, double width, double height, std::string_view stroke,
                         std::string_view helper) {
  // Only the exact string "triangle" selects the right-angle layout.
  const bool right = mode == "triangle";
  const double a = value(r, "a");
  const double b = value(r, "b");
  const double c = value(r, "c");
  const double alpha = value(r, "alpha_deg") * (PI / 180);
  // Right case: the right angle is at A = (0,0), leg b runs along x and leg a runs up y. General
  // case: A is at the origin, B = (c, 0), and C lies at distance b and angle α from the x axis.
  // Side a is then used only in its label.
  const std::vector<P> world = right ? std::vector<P>{{0, 0}, {b, 0}, {0, a}}
                                     : std::vector<P>{{0, 0}, {c, 0}, {b * std::cos(alpha), b * std::sin(alpha)}};
  // The bounding box of the three corners. When α > 90°, C has a negative x.
  double min_x = world[0].x, max_x = min_x, min_y = world[0].y, max_y = min_y;
  for (const auto& p : world) {
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  const double span_x = max_x - min_x;
  const double span_y = max_y - min_y;
  // Fits the box into the frame less 28 px on each side. The floor of 0.000001 stops a division by
  // zero when the box is flat in one direction.
  const double s = std::min((width - 56) / std::max(span_x, 0.000001), (height - 56) / std::max(span_y, 0.000001));
  // Centres the box horizontally, subtracting min_x·s so that a corner at negative x still lands
  // inside. Vertically, the top of the box is pinned at 28 px.
  const double ox = (width - span_x * s) / 2 - min_x * s;
  const double oy = 28 + max_y * s;
  const auto map = [&](P p) { return P{ox + p.x * s, oy - p.y * s}; };
  const P pa = map(world[0]);
  const P pb = map(world[1]);
  const P pc = map(world[2]);
  const Pen pen(2);
  auto out = svg::Builder::result(width, height);
  out.raw(pen.polygon({pa, pb, pc}, stroked(stroke, 2, {}, "rgba(242,88,27,.10)")));
  const std::string b_label = "b = " + g(r, "b");
  const std::string a_label = "a = " + g(r, "a");
  const std::string c_label = "c = " + g(r, "c");
  if (right) {
    // A 12 px square at A, drawn up and right, since both legs leave A in +x and up.
    out.raw(pen.polyline({{pa.x + 12, pa.y}, {pa.x + 12, pa.y - 12}, {pa.x, pa.y - 12}},
                         stroked("rgba(255,255,255,.45)", 1.2)));
    const P ab = mid(pa, pb);
    out.raw(pen.text({ab.x, ab.y + 16}, 11, helper, "middle", b_label));
    out.raw(pen.text({pa.x - 8, (pa.y + pc.y) / 2}, 11, helper, "end", a_label));
    const P bc = mid(pb, pc);
    out.raw(pen.text({bc.x + 6, bc.y - 4}, 11, stroke, "", c_label));
  } else {
    // b beside A–C on the side away from B, 14 px out along the normal.
    const P ac = mid(pa, pc);
    // A normal to A–C. It is flipped when its dot product with the direction to B is positive, so
    // the label for b sits outside the triangle. If A and C coincide, len is 0 and the label stays
    // at the midpoint.
    double nx = -(pc.y - pa.y), ny = pc.x - pa.x;
    const double len = std::hypot(nx, ny);
    if (len > 0) nx /= len, ny /= len;
    if ((pb.x - ac.x) * nx + (pb.y - ac.y) * ny > 0) nx = -nx, ny = -ny;
    out.raw(pen.text({ac.x + 14 * nx, ac.y + 14 * ny + 4}, 11, helper, "middle", b_label));
    const P bc = mid(pb, pc);
    out.raw(pen.text({bc.x + 10, bc.y}, 11, helper, "", a_label));
    const P ab = mid(pa, pb);
    out.raw(pen.text({ab.x, ab.y + 16}, 11, stroke, "middle", c_label));
  }
  const std::string_view corner = "rgba(255,255,255,.65)";
  out.raw(pen.text({pa.x - 6, pa.y + 14}, 10, corner, "end", "A"));
  out.raw(pen.text({pb.x + 6, pb.y + 14}, 10, corner, "", "B"));
  out.raw(pen.text({pc.x, pc.y - 6}, 10, corner, "middle", "C"));
  const std::string_view caption = "rgba(255,255,255,.85)";
  out.raw(pen.text({pa.x + 16, pa.y + 28}, 10, caption, "", "α = " + g(r, "alpha_deg") + "°"));
  out.raw(pen.text({pb.x - 6, pb.y + 28}, 10, caption, "end", "β = " + g(r, "beta_deg") + "°"));
  // γ appears only in the general layout, and only when the result holds gamma_deg.
  if (!right && r.contains("gamma_deg")) {
    out.raw(pen.text({pc.x, pc.y + 12}, 10, caption, "middle", "γ = " + g(r, "gamma_deg") + "°"));
  }
  return out.finish();
}

std::string polygon_svg(const Result& r, double width, double height, std::string_view stroke,
                        std::string_view helper) {
  const double rc = value(r, "circumradius");
  const double ri = value(r, "inradius");
  // A result of the solver holds at most POLYGON_MAX_CORNERS; anything else is not drawn larger.
  const double n_value = value(r, "n");
  // The cast truncates, so 6.9 draws 6 corners. Below 1, no corners are drawn.
  const int n = n_value >= 1 ? static_cast<int>(std::min(n_value, static_cast<double>(POLYGON_MAX_CORNERS))) : 0;
  // Fits the circumcircle's diameter into the frame less 30 px on each side.
  const double s = rc > 0 ? std::min((width - 60) / (2 * rc), (height - 60) / (2 * rc)) : 1.0;
  const P c{width / 2, height / 2};
  std::vector<P> corners;
  for (int i = 0; i < n; ++i) {
    // −90° in y-down coordinates points straight up, so corner 1 is at the top and the rest follow
    // clockwise on screen. For n = 6 the corners are at −90°, −30°, 30°, …, which leaves a flat on
    // each side for the horizontal SW line to meet.
    const double ang = (-90 + 360.0 * i / n) * (PI / 180);
    corners.push_back({c.x + rc * s * std::cos(ang), c.y + rc * s * std::sin(ang)});
  }
  const Pen pen(2);
  auto out = svg::Builder::result(width, height);
  out.raw(pen.circle(c, rc * s, stroked("rgba(255,255,255,.18)", 1, "2,3")));
  out.raw(pen.circle(c, ri * s, stroked(helper, 1, "3,3")));
  out.raw(pen.polygon(corners, stroked(stroke, 2, {}, "rgba(242,88,27,.12)")));
  // SW is the horizontal incircle diameter; the dashed vertical circumcircle diameter stands for
  // Eckmaß.
  out.raw(pen.line({c.x - ri * s, c.y}, {c.x + ri * s, c.y}, stroked(helper, 1.4)));
  out.raw(pen.line({c.x, c.y - rc * s}, {c.x, c.y + rc * s}, stroked("rgba(255,255,255,.4)", 1, "4,4")));
  out.raw(pen.circle(c, 2, filled("rgba(255,255,255,.6)")));
  out.raw(pen.text({c.x, c.y - 6}, 11, helper, "middle", "SW = " + g(r, "across_flats")));
  out.raw(pen.text({c.x + 6, c.y - rc * s + 12}, 10, "rgba(255,255,255,.7)", "", "Eckmaß = " + g(r, "across_corners")));
  out.raw(pen.text({width / 2, height - 10}, 11, stroke, "middle", "n = " + g(r, "n") + " · Seite = " + g(r, "side")));
  return out.finish();
}

std::string triangle_label_svg(std::string_view mode, double width, double height, std::string_view stroke) {
  const Pen pen(1);
  auto out = svg::Builder::drawing(width, height);
  // The shape and letter positions are fixed pixels laid out for the default 420×260 frame; width
  // and height only size the frame.
  out.raw(fmt::format(R"svg(<polygon points="90,215 260,55 360,215" {}/>)svg", stroked(stroke, 2)));
  if (mode == "triangle") {
    // The right-angle mark sits in the corner at (90, 215), 14 px on each side.
    out.raw(fmt::format(R"svg(<polyline points="104,215 104,201 90,201" {}/>)svg", stroked(stroke, 1.5)));
  }
  out.raw(pen.letter({112, 207}, 24, stroke, "", "A"));
  out.raw(pen.letter({248, 85}, 24, stroke, "", "B"));
  out.raw(pen.letter({330, 207}, 24, stroke, "", "C"));
  out.raw(pen.letter({328, 143}, 22, stroke, "", "a"));
  out.raw(pen.letter({225, 241}, 22, stroke, "middle", "b"));
  out.raw(pen.letter({153, 141}, 22, stroke, "", "c"));
  return out.finish();
}

std::string polygon_label_svg(double width, double height, std::string_view stroke) {
  // Raised by 10 px to leave room for the caption at the bottom.
  const P c{width / 2, height / 2 - 10};
  const double rc = 85;
  // cos 30° is the ratio of inradius to circumradius for a hexagon, so ri ≈ 85·0.866 ≈ 73.6 and
  // the SW line spans about 147 px.
  const double ri = 85 * std::cos(PI / 6);
  std::vector<P> corners;
  for (int i = 0; i < 6; ++i) {
    const double ang = (-90 + 60.0 * i) * (PI / 180);
    corners.push_back({c.x + rc * std::cos(ang), c.y + rc * std::sin(ang)});
  }
  const Pen pen(1);
  auto out = svg::Builder::drawing(width, height);
  out.raw(pen.circle(c, rc, stroked("rgba(255,255,255,.25)", 1, "3,3")));
  out.raw(pen.circle(c, ri, stroked("rgba(255,255,255,.35)", 1, "3,3")));
  out.raw(pen.polygon(corners, stroked(stroke, 2)));
  out.raw(pen.line({c.x - ri, c.y}, {c.x + ri, c.y}, stroked(stroke, 1.4)));
  out.raw(pen.text({c.x, c.y - 5}, 13, stroke, "middle", "SW"));
  out.raw(pen.line({c.x, c.y - rc}, {c.x, c.y + rc}, stroked("rgba(255,255,255,.4)", 1, "4,4")));
  out.raw(pen.text({c.x + 6, c.y - rc + 14}, 12, "rgba(255,255,255,.7)", "", "Eckmaß"));
  out.raw(pen.text({width / 2, height - 12}, 14, stroke, "middle", "n · Seite"));
  return out.finish();
}

std::string arc_label_svg(double width, double height, std::string_view stroke, std::string_view /*helper*/) {
  // The sketch is a fixed 100° arc (half angle 50°) of radius 110 px, centred 50 px above the
  // bottom. With sin 50° ≈ 0.766 and cos 50° ≈ 0.643, the chord ends lie about 84 px to each side
  // and 71 px above the centre. The helper parameter is not read.
  const P c{width / 2, height - 50};
  const double R = 110;
  const double half = 50 * (PI / 180);
  const P a{c.x - R * std::sin(half), c.y - R * std::cos(half)};
  const P b{c.x + R * std::sin(half), c.y - R * std::cos(half)};
  const P m{c.x, c.y - R};
  const P chord_mid = mid(a, b);
  const Pen pen(1);
  auto out = svg::Builder::drawing(width, height);
  // Large flag false, because the sketch's 100° is a minor arc.
  out.raw(pen.arc(a, b, R, false, stroked(stroke, 2.2)));
  out.raw(pen.line(a, b, stroked(stroke, 1.4, "5,4")));
  out.raw(pen.line(c, a, stroked("rgba(255,255,255,.4)", 1, "2,3")));
  out.raw(pen.line(c, b, stroked("rgba(255,255,255,.4)", 1, "2,3")));
  out.raw(pen.line(chord_mid, m, stroked(stroke, 1.2)));
  out.raw(pen.circle(c, 3, filled("rgba(255,255,255,.7)")));
  out.raw(pen.letter({chord_mid.x, chord_mid.y + 18}, 18, stroke, "middle", "c"));
  out.raw(pen.letter({m.x + 6, (m.y + chord_mid.y) / 2}, 18, stroke, "", "h"));
  out.raw(pen.letter({c.x + 12, c.y - 6}, 18, "rgba(255,255,255,.7)", "", "R"));
  out.raw(pen.letter({m.x, m.y - 14}, 18, stroke, "middle", "θ"));
  return out.finish();
}

}  // namespace werkkalk::geometry
