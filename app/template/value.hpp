#pragma once
// The values templates render: Python-like, with integers kept apart from decimals, ordered
// mappings, lists, callables with arguments, and a markup type that autoescape leaves alone.
// Lists, mappings and callables are shared and immutable, so copying a value is cheap.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace werkkalk::tmpl {

struct Undefined {};
/// Text that is already HTML: inserted as is.
struct Markup {
  std::string html;
};

class Value;
class Map;
using List = std::vector<Value>;

struct Args {
  std::vector<Value> pos;
  std::vector<std::pair<std::string, Value>> kw;
  /// The keyword argument of that name, else the positional one at `index`, else nullptr.
  const Value* get(std::string_view name, std::size_t index) const;
};
using Function = std::function<Value(const Args&)>;

class Value {
 public:
  enum class Kind { Undefined, None, Bool, Int, Double, String, Markup, List, Map, Callable };

  Value() : v_(Undefined{}) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Markup m) : v_(std::move(m)) {}
  Value(List l);
  Value(Map m);
  Value(std::shared_ptr<const List> l) : v_(std::move(l)) {}
  Value(std::shared_ptr<const Map> m) : v_(std::move(m)) {}
  Value(Function f);

  static Value none() { return Value(nullptr); }
  /// Deep conversion of a calculator result or any JSON value (objects keep their order).
  static Value from_json(const nlohmann::ordered_json& j);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_undefined() const { return kind() == Kind::Undefined; }
  bool is_none() const { return kind() == Kind::None; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_markup() const { return kind() == Kind::Markup; }
  bool is_text() const { return is_string() || is_markup(); }
  bool is_list() const { return kind() == Kind::List; }
  bool is_map() const { return kind() == Kind::Map; }
  bool is_callable() const { return kind() == Kind::Callable; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  /// Int, Double or Bool as a double.
  double as_double() const;
  /// The text of a String or the HTML of a Markup.
  const std::string& text() const {
    if (const Markup* m = std::get_if<Markup>(&v_)) return m->html;
    return std::get<std::string>(v_);
  }
  const List& list() const { return *std::get<std::shared_ptr<const List>>(v_); }
  const Map& map() const { return *std::get<std::shared_ptr<const Map>>(v_); }
  const std::shared_ptr<const List>& list_ptr() const { return std::get<std::shared_ptr<const List>>(v_); }
  const std::shared_ptr<const Map>& map_ptr() const { return std::get<std::shared_ptr<const Map>>(v_); }
  const Function& function() const { return *std::get<std::shared_ptr<const Function>>(v_); }

  /// Python truth: none, false, 0, 0.0, "" and empty containers are false; undefined is false.
  bool truthy() const;
  /// Python str(): "None", "True", 1401, 1401.0, 1e-05; undefined gives "".
  std::string str() const;
  /// Python repr(): strings quoted, used inside lists and mappings.
  std::string repr() const;
  /// Python ==: 1 == 1.0, texts by content, containers element-wise.
  bool operator==(const Value& other) const;

 private:
  std::variant<Undefined, std::nullptr_t, bool, std::int64_t, double, std::string, Markup,
               std::shared_ptr<const List>, std::shared_ptr<const Map>, std::shared_ptr<const Function>>
      v_;
};

/// An ordered mapping with text keys; setting an existing key replaces its value in place.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;
  Map() = default;
  Map(std::initializer_list<Entry> entries);

  const Value* find(std::string_view key) const { return find(key, index_.empty() ? 0 : hash(key)); }
  /// The same with the key's hash known (`hash(key)`).
  const Value* find(std::string_view key, std::size_t key_hash) const;
  static std::size_t hash(std::string_view key);
  void set(std::string key, Value value);
  /// Appends without looking for the key (the caller knows it is new).
  void push(std::string key, Value value) {
    entries_.emplace_back(std::move(key), std::move(value));
    index_last();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  /// The value of the entry at `i` (insertion order), for a mapping still being built.
  Value& value_at(std::size_t i) { return entries_[i].second; }

 private:
  // Templates look names up in the page context and in tables of hundreds of texts: from this
  // size on, a hash index finds a key without walking the entries (BM_MapFindIndexed against
  // BM_MapFindWalk).
  static constexpr std::size_t INDEX_FROM = 12;
  void index_last();
  void rebuild_index();
  void index_entry(std::uint32_t position);

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;  // open addressing: entry position + 1, 0 for a free slot
};

/// HTML escaping as markupsafe does it: & < > " ' become entities.
std::string escape_html(std::string_view s);
void append_escaped(std::string& out, std::string_view s);

}  // namespace werkkalk::tmpl
