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

// Code page 932 (Shift JIS): the first bytes of its characters of two
// bytes, whose second bytes run from 0x40 to 0xFC.
bool Cp932Lead(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// In a double-byte code page a character of two bytes is one character:
// its second byte may be '\' (U+8868 is 0x95 0x5C) or an ASCII letter
// (U+30A2 is 0x83 0x41, U+30C2 0x83 0x61), and is neither a letter to fold
// nor a place for '*' or '?' to stop.
TEST(WindowsWildcardMatchTest, ACharacterOfTwoBytesIsOneCharacter) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case kCases[] = {
      {"\x95\x5c.txt", "\x95\x5c.txt", true},
      {"*\x95\x5c.txt", "x\x95\x5c.txt", true},
      {"\x95\x5c*", "\x95\x5c\x83\x41.txt", true},
      // '?' stands for the whole character.
      {"?.txt", "\x95\x5c.txt", true},
      {"?.txt", "\x83\x41.txt", true},
      {"x?y", "x\x83\x41y", true},
      {"??.txt", "\x83\x41\x95\x5c.txt", true},
      {"?.txt", "\x83\x41\x95\x5c.txt", false},
      // The second byte is no letter: U+30A2 is not U+30C2, whatever the
      // case of 'A' and 'a'.
      {"\x83\x41.txt", "\x83\x61.txt", false},
      {"\x83\x61*", "\x83\x41.txt", false},
      {"\x83\x41.TXT", "\x83\x41.txt", true},
      // Nor is it a character of its own for a '*' to stop before.
      {"*A.txt", "\x83\x41.txt", false},
      {"*a.txt", "\x83\x41.txt", false},
      {"*\x41*", "\x83\x41", false},
      {"*A.txt", "\x83\x41" "A.txt", true},
      // Full-width letters are characters of two bytes, not ASCII ones.
      {"\x82\x60*", "\x82\x81.txt", false},
      // A lead byte at the end stands for itself.
      {"a\x83", "A\x83", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WindowsWildcardMatch(c.pattern, c.name, Cp932Lead), c.matches)
        << c.pattern << " against " << c.name;
#ifdef _WIN32
    // Windows' own table of the code page agrees.
    const LeadByteTest windows932 = [](char b) {
      return IsDBCSLeadByteEx(932, static_cast<BYTE>(b)) != FALSE;
    };
    EXPECT_EQ(WindowsWildcardMatch(c.pattern, c.name, windows932), c.matches)
        << c.pattern << " against " << c.name;
#endif
  }
}

TEST(LastPartTest, TakesNoSecondByteForASeparator) {
  EXPECT_STREQ(LastPart("sub\\dir.x/C:a.txt"), "a.txt");
  EXPECT_STREQ(LastPart("C:*.txt"), "*.txt");
  EXPECT_STREQ(LastPart("*.txt"), "*.txt");
  EXPECT_STREQ(LastPart("sub\\"), "");
  EXPECT_STREQ(LastPart("\x95\x5c.txt", Cp932Lead), "\x95\x5c.txt");
  EXPECT_STREQ(LastPart("\x95\x5c*.txt", Cp932Lead), "\x95\x5c*.txt");
  EXPECT_STREQ(LastPart("\x95\x5c\\\x95\x5c.txt", Cp932Lead),
               "\x95\x5c.txt");
  EXPECT_STREQ(LastPart("C:\x95\x5c/\x95\x5c?.txt", Cp932Lead),
               "\x95\x5c?.txt");
  // One lead byte at the end.
  EXPECT_STREQ(LastPart("a\\\x95", Cp932Lead), "\x95");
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
