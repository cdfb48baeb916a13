/*
 * Implements template values, whose lists, mappings and functions sit behind shared pointers to
 * const, so copying a `Value` shares one immutable table. `Map` keeps entries in insertion order
 * in a vector. Once it holds `INDEX_FROM` entries it adds an open-addressing index of positions
 * plus one, with 0 marking a free slot, a power-of-two size and linear probing. JSON converts into
 * these values, and truthiness, printing and equality follow the template language's rules.
 */
#include "template/value.hpp"

#include <bit>
#include <cstring>

#include "calc/common/byte_hash.hpp"
#include "calc/common/numbers.hpp"
#include "calc/common/text.hpp"

namespace werkkalk::tmpl {

// A keyword argument wins over a positional one. For `get("x", 0)`, a keyword `x` is returned if
// given, else `pos[0]`, else nullptr.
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
      // Values above `INT64_MAX` become doubles and lose precision. For example, 2^63 + 1 turns
      // into 2^63.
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
    // Any other JSON type becomes Undefined.
    default: return Value();
  }
}

double Value::as_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_int());
    case Kind::Double: return std::get<double>(v_);
    case Kind::Bool: return as_bool() ? 1.0 : 0.0;
    // Text, lists, mappings and callables read as 0.0 rather than failing.
    default: return 0.0;
  }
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
  // Numbers and bools compare by value across kinds, so True == 1 == 1.0. Two ints compare
  // exactly, because through doubles 2^53 + 1 and 2^53 would be equal.
  if ((is_number() || is_bool()) && (o.is_number() || o.is_bool())) {
    if (is_int() && o.is_int()) return as_int() == o.as_int();
    return as_double() == o.as_double();
  }
  // A String and a Markup with the same text are equal.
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
      // Order does not matter: each key of this map must be found in the other with an equal
      // value.
      if (map().size() != o.map().size()) return false;
      for (const auto& [k, v] : map()) {
        const Value* w = o.map().find(k);
        if (!w || !(v == *w)) return false;
      }
      return true;
    }
    // Callables are equal only when they share one function object.
    case Kind::Callable: return &function() == &o.function();
    default: return false;
  }
}

Map::Map(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

std::size_t Map::hash(std::string_view key) { return static_cast<std::size_t>(text::byte_hash(key)); }

// Without an index the entries are scanned. With one, probing starts at `key_hash & mask` and
// stops at a free slot, so `key_hash` must come from `Map::hash`. The index is kept at most half
// full, so a free slot always exists and the loop ends.
const Value* Map::find(std::string_view key, std::size_t key_hash) const {
  if (index_.empty()) {
    for (const auto& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = key_hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = index_[i];
    if (slot == 0) return nullptr;
    const Entry& e = entries_[slot - 1];
    if (e.first == key) return &e.second;
  }
}

void Map::set(std::string key, Value value) {
  // Setting an existing key replaces its value in place and keeps its position.
  if (Value* found = const_cast<Value*>(find(key))) {
    *found = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  index_last();
}

void Map::index_last() {
  // Small maps have no index, and `find` scans them.
  if (entries_.size() < INDEX_FROM) return;
  // The index grows once entries exceed half its slots. For example, a rebuild at 8 entries gives
  // 32 slots, and the 17th entry (34 > 32) rebuilds it to 128.
  if (index_.empty() || entries_.size() * 2 > index_.size()) return rebuild_index();
  index_entry(static_cast<std::uint32_t>(entries_.size() - 1));
}

void Map::rebuild_index() {
  // A power of two lets `& mask` replace a modulo.
  index_.assign(std::bit_ceil(entries_.size() * 4), 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(static_cast<std::uint32_t>(i));
}

// A key pushed twice keeps its first entry, as the walk through the entries finds that one.
void Map::index_entry(std::uint32_t position) {
  const std::string& key = entries_[position].first;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = index_[i];
    if (slot == 0) {
      slot = position + 1;
      return;
    }
    if (entries_[slot - 1].first == key) return;
  }
}

// Quotes become numeric entities, so escaped text is fit for attribute values in either quote
// style.
void append_escaped(std::string& out, std::string_view s) { text::append_markup_escaped(out, s, "&#34;", "&#39;"); }

std::string escape_html(std::string_view s) {
  std::string out;
  // This reserves an eighth extra for the longer entities.
  out.reserve(s.size() + s.size() / 8);
  append_escaped(out, s);
  return out;
}

}  // namespace werkkalk::tmpl
