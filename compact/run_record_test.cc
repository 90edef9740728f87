#include "compact/run_record.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compact/names.h"
#include "temp_dir.h"

namespace {

FileInfo FileWithId(uint64_t volume, uint64_t index, uint32_t links = 1) {
  FileInfo info;
  info.id = FileId{volume, index, 0};
  info.links = links;
  return info;
}

// The listing only spares a first run its looks: a backup it says is not
// there was not there, by the platform's rule for names; one it says may be
// there is looked up.
TEST(RunRecordTest, TellsWhichBackupsTheListingMayHaveSeen) {
  struct Case {
    const char* what;
    std::vector<const char*> there;  // files in the directory
    const char* name;
    const char* backup;
    bool mayExist;
  };
  const Case kCases[] = {
      {"none there", {"a.txt"}, "a.txt", "a.BAK", false},
      {"an older backup", {"a.txt", "a.BAK"}, "a.txt", "a.BAK", true},
      {"another file's backup", {"a.txt", "b.BAK"}, "a.txt", "a.BAK", false},
      {"beside one beyond ASCII", {"b.txt", "b.BAK", "z\xc3\xa9.BAK"}, "b.txt",
       "b.BAK", true},
      {"one beyond ASCII", {"z\xc3\xa9.txt", "z\xc3\xa9.BAK"}, "z\xc3\xa9.txt",
       "z\xc3\xa9.BAK", true},
      {"in other case", {"a.txt", "A.bak"}, "a.txt", "a.BAK",
       kNamesIgnoreCase},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Made through the run-time, which reads names as plim does.
    for (const char* name : c.there) {
      FILE* made = fopen(dir.Path(name).c_str(), "w");
      ASSERT_NE(made, nullptr) << name;
      ASSERT_EQ(fclose(made), 0);
    }
    RunRecord run(&SystemFileSystem(), &SystemDirectories());
    std::vector<std::string> leftovers;
    bool mayExist = !c.mayExist;
    ASSERT_EQ(0, run.Look(dir.Path(c.name), dir.Path(c.backup), &leftovers,
                          &mayExist));
    EXPECT_EQ(mayExist, c.mayExist);
    EXPECT_TRUE(leftovers.empty());
  }
}

// A backup made is known by the file it is, under any name that leads to
// it, and nothing else is taken for it; on a file system without ids, by
// its name as the platform compares names.
TEST(RunRecordTest, KnowsTheBackupsItMadeByWhatTheyAre) {
  RunRecord run(&SystemFileSystem(), &SystemDirectories());
  run.Reserve(3, 1, 1);
  run.Made(FileWithId(7, 1), FileWithId(7, 100), "");
  run.Made(FileWithId(7, 2, 2), FileWithId(7, 200), "");
  run.Made(FileWithId(7, 3), FileInfo(), NameKey("d/x.BAK"));
  EXPECT_TRUE(run.MadeBackup("d/a.BAK", FileWithId(7, 100)));
  EXPECT_TRUE(run.MadeBackup("d/\xc3\x89.BAK", FileWithId(7, 200)));
  EXPECT_FALSE(run.MadeBackup("d/a.BAK", FileWithId(7, 101)));
  EXPECT_FALSE(run.MadeBackup("d/a.BAK", FileWithId(8, 100)));
  EXPECT_TRUE(run.MadeBackup("d/x.BAK", FileInfo()));
  EXPECT_EQ(run.MadeBackup("d/X.bak", FileInfo()), kNamesIgnoreCase);
  EXPECT_FALSE(run.MadeBackup("d/y.BAK", FileInfo()));
  // A file with other names is met again; one without is not looked for.
  EXPECT_TRUE(run.Rewrote(FileWithId(7, 2).id));
  EXPECT_FALSE(run.Rewrote(FileWithId(7, 1).id));
  EXPECT_FALSE(run.Rewrote(FileId{}));
}

// Ids come a batch at a time, thousands of them: each is found whatever
// order they came in.
TEST(RunRecordTest, FindsEachBackupOfManyBatches) {
  RunRecord run(&SystemFileSystem(), &SystemDirectories());
  uint64_t index = 1;
  for (int batch = 0; batch < 20; ++batch) {
    run.Reserve(500, 0, 0);
    for (int i = 0; i < 500; ++i, ++index)
      run.Made(FileWithId(3, 1), FileWithId(3, (index * 7919) % 100003), "");
    EXPECT_TRUE(run.MadeBackup("b", FileWithId(3, ((index - 1) * 7919) % 100003)));
  }
  for (uint64_t i = 1; i < index; ++i)
    ASSERT_TRUE(run.MadeBackup("b", FileWithId(3, (i * 7919) % 100003))) << i;
  EXPECT_FALSE(run.MadeBackup("b", FileWithId(3, 100004)));
}

}  // namespace
