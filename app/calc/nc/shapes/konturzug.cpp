/*
 * Solves a partly dimensioned turned contour in the ZX plane and draws it as SVG. solve checks the
 * list sizes, then loads points and segments into a Solver that keeps X as a radius (a diameter is
 * halved) and angles normalised. Solver::propagate repeatedly fills unknown coordinates, angles
 * and lengths from single segments and from corner intersections, until a pass changes nothing.
 * solve then lists what stays unknown, computes fillets and chamfers at interior corners whose
 * three points are known, and returns points in the caller's X convention, rounded. svg reads such
 * a result mapping back, skipping fields that are missing or not numbers.
 */
#include "calc/nc/shapes/konturzug.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "calc/common/numbers.hpp"
#include "calc/common/svg.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::konturzug {

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRadToDeg = 180.0 / M_PI;

using Opt = std::optional<double>;

// A point or direction with Z first and X (always a radius here) second.
struct V {
  double z, x;
};
// Positive when b turns counter-clockwise from a, with Z to the right and X up.
double cross(V a, V b) { return a.z * b.x - a.x * b.z; }

// Into (−180, 180]: −180 becomes 180.
double normalise(double a) {
  // std::fmod keeps the sign of a, so negatives are lifted once: −190 → 170, 190 → −170, −180 →
  // 180.
  double m = std::fmod(a, 360.0);
  if (m < 0) m += 360.0;
  if (m > 180) m -= 360.0;
  return m;
}

// 0° points along +Z and 90° along +X; angle_of is its inverse.
V direction(double winkel) { return {std::cos(winkel * kDegToRad), std::sin(winkel * kDegToRad)}; }
double angle_of(V d) { return normalise(std::atan2(d.x, d.z) * kRadToDeg); }

std::string f3(double v) { return num::fmt_fixed(v, 3); }
std::string f4(double v) { return num::fmt_fixed(v, 4); }
// Points are numbered from 1 in messages.
std::string nr(std::size_t i) { return std::to_string(i + 1); }

// NaN and infinities count as not given.
Opt finite(Opt v) { return v && std::isfinite(*v) ? v : std::nullopt; }

// Rounded output; a negative zero is written as 0.
double out(double v, int places) { return num::round_to(v, places) + 0.0; }

class Solver {
 public:
  // solve has already checked n ≥ 2 and the segment count, so n_ − 1 cannot wrap; with no strecken
  // every angle and length stays unknown.
  Solver(const std::vector<Punkt>& punkte, const std::vector<Strecke>& strecken, bool durchmesser)
      : n_(punkte.size()), f_(durchmesser ? 2.0 : 1.0) {
    for (const auto& p : punkte) {
      x_.push_back(finite(p.x) ? Opt(*p.x / f_) : std::nullopt);
      z_.push_back(finite(p.z));
    }
    w_.assign(n_ - 1, std::nullopt);
    l_.assign(n_ - 1, std::nullopt);
    for (std::size_t i = 0; i < strecken.size(); ++i) {
      if (const Opt w = finite(strecken[i].winkel)) w_[i] = normalise(*w);
      l_[i] = finite(strecken[i].laenge);
    }
  }

  void propagate() {
    // Each pass applies every segment rule and then every corner intersection; the round limit
    // bounds the loop, and a pass with no change ends it early.
    const std::size_t rounds = 4 * n_ + 8;
    for (std::size_t r = 0; r < rounds; ++r) {
      bool changed = false;
      for (std::size_t i = 0; i + 1 < n_; ++i) changed |= segment(i);
      for (std::size_t m = 1; m + 1 < n_; ++m) changed |= intersection(m);
      if (!changed) break;
    }
  }

  bool complete(std::size_t i) const { return x_[i] && z_[i]; }
  V at(std::size_t i) const { return {*z_[i], *x_[i]}; }
  std::size_t size() const { return n_; }
  double factor() const { return f_; }
  const std::vector<Opt>& x() const { return x_; }
  const std::vector<Opt>& z() const { return z_; }
  const std::vector<Opt>& w() const { return w_; }
  const std::vector<Opt>& l() const { return l_; }

 private:
  // One segment: if both ends are known it checks or fills angle and length; if exactly one is
  // known it moves the other by angle and length, or uses the angle with the other end's one known
  // coordinate. Example: known (z 0, x 10), angle 45°, other z 5 → x = 10 + 5·1 = 15.
  bool segment(std::size_t i) {
    const std::size_t a = i, b = i + 1;
    if (complete(a) && complete(b)) return from_points(i);
    // Both complete is handled above, so this means neither end is known yet.
    if (complete(a) == complete(b)) return false;
    if (w_[i] && l_[i]) {
      const V d = direction(*w_[i]);
      const double L = *l_[i];
      if (complete(a)) {
        z_[b] = *z_[a] + L * d.z;
        x_[b] = *x_[a] + L * d.x;
      } else {
        z_[a] = *z_[b] - L * d.z;
        x_[a] = *x_[b] - L * d.x;
      }
      return true;
    }
    if (!w_[i]) return false;
    const bool a_known = complete(a);
    const std::size_t k = a_known ? a : b, o = a_known ? b : a;
    // The unknown end is incomplete, so equal flags mean it has neither coordinate.
    if (x_[o].has_value() == z_[o].has_value()) return false;  // the other knows nothing
    const V d = direction(*w_[i]);
    // Flips the direction when the known end is b, so u always points from the known end to the
    // unknown one.
    const double sign = a_known ? 1.0 : -1.0;
    const V u{sign * d.z, sign * d.x};
    if (z_[o]) {
      const double dz = *z_[o] - *z_[k];
      // A direction along X keeps Z constant: a differing Z is a contradiction, an equal one gives
      // no X.
      if (std::fabs(d.z) < 1e-7) {
        if (std::fabs(dz) > 1e-6) {
          throw KonturFehler("Winkel " + f3(*w_[i]) + "° verläuft senkrecht zu Z — dann kann Z sich nicht um " +
                             f4(dz) + " ändern");
        }
        return false;
      }
      x_[o] = *x_[k] + dz * u.x / u.z;
      return true;
    }
    const double dr = *x_[o] - *x_[k];
    // A direction along Z keeps X constant, so a given X cannot fix Z.
    if (std::fabs(d.x) < 1e-7) {
      if (std::fabs(dr) > 1e-6) {
        throw KonturFehler("Winkel " + f3(*w_[i]) + "° verläuft parallel zu Z — dann kann X sich nicht um " +
                           f4(2 * dr) + " (Ø) ändern");
      }
      return false;
    }
    z_[o] = *z_[k] + dr * u.z / u.x;
    return true;
  }

  // Both ends known: angle and length follow, and given ones must agree.
  bool from_points(std::size_t i) {
    // A segment shorter than 1e-7 has no direction, so its angle is neither set nor checked; the
    // angle check compares through normalise so 180° and −179.99999° agree.
    const V pa = at(i), pb = at(i + 1);
    const V d{pb.z - pa.z, pb.x - pa.x};
    const double len = std::hypot(d.z, d.x);
    const double ang = angle_of(d);
    bool changed = false;
    if (!w_[i]) {
      if (len > 1e-7) {
        w_[i] = ang;
        changed = true;
      }
    } else if (len > 1e-7 && std::fabs(normalise(*w_[i] - ang)) > 1e-4) {
      throw KonturFehler("Winkel " + f3(*w_[i]) + "° passt nicht zu den Punkten (daraus folgt " + f3(ang) + "°)");
    }
    if (!l_[i]) {
      l_[i] = len;
      changed = true;
    } else if (std::fabs(*l_[i] - len) > 1e-4) {
      throw KonturFehler("Länge " + f4(*l_[i]) + " passt nicht zu den Punkten (daraus folgt " + f4(len) + ")");
    }
    return changed;
  }

  // Finds an unknown interior point as the crossing of the line through m−1 along angle m−1 and
  // the line through m+1 along angle m. Example: a (0, 0) at 0°, b (10, 5) at 90°: c = 1, t = 10,
  // so point m is (z 10, x 0).
  bool intersection(std::size_t m) {
    if (complete(m) || !complete(m - 1) || !complete(m + 1) || !w_[m - 1] || !w_[m]) return false;
    const V u1 = direction(*w_[m - 1]), u2 = direction(*w_[m]);
    const double c = cross(u1, u2);
    if (std::fabs(c) < 1e-7) {
      throw KonturFehler("Die Winkel " + f3(*w_[m - 1]) + "° und " + f3(*w_[m]) +
                         "° sind parallel — daraus ergibt sich kein Schnittpunkt");
    }
    const V a = at(m - 1), b = at(m + 1);
    const double t = cross({b.z - a.z, b.x - a.x}, u2) / c;
    z_[m] = a.z + t * u1.z;
    x_[m] = a.x + t * u1.x;
    return true;
  }

  std::size_t n_;
  double f_;
  std::vector<Opt> x_, z_, w_, l_;
};

// Coincident points have no direction and raise an error.
V unit(V from, V to) {
  const V d{to.z - from.z, to.x - from.x};
  const double len = std::hypot(d.z, d.x);
  if (len < 1e-7) throw KonturFehler("Zwei Konturpunkte liegen aufeinander");
  return {d.z / len, d.x / len};
}

// Multiplies X back by the factor, so a diameter contour reports diameters.
Result point_json(V p, double f) {
  Result r;
  r["x"] = out(p.x * f, 4);
  r["z"] = out(p.z, 4);
  return r;
}

// Fillet tangent to both legs: phi is the signed turn from the incoming to the outgoing leg, and
// each tangent point lies R·tan(|phi|/2) from the corner. Example: (0,10) → (10,10) → (10,20), R
// 2: t = 2, start (8,10), ende (10,12), centre (8,12).
Result radius_corner(V v, V e, V nxt, double radius, double f) {
  if (!(radius > 0)) throw KonturFehler("Radius muss > 0 sein");
  const V u1 = unit(v, e), u2 = unit(e, nxt);
  const double phi = std::atan2(cross(u1, u2), u1.z * u2.z + u1.x * u2.x);
  if (std::fabs(phi) < 1e-9) throw KonturFehler("Kein Knick an dieser Ecke — hier ist kein Radius nötig");
  if (std::fabs(std::fabs(phi) - M_PI) < 1e-9) {
    throw KonturFehler("Die Kontur kehrt um — dort lässt sich kein Radius legen");
  }
  // r and t are reported as true lengths, not scaled by the diameter factor.
  const double t = radius * std::tan(std::fabs(phi) / 2);
  const V start{e.z - u1.z * t, e.x - u1.x * t};
  const V ende{e.z + u2.z * t, e.x + u2.x * t};
  // Left of the incoming direction for a counter-clockwise turn, right otherwise.
  const V normal = phi > 0 ? V{-u1.x, u1.z} : V{u1.x, -u1.z};
  const V mitte{start.z + radius * normal.z, start.x + radius * normal.x};
  Result r;
  r["art"] = "radius";
  r["r"] = out(radius, 4);
  r["t"] = out(t, 4);
  r["start"] = point_json(start, f);
  r["ende"] = point_json(ende, f);
  r["mitte"] = point_json(mitte, f);
  r["ccw"] = phi > 0;
  r["bogenwinkel"] = out(std::fabs(phi) * kRadToDeg, 3);
  return r;
}

// Chamfer with leg b measured back along the incoming leg; without an angle the end lies b along
// the outgoing leg, with one the face runs from start in that direction until it meets the
// outgoing leg.
Result chamfer_corner(V v, V e, V nxt, double b, Opt winkel, double f) {
  if (!(b > 0)) throw KonturFehler("Fasenbreite muss > 0 sein");
  const V u1 = unit(v, e), u2 = unit(e, nxt);
  const V start{e.z - u1.z * b, e.x - u1.x * b};
  V ende{e.z + u2.z * b, e.x + u2.x * b};
  if (winkel) {
    const V d = direction(normalise(*winkel));
    const double c = cross(u2, d);
    if (std::fabs(c) < 1e-7) {
      throw KonturFehler("Fasenwinkel " + f3(*winkel) +
                         "° und der abgehende Schenkel sind parallel — daraus ergibt sich kein Schnittpunkt");
    }
    // e + t·u2 = start + s·d
    const double t = cross({start.z - e.z, start.x - e.x}, d) / c;
    // A negative t would put the chamfer's end behind the corner, on the incoming side.
    if (t < -1e-7) {
      throw KonturFehler("Fasenwinkel " + f3(*winkel) +
                         "° trifft den abgehenden Schenkel auf der falschen Seite der Ecke — Winkel oder Richtung prüfen");
    }
    ende = {e.z + u2.z * t, e.x + u2.x * t};
  }
  const V face{ende.z - start.z, ende.x - start.x};
  const double len = std::hypot(face.z, face.x);
  if (len < 1e-7) throw KonturFehler("Fase hat die Länge 0 — Maß oder Winkel prüfen");
  Result r;
  r["art"] = "fase";
  r["b"] = out(b, 4);
  r["start"] = point_json(start, f);
  r["ende"] = point_json(ende, f);
  r["fasenwinkel"] = out(angle_of(face), 3);
  r["fasenlaenge"] = out(len, 4);
  return r;
}

// str.capitalize(): "fase" -> "Fase".
std::string capitalised(const std::string& s) {
  // Works on code points, so a first letter such as an umlaut is upper-cased whole.
  const std::u32string cps = text::decode(s);
  if (cps.empty()) return s;
  return text::upper(text::encode(cps.substr(0, 1))) + text::lower(text::encode(cps.substr(1)));
}

// An Ecke with no kind and no values counts as no corner.
bool has_corner(const std::optional<Ecke>& e) { return e && (!e->art.empty() || e->mass || e->winkel); }

// Gives nullopt when the key is missing, not a number, or the value is not an object.
Opt number_at(const Result& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number()) return std::nullopt;
  return obj[key].get<double>();
}

}  // namespace

// Example: 30° to the left and rising gives 150°, to the right and falling −30°; the negated range
// test also rejects NaN.
double winkel_von_zeichnung(double winkel, bool nach_links, bool steigend) {
  if (!(winkel >= 0 && winkel <= 90)) throw KonturFehler("Zeichnungswinkel muss zwischen 0° und 90° liegen");
  const double a = steigend ? winkel : -winkel;
  return normalise(nach_links ? 180 - a : a);
}

Result solve(const std::vector<Punkt>& punkte, const std::vector<Strecke>& strecken,
             const std::vector<std::optional<Ecke>>& ecken, bool x_ist_durchmesser) {
  const std::size_t n = punkte.size();
  if (n < 2) throw KonturFehler("Mindestens 2 Konturpunkte angeben");
  if (!strecken.empty() && strecken.size() != n - 1) {
    throw KonturFehler(std::to_string(n) + " Punkte brauchen " + std::to_string(n - 1) + " Strecken, angegeben sind " +
                       std::to_string(strecken.size()));
  }
  if (!ecken.empty() && ecken.size() != n) {
    throw KonturFehler(std::to_string(n) + " Punkte brauchen " + std::to_string(n) + " Ecken-Angaben");
  }
  Solver s(punkte, strecken, x_ist_durchmesser);
  s.propagate();

  // Collects open items; the contour counts as solved only when every point is complete and this
  // list stays empty.
  Result offen = Result::array();
  for (std::size_t i = 0; i < n; ++i) {
    const bool x = s.x()[i].has_value(), z = s.z()[i].has_value();
    if (!x && !z) {
      offen.push_back("Punkt " + nr(i) + ": X und Z unbekannt");
    } else if (!x) {
      offen.push_back("Punkt " + nr(i) + ": X unbekannt");
    } else if (!z) {
      offen.push_back("Punkt " + nr(i) + ": Z unbekannt");
    }
  }
  Result ecken_out = Result::array();
  for (std::size_t i = 0; i < n; ++i) {
    // ecken is either empty or has n entries, so a missing entry means no corner.
    const std::optional<Ecke> e = i < ecken.size() ? ecken[i] : std::nullopt;
    if (!has_corner(e)) {
      ecken_out.push_back(nullptr);
      continue;
    }
    if (i == 0 || i + 1 == n) {
      offen.push_back("Punkt " + nr(i) + ": Fase/Radius braucht eine Ecke, kein Kontur-Ende");
      ecken_out.push_back(nullptr);
      continue;
    }
    // A corner needs its point and both neighbours complete, because both legs' directions come
    // from them.
    if (!s.complete(i - 1) || !s.complete(i) || !s.complete(i + 1)) {
      offen.push_back("Punkt " + nr(i) + ": " + capitalised(e->art) + " erst rechenbar, wenn die Nachbarpunkte stehen");
      ecken_out.push_back(nullptr);
      continue;
    }
    // A missing size becomes 0, which the corner functions reject with an error.
    const double mass = finite(e->mass).value_or(0.0);
    const Opt winkel = finite(e->winkel);
    // The kind is compared as written; "Radius" would be rejected as unknown.
    if (e->art == "radius") {
      if (winkel) {
        throw KonturFehler("Punkt " + nr(i) + ": ein Radius hat keinen Winkel — er liegt tangential an beiden Schenkeln");
      }
      ecken_out.push_back(radius_corner(s.at(i - 1), s.at(i), s.at(i + 1), mass, s.factor()));
    } else if (e->art == "fase") {
      ecken_out.push_back(chamfer_corner(s.at(i - 1), s.at(i), s.at(i + 1), mass, winkel, s.factor()));
    } else {
      throw KonturFehler("Unbekannte Ecke " + text::quote(e->art) + " — nur 'fase' oder 'radius'");
    }
  }

  Result r;
  r["x_ist_durchmesser"] = x_ist_durchmesser;
  Result pts = Result::array();
  bool all = true;
  for (std::size_t i = 0; i < n; ++i) {
    Result p;
    // X is returned in the caller's convention: doubled again when it was given as a diameter.
    p["x"] = s.x()[i] ? Result(out(*s.x()[i] * s.factor(), 4)) : Result(nullptr);
    p["z"] = s.z()[i] ? Result(out(*s.z()[i], 4)) : Result(nullptr);
    all = all && s.complete(i);
    pts.push_back(std::move(p));
  }
  r["punkte"] = std::move(pts);
  Result seg = Result::array();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Result g;
    g["winkel"] = s.w()[i] ? Result(out(*s.w()[i], 3)) : Result(nullptr);
    g["laenge"] = s.l()[i] ? Result(out(*s.l()[i], 4)) : Result(nullptr);
    seg.push_back(std::move(g));
  }
  r["strecken"] = std::move(seg);
  r["ecken"] = std::move(ecken_out);
  const bool geloest = all && offen.empty();
  r["offen"] = std::move(offen);
  r["geloest"] = geloest;
  r["hinweis"] = x_ist_durchmesser
                     ? "X als Durchmesser, Winkel als Richtungswinkel in der ZX-Ebene (0°=+Z, 90°=+X)."
                     : "X als Radius, Winkel als Richtungswinkel in der ZX-Ebene (0°=+Z, 90°=+X).";
  return r;
}

std::string svg(const Result& loesung, int width, int height, std::string_view stroke, std::string_view helper) {
  // Treats X as a diameter unless the mapping states false, matching solve's default.
  const bool diameter = !loesung.is_object() || !loesung.contains("x_ist_durchmesser") ||
                        !loesung["x_ist_durchmesser"].is_boolean() || loesung["x_ist_durchmesser"].get<bool>();
  const double div = diameter ? 2.0 : 1.0;
  // A point missing either coordinate is left out, so the path joins only the solved points.
  const auto point = [&](const Result& p) -> std::optional<V> {
    const Opt x = number_at(p, "x"), z = number_at(p, "z");
    if (!x || !z) return std::nullopt;
    return V{*z, *x / div};
  };
  std::vector<V> pts;
  if (loesung.is_object() && loesung.contains("punkte") && loesung["punkte"].is_array()) {
    for (const auto& p : loesung["punkte"]) {
      if (const auto q = point(p)) pts.push_back(*q);
    }
  }
  if (pts.size() < 2) return "";
  struct Mark {
    V start, ende;
    std::string label;
  };
  std::vector<Mark> marks;
  if (loesung.contains("ecken") && loesung["ecken"].is_array()) {
    for (const auto& e : loesung["ecken"]) {
      if (!e.is_object() || !e.contains("start") || !e.contains("ende")) continue;
      const auto a = point(e["start"]), b = point(e["ende"]);
      if (!a || !b) continue;
      std::string label;
      // Radius marks are labelled by r, chamfers by their leg b; other kinds get no label.
      if (const Opt r = number_at(e, "r"); r && e.value("art", "") == "radius") {
        label = "R" + num::fmt_repr(*r);
      } else if (const Opt b_mass = number_at(e, "b")) {
        label = num::fmt_repr(*b_mass) + "×";
      }
      marks.push_back({*a, *b, label});
    }
  }
  // Corner marks widen the extents too; the radius extent starts from the first point, not from
  // the axis.
  double zmin = pts[0].z, zmax = pts[0].z, rmax = pts[0].x;
  const auto extend = [&](V p) {
    zmin = std::min(zmin, p.z);
    zmax = std::max(zmax, p.z);
    rmax = std::max(rmax, p.x);
  };
  for (const V p : pts) extend(p);
  for (const auto& m : marks) {
    extend(m.start);
    extend(m.ende);
  }
  const double pad = 34, w = width, h = height;
  const double span_z = std::max(zmax - zmin, 1e-6), span_r = std::max(rmax, 1e-6);
  // One scale for both axes so the profile keeps its proportions: Z fills the width minus padding,
  // the largest radius fits the height minus padding and 24 more, with 15 % headroom.
  const double scale = std::min((w - 2 * pad) / span_z, (h - 2 * pad - 24) / (1.15 * span_r));
  const auto sx = [&](V p) { return svg::coord(pad + (p.z - zmin) * scale); };
  // SVG y grows downward, so the axis (X = 0) sits on the bottom padding line and larger radii go
  // up.
  const auto sy = [&](V p) { return svg::coord(h - pad - p.x * scale); };
  std::string s = fmt::format(R"~(<svg viewBox="0 0 {} {}" xmlns="{}" role="img" aria-label="Konturvorschau">)~",
                              width, height, svg::NS);
  s += fmt::format(R"~(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-width="1" stroke-dasharray="8 4 2 4"/>)~",
                   svg::coord(pad - 10), svg::coord(h - pad), svg::coord(w - pad + 10), svg::coord(h - pad), helper);
  s += fmt::format(R"~(<text x="{}" y="{}" fill="{}" font-size="11">Z</text>)~", svg::coord(w - pad + 12),
                   svg::coord(h - pad + 4), helper);
  std::string d;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) d += ' ';
    // The first point starts the path with M; every later one draws a line to it with L.
    d += i ? 'L' : 'M';
    d += sx(pts[i]);
    d += ',';
    d += sy(pts[i]);
  }
  s += fmt::format(R"~(<path d="{}" fill="none" stroke="{}" stroke-width="2.5" stroke-linejoin="round"/>)~", d, stroke);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const V p = pts[i];
    s += fmt::format(R"~(<circle cx="{}" cy="{}" r="3.5" fill="{}"/>)~", sx(p), sy(p), stroke);
    // Point labels sit 9 units above their dots.
    s += fmt::format(R"~(<text x="{}" y="{}" fill="#fff" font-size="11" text-anchor="middle">P{}</text>)~", sx(p),
                     svg::coord(h - pad - p.x * scale - 9), i + 1);
  }
  for (const auto& m : marks) {
    for (const V p : {m.start, m.ende}) {
      s += fmt::format(R"~(<circle cx="{}" cy="{}" r="3" fill="none" stroke="#7ddc7d" stroke-width="1.8"/>)~", sx(p),
                       sy(p));
    }
    const V mid{(m.start.z + m.ende.z) / 2, (m.start.x + m.ende.x) / 2};
    // Corner labels sit 16 units below the middle between start and end.
    s += fmt::format(R"~(<text x="{}" y="{}" fill="#7ddc7d" font-size="10" text-anchor="middle">{}</text>)~", sx(mid),
                     svg::coord(h - pad - mid.x * scale + 16), svg::esc(m.label));
  }
  s += "</svg>";
  return s;
}

}  // namespace werkkalk::konturzug
