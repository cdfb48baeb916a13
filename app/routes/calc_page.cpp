/*
 * Reads one calculator page's inputs, runs its calculation and renders it. CalcPage echoes every
 * parameter it reads into `form`, records number inputs that held no number, and keeps either a
 * result or an error from the guarded calculation. When a page shows neither, render asks
 * missing_inputs for a hint built from the inputs declared through needs(), using absent() to
 * judge each one. Inputs should be read and needs() called before render, because render reads
 * that state.
 */
#include "routes/calc_page.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>

#include "calc/common/errors.hpp"
#include "calc/core/materials.hpp"

#include "routes/core.hpp"
#include "unit_system.hpp"

namespace werkkalk::routes {

int to_count(std::int64_t v, const char* message) {
  // The range is checked before the cast, so an out-of-range count throws `message` instead of
  // being silently truncated.
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) throw ValueError(message);
  return static_cast<int>(v);
}

bool absent(const std::string* v, Needed::Rule rule) {
  // A missing parameter, or one holding only spaces and tabs, is absent under every rule; the
  // switch judges everything else.
  if (!v || v->find_first_not_of(" \t") == std::string::npos) return true;
  const auto number = read_float(v);
  switch (rule) {
    case Needed::filled:
      // Text that is not a number counts as given here; only a readable 0 is absent.
      return number && *number == 0;
    case Needed::text:
      return false;
    case Needed::number:
      return !number;
    case Needed::nonzero:
      return !number || *number == 0;
    case Needed::whole: {
      const auto count = read_int(v);
      return !count || *count == 0;
    }
    case Needed::unread:
      return true;
    case Needed::material:
      return materials::get_material(*v) == nullptr;
  }
  // Reached only for a rule value outside the enum.
  return true;
}

bool form_sent(const http::Request& req) {
  // Language, unit and mode or tab links carry these alone; a form sends its fields, empty or not.
  for (const auto& [k, v] : req.query.pairs())
    if (k != "lang" && k != "unit" && k != "mode" && k != "tab") return true;
  return false;
}

tmpl::Value missing_inputs(const http::Request& req, const std::vector<Needed>& needed,
                           const std::vector<NeededOf>& groups) {
  // An input counts as sent when its parameter exists, even empty. So a hint only appears once the
  // query holds at least one of these inputs.
  bool sent = false;
  auto seen = [&](const Needed& n) { sent = sent || req.query.get(n.name) != nullptr; };
  for (const Needed& n : needed) seen(n);
  for (const NeededOf& g : groups)
    for (const Needed& n : g.from) seen(n);
  if (!sent) return tmpl::Value::none();

  tmpl::List out;
  for (const Needed& n : needed)
    if (absent(req.query.get(n.name), n.rule)) out.emplace_back(std::string(n.label));
  // The groups come last: the hint sets them apart from the single inputs.
  static constexpr std::string_view OF[] = {"einer von", "zwei von", "drei von"};
  tmpl::List some;
  for (const NeededOf& g : groups) {
    tmpl::List open;
    for (const Needed& n : g.from)
      if (absent(req.query.get(n.name), n.rule)) open.emplace_back(std::string(n.label));
    // Example: count 2 out of 3 inputs with one filled gives have 1 and still 1 with 2 open, so
    // the result is "einer von" with those 2 labels. With none filled, still is 2 and 3 are open,
    // giving "zwei von". With count 2 out of 2 and none filled, still equals the number open, so
    // both labels go out singly.
    const std::size_t have = g.from.size() - open.size();
    if (have >= g.count) continue;
    const std::size_t still = g.count - have;
    if (still >= open.size() || still > std::size(OF)) {
      for (tmpl::Value& label : open) out.push_back(std::move(label));
      continue;
    }
    some.emplace_back(tmpl::Map{{"of", tmpl::Value(OF[still - 1])}, {"labels", tmpl::Value(std::move(open))}});
  }
  for (tmpl::Value& part : some) out.push_back(std::move(part));
  if (out.empty()) return tmpl::Value::none();
  return tmpl::Value(std::move(out));
}

CalcPage::CalcPage(const http::Request& req) : req_(req), unit_(unit_system::get_unit(req)) {}

const std::string* CalcPage::echo(std::string_view name, std::string_view shown) {
  const std::string* v = req_.query.get(name);
  // The returned pointer is the raw parameter, so callers can tell a missing parameter (nullptr)
  // from an empty one.
  form_.set(std::string(name), tmpl::Value(v && !v->empty() ? std::string_view(*v) : shown));
  return v;
}

void CalcPage::note_unread(std::string_view name, const std::string* v) {
  // Each name is listed once, in the order first read.
  if (not_a_number(v) && std::find(unread_.begin(), unread_.end(), name) == unread_.end()) unread_.emplace_back(name);
}

std::optional<double> CalcPage::number(std::string_view name, std::string_view shown) {
  const std::string* v = echo(name, shown);
  note_unread(name, v);
  return read_float(v);
}

std::optional<double> CalcPage::length(std::string_view name, std::string_view shown) {
  return unit_system::to_mm(number(name, shown), unit_);
}

std::optional<double> CalcPage::roughness(std::string_view name, std::string_view shown) {
  return unit_system::to_um(number(name, shown), unit_);
}

std::optional<std::int64_t> CalcPage::whole(std::string_view name, std::string_view shown) {
  const std::string* v = echo(name, shown);
  note_unread(name, v);
  return read_int(v);
}

std::string CalcPage::option(std::string_view name, std::string_view fallback, bool in_form) {
  const std::string* v = req_.query.get(name);
  // Only a missing parameter takes the fallback; an empty text that was sent is kept as it is.
  std::string value = v ? *v : std::string(fallback);
  if (in_form) form_.set(std::string(name), tmpl::Value(value));
  return value;
}

void CalcPage::show(std::string_view name, std::string_view value) {
  form_.set(std::string(name), tmpl::Value(value));
}

void CalcPage::calculate(const std::function<std::optional<Result>()>& calc) {
  calculate_value([&]() -> std::optional<tmpl::Value> {
    std::optional<Result> r = calc();
    if (!r) return std::nullopt;
    return tmpl::Value::from_json(*r);
  });
}

void CalcPage::calculate_value(const std::function<std::optional<tmpl::Value>()>& calc) {
  // A result is kept only when its whole calculation succeeded.
  try {
    std::optional<tmpl::Value> r = calc();
    // A nullopt, or a throw before this assignment, leaves `result` as none.
    if (r) result_ = std::move(*r);
  } catch (const std::exception& e) {
    error_ = tmpl::Value(e.what());
  } catch (...) {
    error_ = tmpl::Value("Berechnung fehlgeschlagen");
  }
}

http::Response CalcPage::render(std::string_view template_name, std::string_view active,
                                const tmpl::Map& keys) const {
  tmpl::Map own;
  own.reserve(keys.size() + 4);
  own.push("result", result_);
  own.push("error", error_);
  if (result_.is_none() && error_.is_none()) own.push("missing", missing_inputs(req_, needed_, groups_));
  // Page keys are applied after `result` and `error` and can override them; `form` is set last, so
  // a page key with that name never wins.
  for (const auto& [k, v] : keys) own.set(k, v);
  own.set("form", tmpl::Value(form_));
  http::Response page = render_page(req_, template_name, active, own);
  // The page is rendered first and then given the names of the unreadable inputs.
  report_unreadable(page, unread_);
  return page;
}

}  // namespace werkkalk::routes
