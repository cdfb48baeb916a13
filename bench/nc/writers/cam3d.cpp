// The whole 3D-milling job on a generated 200,000-triangle STL (a smooth terrain about 100 mm
// across, grid 201 × 201 at 0.5 mm): read, sample, rough with a 6 mm end mill, finish with a
// 6 mm ball, post as Fanuc; on one thread and on all cores. Prints triangles per second for
// reading (binary and ASCII), grid points per second for sampling and for the paths, the program
// lines and the peak resident memory of the process.
// BM_Fraes3dAgainstReference checks the job's paths against a brute-force drop-cutter of its own
// (bisection on the distance to each triangle for the ball, the highest point of triangle ∩ disc
// for the flat end), at every path point and every 0.05 mm along every move.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calc/common/workers.hpp"
#include "calc/nc/writers/cam3d.hpp"
#include "calc/nc/writers/postproc.hpp"
#include "server.hpp"

namespace {

namespace c3 = werkkalk::cam3d;

// 317 × 317 vertices give 2 · 316² = 199,712 triangles over 100 × 100 mm.
std::vector<c3::Triangle> terrain() {
  constexpr int n = 317;
  const auto vertex = [](int i, int j) {
    const double x = i * 100.0 / (n - 1), y = j * 100.0 / (n - 1);
    // Stored as floats, as a binary file holds them.
    return c3::Vertex{static_cast<float>(x), static_cast<float>(y),
                      static_cast<float>(12 + 6 * std::sin(x / 9.0) * std::cos(y / 13.0) + 0.03 * x)};
  };
  std::vector<c3::Triangle> out;
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      out.push_back({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)});
      out.push_back({vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
    }
  return out;
}

void put(std::string& s, const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); }

std::string binary_stl() {
  const auto tris = terrain();
  const auto count = static_cast<std::uint32_t>(tris.size());
  std::string s(80, ' ');
  put(s, &count, 4);
  const float normal[3] = {0, 0, 1};
  const std::uint16_t attr = 0;
  for (const auto& t : tris) {
    put(s, normal, 12);
    for (const auto& v : t) {
      const float xyz[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
      put(s, xyz, 12);
    }
    put(s, &attr, 2);
  }
  return s;
}

// The same model as a CAD system writes it in ASCII (%e numbers, indented facets).
std::string ascii_stl() {
  std::string s = "solid terrain\n";
  char line[128];
  for (const auto& t : terrain()) {
    s += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
    for (const auto& v : t) {
      std::snprintf(line, sizeof line, "      vertex %e %e %e\n", v.x, v.y, v.z);
      s += line;
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid terrain\n";
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

constexpr double kStep = 0.5, kTool = 6.0, kAllowance = 0.3;

struct JobResult {
  std::vector<werkkalk::postproc::MillPath3dOp> rough;
  werkkalk::postproc::MillPath3dOp finish;
  double cx = 0, cy = 0, z_max = 0, z_min = 0;
  std::size_t lines = 0;
};

JobResult run_job(const std::string& stl) {
  JobResult r;
  {
    // As the page: the map and its triangles go before the program is written.
    auto tris = c3::read_stl(stl);
    const double step = c3::auto_step(tris, kTool, kStep);
    const c3::Heightmap hm(std::move(tris), step);
    r.rough = c3::rough_paths(hm, kTool, 2.0, kAllowance, 7000, 1200);
    r.finish = c3::finish_path(hm, kTool, 9000, 1500);
    r.cx = hm.cx, r.cy = hm.cy, r.z_max = hm.z_max, r.z_min = hm.z_min;
  }
  werkkalk::postproc::MillJob job;
  for (const auto& op : r.rough) job.ops.emplace_back(op);
  job.ops.emplace_back(r.finish);
  const std::string code = werkkalk::postproc::render_mill("fanuc", job);
  r.lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n')) + 1;
  return r;
}

// Argument: threads (0 = all cores).
void BM_Fraes3dJob(benchmark::State& state) {
  static const std::string stl = binary_stl();
  werkkalk::workers::set_thread_limit(static_cast<unsigned>(state.range(0)));
  double read_s = 0, grid_s = 0, paths_s = 0, post_s = 0;
  std::size_t tris_n = 0, points = 0, lines = 0, levels = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    auto tris = c3::read_stl(stl);
    read_s += seconds_since(t);
    tris_n = tris.size();
    t = std::chrono::steady_clock::now();
    const double step = c3::auto_step(tris, kTool, kStep);
    const c3::Heightmap hm(std::move(tris), step);
    grid_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    werkkalk::postproc::MillJob job;
    for (auto& op : c3::rough_paths(hm, kTool, 2.0, kAllowance, 7000, 1200)) job.ops.emplace_back(std::move(op));
    levels = job.ops.size();
    job.ops.emplace_back(c3::finish_path(hm, kTool, 9000, 1500));
    paths_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    const std::string code = werkkalk::postproc::render_mill("fanuc", job);
    post_s += seconds_since(t);
    points = static_cast<std::size_t>(hm.nx * hm.ny);
    lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n')) + 1;
    benchmark::DoNotOptimize(code.data());
  }
  werkkalk::workers::set_thread_limit(0);
  const double it = static_cast<double>(state.iterations());
  state.counters["threads"] = state.range(0) == 0 ? werkkalk::workers::thread_count() : static_cast<double>(state.range(0));
  state.counters["triangles"] = static_cast<double>(tris_n);
  state.counters["read_tris_per_s"] = static_cast<double>(tris_n) * it / read_s;
  state.counters["grid_points"] = static_cast<double>(points);
  state.counters["sample_points_per_s"] = static_cast<double>(points) * it / grid_s;
  // Two exact tool maps (flat and ball) with their checks between grid points, and the rows of
  // every roughing level and the finishing.
  state.counters["paths_ms"] = paths_s / it * 1e3;
  state.counters["rough_levels"] = static_cast<double>(levels);
  state.counters["post_ms"] = post_s / it * 1e3;
  state.counters["program_lines"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_Fraes3dJob)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fraes3dJob)->Arg(0)->MinTime(2.0)->Unit(benchmark::kMillisecond);

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n));
  return -1;
}

// The job's own peak memory, as the 3D page runs it on an upload already in memory: from the
// triangles read to the program text, on all cores, with the server's malloc settings. The process's peak is reset first
// (/proc/self/clear_refs), so earlier benchmarks do not count.
void BM_Fraes3dJobPeakMemory(benchmark::State& state) {
  werkkalk::server::setup_memory();  // the server's malloc settings
  static const std::string stl = binary_stl();
  werkkalk::workers::set_thread_limit(0);
  double peak_mb = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    lines = run_job(stl).lines;
    peak_mb = static_cast<double>(status_kb("VmHWM:") - before) / 1024.0;
  }
  state.counters["upload_mb"] = static_cast<double>(stl.size()) / 1e6;
  state.counters["job_peak_mb"] = peak_mb;  // target < 50
  state.counters["program_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Fraes3dJobPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each cutter's paths alone on one thread (the flat end's roughing levels, the ball's finishing),
// the figures set against OpenCAMLib's drop-cutter. OpenCAMLib is not installed here: its time
// for the same paths on one thread of this kind of machine was measured beside ours once (ball
// 211.6 s, flat 85.2 s) and is kept as a constant; x_opencamlib is that time over ours, goal_x
// the aim.
void BM_Fraes3dPathsOneThread(benchmark::State& state) {
  static const std::string stl = binary_stl();
  const bool ball = state.range(0) == 1;
  auto tris = c3::read_stl(stl);
  const double step = c3::auto_step(tris, kTool, kStep);
  const c3::Heightmap hm(std::move(tris), step);
  werkkalk::workers::set_thread_limit(1);
  std::size_t points = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (ball) {
      points = c3::finish_path(hm, kTool, 9000, 1500).points.size();
    } else {
      points = 0;
      for (const auto& level : c3::rough_paths(hm, kTool, 2.0, kAllowance, 7000, 1200)) points += level.points.size();
    }
    seconds += seconds_since(t0);
  }
  werkkalk::workers::set_thread_limit(0);
  const double ms = seconds / static_cast<double>(state.iterations()) * 1e3;
  state.SetLabel(ball ? "ball" : "flat");
  state.counters["path_points"] = static_cast<double>(points);
  state.counters["paths_ms"] = ms;
  state.counters["x_opencamlib"] = (ball ? 211.6e3 : 85.2e3) / ms;
  state.counters["goal_x"] = 100;
}
BENCHMARK(BM_Fraes3dPathsOneThread)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- the independent reference ----------------------------------------------------------------

struct P3 {
  double x, y, z;
};
P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 along(P3 a, P3 d, double t) { return {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t}; }

// Squared distance from p to the triangle abc (closest point by Voronoi regions).
double dist2_triangle(P3 p, P3 a, P3 b, P3 c) {
  const P3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const auto d2 = [&](P3 q) { return dot(sub(p, q), sub(p, q)); };
  const double d1 = dot(ab, ap), d2v = dot(ac, ap);
  if (d1 <= 0 && d2v <= 0) return d2(a);
  const P3 bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return d2(b);
  const double vc = d1 * d4 - d3 * d2v;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return d2(along(a, ab, d1 / (d1 - d3)));
  const P3 cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return d2(c);
  const double vb = d5 * d2v - d1 * d6;
  if (vb <= 0 && d2v >= 0 && d6 <= 0) return d2(along(a, ac, d2v / (d2v - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return d2(along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denom = 1 / (va + vb + vc);
  const double v = vb * denom, w = vc * denom;
  return d2({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

// Ball: the highest sphere centre on the axis whose distance to the triangle is the radius. The
// distance along the axis is convex, so its minimum splits the axis, and above it the distance
// only grows: bisection there.
double ball_contact(double px, double py, double r, const c3::Triangle& t) {
  const P3 a{t[0].x, t[0].y, t[0].z}, b{t[1].x, t[1].y, t[1].z}, c{t[2].x, t[2].y, t[2].z};
  const double zlo = std::min({a.z, b.z, c.z}) - r, zhi = std::max({a.z, b.z, c.z}) + r;
  const auto g = [&](double zc) { return dist2_triangle({px, py, zc}, a, b, c); };
  double lo = zlo, hi = zhi;
  for (int k = 0; k < 100 && hi - lo > 1e-10; ++k) {  // golden-section minimum
    const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
    if (g(m1) < g(m2)) hi = m2;
    else lo = m1;
  }
  double inside = (lo + hi) / 2;
  if (g(inside) >= r * r) return -std::numeric_limits<double>::infinity();
  double out = zhi;
  for (int k = 0; k < 100 && out - inside > 1e-11; ++k) {
    const double m = (inside + out) / 2;
    (g(m) < r * r ? inside : out) = m;
  }
  return inside - r;
}

// Flat end: the highest point of the triangle within the disc: a vertex in the disc, a crossing
// of an edge with the circle, the circle point uphill, or the centre when the triangle is level.
double flat_contact(double px, double py, double r, const c3::Triangle& t) {
  double best = -std::numeric_limits<double>::infinity();
  const auto inside_t = [&](double x, double y, double& z) {
    const auto &A = t[0], &B = t[1], &C = t[2];
    const double d = (B.y - C.y) * (A.x - C.x) + (C.x - B.x) * (A.y - C.y);
    if (std::abs(d) < 1e-14) return false;
    const double l1 = ((B.y - C.y) * (x - C.x) + (C.x - B.x) * (y - C.y)) / d;
    const double l2 = ((C.y - A.y) * (x - C.x) + (A.x - C.x) * (y - C.y)) / d;
    const double l3 = 1 - l1 - l2;
    if (l1 < -1e-12 || l2 < -1e-12 || l3 < -1e-12) return false;
    z = l1 * A.z + l2 * B.z + l3 * C.z;
    return true;
  };
  for (const auto& v : t)
    if ((v.x - px) * (v.x - px) + (v.y - py) * (v.y - py) <= r * r) best = std::max(best, v.z);
  for (int e = 0; e < 3; ++e) {
    const auto& p = t[e];
    const auto& q = t[(e + 1) % 3];
    const double dx = q.x - p.x, dy = q.y - p.y, fx = p.x - px, fy = p.y - py;
    const double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - r * r;
    const double disc = B * B - 4 * A * C;
    if (A < 1e-24 || disc < 0) continue;
    for (const double s : {(-B - std::sqrt(disc)) / (2 * A), (-B + std::sqrt(disc)) / (2 * A)})
      if (s >= 0 && s <= 1) best = std::max(best, p.z + (q.z - p.z) * s);
  }
  double z;
  if (inside_t(px, py, z)) best = std::max(best, z);
  // Uphill circle point, from the plane's normal.
  const auto &A = t[0], &B = t[1], &C = t[2];
  const P3 n{(B.y - A.y) * (C.z - A.z) - (B.z - A.z) * (C.y - A.y), (B.z - A.z) * (C.x - A.x) - (B.x - A.x) * (C.z - A.z),
             (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x)};
  if (std::abs(n.z) > 1e-14) {
    const double gx = -n.x / n.z, gy = -n.y / n.z, gl = std::hypot(gx, gy);
    if (gl > 0 && inside_t(px + r * gx / gl, py + r * gy / gl, z)) best = std::max(best, z);
  }
  return best;
}

// Brute force over the triangles near the axis (a plain bucket grid of 1 mm), taken in the order
// of the highest tip each could give (its top, lowered by the cutter's shape at its box).
class Reference {
 public:
  Reference(const std::vector<c3::Triangle>& tris, double floor) : tris_(tris), floor_(floor) {
    for (const auto& t : tris)
      for (const auto& v : t) x0_ = std::min(x0_, v.x), y0_ = std::min(y0_, v.y), x1_ = std::max(x1_, v.x), y1_ = std::max(y1_, v.y);
    nx_ = static_cast<int>((x1_ - x0_) / kCell) + 1, ny_ = static_cast<int>((y1_ - y0_) / kCell) + 1;
    cells_.resize(static_cast<std::size_t>(nx_ * ny_));
    for (std::uint32_t id = 0; id < tris.size(); ++id) {
      const auto& t = tris[id];
      const auto [ax, bx] = std::minmax({t[0].x, t[1].x, t[2].x});
      const auto [ay, by] = std::minmax({t[0].y, t[1].y, t[2].y});
      for (int i = cx(ax); i <= cx(bx); ++i)
        for (int j = cy(ay); j <= cy(by); ++j) cells_[static_cast<std::size_t>(i * ny_ + j)].push_back(id);
    }
  }

  double height(bool ball, double r, double px, double py) const {
    std::vector<std::pair<double, std::uint32_t>> cand;
    for (int i = cx(px - r); i <= cx(px + r); ++i)
      for (int j = cy(py - r); j <= cy(py + r); ++j)
        for (const auto id : cells_[static_cast<std::size_t>(i * ny_ + j)]) {
          const auto& t = tris_[id];
          const auto [ax, bx] = std::minmax({t[0].x, t[1].x, t[2].x});
          const auto [ay, by] = std::minmax({t[0].y, t[1].y, t[2].y});
          const double dx = std::max({ax - px, px - bx, 0.0}), dy = std::max({ay - py, py - by, 0.0});
          const double d2 = dx * dx + dy * dy;
          if (d2 > r * r) continue;
          const double drop = ball ? r - std::sqrt(r * r - d2) : 0.0;
          cand.emplace_back(std::max({t[0].z, t[1].z, t[2].z}) - drop, id);
        }
    std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    double best = floor_;
    for (const auto& [bound, id] : cand) {
      if (bound <= best) break;
      const auto& t = tris_[id];
      best = std::max(best, ball ? ball_contact(px, py, r, t) : flat_contact(px, py, r, t));
    }
    return best;
  }

 private:
  static constexpr double kCell = 1.0;
  int cx(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0_) / kCell)), 0, nx_ - 1); }
  int cy(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0_) / kCell)), 0, ny_ - 1); }
  const std::vector<c3::Triangle>& tris_;
  double floor_;
  double x0_ = 1e300, y0_ = 1e300, x1_ = -1e300, y1_ = -1e300;
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<std::uint32_t>> cells_;
};

template <class F>
void in_parallel(std::size_t n, const F& f) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < std::max(1u, std::thread::hardware_concurrency()); ++k)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < n;) f(i);
    });
  for (auto& t : pool) t.join();
}

struct Check {
  std::size_t points = 0, points_below = 0;      // path points more than 0.001 mm below the reference
  std::size_t samples = 0, samples_below = 0;    // samples along moves more than 0.01 mm below
  double worst_point = 0, worst_move = 0;        // deepest, mm (positive = below)
  double excess_sum = 0, excess_max = 0;         // path above the reference along the moves
};

// Every point and every 0.05 mm of every move of `path` against the reference height + lift.
Check check_path(const Reference& ref, const JobResult& job, const werkkalk::postproc::MillPath3dOp& path, bool ball,
                 double lift, double level) {
  const auto& pts = path.points;
  const auto exact = [&](double x, double y) {
    return std::max(level, ref.height(ball, kTool / 2, x + job.cx, y + job.cy) + lift - job.z_max);
  };
  std::vector<Check> per(pts.size());
  in_parallel(pts.size(), [&](std::size_t k) {
    Check& c = per[k];
    const auto& p = pts[k];
    const double below = exact(p.x, p.y) - p.z;
    c.points = 1;
    c.points_below = below > 0.001;
    c.worst_point = below;
    if (k + 1 == pts.size()) return;
    const auto& q = pts[k + 1];
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    const int n = std::max(1, static_cast<int>(std::ceil(len / 0.05)));
    for (int j = 1; j < n; ++j) {
      const double t = static_cast<double>(j) / n;
      const double z = p.z + (q.z - p.z) * t;
      const double e = exact(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t);
      ++c.samples;
      c.samples_below += e - z > 0.01;
      c.worst_move = std::max(c.worst_move, e - z);
      c.excess_sum += z - e;
      c.excess_max = std::max(c.excess_max, z - e);
    }
  });
  Check all;
  all.worst_point = -1e300;
  for (const auto& c : per) {
    all.points += c.points, all.points_below += c.points_below, all.samples += c.samples;
    all.samples_below += c.samples_below, all.excess_sum += c.excess_sum;
    all.worst_point = std::max(all.worst_point, c.worst_point), all.worst_move = std::max(all.worst_move, c.worst_move);
    all.excess_max = std::max(all.excess_max, c.excess_max);
  }
  return all;
}

void BM_Fraes3dAgainstReference(benchmark::State& state) {
  static const std::string stl = binary_stl();
  const auto tris = c3::read_stl(stl);
  JobResult job;
  for (auto _ : state) job = run_job(stl);
  const Reference ref(tris, job.z_min);
  const Check fin = check_path(ref, job, job.finish, true, 0, -1e300);
  state.counters["finish_points"] = static_cast<double>(fin.points);
  state.counters["finish_points_below_1um"] = static_cast<double>(fin.points_below);
  state.counters["finish_worst_point_below_mm"] = fin.worst_point;
  state.counters["finish_move_samples"] = static_cast<double>(fin.samples);
  state.counters["finish_move_dips_over_10um"] = static_cast<double>(fin.samples_below);
  state.counters["finish_worst_move_below_mm"] = fin.worst_move;
  state.counters["finish_mean_excess_mm"] = fin.excess_sum / static_cast<double>(fin.samples);
  state.counters["finish_max_excess_mm"] = fin.excess_max;
  Check rough;
  for (const auto& level : job.rough) {
    // The level's Z from its label is not needed: the path may not pass below max(level, …),
    // and the level itself is never below the model plus allowance where that is higher.
    const Check c = check_path(ref, job, level, false, kAllowance, -1e300);
    rough.points += c.points, rough.points_below += c.points_below, rough.samples_below += c.samples_below;
    rough.worst_point = std::max(rough.worst_point, c.worst_point), rough.worst_move = std::max(rough.worst_move, c.worst_move);
  }
  state.counters["rough_points"] = static_cast<double>(rough.points);
  state.counters["rough_points_below_allowance_1um"] = static_cast<double>(rough.points_below);
  state.counters["rough_move_dips_over_10um"] = static_cast<double>(rough.samples_below);
  state.counters["rough_worst_below_allowance_mm"] = std::max(rough.worst_point, rough.worst_move);
}
BENCHMARK(BM_Fraes3dAgainstReference)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadAsciiStl(benchmark::State& state) {
  static const std::string stl = ascii_stl();
  std::size_t tris = 0;
  for (auto _ : state) {
    const auto read = c3::read_stl(stl);
    tris = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["triangles"] = static_cast<double>(tris);
  state.counters["mb"] = static_cast<double>(stl.size()) / 1e6;
  state.counters["tris_per_s"] = benchmark::Counter(static_cast<double>(tris), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadAsciiStl)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
