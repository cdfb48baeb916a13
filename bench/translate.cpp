// The translation pass on real pages in bytes per second, each beside a plain copy of the same
// bytes: the pass is one scan over the page, so its rate is measured against memory speed.
// Pages: the German start page and /drehzahl as rendered (the text the pass sees), a German
// page whose texts the table lacks (every look-up misses), a page of about 1 MB, and /drehzahl
// for 400 diameters in turn (pages that differ, as in use). The
// language step (UTF-8 check, html lang, translation) is measured on its own too, for German
// and English. The UTF-8 check of the language step is measured against the plain walk over
// the same page, German and Russian.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "calc/common/text.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "web_app.hpp"

using namespace werkkalk;

namespace {

// The German page of a target as the routes render it, before any translation.
std::string german_page(const std::string& target) {
  http::Request r = http::Request::make("GET", target + (target.find('?') == std::string::npos ? "?" : "&") + "lang=de");
  http::Response res = bench::app().answer_copied(r);
  if (res.status != 200) throw std::runtime_error("page failed: " + target);
  return std::move(res.body);
}

// German texts the table lacks, in the shape of a results page: labels, values, units.
std::string unknown_texts_page() {
  std::string page = "<!DOCTYPE html><html lang=\"de\"><body><main><table>";
  for (int i = 0; i < 600; ++i) {
    page += "<tr><td title=\"Messwert Nummer " + std::to_string(i) + " aus der Prüfliste\">Prüfmerkmal Bohrung " +
            std::to_string(i) + " nach Zeichnung</td><td>" + std::to_string(i * 0.37) +
            " mm</td><td>Eigene Notiz zum Merkmal</td></tr>\n";
  }
  return page + "</table></main></body></html>";
}

// About 1 MB of known texts, values and attributes, as a long table page has them.
std::string megabyte_page() {
  std::vector<std::string_view> texts;
  for (const auto& [german, langs] : i18n::catalog().translations()) {
    if (german.find_first_of("<&\"") != std::string::npos) continue;
    texts.push_back(german);
    if (texts.size() == 500) break;
  }
  std::string page = "<!DOCTYPE html><html lang=\"de\"><body><main>";
  for (std::size_t i = 0; page.size() < 1'000'000; ++i) {
    const std::string_view t = texts[i % texts.size()];
    page += "<div class=\"row-" + std::to_string(i) + " padding-filler-text\"><span title=\"";
    page.append(t);
    page += "\">";
    page.append(t);
    page += "</span> <b>" + std::to_string(1.0 + static_cast<double>(i) * 0.37) + "</b></div>\n";
  }
  return page + "</main></body></html>";
}

struct Page {
  const char* name;
  std::string (*make)();
};

const Page PAGES[] = {
    {"start", [] { return german_page("/"); }},
    {"drehzahl", [] { return german_page("/drehzahl?material=1.0503&diameter=50"); }},
    {"unknown_texts", unknown_texts_page},
    {"one_megabyte", megabyte_page},
};

const std::string& page_bytes(const Page& p) {
  static std::vector<std::string> made(std::size(PAGES));
  std::string& s = made[static_cast<std::size_t>(&p - PAGES)];
  if (s.empty()) s = p.make();
  return s;
}

void translate(benchmark::State& state, const Page& p) {
  const std::string& page = page_bytes(p);
  benchmark::DoNotOptimize(i18n::translate_html(page, "en"));  // table and caches warm
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate_html(page, "en"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void copy(benchmark::State& state, const Page& p) {
  const std::string& page = page_bytes(p);
  std::string out;
  for (auto _ : state) {
    out.clear();
    out.reserve(page.size());
    out.append(page);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// /drehzahl for 400 diameters, translated in turn: every page new, only the layout repeats.
void translate_varied(benchmark::State& state) {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    for (int d = 1; d <= 400; ++d) out.push_back(german_page("/drehzahl?material=1.0503&diameter=" + std::to_string(d)));
    return out;
  }();
  std::size_t k = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& page = pages[k++ % pages.size()];
    benchmark::DoNotOptimize(i18n::translate_html(page, "en"));
    bytes += page.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The whole language step of an HTML answer (what every page request pays after rendering).
void language_step(benchmark::State& state, const Page& p, const char* lang) {
  const std::string& page = page_bytes(p);
  const std::string target = std::string("/?lang=") + lang;
  const http::Next next = [&](http::Request&) { return http::Response::html(page); };
  for (auto _ : state) {
    http::Request r = http::Request::make("GET", target);
    benchmark::DoNotOptimize(i18n::language_middleware(r, next));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// The start page as the Russian answer has it: most letters two bytes long.
const std::string& russian_page() {
  static const std::string page = i18n::translate_html(page_bytes(PAGES[0]), "ru");
  return page;
}

// The check without its block-wise fast path: sequence by sequence.
bool valid_by_walking(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode_at(s, i);
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
}

void utf8_check(benchmark::State& state, const std::string& (*page)(), bool (*check)(std::string_view)) {
  const std::string& s = page();
  if (!check(s)) state.SkipWithError("page is not well-formed");
  for (auto _ : state) benchmark::DoNotOptimize(check(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

const bool registered = [] {
  for (const Page& p : PAGES) {
    benchmark::RegisterBenchmark((std::string("BM_Translate/") + p.name).c_str(), translate, std::cref(p))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_Copy/") + p.name).c_str(), copy, std::cref(p))
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_Translate/drehzahl_400_diameters", translate_varied)->Unit(benchmark::kMicrosecond);
  for (const char* lang : {"de", "en"}) {
    for (const Page* p : {&PAGES[0], &PAGES[1]}) {
      benchmark::RegisterBenchmark((std::string("BM_LanguageStep/") + p->name + "/" + lang).c_str(), language_step,
                                   std::cref(*p), lang)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  const std::pair<const char*, const std::string& (*)()> utf8_pages[] = {
      {"drehzahl", []() -> const std::string& { return page_bytes(PAGES[1]); }},
      {"start_russian", russian_page},
  };
  for (const auto& [name, page] : utf8_pages) {
    benchmark::RegisterBenchmark((std::string("BM_ValidUtf8/") + name).c_str(), utf8_check, page, text::valid_utf8)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_ValidUtf8Walk/") + name).c_str(), utf8_check, page,
                                 valid_by_walking)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

namespace {

// Single texts as templates translate them (tr, localized tables): table rows, texts with white
// space or punctuation at their ends, and texts the table lacks.
void BM_TranslateText(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& [german, langs] : i18n::catalog().translations()) {
    texts.push_back(german);
    texts.push_back(" " + german + ":");
    texts.push_back(german + " 12,5 mm Nr. " + std::to_string(texts.size()));
    if (texts.size() >= 600) break;
  }
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(i18n::translate_text(texts[k++ % texts.size()], "en"));
}
BENCHMARK(BM_TranslateText);

// The language of a request as most come: a supported code in the cookie.
void BM_GetLang(benchmark::State& state) {
  http::Headers h;
  h.add("Cookie", "brisvel_lang=fr");
  const http::Request r = http::Request::make("GET", "/drehzahl", h);
  for (auto _ : state) benchmark::DoNotOptimize(i18n::get_lang(r));
}
BENCHMARK(BM_GetLang);

}  // namespace
