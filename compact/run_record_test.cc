#include "compact/run_record.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

FileInfo FileWithId(uint64_t index) {
  FileInfo info;
  info.id = FileId{1, index, 0};
  return info;
}

// Whether a file's backup may be there decides whether plim looks it up:
// a "no" must never be wrong, on any file system, or a backup this run
// made, or the file itself, would be replaced unseen.
TEST(RunRecordTest, TellsWhichBackupsMayBeThere) {
  struct Case {
    const char* what;
    std::vector<const char*> there;  // files in the directory
    const char* made;                // a backup the run made first, or null
    const char* name;
    const char* backup;
    bool mayExist;
  };
  const Case kCases[] = {
      {"none there", {"a.txt"}, nullptr, "a.txt", "a.BAK", false},
      {"an older backup", {"a.txt", "a.BAK"}, nullptr, "a.txt", "a.BAK", true},
      {"another file's backup", {"a.txt", "b.BAK"}, nullptr, "a.txt", "a.BAK",
       false},
      {"made in this run", {"a.doc"}, "a.BAK", "a.doc", "a.BAK", true},
      {"made in this run, in other case", {"A.doc"}, "a.BAK", "A.doc", "A.BAK",
       true},
      {"the file itself, in other case", {"a.bak"}, nullptr, "a.bak", "a.BAK",
       true},
      {"a letter beyond ASCII", {"\xc3\xa9.txt"}, nullptr, "\xc3\xa9.txt",
       "\xc3\xa9.BAK", true},
      {"a short name", {"LONGNA~1.txt"}, nullptr, "LONGNA~1.txt",
       "LONGNA~1.BAK", true},
      {"after a backup beyond ASCII was made", {"a.txt"}, "\xc3\xa9.BAK",
       "a.txt", "a.BAK", true},
      {"after one was listed", {"a.txt", "\xc3\xa9.BAK"}, nullptr, "a.txt",
       "a.BAK", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : c.there)
      dir.Write(name, "x");
    ScopedChdir in(dir.path());
    RunRecord run;
    std::vector<std::string> leftovers;
    bool mayExist = false;
    if (c.made != nullptr) {
      ASSERT_EQ(0, run.Look("made.txt", "made.BAK", &leftovers, &mayExist));
      ASSERT_TRUE(run.Add(FileWithId(1), c.made));
    }
    ASSERT_EQ(0, run.Look(c.name, c.backup, &leftovers, &mayExist));
    EXPECT_EQ(mayExist, c.mayExist);
  }
}

// The backups a run made, or is about to make, are known by name where
// names can tell, and by id, once made, otherwise.
TEST(RunRecordTest, KnowsTheBackupsItMade) {
  TempDir dir;
  ScopedChdir in(dir.path());
  std::vector<std::string> leftovers;
  bool mayExist = false;
  {
    RunRecord run;
    ASSERT_EQ(0, run.Look("a.txt", "a.BAK", &leftovers, &mayExist));
    ASSERT_TRUE(run.Add(FileWithId(1), "a.BAK"));
    EXPECT_TRUE(run.MadeBackup("a.BAK", FileId{}));
    EXPECT_TRUE(run.MadeBackup("A.bak", FileId{}));
    EXPECT_FALSE(run.MadeBackup("b.BAK", FileId{}));
    run.Remove(FileWithId(1), "a.BAK");
    EXPECT_FALSE(run.MadeBackup("a.BAK", FileId{}));
  }
  // Upper case E with acute accent, as this run made it, and lower case;
  // made through the run-time, which reads names as plim does.
  FILE* made = fopen("\xc3\x89.BAK", "w");
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(fclose(made), 0);
  FileInfo info;
  ASSERT_EQ(SystemFileSystem().GetPathInfo("\xc3\x89.BAK", &info), 0);
  RunRecord run;
  ASSERT_EQ(0, run.Look("\xc3\x89.txt", "\xc3\x89.BAK", &leftovers, &mayExist));
  ASSERT_TRUE(run.Add(FileWithId(2), "\xc3\x89.BAK"));
  EXPECT_TRUE(run.NeedsIds("\xc3\x89.BAK"));
  EXPECT_TRUE(run.NeedsIds("a.BAK"));  // from now on, any name
  EXPECT_FALSE(run.MadeBackup("\xc3\xa9.BAK", info.id));  // not yet made
  ASSERT_TRUE(run.Made(info.id));
  EXPECT_TRUE(run.MadeBackup("\xc3\xa9.BAK", info.id));  // the same file
  EXPECT_FALSE(run.MadeBackup("\xc3\xa9.BAK", FileId{1, 3, 0}));
  // A backup the run could not remember: any backup may be it.
  run.LoseTrack();
  EXPECT_TRUE(run.MadeBackup("\xc3\xa9.BAK", FileId{1, 3, 0}));
}

}  // namespace
