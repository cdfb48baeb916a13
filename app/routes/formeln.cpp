/*
 * Serves the formula library: a list page filtered by category and search text, and a detail page
 * for one formula with an optional calculator. formulas_in builds, on its first call, one
 * translated copy of the library for each language. listed walks that copy in step with the German
 * library to widen a search outside German. formula_item shapes each entry for the templates.
 * formula_detail finds the entry's calculator by the formula_id of its German name and runs
 * run_formula on the query. Both routes are registered as cached.
 */
#include "routes/formeln.hpp"

#include <string>
#include <utility>

#include "calc/common/errors.hpp"
#include "calc/common/text.hpp"
#include "calc/core/formulas.hpp"
#include "i18n/localize.hpp"
#include "i18n/table.hpp"
#include "routes/by_language.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "routes/pages.hpp"
#include "site/page_schema.hpp"
#include "site/search.hpp"

namespace werkkalk::routes {

// Linear scan over six language codes. Any other code, German and English included, gets an empty
// string, which formula_item takes as keeping the entry's own description.
std::string formula_generic_desc(std::string_view lang) {
  static const std::pair<std::string_view, std::string_view> TEXTS[] = {
      {"it", "Formula tecnica con simboli e unità per il calcolo in officina."},
      {"fr", "Formule technique avec symboles et unités pour le calcul d’atelier."},
      {"es", "Fórmula técnica con símbolos y unidades para cálculo de taller."},
      {"ru", "Техническая формула с символами и единицами для цехового расчета."},
      {"nl", "Technische formule met symbolen en eenheden voor werkplaatsberekening."},
      {"tr", "Atölye hesabı için semboller ve birimlerle teknik formül."},
  };
  for (const auto& [code, text] : TEXTS) {
    if (code == lang) return std::string(text);
  }
  return {};
}

// The copies live in a function-local static, so the catalog is read for every language on the
// first call only; later calls just pick the view for their language.
std::span<const formulas::FormulaEntry> formulas_in(std::string_view lang) {
  static const auto by_lang =
      in_each_language(formulas::formulas(), [](const formulas::FormulaEntry& f, const std::string& l) {
        const auto& cat = i18n::catalog();
        // Only category, name and desc are filled; formula, vars and the rest keep their defaults.
        // In this file the copies serve only for matching in listed.
        formulas::FormulaEntry e;
        e.category = f.category;
        // A catalog row missing for the language leaves the text empty, and the matcher in listed
        // never matches an empty text.
        e.name = std::string(cat.lookup(f.name, l).value_or(""));
        e.desc = std::string(cat.lookup(f.desc, l).value_or(""));
        return e;
      });
  return in_language(by_lang, lang);
}

namespace {

// A library entry as the pages show it: the entry itself in German; elsewhere a copy named
// "Formel: <formula>" with the generic description and symbols without meanings (the list
// also carries the German name's slug, which the copy's name no longer gives).
tmpl::Value formula_item(const formulas::FormulaEntry& e, std::string_view lang, bool with_id) {
  const bool german = lang == "de";
  tmpl::List vars;
  for (const auto& [symbol, meaning] : e.vars) {
    // Symbols keep their order. Outside German each pair still has two elements, the second one
    // empty.
    vars.push_back(tmpl::Value(tmpl::List{tmpl::Value(symbol), tmpl::Value(german ? meaning : std::string())}));
  }
  std::string desc = e.desc;
  if (!german) {
    // Only a non-empty generic text replaces desc, so English, which has no row, keeps the German
    // description.
    if (std::string generic = formula_generic_desc(lang); !generic.empty()) desc = std::move(generic);
  }
  tmpl::Map m;
  m.push("category", e.category);
  m.push("name", german ? e.name : i18n::tr("Formel", lang) + ": " + e.formula);
  m.push("desc", desc);
  m.push("formula", e.formula);
  m.push("vars", tmpl::Value(std::move(vars)));
  // Only the list asks for an id (with_id true); the detail page passes false.
  if (!german && with_id) m.push("id", formulas::formula_id(e.name));
  return tmpl::Value(std::move(m));
}

tmpl::Value categories_value() {
  tmpl::Map m;
  for (const auto& [key, label] : formulas::categories()) m.push(key, label);
  return tmpl::Value(std::move(m));
}

tmpl::Value computer_value(const formula_calc::FormulaCalculator& c) {
  tmpl::List inputs;
  for (const auto& in : c.inputs) {
    inputs.push_back(tmpl::Value(
        tmpl::Map{{"key", in.key}, {"label", in.label}, {"unit", in.unit}, {"default", in.default_text}}));
  }
  tmpl::Map result{{"key", c.result.key}, {"label", c.result.label}, {"unit", c.result.unit}};
  return tmpl::Value(tmpl::Map{{"inputs", tmpl::Value(std::move(inputs))}, {"result", tmpl::Value(std::move(result))}});
}

const tmpl::Value& computers_value() {
  // Built once on first use and shared by every later list request, keyed by calculator slug.
  static const tmpl::Value v = [] {
    tmpl::Map m;
    for (const auto& [slug, calc] : formula_calc::computers()) m.push(slug, computer_value(calc));
    return tmpl::Value(std::move(m));
  }();
  return v;
}

// Linear scan over the category table; an unknown key makes formula_list fall back to "alle".
bool is_category(std::string_view key) {
  for (const auto& [k, label] : formulas::categories()) {
    if (k == key) return true;
  }
  return false;
}

// The entries of a category narrowed by the query. Outside German an entry whose name or
// description in the page's language holds the query is listed too: the site search finds it
// by those words and links here.
std::vector<formulas::FormulaEntry> listed(const std::string& category, const std::string& q, std::string_view lang) {
  // With no query, the whole category is returned and no translated matching takes place.
  if (q.empty()) return formulas::by_category(category);
  std::vector<formulas::FormulaEntry> german = formulas::by_category(category, q);
  const auto read = formulas_in(lang);
  const std::string low = search::fold(q);
  // An empty copy, as for German, means only the German matches are listed.
  if (read.empty()) return german;
  // Both the text and the query go through search::fold before the substring test, and an empty
  // text never matches.
  const auto holds = [&](const std::string& t) { return !t.empty() && search::fold(t).find(low) != std::string::npos; };
  std::vector<formulas::FormulaEntry> out;
  auto next = german.begin();
  const auto& all = formulas::formulas();
  // Index i names the same entry in all and read, because the copies were made from formulas() in
  // order. The German matches are merged as they come: next advances only when its name equals the
  // entry at i. Example: all = [A, B, C] with German matches [B]. At i=0 A's translated texts are
  // tested, at i=1 B is taken from the German list, and at i=2 C is tested. The output keeps
  // library order and holds B once.
  for (std::size_t i = 0; i < all.size() && i < read.size(); ++i) {
    if (next != german.end() && next->name == all[i].name) {
      out.push_back(*next++);
    } else if ((category == "alle" || all[i].category == category) && (holds(read[i].name) || holds(read[i].desc))) {
      out.push_back(all[i]);
    }
  }
  return out;
}

http::Response formula_list(http::Request& req) {
  // A missing or unknown category becomes "alle" on the next line, so later steps see either a
  // listed category or "alle".
  std::string category = req.query.get_or("category", "alle");
  if (!is_category(category)) category = "alle";
  const std::string q = req.query.get_or("q", "");
  const std::string lang = i18n::get_lang(req);
  tmpl::List items;
  for (const auto& e : listed(category, q, lang)) items.push_back(formula_item(e, lang, true));
  const auto hero = page_schema::hero_for("/formeln", category, static_folder());
  tmpl::Map own;
  own.push("formulas", tmpl::Value(std::move(items)));
  own.push("category", category);
  own.push("page_schema_svg", hero ? tmpl::Value(tmpl::Markup{*hero}) : tmpl::Value::none());
  own.push("categories", categories_value());
  own.push("computers", computers_value());
  // Lets the template compute an id from a name passed as `name` or as the first argument.
  // Anything that is not text gives the id of an empty name.
  own.push("make_id", tmpl::Value(tmpl::Function([](const tmpl::Args& a) {
             const tmpl::Value* name = a.get("name", 0);
             return tmpl::Value(formulas::formula_id(name != nullptr && name->is_text() ? name->text() : std::string()));
           })));
  own.push("form", tmpl::Value(tmpl::Map{{"q", q}}));
  return render_page(req, "calc/formeln.html", "/formeln", own);
}

http::Response formula_detail(http::Request& req) {
  const std::string slug = req.param("formula_id_");
  const std::string lang = i18n::get_lang(req);
  // The slug from the route picks the entry; no entry leads to the 404 branch below.
  const auto entry = formulas::get_formula(slug);
  tmpl::Map own;
  if (!entry) {
    // A placeholder formula with translated not-found texts fills the template's fields, and the
    // page renders with status 404.
    own.push("formula", tmpl::Value(tmpl::Map{{"name", i18n::tr("Nicht gefunden", lang)},
                                              {"category", "alle"},
                                              {"desc", i18n::tr("Diese Formel existiert nicht.", lang)},
                                              {"formula", "?"},
                                              {"vars", tmpl::Value(tmpl::List{})}}));
    own.push("categories", categories_value());
    own.push("computer", tmpl::Value::none());
    own.push("result", tmpl::Value::none());
    own.push("error", tmpl::Value::none());
    own.push("form", tmpl::Value(tmpl::Map{}));
    return render_page(req, "calc/formel_detail.html", "/formeln", own, 404);
  }
  // The calculator is found by the id of the entry's German name, not by the slug as typed. A
  // formula without a calculator leaves outcome with neither result nor error.
  const formula_calc::FormulaCalculator* calc = formula_calc::get_computer(formulas::formula_id(entry->name));
  FormulaOutcome outcome;
  if (calc != nullptr) outcome = run_formula(*calc, req.query);
  // Empty fields take their defaults once any one is typed: a form sent with none typed is
  // asked for one of them.
  tmpl::Value missing = tmpl::Value::none();
  if (calc != nullptr && !outcome.result && !outcome.error && form_sent(req)) {
    tmpl::List any;
    for (const auto& in : calc->inputs) any.emplace_back(in.label);
    // The hint lists every input label under "einer von": any one of them is enough.
    missing = tmpl::Value(tmpl::List{tmpl::Map{{"of", "einer von"}, {"labels", tmpl::Value(std::move(any))}}});
  }
  tmpl::Map form;
  // Every query pair is echoed, not only the calculator's inputs.
  for (const auto& [name, value] : req.query.pairs()) form.set(name, value);
  const auto hero = page_schema::get("/formel/" + slug, static_folder());
  own.push("formula", formula_item(*entry, lang, false));
  own.push("categories", categories_value());
  own.push("computer", calc != nullptr ? computer_value(*calc) : tmpl::Value::none());
  own.push("result", outcome.result ? tmpl::Value(*outcome.result) : tmpl::Value::none());
  own.push("error", outcome.error ? tmpl::Value(i18n::tr(*outcome.error, lang)) : tmpl::Value::none());
  own.push("missing", std::move(missing));
  own.push("form", tmpl::Value(std::move(form)));
  own.push("page_schema_svg", hero ? tmpl::Value(tmpl::Markup{*hero}) : tmpl::Value::none());
  return render_page(req, "calc/formel_detail.html", "/formeln", own);
}

}  // namespace

// Makes two passes over the inputs: the first checks whether any input has a non-empty value, the
// second reads each one. A missing or empty value is replaced by the input's default text.
// Example: inputs d and n, query d=12,5 and no n. asked becomes true, d reads 12.5, and n reads
// its default. Had both been empty, the outcome would hold neither result nor error.
FormulaOutcome run_formula(const formula_calc::FormulaCalculator& calc, const http::Params& query) {
  bool asked = false;
  for (const auto& in : calc.inputs) {
    const std::string* v = query.get(in.key);
    if (v != nullptr && !v->empty()) asked = true;
  }
  if (!asked) return {};
  try {
    formula_calc::Values values;
    for (const auto& in : calc.inputs) {
      const std::string* v = query.get(in.key);
      const std::string text = v != nullptr && !v->empty() ? *v : in.default_text;
      // The same reader as every page: a comma is a decimal point; a text that is no finite
      // number is refused here rather than run through the formula.
      const auto number = read_float(text);
      // The message names the input key and the quoted text, and ends up in the catch below.
      if (!number) throw ValueError("Keine gültige Zahl für " + in.key + ": " + text::quote(text));
      values.emplace(in.key, *number);
    }
    return {calc.compute(values), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("Eingabe-Fehler: ") + e.what()};
  }
}

void register_formeln(http::Router& r) {
  // The pages are worked out from their address, language and unit alone: kept once rendered.
  r.get("/formeln", formula_list).cached();
  r.get("/formel/{formula_id_}", formula_detail).cached();
}

}  // namespace werkkalk::routes
