// The G-code parser against the floor of merely reading and splitting the same text:
// a generated 1,000,000-line mill program, both measured in one run, ratio printed.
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

#include "calc/nc/gcode_parser.hpp"
#include "calc/nc/gcode_plot.hpp"
#include "calc/nc/nc_text.hpp"

namespace {

using namespace werkkalk;

// Writes a deterministic mill program of roughly `lines` lines: the fixed seed 17 makes every run
// produce the same text, so timings compare across runs.
std::string make_program(std::size_t lines) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> xy(0.0, 200.0);
  // The feed in the first block lets LinuxCNC's rs274 read the same program (bench/gcode_vs_rs274.sh).
  std::string out = "%\nO1000 (BENCH)\nG90 G17 G21 G94 F800\n";
  out.reserve(lines * 26);
  // The three-line header is already counted, so numbering starts at 3.
  std::size_t n = 3;
  int tool = 1;
  double x = 0, y = 0;
  while (n < lines) {
    // Every 500th line starts a tool change that writes two lines; tool numbers cycle 1 to 99 (99
    // becomes 1) and the comment's diameter is tool % 20 + 2.
    const std::size_t k = n % 500;
    if (k == 0) {
      out += fmt::format("N{} T{} M6 (FRAESER D{})\nG0 Z50\n", n, tool, tool % 20 + 2);
      tool = tool % 99 + 1;
      n += 2;
      continue;
    }
    // Checked before the modulo-10 cases, so k = 97 writes this comment instead of a G3.
    if (k % 97 == 0) {
      out += "(SCHRUPPEN EBENE)\n";
    } else if (k % 10 == 0) {
      x = xy(rng), y = xy(rng);
      out += fmt::format("G0 X{:.3f} Y{:.3f}\n", x, y);
    } else if (k % 10 == 3) {
      // A 10 mm arc along X with its centre at I5 J0, halfway along; x then advances so the next
      // move starts at the arc's end.
      out += fmt::format("G2 X{:.3f} Y{:.3f} I5. J0 F800\n", x + 10, y);
      x += 10;
    } else if (k % 10 == 7) {
      out += fmt::format("G3 X{:.3f} Y{:.3f} R7.5\n", x, y + 10);
      y += 10;
    } else {
      x = xy(rng), y = xy(rng);
      // Depth is (k % 7) * 0.5, e.g. k = 5 gives Z-2.50, while k = 14 gives Z-0.00.
      out += fmt::format("G1 X{:.3f} Y{:.3f} Z-{:.2f}\n", x, y, (k % 7) * 0.5);
    }
    ++n;
  }
  out += "M30\n%\n";
  return out;
}

std::string program_path() {
  // The lambda runs only on the first call, so every benchmark and the interleaved ratio share one
  // file; main deletes it at the end.
  static const std::string path = [] {
    const auto p = (std::filesystem::temp_directory_path() / "werkkalk_bench_gcode.nc").string();
    std::ofstream(p, std::ios::binary) << make_program(1'000'000);
    return p;
  }();
  return path;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Sizing the string to the file first lets one read fill it without regrowth.
  std::string out(std::filesystem::file_size(path), '\0');
  f.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

void BM_ReadAndSplit(benchmark::State& state) {
  const auto path = program_path();
  // The read sits inside the loop, so this floor counts file reading as well as splitting.
  for (auto _ : state) {
    const auto text = read_all(path);
    auto lines = nc_text::split_lines(text);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  // Read once outside the loop, so only parsing is timed.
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

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // Converts process CPU time to milliseconds, e.g. 1 s and 500,000,000 ns give 1500 ms.
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The two sides alternate round by round, so a machine that gets busier halfway through
// slows both alike; the best round of each side counts.
std::pair<double, double> interleaved(int rounds) {
  // Starting at 1e300 makes the first round's time the best so far.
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
    // This text is read before t0, so side b times parsing alone while side a includes the read.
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

// For bench/gcode_vs_rs274.sh: `--program FILE` writes the generated program, `--parse FILE`
// reads FILE and prints the milliseconds one parse of it takes (wall clock).
int script_mode(char** argv) {
  const std::string_view mode = argv[1];
  if (mode == "--program") {
    std::ofstream(argv[2], std::ios::binary) << make_program(1'000'000);
    return 0;
  }
  // main calls this only when argc is 3, so argv[2] exists; any mode other than --program parses.
  const auto text = read_all(argv[2]);
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = gcode_parser::parse(text);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Prints the milliseconds, then the segment count, separated by a space.
  std::printf("%.1f %zu\n", ms, r.segments.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string_view(argv[1]) == "--program" || std::string_view(argv[1]) == "--parse")) {
    return script_mode(argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Runs after the registered benchmarks, whose first call to program_path has already written the
  // file.
  const auto [a, b] = interleaved(9);
  const auto text = read_all(program_path());
  const auto r = gcode_parser::parse(text);
  const double per_segment =
      static_cast<double>(r.segments.capacity() * sizeof(gcode_parser::Segment)) / static_cast<double>(r.segments.size());
  const auto svg = gcode_plot::svg(r.segments, r.bbox);
  // The ratio falls back to 0 when the read+split time is zero.
  std::printf("gcode_parse: %zu bytes, %zu segments; best read+split %.1f ms, best parse %.1f ms, ratio b/a %.2f (target < 5)\n",
              text.size(), r.segments.size(), a, b, a > 0 ? b / a : 0.0);
  std::printf("gcode_parse: %.1f bytes per segment (sizeof %zu, target < 100); backplot %zu bytes\n", per_segment,
              sizeof(gcode_parser::Segment), svg.size());
  // program_path returns the cached path here, so this removes the file written earlier without
  // writing it again.
  std::remove(program_path().c_str());
  benchmark::Shutdown();
  return 0;
}
