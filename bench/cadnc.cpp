// The CAD writer on large compensated drawings, as the page sends them: a regular polygon of
// radius 100 with 1,000 and 20,000 sides milled outside with Ø10 (G42), and a 100 mm square drawn
// in 10,000 pieces milled inside (G41). Each program is replayed and checked before it is handed
// out, so these measure the compensation replay and the lead search on many pieces.
// bench/cadnc_vs_old.sh runs the same file against an older build and prints the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "calc/nc/cadnc.hpp"

namespace {

using namespace werkkalk;

Result job_of(Result contour, const char* comp) {
  Result j = Result::parse(R"({"params": {"tool_dia": 10, "depth": 5}})");
  j["params"]["comp"] = comp;
  j["contour"] = std::move(contour);
  return j;
}

Result line(double x1, double y1, double x2, double y2) {
  return {{"type", "line"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}};
}

// Counter-clockwise: G42 mills it from outside.
Result polygon(int sides) {
  Result c = Result::array();
  for (int i = 0; i < sides; ++i) {
    const double a = 2 * std::numbers::pi * i / sides, b = 2 * std::numbers::pi * (i + 1) / sides;
    c.push_back(line(100 * std::cos(a), 100 * std::sin(a), 100 * std::cos(b), 100 * std::sin(b)));
  }
  return job_of(c, "right");
}

// Counter-clockwise, each side in `pieces` lines: G41 mills it from inside.
Result square_in_pieces(int pieces) {
  const double corners[][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  Result c = Result::array();
  for (int k = 0; k < 4; ++k) {
    const auto& from = corners[k];
    const auto& to = corners[(k + 1) % 4];
    for (int i = 0; i < pieces; ++i) {
      const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
      c.push_back(line(from[0] + t0 * (to[0] - from[0]), from[1] + t0 * (to[1] - from[1]),
                       from[0] + t1 * (to[0] - from[0]), from[1] + t1 * (to[1] - from[1])));
    }
  }
  return job_of(c, "left");
}

void run(benchmark::State& state, const Result& job) {
  for (auto _ : state) {
    std::string program = cadnc::generate(job);
    benchmark::DoNotOptimize(program.data());
  }
}

void BM_CadncPolygon1000(benchmark::State& state) {
  static const Result job = polygon(1000);
  run(state, job);
}
BENCHMARK(BM_CadncPolygon1000)->Unit(benchmark::kMillisecond);

void BM_CadncPolygon20000(benchmark::State& state) {
  static const Result job = polygon(20000);
  run(state, job);
}
BENCHMARK(BM_CadncPolygon20000)->Unit(benchmark::kMillisecond);

void BM_CadncSquareIn10000Pieces(benchmark::State& state) {
  static const Result job = square_in_pieces(2500);
  run(state, job);
}
BENCHMARK(BM_CadncSquareIn10000Pieces)->Unit(benchmark::kMillisecond);

}  // namespace
