/*
 * Keeps rendered output per thread under a 64-bit print mixed from the environment serial, the
 * node address and each key value, in a bounded table. `find` confirms a hit by checking serial,
 * node and every value with `same_value`, so two keys that share a print never pass for each
 * other. `offer` keeps an output only on a second sighting of a print. It stores weak pointers to
 * the key's lists and mappings the first time, and keeps the output only while all of them still
 * live.
 */
#include "template/render_memo.hpp"

#include <cstring>

namespace werkkalk::tmpl {

namespace {

// Whether two values render alike wherever a template uses them. Lists and mappings are
// immutable and compared by identity.
bool same_value(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::Double: {
      const double x = a.as_double();
      const double y = b.as_double();
      // Bitwise comparison also makes a NaN equal to itself when its bits match, which `==` on
      // doubles would not.
      return std::memcmp(&x, &y, sizeof x) == 0;  // -0.0 and 0.0 print differently
    }
    case Value::Kind::String:
    case Value::Kind::Markup: return a.text() == b.text();
    case Value::Kind::List: return a.list_ptr() == b.list_ptr();
    case Value::Kind::Map: return a.map_ptr() == b.map_ptr();
    // A callable never matches, so a key holding one can never hit.
    case Value::Kind::Callable: return false;
  }
  return false;
}

// A print that follows what same_value compares.
std::uint64_t value_print(const Value& v) {
  // Each case mixes in exactly what `same_value` compares, so values that compare alike always get
  // the same print. Undefined, None and Callable get only the kind part.
  std::uint64_t h = static_cast<std::uint64_t>(v.kind()) * 0x9E3779B97F4A7C15ull;
  switch (v.kind()) {
    case Value::Kind::Bool: return h ^ v.as_bool();
    case Value::Kind::Int: return h ^ static_cast<std::uint64_t>(v.as_int());
    case Value::Kind::Double: {
      const double d = v.as_double();
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return h ^ bits;
    }
    case Value::Kind::String:
    case Value::Kind::Markup: return h ^ std::hash<std::string>{}(v.text());
    // Identity, not content: the table's address, as `same_value` compares pointers.
    case Value::Kind::List: return h ^ reinterpret_cast<std::uintptr_t>(v.list_ptr().get());
    case Value::Kind::Map: return h ^ reinterpret_cast<std::uintptr_t>(v.map_ptr().get());
    default: return h;
  }
}

std::uint64_t print_of(std::uint64_t serial, const Node* n, RenderMemo::Key key) {
  // Values are folded in one by one, so the same values in another order usually give another
  // print.
  std::uint64_t print = (reinterpret_cast<std::uintptr_t>(n) ^ serial) * 0x9E3779B97F4A7C15ull;
  for (const Value* v : key) print = (print ^ value_print(*v)) * 0xff51afd7ed558ccdull;
  return print;
}

// Whether a callable can be reached from `v`.
bool holds_callable(const Value& v) {
  if (v.is_callable()) return true;
  if (v.is_list()) {
    for (const Value& e : v.list())
      if (holds_callable(e)) return true;
  } else if (v.is_map()) {
    for (const auto& [k, e] : v.map())
      if (holds_callable(e)) return true;
  }
  return false;
}

}  // namespace

const std::string* RenderMemo::find(std::uint64_t serial, const Node* n, Key key) {
  Kept* k = kept_.find(print_of(serial, n, key));
  if (!k || k->serial != serial || k->node != n || k->values.size() != key.size()) return nullptr;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (!same_value(k->values[i], *key[i])) return nullptr;
  return &k->out;
}

void RenderMemo::offer(std::uint64_t serial, const Node* n, Key key, std::string_view out) {
  // Outputs over `MAX_OUTPUT` are neither kept nor counted as sighted.
  if (out.size() > MAX_OUTPUT) return;
  const std::uint64_t print = print_of(serial, n, key);
  auto [seen, again] = sightings_.sight(print);
  // A table that died since the first sighting may have left its address to a new one, so the
  // sighting counts as a first one again.
  for (std::size_t i = 0; again && i < seen.extra.size(); ++i) again = !seen.extra[i].expired();
  if (!again) {
    seen.extra.clear();
    for (const Value* v : key) {
      if (v->is_list()) seen.extra.emplace_back(v->list_ptr());
      if (v->is_map()) seen.extra.emplace_back(v->map_ptr());
    }
    return;
  }
  // `holds_callable` walks into nested lists and mappings.
  for (const Value* v : key)
    if (holds_callable(*v)) return;
  Kept k{serial, n, {}, std::string(out)};
  k.values.reserve(key.size());
  // This is an estimate for the bound: the entry overhead, the output buffer, the values, and the
  // text they own. Shared lists and mappings are not counted.
  std::size_t bytes = decltype(kept_)::NODE + k.out.capacity() + key.size() * sizeof(Value);
  for (const Value* v : key) {
    k.values.push_back(*v);
    if (v->is_text()) bytes += v->text().size();
  }
  kept_.keep(print, std::move(k), bytes);
}

RenderMemo& render_memo() {
  // Each thread has its own memo, so no locking is needed.
  thread_local RenderMemo memo;
  return memo;
}

}  // namespace werkkalk::tmpl
