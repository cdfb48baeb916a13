#include "calc/nc/writers/cam3d.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/workers.hpp"

namespace werkkalk::cam3d {

namespace {

using postproc::MillPath3dOp;
using postproc::Point3;

void require_tool(double d) {
  if (!(d > 0) || !std::isfinite(d)) throw ValueError("Werkzeug-Ø muss > 0 sein");
}

void require_triangles(const std::vector<Triangle>& tris) {
  if (tris.empty()) throw ValueError("Keine Dreiecke im STL gefunden (binär oder ASCII).");
}

struct Bounds {
  double x0, x1, y0, y1, z0, z1;
};

Bounds bounds_of(const std::vector<Triangle>& tris) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{inf, -inf, inf, -inf, inf, -inf};
  for (const auto& t : tris)
    for (const auto& v : t) {
      b.x0 = std::min(b.x0, v.x), b.x1 = std::max(b.x1, v.x);
      b.y0 = std::min(b.y0, v.y), b.y1 = std::max(b.y1, v.y);
      b.z0 = std::min(b.z0, v.z), b.z1 = std::max(b.z1, v.z);
    }
  return b;
}

// Grid points along one axis, as a double so that a huge span is compared before converting.
double axis_points(double span, double step) { return std::max(2.0, std::ceil(span / step) + 1); }

const char* const kTooFine =
    "Modell zu fein für dieses Werkzeug (Raster × Footprint zu groß) — größere Rasterweite oder kleineres Modell "
    "wählen.";

// The cutter's footprint on the grid (offsets within its radius), refused when the grid times
// the footprint passes the dilation limit; counted, not listed.
void check_footprint(const Heightmap& hm, double r) {
  const double rc_d = std::ceil(r / hm.step);
  const double grid = static_cast<double>(hm.nx) * static_cast<double>(hm.ny);
  // Each footprint holds more than (rc − 1)² offsets; past that bound there is no need to count.
  if (!(grid * (rc_d - 1) * (rc_d - 1) <= _MAX_DILATION_OPS)) throw ValueError(kTooFine);
  const auto rc = static_cast<std::int64_t>(rc_d);
  double offsets = 0;
  for (std::int64_t di = -rc; di <= rc; ++di)
    for (std::int64_t dj = -rc; dj <= rc; ++dj)
      if (hm.step * std::sqrt(static_cast<double>(di * di + dj * dj)) <= r + 1e-9) ++offsets;
  if (grid * offsets > _MAX_DILATION_OPS) throw ValueError(kTooFine);
}

const char* const kTooComplex =
    "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
    "Rasterweite wählen.";

double r3(double x) { return num::round_to(x, 3); }

// The contacts or the drops of one tool's paths, shared by the rows computed in parallel.
class WorkBudget {
 public:
  explicit WorkBudget(std::int64_t limit) : limit_(limit) {}
  void charge(std::int64_t& work) {
    if (used_.fetch_add(work) + work > limit_) throw ValueError(kTooComplex);
    work = 0;
  }

 private:
  std::int64_t limit_;
  std::atomic<std::int64_t> used_{0};
};

// One exact tip height along a move: a row runs along x, a step-over along y.
struct Sample {
  double s = 0;       // x in a row, y in a step-over (model coordinates)
  double z = 0;       // exact tip height there (model coordinates)
  bool point = false; // a point of the path; the others are checks between points
  double s_word = 0;  // rounded path words of a point: s − centre, tip + lift − top
  double z_word = 0;
};

constexpr int kMaxInserted = 64;   // extra points between two grid points
constexpr double kMinGap = 0.002;  // mm: closer than this a height step is climbed, not split
constexpr double kBend = 0.002;     // mm: a second difference of the checks that calls for more

// Checks between u and v (exclusive) where the heights bend sharply: halved while the middle
// height departs from the straight course by more than kBend, down to kMinGap.
template <class Height>
void densify(const Sample& u, const Sample& v, const Height& height, std::vector<Sample>& out) {
  if ((v.s - u.s) / 2 <= kMinGap) return;
  const double s = (u.s + v.s) / 2;
  const Sample m{s, height(s)};
  const bool bent = std::abs(v.z - 2 * m.z + u.z) > kBend;
  if (bent) densify(u, m, height, out);
  out.push_back(m);
  if (bent) densify(m, v, height, out);
}

// Checks strictly between the path points a and b (a.s < b.s) at sub-steps, more where the
// heights bend sharply (a wall, an edge or a peak under the rim), and the points a straight
// move from a to b needs so that it stays within DROP_TOLERANCE of every check: the deepest
// check under the move becomes a point (at a position its 3-decimal word can hold) and both
// halves are checked again. A step in the heights narrowed down to kMinGap is climbed before it.
// Parts of a move of this length checked at even sub-steps: 2 to 8.
int sub_steps(double len) { return static_cast<int>(std::clamp(std::ceil(len / DROP_SUB_STEP), 2.0, 8.0)); }

template <class Height, class Snap>
void refine(const Sample& a, const Sample& b, const Height& height, const Snap& snap, std::vector<Sample>& out,
            int& inserted) {
  const double len = b.s - a.s;
  if (!(len > 0)) return;
  const int n = sub_steps(len);
  std::array<Sample, 9> even;  // a, the sub-steps, b
  even[0] = a;
  for (int j = 1; j < n; ++j) {
    const double s = a.s + len * j / n;
    even[static_cast<std::size_t>(j)] = {s, height(s)};
  }
  even[static_cast<std::size_t>(n)] = b;
  std::array<bool, 8> sharp{};
  for (int j = 1; j < n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    if (std::abs(even[k + 1].z - 2 * even[k].z + even[k - 1].z) > kBend) sharp[k - 1] = sharp[k] = true;
  }
  std::vector<Sample> checks;
  for (int j = 0; j < n; ++j) {
    const auto k = static_cast<std::size_t>(j);
    if (sharp[k]) densify(even[k], even[k + 1], height, checks);
    if (j + 1 < n) checks.push_back(even[k + 1]);
  }

  double worst = DROP_TOLERANCE, top = std::max(a.z, b.z);
  const Sample* deepest = nullptr;
  for (const Sample& c : checks) {
    const double dip = c.z - (a.z + (b.z - a.z) * (c.s - a.s) / len);
    if (dip > worst) worst = dip, deepest = &c;
    top = std::max(top, c.z);
  }
  if (!deepest) {
    out.insert(out.end(), checks.begin(), checks.end());
    return;
  }
  Sample m{snap(deepest->s), 0, true};
  if (len <= kMinGap || inserted >= kMaxInserted || !(m.s > a.s && m.s < b.s)) {
    if (top > a.z) out.push_back({a.s, top, true});
    out.insert(out.end(), checks.begin(), checks.end());
    if (top > b.z) out.push_back({b.s, top, true});
    inserted += 2;
    return;
  }
  m.z = height(m.s);
  ++inserted;
  refine(a, m, height, snap, out, inserted);
  out.push_back(m);
  refine(m, b, height, snap, out, inserted);
}

// Exact tip heights of one cutter over the raster: each row's grid points with the checks and
// extra points between them (ascending x), and each step-over from a row's end to the next
// row's start (ascending y, without its two ends).
struct ExactRows {
  std::vector<std::vector<Sample>> rows;
  std::vector<std::vector<Sample>> stepovers;
};

double grid_x(const Heightmap& hm, std::int64_t ix) { return hm.x0 + static_cast<double>(ix) * hm.step; }
double grid_y(const Heightmap& hm, std::int64_t iy) { return hm.y0 + static_cast<double>(iy) * hm.step; }
// Rows run with ix ascending on even rows and descending on odd ones.
std::int64_t row_end_ix(const Heightmap& hm, std::int64_t iy) { return iy % 2 == 0 ? hm.nx - 1 : 0; }

template <class Cutter>
ExactRows exact_rows(const Heightmap& hm, const Cutter& cutter, double lift, std::int64_t max_drops) {
  check_footprint(hm, cutter.radius);
  // Each grid point is dropped on with the even checks of the move to it, cheap drops or not:
  // a model spanning kilometres gets a step of metres and seven checks on every move.
  if (static_cast<double>(hm.nx) * static_cast<double>(hm.ny) * sub_steps(hm.step) > MAX_DROP_SAMPLES)
    throw ValueError(kTooComplex);
  const auto ny = static_cast<std::size_t>(hm.ny);
  ExactRows out;
  out.rows.resize(ny);
  out.stepovers.resize(ny);
  WorkBudget budget(MAX_DROP_WORK), drop_budget(max_drops);
  const auto words = [&](std::vector<Sample>& samples, double centre) {
    for (Sample& p : samples)
      if (p.point) p.s_word = r3(p.s - centre), p.z_word = r3(p.z + lift - hm.z_max);
  };
  // Heights are taken where the program's 3-decimal words put the cutter.
  const auto snap_x = [&](double x) { return r3(x - hm.cx) + hm.cx; };
  const auto snap_y = [&](double y) { return r3(y - hm.cy) + hm.cy; };
  workers::parallel_for(ny, [&](std::size_t row) {
    const auto iy = static_cast<std::int64_t>(row);
    dropcutter::Probe probe;
    std::int64_t drops = 0;
    const auto charge = [&] {
      budget.charge(probe.work);
      drop_budget.charge(drops);
    };
    // One move may take many drops where its heights bend again and again: they are charged as
    // they come, not only once the move is done.
    const auto count_drop = [&] {
      if (++drops >= 4096) charge();
    };
    const double y = snap_y(grid_y(hm, iy));
    const auto along_x = [&](double x) {
      count_drop();
      return hm.surface().drop(cutter, x, y, probe);
    };
    std::vector<Sample>& samples = out.rows[row];
    const auto node = [&](std::int64_t ix) {
      const double x = snap_x(grid_x(hm, ix));
      return Sample{x, along_x(x), true};
    };
    Sample prev = node(0);
    samples.push_back(prev);
    for (std::int64_t ix = 1; ix < hm.nx; ++ix) {
      const Sample next = node(ix);
      int inserted = 0;
      refine(prev, next, along_x, snap_x, samples, inserted);
      samples.push_back(next);
      prev = next;
      charge();
    }
    words(samples, hm.cx);
    if (iy + 1 < hm.ny) {
      const double x = samples[iy % 2 == 0 ? samples.size() - 1 : 0].s;
      const auto along_y = [&](double yy) {
        count_drop();
        return hm.surface().drop(cutter, x, yy, probe);
      };
      const double y1 = snap_y(grid_y(hm, iy + 1));
      const Sample end = samples[iy % 2 == 0 ? samples.size() - 1 : 0];
      int inserted = 0;
      refine(Sample{y, end.z, true}, Sample{y1, along_y(y1), true}, along_y, snap_y, out.stepovers[row], inserted);
      words(out.stepovers[row], hm.cy);
      charge();
    }
  });
  return out;
}

// Zig-zag rows over the exact heights, each row thinned to the points where its direction
// changes, as long as the thinned move stays within DROP_TOLERANCE of every sample it passes.
// `z_word(sample)` gives a point's Z word, `lowest(sample)` the lowest the path may pass there
// (relative to the top, before the tolerance).
template <class ZWord, class Lowest>
std::vector<Point3> raster(const Heightmap& hm, const ExactRows& exact, const ZWord& z_word, const Lowest& lowest,
                           std::size_t& budget) {
  std::vector<Point3> out;
  const auto keep = [&](const Point3& p) {
    if (budget == 0) throw ValueError(std::string(postproc::PROGRAM_TOO_LONG));
    --budget;
    out.push_back(p);
  };
  std::vector<std::size_t> points;
  for (std::int64_t iy = 0; iy < hm.ny; ++iy) {
    const auto& row = exact.rows[static_cast<std::size_t>(iy)];
    const bool forward = iy % 2 == 0;
    const double dir = forward ? 1.0 : -1.0;
    const double y_word = r3(grid_y(hm, iy) - hm.cy);
    const std::size_t n = row.size();
    const auto sample = [&](std::size_t k) -> const Sample& { return row[forward ? k : n - 1 - k]; };
    const auto point = [&](std::size_t k) { return Point3{sample(k).s_word, y_word, z_word(sample(k))}; };
    points.clear();
    for (std::size_t k = 0; k < n; ++k)
      if (sample(k).point) points.push_back(k);

    // A point stays when the cross product of (it − last kept) and (next − it) is longer than
    // 0.001 (within a row y is constant, so only its y part can differ from zero), or when the
    // move from the last kept point to the next would pass too far below a sample. The lowest
    // slope from the last kept point that clears every sample seen so far is carried along.
    std::size_t last = points.front(), seen = last + 1;
    Point3 a = point(last);
    double min_slope = -std::numeric_limits<double>::infinity();
    keep(a);
    for (std::size_t q = 1; q + 1 < points.size(); ++q) {
      const std::size_t bk = points[q], ck = points[q + 1];
      const Point3 b = point(bk), c = point(ck);
      bool thin = std::fabs((b.z - a.z) * (c.x - b.x) - (b.x - a.x) * (c.z - b.z)) <= 0.001;
      const double base = sample(last).s;
      const double span = (sample(ck).s - base) * dir;
      if (thin && span > 1e-9) {
        for (; seen <= ck; ++seen) {
          const double ds = (sample(seen).s - base) * dir;
          if (ds > 1e-9) min_slope = std::max(min_slope, (lowest(sample(seen)) - DROP_TOLERANCE - a.z) / ds);
        }
        thin = (c.z - a.z) / span >= min_slope;
      } else {
        thin = false;
      }
      if (!thin) {
        keep(b);
        a = b, last = bk, seen = bk + 1;
        min_slope = -std::numeric_limits<double>::infinity();
      }
    }
    keep(point(points.back()));
    if (iy + 1 < hm.ny) {
      const double x_word = r3(grid_x(hm, row_end_ix(hm, iy)) - hm.cx);
      for (const Sample& p : exact.stepovers[static_cast<std::size_t>(iy)])
        if (p.point) keep({x_word, p.s_word, z_word(p)});
    }
  }
  return out;
}

MillPath3dOp record(std::string label, std::string tool, double s, double f, std::vector<Point3> points) {
  MillPath3dOp op;
  op.label = std::move(label);
  op.tool = std::move(tool);
  op.s = s;
  op.f = f;
  op.f_plunge = num::round_to(f / 3, 1);
  op.safe_z = 5.0;
  op.points = std::move(points);
  return op;
}

void require_finite_feeds(double s, double f) {
  if (!std::isfinite(s) || !std::isfinite(f)) throw ValueError("Drehzahl und Vorschub müssen endliche Zahlen sein.");
}

}  // namespace

double auto_step(const std::vector<Triangle>& tris, double tool_d, std::optional<double> wanted) {
  require_tool(tool_d);
  require_triangles(tris);
  const Bounds b = bounds_of(tris);
  const double span = std::max(b.x1 - b.x0, b.y1 - b.y0);
  const double r = tool_d / 2;
  double step = wanted && *wanted > 0 && std::isfinite(*wanted) ? *wanted : tool_d / 8;
  step = std::max(step, _MIN_STEP);
  // Grows by 1.5 each round, so even a span of 1e38 mm ends within a few hundred rounds.
  while (true) {
    const double work = std::pow(span / step + 1, 2) * (std::numbers::pi * std::pow(r / step, 2) + 1);
    const double rounded = num::round_to(step, 3);
    const bool grid_fits =
        axis_points(b.x1 - b.x0, rounded) * axis_points(b.y1 - b.y0, rounded) <= static_cast<double>(MAX_GRID_POINTS);
    if ((work <= _MAX_DILATION_OPS && grid_fits) || step > span / 4) return rounded;
    step *= 1.5;
  }
}

Heightmap::Heightmap(std::vector<Triangle> tris, double step_mm) {
  require_triangles(tris);
  if (!(step_mm > 0) || !std::isfinite(step_mm)) throw ValueError("Rasterweite muss > 0 sein.");
  const Bounds b = bounds_of(tris);
  x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1, z_min = b.z0, z_max = b.z1;
  step = step_mm;
  const double gx = axis_points(x1 - x0, step), gy = axis_points(y1 - y0, step);
  if (!(gx * gy <= static_cast<double>(MAX_GRID_POINTS)))
    throw ValueError("Raster " + num::fmt_g(gx) + "×" + num::fmt_g(gy) + " Punkte ist zu groß (Limit " +
                     num::fmt_int(MAX_GRID_POINTS) + ") — größere Rasterweite wählen.");
  nx = static_cast<std::int64_t>(gx);
  ny = static_cast<std::int64_t>(gy);
  cx = (x0 + x1) / 2;
  cy = (y0 + y1) / 2;
  z.assign(static_cast<std::size_t>(nx * ny), z_min);

  // Each triangle fills the grid points under it, row by row over its own cross-section, so
  // memory stays that of the grid; the exact inside test decides every candidate point.
  std::int64_t work = 0;
  const auto index_floor = [&](double v, double origin, std::int64_t n) {
    return std::clamp<double>(std::floor((v - origin) / step), 0, static_cast<double>(n - 1));
  };
  const auto index_ceil = [&](double v, double origin, std::int64_t n) {
    return std::clamp<double>(std::ceil((v - origin) / step), 0, static_cast<double>(n - 1));
  };
  for (const auto& t : tris) {
    const Vertex &A = t[0], &B = t[1], &C = t[2];
    const double d = (B.y - C.y) * (A.x - C.x) + (C.x - B.x) * (A.y - C.y);
    if (!(std::abs(d) >= 1e-12)) continue;  // no area in XY: vertical faces
    const double ty0 = std::min({A.y, B.y, C.y}), ty1 = std::max({A.y, B.y, C.y});
    const auto iy_lo = static_cast<std::int64_t>(index_floor(ty0, y0, ny));
    const auto iy_hi = static_cast<std::int64_t>(index_ceil(ty1, y0, ny));
    for (std::int64_t iy = iy_lo; iy <= iy_hi; ++iy) {
      const double py = y0 + static_cast<double>(iy) * step;
      const double yc = std::clamp(py, ty0, ty1);
      double xa = std::numeric_limits<double>::infinity(), xb = -xa;
      for (int e = 0; e < 3; ++e) {
        const Vertex& P = t[e];
        const Vertex& Q = t[(e + 1) % 3];
        if (yc < std::min(P.y, Q.y) || yc > std::max(P.y, Q.y)) continue;
        if (P.y == Q.y) {
          xa = std::min({xa, P.x, Q.x}), xb = std::max({xb, P.x, Q.x});
        } else {
          const double x = P.x + (yc - P.y) / (Q.y - P.y) * (Q.x - P.x);
          xa = std::min(xa, x), xb = std::max(xb, x);
        }
      }
      if (!(xa <= xb)) continue;
      const auto ix_lo = static_cast<std::int64_t>(std::max(0.0, index_floor(xa, x0, nx) - 1));
      const auto ix_hi = static_cast<std::int64_t>(std::min(static_cast<double>(nx - 1), index_ceil(xb, x0, nx) + 1));
      work += 1 + (ix_hi - ix_lo + 1);
      if (work > MAX_FILL_WORK)
        throw ValueError(
            "STL zu aufwendig für dieses Raster (zu viele überlappende Flächen) — Modell vereinfachen oder größere "
            "Rasterweite wählen.");
      for (std::int64_t ix = ix_lo; ix <= ix_hi; ++ix) {
        const double px = x0 + static_cast<double>(ix) * step;
        const double l1 = ((B.y - C.y) * (px - C.x) + (C.x - B.x) * (py - C.y)) / d;
        const double l2 = ((C.y - A.y) * (px - C.x) + (A.x - C.x) * (py - C.y)) / d;
        const double l3 = 1 - l1 - l2;
        if (l1 >= -1e-9 && l2 >= -1e-9 && l3 >= -1e-9) {
          const double h = l1 * A.z + l2 * B.z + l3 * C.z;
          double& cell = z[static_cast<std::size_t>(ix * ny + iy)];
          if (h > cell) cell = h;
        }
      }
    }
  }
  surface_ = std::make_shared<const dropcutter::Surface>(std::move(tris), z_min);
}

std::vector<double> Heightmap::tool_map(double tool_d, bool ball) const {
  require_tool(tool_d);
  check_footprint(*this, tool_d / 2);
  std::vector<double> out(z.size());
  WorkBudget budget(MAX_DROP_WORK);
  const auto fill = [&](const auto& cutter) {
    workers::parallel_for(static_cast<std::size_t>(nx), [&](std::size_t col) {
      const auto ix = static_cast<std::int64_t>(col);
      dropcutter::Probe probe;
      for (std::int64_t iy = 0; iy < ny; ++iy)
        out[static_cast<std::size_t>(ix * ny + iy)] = surface_->drop(cutter, grid_x(*this, ix), grid_y(*this, iy), probe);
      budget.charge(probe.work);
    });
  };
  if (ball) fill(dropcutter::BallNose{tool_d / 2});
  else fill(dropcutter::FlatEnd{tool_d / 2});
  return out;
}

std::vector<MillPath3dOp> rough_paths(const Heightmap& hm, double tool_d, double ap, double allowance, double s,
                                      double f, std::int64_t max_drops) {
  require_tool(tool_d);
  if (!(ap > 0) || !std::isfinite(ap)) throw ValueError("Zustellung je Ebene muss > 0 sein.");
  if (!(allowance >= 0) || !std::isfinite(allowance)) throw ValueError("Aufmaß darf nicht negativ sein.");
  require_finite_feeds(s, f);
  const double depth = hm.z_max - hm.z_min;
  const double levels = std::max(1.0, std::ceil(depth / ap - 1e-9));
  // Every row keeps its two end points, so a program of fewer points than 2 · ny per level is
  // out of reach: refused before any level is rastered.
  if (levels * 2 * static_cast<double>(hm.ny) > static_cast<double>(postproc::MAX_PROGRAM_LINES))
    throw ValueError(std::string(postproc::PROGRAM_TOO_LONG));
  // Each level walks the whole grid: the levels together stay within one request's work.
  if (levels * static_cast<double>(hm.nx) * static_cast<double>(hm.ny) > MAX_ROUGH_WORK)
    throw ValueError(
        "Zu viele Schruppebenen für dieses Raster (Ebenen × Rasterpunkte zu groß) — größere Zustellung oder "
        "Rasterweite wählen.");
  // The Z word of max(level, tip + allowance) is the larger of the two words: subtracting the
  // top and rounding are both monotone. So the model's words are rounded once, not per level.
  const ExactRows exact = exact_rows(hm, dropcutter::FlatEnd{tool_d / 2}, allowance, max_drops);
  const auto n = static_cast<std::int64_t>(levels);
  std::size_t budget = postproc::MAX_PROGRAM_LINES;
  std::vector<MillPath3dOp> out;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double level = hm.z_max - depth * static_cast<double>(k) / static_cast<double>(n);
    const double level_word = r3(level - hm.z_max);
    // Of two words equal to zero, −0 stands only when both raw values were below zero.
    const auto z_word = [&](const Sample& p) {
      const double w = p.z_word;
      return w > level_word || (w == level_word && !std::signbit(w)) ? w : level_word;
    };
    const auto lowest = [&](const Sample& p) { return std::max(level, p.z + allowance) - hm.z_max; };
    out.push_back(record("SCHRUPPEN EBENE " + num::fmt_int(k) + "/" + num::fmt_int(n) + " Z" +
                             num::fmt_signed_fixed(level - hm.z_max, 2),
                         "SCHAFTFRAESER D" + num::fmt_g(tool_d), s, f, raster(hm, exact, z_word, lowest, budget)));
  }
  return out;
}

MillPath3dOp finish_path(const Heightmap& hm, double tool_d, double s, double f, std::int64_t max_drops) {
  require_tool(tool_d);
  require_finite_feeds(s, f);
  std::size_t budget = postproc::MAX_PROGRAM_LINES;
  const ExactRows exact = exact_rows(hm, dropcutter::BallNose{tool_d / 2}, 0.0, max_drops);
  return record("SCHLICHTEN PARALLELBAHNEN", "KUGELFRAESER D" + num::fmt_g(tool_d), s, f,
                raster(hm, exact, [](const Sample& p) { return p.z_word; },
                       [&](const Sample& p) { return p.z - hm.z_max; }, budget));
}

}  // namespace werkkalk::cam3d
