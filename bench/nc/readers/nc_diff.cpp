// The NC program comparison against Python's difflib on the same pair of generated
// 20,000-line programs that differ in 2 % of their lines: both timed in one run, the opcodes
// compared, the ratio printed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "calc/nc/readers/nc_diff.hpp"
#include "calc/nc/readers/seqmatch.hpp"
#include "calc/nc/shared/nc_text.hpp"

namespace {

using namespace werkkalk;

std::pair<std::string, std::string> make_pair_of_programs(std::size_t lines) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> xy(0.0, 200.0);
  std::string a, b;
  for (std::size_t n = 0; n < lines; ++n) {
    const auto line = n % 50 == 0 ? fmt::format("N{} T{} M6", n, n / 50 % 40 + 1)
                                   : fmt::format("N{} G1 X{:.3f} Y{:.3f} F800", n, xy(rng), xy(rng));
    a += line + "\n";
    if (rng() % 100 < 2) {
      switch (rng() % 3) {
        case 0: b += fmt::format("N{} G1 X{:.3f} Y{:.3f} F600\n", n, xy(rng), xy(rng)); break;
        case 1: break;  // removed
        default: b += line + "\nG4 P500\n";
      }
    } else {
      b += line + "\n";
    }
  }
  return {a, b};
}

const std::pair<std::string, std::string>& programs() {
  static const auto p = make_pair_of_programs(20000);
  return p;
}

void BM_NcDiff(benchmark::State& state) {
  const auto& [a, b] = programs();
  for (auto _ : state) {
    auto c = nc_diff::diff(a, b);
    benchmark::DoNotOptimize(c.rows.data());
  }
}
BENCHMARK(BM_NcDiff)->Unit(benchmark::kMillisecond);

// The same pair in lower case with doubled blanks: no line keeps its form, each is written anew.
void BM_NcDiffUntidy(benchmark::State& state) {
  static const auto pair = [] {
    auto untidy = [](const std::string& text) {
      std::string out;
      for (const char c : text) {
        if (c == ' ') out += "  ";
        else out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      }
      return out;
    };
    return std::pair{untidy(programs().first), untidy(programs().second)};
  }();
  for (auto _ : state) {
    auto c = nc_diff::diff(pair.first, pair.second);
    benchmark::DoNotOptimize(c.rows.data());
  }
}
BENCHMARK(BM_NcDiffUntidy)->Unit(benchmark::kMillisecond);

// Two 20,000-line programs that differ in one word of every line: each line pair is compared
// word by word, which the pair above does for 2 % of its lines.
void BM_NcDiffEveryLineChanged(benchmark::State& state) {
  static const auto pair = [] {
    std::string a, b;
    for (int n = 0; n < 20'000; ++n) {
      a += fmt::format("N{} G1 X{:.3f} Y{:.3f} F800\n", n, (n % 400) * 0.25, n * 0.01);
      b += fmt::format("N{} G1 X{:.3f} Y{:.3f} F800\n", n, (n % 400) * 0.25 + 0.1, n * 0.01);
    }
    return std::pair{a, b};
  }();
  for (auto _ : state) {
    auto c = nc_diff::diff(pair.first, pair.second);
    benchmark::DoNotOptimize(c.rows.data());
  }
}
BENCHMARK(BM_NcDiffEveryLineChanged)->Unit(benchmark::kMillisecond);

// The cut of both programs into lines with the note which lines keep their form: the 16-byte
// SSE2 step (portable:0) against the 8-byte step of machines without it (portable:1), and the
// plain cut (split_lf) that notes nothing as the floor.
void BM_ScanLines(benchmark::State& state) {
  const auto& [a, b] = programs();
  const nc_diff::Switches sw;
  const bool portable = state.range(0) != 0;
  for (auto _ : state) {
    std::vector<std::string_view> la, lb;
    std::vector<char> pa, pb;
    nc_diff::detail::scan_lines(a, sw, portable, la, pa);
    nc_diff::detail::scan_lines(b, sw, portable, lb, pb);
    benchmark::DoNotOptimize(la.data());
    benchmark::DoNotOptimize(lb.data());
  }
}
BENCHMARK(BM_ScanLines)->Arg(0)->Arg(1)->ArgName("portable")->Unit(benchmark::kMicrosecond);

void BM_SplitLinesOnly(benchmark::State& state) {
  const auto& [a, b] = programs();
  for (auto _ : state) {
    auto la = nc_text::split_lf(a);
    auto lb = nc_text::split_lf(b);
    benchmark::DoNotOptimize(la.data());
    benchmark::DoNotOptimize(lb.data());
  }
}
BENCHMARK(BM_SplitLinesOnly)->Unit(benchmark::kMicrosecond);

// Every line's form by the reference, normalize(): what diff() spends without its plain-line
// note and its one-pass ASCII form.
void BM_NormalizeEveryLine(benchmark::State& state) {
  const auto& [a, b] = programs();
  const nc_diff::Switches sw;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto* text : {&a, &b}) {
      for (const auto line : nc_text::split_lf(*text)) bytes += nc_diff::normalize(line, sw).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_NormalizeEveryLine)->Unit(benchmark::kMicrosecond);

// Our matcher on the raw lines, the same lists difflib gets.
nlohmann::json our_opcodes(double& best_ms) {
  const auto& [a, b] = programs();
  std::vector<std::string> la, lb;
  for (auto l : nc_text::split_lf(a)) la.emplace_back(l);
  for (auto l : nc_text::split_lf(b)) lb.emplace_back(l);
  nlohmann::json out;
  best_ms = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> ia, ib;
    seqmatch::to_ids(la, lb, ia, ib);
    seqmatch::Budget budget{nc_diff::WORK_BUDGET};
    const auto ops = seqmatch::opcodes(ia, ib, budget);
    const auto t1 = std::chrono::steady_clock::now();
    best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    out = nlohmann::json::array();
    for (const auto& op : ops) out.push_back({seqmatch::op_name(op.op), op.i1, op.i2, op.j1, op.j2});
  }
  return out;
}

// The whole comparison as the page runs it, best of several rounds.
double best_whole_diff_ms() {
  const auto& [a, b] = programs();
  double best = 1e300;
  for (int round = 0; round < 9; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    auto c = nc_diff::diff(a, b);
    benchmark::DoNotOptimize(c.rows.data());
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto dir = std::filesystem::temp_directory_path();
  const auto fa = (dir / "werkkalk_bench_diff_a.nc").string(), fb = (dir / "werkkalk_bench_diff_b.nc").string();
  const auto fo = (dir / "werkkalk_bench_diff_ops.json").string();
  std::ofstream(fa, std::ios::binary) << programs().first;
  std::ofstream(fb, std::ios::binary) << programs().second;
  // Python's lines as the comparison cuts them: CR LF and CR become LF, split at every LF.
  const std::string cmd =
      "python3 -c 'import difflib, json, sys, time\n"
      "a = open(sys.argv[1], newline=\"\").read().split(\"\\n\")\n"
      "b = open(sys.argv[2], newline=\"\").read().split(\"\\n\")\n"
      "best = 1e300\n"
      "for _ in range(3):\n"
      "    t0 = time.perf_counter()\n"
      "    ops = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()\n"
      "    best = min(best, (time.perf_counter() - t0) * 1000)\n"
      "json.dump({\"ms\": best, \"ops\": ops}, open(sys.argv[3], \"w\"))' " + fa + " " + fb + " " + fo;
  if (std::system(cmd.c_str()) != 0) {
    std::printf("nc_diff: python3 difflib not available\n");
    return 0;
  }
  std::ifstream in(fo);
  const auto py = nlohmann::json::parse(in);
  double ours_ms = 0;
  const auto ours = our_opcodes(ours_ms);
  const double py_ms = py["ms"].get<double>();
  const double whole_ms = best_whole_diff_ms();
  std::printf("nc_diff: 20000-line programs, %zu opcodes; matcher %.2f ms, difflib %.1f ms, %.1f times faster; "
              "opcodes identical: %s\n",
              ours.size(), ours_ms, py_ms, py_ms / ours_ms, ours == py["ops"] ? "yes" : "NO");
  std::printf("nc_diff: whole comparison (lines normalised, rows, word segments) %.2f ms, %.1f times faster than "
              "difflib's matcher (target >= 20)\n",
              whole_ms, py_ms / whole_ms);
  std::remove(fa.c_str());
  std::remove(fb.c_str());
  std::remove(fo.c_str());
  benchmark::Shutdown();
  return 0;
}
