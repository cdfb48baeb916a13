// Start-up cost of the translation table: the shipped data, and the same build with its own
// layers filled to the full size of the finished table (3,889 texts, 7 target languages,
// the 907-row English backfill), which must stay well under 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "i18n/table.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(WERKKALK_BENCH_SOURCE_ROOT) / "app" / "i18n" / "data";

// A copy of the shipped data whose largest own layers hold full-size synthetic rows.
fs::path full_size_copy() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("i18n_bench_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::copy(kShipped, d, fs::copy_options::recursive);
    const char* langs[] = {"en", "it", "fr", "es", "ru", "nl", "tr"};
    {
      std::ofstream f(d / "layers" / "39-full_app_translations.own.tsv", std::ios::trunc);
      f << "de\ten\tit\tfr\tes\tru\tnl\ttr\n";
      for (int i = 0; i < 3889; ++i) {
        f << "Schnittgeschwindigkeit vc für Längsdrehen, Zeile " << i;
        for (const char* l : langs) f << "\tCutting speed vc for longitudinal turning (" << l << "), row " << i;
        f << "\n";
      }
    }
    std::ofstream f(d / "layers" / "34-en_backfill_translations.own.tsv", std::ios::trunc);
    f << "de\ten\n";
    for (int i = 0; i < 907; ++i) f << "Schnittgeschwindigkeit vc für Längsdrehen, Zeile " << i << "\tBackfill " << i << "\n";
    return d;
  }();
  return dir;
}

void BM_LoadShipped(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(werkkalk::i18n::load_catalog(kShipped));
}
BENCHMARK(BM_LoadShipped)->Unit(benchmark::kMillisecond);

void BM_LoadFullSize(benchmark::State& state) {
  const fs::path dir = full_size_copy();
  std::size_t texts = 0;
  for (auto _ : state) {
    const auto cat = werkkalk::i18n::load_catalog(dir);
    texts = cat.translations().size();
    benchmark::DoNotOptimize(texts);
  }
  state.counters["texts"] = static_cast<double>(texts);
}
BENCHMARK(BM_LoadFullSize)->Unit(benchmark::kMillisecond);

void BM_LookupHit(benchmark::State& state) {
  const auto cat = werkkalk::i18n::load_catalog(kShipped);
  for (auto _ : state) benchmark::DoNotOptimize(cat.lookup("Werkstoff-Datenbank", "fr"));
}
BENCHMARK(BM_LookupHit);

void BM_PatternRuleMiss(benchmark::State& state) {
  // The slow path: a text with digits that no rule matches runs through all 17 rules.
  const auto cat = werkkalk::i18n::load_catalog(kShipped);
  for (auto _ : state) benchmark::DoNotOptimize(cat.pattern_lookup("Bohrtiefe 12,5 mm bei 3 Bohrungen", "en"));
}
BENCHMARK(BM_PatternRuleMiss);

}  // namespace
