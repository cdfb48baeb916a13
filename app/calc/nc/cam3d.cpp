#include "calc/nc/cam3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "calc/common/errors.hpp"
#include "calc/common/numbers.hpp"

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

struct Offset {
  std::int64_t di, dj;
  double drop;
};

// The footprint of the cutter on the grid, refused before it is listed when it cannot fit.
std::vector<Offset> footprint(const Heightmap& hm, const Cutter& cutter) {
  const double r = cutter.radius;
  const double rc_d = std::ceil(r / hm.step);
  const double grid = static_cast<double>(hm.nx) * static_cast<double>(hm.ny);
  // Each footprint holds more than (rc − 1)² offsets; past that bound there is no need to count.
  if (!(grid * (rc_d - 1) * (rc_d - 1) <= _MAX_DILATION_OPS)) throw ValueError(kTooFine);
  const auto rc = static_cast<std::int64_t>(rc_d);
  std::vector<Offset> out;
  for (std::int64_t di = -rc; di <= rc; ++di)
    for (std::int64_t dj = -rc; dj <= rc; ++dj) {
      const double rho = hm.step * std::sqrt(static_cast<double>(di * di + dj * dj));
      if (rho <= r + 1e-9) out.push_back({di, dj, cutter.drop(rho)});
    }
  if (grid * static_cast<double>(out.size()) > _MAX_DILATION_OPS) throw ValueError(kTooFine);
  return out;
}

double r3(double x) { return num::round_to(x, 3); }

// Zig-zag rows over a height grid, each row thinned to the points where its direction changes.
// The X and Y words of the grid lines are rounded once for all the levels cut on it; the Z
// word of grid point p (relative to the top, three decimals) comes from `z_word(p)`.
class Raster {
 public:
  explicit Raster(const Heightmap& hm) : hm_(hm) {
    for (std::int64_t ix = 0; ix < hm.nx; ++ix) xs_.push_back(r3(hm.x0 + static_cast<double>(ix) * hm.step - hm.cx));
    for (std::int64_t iy = 0; iy < hm.ny; ++iy) ys_.push_back(r3(hm.y0 + static_cast<double>(iy) * hm.step - hm.cy));
  }

  template <class ZWord>
  std::vector<Point3> rows(const ZWord& z_word, std::size_t& budget) const {
    const Heightmap& hm = hm_;
    std::vector<Point3> out;
    std::vector<Point3> row;
    const auto keep = [&](const Point3& p) {
      if (budget == 0) throw ValueError(std::string(postproc::PROGRAM_TOO_LONG));
      --budget;
      out.push_back(p);
    };
    for (std::int64_t iy = 0; iy < hm.ny; ++iy) {
      row.clear();
      const double y = ys_[static_cast<std::size_t>(iy)];
      for (std::int64_t k = 0; k < hm.nx; ++k) {
        const std::int64_t ix = iy % 2 == 0 ? k : hm.nx - 1 - k;
        row.push_back({xs_[static_cast<std::size_t>(ix)], y, z_word(static_cast<std::size_t>(ix * hm.ny + iy))});
      }
      // A point stays when the cross product of (it − last kept) and (next − it) is longer than
      // 0.001. Within a row y is constant, so only the product's y part can differ from zero.
      std::size_t last = 0;
      keep(row.front());
      for (std::size_t k = 1; k + 1 < row.size(); ++k) {
        const Point3& a = row[last];
        const Point3& b = row[k];
        const Point3& c = row[k + 1];
        if (std::fabs((b.z - a.z) * (c.x - b.x) - (b.x - a.x) * (c.z - b.z)) > 0.001) {
          keep(b);
          last = k;
        }
      }
      keep(row.back());
    }
    return out;
  }

 private:
  const Heightmap& hm_;
  std::vector<double> xs_, ys_;
};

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

double Cutter::drop(double rho) const {
  if (!ball) return 0.0;
  return radius - std::sqrt(std::max(radius * radius - rho * rho, 0.0));
}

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

Heightmap::Heightmap(const std::vector<Triangle>& tris, double step_mm) {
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
}

std::vector<double> Heightmap::tool_map(double tool_d, bool ball) const {
  require_tool(tool_d);
  const auto offsets = footprint(*this, Cutter{tool_d / 2, ball});
  // The centre offset reaches every point: it starts the maximum, so no pass fills the grid
  // with −inf first.
  const auto centre = std::find_if(offsets.begin(), offsets.end(), [](const Offset& o) { return o.di == 0 && o.dj == 0; });
  std::vector<double> out;
  out.reserve(z.size());
  for (const double h : z) out.push_back(h - centre->drop);
  // Offset by offset over the whole grid: the inner loop runs along contiguous memory.
  for (const auto& o : offsets) {
    if (o.di == 0 && o.dj == 0) continue;
    const std::int64_t ix0 = std::max<std::int64_t>(0, -o.di), ix1 = std::min(nx, nx - o.di);
    const std::int64_t iy0 = std::max<std::int64_t>(0, -o.dj), iy1 = std::min(ny, ny - o.dj);
    for (std::int64_t ix = ix0; ix < ix1; ++ix) {
      double* dst = out.data() + ix * ny;
      const double* src = z.data() + (ix + o.di) * ny + o.dj;
      for (std::int64_t iy = iy0; iy < iy1; ++iy) dst[iy] = std::max(dst[iy], src[iy] - o.drop);
    }
  }
  return out;
}

std::vector<MillPath3dOp> rough_paths(const Heightmap& hm, double tool_d, double ap, double allowance, double s,
                                      double f) {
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
  auto words = hm.tool_map(tool_d, false);
  for (double& w : words) w = r3(w + allowance - hm.z_max);
  const Raster raster(hm);
  const auto n = static_cast<std::int64_t>(levels);
  std::size_t budget = postproc::MAX_PROGRAM_LINES;
  std::vector<MillPath3dOp> out;
  for (std::int64_t k = 1; k <= n; ++k) {
    const double level = hm.z_max - depth * static_cast<double>(k) / static_cast<double>(n);
    const double level_word = r3(level - hm.z_max);
    // Of two words equal to zero, −0 stands only when both raw values were below zero.
    const auto z_word = [&](std::size_t p) {
      const double w = words[p];
      return w > level_word || (w == level_word && !std::signbit(w)) ? w : level_word;
    };
    out.push_back(record("SCHRUPPEN EBENE " + num::fmt_int(k) + "/" + num::fmt_int(n) + " Z" +
                             num::fmt_signed_fixed(level - hm.z_max, 2),
                         "SCHAFTFRAESER D" + num::fmt_g(tool_d), s, f, raster.rows(z_word, budget)));
  }
  return out;
}

MillPath3dOp finish_path(const Heightmap& hm, double tool_d, double s, double f) {
  require_tool(tool_d);
  require_finite_feeds(s, f);
  std::size_t budget = postproc::MAX_PROGRAM_LINES;
  const auto tip = hm.tool_map(tool_d, true);
  return record("SCHLICHTEN PARALLELBAHNEN", "KUGELFRAESER D" + num::fmt_g(tool_d), s, f,
                Raster(hm).rows([&](std::size_t p) { return r3(tip[p] - hm.z_max); }, budget));
}

}  // namespace werkkalk::cam3d
