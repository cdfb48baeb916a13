/*
 * Serves the reference-table pages. Each handler wraps the request in a CalcPage, reads and checks
 * its parameters, optionally runs one calculation, and renders a template with table values. Fixed
 * tables are turned into template values once, through function-local statics (fixed_table,
 * thread_rows, the hardness scale list), and are then shared by all later requests. The G/M code
 * search builds a lower-cased index of descriptions per language on its first use. Tool wear
 * mechanisms are relabelled per language from wear_copy. register_reference_pages binds all ten
 * handlers as cached GET routes.
 */
#include "routes/reference_pages.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc/common/errors.hpp"
#include "calc/core/gdt.hpp"
#include "calc/core/hardness.hpp"
#include "calc/core/shcs.hpp"
#include "calc/core/spline.hpp"
#include "calc/core/threads.hpp"
#include "calc/core/tool_wear.hpp"
#include "calc/nc/readers/reference.hpp"
#include "calc/common/text.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "routes/calc_page.hpp"
#include "routes/material_groups.hpp"
#include "routes/wear_copy.hpp"

namespace werkkalk::routes {

namespace {

using Num = std::optional<double>;
using tmpl::Value;

// A fixed table as a template value, built on first use and shared by every request.
template <Result (*Make)()>
const Value& fixed_table() {
  // Each distinct Make function instantiates its own static, so every table is converted once per
  // process. C++ makes the first-use initialisation of a function-local static thread-safe, so
  // concurrent first requests still build the table only once.
  static const Value table = Value::from_json(Make());
  return table;
}

// Gives fixed_table a plain function with the exact Result() signature to take the address of for
// the ISO 4156 table.
Result iso4156_30deg() { return spline::iso4156_table(); }

// ---- /gewinde -------------------------------------------------------------------------------

struct ThreadSeries {
  std::string_view name;  // the `series` parameter, compared exactly
  std::string_view kind;  // row layout: metric, un, whit, sti
  // Produces the raw table. thread_rows calls it exactly once per series.
  Result (*table)();
};

// The first entry is the fall-back for every other value.
constexpr std::array<ThreadSeries, 12> THREAD_SERIES{{
    {"metrisch", "metric", [] { return threads::metric_table(false); }},
    {"metrisch-fein", "metric", [] { return threads::metric_table(true); }},
    {"UNC", "un", [] { return threads::un_table("UNC"); }},
    {"UNF", "un", [] { return threads::un_table("UNF"); }},
    {"UNEF", "un", [] { return threads::un_table("UNEF"); }},
    {"BSW", "whit", [] { return threads::whit_table("BSW"); }},
    {"BSF", "whit", [] { return threads::whit_table("BSF"); }},
    {"NPT", "un", threads::npt_table},
    {"BSPP", "un", threads::bspp_table},
    {"ACME", "un", [] { return threads::acme_table("ACME"); }},
    {"Tr", "un", [] { return threads::acme_table("Tr"); }},
    {"STI", "sti", threads::sti_table},
}};

// The first call converts all twelve series, in THREAD_SERIES order, so rows[i] belongs to
// THREAD_SERIES[i]. The index is not checked, so callers must pass i below THREAD_SERIES.size(),
// as gewinde does.
const Value& thread_rows(std::size_t i) {
  static const std::vector<Value> rows = [] {
    std::vector<Value> out;
    for (const auto& s : THREAD_SERIES) out.push_back(Value::from_json(s.table()));
    return out;
  }();
  return rows[i];
}

http::Response gewinde(http::Request& req) {
  CalcPage page(req);
  const std::string series = page.option("series", "metrisch", false);
  std::size_t i = 0;
  while (i < THREAD_SERIES.size() && THREAD_SERIES[i].name != series) ++i;
  // An unknown series such as "M" ends the search at 12 and falls back to index 0. The page then
  // shows the entry's own name "metrisch", not the value that was sent.
  if (i == THREAD_SERIES.size()) i = 0;
  return page.render("calc/gewinde.html", "/gewinde",
                     {{"series", THREAD_SERIES[i].name}, {"rows", thread_rows(i)}, {"kind", THREAD_SERIES[i].kind}});
}

// ---- /haerte, /un-plate ---------------------------------------------------------------------

http::Response haerte(http::Request& req) {
  CalcPage page(req);
  const Num value = page.number("value");
  const std::string scale = page.option("scale", "hrc");
  // Declares value as a required number; CalcPage reports it if it is missing.
  page.needs({{"value", "Härtewert", Needed::number}});
  page.calculate([&]() -> std::optional<Result> {
    if (!value) return std::nullopt;  // 0 is a value here
    return hardness::convert_all(*value, scale);
  });
  // The scale names never change, so the list is built on the first request and reused.
  static const Value scales = [] {
    tmpl::List l;
    for (const auto& s : hardness::SCALES) l.emplace_back(s);
    return Value(std::move(l));
  }();
  return page.render("calc/haerte.html", "/haerte", {{"scales", scales}});
}

http::Response un_plate(http::Request& req) {
  CalcPage page(req);
  const Num major_in = page.number("major_in");
  const Num tpi = page.number("tpi");
  const Num plating = page.number("plating");
  const std::string feature = page.option("feature", "external");
  page.needs({{"major_in", "Nenn-Ø (Zoll)", Needed::nonzero},
              {"tpi", "Gänge pro Zoll (TPI)", Needed::nonzero},
              {"plating", "Schichtdicke je Seite (µm)", Needed::number}});
  page.calculate([&]() -> std::optional<Result> {
    // The pitch and the diameter go through given(), but plating only has to be present. A plating
    // of 0 µm therefore still produces a result.
    if (!given(major_in) || !given(tpi) || !plating) return std::nullopt;
    // The calculator takes whole threads per inch; cut toward zero, a pitch below one thread
    // per inch (or a negative one) would divide by zero or give a thread that cannot exist.
    if (*tpi < 1) throw ValueError("Gänge pro Zoll (TPI) müssen mindestens 1 sein");
    // Guards the cast below: converting a double above INT_MAX to int is undefined behaviour.
    // Below that bound, the cast cuts toward zero, so 13.7 TPI is calculated as 13.
    if (*tpi > std::numeric_limits<int>::max()) throw ValueError("Gänge pro Zoll (TPI) zu groß");
    if (*major_in < 0) throw ValueError("Nenn-Ø muss > 0 sein");
    return threads::un_with_plating(*major_in, static_cast<int>(*tpi), *plating, feature);
  });
  return page.render("calc/un_plate.html", "/un-plate", {});
}

// ---- /werkstoffe, /referenz -----------------------------------------------------------------

http::Response werkstoffe(http::Request& req) {
  CalcPage page(req);
  return page.render("calc/werkstoffe.html", "/werkstoffe", {{"groups", material_groups()}});
}

// Every code description in every page language, lower-cased, made on the first search: a
// machinist searches in the words the page shows ("feed", "avance"), German words still work.
std::string_view desc_in(std::string_view lang, std::string_view desc) {
  using Descs = std::unordered_map<std::string, std::string, i18n::TextHash, std::equal_to<>>;
  // Built once on the first search. The default language is skipped, so desc_in returns an empty
  // view for it; referenz only installs the alias for other languages. Descriptions that have no
  // catalog translation are not added, and the search then has only the original wording for them.
  static const std::unordered_map<std::string, Descs> by_lang = [] {
    std::unordered_map<std::string, Descs> out;
    for (const auto& l : i18n::catalog().supported_langs()) {
      if (l.code == i18n::DEFAULT_LANG) continue;
      Descs& descs = out[l.code];
      for (const std::string& control : reference::controls()) {
        for (const auto& list : {reference::g_codes(control), reference::m_codes(control)}) {
          for (const auto& e : list) {
            // emplace keeps the first translation it meets. A description that appears for several
            // controls, or in both the G and the M list, is stored once.
            if (const auto t = i18n::catalog().lookup(e.desc, l.code)) descs.emplace(e.desc, text::lower(*t));
          }
        }
      }
    }
    return out;
  }();
  // The outer map uses the standard hash, which has no lookup by string_view, so the language is
  // copied into a string. The inner maps use TextHash with equal_to<>, so they can be searched by
  // view directly.
  const auto lang_it = by_lang.find(std::string(lang));
  if (lang_it == by_lang.end()) return {};
  const auto it = lang_it->second.find(desc);
  // The view points into the static map and stays valid for the rest of the program. An empty view
  // means there is no translation.
  return it == lang_it->second.end() ? std::string_view{} : std::string_view(it->second);
}

Value code_list(const std::vector<reference::CodeEntry>& entries) {
  return Value::from_json(reference::to_json(entries));
}

http::Response referenz(http::Request& req) {
  CalcPage page(req);
  const std::string* q = page.echo("q");
  std::string control = page.option("control", "Fanuc", false);
  const std::vector<std::string> controls = reference::controls();
  // A control name that is not in the list, or no name at all, falls back to Fanuc before any
  // table is read.
  if (std::find(controls.begin(), controls.end(), control) == controls.end()) control = "Fanuc";
  tmpl::List control_list(controls.begin(), controls.end());
  const std::string lang = i18n::get_lang(req);
  reference::DescAlias alias;
  // The alias captures lang by reference, so it is only valid while this handler runs. search uses
  // it within the call on the next line.
  if (lang != i18n::DEFAULT_LANG) alias = [&lang](std::string_view desc) { return desc_in(lang, desc); };
  // hits is none when q is absent or empty. In that case the search field is marked as needed on
  // the next line.
  const Value hits = q && !q->empty() ? code_list(reference::search(*q, control, alias)) : Value::none();
  // The code tables stand on the page anyway; a search sent empty has nothing to find.
  if (hits.is_none()) page.needs({{"q", "Code oder Stichwort", Needed::text}});
  return page.render("calc/referenz.html", "/referenz",
                     {{"g_codes", code_list(reference::g_codes(control))},
                      {"m_codes", code_list(reference::m_codes(control))},
                      {"hits", hits},
                      {"control", control},
                      {"controls", Value(std::move(control_list))},
                      {"control_note", reference::note(control)}});
}

// ---- /stub-acme, /splines, /gdt, /shcs ------------------------------------------------------

http::Response stub_acme(http::Request& req) {
  CalcPage page(req);
  return page.render("calc/stub_acme.html", "/stub-acme", {{"rows", fixed_table<threads::stub_acme_table>()}});
}

http::Response splines(http::Request& req) {
  CalcPage page(req);
  const std::string norm = page.option("norm", "din5480", false);
  if (norm == "iso4156") {
    return page.render("calc/splines.html", "/splines",
                       {{"norm", norm}, {"rows", fixed_table<iso4156_30deg>()}});
  }
  if (norm == "ansi") {
    return page.render("calc/splines.html", "/splines", {{"norm", norm}, {"rows", fixed_table<spline::ansi_b921_table>()}});
  }
  if (norm == "sae") {
    return page.render("calc/splines.html", "/splines", {{"norm", norm}, {"rows", fixed_table<spline::sae_j499a_table>()}});
  }
  // Any other value of norm, including a missing one, renders DIN 5480 and reports "din5480"
  // rather than the value that was sent.
  return page.render("calc/splines.html", "/splines", {{"norm", "din5480"}, {"rows", fixed_table<spline::din5480_table>()}});
}

http::Response gdt_page(http::Request& req) {
  CalcPage page(req);
  return page.render("calc/gdt.html", "/gdt", {{"groups", fixed_table<gdt::by_category>()}});
}

http::Response shcs_page(http::Request& req) {
  CalcPage page(req);
  return page.render("calc/shcs.html", "/shcs", {{"rows", fixed_table<shcs::table>()}});
}

// ---- /tool-wear -----------------------------------------------------------------------------

const wear_copy::Copy* wear_copy_for(std::string_view lang) {
  // Returns nullptr for languages that have no wear_copy entry. localised_mechanisms then leaves
  // the mechanisms as they are.
  for (const auto& c : wear_copy::COPIES) {
    if (c.lang == lang) return &c;
  }
  return nullptr;
}

// Only a label whose key and language both match counts; the first one found wins.
std::optional<std::string_view> wear_label(std::string_view key, std::string_view lang) {
  for (const auto& l : wear_copy::LABELS) {
    if (l.key == key && l.lang == lang) return l.text;
  }
  return std::nullopt;
}

// Outside German and English the mechanism texts are replaced by the language's generic set;
// only the name stays specific.
Result localised_mechanisms(Result mechanisms, std::string_view lang) {
  const wear_copy::Copy* copy = wear_copy_for(lang);
  if (!copy) return mechanisms;
  auto list = [](const auto& texts) {
    Result out = Result::array();
    for (std::string_view t : texts) out.push_back(std::string(t));
    return out;
  };
  for (auto& m : mechanisms) {
    const std::string key = m["key"].get<std::string>();
    const auto label = wear_label(key, lang);
    // A specific label from wear_copy takes precedence. Without one, the existing label goes
    // through the general translation.
    m["label"] = label ? std::string(*label) : i18n::tr(m["label"].get<std::string>(), lang);
    // The description, causes, remedies and indicator are the same generic set for every mechanism
    // in this language; only the label differs between mechanisms.
    m["description"] = std::string(copy->description);
    m["causes"] = list(copy->causes);
    m["remedies"] = list(copy->remedies);
    m["indicator"] = std::string(copy->indicator);
  }
  return mechanisms;
}

http::Response tool_wear_page(http::Request& req) {
  CalcPage page(req);
  // Read from the raw query rather than through CalcPage, and checked against the known process
  // tabs before it is used.
  const std::string* process = req.query.get("process");
  const auto& tabs = tool_wear::PROCESS_LABELS();
  const bool known =
      process && std::any_of(tabs.begin(), tabs.end(), [&](const auto& t) { return t.first == *process; });
  // An unknown or missing process is handled like no filter: every mechanism is listed and
  // active_process is none, so no tab is marked.
  Result mechanisms = tool_wear::filter_by_process(known ? std::optional<std::string_view>(*process) : std::nullopt);
  // Filtering happens before localising, so the process keys are matched against the untranslated
  // data.
  mechanisms = localised_mechanisms(std::move(mechanisms), i18n::get_lang(req));
  return page.render("calc/tool_wear.html", "/tool-wear",
                     {{"mechanisms", Value::from_json(mechanisms)},
                      {"processes", fixed_table<tool_wear::list_processes>()},
                      {"active_process", known ? Value(*process) : Value::none()}});
}

}  // namespace

void register_reference_pages(http::Router& r) {
  // Fixed tables in the request's language and unit, picked by the address alone: kept once rendered.
  r.get("/gewinde", gewinde).cached();
  r.get("/haerte", haerte).cached();
  r.get("/werkstoffe", werkstoffe).cached();
  r.get("/referenz", referenz).cached();
  r.get("/stub-acme", stub_acme).cached();
  r.get("/un-plate", un_plate).cached();
  r.get("/splines", splines).cached();
  r.get("/gdt", gdt_page).cached();
  r.get("/shcs", shcs_page).cached();
  r.get("/tool-wear", tool_wear_page).cached();
}

}  // namespace werkkalk::routes
