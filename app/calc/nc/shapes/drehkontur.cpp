/*
 * Turns programmed points with optional chamfers and fillets into line and arc elements, and
 * serves them to the roughing model, the SVG side view and the NC blocks. build_contour cuts each
 * corner back on both legs and emits trimmed lines, each followed by the corner element at its
 * end; sample_polyline flattens arcs for sim_model and svg, while _contour_blocks writes the
 * elements themselves. Errors are ValueError with German messages.
 */
#include "calc/nc/shapes/drehkontur.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/nc/shared/ncwords.hpp"

namespace werkkalk::drehkontur {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double EPS = 1e-9;

struct Vec {
  double z, x;
};

Vec sub(Point a, Point b) { return {a.z - b.z, a.x - b.x}; }
double length(Vec v) { return std::hypot(v.z, v.x); }
Point along(Point p, Vec dir, double d) { return {p.z + dir.z * d, p.x + dir.x * d}; }

const char* IDENTICAL = "Zwei aufeinanderfolgende Konturpunkte sind identisch.";

Vec unit_leg(Point from, Point to) {
  const Vec v = sub(to, from);
  const double len = length(v);
  // The negated test also rejects a NaN length.
  if (!(len >= EPS)) throw ValueError(IDENTICAL);
  return {v.z / len, v.x / len};
}

std::string fixed1(double v) { return fmt::format("{:.1f}", v); }

}  // namespace

Contour build_contour(const std::vector<std::pair<double, double>>& points,
                      const std::vector<std::optional<Corner>>& corners) {
  if (points.size() < 2) throw ValueError("Mindestens 2 Konturpunkte angeben.");
  std::vector<Point> p;
  p.reserve(points.size());
  // Input pairs are (X diameter, Z); halving makes X the radius used inside.
  for (const auto& [xd, z] : points) p.push_back({z, xd / 2});
  const std::size_t n = p.size();

  Contour out;
  bool x_falls = false, z_rises = false;
  // Legs are compared with EPS tolerance, and each warning is added at most once however many legs
  // break its rule.
  for (std::size_t i = 1; i < n; ++i) {
    x_falls = x_falls || p[i].x < p[i - 1].x - EPS;
    z_rises = z_rises || p[i].z > p[i - 1].z + EPS;
  }
  if (x_falls)
    out.warnings.push_back(
        "X fällt im Konturverlauf — Einstiche/Hinterschnitte kann G71 Typ 1 / CYCLE95 ohne "
        "Hinterschnitt-Variante nicht abspanen.");
  if (z_rises)
    out.warnings.push_back(
        "Z steigt im Konturverlauf — Kontur bitte von der Planfläche (Z=0) in Richtung Futter (Z negativ) "
        "beschreiben.");

  std::vector<double> setback(n, 0.0);
  std::vector<std::optional<ContourElement>> corner_el(n);
  // Only inner points take a corner; missing entries, values that are not positive and kinds other
  // than radius or fase are skipped without a warning.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (i >= corners.size() || !corners[i] || !(corners[i]->value > 0)) continue;
    const Corner& c = *corners[i];
    const bool radius = c.kind == "radius";
    if (!radius && c.kind != "fase") continue;
    const Vec u = unit_leg(p[i - 1], p[i]);
    const Vec v = unit_leg(p[i], p[i + 1]);
    // phi is the angle between the reversed incoming leg and the outgoing leg: 90° at a square
    // shoulder, 180° where the contour runs straight on.
    const double dot = std::clamp(-u.z * v.z + -u.x * v.x, -1.0, 1.0);
    const double phi = std::acos(dot);
    // Corners within 3° of straight or of a full reversal are refused with a warning naming the
    // 1-based point.
    if (phi < 3 * PI / 180 || phi > 177 * PI / 180) {
      out.warnings.push_back(fmt::format("P{}: Ecke fast gestreckt/spitz — Übergang ignoriert.", i + 1));
      continue;
    }
    // A fillet's tangent points lie r / tan(phi/2) from the corner on each leg, a chamfer's at its
    // value; r = 2 at phi = 90° gives d = 2.
    const double d = radius ? c.value / std::tan(phi / 2) : c.value;
    const Point t1 = along(p[i], u, -d);
    const Point t2 = along(p[i], v, d);
    setback[i] = d;
    if (radius) {
      // The centre lies on the bisector of the two legs at r / sin(phi/2) from the corner, about
      // 2.83 mm for r = 2 at 90°.
      const Vec w0{-u.z + v.z, -u.x + v.x};
      const double wl = length(w0);
      const Vec w{w0.z / wl, w0.x / wl};
      const Point centre = along(p[i], w, c.value / std::sin(phi / 2));
      // A positive z-x cross product of the incoming and outgoing directions is a left turn,
      // stored as ccw.
      const bool ccw = u.z * v.x - u.x * v.z > 0;
      corner_el[i] = ContourElement::arc(t1, t2, centre, c.value, ccw);
    } else {
      corner_el[i] = ContourElement::line(t1, t2);
    }
  }

  // Every leg must hold the setbacks of both its ends: a 3 mm leg between setbacks of 2 and 1.5 mm
  // throws, since 3.5 > 3.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double leg = length(sub(p[i + 1], p[i]));
    if (!(leg >= EPS)) throw ValueError(IDENTICAL);
    const double used = setback[i] + setback[i + 1];
    if (used > leg + EPS)
      throw ValueError(fmt::format("Fase/Radius an P{}/P{} größer als der Konturschenkel ({:.2f} > {:.2f} mm).", i + 1,
                                   i + 2, used, leg));
  }

  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Vec dir = unit_leg(p[i], p[i + 1]);
    const Point a = along(p[i], dir, setback[i]);
    const Point b = along(p[i + 1], dir, -setback[i + 1]);
    // A straight that its two corners use up entirely is left out; the corner element at its end
    // still follows.
    if (length(sub(b, a)) > 1e-6) out.segments.push_back(ContourElement::line(a, b));
    if (corner_el[i + 1]) out.segments.push_back(*corner_el[i + 1]);
  }
  return out;
}

std::vector<Point> sample_polyline(const std::vector<ContourElement>& segments) {
  std::vector<Point> poly;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const auto& e = segments[k];
    std::vector<Point> pts;
    if (e.kind == ContourElement::Kind::line) {
      pts = {e.start, e.end};
    } else {
      // Angles are taken about the centre in the z-x plane; the sweep is then forced positive for
      // ccw and negative otherwise, so equal start and end angles give a full turn.
      const double a1 = std::atan2(e.start.x - e.centre.x, e.start.z - e.centre.z);
      const double a2 = std::atan2(e.end.x - e.centre.x, e.end.z - e.centre.z);
      double sweep = a2 - a1;
      // Bounded: atan2 differences lie within (-2π, 2π), so each loop runs at most twice.
      if (e.ccw) {
        for (int g = 0; g < 3 && sweep <= 0; ++g) sweep += 2 * PI;
      } else {
        for (int g = 0; g < 3 && sweep >= 0; ++g) sweep -= 2 * PI;
      }
      // A 92° arc gets 18 steps; sweeps under 30° are raised to 6 steps, a non-finite sweep falls
      // back to 6, and the count is capped at a million.
      const double steps_d = std::fabs(sweep) / (5 * PI / 180);
      const int steps = std::max(6, std::isfinite(steps_d) ? static_cast<int>(std::min(steps_d, 1e6)) : 6);
      for (int s = 0; s <= steps; ++s) {
        const double a = a1 + sweep * s / steps;
        pts.push_back({e.centre.z + e.r * std::cos(a), e.centre.x + e.r * std::sin(a)});
      }
    }
    // From the second element on, the first sample repeats the previous end and is skipped.
    poly.insert(poly.end(), pts.begin() + (k == 0 ? 0 : 1), pts.end());
  }
  return poly;
}

Result sim_model(const std::vector<ContourElement>& segments, double d0, double l0, double ap, double aufx,
                 double aufz) {
  // The negated test rejects NaN as well as zero or negative infeed.
  if (!(ap > 0)) throw ValueError("Zustellung ap muss > 0 sein.");
  const auto poly = sample_polyline(segments);
  Result out;
  out["passes"] = Result::array();
  out["contour"] = Result::array();
  if (poly.empty()) {
    out["r_stock"] = d0 / 2;
    out["l0"] = l0;
    return out;
  }
  std::vector<Point> shifted;
  shifted.reserve(poly.size());
  // Allowances shift the contour: aufz along Z, and aufx as a diameter, so half of it on the
  // radius.
  for (const auto& q : poly) shifted.push_back({q.z + aufz, q.x + aufx / 2});
  // Passes stop once r reaches the first shifted point's radius; a pass whose radius the contour
  // never reaches runs to the last point's Z.
  const double z_end = shifted.back().z;
  const double r_min = shifted.front().x;

  // Passes step inward from the stock radius by ap: d0 = 50, ap = 2 gives r = 23, 21, … while
  // above r_min.
  double r = d0 / 2 - ap;
  int count = 0;
  while (r > r_min + 1e-6) {
    if (++count > MAX_SIM_PASSES)
      throw ValueError("Zu viele Schruppschnitte (über " + std::to_string(MAX_SIM_PASSES) +
                       ") — Zustellung ap vergrößern.");
    double z_lim = z_end;
    // The search starts at the second point because r always exceeds the first point's radius, so
    // the crossing lies between a point below r and the first at or above it, interpolated in Z; a
    // leg flat in X takes its end Z.
    for (std::size_t i = 1; i < shifted.size(); ++i) {
      if (shifted[i].x >= r - 1e-9) {
        const Point a = shifted[i - 1], b = shifted[i];
        z_lim = std::fabs(b.x - a.x) < 1e-9 ? b.z : a.z + (r - a.x) / (b.x - a.x) * (b.z - a.z);
        break;
      }
    }
    out["passes"].push_back({{"r", num::round_to(r, 3)}, {"z_lim", num::round_to(z_lim, 3)}});
    r -= ap;
  }
  // The reported contour is the unshifted one.
  for (const auto& q : poly) out["contour"].push_back({num::round_to(q.z, 3), num::round_to(q.x, 3)});
  out["r_stock"] = d0 / 2;
  out["l0"] = l0;
  return out;
}

std::string svg(const std::vector<ContourElement>& segments, double d0, double l0, int width) {
  if (segments.empty()) return "";
  const auto poly = sample_polyline(segments);
  double zlo = poly.front().z, zhi = poly.front().z, xhi = poly.front().x;
  for (const auto& q : poly) {
    zlo = std::min(zlo, q.z);
    zhi = std::max(zhi, q.z);
    xhi = std::max(xhi, q.x);
  }
  // Z covers the stock from -l0 to 2 mm past the face, X the larger of stock and part radius; both
  // spans are kept at least 1 before dividing.
  const double zmin = std::min(zlo, -l0);
  const double zmax = std::max(zhi, 0.0) + 2;
  const double xmax = std::max(xhi, d0 / 2);
  const double span_z = std::max(zmax - zmin, 1.0);
  const double span_x = std::max(2 * xmax, 1.0);
  const double pad = 30;
  // One scale for both axes, fitting the width less padding and 360 px for the full diameter:
  // width 720, span_z 102, span_x 60 give min(6.47, 6) = 6, then h = 420.
  const double s = std::min((width - 2 * pad) / span_z, 360 / span_x);
  const auto h = num::trunc_int(span_x * s + 2 * pad, "Zeichnung nicht darstellbar: Maße prüfen.");
  // The axis runs at mid-height; px maps Z to the right and the radius upwards.
  const double mid = static_cast<double>(h) / 2;

  auto px = [&](Point q) { return std::make_pair(pad + (q.z - zmin) * s, mid - q.x * s); };
  auto path = [&](const std::vector<Point>& pts) {
    std::string d = "M ";
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto [x, y] = px(pts[i]);
      if (i > 0) d += " L ";
      d += fixed1(x) + " " + fixed1(y);
    }
    return d;
  };
  std::vector<Point> mirror;
  mirror.reserve(poly.size());
  // Negating the radius draws the lower half, mirrored about the axis.
  for (const auto& q : poly) mirror.push_back({q.z, -q.x});
  const std::vector<Point> stock = {{-l0, d0 / 2}, {0, d0 / 2}, {0, -d0 / 2}, {-l0, -d0 / 2}, {-l0, d0 / 2}};

  std::string out = fmt::format(
      R"(<svg viewBox="0 0 {} {}" xmlns="http://www.w3.org/2000/svg" style="max-width:100%;height:auto;background:rgba(0,0,0,.28);border-radius:10px">)",
      width, h);
  out += fmt::format(R"(<line x1="6" y1="{0}" x2="{1}" y2="{0}" stroke="#5c6a78" stroke-width="1" stroke-dasharray="9 4 2 4"/>)",
                     fixed1(mid), width - 6);
  out += fmt::format(R"(<path d="{}" fill="none" stroke="#9aa6b3" stroke-width="1.2" stroke-dasharray="6 4"/>)", path(stock));
  out += fmt::format(R"(<path d="{}" fill="none" stroke="#f2581b" stroke-width="2.4"/>)", path(poly));
  out += fmt::format(R"(<path d="{}" fill="none" stroke="#f2581b" stroke-width="1.2" opacity=".45"/>)", path(mirror));
  auto mark = [&](Point q) {
    const auto [x, y] = px(q);
    out += fmt::format(R"(<circle cx="{}" cy="{}" r="3" fill="#add5f4"/>)", fixed1(x), fixed1(y));
  };
  // Dots mark the contour's start and the end of each element.
  mark(segments.front().start);
  for (const auto& e : segments) mark(e.end);
  out += fmt::format(
      R"(<text x="{}" y="{}" fill="#9aa6b3" font-size="11" font-family="ui-monospace,monospace">Rohteil D{} × {} — Z→rechts, X→oben (G18-Ansicht)</text>)",
      pad, h - 8, _num(d0), _num(l0));
  out += "</svg>";
  return out;
}

std::string _num(double x) { return ncwords::word(x, ncwords::Style{3}); }

std::vector<std::string> _contour_blocks(const std::vector<ContourElement>& segments, std::string_view style) {
  std::vector<std::string> out;
  out.reserve(segments.size());
  const bool siemens = style == "siemens";
  const auto w = [siemens](double x) { return siemens ? _num(x) : ncwords::iso_word(x, 3); };
  for (const auto& e : segments) {
    // Only the end point is written, X doubled to a diameter; each block starts where the previous
    // one ended.
    const std::string xz = fmt::format("X{} Z{}", w(2 * e.end.x), w(e.end.z));
    if (e.kind == ContourElement::Kind::line)
      out.push_back(fmt::format("G1 {}", xz));
    else
      out.push_back(fmt::format("{} {} {}{}", e.ccw ? "G3" : "G2", xz, siemens ? "CR=" : "R", w(e.r)));
  }
  return out;
}

}  // namespace werkkalk::drehkontur
