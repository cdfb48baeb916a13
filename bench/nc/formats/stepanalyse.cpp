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

#include "calc/nc/formats/stepanalyse.hpp"
#include "step_part.hpp"

namespace {

// Counts the bytes held through the replaced operator new and the highest count reached.
std::atomic<std::size_t> live{0}, peak{0};

// A zero-size request still gets a distinct pointer. Bytes are counted by usable size, which is
// the same figure uncounted subtracts. When the weak compare-exchange fails, it reloads seen, so
// peak only ever rises, to at least now.
void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live += malloc_usable_size(p);
  for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  live -= malloc_usable_size(p);
  std::free(p);
}

const std::string& text() {
  static const std::string t = bench::part_file(werkkalk::stepanalyse::MAX_CHARS);
  return t;
}

void BM_StepScan30MB(benchmark::State& state) {
  const std::string& t = text();
  std::size_t faces = 0;
  // Resetting peak to the current count means peak − before measures only what the scan adds on
  // top of the text already held.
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
  // The rate form multiplies the value by the number of iterations and divides by the elapsed
  // time.
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(t.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["heap_peak_MB"] = static_cast<double>(peak - before) / 1e6;
  // ru_maxrss is in kilobytes on Linux, so dividing by 1e3 gives megabytes.
  state.counters["rss_peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1e3;
}
BENCHMARK(BM_StepScan30MB)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// Replacing the global operators routes every allocation in the process, including those made by
// libraries, through the counters.
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
// The sized forms ignore the size and subtract the usable size, exactly as the unsized forms do.
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
