// The G-code parser against the floor of merely reading and splitting the same text:
// a generated 1,000,000-line mill program, both measured in one run, ratio printed. The other
// whole-program readers of G-code words, the cycle-time estimate and the program check, are
// timed on the same program; the check also on a megabyte of faults.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include <sys/resource.h>

#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/gcode_parser.hpp"
#include "calc/nc/readers/gcode_plot.hpp"
#include "calc/nc/shared/nc_text.hpp"
#include "calc/nc/readers/nc_time.hpp"
#include "../../../tests/support/lint_program.hpp"
#include "nc_program.hpp"

namespace {

using namespace werkkalk;

std::string program_path() {
  static const std::string path = [] {
    const auto p = (std::filesystem::temp_directory_path() / "werkkalk_bench_gcode.nc").string();
    std::ofstream(p, std::ios::binary) << bench::make_program(1'000'000);
    return p;
  }();
  return path;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string out(std::filesystem::file_size(path), '\0');
  f.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

void BM_ReadAndSplit(benchmark::State& state) {
  const auto path = program_path();
  for (auto _ : state) {
    const auto text = read_all(path);
    auto lines = nc_text::split_lines(text);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const auto text = read_all(program_path());
  std::size_t segments = 0;
  for (auto _ : state) {
    const auto r = gcode_parser::parse(text);
    segments = r.segments.size();
    benchmark::DoNotOptimize(r.bbox);
  }
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Backplot(benchmark::State& state) {
  const auto r = gcode_parser::parse(read_all(program_path()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto s = gcode_plot::svg(r.segments, r.bbox);
    bytes = s.size();
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Backplot)->Unit(benchmark::kMillisecond);

void BM_Estimate(benchmark::State& state) {
  const auto text = read_all(program_path());
  for (auto _ : state) {
    const auto t = nc_time::estimate(text);
    benchmark::DoNotOptimize(t.total_min);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Estimate)->Unit(benchmark::kMillisecond);

// A lathe program: X a diameter, arcs in the ZX plane, feed per revolution at constant cutting
// speed, each feed path averaged over the diameters it runs through.
void BM_EstimateLathe(benchmark::State& state) {
  std::string text = "%\nO2000\nG18 G21 G40\nG50 S3000\nT0101\nG96 S200 M3\nG99\n";
  for (int n = 0; n < 100'000; ++n) {
    const double d = 20.0 + (n % 300) * 0.1;
    text += fmt::format("G0 X{:.3f} Z2.\nG1 Z-30. F0.2\nG2 X{:.3f} Z-40. R5.\n", d, d + 4);
  }
  text += "M30\n%\n";
  for (auto _ : state) {
    const auto t = nc_time::estimate(text);
    benchmark::DoNotOptimize(t.total_min);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EstimateLathe)->Unit(benchmark::kMillisecond);

void BM_Lint(benchmark::State& state) {
  const auto text = read_all(program_path());
  for (auto _ : state) {
    const auto d = gcode_lint::lint(text);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond);

// The simulator's check of a program just under its 1 MB limit with a fault on most lines: it
// answers 300 findings and the count of the rest (some 25,000).
void BM_LintManyFindings(benchmark::State& state) {
  const auto text = tdata::lint_program(990'000);
  std::size_t answered = 0;
  for (auto _ : state) {
    const auto d = gcode_lint::lint(text);
    answered = d.size();
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["answered"] = static_cast<double>(answered);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LintManyFindings)->Unit(benchmark::kMillisecond);

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The two sides alternate round by round, so a machine that gets busier halfway through
// slows both alike; the best round of each side counts.
std::pair<double, double> interleaved(int rounds) {
  double best_a = 1e300, best_b = 1e300;
  for (int i = 0; i < rounds; ++i) {
    double t0 = cpu_ms();
    {
      const auto text = read_all(program_path());
      auto lines = nc_text::split_lines(text);
      benchmark::DoNotOptimize(lines.data());
    }
    double t1 = cpu_ms();
    best_a = std::min(best_a, t1 - t0);
    const auto text = read_all(program_path());
    t0 = cpu_ms();
    {
      const auto r = gcode_parser::parse(text);
      benchmark::DoNotOptimize(r.bbox);
    }
    t1 = cpu_ms();
    best_b = std::min(best_b, t1 - t0);
  }
  return {best_a, best_b};
}

// FNV-1a over every field of every segment (doubles by their bits) and the box: equal digests,
// equal segments.
std::uint64_t segments_digest(const gcode_parser::ParseResult& r) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  for (const auto& s : r.segments) {
    mix(&s.kind, sizeof s.kind);
    mix(&s.line, sizeof s.line);
    for (double v : {s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.cx, s.cy, s.iw, s.kw, s.rw}) mix(&v, sizeof v);
  }
  mix(r.bbox.data(), sizeof r.bbox);
  return h;
}

// A fixed piece of work without memory traffic or system calls, timed right after the parse:
// how fast the machine ran this process just then. Like the parser it keeps several
// instructions in flight per cycle (four independent streams), so it slows down as much when
// another thread shares the physical core, as happens on a virtual machine whose cores are
// hyperthreads of the host. Where its time varies as much as the parse's, the machine varied,
// not the reader.
double probe_ms() {
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t s[4] = {88172645463325252ull, 3, 5, 7}, sum = 0;
  for (int i = 0; i < 10'000'000; ++i) {
    for (auto& x : s) x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    sum += s[0] + s[1] + s[2] + s[3];
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// For bench/nc/readers/gcode_vs_rs274.sh: `--program FILE` writes the generated program, `--parse FILE`
// reads FILE and prints the milliseconds one parse of it takes (wall clock), the number and
// digest of its segments, and what the process got from the system meanwhile: CPU time in
// user and kernel mode, minor page faults, the times it was put off a core, and the probe's time.
int script_mode(char** argv) {
  const std::string_view mode = argv[1];
  if (mode == "--program") {
    std::ofstream(argv[2], std::ios::binary) << bench::make_program(1'000'000);
    return 0;
  }
  const auto text = read_all(argv[2]);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = gcode_parser::parse(text);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  getrusage(RUSAGE_SELF, &after);
  const auto cpu_ms = [](timeval a, timeval b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_usec - a.tv_usec) / 1e3;
  };
  const double probe = probe_ms();
  std::printf("%.1f %zu %016llx user %.1f sys %.1f faults %ld preempted %ld probe %.1f\n", ms, r.segments.size(),
              static_cast<unsigned long long>(segments_digest(r)), cpu_ms(before.ru_utime, after.ru_utime),
              cpu_ms(before.ru_stime, after.ru_stime), after.ru_minflt - before.ru_minflt,
              after.ru_nivcsw - before.ru_nivcsw, probe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string_view(argv[1]) == "--program" || std::string_view(argv[1]) == "--parse")) {
    return script_mode(argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto [a, b] = interleaved(9);
  const auto text = read_all(program_path());
  const auto r = gcode_parser::parse(text);
  const double per_segment =
      static_cast<double>(r.segments.capacity() * sizeof(gcode_parser::Segment)) / static_cast<double>(r.segments.size());
  const auto svg = gcode_plot::svg(r.segments, r.bbox);
  std::printf("gcode_parse: %zu bytes, %zu segments; best read+split %.1f ms, best parse %.1f ms, ratio b/a %.2f (target < 5)\n",
              text.size(), r.segments.size(), a, b, a > 0 ? b / a : 0.0);
  std::printf("gcode_parse: %.1f bytes per segment (sizeof %zu, target < 100); backplot %zu bytes\n", per_segment,
              sizeof(gcode_parser::Segment), svg.size());
  std::remove(program_path().c_str());
  benchmark::Shutdown();
  return 0;
}
