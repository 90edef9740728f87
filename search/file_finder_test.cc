#include "search/file_finder.h"

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

std::set<std::string> AllMatches(const std::string& pattern) {
  FileFinder finder;
  EXPECT_TRUE(finder.SetPattern(pattern.c_str()));
  std::set<std::string> names;
  while (finder.Next())
    names.insert(finder.findData.cFileName);
  EXPECT_FALSE(finder.Next()) << "a finished search stays finished";
  return names;
}

class FileFinderTest : public testing::Test {
 protected:
  FileFinderTest() : chdir_(dir_.path()) {
    dir_.Write("a.txt", "alpha");
    dir_.Write("b.txt", "");
    dir_.Write("c.txt", "gamma");
    dir_.Write("notes.dat", "x");
    std::filesystem::create_directory(dir_.path() / "sub.txt");
    dir_.Write("sub.txt/inner.txt", "inner");
  }

  TempDir dir_;
  ScopedChdir chdir_;
};

TEST_F(FileFinderTest, StartsEmpty) {
  FileFinder finder;
  EXPECT_EQ(finder.searchHandle, nullptr);
  EXPECT_TRUE(finder.firstCall);
  EXPECT_EQ(finder.pattern[0], '\0');
  EXPECT_EQ(finder.dirPrefix[0], '\0');
  EXPECT_EQ(finder.findData.cFileName[0], '\0');
}

TEST_F(FileFinderTest, NoMatch) {
  FileFinder finder;
  finder.SetPattern("*.none");
  EXPECT_FALSE(finder.Next());
  EXPECT_FALSE(finder.firstCall);
  EXPECT_EQ(finder.searchHandle, INVALID_HANDLE_VALUE);
}

TEST_F(FileFinderTest, StepsThroughEveryMatchWithItsRecord) {
  FileFinder finder;
  finder.SetPattern("?.txt");
  std::set<std::string> names;
  while (finder.Next()) {
    std::string name = finder.findData.cFileName;
    names.insert(name);
    EXPECT_FALSE(finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    WIN32_FIND_DATAA details = finder.findData;
    CompleteFindData(finder.searchHandle, &details);
    EXPECT_EQ(details.nFileSizeLow, name == "b.txt" ? 0u : 5u) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(FileFinderTest, ReportsDirectoriesWithTheirBit) {
  FileFinder finder;
  finder.SetPattern("sub*");
  ASSERT_TRUE(finder.Next());
  EXPECT_STREQ(finder.findData.cFileName, "sub.txt");
  EXPECT_TRUE(finder.findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(finder.Next());
}

TEST_F(FileFinderTest, SearchesTheWildcardsDirectoryAndGivesBareNames) {
  EXPECT_EQ(AllMatches("sub.txt/*.txt"), (std::set<std::string>{"inner.txt"}));
}

TEST_F(FileFinderTest, RefusesTextThatDoesNotFit) {
  FileFinder finder;
  EXPECT_FALSE(finder.SetPattern(std::string(MAX_PATH, 'a').c_str()));
  EXPECT_EQ(finder.pattern[0], '\0');
  EXPECT_TRUE(finder.SetPattern(std::string(MAX_PATH - 1, 'a').c_str()));

  // The prefix and the pattern together must fit as well.
  FileFinder joined;
  joined.SetPattern("*.txt");
  memset(joined.dirPrefix, 'd', MAX_PATH - 5);
  EXPECT_FALSE(joined.Next());
  EXPECT_TRUE(joined.Failed());
}

// Nothing there and the end of the matches end the stepping quietly, not
// as a failed search (which the platform tests and the end-to-end tests
// bring about).
TEST_F(FileFinderTest, TellsAFailedSearchFromTheEndOfTheMatches) {
  struct Case {
    const char* pattern;
    int matches;
  };
  const Case kCases[] = {{"*.none", 0}, {"?.txt", 3}, {"missing/*.txt", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    FileFinder finder;
    ASSERT_TRUE(finder.SetPattern(c.pattern));
    int matches = 0;
    while (finder.Next())
      ++matches;
    EXPECT_EQ(matches, c.matches);
    EXPECT_FALSE(finder.Failed());
  }
}

TEST_F(FileFinderTest, ListsAnEntry) {
  FileFinder finder;
  finder.SetPattern("a.txt");
  ASSERT_TRUE(finder.Next());
  const std::regex kFile(
      "           5  \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d  "
      "A\\.{13}  a\\.txt\n");
  EXPECT_TRUE(std::regex_match(finder.EntryLine(), kFile)) << finder.EntryLine();

  FileFinder dir;
  dir.SetPattern("sub.txt");
  ASSERT_TRUE(dir.Next());
  EXPECT_EQ(dir.EntryLine().substr(36, 16), "..D...........  ") << dir.EntryLine();
}

TEST(FileFinderEntryTest, ShowsEveryAttributeAndThePrefix) {
  FileFinder finder;
  finder.findData.dwFileAttributes = 0xFFFFFFFF;
  finder.findData.nFileSizeHigh = 1;  // not shown
  finder.findData.nFileSizeLow = 4000000000u;
  // 2026-03-04 05:06:07 UTC; the local zone moves only the date and hour
  // fields, in every zone whose offset is whole hours.
  uint64_t ticks = 134170743670000000ULL;
  finder.findData.ftLastWriteTime = {static_cast<DWORD>(ticks),
                                     static_cast<DWORD>(ticks >> 32)};
  strcpy(finder.findData.cFileName, "name.txt");
  std::string line = finder.EntryLine();
  EXPECT_EQ(line.substr(0, 14), "  4000000000  ");
  EXPECT_EQ(line.substr(24, 2), "  ");
  EXPECT_EQ(line.substr(31), ":07  ACD.H.NR....ST  name.txt\n") << line;

  strcpy(finder.dirPrefix, "some/dir/");
  EXPECT_EQ(finder.EntryLine().substr(31), ":07  ACD.H.NR....ST  some/dir/name.txt\n");
}

}  // namespace
