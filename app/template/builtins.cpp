#include "template/builtins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"
#include "http/query.hpp"
#include "template/ast.hpp"
#include "template/environment.hpp"

namespace werkkalk::tmpl {

namespace {

// Messages use the template language's type names, so Markup reports as str, like a plain string.
std::string type_name(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Undefined: return "undefined";
    case Value::Kind::None: return "None";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Int: return "int";
    case Value::Kind::Double: return "float";
    case Value::Kind::String:
    case Value::Kind::Markup: return "str";
    case Value::Kind::List: return "list";
    case Value::Kind::Map: return "dict";
    case Value::Kind::Callable: return "function";
  }
  // Reached only when kind() returns a value outside the enum.
  return "?";
}

[[noreturn]] void type_error(std::string_view what, const Value& a, const Value& b) {
  throw BuiltinError(fmt::format("unsupported operand types for {}: '{}' and '{}'", what, type_name(a), type_name(b)));
}

// Passes both the keyword name and the position to Args::get, so an argument may be given either
// way.
const Value* arg(const Args& a, std::string_view name, std::size_t i) { return a.get(name, i); }

std::string arg_text(const Args& a, std::string_view name, std::size_t i, std::string_view fallback) {
  const Value* v = arg(a, name, i);
  // Uses str() of the value, so a number passed as a separator contributes its text.
  return v ? v->str() : std::string(fallback);
}

std::int64_t arg_int(const Args& a, std::string_view name, std::size_t i, std::int64_t fallback) {
  const Value* v = arg(a, name, i);
  if (!v) return fallback;
  if (v->is_int()) return v->as_int();
  // A double is converted by num::trunc_int, with the out-of-range message passed along; any other
  // kind raises.
  if (v->is_number()) return num::trunc_int(v->as_double(), "number out of range");
  throw BuiltinError("expected a whole number, got " + v->repr());
}


// Each entry is a two-element List [key, value], in the map's own iteration order.
List items_of(const Value& v) {
  if (!v.is_map()) throw BuiltinError("items() needs a mapping, got " + type_name(v));
  List out;
  out.reserve(v.map().size());
  for (const auto& [k, x] : v.map()) out.push_back(Value(List{Value(k), x}));
  return out;
}

int compare(const Value& a, const Value& b) {
  // Bools compare as numbers, mixed freely with ints and doubles. Two ints compare exactly; once
  // either side is a double, both are compared as doubles.
  if ((a.is_number() || a.is_bool()) && (b.is_number() || b.is_bool())) {
    if (a.is_int() && b.is_int()) return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int() ? 1 : 0;
    const double x = a.as_double();
    const double y = b.as_double();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Texts compare by bytes through std::string::compare, so Markup and plain strings compare with
  // each other and "Z" sorts before "a".
  if (a.is_text() && b.is_text()) {
    const int c = a.text().compare(b.text());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Any other pair, such as a number and a string, raises instead of giving false.
  type_error("comparison", a, b);
}

Value number_result(double d) { return Value(d); }

Value arith(std::string_view op, const Value& a, const Value& b) {
  if (!(a.is_number() || a.is_bool()) || !(b.is_number() || b.is_bool())) type_error(op, a, b);
  // The integer path is taken only when neither side is a double; bools count as 0 and 1.
  const bool ints = !a.is_double() && !b.is_double();
  if (ints) {
    const std::int64_t x = a.is_bool() ? a.as_bool() : a.as_int();
    const std::int64_t y = b.is_bool() ? b.as_bool() : b.as_int();
    std::int64_t r;
    // Each operation falls through to the double path below when its exact int result would
    // overflow, so INT64_MAX + 1 yields a double.
    if (op == "+" && !__builtin_add_overflow(x, y, &r)) return Value(static_cast<long long>(r));
    if (op == "-" && !__builtin_sub_overflow(x, y, &r)) return Value(static_cast<long long>(r));
    if (op == "*" && !__builtin_mul_overflow(x, y, &r)) return Value(static_cast<long long>(r));
    // True division "/" is never handled here and always reaches the double path.
    if (op == "//" || op == "%") {
      if (y == 0) throw BuiltinError("division by zero");
      // INT64_MIN // -1 would overflow, so that one case also goes to the double path.
      if (!(x == INT64_MIN && y == -1)) {
        std::int64_t q = x / y;
        std::int64_t m = x % y;
        // Floor division: the remainder takes the divisor's sign. For -7 // 2, C++ gives q = -3
        // and m = -1; the signs differ, so the result is q = -4 and m = 1.
        if (m != 0 && ((m < 0) != (y < 0))) {
          --q;
          m += y;
        }
        return Value(static_cast<long long>(op == "//" ? q : m));
      }
    }
  }
  const double x = a.as_double();
  const double y = b.as_double();
  if (op == "+") return number_result(x + y);
  if (op == "-") return number_result(x - y);
  if (op == "*") return number_result(x * y);
  // Only the division operators remain past this point; a zero divisor raises for each of them,
  // including 1.0 % 0.
  if (y == 0.0) throw BuiltinError("division by zero");
  if (op == "/") return number_result(x / y);
  if (op == "//") return number_result(std::floor(x / y));
  if (op == "%") {
    double m = std::fmod(x, y);
    // The same sign rule in floating point: fmod(-7, 2) = -1 becomes 1.
    if (m != 0.0 && ((m < 0) != (y < 0))) m += y;
    return number_result(m);
  }
  // An operator that none of the branches knows gets the same operand-type error.
  type_error(op, a, b);
}


// printf-style formatting of the "format" filter: %s %d %i %f %e %g with flags, width, precision.
std::string percent_format(const std::string& format, const List& values) {
  std::string out;
  std::size_t vi = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skips flags, width and precision. The slice between '%' and the conversion character is
    // reused verbatim in the snprintf format, so only these characters can reach it.
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    }
    if (j >= format.size()) throw BuiltinError("incomplete format");
    const char conv = format[j];
    const std::string flags = format.substr(i + 1, j - i - 1);
    if (flags.size() > 8) throw BuiltinError("format too long");
    // Each conversion consumes the next positional value; values left over at the end are ignored.
    if (vi >= values.size()) throw BuiltinError("not enough arguments for format string");
    const Value& v = values[vi++];
    // For d and the float conversions, snprintf truncates its output at this buffer's size. %s
    // instead sizes its own string.
    char buf[512];
    switch (conv) {
      case 's': {
        const std::string s = v.str();
        const std::string f = "%" + flags + "s";
        // The first call, with a null buffer, returns the length the padded text needs. The second
        // call writes into a string of exactly that size, since std::string keeps room for the
        // terminator at data()[size()].
        std::string padded(static_cast<std::size_t>(std::max(0, std::snprintf(nullptr, 0, f.c_str(), s.c_str()))), ' ');
        std::snprintf(padded.data(), padded.size() + 1, f.c_str(), s.c_str());
        out += padded;
        break;
      }
      case 'd':
      case 'i': {
        if (!v.is_number()) throw BuiltinError("%d format: a number is required, not " + type_name(v));
        // Doubles are accepted for %d and converted through num::trunc_int.
        const long long n = v.is_int() ? v.as_int() : num::trunc_int(v.as_double(), "number out of range");
        std::snprintf(buf, sizeof buf, ("%" + flags + "lld").c_str(), n);
        out += buf;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        if (!v.is_number()) throw BuiltinError("format: a number is required, not " + type_name(v));
        const double d = v.as_double();
        // NaN is written as "nan" whatever the flags and width say.
        if (std::isnan(d)) {
          out += "nan";
          break;
        }
        std::snprintf(buf, sizeof buf, ("%" + flags + conv).c_str(), d);
        out += buf;
        break;
      }
      default: throw BuiltinError(std::string("unsupported format character '") + conv + "'");
    }
    // Resumes after the conversion character; the for loop's ++i steps past it.
    i = j;
  }
  return out;
}

// Runs between the characters replaced are appended whole (BM_ScriptSafeTextViaJson).
void escape_script_json(std::string& out, const std::string& dumped) {
  // Quotes, backslashes and control characters are already escaped by the JSON dump, so only
  // characters that JSON leaves alone are replaced here. `start` marks the first byte not yet
  // copied.
  out.reserve(out.size() + dumped.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char* with = nullptr;
    std::size_t width = 1;
    switch (dumped[i]) {
      case '<': with = "\\u003c"; break;
      case '>': with = "\\u003e"; break;
      case '&': with = "\\u0026"; break;
      case '\'': with = "\\u0027"; break;
      case '\xE2':
        // Only the three-byte sequence with this lead byte, then \x80, then \xA8 or \xA9 is
        // replaced; any other sequence with this lead byte passes through.
        if (i + 2 < dumped.size() && dumped[i + 1] == '\x80' && (dumped[i + 2] == '\xA8' || dumped[i + 2] == '\xA9')) {
          with = dumped[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          width = 3;
        }
        break;
      default: break;
    }
    if (!with) continue;
    out.append(dumped, start, i - start);
    out += with;
    // Skips the rest of a three-byte match, so the next scan starts after it.
    i += width - 1;
    start = i + 1;
  }
  out.append(dumped, start, std::string::npos);
}

// A filter's or test's work; `name` tells apart the names one entry is known by.
template <class Result>
using Builtin = Result (*)(std::string_view name, const Value& in, const Args& args);
template <class Result>
using BuiltinTable = std::map<std::string_view, Builtin<Result>, std::less<>>;

// Registers one function under each of its names; emplace keeps the first entry when a name
// repeats.
template <class Result>
BuiltinTable<Result> table_of(const std::vector<std::pair<std::vector<std::string_view>, Builtin<Result>>>& entries) {
  BuiltinTable<Result> table;
  for (const auto& [names, run] : entries)
    for (const std::string_view n : names) table.emplace(n, run);
  return table;
}

// Every filter under each of its names: what the parser accepts and what a template runs.
const BuiltinTable<Value>& filters() {
  // A function-local static that is built on first use and never changed afterwards, so renders
  // read it without a lock.
  static const BuiltinTable<Value> table = table_of<Value>({
      {{"safe"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // Markup passes unchanged; any other value is turned into text and marked as needing no
        // escape.
        return in.is_markup() ? in : Value(Markup{in.str()});
       }},
      {{"escape", "e"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // Text that is already Markup is not escaped twice.
        return in.is_markup() ? in : Value(Markup{escape_html(in.str())});
       }},
      {{"default", "d"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        const Value* fallback = arg(a, "default_value", 0);
        const Value* boolean = arg(a, "boolean", 1);
        // The fallback applies to undefined input, or, with boolean true, to any falsy input;
        // without a fallback the result is the empty string. So "" | default("x", true) gives "x",
        // while "" | default("x") keeps "".
        const bool use = in.is_undefined() || (boolean && boolean->truthy() && !in.truthy());
        return use ? (fallback ? *fallback : Value(std::string())) : in;
       }},
      {{"length", "count"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // Text length is text::length, not the byte count. Undefined counts as 0, and None raises.
        if (in.is_text()) return Value(static_cast<long long>(text::length(in.text())));
        if (in.is_list()) return Value(static_cast<long long>(in.list().size()));
        if (in.is_map()) return Value(static_cast<long long>(in.map().size()));
        if (in.is_undefined()) return Value(0);
        throw BuiltinError("object of type '" + type_name(in) + "' has no len()");
       }},
      {{"join"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        const std::string sep = arg_text(a, "d", 0, "");
        const Value* attr = arg(a, "attribute", 1);
        std::string out;
        bool first = true;
        // as_list makes a map iterate over its keys and a text over its characters.
        for (const Value& v : as_list(in)) {
          if (!first) out += sep;
          first = false;
          out += (attr ? attribute(v, attr->str()) : v).str();
        }
        return Value(std::move(out));
       }},
      {{"upper"}, [](std::string_view, const Value& in, const Args&) -> Value {
        return Value(text::upper(in.str()));
       }},
      {{"lower"}, [](std::string_view, const Value& in, const Args&) -> Value {
        return Value(text::lower(in.str()));
       }},
      {{"capitalize"}, [](std::string_view, const Value& in, const Args&) -> Value {
        const std::u32string cps = text::decode(in.str());
        if (cps.empty()) return Value(std::string());
        // Only the first code point is upper-cased and the rest lower-cased: "mIXED" gives
        // "Mixed".
        return Value(text::upper(text::encode(cps.substr(0, 1))) + text::lower(text::encode(cps.substr(1))));
       }},
      {{"title"}, [](std::string_view, const Value& in, const Args&) -> Value {
        std::string out;
        bool start = true;
        for (char32_t cp : text::decode(in.str())) {
          std::string c;
          text::append_utf8(c, cp);
          out += start ? text::upper(c) : text::lower(c);
          // A new word starts after whitespace, '-' or '(', so "a-b (c)" becomes "A-B (C)".
          start = text::is_space(cp) || cp == '-' || cp == '(';
        }
        return Value(std::move(out));
       }},
      {{"trim"}, [](std::string_view, const Value& in, const Args&) -> Value {
        return Value(text::strip(in.str()));
       }},
      {{"round"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        if (!in.is_number()) throw BuiltinError("round needs a number, got " + type_name(in));
        const auto places = static_cast<int>(arg_int(a, "precision", 0, 0));
        const std::string method = arg_text(a, "method", 1, "common");
        const double x = in.as_double();
        // floor and ceil scale by 10^places, round and scale back, so 2.345 with precision 2
        // floors to 2.34. Any other method name uses num::round_to.
        if (method == "floor" || method == "ceil") {
          const double f = std::pow(10.0, places);
          return Value((method == "floor" ? std::floor(x * f) : std::ceil(x * f)) / f);
        }
        return Value(num::round_to(x, places));
       }},
      {{"int"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        if (in.is_int()) return in;
        // Bools give 1 or 0. A double outside the int64 range gives 0 rather than an error.
        if (in.is_bool()) return Value(in.as_bool() ? 1 : 0);
        if (in.is_double()) {
          return num::fits_int64(std::trunc(in.as_double())) ? Value(static_cast<long long>(std::trunc(in.as_double())))
                                                             : Value(0);
        }
        if (in.is_text()) {
          try {
            std::size_t used = 0;
            const std::string s = text::strip(in.text());
            // A text must parse whole after stripping: " 42 " gives 42, while "42px" and "4.5"
            // fall to the default. stoll's out-of-range exception is caught the same way.
            const long long n = std::stoll(s, &used);
            if (used == s.size()) return Value(n);
          } catch (const std::exception&) {
          }
        }
        // Any input that is not converted, lists and None included, yields the default argument or
        // 0.
        const Value* fallback = arg(a, "default", 0);
        return fallback ? *fallback : Value(0);
       }},
      {{"float"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        if (in.is_number() || in.is_bool()) return Value(in.as_double());
        if (in.is_text()) {
          try {
            std::size_t used = 0;
            const std::string s = text::strip(in.text());
            // The same whole-string rule applies; std::stod also accepts forms such as "1e3" and
            // "inf".
            const double d = std::stod(s, &used);
            if (used == s.size()) return Value(d);
          } catch (const std::exception&) {
          }
        }
        const Value* fallback = arg(a, "default", 0);
        return fallback ? *fallback : Value(0.0);
       }},
      {{"string"}, [](std::string_view, const Value& in, const Args&) -> Value {
        return in.is_text() ? in : Value(in.str());
       }},
      {{"first", "last"}, [](std::string_view name, const Value& in, const Args&) -> Value {
        const List l = as_list(in);
        if (l.empty()) return Value();
        return name == "first" ? l.front() : l.back();
       }},
      {{"list"}, [](std::string_view, const Value& in, const Args&) -> Value {
        return Value(as_list(in));
       }},
      {{"reverse"}, [](std::string_view, const Value& in, const Args&) -> Value {
        if (in.is_text()) {
          // Text is reversed by code point, so multi-byte characters stay intact.
          std::u32string cps = text::decode(in.text());
          std::reverse(cps.begin(), cps.end());
          return Value(text::encode(cps));
        }
        List l = as_list(in);
        std::reverse(l.begin(), l.end());
        return Value(std::move(l));
       }},
      {{"sort"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        List l = as_list(in);
        const Value* rev = arg(a, "reverse", 0);
        // attribute is positional index 2 and reverse is index 0; index 1 is not read here.
        const Value* attr = arg(a, "attribute", 2);
        auto key = [&](const Value& v) { return attr ? attribute(v, attr->str()) : v; };
        // A stable sort followed by a reversal for reverse=true, so equal keys come out in reverse
        // input order.
        std::stable_sort(l.begin(), l.end(), [&](const Value& x, const Value& y) { return compare(key(x), key(y)) < 0; });
        if (rev && rev->truthy()) std::reverse(l.begin(), l.end());
        return Value(std::move(l));
       }},
      {{"dictsort"}, [](std::string_view, const Value& in, const Args&) -> Value {
        List l = items_of(in);
        // Sorted by key only, using the same compare as the sort filter.
        std::stable_sort(l.begin(), l.end(),
                         [](const Value& x, const Value& y) { return compare(x.list()[0], y.list()[0]) < 0; });
        return Value(std::move(l));
       }},
      {{"items"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // Undefined gives an empty list; any other non-map raises in items_of.
        return in.is_undefined() ? Value(List{}) : Value(items_of(in));
       }},
      {{"abs"}, [](std::string_view, const Value& in, const Args&) -> Value {
        if (in.is_int()) return Value(static_cast<long long>(in.as_int() < 0 ? -in.as_int() : in.as_int()));
        if (in.is_number()) return Value(std::fabs(in.as_double()));
        throw BuiltinError("bad operand type for abs(): '" + type_name(in) + "'");
       }},
      {{"tojson"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // The result is Markup, so the escape filter leaves the JSON as it is.
        return Value(Markup{script_safe_json(to_json(in))});
       }},
      {{"urlencode"}, [](std::string_view, const Value& in, const Args&) -> Value {
        // A mapping becomes a query string through http::encode_query, with each value turned to
        // text. Anything else is percent-encoded byte by byte, keeping letters, digits and _.-~/,
        // so "a b/ü" gives "a%20b/%C3%BC".
        if (in.is_map()) {
          http::Pairs pairs;
          for (const auto& [k, v] : in.map()) pairs.emplace_back(k, v.str());
          return Value(http::encode_query(pairs));
        }
        std::string out;
        for (char ch : in.str()) {
          const auto c = static_cast<unsigned char>(ch);
          if (std::isalnum(c) || std::string_view("_.-~/").find(ch) != std::string_view::npos) {
            out += ch;
          } else {
            out += fmt::format("%{:02X}", c);
          }
        }
        return Value(std::move(out));
       }},
      {{"replace"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        const std::string from = arg_text(a, "old", 0, "");
        const std::string to = arg_text(a, "new", 1, "");
        std::string s = in.str();
        if (from.empty()) return Value(s);
        std::string out;
        std::size_t start = 0;
        for (;;) {
          const std::size_t p = s.find(from, start);
          if (p == std::string::npos) break;
          out.append(s, start, p - start);
          out += to;
          start = p + from.size();
        }
        out.append(s, start, std::string::npos);
        // Markup input keeps its kind after the replacement.
        if (in.is_markup()) return Value(Markup{std::move(out)});
        return Value(std::move(out));
       }},
      {{"map"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        const Value* attr = arg(a, "attribute", 0);
        if (!attr) throw BuiltinError("map needs attribute=");
        List out;
        for (const Value& v : as_list(in)) out.push_back(attribute(v, attr->str()));
        return Value(std::move(out));
       }},
      {{"sum", "min", "max"}, [](std::string_view name, const Value& in, const Args&) -> Value {
        const List l = as_list(in);
        if (name == "sum") {
          Value total(0);
          // sum adds with binary_op, starting from int 0, so ints stay exact and a single double
          // makes the total a double. A text in the list raises.
          for (const Value& v : l) total = binary_op("+", total, v);
          return total;
        }
        // min and max of an empty list are undefined; on ties the earliest element is kept.
        if (l.empty()) return Value();
        Value best = l.front();
        for (const Value& v : l) {
          const int c = compare(v, best);
          if ((name == "min" && c < 0) || (name == "max" && c > 0)) best = v;
        }
        return best;
       }},
      {{"format"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        // The filter's positional arguments are the values for the format, as in "%.2f
        // mm"|format(x).
        return Value(percent_format(in.str(), a.pos));
       }},
      {{"fixed"}, [](std::string_view, const Value& in, const Args& a) -> Value {
        // Fixed decimals with ties to even on the stored double, as every number text here.
        if (!in.is_number()) return in.is_undefined() || in.is_none() ? Value(std::string()) : Value(in.str());
        // Two places unless places is given; anything that is not a number becomes its text, and
        // undefined or None become empty.
        return Value(num::fmt_fixed(in.as_double(), static_cast<int>(arg_int(a, "places", 0, 2))));
       }},
  });
  return table;
}

// Every test under each of its names.
const BuiltinTable<bool>& tests() {
  static const BuiltinTable<bool> table = table_of<bool>({
      {{"defined"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return !in.is_undefined();
       }},
      {{"undefined"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_undefined();
       }},
      {{"none"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_none();
       }},
      {{"string"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_text();
       }},
      {{"number"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_number();
       }},
      {{"integer"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_int();
       }},
      {{"float"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_double();
       }},
      {{"mapping"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_map();
       }},
      {{"sequence"}, [](std::string_view, const Value& in, const Args&) -> bool {
        // sequence and iterable accept the same kinds: lists, texts and maps.
        return in.is_list() || in.is_text() || in.is_map();
       }},
      {{"iterable"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_list() || in.is_text() || in.is_map();
       }},
      {{"callable"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_callable();
       }},
      {{"true"}, [](std::string_view, const Value& in, const Args&) -> bool {
        // Only real bools count, so 1 is not true.
        return in.is_bool() && in.as_bool();
       }},
      {{"false"}, [](std::string_view, const Value& in, const Args&) -> bool {
        return in.is_bool() && !in.as_bool();
       }},
      {{"even", "odd"}, [](std::string_view name, const Value& in, const Args&) -> bool {
        // Non-integers, doubles included, are neither even nor odd.
        if (!in.is_int()) return false;
        const bool even = in.as_int() % 2 == 0;
        return name == "even" ? even : !even;
       }},
      {{"divisibleby"}, [](std::string_view, const Value& in, const Args& a) -> bool {
        const std::int64_t d = arg_int(a, "num", 0, 1);
        // The divisor defaults to 1; a zero divisor gives false instead of dividing.
        return in.is_int() && d != 0 && in.as_int() % d == 0;
       }},
      {{"eq"}, [](std::string_view, const Value& in, const Args& a) -> bool {
        const Value* other = arg(a, "other", 0);
        return other && in == *other;
       }},
      {{"in"}, [](std::string_view, const Value& in, const Args& a) -> bool {
        const Value* seq = arg(a, "seq", 0);
        // Delegates to the "in" operator, so membership in a list compares by ==, and in a text it
        // searches for a substring.
        return seq && binary_op("in", in, *seq).truthy();
       }},
  });
  return table;
}

}  // namespace

// Turns any iterable Value into a List: a list as it is, a map into its keys, a text into one
// string per UTF-8 code point, and undefined or None into an empty list.
List as_list(const Value& v) {
  if (v.is_list()) return v.list();
  List out;
  if (v.is_map()) {
    for (const auto& [k, x] : v.map()) out.push_back(Value(k));
  } else if (v.is_text()) {
    const std::string_view s = v.text();
    for (std::size_t i = 0; i < s.size();) {
      const text::Decoded d = text::decode_at(s, i);
      // Each invalid sequence becomes one U+FFFD, and the length from decode_at decides how far to
      // step.
      out.push_back(Value(d.valid ? std::string(s.substr(i, d.len)) : std::string("\uFFFD")));
      i += d.len;
    }
  } else if (!v.is_undefined() && !v.is_none()) {
    throw BuiltinError("'" + type_name(v) + "' is not iterable");
  }
  return out;
}

bool known_filter(std::string_view name) { return filters().count(name) != 0; }
bool known_test(std::string_view name) { return tests().count(name) != 0; }

// Undefined, None and callables all fall to the default case and become JSON null.
nlohmann::ordered_json to_json(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool: return v.as_bool();
    case Value::Kind::Int: return v.as_int();
    case Value::Kind::Double: return v.as_double();
    case Value::Kind::String:
    case Value::Kind::Markup: return v.text();
    case Value::Kind::List: {
      auto a = nlohmann::ordered_json::array();
      for (const Value& e : v.list()) a.push_back(to_json(e));
      return a;
    }
    case Value::Kind::Map: {
      auto o = nlohmann::ordered_json::object();
      for (const auto& [k, e] : v.map()) o[k] = to_json(e);
      return o;
    }
    default: return nullptr;
  }
}

std::string script_safe_json(const nlohmann::ordered_json& j) {
  std::string out;
  // Dumped without indentation and with ensure_ascii off, and invalid UTF-8 is replaced instead of
  // throwing; the script escapes are applied afterwards.
  escape_script_json(out, j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  return out;
}

void append_script_safe_json(std::string& out, std::string_view text) {
  // Broken UTF-8 takes the writer's own replacement; well-formed text (all a page hands over)
  // is escaped here in one pass, with the same escapes: the writer's, then the script's
  // (BM_ScriptSafeTextOnePass against BM_ScriptSafeTextViaJson: a third of the time).
  if (!text::valid_utf8(text)) {
    out += script_safe_json(nlohmann::ordered_json(std::string(text)));
    return;
  }
  static constexpr auto SPECIAL = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = true;
    for (const unsigned char c : std::array<unsigned char, 7>{'"', '\\', '<', '>', '&', '\'', 0xE2}) t[c] = true;
    return t;
  }();
  static constexpr char HEX[] = "0123456789abcdef";
  // Reserves one extra byte per sixteen for escapes, plus two for the quotes.
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && !SPECIAL[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) break;
    const char c = text[run];
    i = run + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\'': out += "\\u0027"; break;
      case '\xE2':
        if (run + 2 < text.size() && text[run + 1] == '\x80' && (text[run + 2] == '\xA8' || text[run + 2] == '\xA9')) {
          out += text[run + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i = run + 3;
        } else {
          // Any other sequence with this lead byte is copied; its continuation bytes are not
          // special and go out with the next run.
          out += c;
        }
        break;
      default:
        out += "\\u00";
        out += HEX[static_cast<unsigned char>(c) >> 4];
        out += HEX[static_cast<unsigned char>(c) & 15];
    }
  }
  out += '"';
}

Value binary_op(std::string_view op, const Value& a, const Value& b) {
  // Equality uses Value's own ==, so it never raises; the orderings go through compare, which
  // raises for mixed kinds.
  if (op == "==") return Value(a == b);
  if (op == "!=") return Value(!(a == b));
  if (op == "<") return Value(compare(a, b) < 0);
  if (op == ">") return Value(compare(a, b) > 0);
  if (op == "<=") return Value(compare(a, b) <= 0);
  if (op == ">=") return Value(compare(a, b) >= 0);
  if (op == "in" || op == "not in") {
    bool found = false;
    if (b.is_text()) {
      if (!a.is_text()) type_error("in", a, b);
      found = b.text().find(a.text()) != std::string::npos;
    } else if (b.is_map()) {
      // Membership in a map tests its keys; a left side that is not text is simply not found.
      found = a.is_text() && b.map().find(a.text()) != nullptr;
    } else if (b.is_list()) {
      found = std::any_of(b.list().begin(), b.list().end(), [&](const Value& x) { return x == a; });
    } else if (!b.is_undefined() && !b.is_none()) {
      type_error("in", a, b);
    }
    return Value(op == "in" ? found : !found);
  }
  if (op == "~") {
    // When either side is Markup, the other side is escaped first and the result stays Markup;
    // otherwise both sides are turned into text and joined.
    if (a.is_markup() || b.is_markup()) {
      auto part = [](const Value& v) { return v.is_markup() ? v.text() : escape_html(v.str()); };
      return Value(Markup{part(a) + part(b)});
    }
    return Value(a.str() + b.str());
  }
  // + joins two texts or two lists; every other case falls to arithmetic, so "a" + 1 raises.
  if (op == "+") {
    if (a.is_text() && b.is_text()) {
      if (a.is_markup() || b.is_markup()) {
        auto part = [](const Value& v) { return v.is_markup() ? v.text() : escape_html(v.text()); };
        return Value(Markup{part(a) + part(b)});
      }
      return Value(a.text() + b.text());
    }
    if (a.is_list() && b.is_list()) {
      List l = a.list();
      l.insert(l.end(), b.list().begin(), b.list().end());
      return Value(std::move(l));
    }
  }
  return arith(op, a, b);
}

const Value* member(const Value& obj, std::string_view name) { return obj.is_map() ? obj.map().find(name) : nullptr; }

// Negative list indices count from the end, so -1 on three elements is index 2. An index out of
// range, a key of the wrong kind or any other object gives null.
const Value* element(const Value& obj, const Value& key) {
  if (obj.is_map()) return key.is_text() ? obj.map().find(key.text()) : nullptr;
  if (obj.is_list() && key.is_int()) {
    const auto n = static_cast<std::int64_t>(obj.list().size());
    std::int64_t i = key.as_int();
    if (i < 0) i += n;
    if (i >= 0 && i < n) return &obj.list()[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

Value attribute(const Value& obj, std::string_view name) {
  const Value* v = member(obj, name);
  return v ? *v : Value();
}

// Maps answer items, keys, values and get; texts answer a few string methods; anything else, or an
// unknown method, raises.
Value call_method(const Value& obj, std::string_view name, const Args& a) {
  if (obj.is_map()) {
    if (name == "items") return Value(items_of(obj));
    if (name == "keys") return Value(as_list(obj));
    if (name == "values") {
      List l;
      for (const auto& [k, v] : obj.map()) l.push_back(v);
      return Value(std::move(l));
    }
    if (name == "get") {
      const Value* key = arg(a, "key", 0);
      if (key && key->is_text()) {
        if (const Value* v = obj.map().find(key->text())) return *v;
      }
      const Value* fallback = arg(a, "default", 1);
      // get returns None, not undefined, when the key is missing and no default is given.
      return fallback ? *fallback : Value::none();
    }
  }
  if (obj.is_text()) {
    const std::string& s = obj.text();
    // rfind at position 0 checks only the prefix and does not scan the rest of the text.
    if (name == "startswith") return Value(s.rfind(arg_text(a, "prefix", 0, ""), 0) == 0);
    if (name == "endswith") {
      const std::string suf = arg_text(a, "suffix", 0, "");
      return Value(s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0);
    }
    if (name == "upper") return Value(text::upper(s));
    if (name == "lower") return Value(text::lower(s));
    if (name == "strip") return Value(text::strip(s));
    if (name == "replace") return apply_filter("replace", obj, a);
    if (name == "split") {
      List l;
      const Value* sep = arg(a, "sep", 0);
      // Without a separator, or with None, the text splits on whitespace runs. A given separator
      // splits exactly and keeps empty pieces: "a,,b".split(",") gives ["a", "", "b"].
      if (!sep || sep->is_none()) {
        for (auto& w : text::split_ws(s)) l.push_back(Value(std::move(w)));
        return Value(std::move(l));
      }
      const std::string d = sep->str();
      if (d.empty()) throw BuiltinError("empty separator");
      std::size_t start = 0;
      for (;;) {
        const std::size_t p = s.find(d, start);
        l.push_back(Value(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
        if (p == std::string::npos) break;
        start = p + d.size();
      }
      return Value(std::move(l));
    }
  }
  throw BuiltinError("'" + type_name(obj) + "' has no method '" + std::string(name) + "'");
}

Value apply_filter(std::string_view name, const Value& in, const Args& a) {
  const auto it = filters().find(name);
  if (it == filters().end()) throw BuiltinError("unknown filter '" + std::string(name) + "'");
  // The looked-up name is passed on, so shared entries such as first/last know which name was
  // called.
  return it->second(name, in, a);
}

bool apply_test(std::string_view name, const Value& in, const Args& a) {
  const auto it = tests().find(name);
  if (it == tests().end()) throw BuiltinError("unknown test '" + std::string(name) + "'");
  return it->second(name, in, a);
}

}  // namespace werkkalk::tmpl
