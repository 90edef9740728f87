#include "compact/compact.h"

#include <string>

#include <gtest/gtest.h>

#include "switch_guard.h"
#include "temp_dir.h"

namespace {

TEST(CompactLineTest, AppliesTheLineRules) {
  struct Case {
    bool expandTabs;
    std::string line;
    std::string compacted;
  };
  const Case kCases[] = {
      {true, "  int\tx =   1; \t\r\n", "int x = 1;"},
      {false, "  int\tx =   1; \t\r\n", "int\tx = 1; \t"},
      {false, "\t  x\n", "\t x"},
      {false, " \t \n", "\t"},
      {true, " \t \n", ""},
      {true, "\n", ""},
      {true, "", ""},
      {true, "word", "word"},
      {true, "a  b\n", "a b"},
      {true, "a b\r\n", "a b"},
      {true, "a b\n", "a b"},
      {true, "a\rb\n", "a"},
      {true, "x\f \v  y\n", "x\f \v y"},
      {true, "\t\ta\t\tb\t\t", "a b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    SwitchGuard guard(c.expandTabs, false);
    EXPECT_EQ(CompactLine(c.line), c.compacted);
  }
}

TEST(BackupPathTest, ReplacesTheExtensionWithBak) {
  struct Case {
    std::string name;
    std::string backup;
  };
  const Case kCases[] = {
      {"notes.txt", "notes.BAK"},
      {"README", "README.BAK"},
      {"a.b.txt", "a.b.BAK"},
      {"a.doc", "a.BAK"},
      {"x.bak", "x.BAK"},
      {"sub/dir/file.c", "sub/dir/file.BAK"},
      {"sub.d/file", "sub.d/file.BAK"},
      {".profile", ".BAK"},
  };
  for (const Case& c : kCases) {
    std::string backup;
    ASSERT_TRUE(BackupPath(c.name.c_str(), &backup)) << c.name;
    EXPECT_EQ(backup, c.backup) << c.name;
  }
}

TEST(BackupPathTest, RefusesPathsThatDoNotFit) {
  std::string backup;
  EXPECT_FALSE(BackupPath(std::string(260, 'a').c_str(), &backup));
  // A directory entry holds at most 255 bytes.
  EXPECT_FALSE(BackupPath(std::string(252, 'a').c_str(), &backup));
  EXPECT_TRUE(BackupPath(std::string(251, 'a').c_str(), &backup));
  EXPECT_EQ(backup, std::string(251, 'a') + ".BAK");
  // Fits as it is, but not once ".BAK" is added.
  const std::string dir = std::string(99, 'x') + "/" + std::string(99, 'y') + "/";
  EXPECT_FALSE(BackupPath((dir + std::string(56, 'a')).c_str(), &backup));
  EXPECT_TRUE(BackupPath((dir + std::string(55, 'a')).c_str(), &backup));
  EXPECT_EQ(backup.size(), 259u);
}

// A temporary name and a backup's can never be taken for one another:
// `x.plim-ABCDEF.txt` backs up to `x.plim-ABCDEF.BAK`, no copy of `x`.
TEST(TempPathTest, NamesACopyNoBackupCanBe) {
  struct Case {
    std::string name;
    uint32_t tag;
    std::string temp;
  };
  const Case kCases[] = {
      {"notes.txt", 0, "notes.txt.plim-000000"},
      {"README", 35, "README.plim-Z00000"},
      {"sub/a.b.c", 36 * 36 + 1, "sub/a.b.c.plim-101000"},
      {".profile", 0xFFFFFFFF, ".profile.plim-3Z141Z"},
      {"x.plim-ABCDEF.txt", 0, "x.plim-ABCDEF.txt.plim-000000"},
  };
  for (const Case& c : kCases) {
    std::string temp, backup, of;
    ASSERT_TRUE(TempPath(c.name.c_str(), c.tag, &temp)) << c.name;
    EXPECT_EQ(temp, c.temp);
    ASSERT_TRUE(BackupPath(c.name.c_str(), &backup));
    EXPECT_FALSE(TempCopyOf(backup, &of)) << backup;
    EXPECT_NE(_stricmp(temp.substr(temp.size() - 4).c_str(), ".BAK"), 0);
  }
  std::string temp;
  EXPECT_TRUE(TempPath(std::string(243, 'a').c_str(), 0, &temp));
  EXPECT_EQ(temp.size(), 255u);
  EXPECT_FALSE(TempPath(std::string(244, 'a').c_str(), 0, &temp));
  const std::string dir = std::string(99, 'x') + "/" + std::string(99, 'y') + "/";
  EXPECT_TRUE(TempPath((dir + std::string(47, 'a')).c_str(), 0, &temp));
  EXPECT_EQ(temp.size(), 259u);
  EXPECT_FALSE(TempPath((dir + std::string(48, 'a')).c_str(), 0, &temp));
}

TEST(TempPathTest, TellsACopyByItsName) {
  struct Case {
    std::string temp;
    const char* of;  // nullptr: no copy of ours
  };
  const Case kCases[] = {
      {"notes.txt.plim-0AZ9QX", "notes.txt"},
      {"sub/README.plim-000000", "sub/README"},
      {".plim-ABCDEF", nullptr},  // a copy of nothing
      {"a.plim-abcdef", nullptr},
      {"a.plim-ABCDE", nullptr},
      {"a.plim-ABCDEF.BAK", nullptr},
      {"a.plim-ABCDEF.txt", nullptr},
      {"a.plym-ABCDEF", nullptr},
  };
  for (const Case& c : kCases) {
    std::string of;
    EXPECT_EQ(TempCopyOf(c.temp, &of), c.of != nullptr) << c.temp;
    if (c.of != nullptr) {
      EXPECT_EQ(of, c.of);
    }
  }
  std::string temp, of;
  ASSERT_TRUE(TempPath("x.txt", 12345, &temp));
  ASSERT_TRUE(TempCopyOf(temp, &of));
  EXPECT_EQ(of, "x.txt");
}

// Names that a file system ignoring case may take for one another share a
// key; where letters beyond ASCII or a short name may be in play, no key
// can tell, and the name says so.
TEST(LooseKeyTest, SharedByNamesThatMayBeOne) {
  struct Case {
    const char* entry;
    const char* key;  // nullptr: no key can tell
  };
  const Case kCases[] = {
      {"notes.BAK", "NOTES.BAK"},
      {"Notes.bak", "NOTES.BAK"},
      {"a-1_[x].BAK", "A-1_[X].BAK"},
      {"\xc3\x89.BAK", nullptr},  // UTF-8 E with acute accent
      {"\xc9.BAK", nullptr},      // the same in code page 1252
      {"NOTES~1.BAK", nullptr},
  };
  for (const Case& c : kCases) {
    std::string key;
    EXPECT_EQ(LooseKey(c.entry, &key), c.key != nullptr) << c.entry;
    if (c.key != nullptr) {
      EXPECT_EQ(key, c.key);
    }
  }
}

}  // namespace
