// The NC tool pages whole, in process: the simulator page of a 1 MB program rendered in English
// (parse, checks, backplot, animation data, template, translation), the comparison of two
// 20,000-line programs, and the tool demand of a 30,000,000-character STEP text sent as a
// url-encoded form and as a multipart form. And the check and the explainer alone on a
// 1,000,000-line program (bench/nc/readers/nc_tools_vs_old.sh runs them against an older commit).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "application.hpp"
#include "calc/nc/readers/gcode_lint.hpp"
#include "calc/nc/readers/nc_assist.hpp"
#include "calc/nc/formats/stepanalyse.hpp"
#include "config.hpp"
#include "../../web_app.hpp"
#include "http/query.hpp"
#include "nc_program.hpp"
#include "../formats/step_part.hpp"

using namespace werkkalk;

namespace {

using bench::app;

// A milling program of about `bytes` bytes: pockets of feed moves and arcs with rapids between.
std::string program(std::size_t bytes) {
  std::string s = "%\nO1000 (BENCH)\nG21 G90 G54 G17\nT1 M06\nS4000 M03\nG00 Z20\n";
  for (long k = 0; s.size() < bytes; ++k) {
    const double x = (k % 200) * 0.5, y = (k / 200 % 200) * 0.5;
    s += fmt::format("G00 X{:.3f} Y{:.3f}\nG00 Z1\nG01 Z-2 F300\n", x, y);
    s += fmt::format("G01 X{:.3f} Y{:.3f} F1200\nG02 X{:.3f} Y{:.3f} I2.5 J0\n", x + 5, y, x + 10, y);
    s += fmt::format("G01 Y{:.3f}\nG03 X{:.3f} Y{:.3f} R5\nG00 Z5\n", y + 4, x, y + 4);
  }
  return s + "M30\n%";
}

http::Response post(const std::string& target, const http::Pairs& fields) {
  http::Headers h;
  h.add("Content-Type", "application/x-www-form-urlencoded");
  http::Request r = http::Request::make("POST", target, h, http::encode_query(fields));
  return app().answer_copied(r);
}

void BM_SimulatorPage1MB_English(benchmark::State& state) {
  const std::string code = program(1'000'000);
  const std::string body = http::encode_query({{"code", code}, {"z_safe", "2"}, {"travel_x", "90"}});
  std::size_t bytes = 0;
  for (auto _ : state) {
    http::Headers h;
    h.add("Content-Type", "application/x-www-form-urlencoded");
    http::Request r = http::Request::make("POST", "/simulator?lang=en", h, body);
    const http::Response res = app().answer_copied(r);
    if (res.status != 200) state.SkipWithError("status");
    bytes = res.body.size();
    benchmark::DoNotOptimize(res);
  }
  std::size_t lines = 0;
  for (char c : code) lines += c == '\n';
  state.counters["program_lines"] = static_cast<double>(lines + 1);
  state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SimulatorPage1MB_English)->Unit(benchmark::kMillisecond);

// Two 20,000-line programs, the new one with every 40th line changed and a block inserted.
void BM_Comparison20kLines(benchmark::State& state) {
  std::string a, b;
  for (int i = 0; i < 20'000; ++i) {
    const std::string line = fmt::format("N{} G01 X{:.3f} Y{:.3f} F{}\n", i * 10, (i % 400) * 0.25, i * 0.01, 800 + i % 7);
    a += line;
    b += i % 40 == 7 ? fmt::format("N{} G01 X{:.3f} Y{:.3f} F900\n", i * 10, (i % 400) * 0.25 + 0.1, i * 0.01) : line;
    if (i == 10'000) b += "G04 P500\nM01\n";
  }
  const bool only = state.range(0) != 0;
  http::Pairs fields{{"a", a}, {"b", b}, {"ig_blocks", "1"}, {"ig_case", "1"}, {"ig_ws", "1"}};
  if (only) fields.emplace_back("only", "1");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const http::Response res = post("/nc-vergleich", fields);
    if (res.status != 200 || res.body.find("id=\"summary\"") == std::string::npos) state.SkipWithError("no result");
    bytes = res.body.size();
    benchmark::DoNotOptimize(res);
  }
  state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Comparison20kLines)->Arg(1)->Arg(0)->ArgName("only")->Unit(benchmark::kMillisecond);

const std::string& million_lines() {
  static const std::string p = bench::make_program(1'000'000);
  return p;
}

void BM_Check1MLines(benchmark::State& state) {
  const std::string& code = million_lines();
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto d = gcode_lint::lint(code);
    findings = d.size();
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_Check1MLines)->Unit(benchmark::kMillisecond);

// The block before M30: the explainer reads the whole program up to it.
void BM_Explain1MLines(benchmark::State& state) {
  const std::string& code = million_lines();
  std::size_t lines = 0;
  for (char c : code) lines += c == '\n';
  const auto line = static_cast<long long>(lines - 2);
  for (auto _ : state) {
    const Result e = nc_assist::explain(code, line);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_Explain1MLines)->Unit(benchmark::kMillisecond);

const std::string& step_text() {
  static const std::string t = bench::part_file(stepanalyse::MAX_CHARS);
  return t;
}

// The form as the browser sends it url-encoded: the body is read into the form, then scanned.
void BM_ToolDemand30MB_UrlEncoded(benchmark::State& state) {
  const std::string body = http::encode_query({{"step_text", step_text()}, {"filename", "teil.stp"}});
  for (auto _ : state) {
    http::Headers h;
    h.add("Content-Type", "application/x-www-form-urlencoded");
    http::Request r = http::Request::make("POST", "/werkzeugbedarf", h, body);
    const http::Response res = app().answer_copied(r);
    if (res.status != 200 || res.body.find("id=\"face-count\"") == std::string::npos) state.SkipWithError("no result");
    benchmark::DoNotOptimize(res);
  }
  state.counters["text_MB"] = static_cast<double>(step_text().size()) / 1e6;
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_ToolDemand30MB_UrlEncoded)->Unit(benchmark::kMillisecond)->Iterations(3);

// The multipart form as the transport hands it over: the text already in the form.
void BM_ToolDemand30MB_Multipart(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    http::Request r = http::Request::make("POST", "/werkzeugbedarf");
    r.form.add("step_text", step_text());
    r.form.add("filename", "teil.stp");
    state.ResumeTiming();
    const http::Response res = app().answer_copied(r);
    if (res.status != 200 || res.body.find("id=\"face-count\"") == std::string::npos) state.SkipWithError("no result");
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(BM_ToolDemand30MB_Multipart)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
