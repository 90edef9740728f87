#include "compact/compactor.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compact/compact.h"

namespace {

struct Result {
  std::string text;
  int64_t lines = 0;
};

// Runs the stream compactor over `input` cut into pieces of `chunk` bytes.
Result Stream(const std::string& input, size_t chunk, bool expandTabs,
              bool removeEmpty) {
  StreamCompactor compactor(expandTabs, removeEmpty);
  Result result;
  std::vector<char> out(StreamCompactor::MaxOutput(chunk));
  for (size_t at = 0; at < input.size(); at += chunk) {
    size_t size = std::min(chunk, input.size() - at);
    size_t n = compactor.Feed(input.data() + at, size, out.data());
    EXPECT_LE(n, StreamCompactor::MaxOutput(size));
    result.text.append(out.data(), n);
  }
  result.text.append(out.data(), compactor.Finish(out.data()));
  result.lines = compactor.lines();
  return result;
}

// The same job done with the plain line rules: split the input into lines
// (LF, CR LF or a lone CR ends one) and compact each with CompactLine.
Result Reference(const std::string& input, bool expandTabs, bool removeEmpty) {
  g_expandTabs = expandTabs;
  Result result;
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find_first_of("\r\n", at);
    size_t next;
    if (end == std::string::npos)
      end = next = input.size();
    else if (input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n')
      next = end + 2;
    else
      next = end + 1;
    std::string line = CompactLine(input.substr(at, end - at));
    ++result.lines;
    if (!line.empty() || !removeEmpty)
      result.text += line + "\r\n";
    at = next;
  }
  g_expandTabs = true;
  return result;
}

TEST(StreamCompactorTest, SplitsAndCompactsLines) {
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
  };
  for (const Case& c : kCases) {
    for (size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " in chunks of " +
                   std::to_string(chunk));
      Result result = Stream(c.input, chunk, c.expandTabs, c.removeEmpty);
      EXPECT_EQ(result.text, c.output);
      EXPECT_EQ(result.lines, c.lines);
    }
  }
}

TEST(StreamCompactorTest, KeepsLongLinesWhole) {
  std::string word(3 << 20, 'x');
  std::string input = "  " + word + "   " + word + "\t\n";
  Result result = Stream(input, 128 * 1024, true, false);
  EXPECT_EQ(result.text, word + " " + word + "\r\n");
  EXPECT_EQ(result.lines, 1);
}

TEST(StreamCompactorTest, AgreesWithTheLineRules) {
  std::mt19937 random(20261213);
  const char kAlphabet[] = {' ', ' ', ' ', '\t', '\r', '\n', 'a', 'b', '\f'};
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    size_t size = random() % 300;
    while (input.size() < size) {
      char c = kAlphabet[random() % sizeof kAlphabet];
      size_t run = random() % 4 == 0 ? random() % 40 : 1;
      input.append(run, c);
    }
    size_t chunk = 1 + random() % (input.size() + 1);
    for (int flags = 0; flags < 4; ++flags) {
      bool expandTabs = flags & 1;
      bool removeEmpty = flags & 2;
      SCOPED_TRACE(testing::PrintToString(input) + " in chunks of " +
                   std::to_string(chunk) + ", flags " + std::to_string(flags));
      Result expected = Reference(input, expandTabs, removeEmpty);
      Result result = Stream(input, chunk, expandTabs, removeEmpty);
      ASSERT_EQ(result.text, expected.text);
      ASSERT_EQ(result.lines, expected.lines);
    }
  }
}

}  // namespace
