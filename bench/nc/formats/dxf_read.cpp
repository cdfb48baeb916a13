// Reading a generated 5 MB drawing of lines, arcs and bulged polylines, shuffled so that the
// chaining has to search: prints entities per second and the share of time spent chaining.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "calc/nc/formats/dxf_read.hpp"

namespace {

// Holds the drawing text and the number of entities in it. Each piece of the drawing adds one
// entity if it is a polyline and two otherwise.
struct Drawing {
  std::string text;
  std::size_t entities = 0;
};

// Builds pieces until at least target_bytes of text exist, so the result can run over by up to one
// piece. Piece i runs from pt(i) to pt(i+2), and the next piece starts where it ends, so in
// generation order the pieces form one open path. The order is then shuffled.
Drawing generate(std::size_t target_bytes) {
  std::vector<std::string> entities;
  std::size_t bytes = 0;
  // Points step 2 along x and follow a sine wave around y = 20. For example, pt(0) = (0, 20) and
  // pt(1) ≈ (2, 21.81).
  const auto pt = [](int i) { return std::pair<double, double>{i * 2.0, 20 + 5 * std::sin(i * 0.37)}; };
  char buf[512];
  for (int i = 0; bytes < target_bytes; i += 2) {
    const auto [x0, y0] = pt(i);
    const auto [x1, y1] = pt(i + 1);
    const auto [x2, y2] = pt(i + 2);
    int n;
    // (i/2) % 3 rotates the pieces through three kinds: two lines, an arc plus a line, and one
    // bulged polyline.
    switch ((i / 2) % 3) {
      case 0:
        n = std::snprintf(buf, sizeof buf,
                          "0\nLINE\n8\n0\n10\n%.6f\n20\n%.6f\n11\n%.6f\n21\n%.6f\n0\nLINE\n8\n0\n10\n%.6f\n20\n%.6f\n11\n%.6f\n21\n%.6f\n",
                          x0, y0, x1, y1, x1, y1, x2, y2);
        break;
      case 1: {
        // A half circle over the chord, then a line.
        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, r = std::hypot(x1 - x0, y1 - y0) / 2;
        // a1 points from the centre to pt(i). a0, at 180 degrees further on, points to pt(i+1),
        // the other end of the diameter. The arc runs from group 50 to group 51.
        const double a1 = std::atan2(y0 - cy, x0 - cx) * 180 / M_PI, a0 = a1 + 180;
        n = std::snprintf(buf, sizeof buf,
                          "0\nARC\n8\n0\n10\n%.6f\n20\n%.6f\n40\n%.6f\n50\n%.6f\n51\n%.6f\n0\nLINE\n8\n0\n10\n%.6f\n20\n%.6f\n11\n%.6f\n21\n%.6f\n",
                          cx, cy, r, a0, a1, x1, y1, x2, y2);
        break;
      }
      default:
        // Three vertices (group 90) on an open polyline (flags 0). Group 42 bulges the segment
        // after its vertex: +0.3, then −0.2.
        n = std::snprintf(buf, sizeof buf,
                          "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n0\n10\n%.6f\n20\n%.6f\n42\n0.3\n10\n%.6f\n20\n%.6f\n42\n-0.2\n10\n%.6f\n20\n%.6f\n",
                          x0, y0, x1, y1, x2, y2);
    }
    entities.emplace_back(buf, static_cast<std::size_t>(n));
    bytes += static_cast<std::size_t>(n);
  }
  std::mt19937 rng(42);
  // begin() + 1 keeps the first piece first. The fixed seed gives the same order on every run.
  std::shuffle(entities.begin() + 1, entities.end(), rng);
  Drawing d;
  d.text = "0\nSECTION\n2\nENTITIES\n";
  for (const auto& e : entities) {
    d.text += e;
    // This matches the count kept in Drawing.
    d.entities += e.find("LWPOLYLINE") != std::string::npos ? 1 : 2;
  }
  d.text += "0\nENDSEC\n0\nEOF\n";
  return d;
}

void BM_DxfReadAndChain(benchmark::State& state) {
  // The drawing is built once for all iterations.
  static const Drawing d = generate(5 * 1024 * 1024);
  double read_s = 0, chain_s = 0;
  for (auto _ : state) {
    std::vector<std::string> warnings;
    const auto t0 = std::chrono::steady_clock::now();
    const auto paths = werkkalk::dxf_read::entity_paths(d.text, warnings);
    const auto t1 = std::chrono::steady_clock::now();
    auto chain = werkkalk::dxf_read::chain_paths(paths, warnings);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(chain);
    read_s += std::chrono::duration<double>(t1 - t0).count();
    chain_s += std::chrono::duration<double>(t2 - t1).count();
    // The generated path is continuous, so any unattached piece means the reader or the chainer
    // went wrong.
    if (chain.unattached != 0) state.SkipWithError("drawing did not chain");
  }
  state.counters["bytes"] = static_cast<double>(d.text.size());
  state.counters["entities"] = static_cast<double>(d.entities);
  state.counters["entities_per_s"] =
      benchmark::Counter(static_cast<double>(d.entities) * state.iterations() / (read_s + chain_s));
  state.counters["chain_share"] = chain_s / (read_s + chain_s);
}
BENCHMARK(BM_DxfReadAndChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
