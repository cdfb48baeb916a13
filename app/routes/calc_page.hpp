#pragma once
// One calculator page request: its inputs read leniently and echoed in `form` as typed, inch
// inputs converted on unit-aware pages, the calculation run inside one guard that turns any
// failure into the page's message, and the page rendered with its context.
//
// Example:
//   CalcPage page(req);
//   const auto d = page.length("diameter", "50");       // echoed, "2" in imperial gives 50.8
//   page.calculate([&]() -> std::optional<Result> { if (!given(d)) return std::nullopt; … });
//   return page.render("calc/drehzahl.html", "/drehzahl", {{"groups", …}});
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/common/result.hpp"
#include "http/message.hpp"
#include "template/value.hpp"

namespace werkkalk::routes {

/// A number read from the page that is there and not 0 (a negative number is given).
inline bool given(const std::optional<double>& v) { return v && *v != 0; }
inline bool given(const std::optional<std::int64_t>& v) { return v && *v != 0; }

/// Counts go to the calculators as int; beyond that range they are refused with `message`, not wrapped.
int to_count(std::int64_t v, const char* message);

/// One input a calculation cannot do without: its parameter, the form's label for it and what
/// counts as given: `filled` anything but empty or 0, `text` anything but empty, `number` a
/// readable number with 0 a value of its own, `nonzero` a readable number other than 0, `whole`
/// a number whose whole part is not 0 (a count); `unread`: nothing, the page found nothing it
/// could use in it; `material` the id of a known material.
struct Needed {
  enum Rule { filled, text, number, nonzero, whole, unread, material };
  std::string_view name;
  std::string_view label;
  Rule rule = filled;
};

/// Inputs of which the calculation takes `count`, whichever they are.
struct NeededOf {
  std::size_t count;
  std::vector<Needed> from;
};

/// The hint's parts for a sent form: the labels of the `needed` inputs it left out, then per
/// group still short of its count either the labels left out (when all of them are wanted) or
/// {"of": "zwei von", "labels": …}. None when nothing is missing, or when the query holds none of
/// these inputs: a page opened afresh, a mode tab or a language link asks for nothing yet.
tmpl::Value missing_inputs(const http::Request& req, const std::vector<Needed>& needed,
                           const std::vector<NeededOf>& groups = {});

/// Whether a parameter's text (nullptr: not sent) leaves the input out by `rule`.
bool absent(const std::string* value, Needed::Rule rule);

/// Whether the request sends a form, for pages whose inputs are no plain parameters: any
/// parameter but those of the language, unit, mode and tab links.
bool form_sent(const http::Request& req);

class CalcPage {
 public:
  explicit CalcPage(const http::Request& req);

  /// "metric" or "imperial" for this request.
  const std::string& unit() const { return unit_; }

  /// The parameter's text as it came (nullptr when missing); `form` shows it, or `shown` when
  /// it is missing or empty.
  const std::string* echo(std::string_view name, std::string_view shown = "");
  /// An echoed parameter read as a number (`_f`): missing, empty, unreadable or not finite gives none;
  /// text that is no number at all is also named on the rendered page (report_unreadable).
  std::optional<double> number(std::string_view name, std::string_view shown = "");
  /// An echoed length: inch input becomes mm when the request's unit system is imperial.
  std::optional<double> length(std::string_view name, std::string_view shown = "");
  /// An echoed roughness: µin input becomes µm when the request's unit system is imperial.
  std::optional<double> roughness(std::string_view name, std::string_view shown = "");
  /// An echoed whole number (`_i`, cut toward zero), none when not readable.
  std::optional<std::int64_t> whole(std::string_view name, std::string_view shown = "");
  /// A parameter with a default text of its own that stands for the missing parameter; echoed as
  /// it came (or as the default) unless `in_form` is false.
  std::string option(std::string_view name, std::string_view fallback, bool in_form = true);
  /// Puts a value the page settled on into `form` (an unknown choice replaced by its default).
  void show(std::string_view name, std::string_view value);

  /// Runs the calculation inside the guard. Its result (nothing: not calculated) becomes
  /// `result`; any failure becomes `error` with the failure's message and leaves no result.
  void calculate(const std::function<std::optional<Result>()>& calc);
  /// Same for a result the page assembles as a template value.
  void calculate_value(const std::function<std::optional<tmpl::Value>()>& calc);

  /// Inputs the calculation cannot do without: when a sent form gives neither result nor
  /// message, `missing` names those left empty.
  void needs(std::vector<Needed> needed, std::vector<NeededOf> groups = {}) {
    needed_ = std::move(needed);
    groups_ = std::move(groups);
  }

  bool has_result() const { return !result_.is_none(); }
  const tmpl::Value& result() const { return result_; }

  /// Renders the template with the page context: `result`, `error`, the page's own keys, `form`.
  http::Response render(std::string_view template_name, std::string_view active, const tmpl::Map& keys) const;

 private:
  const http::Request& req_;
  std::string unit_;
  tmpl::Map form_;
  tmpl::Value result_ = tmpl::Value::none();
  tmpl::Value error_ = tmpl::Value::none();
  std::vector<Needed> needed_;
  std::vector<NeededOf> groups_;
  std::vector<std::string> unread_;  // number inputs that held text and no number

  void note_unread(std::string_view name, const std::string* v);
};

}  // namespace werkkalk::routes
