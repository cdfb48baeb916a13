// The page picture every page asks for, looked up in the shipped static folder, which holds none
// for most pages: five names asked of the file system. A per-thread listing of the folder, kept
// while its modification time stayed the same, measured no faster here, as it still looked at the
// folder once per name.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "site/page_schema.hpp"

using namespace werkkalk;

namespace {

void BM_HeroMiss(benchmark::State& state) {
  const auto dir = std::filesystem::path(WERKKALK_BENCH_SOURCE_ROOT) / "app/static";
  for (auto _ : state) benchmark::DoNotOptimize(page_schema::get("/fraesen", dir));
}
BENCHMARK(BM_HeroMiss);

}  // namespace
