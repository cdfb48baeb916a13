// The whole 3D-milling job on a generated 200,000-triangle binary STL (a smooth terrain about
// 100 mm across): read, sample, rough with a 6 mm end mill, finish with a 6 mm ball, post as
// Fanuc. Prints triangles per second for reading, grid points per second for sampling and
// dilation, the program lines and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "calc/nc/cam3d.hpp"
#include "calc/nc/postproc.hpp"

namespace {

void put(std::string& s, const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); }

// 317 × 317 vertices give 2 · 316² = 199,712 triangles over 100 × 100 mm.
std::string terrain_stl() {
  constexpr int n = 317;
  const auto z = [](double x, double y) { return 12 + 6 * std::sin(x / 9.0) * std::cos(y / 13.0) + 0.03 * x; };
  const std::uint32_t count = 2 * (n - 1) * (n - 1);
  std::string s(80, ' ');
  put(s, &count, 4);
  const auto vertex = [&](int i, int j) {
    const float v[3] = {static_cast<float>(i * 100.0 / (n - 1)), static_cast<float>(j * 100.0 / (n - 1)),
                        static_cast<float>(z(i * 100.0 / (n - 1), j * 100.0 / (n - 1)))};
    put(s, v, 12);
  };
  const float normal[3] = {0, 0, 1};
  const std::uint16_t attr = 0;
  for (int i = 0; i + 1 < n; ++i)
    for (int j = 0; j + 1 < n; ++j) {
      put(s, normal, 12), vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), put(s, &attr, 2);
      put(s, normal, 12), vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1), put(s, &attr, 2);
    }
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Fraes3dJob(benchmark::State& state) {
  static const std::string stl = terrain_stl();
  namespace c3 = werkkalk::cam3d;
  double read_s = 0, grid_s = 0, paths_s = 0, post_s = 0;
  std::size_t tris_n = 0, points = 0, lines = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const auto tris = c3::read_stl(stl);
    read_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    const c3::Heightmap hm(tris, c3::auto_step(tris, 6.0));
    grid_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    werkkalk::postproc::MillJob job;
    for (auto& op : c3::rough_paths(hm, 6.0, 2.0, 0.3, 7000, 1200)) job.ops.emplace_back(std::move(op));
    job.ops.emplace_back(c3::finish_path(hm, 6.0, 9000, 1500));
    paths_s += seconds_since(t);
    t = std::chrono::steady_clock::now();
    const std::string code = werkkalk::postproc::render_mill("fanuc", job);
    post_s += seconds_since(t);
    tris_n = tris.size();
    points = static_cast<std::size_t>(hm.nx * hm.ny);
    lines = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n')) + 1;
    benchmark::DoNotOptimize(code.data());
  }
  const double it = static_cast<double>(state.iterations());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["triangles"] = static_cast<double>(tris_n);
  state.counters["read_tris_per_s"] = static_cast<double>(tris_n) * it / read_s;
  state.counters["grid_points"] = static_cast<double>(points);
  state.counters["sample_points_per_s"] = static_cast<double>(points) * it / grid_s;
  // Two dilations (flat and ball) and the roughing levels per grid point.
  state.counters["path_points_per_s"] = static_cast<double>(points) * it / paths_s;
  state.counters["post_s"] = post_s / it;
  state.counters["program_lines"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_Fraes3dJob)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
