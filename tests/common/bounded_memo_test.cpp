#include "calc/common/bounded_memo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace werkkalk::memo {
namespace {

TEST(BoundedMemo, KeepsFindsAndReplacesWithItsBytes) {
  Bounded<std::string, std::string> t({10, 1000});
  ASSERT_EQ(t.find("a"), nullptr);
  t.keep("a", "eins", 100);
  t.keep("b", "zwei", 50);
  ASSERT_NE(t.find("a"), nullptr);
  EXPECT_EQ(*t.find("a"), "eins");
  EXPECT_EQ(t.bytes(), 150u);
  t.keep("a", "EINS", 30);  // the old entry's bytes go with it
  EXPECT_EQ(*t.find("a"), "EINS");
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.bytes(), 80u);
}

TEST(BoundedMemo, DropTakesOneEntryAndItsBytes) {
  Bounded<int, int> t({10, 1000});
  t.keep(1, 1, 60);
  t.keep(2, 2, 40);
  t.drop(1);
  t.drop(3);
  EXPECT_EQ(t.find(1), nullptr);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.bytes(), 40u);
}

TEST(BoundedMemo, ValueLargerThanTheBoundIsNotKept) {
  Bounded<int, int> t({10, 100});
  t.keep(1, 1, 60);
  EXPECT_EQ(t.keep(2, 2, 101), nullptr);
  EXPECT_EQ(t.find(2), nullptr);
  // Nor does an older value stay under its key in its place.
  EXPECT_EQ(t.keep(1, 10, 101), nullptr);
  EXPECT_EQ(t.find(1), nullptr);
  t.keep(1, 1, 60);
  EXPECT_NE(t.find(1), nullptr);
  EXPECT_EQ(t.bytes(), 60u);
}

// Making room: what was not taken since it was kept, or since room was last made, goes first;
// the rest stays while it fills no more than half of either bound and leaves room for the new.
TEST(BoundedMemo, UntakenEntriesGoFirst) {
  Bounded<int, int> t({4, 1000});
  for (int k = 0; k < 4; ++k) t.keep(k, k * 10, 10);
  t.find(1);
  t.find(2);
  std::vector<int> dropped;
  t.keep(4, 40, 10, &dropped);
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<int>{0, 30}));
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.bytes(), 30u);
  EXPECT_NE(t.find(1), nullptr);
  EXPECT_NE(t.find(2), nullptr);
  EXPECT_NE(t.find(4), nullptr);
  EXPECT_EQ(t.find(0), nullptr);
}

TEST(BoundedMemo, EverythingGoesWhenTheTakenFillMoreThanHalf) {
  Bounded<int, int> t({4, 1000});
  for (int k = 0; k < 4; ++k) t.keep(k, k, 10);
  for (int k = 0; k < 4; ++k) t.find(k);
  t.keep(4, 4, 10);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.bytes(), 10u);
}

TEST(BoundedMemo, EverythingGoesWhenTheNewEntryFindsNoRoom) {
  Bounded<int, int> t({10, 100});
  t.keep(1, 1, 10);
  t.keep(2, 2, 10);
  t.find(1);
  t.find(2);
  t.keep(3, 3, 85);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.bytes(), 85u);
  EXPECT_LE(t.bytes(), t.limits().bytes);
}

TEST(BoundedMemo, DropIfRemovesStaleEntriesAndTheirBytes) {
  Bounded<int, std::weak_ptr<int>> t({10, 1000});
  auto live = std::make_shared<int>(1);
  {
    auto gone = std::make_shared<int>(2);
    t.keep(1, live, 10);
    t.keep(2, gone, 20);
  }
  t.drop_if([](const std::weak_ptr<int>& w) { return w.expired(); });
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.bytes(), 10u);
  EXPECT_NE(t.find(1), nullptr);
}

TEST(Sightings, KeptTheSecondTime) {
  Sightings<> s(4);
  EXPECT_FALSE(s.again(42));
  EXPECT_TRUE(s.again(42));
  EXPECT_TRUE(s.again(42));
}

// Three prints in one bucket of two: the oldest is forgotten, the two newer are remembered.
TEST(Sightings, BucketHoldsTheTwoNewest) {
  Sightings<int> s(1);  // two buckets
  std::vector<std::uint64_t> same;
  for (std::uint64_t p = 1; same.size() < 3; ++p) {
    if (((p * 0x9E3779B97F4A7C15ull) >> 63) == 0) same.push_back(p);
  }
  s.sight(same[0]).first.extra = 10;
  s.again(same[1]);
  EXPECT_EQ(s.sight(same[0]).first.extra, 10);  // seen, and moved first again
  s.again(same[2]);                             // pushes out same[1], the older now
  EXPECT_TRUE(s.again(same[0]));
  EXPECT_TRUE(s.again(same[2]));
  EXPECT_FALSE(s.again(same[1]));
}

}  // namespace
}  // namespace werkkalk::memo
