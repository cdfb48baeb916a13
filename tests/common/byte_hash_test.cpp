#include "calc/common/byte_hash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using werkkalk::text::byte_hash;

// Every length takes a different path through the tail loads; a byte that one of them skips
// would let two texts that differ only there meet.
TEST(ByteHash, EveryByteOfEveryLengthCounts) {
  for (std::size_t n = 1; n <= 40; ++n) {
    const std::string base(n, 'a');
    std::set<std::uint64_t> seen{byte_hash(base)};
    for (std::size_t i = 0; i < n; ++i) {
      std::string changed = base;
      changed[i] = 'b';
      EXPECT_TRUE(seen.insert(byte_hash(changed)).second) << "length " << n << ", byte " << i;
    }
  }
}

TEST(ByteHash, LengthAndViewAlone) {
  std::set<std::uint64_t> seen;
  for (std::size_t n = 0; n <= 40; ++n) EXPECT_TRUE(seen.insert(byte_hash(std::string(n, '\0'))).second) << n;
  const std::string text = "xxG01 X.5 Y10.yy";
  EXPECT_EQ(byte_hash(std::string_view(text).substr(2, 12)), byte_hash("G01 X.5 Y10."));
}
