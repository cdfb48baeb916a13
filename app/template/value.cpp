#include "template/value.hpp"

#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::tmpl {

const Value* Args::get(std::string_view name, std::size_t index) const {
  for (const auto& [k, v] : kw) {
    if (k == name) return &v;
  }
  return index < pos.size() ? &pos[index] : nullptr;
}

Value::Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
Value::Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}
Value::Value(Function f) : v_(std::make_shared<const Function>(std::move(f))) {}

Value Value::from_json(const nlohmann::ordered_json& j) {
  using T = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case T::null: return Value(nullptr);
    case T::boolean: return Value(j.get<bool>());
    case T::number_integer: return Value(static_cast<long long>(j.get<std::int64_t>()));
    case T::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
      return Value(static_cast<double>(u));
    }
    case T::number_float: return Value(j.get<double>());
    case T::string: return Value(j.get<std::string>());
    case T::array: {
      List l;
      l.reserve(j.size());
      for (const auto& e : j) l.push_back(from_json(e));
      return Value(std::move(l));
    }
    case T::object: {
      Map m;
      m.reserve(j.size());
      for (const auto& [k, v] : j.items()) m.push(k, from_json(v));
      return Value(std::move(m));
    }
    default: return Value();
  }
}

double Value::as_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::Double: return std::get<double>(v_);
    case Kind::Bool: return as_bool() ? 1.0 : 0.0;
    default: return 0.0;
  }
}

const std::string& Value::text() const {
  if (is_markup()) return std::get<Markup>(v_).html;
  return std::get<std::string>(v_);
}

bool Value::truthy() const {
  switch (kind()) {
    case Kind::Undefined:
    case Kind::None: return false;
    case Kind::Bool: return as_bool();
    case Kind::Int: return as_int() != 0;
    case Kind::Double: return std::get<double>(v_) != 0.0;
    case Kind::String:
    case Kind::Markup: return !text().empty();
    case Kind::List: return !list().empty();
    case Kind::Map: return !map().empty();
    case Kind::Callable: return true;
  }
  return false;
}

std::string Value::str() const {
  switch (kind()) {
    case Kind::Undefined: return "";
    case Kind::None: return "None";
    case Kind::Bool: return as_bool() ? "True" : "False";
    case Kind::Int: return std::to_string(as_int());
    case Kind::Double: return num::fmt_repr(std::get<double>(v_));
    case Kind::String:
    case Kind::Markup: return text();
    case Kind::Callable: return "<function>";
    case Kind::List:
    case Kind::Map: return repr();
  }
  return "";
}

std::string Value::repr() const {
  switch (kind()) {
    case Kind::String:
    case Kind::Markup: return text::quote(text());
    case Kind::List: {
      std::string out = "[";
      bool first = true;
      for (const Value& v : list()) {
        if (!first) out += ", ";
        first = false;
        out += v.repr();
      }
      return out + "]";
    }
    case Kind::Map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : map()) {
        if (!first) out += ", ";
        first = false;
        out += text::quote(k) + ": " + v.repr();
      }
      return out + "}";
    }
    default: return str();
  }
}

bool Value::operator==(const Value& o) const {
  if ((is_number() || is_bool()) && (o.is_number() || o.is_bool())) {
    if (is_int() && o.is_int()) return as_int() == o.as_int();
    return as_double() == o.as_double();
  }
  if (is_text() && o.is_text()) return text() == o.text();
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::Undefined:
    case Kind::None: return true;
    case Kind::List: {
      const List& a = list();
      const List& b = o.list();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
      }
      return true;
    }
    case Kind::Map: {
      if (map().size() != o.map().size()) return false;
      for (const auto& [k, v] : map()) {
        const Value* w = o.map().find(k);
        if (!w || !(v == *w)) return false;
      }
      return true;
    }
    case Kind::Callable: return &function() == &o.function();
    default: return false;
  }
}

Map::Map(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

const Value* Map::find(std::string_view key) const {
  for (const auto& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

void Map::set(std::string key, Value value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void append_escaped(std::string& out, std::string_view s) { text::append_markup_escaped(out, s, "&#34;", "&#39;"); }

std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  append_escaped(out, s);
  return out;
}

}  // namespace werkkalk::tmpl
