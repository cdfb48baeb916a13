#pragma once
// The one hash of a byte string for our own tables (translation texts, template names, NC lines):
// eight bytes a step and the tail by one or two overlapping loads, since the library's byte-wise
// hash cost more than the rest of a look-up. Keys an attacker may pick to collide need another.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace werkkalk::text {

inline std::uint64_t byte_hash(std::string_view s) {
  constexpr std::uint64_t K1 = 0x9E3779B97F4A7C15ull, K2 = 0xBF58476D1CE4E5B9ull;
  const char* p = s.data();
  const std::size_t n = s.size();
  const auto load8 = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  const auto load4 = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return std::uint64_t{w};
  };
  std::uint64_t h = K1 ^ n;
  const auto mix = [&](std::uint64_t w) {
    h = (h ^ w) * K2;
    h ^= h >> 29;
  };
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) mix(load8(p + i));
    mix(load8(p + n - 8));  // the last eight bytes, overlapping the words before when need be
  } else if (n >= 4) {
    mix(load4(p) | load4(p + n - 4) << 32);
  } else if (n > 0) {
    mix(static_cast<unsigned char>(p[0]) | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
        std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  h *= K1;
  return h ^ (h >> 32);
}

}  // namespace werkkalk::text
