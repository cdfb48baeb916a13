// STEP scan of a generated part file just under the 30,000,000-character limit: throughput and
// memory. `heap_peak_MB` is the most heap the scan held at once on top of the text;
// `rss_peak_MB` is the process's peak resident size, text included.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "calc/nc/stepanalyse.hpp"

namespace {

// Bytes currently held through the replaced operator new, counted as malloc_usable_size so the
// free path subtracts exactly what the allocation added; peak is the highest value live has
// reached. Both are atomic because any thread in the process may allocate.
std::atomic<std::size_t> live{0}, peak{0};

// A zero-byte request still asks malloc for one byte, so operator new returns a distinct pointer.
// A malloc failure becomes std::bad_alloc, as operator new must report it.
void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live += malloc_usable_size(p);
  // Raises peak only while now is larger. On a failed exchange compare_exchange_weak reloads seen,
  // so if a racing thread has already stored a larger value, the condition ends the loop.
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  // Subtracts the same usable size that counted added, so live returns to its value from before
  // the allocation.
  live -= malloc_usable_size(p);
  std::free(p);
}

// A part of repeating blocks: points, placements, loops and faces on every surface kind.
std::string part_file(std::size_t limit) {
  std::string s =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Benchmark'),'2;1');\nFILE_NAME('teil.stp','2024-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n";
  s.reserve(limit);
  const std::string tail = "ENDSEC;\nEND-ISO-10303-21;\n";
  static const char* surfaces[] = {
      "CYLINDRICAL_SURFACE('',#{p},{r:.6f})",       "PLANE('',#{p})",
      "CONICAL_SURFACE('',#{p},{r:.3f},0.785398163397448)", "TOROIDAL_SURFACE('',#{p},20.,{r:.4E})",
      "B_SPLINE_SURFACE_WITH_KNOTS('',3,3,((#{a},#{b},#{a},#{b}),(#{a},#{b},#{a},#{b})),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)",
      "PLANE('',#{p})",
  };
  std::string block;
  for (long id = 1, k = 0;; id += 8, ++k) {
    const double x = (k % 997) * 0.125, y = (k % 541) * -0.25, z = (k % 89) * 1.5;
    const double r = 1 + (k % 40) * 0.25;
    block = fmt::format("#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n", id, x, y, z);
    block += fmt::format("#{}=CARTESIAN_POINT('',({:.4E},{:.4E},{:.4E}));\n", id + 1, y, z, x);
    block += fmt::format("#{}=DIRECTION('',(0.,0.,1.));\n#{}=AXIS2_PLACEMENT_3D('',#{},#{},$);\n", id + 2, id + 3, id, id + 2);
    block += fmt::format("#{}=VERTEX_POINT('',#{});\n#{}=FACE_OUTER_BOUND('',#{},.T.);\n", id + 4, id, id + 5, id + 4);
    block += fmt::format("#{}=ADVANCED_FACE('',(#{}),#{},{});\n#{}=", id + 6, id + 5, id + 7, k % 3 ? ".F." : ".T.", id + 7);
    // fmt::runtime is needed because the format is picked from the table at run time. The named
    // arguments p, r, a and b cover every entry, and an entry that does not use one ignores it. k
    // % 6 cycles through the six entries, so plane surfaces come up twice per cycle.
    block += fmt::format(fmt::runtime(surfaces[k % 6]), fmt::arg("p", id + 3), fmt::arg("r", r), fmt::arg("a", id),
                         fmt::arg("b", id + 1));
    block += ";\n";
    // Stops before a block that would push text plus tail over the limit, so the finished text,
    // tail included, is never longer than limit.
    if (s.size() + block.size() + tail.size() > limit) break;
    s += block;
  }
  s += tail;
  return s;
}

const std::string& text() {
  // Function-static, so the text is built once on the first call and its generation is never
  // inside a timed loop.
  static const std::string t = part_file(werkkalk::stepanalyse::MAX_CHARS);
  return t;
}

void BM_StepScan30MB(benchmark::State& state) {
  const std::string& t = text();
  std::size_t faces = 0;
  // The text already exists here and is included in before, so heap_peak_MB counts only what the
  // scans allocate on top of it.
  peak = live.load();
  const std::size_t before = live;
  for (auto _ : state) {
    const auto r = werkkalk::stepanalyse::analyse(t);
    faces = r["face_count"].get<std::size_t>();
    benchmark::DoNotOptimize(r);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.counters["text_MB"] = static_cast<double>(t.size()) / 1e6;
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(t.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["heap_peak_MB"] = static_cast<double>(peak - before) / 1e6;
  // ru_maxrss is reported in kilobytes on Linux, so dividing by 1e3 gives megabytes.
  state.counters["rss_peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1e3;
}
BENCHMARK(BM_StepScan30MB)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// Replacing the global operators sends every allocation in the process through counted and
// uncounted, library allocations included. The sized forms ignore the size and use the usable size
// instead.
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
