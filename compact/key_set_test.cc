#include "compact/key_set.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

namespace {

// The set against std::set, through the filter's growth: every key put in
// is found, at every size, and no key left out is.
TEST(KeySetTest, FindsWhatWasPutInAndNothingElse) {
  const size_t kCounts[] = {0, 1, 2, 3, 63, 64, 65, 1000, 70000};
  for (const size_t count : kCounts) {
    SCOPED_TRACE(count);
    std::mt19937_64 random(count);
    KeySet set;
    std::set<uint64_t> reference;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t key = random();
      set.Insert(key);
      reference.insert(key);
    }
    for (uint64_t key : reference)
      ASSERT_TRUE(set.Contains(key)) << key;
    // Keys alike but for one bit, then keys unlike any.
    for (uint64_t key : reference) {
      if (reference.count(key ^ 1) == 0) {
        ASSERT_FALSE(set.Contains(key ^ 1)) << key;
      }
    }
    for (int i = 0; i < 10000; ++i) {
      const uint64_t key = random();
      ASSERT_EQ(set.Contains(key), reference.count(key) != 0) << key;
    }
  }
}

TEST(KeySetTest, TakesOutOnlyTheLastKey) {
  KeySet set;
  for (uint64_t key = 1; key <= 100; ++key)
    set.Insert(key * 0x9E3779B97F4A7C15ULL);
  set.RemoveLast();
  EXPECT_FALSE(set.Contains(100 * 0x9E3779B97F4A7C15ULL));
  for (uint64_t key = 1; key < 100; ++key)
    EXPECT_TRUE(set.Contains(key * 0x9E3779B97F4A7C15ULL)) << key;
  // What comes after is kept as before.
  set.Insert(7);
  set.Insert(8);
  EXPECT_TRUE(set.Contains(7));
  EXPECT_TRUE(set.Contains(8));
  EXPECT_FALSE(set.Contains(100 * 0x9E3779B97F4A7C15ULL));
}

}  // namespace
