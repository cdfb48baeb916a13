#include "calc/nc/formats/dxf_read.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "calc/nc/shared/float_text.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace werkkalk::dxf_read {

namespace {

constexpr double kDegToRad = M_PI / 180.0;
// Bounds against hostile files: the points a drawing may expand to, and the candidate checks
// that chaining and simplifying may spend.
constexpr std::size_t kMaxPoints = 4000000;
constexpr std::size_t kWorkBudget = 50000000;

// ---- group pairs -------------------------------------------------------------------------

// Lines end at CR LF, LF or CR.
std::vector<std::string_view> dxf_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') {
      out.push_back(s.substr(start, i - start));
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// A group code: digits, optionally negative. Long digit runs saturate (no code we read).
std::optional<long> group_code(std::string_view line) {
  const std::string_view s = nc_text::strip(line);
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (!nc_text::is_digit(s[i])) return std::nullopt;
    if (v < 100000000) v = v * 10 + (s[i] - '0');
  }
  return s[0] == '-' ? -v : v;
}

struct Group {
  long code;
  std::string_view value;
  std::size_t line;  // 1-based line of the value
};

struct Entity {
  std::string type;
  std::vector<Group> groups;

  const Group* first(long code) const {
    for (const auto& g : groups) {
      if (g.code == code) return &g;
    }
    return nullptr;
  }
  // Missing or unreadable gives 0.0; inf and nan pass and are caught by the finiteness check.
  double number(long code) const {
    const Group* g = first(code);
    if (!g) return 0.0;
    return float_text::parse(g->value).value_or(0.0);
  }
};

std::string upper(std::string_view s) {
  std::string buf;
  return std::string(nc_text::upper(s, buf));
}

// Entities of the ENTITIES section, in file order.
std::vector<Entity> read_entities(std::string_view dxf) {
  const auto lines = dxf_lines(dxf);
  std::vector<Entity> out;
  std::optional<Entity> cur;
  std::string section;
  bool expect_name = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const auto code = group_code(lines[i]);
    if (!code) continue;
    const std::string_view value = nc_text::strip(lines[i + 1]);
    if (*code == 0) {
      if (cur) out.push_back(std::move(*cur));
      cur.reset();
      const std::string v = upper(value);
      if (v == "SECTION") {
        expect_name = true;
      } else if (v == "ENDSEC") {
        section.clear();
      } else if (section == "ENTITIES") {
        cur = Entity{v, {}};
      }
      continue;
    }
    if (*code == 2 && expect_name) {
      section = upper(value);
      expect_name = false;
      continue;
    }
    if (cur) cur->groups.push_back({*code, value, i + 2});
  }
  if (cur) out.push_back(std::move(*cur));
  return out;
}

// ---- entities to paths -------------------------------------------------------------------

int steps_for(double sweep_deg) {
  return std::max(2, static_cast<int>(std::ceil(sweep_deg / ARC_STEP)));
}

// Chords of `steps` equal steps over `sweep` (radians) lie up to r·(1 − cos(step/2)) from their
// arc, written as 2r·sin²(step/4) so that small steps keep their digits.
void note_arc(Chords& chords, double r, double sweep, int steps) {
  const double s = std::sin(std::fabs(sweep) / steps / 4);
  const double deviation = 2 * std::fabs(r) * s * s;
  if (!(deviation > CHORD_NOTICE)) return;
  ++chords.arcs;
  chords.deviation = std::max(chords.deviation, deviation);
}

double mod360(double a) {
  double m = std::fmod(a, 360.0);
  if (m < 0) m += 360.0;
  return m;
}

// The arc from a to b about c, or the line when its ends are too close for an arc.
Piece arc_piece(Point a, Point b, Point c, bool cw) {
  if (!(std::hypot(b.x - a.x, b.y - a.y) >= MIN_ARC_CHORD)) return {a, b};
  return {a, b, true, c, cw};
}

// Counter-clockwise from start to end angle, both reduced to 0–360° first so that one entity
// can neither sweep more than a full turn nor run backwards. A full circle is two half arcs.
std::optional<Path> arc_path(const Entity& e, Chords& chords, Pieces& pieces) {
  const double cx = e.number(10), cy = e.number(20), r = e.number(40);
  double a0 = e.number(50), a1 = e.number(51);
  if (!std::isfinite(a0) || !std::isfinite(a1)) return std::nullopt;
  a0 = mod360(a0);
  a1 = mod360(a1);
  if (a1 <= a0) a1 += 360.0;
  const double sweep = a1 - a0;
  const int n = steps_for(sweep);
  note_arc(chords, r, sweep * kDegToRad, n);
  Path p;
  for (int k = 0; k <= n; ++k) {
    const double a = (a0 + sweep * k / n) * kDegToRad;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  const Point c{cx, cy};
  const std::size_t first = pieces.size();
  if (sweep < 360.0) {
    pieces.push_back(arc_piece(p.front(), p.back(), c, false));
  } else {
    const double half = (a0 + 180.0) * kDegToRad;
    const Point mid{cx + r * std::cos(half), cy + r * std::sin(half)};
    pieces.push_back(arc_piece(p.front(), mid, c, false));
    pieces.push_back(arc_piece(mid, p.back(), c, false));
  }
  for (std::size_t i = first; i < pieces.size(); ++i) pieces[i].wayless = true;
  return p;
}

// The points after p1 up to p2 along the arc of bulge b (4·atan(b) included angle).
bool bulge_points(Point p1, Point p2, double b, Path& out, Chords& chords, Pieces& pieces) {
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double c = std::hypot(dx, dy);
  if (std::fabs(b) < 1e-9 || c < 1e-9) {
    out.push_back(p2);
    pieces.push_back({p1, p2});
    return true;
  }
  const double theta = 4 * std::atan(b);
  if (!std::isfinite(theta)) return false;
  // The centre on the chord's bisector, signed distance towards the left of p1 -> p2.
  const double dist = c * (1 - b * b) / (4 * b);
  const double mx = (p1.x + p2.x) / 2, my = (p1.y + p2.y) / 2;
  const double ox = mx - dy / c * dist, oy = my + dx / c * dist;
  const double r = c * (1 + b * b) / (4 * std::fabs(b));
  const double a1 = std::atan2(p1.y - oy, p1.x - ox);
  const int n = steps_for(std::fabs(theta) / kDegToRad);
  note_arc(chords, r, theta, n);
  for (int k = 1; k < n; ++k) {
    const double a = a1 + theta * k / n;
    out.push_back({ox + r * std::cos(a), oy + r * std::sin(a)});
  }
  out.push_back(p2);  // every arc ends exactly at its vertex
  pieces.push_back(arc_piece(p1, p2, {ox, oy}, theta < 0));
  return true;
}

struct Vertex {
  double x, y, bulge;
};

// The first vertex, then the bulge points of every vertex pair (closed: back to the first too).
std::optional<Path> vertex_path(const std::vector<Vertex>& verts, bool closed, Chords& chords, Pieces& pieces) {
  Path p;
  if (verts.empty()) return p;
  p.push_back({verts[0].x, verts[0].y});
  const std::size_t pairs = closed ? verts.size() : verts.size() - 1;
  for (std::size_t i = 0; i < pairs; ++i) {
    const Vertex& a = verts[i];
    const Vertex& b = verts[(i + 1) % verts.size()];
    if (!bulge_points({a.x, a.y}, {b.x, b.y}, a.bulge, p, chords, pieces)) return std::nullopt;
  }
  return p;
}

// LWPOLYLINE / POLYLINE: one vertex per 10/20 pair, 42 the bulge of the last vertex, 70 the flags.
std::optional<Path> polyline_path(const Entity& e, Chords& chords, Pieces& pieces) {
  std::vector<Vertex> verts;
  bool has_x = false;  // a 10 waits for its 20
  double pending_x = 0;
  std::optional<long> flags;
  for (const auto& g : e.groups) {
    if (g.code == 10 || g.code == 20) {
      const auto v = float_text::parse(g.value);
      if (!v) {
        throw ValueError("Polylinien-Punkt in Zeile " + std::to_string(g.line) + " ist keine Zahl: " +
                         text::quote(text::repair_utf8(g.value)));
      }
      if (g.code == 10) {
        pending_x = *v;
        has_x = true;
      } else if (has_x) {
        verts.push_back({pending_x, *v, 0.0});
        has_x = false;
      }
    } else if (g.code == 42 && !verts.empty()) {
      verts.back().bulge = float_text::parse(g.value).value_or(0.0);
    } else if (g.code == 70 && !flags) {
      const double f = float_text::parse(g.value).value_or(0.0);
      flags = num::fits_int64(f) ? static_cast<long>(f) : 0;
    }
  }
  if (verts.size() < 2) return Path{};  // an R12 POLYLINE: its VERTEX entities follow
  return vertex_path(verts, flags.value_or(0) & 1, chords, pieces);
}

// An R12 POLYLINE gathering its VERTEX entities until SEQEND or the next entity.
struct OpenPolyline {
  std::size_t path;  // index of its path
  bool closed;
  std::vector<Vertex> verts;
};

bool polyline_closed(const Entity& e) {
  const double f = e.number(70);
  return num::fits_int64(f) && (static_cast<long>(f) & 1);
}

bool finite(const Path& p) {
  return std::all_of(p.begin(), p.end(), [](Point q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// ---- chaining ----------------------------------------------------------------------------

// Cells of twice the tolerance: two points within TOL are at most one cell apart.
struct CellKey {
  double cx, cy;
  bool operator==(const CellKey& o) const { return cx == o.cx && cy == o.cy; }
};
struct CellHash {
  static std::uint64_t mix(std::uint64_t z) {  // splitmix64 finaliser
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t operator()(const CellKey& k) const {
    return mix(std::bit_cast<std::uint64_t>(k.cx + 0.0) ^ mix(std::bit_cast<std::uint64_t>(k.cy + 0.0)));
  }
};
CellKey cell_of(Point p) { return {std::floor(p.x / (2 * TOL)), std::floor(p.y / (2 * TOL))}; }

class EndIndex {
 public:
  explicit EndIndex(const std::vector<Path>& paths) : paths_(paths) {
    cells_.reserve(2 * paths.size());
    for (std::size_t i = 1; i < paths.size(); ++i) {
      cells_[cell_of(paths[i].front())].insert(i);
      cells_[cell_of(paths[i].back())].insert(i);
    }
  }
  void remove(std::size_t i) {
    cells_[cell_of(paths_[i].front())].erase(i);
    cells_[cell_of(paths_[i].back())].erase(i);
  }
  // The lowest-numbered remaining path for which `matches` holds, among those with an end near
  // `a` or `b`.
  template <class Match>
  std::optional<std::size_t> first_match(Point a, Point b, Match matches, std::size_t& work) {
    std::optional<std::size_t> best;
    std::array<CellKey, 18> seen;
    std::size_t n_seen = 0;
    for (const Point q : {a, b}) {
      const CellKey c = cell_of(q);
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          const CellKey k{c.cx + dx, c.cy + dy};
          if (std::find(seen.begin(), seen.begin() + n_seen, k) != seen.begin() + n_seen) continue;
          seen[n_seen++] = k;
          const auto it = cells_.find(k);
          if (it == cells_.end()) continue;
          for (const std::size_t i : it->second) {
            if (best && i >= *best) break;
            if (++work > kWorkBudget) {
              throw ValueError("DXF ist zu verwickelt zum Verketten — bitte die Zeichnung vereinfachen.");
            }
            if (matches(i)) {
              best = i;
              break;
            }
          }
        }
      }
    }
    return best;
  }

 private:
  const std::vector<Path>& paths_;
  std::unordered_map<CellKey, std::set<std::size_t>, CellHash> cells_;
};

// ---- simplification ----------------------------------------------------------------------

double line_distance(Point p, Point a, Point b) {
  const double len = dist(a, b);
  if (len == 0) return dist(p, a);
  return std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len;
}

// Douglas-Peucker without recursion, so a long chain cannot exhaust the stack.
Path simplify(const Path& pts, double tol) {
  std::vector<char> keep(pts.size(), 0);
  keep.front() = keep.back() = 1;
  std::vector<std::pair<std::size_t, std::size_t>> todo = {{0, pts.size() - 1}};
  std::size_t work = 0;
  while (!todo.empty()) {
    const auto [lo, hi] = todo.back();
    todo.pop_back();
    double best = -1;
    std::size_t split = lo;
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const double d = line_distance(pts[i], pts[lo], pts[hi]);
      if (d > best) {
        best = d;
        split = i;
      }
    }
    work += hi - lo;
    if (work > kWorkBudget) throw ValueError("Kontur ist zu verwickelt zum Vereinfachen — bitte die Zeichnung vereinfachen.");
    if (best > tol) {
      keep[split] = 1;
      todo.emplace_back(split, hi);
      todo.emplace_back(lo, split);
    }
  }
  Path out;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (keep[i]) out.push_back(pts[i]);
  }
  return out;
}

// What the user can do about chords: the drawing page has no arcs of its own, so finer lines come
// from the DXF export; the turned-part rows take a sharp corner with its radius, written as an arc.
constexpr std::string_view DRAWING_ARC_ADVICE = "für genauere Bögen beim DXF-Export in kürzere Linien zerlegen.";
constexpr std::string_view TURNING_ARC_ADVICE =
    "für genaue Radien den Eckpunkt spitz eintragen und unter Ecke den Radius wählen.";

Result warnings_json(const std::vector<std::string>& w) {
  Result out = Result::array();
  for (const auto& s : w) out.push_back(s);
  return out;
}

}  // namespace

void Chords::add(const Chords& other) {
  arcs += other.arcs;
  deviation = std::max(deviation, other.deviation);
}

std::optional<std::string> chord_warning(const Chords& chords, std::string_view advice) {
  if (chords.arcs == 0) return std::nullopt;
  const std::string count = chords.arcs == 1 ? "1 Bogen" : std::to_string(chords.arcs) + " Bögen";
  return count + " als Sehnen übernommen: bis " + num::fmt_fixed(chords.deviation, 3) + " mm vom Bogen — " +
         std::string(advice);
}

std::vector<Path> entity_paths(std::string_view dxf, std::vector<std::string>& warnings, std::vector<Chords>* chords,
                               std::vector<Pieces>* pieces) {
  std::vector<Path> paths;
  std::vector<Chords> arcs;    // beside `paths`
  std::vector<Pieces> drawn;  // beside `paths`
  std::size_t unsupported = 0, bad_numbers = 0, total_points = 0;
  // R12 vertices carry their bulge and the POLYLINE its closed flag, as an LWPOLYLINE does, so
  // both forms of one drawing give the same paths.
  std::optional<OpenPolyline> open;
  const auto check_points = [&] {
    if (total_points + (open ? open->verts.size() : 0) > kMaxPoints) {
      throw ValueError("DXF ergibt zu viele Punkte (über 4000000) — bitte die Zeichnung vereinfachen.");
    }
  };
  const auto finish_polyline = [&] {
    if (!open) return;
    Chords c;
    Pieces d;
    std::optional<Path> p = vertex_path(open->verts, open->closed, c, d);
    if (!p || !finite(*p)) {
      if (!open->verts.empty()) ++bad_numbers;
      p = Path{};
      c = {};
      d.clear();
    }
    arcs[open->path] = c;
    drawn[open->path] = std::move(d);
    total_points += p->size();
    paths[open->path] = std::move(*p);
    open.reset();
  };
  for (const auto& e : read_entities(dxf)) {
    std::optional<Path> p;
    Chords c;
    Pieces d;
    if (e.type != "VERTEX") finish_polyline();
    if (e.type == "LINE") {
      p = Path{{e.number(10), e.number(20)}, {e.number(11), e.number(21)}};
      d.push_back({p->front(), p->back()});
    } else if (e.type == "ARC") {
      p = arc_path(e, c, d);
    } else if (e.type == "LWPOLYLINE" || e.type == "POLYLINE") {
      p = polyline_path(e, c, d);
    } else if (e.type == "VERTEX") {
      if (open) {
        open->verts.push_back({e.number(10), e.number(20), e.number(42)});
      } else if (!paths.empty()) {
        const Point q{e.number(10), e.number(20)};
        if (!paths.back().empty()) drawn.back().push_back({paths.back().back(), q});
        paths.back().push_back(q);
        ++total_points;
      }
    } else if (e.type == "CIRCLE" || e.type == "SPLINE") {
      ++unsupported;
    }
    if (e.type == "LINE" || e.type == "ARC" || e.type == "LWPOLYLINE" || e.type == "POLYLINE") {
      if (e.type == "POLYLINE" && p && p->empty()) open = OpenPolyline{paths.size(), polyline_closed(e), {}};
      if (!p || !finite(*p)) {
        ++bad_numbers;
        p = Path{};  // keeps a following VERTEX from joining the previous path
        c = {};
        d.clear();
      }
      total_points += p->size();
      paths.push_back(std::move(*p));
      arcs.push_back(c);
      drawn.push_back(std::move(d));
    }
    check_points();
  }
  finish_polyline();
  check_points();
  if (unsupported) {
    warnings.push_back(std::to_string(unsupported) +
                       " nicht unterstützte Elemente übersprungen (CIRCLE/SPLINE) — bitte als Linien/Bögen zeichnen.");
  }
  std::vector<Path> out;
  if (chords) chords->clear();
  if (pieces) pieces->clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].size() < 2) continue;
    if (!finite(paths[i])) {
      ++bad_numbers;  // a VERTEX with nan or inf spoils the whole polyline
      continue;
    }
    out.push_back(std::move(paths[i]));
    if (chords) chords->push_back(arcs[i]);
    if (pieces) pieces->push_back(std::move(drawn[i]));
  }
  if (bad_numbers) {
    warnings.push_back(std::to_string(bad_numbers) + " Element(e) mit ungültigen Zahlen (NaN/inf) übersprungen.");
  }
  return out;
}

Chain chain_paths(const std::vector<Path>& paths, std::vector<std::string>& warnings) {
  if (paths.empty()) throw ValueError(NO_GEOMETRY);
  std::deque<Point> chain(paths[0].begin(), paths[0].end());
  std::vector<std::size_t> members = {0};
  EndIndex index(paths);
  std::size_t remaining = paths.size() - 1, work = 0;
  while (remaining > 0) {
    const Point head = chain.front(), tail = chain.back();
    // Tried in this order: start at the chain's end, end at the chain's end (reversed),
    // end at the chain's start, start at the chain's start (reversed).
    const auto how = [&](std::size_t i) {
      const Path& p = paths[i];
      if (dist(p.front(), tail) <= TOL) return 1;
      if (dist(p.back(), tail) <= TOL) return 2;
      if (dist(p.back(), head) <= TOL) return 3;
      if (dist(p.front(), head) <= TOL) return 4;
      return 0;
    };
    const auto found = index.first_match(tail, head, [&](std::size_t i) { return how(i) != 0; }, work);
    if (!found) break;
    const Path& p = paths[*found];
    switch (how(*found)) {
      case 1: chain.insert(chain.end(), p.begin() + 1, p.end()); break;
      case 2: chain.insert(chain.end(), p.rbegin() + 1, p.rend()); break;
      case 3: chain.insert(chain.begin(), p.begin(), p.end() - 1); break;
      default: chain.insert(chain.begin(), p.rbegin(), p.rend() - 1); break;
    }
    index.remove(*found);
    members.push_back(*found);
    --remaining;
  }
  if (remaining) {
    warnings.push_back(std::to_string(remaining) + " Element(e) hängen nicht an der Kontur und wurden ignoriert.");
  }
  if (chain.size() > 2 && dist(chain.front(), chain.back()) <= TOL) {
    throw ValueError(
        "Geschlossene Kontur erkannt — bitte nur den oberen Halbschnitt als offenen Linienzug übergeben "
        "(Drehachse nicht mitzeichnen).");
  }
  return {Path(chain.begin(), chain.end()), remaining, std::move(members)};
}

namespace {

// {paths, warnings}, and with `drawn` the pieces and the warnings that hold for them.
Result read_drawing(std::string_view dxf, bool drawn) {
  std::vector<std::string> warnings;
  std::vector<Chords> chords;
  std::vector<Pieces> pieces;
  const auto paths = entity_paths(dxf, warnings, &chords, drawn ? &pieces : nullptr);
  Result out;
  // The pieces keep their arcs: the chord notice is about the paths alone.
  if (drawn) out["piece_warnings"] = warnings_json(warnings);
  Chords all;
  for (const auto& c : chords) all.add(c);
  if (auto w = chord_warning(all, DRAWING_ARC_ADVICE)) warnings.push_back(std::move(*w));
  out["paths"] = Result::array();
  for (const auto& p : paths) {
    Result pts = Result::array();
    for (const auto& q : p) pts.push_back({q.x, q.y});
    out["paths"].push_back(std::move(pts));
  }
  out["warnings"] = warnings_json(warnings);
  if (!drawn) return out;
  Result list = Result::array(), wayless = Result::array();
  for (const auto& path : pieces) {
    for (const Piece& q : path) {
      Result e = {{"type", q.arc ? "arc" : "line"}, {"x1", q.a.x}, {"y1", q.a.y}, {"x2", q.b.x}, {"y2", q.b.y}};
      if (q.arc) e.update({{"cx", q.centre.x}, {"cy", q.centre.y}, {"cw", q.cw}});
      if (q.wayless) wayless.push_back(list.size());
      list.push_back(std::move(e));
    }
  }
  out["pieces"] = std::move(list);
  out["wayless"] = std::move(wayless);
  return out;
}

}  // namespace

Result paths_from_dxf(std::string_view dxf) { return read_drawing(dxf, false); }

Result drawing_from_dxf(std::string_view dxf) { return read_drawing(dxf, true); }

Result contour_from_dxf(std::string_view dxf) {
  std::vector<std::string> warnings;
  std::vector<Chords> chords;
  Chain chain = chain_paths(entity_paths(dxf, warnings, &chords), warnings);
  Chords chained;
  for (const std::size_t i : chain.members) chained.add(chords[i]);
  if (auto w = chord_warning(chained, TURNING_ARC_ADVICE)) warnings.push_back(std::move(*w));
  Path pts = std::move(chain.points);
  const bool all_low = std::all_of(pts.begin(), pts.end(), [](Point p) { return p.y <= TOL; });
  if (all_low) {
    for (auto& p : pts) p.y = -p.y;  // drawn below the axis
  } else if (std::any_of(pts.begin(), pts.end(), [](Point p) { return p.y < -TOL; })) {
    throw ValueError("Kontur kreuzt die Drehachse (Y=0) — bitte nur den oberen Halbschnitt zeichnen, Y = Radius.");
  }
  if (pts.front().x < pts.back().x) std::reverse(pts.begin(), pts.end());  // start at the face
  if (pts.size() > MAX_POINTS) {
    const std::size_t before = pts.size();
    pts = simplify(pts, 0.02);
    warnings.push_back("Kontur von " + std::to_string(before) + " auf " + std::to_string(pts.size()) +
                       " Punkte vereinfacht (Toleranz 0,02 mm).");
  }
  const double x_face = pts.front().x;
  std::vector<std::pair<double, double>> xz;
  for (const auto& p : pts) {
    const std::pair<double, double> q{num::round_to(2 * p.y, 3), num::round_to(p.x - x_face, 3)};
    if (!xz.empty() && xz.back() == q) continue;
    xz.push_back(q);
  }
  if (xz.size() < 2) throw ValueError("Kontur hat nach der Aufbereitung zu wenige Punkte.");
  double max_d = xz[0].first, min_z = xz[0].second;
  Result points = Result::array();
  for (const auto& [x, z] : xz) {
    max_d = std::max(max_d, x);
    min_z = std::min(min_z, z);
    points.push_back({x, z});
  }
  Result out;
  out["points"] = std::move(points);
  out["d0"] = num::ceil_int(max_d) + 2;
  out["l0"] = num::ceil_int(std::fabs(min_z)) + 3;
  out["warnings"] = warnings_json(warnings);
  return out;
}

Result circles_from_dxf(std::string_view dxf) {
  Result circles = Result::array();
  std::size_t bad = 0;
  for (const auto& e : read_entities(dxf)) {
    if (e.type != "CIRCLE") continue;
    const double x = e.number(10), y = e.number(20), r = e.number(40);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) {
      ++bad;
      continue;
    }
    circles.push_back({{"x", x}, {"y", y}, {"r", r}});
  }
  std::vector<std::string> warnings;
  if (bad) warnings.push_back(std::to_string(bad) + " Element(e) mit ungültigen Zahlen (NaN/inf) übersprungen.");
  Result out;
  out["circles"] = std::move(circles);
  out["warnings"] = warnings_json(warnings);
  return out;
}

}  // namespace werkkalk::dxf_read
