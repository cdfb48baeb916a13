#pragma once
// Reading the cycle pages' query: lenient numbers, switch texts, the echoed form, the tool
// number rule and the failure guard every page wraps its generator calls in.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/core/holes.hpp"
#include "http/message.hpp"
#include "routes/calc_page.hpp"
#include "routes/core.hpp"
#include "template/value.hpp"

namespace werkkalk::routes::cycles_detail {

/// One form field: its name, the text the form shows when it is missing, and whether it is a
/// switch (a select or radio value echoed as received even when empty).
struct Field {
  std::string_view name;
  std::string_view fallback = "";
  bool is_switch = false;
};

class Query {
 public:
  explicit Query(const http::Request& req) : req_(req) {}

  const std::string* raw(std::string_view name) const { return req_.query.get(name); }
  std::optional<double> num(std::string_view name) const { return read_float(raw(name)); }
  std::optional<std::int64_t> whole(std::string_view name) const { return read_int(raw(name)); }
  /// `_f` of the field, or `fallback` when it is missing or unreadable (0 stays 0).
  double num_or(std::string_view name, double fallback) const { return num(name).value_or(fallback); }
  /// `_f` of the field, or `fallback` when it is missing, unreadable or 0.
  double num_nonzero_or(std::string_view name, double fallback) const {
    const auto v = num(name);
    return v && *v != 0 ? *v : fallback;
  }
  std::int64_t whole_or(std::string_view name, std::int64_t fallback) const { return *read_int(raw(name), fallback); }
  /// `_i` with `fallback`, and `fallback` again when that gives 0.
  std::int64_t whole_nonzero_or(std::string_view name, std::int64_t fallback) const {
    const auto v = read_int(raw(name), fallback);
    return *v != 0 ? *v : fallback;
  }
  bool is_number(std::string_view name) const { return num(name).has_value(); }
  bool nonzero(std::string_view name) const {
    const auto v = num(name);
    return v && *v != 0;
  }
  bool whole_nonzero(std::string_view name) const {
    const auto v = whole(name);
    return v && *v != 0;
  }
  /// A switch or selector text: as received, `fallback` only when the parameter is absent.
  std::string text(std::string_view name, std::string_view fallback) const {
    const std::string* v = raw(name);
    return v ? *v : std::string(fallback);
  }
  /// A yes/no switch sent as "0"/"1": on only for "1".
  bool on(std::string_view name, std::string_view fallback = "1") const { return text(name, fallback) == "1"; }
  /// Tool number: `_i` with default 1, and 1 for tool 0.
  std::int64_t tool() const { return whole_nonzero_or("tool", 1); }

  /// The fields of `fields` that are no switch and hold text that reads as no number: every such
  /// field of these forms is a number, and the page names them rather than calling them missing.
  std::vector<std::string> unread(const std::vector<Field>& fields) const {
    std::vector<std::string> out;
    for (const Field& f : fields)
      if (!f.is_switch && not_a_number(raw(f.name))) out.emplace_back(f.name);
    return out;
  }

  /// The echoed form: each field's text as typed, or its form default when missing (or, for
  /// fields that are not switches, empty).
  tmpl::Map form(const std::vector<Field>& fields) const {
    tmpl::Map out;
    out.reserve(fields.size());
    for (const Field& f : fields) {
      const std::string* v = raw(f.name);
      const bool keep = v && (f.is_switch || !v->empty());
      out.push(std::string(f.name), tmpl::Value(keep ? *v : std::string(f.fallback)));
    }
    return out;
  }

 private:
  const http::Request& req_;
};

/// Runs `body`; a failure becomes the page's error text (the page still answers 200).
template <class Body>
void guarded(tmpl::Value& error, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    error = tmpl::Value(std::string(e.what()));
  }
}

/// `needed` less the inputs named in `unread`: text in a number field is no missing input but one
/// the page could not read, and is named as such.
inline std::vector<Needed> except_unread(std::vector<Needed> needed, const std::vector<std::string>& unread) {
  std::erase_if(needed, [&](const Needed& n) { return std::find(unread.begin(), unread.end(), n.name) != unread.end(); });
  return needed;
}

/// The hint naming the inputs a sent form lacks, when it gave neither a program nor a message.
inline tmpl::Value missing_hint(const http::Request& req, const tmpl::Value& code, const tmpl::Value& error,
                                const std::vector<Needed>& needed) {
  return code.is_none() && error.is_none() ? missing_inputs(req, needed) : tmpl::Value::none();
}

/// A hole pattern read from the query, with the name /lochkreis.dxf gives its file.
struct HolePattern {
  std::vector<holes::HolePoint> points;
  std::string file_name;
};

/// The pattern of the query's `mode` ("circle" when absent): a bolt circle about X0 Y0 or a grid
/// from X0 Y0; none while its inputs are incomplete. Throws the hole functions' ValueError.
/// The drilling pages, the DXF download and the hole pattern page all read it this way.
std::optional<HolePattern> hole_pattern(const Query& q);
/// The inputs the pattern of the query's mode cannot do without, named by the forms' labels.
std::vector<Needed> hole_pattern_needs(const Query& q);
/// The hole pattern's form fields, then the page's own.
std::vector<Field> hole_fields(const std::vector<Field>& own);
/// A hole page with its word on the fields that held no number (`unread`).
http::Response render_hole_page(const http::Request& req, const std::vector<std::string>& unread,
                                std::string_view template_name, std::string_view active, const tmpl::Map& own);

/// Generator calls that two pages share, their arguments read from the query as both pages name
/// them: tapping (`z_top`, `z_depth`, `pitch`, `rpm`, `tool`), thread milling (`thread_d`,
/// `mill_d`, `pitch`, `z_top`, `z_depth`, `feed`, `rpm`, `tool`, `internal`, `right_hand`) and the
/// lathe thread (`length`, `pitch`, `z_start`, `rpm`, `first_cut`, `finish`, `min_cut`, `tool`).
std::string tap_program(const Query& q, const std::string& dialect, std::vector<holes::HolePoint> points,
                        double r_plane, double dwell_s);
std::string threadmill_program(const Query& q, const std::string& dialect, double x, double y);
/// With `start_note`, that is set to the note on a thread start moved out for its run-in.
std::string lathe_thread_program(const Query& q, const std::string& dialect, double major_d, bool external,
                                 tmpl::Value* start_note = nullptr);

}  // namespace werkkalk::routes::cycles_detail
