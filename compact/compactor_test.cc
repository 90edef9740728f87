#include "compact/compactor.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compact/kernels/dispatch.h"
#include "compaction.h"
#include "platform/chunk_size.h"

// Lets GoogleTest name the kernel a test ran with instead of dumping its
// bytes; it looks for PrintTo in NamedKernel's namespace, not in ours.
static void PrintTo(const NamedKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

namespace {

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i)
    repeated += text;
  return repeated;
}

// Every test runs once for each kernel this CPU can run.
class StreamCompactorTest : public testing::TestWithParam<NamedKernel> {
 protected:
  CompactKernel kernel() const { return GetParam().kernel; }
};

TEST_P(StreamCompactorTest, SplitsAndCompactsLines) {
  struct Case {
    std::string input;
    bool expandTabs;
    bool removeEmpty;
    std::string output;
    int64_t lines;
  };
  const Case kCases[] = {
      {"", true, false, "", 0},
      {"  int\tx =   1; \t\n", true, false, "int x = 1;\r\n", 1},
      {"  int\tx =   1; \t\n", false, false, "int\tx = 1; \t\r\n", 1},
      {"\t  x\n \t \n", false, false, "\t x\r\n\t\r\n", 2},
      {" \t \n", true, false, "\r\n", 1},
      {" \t \n", true, true, "", 1},
      {"a\r\nb\n", true, false, "a\r\nb\r\n", 2},
      {"last line", true, false, "last line\r\n", 1},
      {"a\n  ", true, false, "a\r\n\r\n", 2},
      {"a\n  ", true, true, "a\r\n", 2},
      {"one\n\nthree\n", true, true, "one\r\nthree\r\n", 3},
      {"a\rb\r\n", true, false, "a\r\nb\r\n", 2},
      {"a\r\r\nb\n", true, false, "a\r\n\r\nb\r\n", 3},
      {"a\r", true, false, "a\r\n", 1},
      {"\n\r\n\r", true, false, "\r\n\r\n\r\n", 3},
      {"\x1a\f x \v\n", true, false, "\x1a\f x \v\r\n", 1},
      {std::string("a \0 b\n", 6), true, false, std::string("a \0 b\r\n", 7),
       1},
      // Lines and runs across 64-byte blocks.
      {std::string(63, ' ') + "a" + std::string(70, ' ') + "b\r\n", true,
       false, "a b\r\n", 1},
      {std::string(62, 'x') + "\r\n" + std::string(64, '\t') + "\r\r\n",
       true, true, std::string(62, 'x') + "\r\n", 3},
      {std::string(63, 'x') + "\r\n" + std::string(64, ' ') + "y", true,
       false, std::string(63, 'x') + "\r\ny\r\n", 2},
      {std::string(63, 'x') + " y" + std::string(130, 'z'), true, false,
       std::string(63, 'x') + " y" + std::string(130, 'z') + "\r\n", 1},
      {std::string(128, '\n'), true, false, Repeat("\r\n", 128), 128},
      {Repeat("\r\n", 64), true, true, "", 64},
      {Repeat(" x", 40), false, false, Repeat(" x", 40).substr(1) + "\r\n", 1},
      // A UTF-8 byte-order mark at the start is kept and is not text of
      // the first line; elsewhere, or cut short, it is ordinary bytes.
      {"\xef\xbb\xbf  hi  there", true, false, "\xef\xbb\xbfhi there\r\n", 1},
      {"\xef\xbb\xbf\t x\n", false, false, "\xef\xbb\xbf\t x\r\n", 1},
      {"\xef\xbb\xbf", true, false, "\xef\xbb\xbf", 0},
      {"\xef\xbb\xbf", true, true, "\xef\xbb\xbf", 0},
      {"\xef\xbb\xbf \t ", true, false, "\xef\xbb\xbf\r\n", 1},
      {"\xef\xbb\xbf \t ", true, true, "\xef\xbb\xbf", 1},
      {"\xef\xbb\xbf\r\n", true, false, "\xef\xbb\xbf\r\n", 1},
      {"\xef\xbb\xbf\r\n a\n", true, true, "\xef\xbb\xbf" "a\r\n", 2},
      {"\xef\xbb\xbf\xef\xbb\xbf  a", true, false,
       "\xef\xbb\xbf\xef\xbb\xbf a\r\n", 1},
      {"a\n\xef\xbb\xbf  b", true, false, "a\r\n\xef\xbb\xbf b\r\n", 2},
      {" \xef\xbb\xbf b", true, false, "\xef\xbb\xbf b\r\n", 1},
      {"\xef\xbb  b", true, false, "\xef\xbb b\r\n", 1},
      {"\xef\xbb", true, false, "\xef\xbb\r\n", 1},
      {"\xef\xbb\n", true, true, "\xef\xbb\r\n", 1},
  };
  for (const Case& c : kCases) {
    for (size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " in chunks of " +
                   std::to_string(chunk));
      Compaction result = CompactInPieces(kernel(), c.input, {chunk},
                                          c.expandTabs, c.removeEmpty);
      ASSERT_EQ(result.text, c.output);
      ASSERT_EQ(result.lines, c.lines);
    }
  }
}

TEST_P(StreamCompactorTest, KeepsLongLinesWhole) {
  std::string word(3 << 20, 'x');
  std::string input = "  " + word + "   " + word + "\t\n";
  Compaction result = CompactInPieces(kernel(), input, {kChunkSize}, true,
                                      false);
  EXPECT_EQ(result.text, word + " " + word + "\r\n");
  EXPECT_EQ(result.lines, 1);
}

// Random text heavy in whitespace and line ends, with runs and lines longer
// than a block and than a piece, fed in pieces of random sizes.
TEST_P(StreamCompactorTest, AgreesWithTheLineRules) {
  std::mt19937 random(20261213);
  const std::string kTokens[] = {" ", " ", " ", "\t", "\r", "\n", "\r\n",
                                 "a", "b", "\f", std::string(1, '\0'),
                                 "\xef\xbb\xbf"};
  const std::string kMark = "\xef\xbb\xbf";
  auto below = [&random](size_t n) { return random() % n; };
  for (int round = 0; round < 1500; ++round) {
    // A quarter start with a byte-order mark or a part of one.
    std::string input = below(4) == 0 ? kMark.substr(0, 1 + below(3)) : "";
    size_t size = below(4) == 0 ? below(3000) : below(400);
    while (input.size() < size) {
      const std::string& token = kTokens[below(std::size(kTokens))];
      size_t repeat = below(4) == 0 ? below(100) : 1;
      for (size_t i = 0; i < repeat; ++i)
        input += token;
    }
    std::vector<size_t> pieces;
    for (size_t total = 0; total < input.size();) {
      pieces.push_back(1 + (below(3) == 0 ? below(8) : below(300)));
      total += pieces.back();
    }
    for (int flags = 0; flags < 4; ++flags) {
      bool expandTabs = flags & 1;
      bool removeEmpty = flags & 2;
      SCOPED_TRACE(testing::PrintToString(input) + ", flags " +
                   std::to_string(flags) + ", pieces " +
                   testing::PrintToString(pieces));
      Compaction expected = CompactByLines(input, expandTabs, removeEmpty);
      Compaction result =
          CompactInPieces(kernel(), input, pieces, expandTabs, removeEmpty);
      ASSERT_EQ(result.text, expected.text);
      ASSERT_EQ(result.lines, expected.lines);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, StreamCompactorTest, testing::ValuesIn(AvailableKernels()),
    [](const testing::TestParamInfo<NamedKernel>& info) {
      return std::string(info.param.name);
    });

TEST(KernelsTest, OffersThePortableKernelsFirstAndRunsTheLast) {
  std::vector<NamedKernel> kernels = AvailableKernels();
  ASSERT_GE(kernels.size(), 2u);
  EXPECT_STREQ(kernels[0].name, "scalar");
  EXPECT_STREQ(kernels[1].name, "portable");
  EXPECT_EQ(BestKernel(), kernels.back().kernel);
}

}  // namespace
