#include "compact/key_filter.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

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
