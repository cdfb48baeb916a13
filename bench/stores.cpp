// Program library: a filtered list over 10,000 programs, and reading one program with 1,000 versions.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>

#include "calc/stores/programs_db.hpp"

using namespace werkkalk;

namespace {

// Holds a program database in a temporary folder with 10,000 programs under licence L1, plus one
// more program updated many times; versioned keeps that program's id.
struct Library {
  std::filesystem::path dir;
  std::unique_ptr<programs_db::ProgramsDb> db;
  std::int64_t versioned = 0;

  Library() {
    std::string pattern = (std::filesystem::temp_directory_path() / "werkkalk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    db = std::make_unique<programs_db::ProgramsDb>(dir);
    // Part numbers repeat every 500 programs, so each part number is shared by 20 programs.
    for (int i = 0; i < 10000; ++i) {
      db->create_program("L1", "bench",
                         {{"name", fmt::format("Welle {}", i)},
                          {"part_no", fmt::format("T-{}", i % 500)},
                          {"material", i % 3 == 0 ? "1.4301" : "C45"},
                          {"machine", "DMG CTX"},
                          {"code", fmt::format("O{:04}\nG0 X0 Z0\nM30\n", i)}});
    }
    // The program is created with code v1; the loop below then runs 999 updates, each with
    // different code.
    versioned = db->create_program("L1", "bench", {{"name", "Versioniert"}, {"code", "v1"}});
    for (int v = 2; v <= 1000; ++v) {
      db->update_program("L1", versioned,
                         {{"name", "Versioniert"}, {"code", fmt::format("G0 X{}\nM30\n", v)}, {"author", "b"}});
    }
  }
  ~Library() {
    // The database is released before its folder is removed.
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_ListProgramsFiltered(benchmark::State& state) {
  auto& lib = library();
  std::size_t found = 0;
  for (auto _ : state) {
    const auto rows = lib.db->list_programs("L1", "t-42", "");
    found = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  // Reports the row count from the last iteration.
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_ListProgramsFiltered)->Unit(benchmark::kMillisecond);

void BM_ReadProgramWithVersions(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto rec = lib.db->get_program("L1", lib.versioned);
    auto versions = lib.db->list_versions("L1", lib.versioned);
    // Version 1 is the first one saved, the oldest of the program's versions.
    auto oldest = lib.db->get_version("L1", lib.versioned, 1);
    benchmark::DoNotOptimize(rec);
    benchmark::DoNotOptimize(versions);
    benchmark::DoNotOptimize(oldest);
  }
}
BENCHMARK(BM_ReadProgramWithVersions)->Unit(benchmark::kMillisecond);

}  // namespace
