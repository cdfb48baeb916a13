// Every cheap GET route (not declared heavy, so answered on the thread that read it) at the
// largest input it takes: each page's form is read from the page itself (its inputs, selects and
// mode links), then every field is pushed up a ladder of values, alone and all numeric fields
// together, and each answer is timed as made afresh (no kept answers) by the CPU time it took, which
// a loaded machine does not stretch. Prints the slowest routes with the input that made them
// slowest; the goal is none over 20 ms. HEAVY=1 takes the heavy GET routes in as well. A route that can take
// longer belongs on the heavy lane (Router::heavy) or needs its input bounded.
//   build-bench/bench/bench_cheap_routes [--benchmark_filter=...]
// LIST sets how many of the slowest are listed (default 25). A second benchmark times the cheap
// POST routes (the stores' saves) at their largest body, in a data folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/query.hpp"
#include "routes/store_pages.hpp"
#include "web_app.hpp"

namespace {

using werkkalk::http::App;
using werkkalk::http::Request;
using werkkalk::http::Response;
using Clock = std::chrono::steady_clock;

// What a page's form holds: each field's default, the numeric ones, the choices of selects.
struct Form {
  std::vector<std::string> order;
  std::map<std::string, std::string> value;
  std::set<std::string> numeric;
  std::set<std::string> text;
  std::map<std::string, std::vector<std::string>> choices;
};

std::string attribute(std::string_view tag, std::string_view name) {
  const std::string mark = " " + std::string(name) + "=\"";
  const auto at = tag.find(mark);
  if (at == std::string_view::npos) return {};
  const auto start = at + mark.size();
  const auto end = tag.find('"', start);
  return end == std::string_view::npos ? std::string() : std::string(tag.substr(start, end - start));
}

std::string unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"},
                                                          {"&lt;", "<"},  {"&gt;", ">"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::string_view(to).size())
      s.replace(at, std::string_view(from).size(), to);
  }
  return s;
}

void add_field(Form& f, const std::string& name, const std::string& value) {
  if (name.empty() || f.value.contains(name)) return;
  f.order.push_back(name);
  f.value[name] = value;
}

Form read_form(std::string_view page) {
  Form f;
  for (std::size_t at = 0; (at = page.find("<input", at)) != std::string_view::npos; ++at) {
    const std::string_view tag = page.substr(at, page.find('>', at) - at);
    const std::string name = attribute(tag, "name");
    const std::string type = attribute(tag, "type");
    if (name.empty() || type == "file" || type == "submit" || type == "button") continue;
    add_field(f, name, unescape(attribute(tag, "value")));
    const std::string mode = attribute(tag, "inputmode");
    if (mode == "numeric" || mode == "decimal" || type == "number") {
      f.numeric.insert(name);
    } else if (type != "hidden" && type != "checkbox" && type != "radio") {
      f.text.insert(name);
    }
  }
  for (std::size_t at = 0; (at = page.find("<textarea", at)) != std::string_view::npos; ++at) {
    const std::string name = attribute(page.substr(at, page.find('>', at) - at), "name");
    add_field(f, name, "");
    f.text.insert(name);
  }
  for (std::size_t at = 0; (at = page.find("<select", at)) != std::string_view::npos; ++at) {
    const std::string name = attribute(page.substr(at, page.find('>', at) - at), "name");
    const std::size_t end = page.find("</select>", at);
    std::vector<std::string> options;
    std::string chosen;
    for (std::size_t o = at; (o = page.find("<option", o)) != std::string_view::npos && o < end; ++o) {
      const std::string_view tag = page.substr(o, page.find('>', o) - o);
      options.push_back(unescape(attribute(tag, "value")));
      if (tag.find(" selected") != std::string_view::npos) chosen = options.back();
    }
    if (options.empty()) continue;
    add_field(f, name, chosen.empty() ? options.front() : chosen);
    f.choices[name] = std::move(options);
  }
  return f;
}

// Links of the page to itself with a query (its modes and tabs), each query once.
std::vector<std::string> self_links(std::string_view page, const std::string& path) {
  std::set<std::string> out;
  const std::string mark = "href=\"" + path + "?";
  for (std::size_t at = 0; (at = page.find(mark, at)) != std::string_view::npos; ++at) {
    const auto start = at + mark.size();
    std::string query = unescape(std::string(page.substr(start, page.find('"', start) - start)));
    if (query.find("lang=") == std::string::npos && query.find("unit=") == std::string::npos) out.insert(query);
  }
  return {out.begin(), out.end()};
}

// Other pages the page links to below `prefix`, for routes with a path parameter.
std::vector<std::string> links_below(std::string_view page, const std::string& prefix) {
  std::set<std::string> out;
  const std::string mark = "href=\"" + prefix;
  for (std::size_t at = 0; (at = page.find(mark, at)) != std::string_view::npos; ++at) {
    const auto start = at + 6;
    std::string link(page.substr(start, page.find_first_of("\"?#", start) - start));
    out.insert(link);
  }
  return {out.begin(), out.end()};
}

// The application without kept answers, its stores in a folder of their own.
const App& bench_app() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / "werkkalk-bench-cheap-XXXXXX").string();
    if (mkdtemp(d.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    setenv("BRISVEL_DATA_DIR", d.c_str(), 1);
    werkkalk::routes::AccessRules rules;
    rules.desktop = true;
    rules.author = "bench";
    werkkalk::routes::set_access_rules(rules);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return d;
  }();
  return bench::fresh_app();
}

struct Timed {
  double ms = 0;       // the thread's CPU time: what the answer cost, however loaded the machine
  double wall_ms = 0;
  std::string target;
  int status = 0;
  std::size_t bytes = 0;
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Response answer(const App& app, const std::string& target) {
  Request r = Request::make("GET", target);
  r.headers.add("host", "127.0.0.1:9200");
  return app.answer_copied(r);
}

Timed time_once(const App& app, const std::string& target) {
  const double cpu0 = thread_cpu_ms();
  const auto t0 = Clock::now();
  const Response res = answer(app, target);
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return {thread_cpu_ms() - cpu0, wall, target, res.status, res.payload().size()};
}

// The numbers a field is pushed through; the largest a page takes is somewhere on it.
const std::vector<std::string> LADDER = {"1", "3", "10", "30", "70", "100", "300", "1000", "5000", "10000", "1e5", "1e6", "1e9"};
const std::vector<std::string> TOGETHER = {"10", "30", "70", "71", "100", "300", "1000"};

// The targets tried for one page: its form as it stands, each numeric field up the ladder with
// the empty ones filled, all of them together, each choice of each select, long texts. `fixed`:
// the query of the mode link the form was read from, kept in every target.
std::vector<std::string> targets_for(const std::string& path, const std::string& fixed, const Form& f) {
  using werkkalk::http::Pairs;
  std::vector<std::string> out;
  const Pairs link = werkkalk::http::parse_query(fixed);
  std::map<std::string, std::string> base = f.value;
  for (const auto& [name, value] : link) base[name] = value;
  std::map<std::string, std::string> filled = base;
  for (const std::string& n : f.numeric) {
    if (filled[n].empty() || filled[n] == "0") filled[n] = "10";
  }
  const auto add = [&](const std::map<std::string, std::string>& values) {
    Pairs pairs;
    for (const std::string& name : f.order) pairs.emplace_back(name, values.at(name));
    for (const auto& [name, value] : link) {
      if (!f.value.contains(name)) pairs.emplace_back(name, value);
    }
    const std::string q = werkkalk::http::encode_query(pairs);
    out.push_back(path + (q.empty() ? "" : "?" + q));
  };
  add(base);
  add(filled);
  for (const std::string& n : f.numeric) {
    for (const std::string& v : LADDER) {
      auto one = filled;
      one[n] = v;
      add(one);
    }
  }
  for (const std::string& v : TOGETHER) {
    auto all = filled;
    for (const std::string& n : f.numeric) all[n] = v;
    add(all);
  }
  for (const auto& [name, options] : f.choices) {
    for (const std::string& o : options) {
      auto one = filled;
      one[name] = o;
      add(one);
    }
  }
  for (const std::string& n : f.text) {
    for (const std::size_t size : {200u, 2000u, 7000u}) {
      auto one = filled;
      std::string t;
      while (t.size() < size) t += "G1 X" + std::to_string(t.size() % 97) + " Y1.5 F300\n";
      one[n] = t.substr(0, size);
      add(one);
    }
  }
  return out;
}

struct Worst {
  Timed timed;
  std::size_t tried = 0;
};

void BM_CheapRoutesAtTheirLargestInput(benchmark::State& state) {
  const App& app = bench_app();
  // HEAVY=1: the heavy GET routes too, to see the search find what made them heavy.
  const bool heavy_too = std::getenv("HEAVY") && std::string_view(std::getenv("HEAVY")) == "1";
  std::vector<std::string> paths;
  for (const auto& route : app.routes().routes()) {
    if (route.method != "GET" || (route.heavy && !heavy_too)) continue;
    const std::string& p = route.pattern;
    const auto brace = p.find('{');
    if (brace == std::string::npos) {
      paths.push_back(p);
      continue;
    }
    // A path parameter: the pages the application links to below it.
    const std::string prefix = p.substr(0, brace);
    if (prefix == "/sprache/") {
      paths.push_back("/sprache/en");
      continue;
    }
    std::set<std::string> found;
    for (const char* from : {"/", "/formeln", "/hub/drehen"}) {
      for (std::string& l : links_below(answer(app, from).payload(), prefix)) found.insert(std::move(l));
    }
    paths.insert(paths.end(), found.begin(), found.end());
  }
  std::map<std::string, Worst> worst;  // by route path
  std::size_t asked = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      Worst& w = worst[path];
      w.timed = time_once(app, path);
      const std::string page(answer(app, path).payload());
      std::vector<std::string> links = {""};
      for (std::string& q : self_links(page, path)) links.push_back(std::move(q));
      for (const std::string& link : links) {
        Form form = read_form(link.empty() ? page : std::string(answer(app, path + "?" + link).payload()));
        // The layout's search box goes to /suche, not to the page it stands on.
        if (path != "/suche") {
          std::erase(form.order, std::string("q"));
          form.value.erase("q");
          form.text.erase("q");
        }
        for (const std::string& target : targets_for(path, link, form)) {
          const Timed t = time_once(app, target);
          ++w.tried;
          ++asked;
          if (t.ms > w.timed.ms) w.timed = t;
        }
      }
    }
  }
  std::vector<Worst> rows;
  for (auto& [path, w] : worst) rows.push_back(w);
  std::sort(rows.begin(), rows.end(), [&](const Worst& a, const Worst& b) { return a.timed.ms > b.timed.ms; });
  const char* list = std::getenv("LIST");
  const std::size_t shown = std::min<std::size_t>(rows.size(), list ? std::strtoul(list, nullptr, 10) : 25);
  std::printf("%zu %s GET routes, %zu answers timed; the slowest at their largest input "
              "(CPU time of the answer, wall time beside it):\n",
              rows.size(), heavy_too ? "cheap and heavy" : "cheap", asked);
  std::size_t over = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Timed& t = rows[i].timed;
    over += t.ms > 20.0;
    if (i >= shown) continue;
    const std::string target = t.target.size() > 150 ? t.target.substr(0, 147) + "..." : t.target;
    std::printf("%8.2f ms %8.2f ms  %3d %9zu B  %s\n", t.ms, t.wall_ms, t.status, t.bytes, target.c_str());
  }
  std::printf("over 20 ms: %zu\n", over);
  state.counters["routes"] = static_cast<double>(rows.size());
  state.counters["slowest_ms"] = rows.empty() ? 0.0 : rows.front().timed.ms;
  state.counters["over_20ms"] = static_cast<double>(over);
}
BENCHMARK(BM_CheapRoutesAtTheirLargestInput)->Iterations(1)->Unit(benchmark::kSecond);

// The cheap POST routes, each with the largest body it takes, a text member filling it: what a
// save costs at its largest. Their answers are made on the cheap threads, never on a reading thread.
void BM_CheapPostsAtTheirLargestBody(benchmark::State& state) {
  using nlohmann::ordered_json;
  const App& app = bench_app();
  std::vector<std::pair<std::string, std::size_t>> posts;  // cheap POST routes and their body caps
  for (const auto& route : app.routes().routes()) {
    if (route.method == "POST" && !route.heavy) posts.emplace_back(route.pattern, route.max_body);
  }
  const auto text_of = [](std::size_t n) {
    std::string t;
    while (t.size() < n) t += "N" + std::to_string(t.size()) + " G1 X12.5 Y-3.25 F300\n";
    t.resize(n);
    return t;
  };
  std::vector<Timed> rows;
  for (auto _ : state) {
    for (const auto& [path, cap] : posts) {
      // A newline takes two bytes in JSON: the body ends up just below the cap.
      const std::size_t room = (cap ? cap : (16u << 20)) / 100 * 95;
      ordered_json body;
      if (path == "/api/programs/save") {
        // The largest program the store takes, then a body at the route's cap.
        Request largest = Request::make("POST", path, {}, ordered_json{{"name", "Bench"}, {"control", "fanuc"}, {"code", text_of(200'000)}}.dump());
        largest.headers.add("host", "127.0.0.1:9200");
        largest.headers.add("content-type", "application/json");
        const double cpu0 = thread_cpu_ms();
        const auto t0 = Clock::now();
        const Response res = app.answer_copied(largest);
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        rows.push_back({thread_cpu_ms() - cpu0, wall, path + " (a program of 200000 characters)", res.status, res.payload().size()});
      }
      if (path.starts_with("/api/programs/")) {
        body = {{"name", "Bench"}, {"control", "fanuc"}, {"code", text_of(room)}};
      } else if (path.starts_with("/api/journal/")) {
        body = {{"title", "Bench"}, {"experience", text_of(room)}};
      } else if (path.starts_with("/api/jobs/")) {
        body = {{"job_no", "B1"}, {"notes", text_of(room)}};
      } else if (path.starts_with("/api/machines/")) {
        body = {{"name", "Bench"}, {"notes", text_of(room)}};
      } else {
        body = {{"name", "Bench"}, {"notes", text_of(room)}};
      }
      Request r = Request::make("POST", path, {}, body.dump());
      r.headers.add("host", "127.0.0.1:9200");
      r.headers.add("content-type", "application/json");
      const std::string what = path + " (" + std::to_string(r.body.size()) + " B)";
      const double cpu0 = thread_cpu_ms();
      const auto t0 = Clock::now();
      const Response res = app.answer_copied(r);
      const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      rows.push_back({thread_cpu_ms() - cpu0, wall, what, res.status, res.payload().size()});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Timed& a, const Timed& b) { return a.ms > b.ms; });
  std::printf("cheap POST routes at their largest body:%s\n", rows.empty() ? " none, every POST route is heavy" : "");
  for (const Timed& t : rows) std::printf("%8.2f ms %8.2f ms  %3d  %s\n", t.ms, t.wall_ms, t.status, t.target.c_str());
  state.counters["slowest_ms"] = rows.empty() ? 0.0 : rows.front().ms;
}
BENCHMARK(BM_CheapPostsAtTheirLargestBody)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
