// The whole 3D-milling job on a generated 200,000-triangle STL (a smooth terrain about 100 mm
// across): read, sample, rough with a 6 mm end mill, finish with a 6 mm ball, post as Fanuc.
// Prints triangles per second for reading (binary and ASCII), grid points per second for
// sampling and for the paths, the program lines and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calc/nc/cam3d.hpp"
#include "calc/nc/postproc.hpp"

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

void BM_Fraes3dJob(benchmark::State& state) {
  static const std::string stl = binary_stl();
  double read_s = 0, grid_s = 0, paths_s = 0, post_s = 0;
  std::size_t tris_n = 0, points = 0, lines = 0, levels = 0;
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
    levels = job.ops.size();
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
  state.counters["triangles"] = static_cast<double>(tris_n);
  state.counters["read_tris_per_s"] = static_cast<double>(tris_n) * it / read_s;
  state.counters["grid_points"] = static_cast<double>(points);
  state.counters["sample_points_per_s"] = static_cast<double>(points) * it / grid_s;
  // Two dilations (flat and ball) and the rows of every roughing level and the finishing.
  state.counters["path_points_per_s"] = static_cast<double>(points) * it / paths_s;
  state.counters["rough_levels"] = static_cast<double>(levels);
  state.counters["post_ms"] = post_s / it * 1e3;
  state.counters["program_lines"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_Fraes3dJob)->Unit(benchmark::kMillisecond)->MinTime(2.0);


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
