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

// Any key can be taken out, the last one put in or one long in the runs,
// and put in again; the others stay.
TEST(KeySetTest, TakesOutAnyKeyAndOnlyIt) {
  const auto key = [](uint64_t i) { return i * 0x9E3779B97F4A7C15ULL; };
  KeySet set;
  for (uint64_t i = 1; i <= 100; ++i)
    set.Insert(key(i));
  set.Remove(key(100));   // the last
  set.Remove(key(37));    // in a run
  set.Remove(key(1000));  // never in
  std::set<uint64_t> out = {100, 37};
  for (uint64_t i = 1; i <= 100; ++i)
    EXPECT_EQ(set.Contains(key(i)), out.count(i) == 0) << i;
  // Put in again, and more after them, through the runs' merges.
  set.Insert(key(37));
  for (uint64_t i = 101; i <= 300; ++i)
    set.Insert(key(i));
  set.Remove(key(150));
  out = {100, 150};
  for (uint64_t i = 1; i <= 300; ++i)
    EXPECT_EQ(set.Contains(key(i)), out.count(i) == 0) << i;
  EXPECT_FALSE(set.Contains(key(1000)));
}

}  // namespace

namespace {

// The filter never turns away a key put in, whatever it was made for, and
// lets through few others: at the keys it was made for, about one in
// seventy; past them, more, but never all.
TEST(KeyFilterTest, KeepsEveryKeyAndFewOthers) {
  struct Case {
    size_t madeFor;
    size_t keys;
    double mostLetThrough;  // of the keys not put in
  };
  const Case kCases[] = {
      {0, 0, 0}, {0, 20, 0.05}, {1000, 1000, 0.03}, {160000, 160000, 0.03},
      {1000, 4000, 0.5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.keys) + " keys in a filter made for " +
                 std::to_string(c.madeFor));
    std::mt19937_64 random(c.keys);
    KeyFilter filter(c.madeFor);
    std::set<uint64_t> in;
    for (size_t i = 0; i < c.keys; ++i) {
      const uint64_t key = KeyOf("name" + std::to_string(random()));
      filter.Insert(key);
      in.insert(key);
    }
    for (uint64_t key : in)
      ASSERT_TRUE(filter.MayHold(key)) << key;
    int through = 0;
    constexpr int kOthers = 20000;
    for (int i = 0; i < kOthers; ++i) {
      const uint64_t key = KeyOf("other" + std::to_string(random()));
      through += in.count(key) == 0 && filter.MayHold(key);
    }
    EXPECT_LE(through, c.mostLetThrough * kOthers);
  }
  EXPECT_FALSE(KeyFilter().MayHold(KeyOf("anything")));
}

}  // namespace
