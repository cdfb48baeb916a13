// The web layer's costs: rendering a large page, finding a request's route, the full request
// path of /health, of a static file and of a kept page (in process and over loopback, there
// answered on the reading thread and on the handler pool), and translating a 1 MB page against
// copying it.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "application.hpp"
#include "config.hpp"
#include "http/transport/transport.hpp"
#include "web_app.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "template/environment.hpp"

using namespace werkkalk;

namespace {

using bench::app;

// The speed page as kept after its first request.
constexpr const char* SPEED_PAGE_EN = "/drehzahl?material=1.0503&diameter=50&lang=en";

// German texts the table knows, so translation does real look-ups.
std::vector<std::string> known_texts(std::size_t n) {
  std::vector<std::string> out;
  for (const auto& [german, langs] : i18n::catalog().translations()) {
    if (german.find('<') != std::string::npos || german.find('&') != std::string::npos) continue;
    out.push_back(german);
    if (out.size() == n) break;
  }
  return out;
}

tmpl::Environment page_env() {
  tmpl::Environment env;
  env.add("base.html",
          "<!DOCTYPE html><html lang=\"de\"><head><title>{% block title %}{% endblock %}</title></head><body>"
          "<nav>{% for g in nav %}<a href=\"{{ g.url }}\" title=\"{{ g.desc }}\">{{ g.label }}</a>{% endfor %}</nav>"
          "{% block content %}{% endblock %}</body></html>");
  env.add("page.html",
          "{% extends 'base.html' %}{% block title %}{{ tr('Drehzahl') }}{% endblock %}{% block content %}"
          "<table>{% for row in rows %}<tr class=\"{{ 'odd' if loop.index is odd else 'even' }}\">"
          "<td title=\"{{ row.label }}\">{{ row.label }}</td><td>{{ flen(row.value, 3) }}</td>"
          "<td>{{ row.value|round(2) }}</td></tr>{% endfor %}</table>{% endblock %}");
  return env;
}

tmpl::Map page_context(std::size_t rows) {
  const auto texts = known_texts(500);
  tmpl::List list;
  for (std::size_t i = 0; i < rows; ++i)
    list.push_back(tmpl::Value(tmpl::Map{{"label", texts[i % texts.size()]}, {"value", 1.0 + static_cast<double>(i) * 0.37}}));
  tmpl::List nav;
  for (int i = 0; i < 18; ++i) nav.push_back(tmpl::Value(tmpl::Map{{"url", "/x"}, {"label", "Drehen"}, {"desc", "Beschreibung"}}));
  return tmpl::Map{{"rows", tmpl::Value(std::move(list))},
                   {"nav", tmpl::Value(std::move(nav))},
                   {"tr", tmpl::Value(tmpl::Function([](const tmpl::Args& a) { return a.pos.at(0); }))},
                   {"flen", tmpl::Value(tmpl::Function([](const tmpl::Args& a) { return tmpl::Value(a.pos.at(0).str() + " mm"); }))}};
}

void BM_RenderPage50KB(benchmark::State& state) {
  const auto env = page_env();
  const auto ctx = page_context(400);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = env.render("page.html", ctx);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RenderPage50KB);

// The same page from a checked environment, as the server holds its templates: the block chain
// is worked out once, and the navigation loop, which reads only a shared list, comes from the
// render memo after its second render. Against BM_RenderPage50KB, the gain of both.
void BM_RenderPage50KBChecked(benchmark::State& state) {
  auto env = page_env();
  env.check();
  const auto ctx = page_context(400);
  for (auto _ : state) benchmark::DoNotOptimize(env.render("page.html", ctx));
}
BENCHMARK(BM_RenderPage50KBChecked);

// A loop of 400 rows that does not read `loop`, and the same loop that does: the first binds
// no loop record, the second reuses one mapping for every round.
void render_rows(benchmark::State& state, const char* row) {
  tmpl::Environment env;
  env.add("rows.html", std::string("{% for row in rows %}") + row + "{% endfor %}");  // unchecked: no memo
  const auto ctx = page_context(400);
  for (auto _ : state) benchmark::DoNotOptimize(env.render("rows.html", ctx));
}
void BM_RenderLoopWithoutRecord(benchmark::State& s) { render_rows(s, "<td>{{ row.label }}</td>"); }
void BM_RenderLoopWithRecord(benchmark::State& s) { render_rows(s, "<td>{{ row.label }}</td>{% if loop.last %}.{% endif %}"); }
BENCHMARK(BM_RenderLoopWithoutRecord);
BENCHMARK(BM_RenderLoopWithRecord);

// A loop over `m.items()` with two names walks the mapping's entries in place; the `items`
// filter makes the list of pairs that the plain form would make.
void render_items(benchmark::State& state, const char* loop) {
  tmpl::Environment env;
  env.add("items.html", std::string("{% for k, v in ") + loop + " %}<td>{{ k }}</td>{% endfor %}");  // no memo
  tmpl::Map m;
  for (const auto& t : known_texts(400)) m.set(t, tmpl::Value(1));
  const tmpl::Map ctx{{"m", tmpl::Value(std::move(m))}};
  for (auto _ : state) benchmark::DoNotOptimize(env.render("items.html", ctx));
}
void BM_RenderItemsInPlace(benchmark::State& s) { render_items(s, "m.items()"); }
void BM_RenderItemsAsList(benchmark::State& s) { render_items(s, "m|items"); }
BENCHMARK(BM_RenderItemsInPlace);
BENCHMARK(BM_RenderItemsAsList);

// A page that extends a base of a few blocks, without loops or includes: from a checked
// environment the chain of blocks is worked out once, unchecked at every render.
void render_child(benchmark::State& state, bool checked) {
  tmpl::Environment env;
  env.add("base.html",
          "<html><head><title>{% block title %}{% endblock %}</title>{% block head %}{% endblock %}</head><body>"
          "<nav>{% block nav %}{% endblock %}</nav><main>{% block content %}{% endblock %}</main>"
          "<footer>{% block footer %}Werkkalk{% endblock %}</footer></body></html>");
  env.add("layout.html", "{% extends 'base.html' %}{% block nav %}<a href=\"/\">Start</a>{% endblock %}");
  env.add("page.html",
          "{% extends 'layout.html' %}{% block title %}{{ title }}{% endblock %}"
          "{% block content %}<p>{{ text }}</p>{% endblock %}");
  if (checked) env.check();
  const tmpl::Map ctx{{"title", "Drehzahl"}, {"text", "Schnittgeschwindigkeit"}};
  for (auto _ : state) benchmark::DoNotOptimize(env.render("page.html", ctx));
}
void BM_RenderChildPageChecked(benchmark::State& s) { render_child(s, true); }
void BM_RenderChildPageUnchecked(benchmark::State& s) { render_child(s, false); }
BENCHMARK(BM_RenderChildPageChecked);
BENCHMARK(BM_RenderChildPageUnchecked);

// A key of a mapping of 500 texts, found through its hash index, against a walk over the entries.
void BM_MapFindIndexed(benchmark::State& state) {
  const auto texts = known_texts(500);
  tmpl::Map m;
  for (const auto& t : texts) m.set(t, tmpl::Value(t));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(m.find(texts[i++ % texts.size()]));
}
void BM_MapFindWalk(benchmark::State& state) {
  const auto texts = known_texts(500);
  tmpl::Map m;
  for (const auto& t : texts) m.set(t, tmpl::Value(t));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& key = texts[i++ % texts.size()];
    benchmark::DoNotOptimize(std::find_if(m.begin(), m.end(), [&](const auto& e) { return e.first == key; }));
  }
}
BENCHMARK(BM_MapFindIndexed);
BENCHMARK(BM_MapFindWalk);

// One request's whole cost, apart, so that a profiler can count it alone:
// valgrind --tool=callgrind --toggle-collect='*one_request*' bench/bench_web --benchmark_filter=…
[[gnu::noinline]] void one_request(const http::App& a, const char* target) {
  http::Request r = http::Request::make("GET", target);
  benchmark::DoNotOptimize(a.answer_copied(r));
}

void in_process(benchmark::State& state, const char* target, const http::App& a = app()) {
  // The first answer loads templates and builds tables once for the process: not a request's cost.
  http::Request first = http::Request::make("GET", target);
  benchmark::DoNotOptimize(a.answer_copied(first));
  for (auto _ : state) one_request(a, target);
}
void BM_HealthInProcess(benchmark::State& s) { in_process(s, "/health"); }
void BM_StaticInProcess(benchmark::State& s) { in_process(s, "/static/style.css"); }
void BM_StartPageInProcess(benchmark::State& s) { in_process(s, "/"); }
void BM_StartPageEnglishInProcess(benchmark::State& s) { in_process(s, "/?lang=en"); }
void BM_SpeedPageEnglishInProcess(benchmark::State& s) { in_process(s, SPEED_PAGE_EN); }
// The other pages bench/http_vs_nginx.sh holds against nginx.
void BM_SimulatorDemoInProcess(benchmark::State& s) { in_process(s, "/simulator?demo=bhc"); }
void BM_ThreadTableEnglishInProcess(benchmark::State& s) { in_process(s, "/gewinde?lang=en"); }
void BM_MaterialsInProcess(benchmark::State& s) { in_process(s, "/werkstoffe"); }
BENCHMARK(BM_HealthInProcess);
BENCHMARK(BM_SimulatorDemoInProcess);
BENCHMARK(BM_ThreadTableEnglishInProcess);
BENCHMARK(BM_MaterialsInProcess);
BENCHMARK(BM_StartPageInProcess);
BENCHMARK(BM_StartPageEnglishInProcess);
BENCHMARK(BM_SpeedPageEnglishInProcess);
BENCHMARK(BM_StaticInProcess);
// The pages that are kept once rendered, rendered every time: what a request with inputs not
// asked before costs.
void BM_SpeedPageEnglishRendered(benchmark::State& s) {
  in_process(s, SPEED_PAGE_EN, bench::fresh_app());
}
void BM_SimulatorDemoRendered(benchmark::State& s) { in_process(s, "/simulator?demo=bhc", bench::fresh_app()); }
BENCHMARK(BM_SpeedPageEnglishRendered);
BENCHMARK(BM_SimulatorDemoRendered);

// Other calculator pages in English: a drilling cycle with its program, a fit and a geometry
// page rendered every time, and the thread table as kept.
void BM_DrillCyclePageEnglish(benchmark::State& s) {
  in_process(s, "/bohrprogramm?mode=circle&diameter=100&count=4&dialect=fanuc&cycle=G83&z_depth=-12,5&z_top=0&feed=150&lang=en",
             bench::fresh_app());
}
void BM_ThreadPageEnglish(benchmark::State& s) { in_process(s, "/gewinde?size=M10&lang=en"); }
void BM_FitPageEnglish(benchmark::State& s) {
  in_process(s, "/passungen?mode=fit&nominal=25&hole=H7&shaft=g6&lang=en", bench::fresh_app());
}
void BM_GeometryPageEnglish(benchmark::State& s) {
  in_process(s, "/geometrie?mode=triangle&a=3&b=4&c=5&lang=en", bench::fresh_app());
}
BENCHMARK(BM_DrillCyclePageEnglish);
BENCHMARK(BM_ThreadPageEnglish);
BENCHMARK(BM_FitPageEnglish);
BENCHMARK(BM_GeometryPageEnglish);

// The site search with a word found in many formulas: German, and outside German where each
// formula is also matched and shown in the page's language.
void BM_SearchPage(benchmark::State& s) { in_process(s, "/suche?q=durchmesser"); }
void BM_SearchPageEnglish(benchmark::State& s) { in_process(s, "/suche?q=diameter&lang=en"); }
void BM_SearchPageRussian(benchmark::State& s) {
  in_process(s, "/suche?q=%D0%B4%D0%B8%D0%B0%D0%BC%D0%B5%D1%82%D1%80&lang=ru");
}
BENCHMARK(BM_SearchPage);
BENCHMARK(BM_SearchPageEnglish);
BENCHMARK(BM_SearchPageRussian);

// Pages whose cost grows with their input: the largest hole grid (list, drawing and the whole
// page translated) and a capability study of 1,000 measured values. Each should stay well under 50 ms.
void page_in_process(benchmark::State& state, const std::string& target, const char* must_contain) {
  const http::App& a = bench::fresh_app();
  http::Request probe = http::Request::make("GET", target);
  const http::Response first = a.answer_copied(probe);
  if (first.status != 200 || first.body.find(must_contain) == std::string::npos) {
    state.SkipWithError("page did not compute");
    return;
  }
  for (auto _ : state) {
    http::Request r = http::Request::make("GET", target);
    benchmark::DoNotOptimize(a.answer_copied(r));
  }
  state.counters["page_bytes"] = static_cast<double>(first.body.size());
}
void BM_HoleGrid5000English(benchmark::State& s) {
  page_in_process(s, "/lochkreis?mode=grid&nx=100&ny=50&dx=5&dy=5&lang=en", "(5000 ");
}
BENCHMARK(BM_HoleGrid5000English)->Unit(benchmark::kMillisecond);
void BM_Spc1000Values(benchmark::State& s) {
  std::string target = "/spc?nom=30&es=0.05&ei=-0.05&values=";
  for (int i = 0; i < 1000; ++i) {
    if (i) target += '+';
    target += std::to_string(29.96 + (i * 37 % 81) * 0.001);
  }
  page_in_process(s, target, "data-key=\"n\">1000<");
}
BENCHMARK(BM_Spc1000Values)->Unit(benchmark::kMillisecond);

// Over loopback on one keep-alive connection; `on_reading_thread` answers kept pages and static
// files where they were read, as kernwerk does (application::page_or_static_file).
void loopback(benchmark::State& state, const char* target, bool on_reading_thread = false) {
  http::Server srv(app());
  if (on_reading_thread) srv.answer_on_reading_thread(application::page_or_static_file);
  const int port = srv.bind("127.0.0.1", 0);
  std::thread t([&] { srv.listen(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto res = cli.Get(target);
    if (!res || res->status != 200) state.SkipWithError("request failed");
  }
  srv.stop();
  t.join();
}
void BM_HealthLoopback(benchmark::State& s) { loopback(s, "/health"); }
void BM_StaticLoopback(benchmark::State& s) { loopback(s, "/static/style.css"); }
BENCHMARK(BM_HealthLoopback)->UseRealTime();
BENCHMARK(BM_StaticLoopback)->UseRealTime();
// A kept page and a static file answered on the thread that read them against the trip to the
// handler pool and back: what Server::answer_on_reading_thread spares.
void BM_SpeedPageLoopbackOnPool(benchmark::State& s) { loopback(s, SPEED_PAGE_EN); }
void BM_SpeedPageLoopbackOnReadingThread(benchmark::State& s) { loopback(s, SPEED_PAGE_EN, true); }
void BM_StaticLoopbackOnReadingThread(benchmark::State& s) { loopback(s, "/static/style.css", true); }
BENCHMARK(BM_SpeedPageLoopbackOnPool)->UseRealTime();
BENCHMARK(BM_SpeedPageLoopbackOnReadingThread)->UseRealTime();
BENCHMARK(BM_StaticLoopbackOnReadingThread)->UseRealTime();

// Finding where a request goes among the application's routes: the last route registered, a
// route with a parameter and a path no route serves (every route looked at).
void destination(benchmark::State& state, const char* method, const char* path) {
  const http::App& a = app();
  for (auto _ : state) benchmark::DoNotOptimize(a.destination(method, path));
}
void BM_DestinationLastRoute(benchmark::State& s) { destination(s, "GET", "/offline"); }
void BM_DestinationWithParameter(benchmark::State& s) { destination(s, "GET", "/hub/fraesen"); }
void BM_DestinationUnknown(benchmark::State& s) { destination(s, "GET", "/kein/solcher/pfad"); }
BENCHMARK(BM_DestinationLastRoute);
BENCHMARK(BM_DestinationWithParameter);
BENCHMARK(BM_DestinationUnknown);

// A page of about 1 MB with 20,000 text nodes, rendered, translated into English and copied in
// the same run; the counters give the translation's cost against both.
void BM_TranslateHtml1MB(benchmark::State& state) {
  app();
  tmpl::Environment env;
  env.add("big.html",
          "<html lang=\"de\"><body>{% for row in rows %}<div class=\"row-{{ loop.index }} padding-filler-text\">"
          "<span title=\"{{ row.label }}\">{{ row.label }}</span> <b>{{ row.value }}</b></div>\n{% endfor %}</body></html>");
  const auto ctx = page_context(6250);  // about 1 MB; four non-empty text nodes per row
  using clock = std::chrono::steady_clock;
  double render_s = 0, translate_s = 0, copy_s = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    std::string page = env.render("big.html", ctx);
    auto t1 = clock::now();
    std::string en = i18n::translate_html(page, "en");
    auto t2 = clock::now();
    std::string copy(page);
    auto t3 = clock::now();
    benchmark::DoNotOptimize(en);
    benchmark::DoNotOptimize(copy);
    bytes = page.size();
    render_s += std::chrono::duration<double>(t1 - t0).count();
    translate_s += std::chrono::duration<double>(t2 - t1).count();
    copy_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["render_ms"] = render_s / n * 1e3;
  state.counters["translate_ms"] = translate_s / n * 1e3;
  state.counters["copy_ms"] = copy_s / n * 1e3;
  state.counters["translate_per_copy"] = translate_s / copy_s;
  state.counters["translate_per_render"] = translate_s / render_s;
}
BENCHMARK(BM_TranslateHtml1MB)->Unit(benchmark::kMillisecond);

// The translation pass alone in bytes per second, beside a plain copy of the same page: the
// pass is one scan, so the two rates should stay within a small factor.
const std::string& big_page() {
  static const std::string page = [] {
    app();
    tmpl::Environment env;
    env.add("big.html",
            "<html lang=\"de\"><body>{% for row in rows %}<div class=\"row-{{ loop.index }} padding-filler-text\">"
            "<span title=\"{{ row.label }}\">{{ row.label }}</span> <b>{{ row.value }}</b></div>\n{% endfor %}</body></html>");
    return env.render("big.html", page_context(6250));
  }();
  return page;
}

void BM_TranslatePass(benchmark::State& state) {
  const std::string& page = big_page();
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate_html(page, "en"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TranslatePass)->Unit(benchmark::kMillisecond);

void BM_CopyPass(benchmark::State& state) {
  const std::string& page = big_page();
  for (auto _ : state) benchmark::DoNotOptimize(std::string(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond);

// A text handed to a page script: escaped in one pass, against the JSON writer and its escape.
std::string script_text() {
  const std::string& page = big_page();
  return page.substr(0, page.rfind('\n', 64 * 1024));  // whole rows: well-formed UTF-8
}
void BM_ScriptSafeTextOnePass(benchmark::State& state) {
  const std::string text = script_text();
  for (auto _ : state) {
    std::string out;
    tmpl::append_script_safe_json(out, text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ScriptSafeTextViaJson(benchmark::State& state) {
  const std::string text = script_text();
  for (auto _ : state) benchmark::DoNotOptimize(tmpl::script_safe_json(nlohmann::ordered_json(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScriptSafeTextOnePass);
BENCHMARK(BM_ScriptSafeTextViaJson);

}  // namespace
