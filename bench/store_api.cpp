// The store interfaces through the application: the list routes over 50,000 tools and over
// 10,000 programs of 200,000 characters, and a load test of 50 clients saving and reading
// programs for 60 s over loopback, which reports writes/s and the p99 latency and then reads
// every acknowledged save back (exact code, distinct versions).
// BENCH_STORE_TOOLS, BENCH_STORE_PROGRAMS and BENCH_STORE_LOAD_SECONDS shrink a run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "application.hpp"
#include "config.hpp"
#include "http/app.hpp"
#include "http/transport/transport.hpp"
#include "routes/store_pages.hpp"

using namespace werkkalk;
using ojson = nlohmann::ordered_json;

namespace {

// An unset or empty variable gives fallback. Text that strtol cannot read gives 0.
long env_or(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Appends random G1 lines until the text reaches at least chars, then resize cuts it to exactly
// chars, usually in the middle of the last line. The extra 40 reserved bytes leave room for that
// final overshoot.
std::string program_text(std::mt19937& rnd, std::size_t chars) {
  std::string code;
  code.reserve(chars + 40);
  std::uniform_int_distribution<int> coord(0, 999);
  for (int n = 10; code.size() < chars; n += 10) {
    code += fmt::format("N{} G1 X{}.{} Y{} F{}\n", n, coord(rnd), coord(rnd) % 10, coord(rnd), 100 + coord(rnd));
  }
  code.resize(chars);
  return code;
}

// Shared state for the API benchmarks: a temporary data folder, the built application and the
// prefilled tool and program tables.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<http::App> app;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "werkkalk-bench-api-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    // Set before load_settings and build, so the stores opened below by the application use this
    // folder, the same one the direct inserts write to.
    setenv("BRISVEL_DATA_DIR", dir.c_str(), 1);
    config::settle_app_root(std::filesystem::path(WERKKALK_BENCH_SOURCE_ROOT) / "kernwerk");
    config::load_settings();
    routes::AccessRules rules;
    rules.desktop = true;
    rules.owner = "bench";
    rules.author = "bench";
    routes::set_access_rules(rules);
    app = std::make_unique<http::App>(application::build(std::filesystem::path(WERKKALK_BENCH_SOURCE_ROOT) / "app"));

    // The stores create their files and columns; the rows then go in through one transaction per
    // table, which fills in seconds what 60,000 single saves would take many minutes to.
    auto& s = routes::stores();
    // The databases below are opened with OPEN_READWRITE but without OPEN_CREATE, so these calls
    // must run first.
    s.tools.count("bench");
    s.programs.count("bench");
    const long tools = env_or("BENCH_STORE_TOOLS", 50000);
    {
      SQLite::Database db(dir / "tools.db", SQLite::OPEN_READWRITE);
      SQLite::Transaction tx(db);
      // ?1 fills both created_at and updated_at. The single statement is rebound and reset for
      // every row.
      SQLite::Statement insert(db, R"(INSERT INTO tools (license_id, author, created_at, updated_at, tnr, name,
        type, dia, material, holder, notes, used) VALUES ('bench', 'bench', ?1, ?1, ?2, ?3, ?4, ?5, ?6, 'HSK63', 'Standard', '0'))");
      for (long i = 0; i < tools; ++i) {
        const bool drill = i % 3 == 0;
        insert.bind(1, "2026-01-01T08:00:00");
        // Tool numbers cycle from 1 to 999 and diameters from 1 to 25, and every third row is a
        // drill.
        insert.bind(2, std::to_string(i % 999 + 1));
        insert.bind(3, fmt::format("{} D{}", drill ? "Bohrer" : "Schaftfräser", i % 25 + 1));
        insert.bind(4, drill ? "Bohrer" : "Schaftfräser");
        insert.bind(5, std::to_string(i % 25 + 1));
        insert.bind(6, i % 2 ? "VHM" : "HSS-E");
        insert.exec();
        insert.reset();
      }
      tx.commit();
    }
    // The fixed seed makes the generated program texts the same in every run.
    std::mt19937 rnd(7);
    const long programs = env_or("BENCH_STORE_PROGRAMS", 10000);
    {
      SQLite::Database db(dir / "programs.db", SQLite::OPEN_READWRITE);
      SQLite::Transaction tx(db);
      SQLite::Statement insert(db, R"(INSERT INTO programs (license_id, author, created_at, updated_at, version, name,
        control, machine, material, part_no, notes, status, code) VALUES ('bench', 'bench', ?1, ?1, 1, ?2, ?3, 'DMU 50',
        'C45', ?4, '', 'Entwurf', ?5))");
      SQLite::Statement version(db, R"(INSERT INTO program_versions (program_id, license_id, version, author, saved_at,
        code) VALUES (?1, 'bench', 1, 'bench', ?2, ?3))");
      for (long i = 0; i < programs; ++i) {
        const std::string code = program_text(rnd, 200000);
        // The time part comes from i; for example i = 3725 gives 01:02:05. It wraps after 86,400
        // rows, so larger counts repeat times.
        const std::string at = fmt::format("2026-01-01T{:02}:{:02}:{:02}", i / 3600 % 24, i / 60 % 60, i % 60);
        insert.bind(1, at);
        insert.bind(2, fmt::format("Programm {}", i));
        insert.bind(3, i % 2 ? "fanuc" : "heidenhain");
        insert.bind(4, fmt::format("ZN-{}", i % 700));
        insert.bind(5, code);
        insert.exec();
        insert.reset();
        // Read right after the program insert, so each version row carries the id of the program
        // just added.
        version.bind(1, db.getLastInsertRowid());
        version.bind(2, at);
        version.bind(3, code);
        version.exec();
        version.reset();
      }
      tx.commit();
    }
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Answers in process through answer_copied, with no socket, so the list benchmarks time the
  // route and not the network.
  http::Response get(const std::string& target) const {
    http::Headers h;
    h.add("Host", "127.0.0.1:9200");
    http::Request r = http::Request::make("GET", target, h);
    return app->answer_copied(r);
  }
};

// Built on first use and shared by every benchmark here. Its destructor removes the folder when
// the program exits.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void list_route(benchmark::State& state, const char* target) {
  auto& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const http::Response res = f.get(target);
    if (res.status != 200) state.SkipWithError("list answered an error");
    // Only the size of the last answer is kept, so answer_MB reports one answer, not a total.
    bytes = res.body.size();
    benchmark::DoNotOptimize(res.body.data());
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ToolsList(benchmark::State& state) { list_route(state, "/api/tools/list"); }
void BM_ToolsListFiltered(benchmark::State& state) { list_route(state, "/api/tools/list?type=Bohrer&q=d7"); }
void BM_ProgramsList(benchmark::State& state) { list_route(state, "/api/programs/list"); }
void BM_ProgramsListFiltered(benchmark::State& state) { list_route(state, "/api/programs/list?control=fanuc&q=zn-42"); }
BENCHMARK(BM_ToolsList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolsListFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramsList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramsListFiltered)->Unit(benchmark::kMillisecond);

struct Ack {
  std::int64_t id;
  std::int64_t version;
  std::string code;
};

// 50 clients over loopback for BENCH_STORE_LOAD_SECONDS: each creates its own programs, saves
// new code into them and reads them back; afterwards every acknowledged save is read again.
void BM_LoadSavesAndReads(benchmark::State& state) {
  auto& f = fixture();
  const auto seconds = std::chrono::seconds(env_or("BENCH_STORE_LOAD_SECONDS", 60));
  constexpr int CLIENTS = 50;
  for (auto _ : state) {
    http::Server srv(*f.app);
    // Port 0 lets the system choose a free port, and bind returns the one it chose for the clients
    // to use.
    const int port = srv.bind("127.0.0.1", 0);
    std::thread server([&] { srv.listen(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::mutex lock;
    std::vector<Ack> acks;
    std::vector<double> latencies;
    std::atomic<long> writes{0}, reads{0}, errors{0};
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + seconds;
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client cli("127.0.0.1", port);
        cli.set_keep_alive(true);
        cli.set_read_timeout(30, 0);
        std::mt19937 rnd(c + 1);
        std::vector<std::int64_t> mine;
        std::vector<double> own_latency;
        std::vector<Ack> own_acks;
        while (std::chrono::steady_clock::now() < deadline) {
          // A client with no program of its own must write first; after that it writes or reads
          // with equal odds.
          const bool write = mine.empty() || rnd() % 2 == 0;
          const auto t0 = std::chrono::steady_clock::now();
          if (write) {
            std::string code = program_text(rnd, 2000 + rnd() % 18000);
            ojson body = {{"name", fmt::format("Last {}", c)}, {"control", "fanuc"}, {"code", code}};
            if (!mine.empty() && rnd() % 4 != 0) body["id"] = mine[rnd() % mine.size()];
            auto res = cli.Post("/api/programs/save", body.dump(), "application/json");
            // A failed request is counted and skipped, so its latency is not recorded and no ack
            // is kept.
            if (!res || res->status != 200) { ++errors; continue; }
            const ojson a = ojson::parse(res->body);
            if (!body.contains("id")) mine.push_back(a["id"]);
            // The code that was sent is kept, so the check after the run can compare it with what
            // the server stored.
            own_acks.push_back({a["id"], a["version"], std::move(code)});
            ++writes;
          } else {
            auto res = cli.Get(fmt::format("/api/programs/get?id={}", mine[rnd() % mine.size()]));
            if (!res || res->status != 200) { ++errors; continue; }
            ++reads;
          }
          own_latency.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        // Per-client results are merged under the lock once, after the loop, so requests never
        // wait on the lock.
        std::lock_guard g(lock);
        latencies.insert(latencies.end(), own_latency.begin(), own_latency.end());
        for (auto& a : own_acks) acks.push_back(std::move(a));
      });
    }
    for (auto& t : clients) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the client phase is timed. The read-back check below falls outside elapsed.
    state.SetIterationTime(elapsed);

    // Every acknowledged save reads back with its code; no version of a program was given twice.
    long lost = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    httplib::Client check("127.0.0.1", port);
    for (const Ack& a : acks) {
      // A repeated (id, version) pair means two saves were given the same version, and it counts
      // as lost.
      if (!seen.insert({a.id, a.version}).second) ++lost;
      auto res = check.Get(fmt::format("/api/programs/version?id={}&v={}", a.id, a.version));
      if (!res || res->status != 200 || ojson::parse(res->body)["version"]["code"] != a.code) ++lost;
    }
    // The server is stopped only after the check, because the check client still talks to it.
    srv.stop();
    server.join();

    std::sort(latencies.begin(), latencies.end());
    const auto pct = [&](double p) {
      // Index floor(p·n), kept at most n−1. For example, n = 1000 and p = 0.99 give index 990; n =
      // 1 gives index 0 for every p.
      return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    state.counters["writes_per_s"] = static_cast<double>(writes) / elapsed;
    state.counters["reads_per_s"] = static_cast<double>(reads) / elapsed;
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["acks_checked"] = static_cast<double>(acks.size());
    state.counters["acks_lost"] = static_cast<double>(lost);
    if (lost > 0) state.SkipWithError("acknowledged saves did not read back");
  }
}
BENCHMARK(BM_LoadSavesAndReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
