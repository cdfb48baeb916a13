#pragma once
// Generated results too big to keep as text are pinned by a digest. Kept as well a row per
// block of items, each with its own digest, a failure can name the first block that changed.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace werkkalk::tdata {

/// FNV-1a over bytes; numbers are fed by their bits.
struct Fnv1a {
  std::uint64_t value = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) value = (value ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  }
  void bytes(std::string_view t) { bytes(t.data(), t.size()); }
  template <class Number>
  void number(Number v) {
    bytes(&v, sizeof v);
  }
};

/// A row for each `per_row` items: "label<TAB>digest of those items\n", the label made by
/// label(first, last) and each item fed by feed(fnv, index).
template <class Label, class Feed>
std::string digest_rows(std::size_t items, std::size_t per_row, Label label, Feed feed) {
  std::string out;
  for (std::size_t first = 0; first < items; first += per_row) {
    const std::size_t last = std::min(items, first + per_row) - 1;
    Fnv1a h;
    for (std::size_t i = first; i <= last; ++i) feed(h, i);
    out += fmt::format("{}\t{:016x}\n", label(first, last), h.value);
  }
  return out;
}

}  // namespace werkkalk::tdata
