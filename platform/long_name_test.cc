#include "long_name.h"

#include <string>

#include <gtest/gtest.h>

#include "platform.h"

namespace {

TEST(WindowsWildcardMatchTest, MatchesAsWindowsMatchesLongNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case kCases[] = {
      // What the short names let through, and must not.
      {"*.htm", "page.html", false},
      {"*.txt", "notes.txt~", false},
      {"*.txt", "a.txt1", false},
      {"*.txt", "notes.txt", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.txt", true},
      // Letter case does not matter.
      {"*.TXT", "Upper.txt", true},
      {"X.*", "x.bak", true},
      {"readme", "README", true},
      {"readme", "READMEs", false},
      // '*' and '?'.
      {"*", "anything.at.all", true},
      {"*", ".profile", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a.c", false},
      {"??.txt", "ab.txt", true},
      {"??.txt", "abc.txt", false},
      {"a??", "ab", true},     // a '?' at the end may stand for nothing
      {"a?.txt", "a.txt", true},  // and so may one before a dot
      {"*a*b*", "xaybz", true},
      {"*a*b*", "xbya", false},
      // "*.*" matches every name, also one without a dot.
      {"*.*", "noextension", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".profile", true},
      // ".*" at the end also matches no extension at all.
      {"notes.*", "notes", true},
      {"notes.*", "notes.txt", true},
      {"notes.*", "notesx", false},
      // A pattern ending in '.' matches names without an extension.
      {"*.", "README", true},
      {"*.", "notes.txt", false},
      {"b.", "b", true},
      {"b.", "b.txt", false},
      // A '*' before a dot may stop at any dot, but not pass the last.
      {"*.t*", "x.tar.gz", true},
      {"*.", "a.b.", true},
      // Bytes beyond ASCII stand for themselves.
      {"\xc3\xa4*", "\xc3\xa4.txt", true},
      {"\xc3\xa4*", "\xc3\x84.txt", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WindowsWildcardMatch(c.pattern, c.name), c.matches)
        << c.pattern << " against " << c.name;
  }
}

TEST(WindowsWildcardMatchTest, NamesLongerThanMaxPathNeverMatch) {
  const std::string name(300, 'a');
  EXPECT_FALSE(WindowsWildcardMatch("*", name.c_str()));
  EXPECT_TRUE(WindowsWildcardMatch("*", name.substr(0, 259).c_str()));
}

// Only the wildcard, the search text's last part, is matched.
TEST(FoundByLongNameTest, LooksAtTheWildcardOnly) {
  EXPECT_TRUE(FoundByLongName("sub/*.txt", "a.txt"));
#ifdef _WIN32
  EXPECT_TRUE(FoundByLongName("C:sub\\dir.x\\*.TXT", "a.txt"));
  EXPECT_TRUE(FoundByLongName("C:*.txt", "a.txt"));
  EXPECT_FALSE(FoundByLongName("sub\\*.htm", "page.html"));
  EXPECT_FALSE(FoundByLongName("sub/*.txt", "a.txt1"));
#else
  // Our POSIX search matches only names: whatever it finds, it found so.
  EXPECT_TRUE(FoundByLongName("sub/*.htm", "page.html"));
#endif
}

}  // namespace
