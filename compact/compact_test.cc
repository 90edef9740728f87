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

// A copy's name and a backup's can never be taken for one another:
// `x.plim-ABCDEF.txt` backs up to `x.plim-ABCDEF.BAK`, no copy of `x`.
TEST(CopyPathTest, NamesACopyNoBackupCanBe) {
  struct Case {
    std::string name;
    uint64_t tag;  // or sum
    CopyName kind;
    std::string copy;
  };
  const Case kCases[] = {
      {"notes.txt", 0, CopyName::kSummed, "notes.txt.plim-0000000000000.orig"},
      {"notes.txt", UINT64_MAX, CopyName::kSummed,
       "notes.txt.plim-FSGS46211E5W3.orig"},
      {"x.plim-ABCDEF.txt", 36, CopyName::kSummed,
       "x.plim-ABCDEF.txt.plim-0100000000000.orig"},
      {"notes.txt", 0, CopyName::kBeingMade, "notes.txt.plim-000000.part"},
      {"notes.txt", 0, CopyName::kWhole, "notes.txt.plim-000000.orig"},
      {"README", 35, CopyName::kWhole, "README.plim-Z00000.orig"},
      {"sub/a.b.c", 36 * 36 + 1, CopyName::kBeingMade,
       "sub/a.b.c.plim-101000.part"},
      {".profile", 0xFFFFFFFF, CopyName::kWhole, ".profile.plim-3Z141Z.orig"},
      {"x.plim-ABCDEF.txt", 0, CopyName::kWhole,
       "x.plim-ABCDEF.txt.plim-000000.orig"},
      {"x.plim-ABCDEF.orig", 0, CopyName::kBeingMade,
       "x.plim-ABCDEF.orig.plim-000000.part"},
  };
  for (const Case& c : kCases) {
    std::string copy, backup, of;
    ASSERT_TRUE(CopyPath(c.name.c_str(), c.tag, c.kind, &copy)) << c.name;
    EXPECT_EQ(copy, c.copy);
    uint64_t sum = 0;
    EXPECT_EQ(CopyOf(copy, &of, &sum), c.kind) << copy;
    EXPECT_EQ(of, c.name);
    if (c.kind == CopyName::kSummed) {
      EXPECT_EQ(sum, c.tag);
    }
    ASSERT_TRUE(BackupPath(c.name.c_str(), &backup));
    EXPECT_EQ(CopyOf(backup, &of), CopyName::kNone) << backup;
    EXPECT_NE(_stricmp(copy.substr(copy.size() - 4).c_str(), ".BAK"), 0);
  }
  // Every kind fits where one does.
  for (CopyName kind : {CopyName::kBeingMade, CopyName::kWhole}) {
    std::string copy;
    EXPECT_TRUE(CopyPath(std::string(238, 'a').c_str(), 0, kind, &copy));
    EXPECT_EQ(copy.size(), 255u);
    EXPECT_FALSE(CopyPath(std::string(239, 'a').c_str(), 0, kind, &copy));
    const std::string dir =
        std::string(99, 'x') + "/" + std::string(99, 'y') + "/";
    EXPECT_TRUE(CopyPath((dir + std::string(42, 'a')).c_str(), 0, kind, &copy));
    EXPECT_EQ(copy.size(), 259u);
    EXPECT_FALSE(
        CopyPath((dir + std::string(43, 'a')).c_str(), 0, kind, &copy));
  }
  // A sum takes seven bytes more than a tag.
  std::string copy;
  EXPECT_TRUE(CopyPath(std::string(231, 'a').c_str(), 0, CopyName::kSummed,
                       &copy));
  EXPECT_EQ(copy.size(), 255u);
  EXPECT_FALSE(CopyPath(std::string(232, 'a').c_str(), 0, CopyName::kSummed,
                        &copy));
}

TEST(CopyPathTest, TellsACopyByItsName) {
  struct Case {
    std::string copy;
    CopyName kind;
    const char* of;
  };
  const Case kCases[] = {
      {"notes.txt.plim-0AZ9QX.orig", CopyName::kWhole, "notes.txt"},
      {"notes.txt.plim-0AZ9QX.part", CopyName::kBeingMade, "notes.txt"},
      {"notes.txt.plim-0AZ9QX", CopyName::kOld, "notes.txt"},
      {"sub/README.plim-000000.orig", CopyName::kWhole, "sub/README"},
      {".plim-ABCDEF.orig", CopyName::kNone, nullptr},  // a copy of nothing
      {".plim-ABCDEF", CopyName::kNone, nullptr},
      {"a.plim-abcdef.orig", CopyName::kNone, nullptr},
      {"a.plim-ABCDE.orig", CopyName::kNone, nullptr},
      {"a.plim-ABCDEF.BAK", CopyName::kNone, nullptr},
      {"a.plim-ABCDEF.txt", CopyName::kNone, nullptr},
      {"a.plim-ABCDEF.ORIG", CopyName::kNone, nullptr},
      {"a.plim-ABCDEF.orig.orig", CopyName::kNone, nullptr},
      {"a.plym-ABCDEF.orig", CopyName::kNone, nullptr},
      {"a.plim-0123456789ABC.orig", CopyName::kSummed, "a"},
      {"a.plim-0123456789ABC.part", CopyName::kNone, nullptr},
      {"a.plim-0123456789ABC", CopyName::kNone, nullptr},
      {"a.plim-0123456789AB.orig", CopyName::kNone, nullptr},
      {"a.plim-0123456789abc.orig", CopyName::kNone, nullptr},
      {"a.plim-0123.plim-ABCDEF.orig", CopyName::kWhole, "a.plim-0123"},
  };
  for (const Case& c : kCases) {
    std::string of;
    EXPECT_EQ(CopyOf(c.copy, &of), c.kind) << c.copy;
    if (c.of != nullptr) {
      EXPECT_EQ(of, c.of);
    }
  }
}

}  // namespace
