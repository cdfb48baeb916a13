/*
 * Renders motion segments as an SVG backplot. `svg` fits the bounding box into the drawing width
 * and builds a `View` that maps program coordinates to pixels. It then draws each segment exactly,
 * or, above `THIN_ABOVE` segments, draws a thinned version that merges segments on the same
 * pixels, joins straight runs into one path per style and stops at a byte budget. A caption and a
 * legend follow. `lathe_segments` turns lathe moves (X as a diameter, Z along the axis) into plot
 * coordinates with Z across and X/2 up, and returns the box that callers hand to `svg`.
 */
#include "calc/nc/gcode_plot.hpp"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "calc/common/numbers.hpp"
#include "calc/common/svg.hpp"

namespace werkkalk::gcode_plot {

namespace {

using gcode_parser::Kind;

bool is_arc(Kind k) { return k == Kind::arc_cw || k == Kind::arc_ccw; }

// Two decimals; a value that overflowed in the pixel transform is drawn at 0.
std::string f2(double v) { return std::isfinite(v) ? num::fmt_fixed(v, 2) : "0.00"; }
// Full-precision text of a value; a non-finite value is written as 0.0, the same way `f2` writes
// 0.00.
std::string rep(double v) { return std::isfinite(v) ? num::fmt_repr(v) : "0.0"; }

// Maps program coordinates to SVG pixels. y is flipped because SVG y grows downward, so ymax lands
// on oy. Example: xmin=0, ymax=50, s=2, ox=oy=20 puts (10, 40) at pixel (40, 40).
struct View {
  double xmin, ymax, s, ox, oy;
  double px(double x) const { return ox + (x - xmin) * s; }
  double py(double y) const { return oy + (ymax - y) * s; }
};

// Large-arc flag: the sweep from start to end around the centre in the arc's own direction
// exceeds 180 degrees.
int large_arc(const Segment& seg) {
  // atan2 gives angles in (-180, 180] degrees, measured in program coordinates with y up.
  const double a1 = std::atan2(seg.y1 - seg.cy, seg.x1 - seg.cx) * 180.0 / std::numbers::pi;
  const double a2 = std::atan2(seg.y2 - seg.cy, seg.x2 - seg.cx) * 180.0 / std::numbers::pi;
  // Example: from 0 to 270 degrees counter-clockwise sweeps 270, so the flag is 1; clockwise the
  // sweep is -270, which wraps to 90, so the flag is 0.
  double sweep = seg.kind == Kind::arc_ccw ? a2 - a1 : a1 - a2;
  // fmod keeps the sign of its dividend, so the sweep lies in (-360, 360) here and in [0, 360)
  // after the next line.
  sweep = std::fmod(sweep, 360.0);
  if (sweep < 0) sweep += 360.0;
  return sweep > 180.0 ? 1 : 0;
}

// The empty-drawing image: 200 px high, with the message centred at half the width.
std::string placeholder(int width) {
  return fmt::format(
      "<svg width=\"{0}\" height=\"200\" viewBox=\"0 0 {0} 200\" xmlns=\"{1}\"><text x=\"{2}\" y=\"100\" "
      "fill=\"#aeb4bd\" text-anchor=\"middle\" font-family=\"ui-monospace,monospace\" font-size=\"14\">"
      "kein Bewegungs-Segment</text></svg>",
      width, svg::NS, num::fmt_repr(width / 2.0));
}

// Pieces appended in turn: a format string read for every element was most of a drawing's cost.
void put(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view p : pieces) out += p;
}

// Draws a 3.5 px dot with a 12 px cross through it. In exact mode the dot centre has two decimals
// and the cross ends use full precision; otherwise every number goes through svg::coord with one
// decimal, which keeps thinned output short.
void drill_mark(std::string& out, double x, double y, const PlotOptions& opt, bool exact) {
  const auto c = svg::esc(opt.drill_color);
  auto num = [&](double v) { return exact ? rep(v) : svg::coord(v, 1); };
  put(out, {"<circle cx=\"", exact ? f2(x) : svg::coord(x, 1), "\" cy=\"", exact ? f2(y) : svg::coord(y, 1),
            "\" r=\"3.5\" fill=\"", c, "\" stroke=\"#1a3955\" stroke-width=\"0.6\"/>"});
  // Each of these is used in both cross lines, so it is formatted once.
  const std::string at_x = num(x), at_y = num(y);
  put(out, {"<line x1=\"", num(x - 6), "\" y1=\"", at_y, "\" x2=\"", num(x + 6), "\" y2=\"", at_y, "\" stroke=\"", c,
            "\" stroke-width=\"0.8\" opacity=\"0.7\"/>"});
  put(out, {"<line x1=\"", at_x, "\" y1=\"", num(y - 6), "\" x2=\"", at_x, "\" y2=\"", num(y + 6), "\" stroke=\"", c,
            "\" stroke-width=\"0.8\" opacity=\"0.7\"/>"});
}

// x1, y1, x2 and y2 of a line element.
void line_ends(std::string& out, double x1, double y1, double x2, double y2) {
  put(out, {"<line x1=\"", f2(x1), "\" y1=\"", f2(y1), "\" x2=\"", f2(x2), "\" y2=\"", f2(y2), "\""});
}

// Writes one SVG element per segment, in program order, with no deduplication.
void exact_segments(std::string& out, const std::vector<Segment>& segments, const View& v,
                    const PlotOptions& opt) {
  const std::string rapid = svg::esc(opt.rapid_color), feed = svg::esc(opt.feed_color), arc = svg::esc(opt.arc_color);
  for (const auto& seg : segments) {
    const double x1 = v.px(seg.x1), y1 = v.py(seg.y1), x2 = v.px(seg.x2), y2 = v.py(seg.y2);
    switch (seg.kind) {
      case Kind::rapid:
        line_ends(out, x1, y1, x2, y2);
        // A rapid whose source line is in danger_lines is drawn red, thicker and fully opaque
        // instead of in the rapid colour.
        if (opt.danger_lines.count(seg.line)) {
          out += " stroke=\"#e5484d\" stroke-width=\"2\" stroke-dasharray=\"5,4\"/>";
        } else {
          put(out, {" stroke=\"", rapid, "\" stroke-width=\"1\" stroke-dasharray=\"5,4\" opacity=\"0.7\"/>"});
        }
        break;
      case Kind::feed:
        line_ends(out, x1, y1, x2, y2);
        put(out, {" stroke=\"", feed, "\" stroke-width=\"2\"/>"});
        break;
      case Kind::arc_cw:
      case Kind::arc_ccw: {
        // The radius is the pixel distance from the start point to the centre. It stays circular
        // because both axes share the scale s.
        const std::string r = f2(std::hypot(x1 - v.px(seg.cx), y1 - v.py(seg.cy)));
        // Mirroring y keeps the size of the sweep, so the large-arc flag from program coordinates
        // still holds. A clockwise arc with y up still looks clockwise on screen, which is SVG's
        // sweep flag 1.
        put(out, {"<path d=\"M ", f2(x1), " ", f2(y1), " A ", r, " ", r, " 0 ", large_arc(seg) ? "1" : "0",
                  seg.kind == Kind::arc_cw ? " 1 " : " 0 ", f2(x2), " ", f2(y2), "\" fill=\"none\" stroke=\"", arc,
                  "\" stroke-width=\"2\"/>"});
        break;
      }
      case Kind::drill:
        drill_mark(out, x1, y1, opt, true);
        break;
    }
  }
}

// A big program: what lands on the same pixels is drawn once, straight runs become one path
// per style, and drawing stops at a byte budget.
constexpr std::size_t THIN_BUDGET_BYTES = 3'000'000;
// After this many line commands a pen is written out as its own path element.
constexpr std::size_t PATH_CHUNK = 4000;  // commands per path element

// Path data being gathered for one stroke style. last_x and last_y start at LLONG_MIN, a position
// no rounded pixel takes, so a fresh pen always begins with an M command.
struct Pen {
  std::string d;
  std::size_t commands = 0;
  long long last_x = LLONG_MIN, last_y = LLONG_MIN;
};

// What a motion covers on the pixel grid; equal keys draw the same pixels.
struct PixelKey {
  int kind;
  long long a, b, c, d, r;
  bool operator==(const PixelKey&) const = default;
};
struct PixelKeyHash {
  std::size_t operator()(const PixelKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.kind);
    // Each field is mixed in by xor and a multiply, and the high bits are then folded into the low
    // ones that the hash table uses.
    for (long long x : {k.a, k.b, k.c, k.d, k.r}) h = (h ^ static_cast<std::uint64_t>(x)) * 0x100000001B3ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// Rounds a pixel coordinate to an integer (half away from zero: 12.5 gives 13). Non-finite values
// and values past 1e15 become 0, so llround only gets values it can represent.
long long q(double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e15) return 0;
  return std::llround(v);
}

// Returns false when the byte budget stopped drawing before the last segment.
bool thinned_segments(std::string& out, const std::vector<Segment>& segments, const View& v,
                      const PlotOptions& opt) {
  std::unordered_set<PixelKey, PixelKeyHash> seen;
  Pen pens[3];  // rapid, dangerous rapid, feed
  const std::string styles[3] = {
      fmt::format("stroke=\"{}\" stroke-width=\"1\" stroke-dasharray=\"5,4\" opacity=\"0.7\"",
                  svg::esc(opt.rapid_color)),
      "stroke=\"#e5484d\" stroke-width=\"2\" stroke-dasharray=\"5,4\"",
      fmt::format("stroke=\"{}\" stroke-width=\"2\"", svg::esc(opt.feed_color))};
  std::string arcs, drills;
  // The count starts at the bytes already written, so the header counts toward the budget.
  std::size_t bytes = out.size();
  bool complete = true;
  // Writes a pen's path and resets it, including its last position, so the next path opens with an
  // M.
  auto flush = [&](int i) {
    if (pens[i].d.empty()) return;
    out += fmt::format("<path d=\"{}\" fill=\"none\" {}/>", pens[i].d, styles[i]);
    pens[i] = Pen{};
  };
  for (const auto& seg : segments) {
    // The check comes before each segment, so the segment that crosses the budget is still drawn.
    if (bytes > THIN_BUDGET_BYTES) {
      complete = false;
      break;
    }
    const double x1 = v.px(seg.x1), y1 = v.py(seg.y1), x2 = v.px(seg.x2), y2 = v.py(seg.y2);
    const long long a = q(x1), b = q(y1), c = q(x2), d = q(y2);
    if (seg.kind == Kind::drill) {
      // Drills are keyed by their rounded pixel position, so holes that land on the same pixel
      // draw one mark.
      if (!seen.insert({4, a, b, a, b, 0}).second) continue;
      const auto before = drills.size();
      drill_mark(drills, x1, y1, opt, false);
      bytes += drills.size() - before;
      continue;
    }
    if (is_arc(seg.kind)) {
      const double r = std::hypot(x1 - v.px(seg.cx), y1 - v.py(seg.cy));
      // Arcs are keyed by direction, rounded ends and radius in tenths of a pixel; r=12.34 gives
      // q(123.4)=123.
      if (!seen.insert({seg.kind == Kind::arc_cw ? 2 : 3, a, b, c, d, q(r * 10)}).second) continue;
      const auto before = arcs.size();
      // All arcs share one path string. Each arc opens with its own M, with integer pixel ends and
      // a one-decimal radius.
      arcs += fmt::format("M{} {}A{} {} 0 {} {} {} {}", a, b, svg::coord(r, 1), svg::coord(r, 1), large_arc(seg),
                          seg.kind == Kind::arc_cw ? 1 : 0, c, d);
      bytes += arcs.size() - before;
      continue;
    }
    // Only rapids and feeds reach this point. Feeds use style 2, rapids on a danger line style 1,
    // and other rapids style 0.
    const int style = seg.kind == Kind::feed ? 2 : opt.danger_lines.count(seg.line) ? 1 : 0;
    Pen& pen = pens[style];
    // A move shorter than a pixel after rounding is dropped.
    if (a == c && b == d) continue;
    // Either direction covers the same pixels.
    const bool fwd = std::pair{a, b} < std::pair{c, d};
    if (!seen.insert(fwd ? PixelKey{style, a, b, c, d, 0} : PixelKey{style, c, d, a, b, 0}).second) continue;
    const auto before = pen.d.size();
    // An M is written only when this move does not start where the pen stopped, so connected moves
    // become one run. Example: (0,0)-(10,0) then (10,0)-(5,5) gives "M0 0L10 0L5 5".
    if (pen.last_x != a || pen.last_y != b) pen.d += fmt::format("M{} {}", a, b);
    pen.d += fmt::format("L{} {}", c, d);
    pen.last_x = c, pen.last_y = d;
    bytes += pen.d.size() - before;
    // Only L commands are counted; M commands do not count toward the chunk.
    if (++pen.commands >= PATH_CHUNK) flush(style);
  }
  // The remaining pens are written, then the arcs, and the drills last so their marks lie on top.
  for (int i = 0; i < 3; ++i) flush(i);
  if (!arcs.empty()) {
    out += fmt::format("<path d=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\"/>", arcs,
                       svg::esc(opt.arc_color));
  }
  out += drills;
  return complete;
}

}  // namespace

std::pair<std::vector<Segment>, Box> lathe_segments(const std::vector<Segment>& segments) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const auto& s : segments) {
    Segment p;
    p.kind = s.kind;
    p.line = s.line;
    p.x1 = s.z1, p.y1 = s.x1 / 2;
    p.x2 = s.z2, p.y2 = s.x2 / 2;
    if (is_arc(s.kind)) {
      if (s.rw > 0) {
        if (const auto c = gcode_parser::arc_center_from_r({p.x1, p.y1}, {p.x2, p.y2}, s.rw,
                                                           s.kind == Kind::arc_ccw)) {
          p.cx = c->first, p.cy = c->second;
        }
      } else if (s.iw != 0 || s.kw != 0) {
        p.cx = s.z1 + s.kw;
        p.cy = s.x1 / 2 + s.iw;
      }
    }
    out.push_back(p);
  }
  // The box is {xmin, ymin, xmax, ymax}, or all zeros for no segments. For an arc it takes both
  // ends and the centre.
  Box box{0, 0, 0, 0};
  if (!out.empty()) {
    box = {out[0].x1, out[0].y1, out[0].x1, out[0].y1};
    auto take = [&](double x, double y) {
      box[0] = std::min(box[0], x), box[2] = std::max(box[2], x);
      box[1] = std::min(box[1], y), box[3] = std::max(box[3], y);
    };
    for (const auto& p : out) {
      take(p.x1, p.y1);
      take(p.x2, p.y2);
      if (is_arc(p.kind)) take(p.cx, p.cy);
    }
  }
  return {std::move(out), box};
}

std::string svg(const std::vector<Segment>& segments, const Box& bbox, const PlotOptions& opt) {
  // With no segments the box is not used at all.
  if (segments.empty()) return placeholder(opt.width);
  const auto [xmin, ymin, xmax, ymax] = bbox;
  // A span of at least 1 mm keeps a single point, or a move along one axis, from dividing by zero
  // below.
  double span_x = std::max(xmax - xmin, 1.0);
  double span_y = std::max(ymax - ymin, 1.0);
  // Spans past the double range (coordinates near 1e308) are drawn as the largest span.
  if (!std::isfinite(span_x)) span_x = std::numeric_limits<double>::max();
  if (!std::isfinite(span_y)) span_y = std::numeric_limits<double>::max();
  const double inner_w = opt.width - 2.0 * opt.padding;
  // The height follows the aspect ratio, with at least 120 px. Example: width 800 and padding 20
  // give inner_w 760; a 100×50 mm box then gives inner_h 380 and s = 7.6 px/mm.
  double inner_h = std::max(120.0, inner_w * span_y / span_x);
  // Written as !(<=) so that NaN is capped as well.
  if (!(inner_h <= 1e9)) inner_h = 1e9;  // a height no integer holds is no drawing
  const long long height = static_cast<long long>(inner_h + 2.0 * opt.padding);
  // The smaller scale fits both axes, and the leftover space is split evenly on both sides.
  // Example: a 100×10 mm box in 760 px gives inner_h 120 and s = 7.6, so plot_h is 76 and oy = 20
  // + 22 = 42.
  const double s = std::min(inner_w / span_x, inner_h / span_y);
  const double plot_w = span_x * s, plot_h = span_y * s;
  const View v{xmin, ymax, s, opt.padding + (inner_w - plot_w) / 2, opt.padding + (inner_h - plot_h) / 2};

  std::string out = fmt::format(
      "<svg width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" xmlns=\"{2}\" "
      "style=\"background:rgba(0,0,0,.28);border-radius:10px;font-family:ui-monospace,monospace\">",
      opt.width, height, svg::NS);
  // A dashed frame 4 px outside the plot area.
  out += fmt::format(
      "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"rgba(255,255,255,.08)\" "
      "stroke-dasharray=\"3,4\" rx=\"6\"/>",
      rep(v.ox - 4), rep(v.oy - 4), rep(plot_w + 8), rep(plot_h + 8));
  bool complete = true;
  // Above THIN_ABOVE segments the thinned drawing is used.
  if (segments.size() > THIN_ABOVE) {
    complete = thinned_segments(out, segments, v, opt);
  } else {
    exact_segments(out, segments, v, opt);
  }
  // s is pixels per mm, so 1/s is the mm per pixel given as the scale.
  std::string caption = fmt::format("Bereich: {} {}…{}, {} {}…{} mm · Maßstab 1:{}", opt.axis_labels.first,
                                    num::fmt_g(xmin), num::fmt_g(xmax), opt.axis_labels.second, num::fmt_g(ymin),
                                    num::fmt_g(ymax), f2(1.0 / s));
  // The suffix says the drawing was thinned, and also cut short when the budget stopped it.
  if (segments.size() > THIN_ABOVE) caption += complete ? " · ausgedünnt" : " · ausgedünnt, gekürzt";
  out += fmt::format("<text x=\"{}\" y=\"{}\" fill=\"#aeb4bd\" font-size=\"11\">{}</text>", opt.padding,
                     height - 8, svg::esc(caption));
  // The legend starts 200 px in from the right padding, near the top.
  const int lx = opt.width - opt.padding - 200, ly = opt.padding + 14;
  out += fmt::format("<g font-size=\"11\" fill=\"#cdd2da\">");
  out += fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-dasharray=\"4,3\" "
                     "stroke-width=\"1.2\"/>",
                     lx, ly, lx + 22, ly, svg::esc(opt.rapid_color));
  out += fmt::format("<text x=\"{}\" y=\"{}\">Eilgang</text>", lx + 28, ly + 4);
  out += fmt::format("<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"2.4\"/>", lx + 90,
                     ly, lx + 112, ly, svg::esc(opt.feed_color));
  out += fmt::format("<text x=\"{}\" y=\"{}\">Vorschub</text>", lx + 118, ly + 4);
  out += fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"3.5\" fill=\"{}\"/>", lx + 5, ly + 20,
                     svg::esc(opt.drill_color));
  out += fmt::format("<text x=\"{}\" y=\"{}\">Bohrung</text>", lx + 16, ly + 24);
  out += "</g></svg>";
  return out;
}

}  // namespace werkkalk::gcode_plot
