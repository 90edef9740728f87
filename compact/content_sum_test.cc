#include "compact/content_sum.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

// A sum read back from a copy's name on another machine must be the sum
// of the same bytes there: one known value, which a CPU of the other byte
// order or a change to the sum would not give.
TEST(ContentSumTest, IsTheSameOnEveryCpu) {
  const std::string text = "hello world\r\n";
  EXPECT_EQ(SumOf(text.data(), text.size()), 0xFA4AA790042A2654u);
}

// However the bytes are cut into pieces, the sum is that of all of them.
TEST(ContentSumTest, TakesTheBytesInAnyPieces) {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += static_cast<char>(i * 37 + 11);
  const uint64_t whole = SumOf(text.data(), text.size());
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second : {size_t{0}, size_t{1}, size_t{7}, size_t{9}}) {
      second = std::min(second, text.size() - first);
      ContentSum sum;
      sum.Add(text.data(), first);
      sum.Add(text.data() + first, second);
      sum.Add(text.data() + first + second, text.size() - first - second);
      ASSERT_EQ(sum.Value(), whole) << first << " " << second;
    }
  }
}

// What a crash may leave of a copy gives another sum than the copy: its
// bytes lost but their count kept (zeros), a page of them lost, the copy
// cut short or empty; and a copy's sum is not that of its file's other
// contents.
TEST(ContentSumTest, TellsACopyFromWhatACrashLeavesOfIt) {
  const std::string copy(5000, 'a');
  std::string page = copy;
  page.replace(4096, 904, 904, '\0');
  std::string oneByte = copy;
  oneByte[2500] = 'b';
  const std::string others[] = {
      std::string(5000, '\0'), page, copy.substr(0, 4096), copy.substr(0, 4999),
      copy + '\0', "", oneByte, std::string(1, '\0'),
  };
  const uint64_t sum = SumOf(copy.data(), copy.size());
  for (const std::string& other : others)
    EXPECT_NE(SumOf(other.data(), other.size()), sum) << other.size();
  // Nor are the sums of empty and zero bytes alike.
  const std::string zeros(16, '\0');
  for (size_t a = 0; a < zeros.size(); ++a) {
    for (size_t b = a + 1; b <= zeros.size(); ++b)
      EXPECT_NE(SumOf(zeros.data(), a), SumOf(zeros.data(), b));
  }
}

}  // namespace
