/*
 * Draws parsed motion segments as one SVG backplot string. svg() fits the given box into the
 * requested width, with the y axis flipped so that larger Y lies higher, and writes a frame, then
 * the motions, then a caption and a legend. Up to THIN_ABOVE segments are drawn exactly, one
 * element each; above that, thinned_segments merges what lands on the same pixels, joins straight
 * runs into one path per style and stops at a byte budget. A lathe program goes through
 * lathe_segments first, which turns Z and X into the drawing plane and gives the box to pass to
 * svg(). The colours come from PlotOptions and are escaped once per drawing.
 */
#include "calc/nc/readers/gcode_plot.hpp"

#include <algorithm>
#include <charconv>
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
#include "calc/common/text.hpp"

namespace werkkalk::gcode_plot {

namespace {

using gcode_parser::Kind;

bool is_arc(Kind k) { return k == Kind::arc_cw || k == Kind::arc_ccw; }

// The numbers are appended where they stand, without a text of their own each.
// Two decimals; a value that overflowed in the pixel transform is drawn at 0.
void put_f2(std::string& out, double v) {
  if (std::isfinite(v)) {
    num::append_fixed(out, v, 2);
  } else {
    out += "0.00";
  }
}
void put_rep(std::string& out, double v) {
  if (std::isfinite(v)) {
    num::append_repr(out, v);
  } else {
    out += "0.0";
  }
}
// 24 chars hold any long long (at most 20 with the sign), so to_chars cannot run out of room here.
void put_int(std::string& out, long long v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The colours as attribute values, escaped once a drawing.
struct Colors {
  std::string rapid, feed, arc, drill;
  explicit Colors(const PlotOptions& opt)
      : rapid(svg::esc(opt.rapid_color)),
        feed(svg::esc(opt.feed_color)),
        arc(svg::esc(opt.arc_color)),
        drill(svg::esc(opt.drill_color)) {}
};

// Maps program coordinates to pixels with one scale s for both axes. Y is measured down from ymax
// because SVG y grows downward: with xmin 0, s 2, ox 20, x 10 lands at 40; with ymax 50 and oy 20,
// y 50 lands at 20, the top of the plot.
struct View {
  double xmin, ymax, s, ox, oy;
  double px(double x) const { return ox + (x - xmin) * s; }
  double py(double y) const { return oy + (ymax - y) * s; }
};

// Large-arc flag: the sweep from start to end around the centre in the arc's own direction
// exceeds 180 degrees.
int large_arc(const Segment& seg) {
  // atan2 gives angles in (-180, 180]. A ccw arc from 0 to -90 degrees gives a sweep of -90, which
  // becomes 270 after the wrap, so the flag is 1.
  const double a1 = std::atan2(seg.y1 - seg.cy, seg.x1 - seg.cx) * 180.0 / std::numbers::pi;
  const double a2 = std::atan2(seg.y2 - seg.cy, seg.x2 - seg.cx) * 180.0 / std::numbers::pi;
  double sweep = seg.kind == Kind::arc_ccw ? a2 - a1 : a1 - a2;
  sweep = std::fmod(sweep, 360.0);
  if (sweep < 0) sweep += 360.0;
  return sweep > 180.0 ? 1 : 0;
}

// Drawn when there is no segment: a fixed 200 px tall box with the text centred at width / 2.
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

// A hole: a circle and a cross, at two decimals and shortest arms in the exact drawing, at
// one decimal in the thinned one.
void drill_mark(std::string& out, double x, double y, std::string_view color, bool exact) {
  // The arm ends use the shortest form in the exact drawing and one decimal in the thinned one.
  const auto num = [exact](std::string& to, double v) {
    if (exact) {
      put_rep(to, v);
    } else {
      svg::append_coord(to, v, 1);
    }
  };
  out += "<circle cx=\"";
  exact ? put_f2(out, x) : svg::append_coord(out, x, 1);
  out += "\" cy=\"";
  exact ? put_f2(out, y) : svg::append_coord(out, y, 1);
  put(out, {"\" r=\"3.5\" fill=\"", color, "\" stroke=\"#1a3955\" stroke-width=\"0.6\"/>"});
  // Formatted once and used twice: the horizontal arm keeps y fixed, the vertical arm keeps x
  // fixed, each reaching 6 px to both sides.
  std::string at_x, at_y;
  num(at_x, x);
  num(at_y, y);
  out += "<line x1=\"";
  num(out, x - 6);
  put(out, {"\" y1=\"", at_y, "\" x2=\""});
  num(out, x + 6);
  put(out, {"\" y2=\"", at_y, "\" stroke=\"", color, "\" stroke-width=\"0.8\" opacity=\"0.7\"/>"});
  put(out, {"<line x1=\"", at_x, "\" y1=\""});
  num(out, y - 6);
  put(out, {"\" x2=\"", at_x, "\" y2=\""});
  num(out, y + 6);
  put(out, {"\" stroke=\"", color, "\" stroke-width=\"0.8\" opacity=\"0.7\"/>"});
}

// A retract to the machine's reference: a triangle pointing up where it ends.
void reference_mark(std::string& out, double x, double y, const std::string& color) {
  // Corners at (x-5, y+4), (x, y-5) and (x+5, y+4). Pixel y grows downward, so y-5 is the apex
  // above the end point.
  out += "<path d=\"M ";
  put_f2(out, x - 5);
  out += ' ';
  put_f2(out, y + 4);
  out += " L ";
  put_f2(out, x);
  out += ' ';
  put_f2(out, y - 5);
  out += " L ";
  put_f2(out, x + 5);
  out += ' ';
  put_f2(out, y + 4);
  put(out, {" Z\" fill=\"none\" stroke=\"", color, "\" stroke-width=\"1.2\"/>"});
}

// x1, y1, x2 and y2 of a line element.
void line_ends(std::string& out, double x1, double y1, double x2, double y2) {
  // Leaves the element open: the caller appends the stroke attributes and the closing "/>".
  out += "<line x1=\"";
  put_f2(out, x1);
  out += "\" y1=\"";
  put_f2(out, y1);
  out += "\" x2=\"";
  put_f2(out, x2);
  out += "\" y2=\"";
  put_f2(out, y2);
  out += '"';
}

// One element per segment, in program order, so every repeated motion is drawn again.
void exact_segments(std::string& out, const std::vector<Segment>& segments, const View& v,
                    const PlotOptions& opt, const Colors& colors) {
  for (const auto& seg : segments) {
    const double x1 = v.px(seg.x1), y1 = v.py(seg.y1), x2 = v.px(seg.x2), y2 = v.py(seg.y2);
    switch (seg.kind) {
      case Kind::rapid:
        line_ends(out, x1, y1, x2, y2);
        // Danger is looked up by source line, so every rapid of a listed line is drawn red and
        // wider.
        if (opt.danger_lines.count(seg.line)) {
          out += " stroke=\"#e5484d\" stroke-width=\"2\" stroke-dasharray=\"5,4\"/>";
        } else {
          put(out, {" stroke=\"", colors.rapid, "\" stroke-width=\"1\" stroke-dasharray=\"5,4\" opacity=\"0.7\"/>"});
        }
        if (gcode_parser::ends_at_reference(seg)) reference_mark(out, x2, y2, colors.rapid);
        break;
      case Kind::feed:
        line_ends(out, x1, y1, x2, y2);
        put(out, {" stroke=\"", colors.feed, "\" stroke-width=\"2\"/>"});
        break;
      case Kind::arc_cw:
      case Kind::arc_ccw: {
        std::string r;
        // The radius is the pixel distance from the start to the centre; since both axes share the
        // scale, this equals the program radius times s.
        put_f2(r, std::hypot(x1 - v.px(seg.cx), y1 - v.py(seg.cy)));
        out += "<path d=\"M ";
        put_f2(out, x1);
        out += ' ';
        put_f2(out, y1);
        // Sweep flag 1 turns toward growing angles in SVG's downward y. With y flipped by View,
        // that shows a program's clockwise arc as clockwise.
        put(out, {" A ", r, " ", r, " 0 ", large_arc(seg) ? "1" : "0", seg.kind == Kind::arc_cw ? " 1 " : " 0 "});
        put_f2(out, x2);
        out += ' ';
        put_f2(out, y2);
        put(out, {"\" fill=\"none\" stroke=\"", colors.arc, "\" stroke-width=\"2\"/>"});
        break;
      }
      // Only the hole position is drawn; the R plane and the depth in z1 and z2 are not.
      case Kind::drill:
        drill_mark(out, x1, y1, colors.drill, true);
        break;
    }
  }
}

// A big program: what lands on the same pixels is drawn once, straight runs become one path
// per style, and drawing stops at a byte budget.
constexpr std::size_t THIN_BUDGET_BYTES = 3'000'000;
// Counts the bytes held at entry plus the path data, arc and hole text added. The check comes
// before each segment, so the last segment may take the total past the budget.
constexpr std::size_t PATH_CHUNK = 4000;  // commands per path element

// LLONG_MIN stands for no point yet. q never returns it, so the first line of a pen always starts
// with M.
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
    // Each field is xor-ed in, then multiplied by the 64-bit FNV prime; the last step folds the
    // high bits down.
    for (long long x : {k.a, k.b, k.c, k.d, k.r}) h = (h ^ static_cast<std::uint64_t>(x)) * 0x100000001B3ull;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

// Rounds to the nearest pixel, halves away from zero (12.5 gives 13). Non-finite values and values
// past 1e15 give 0, which keeps llround inside the long long range.
long long q(double v) {
  if (!std::isfinite(v) || std::abs(v) > 1e15) return 0;
  return std::llround(v);
}

// Returns false when the byte budget cut the drawing short. Full line paths are written as they
// fill, then the rest of each pen, then all arcs in one path, then the holes, so holes are drawn
// on top.
bool thinned_segments(std::string& out, const std::vector<Segment>& segments, const View& v,
                      const PlotOptions& opt, const Colors& colors) {
  std::unordered_set<PixelKey, PixelKeyHash> seen;
  Pen pens[3];  // rapid, dangerous rapid, feed
  const std::string styles[3] = {
      fmt::format("stroke=\"{}\" stroke-width=\"1\" stroke-dasharray=\"5,4\" opacity=\"0.7\"", colors.rapid),
      "stroke=\"#e5484d\" stroke-width=\"2\" stroke-dasharray=\"5,4\"",
      fmt::format("stroke=\"{}\" stroke-width=\"2\"", colors.feed)};
  std::string arcs, drills;
  std::size_t bytes = out.size();
  bool complete = true;
  auto flush = [&](int i) {
    if (pens[i].d.empty()) return;
    put(out, {"<path d=\"", pens[i].d, "\" fill=\"none\" ", styles[i], "/>"});
    pens[i] = Pen{};
  };
  for (const auto& seg : segments) {
    if (bytes > THIN_BUDGET_BYTES) {
      complete = false;
      break;
    }
    const double x1 = v.px(seg.x1), y1 = v.py(seg.y1), x2 = v.px(seg.x2), y2 = v.py(seg.y2);
    const long long a = q(x1), b = q(y1), c = q(x2), d = q(y2);
    if (seg.kind == Kind::drill) {
      // The key is the pixel position alone, so holes on the same pixel are drawn once whatever
      // their depths.
      if (!seen.insert({4, a, b, a, b, 0}).second) continue;
      const auto before = drills.size();
      drill_mark(drills, x1, y1, colors.drill, false);
      bytes += drills.size() - before;
      continue;
    }
    if (is_arc(seg.kind)) {
      const double r = std::hypot(x1 - v.px(seg.cx), y1 - v.py(seg.cy));
      // Direction and radius are part of the key, so two arcs between the same pixels with
      // different radii both stay.
      if (!seen.insert({seg.kind == Kind::arc_cw ? 2 : 3, a, b, c, d, q(r * 10)}).second) continue;
      const auto before = arcs.size();
      // Every arc starts with its own M. Its ends are rounded to whole pixels; the radius keeps
      // one decimal.
      arcs += 'M';
      put_int(arcs, a);
      arcs += ' ';
      put_int(arcs, b);
      std::string radius;
      svg::append_coord(radius, r, 1);
      put(arcs, {"A", radius, " ", radius, " 0 ", large_arc(seg) ? "1" : "0", seg.kind == Kind::arc_cw ? " 1 " : " 0 "});
      put_int(arcs, c);
      arcs += ' ';
      put_int(arcs, d);
      bytes += arcs.size() - before;
      continue;
    }
    // Only rapids and feeds get here, since arcs and holes continued above.
    const int style = seg.kind == Kind::feed ? 2 : opt.danger_lines.count(seg.line) ? 1 : 0;
    Pen& pen = pens[style];
    // A move whose ends round to the same pixel draws nothing.
    if (a == c && b == d) continue;
    // Either direction covers the same pixels.
    const bool fwd = std::pair{a, b} < std::pair{c, d};
    if (!seen.insert(fwd ? PixelKey{style, a, b, c, d, 0} : PixelKey{style, c, d, a, b, 0}).second) continue;
    const auto before = pen.d.size();
    // An M is written only where this pen's last point differs from the new start. Consecutive
    // moves of one style thus form a single polyline, even with other styles in between.
    if (pen.last_x != a || pen.last_y != b) {
      pen.d += 'M';
      put_int(pen.d, a);
      pen.d += ' ';
      put_int(pen.d, b);
    }
    pen.d += 'L';
    put_int(pen.d, c);
    pen.d += ' ';
    put_int(pen.d, d);
    pen.last_x = c, pen.last_y = d;
    bytes += pen.d.size() - before;
    // flush() resets the pen, so the next path element starts with M again.
    if (++pen.commands >= PATH_CHUNK) flush(style);
  }
  for (int i = 0; i < 3; ++i) flush(i);
  if (!arcs.empty()) {
    put(out, {"<path d=\"", arcs, "\" fill=\"none\" stroke=\"", colors.arc, "\" stroke-width=\"2\"/>"});
  }
  out += drills;
  return complete;
}

}  // namespace

// A lathe's X is a diameter: it is halved and drawn upward against Z across. X40 Z-10 becomes the
// point (-10, 20). The z fields and the I, K and R words stay 0 in the copies.
std::pair<std::vector<Segment>, Box> lathe_segments(const std::vector<Segment>& segments) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const auto& s : segments) {
    Segment p;
    p.kind = s.kind;
    p.at_ref = s.at_ref;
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
  // The box holds every start, end and arc centre; with no segment it is all zeros.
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
  if (segments.empty()) return placeholder(opt.width);
  const auto [xmin, ymin, xmax, ymax] = bbox;
  // A span of at least 1 keeps the scale finite for a single point, or for motion along only one
  // axis.
  double span_x = std::max(xmax - xmin, 1.0);
  double span_y = std::max(ymax - ymin, 1.0);
  // Spans past the double range (coordinates near 1e308) are drawn as the largest span.
  if (!std::isfinite(span_x)) span_x = std::numeric_limits<double>::max();
  if (!std::isfinite(span_y)) span_y = std::numeric_limits<double>::max();
  const double inner_w = opt.width - 2.0 * opt.padding;
  // With a box of 0…100 by 0…50, width 800 and padding 20: inner_w is 760, inner_h is 380, s is
  // 7.6 and the height is 420. A flat part still gets 120 px of height.
  double inner_h = std::max(120.0, inner_w * span_y / span_x);
  // Written as !(<=) so that NaN is also clamped.
  if (!(inner_h <= 1e9)) inner_h = 1e9;  // a height no integer holds is no drawing
  const long long height = static_cast<long long>(inner_h + 2.0 * opt.padding);
  // The smaller scale makes both spans fit; ox and oy then centre the plot in the inner area.
  const double s = std::min(inner_w / span_x, inner_h / span_y);
  const double plot_w = span_x * s, plot_h = span_y * s;
  const View v{xmin, ymax, s, opt.padding + (inner_w - plot_w) / 2, opt.padding + (inner_h - plot_h) / 2};

  const Colors colors(opt);
  std::string out;
  out.reserve(1024 + segments.size() * 96);
  std::string w, h;
  put_int(w, opt.width);
  put_int(h, height);
  put(out, {"<svg width=\"", w, "\" height=\"", h, "\" viewBox=\"0 0 ", w, " ", h, "\" xmlns=\"", svg::NS,
            "\" style=\"background:rgba(0,0,0,.28);border-radius:10px;font-family:ui-monospace,monospace\">"});
  // A dashed frame 4 px outside the plot area.
  out += "<rect x=\"";
  put_rep(out, v.ox - 4);
  out += "\" y=\"";
  put_rep(out, v.oy - 4);
  out += "\" width=\"";
  put_rep(out, plot_w + 8);
  out += "\" height=\"";
  put_rep(out, plot_h + 8);
  out += "\" fill=\"none\" stroke=\"rgba(255,255,255,.08)\" stroke-dasharray=\"3,4\" rx=\"6\"/>";
  bool complete = true;
  if (segments.size() > THIN_ABOVE) {
    complete = thinned_segments(out, segments, v, opt, colors);
  } else {
    exact_segments(out, segments, v, opt, colors);
  }
  // The ranges are in program units, and the scale is 1 to 1/s: s = 7.6 gives 1:0.13.
  std::string caption = "Bereich: ";
  put(caption, {opt.axis_labels.first, " ", num::fmt_g(xmin), "…", num::fmt_g(xmax), ", ", opt.axis_labels.second, " ",
                num::fmt_g(ymin), "…", num::fmt_g(ymax), " mm · Maßstab 1:"});
  put_f2(caption, 1.0 / s);
  if (segments.size() > THIN_ABOVE) caption += complete ? " · ausgedünnt" : " · ausgedünnt, gekürzt";
  out += "<text x=\"";
  put_int(out, opt.padding);
  out += "\" y=\"";
  put_int(out, height - 8);
  out += "\" fill=\"#aeb4bd\" font-size=\"11\">";
  // The caption holds the axis labels from the options, so it is escaped as markup.
  text::append_markup_escaped(out, caption, "&quot;", "&#39;");
  out += "</text>";
  // The legend.
  const int lx = opt.width - opt.padding - 200, ly = opt.padding + 14;
  const auto at = [&out](const char* first, int x, const char* second, int y) {
    out += first;
    put_int(out, x);
    out += second;
    put_int(out, y);
  };
  out += "<g font-size=\"11\" fill=\"#cdd2da\">";
  at("<line x1=\"", lx, "\" y1=\"", ly);
  at("\" x2=\"", lx + 22, "\" y2=\"", ly);
  put(out, {"\" stroke=\"", colors.rapid, "\" stroke-dasharray=\"4,3\" stroke-width=\"1.2\"/>"});
  at("<text x=\"", lx + 28, "\" y=\"", ly + 4);
  out += "\">Eilgang</text>";
  at("<line x1=\"", lx + 90, "\" y1=\"", ly);
  at("\" x2=\"", lx + 112, "\" y2=\"", ly);
  put(out, {"\" stroke=\"", colors.feed, "\" stroke-width=\"2.4\"/>"});
  at("<text x=\"", lx + 118, "\" y=\"", ly + 4);
  out += "\">Vorschub</text>";
  at("<circle cx=\"", lx + 5, "\" cy=\"", ly + 20);
  put(out, {"\" r=\"3.5\" fill=\"", colors.drill, "\"/>"});
  at("<text x=\"", lx + 16, "\" y=\"", ly + 24);
  out += "\">Bohrung</text>";
  // Only drawings that hold a retract mark name it, so every other drawing stays as it was.
  if (segments.size() <= THIN_ABOVE && std::any_of(segments.begin(), segments.end(), [](const Segment& seg) {
        return seg.kind == Kind::rapid && gcode_parser::ends_at_reference(seg);
      })) {
    reference_mark(out, lx + 5, ly + 40, colors.rapid);
    at("<text x=\"", lx + 16, "\" y=\"", ly + 44);
    out += "\">Rückzug zur Maschinenreferenz</text>";
  }
  out += "</g></svg>";
  return out;
}

}  // namespace werkkalk::gcode_plot
