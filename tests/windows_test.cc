// What real Windows does and Wine shows: short names that match wildcards,
// files other programs hold open for a moment, ANSI code pages.

#include <string>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace {

// Each file also has an 8.3 short name (NOTES~1.TXT, PAGE~1.HTM), which the
// search matches too: only the names the wildcard matches are rewritten.
TEST(WindowsTest, ShortNamesMatchNothing) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const Files kOthers = {{"page.html", " p \n"},
                         {"notes.txt~", " n \n"},
                         {"a.txt1", " a \n"},
                         {"notes.BAK", "older"}};
  TempDir dir;
  Populate(dir, kOthers);
  Outcome run = RunPlim(dir.path(), {"*.htm"});
  EXPECT_EQ(run.out, Summary(0));
  EXPECT_EQ(Snapshot(dir.path()), kOthers);

  dir.Write("b.txt", " b \n");
  run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(run.out, Done(1) + Summary(1));
  EXPECT_EQ(run.err, "");
  Files expected = kOthers;
  expected["b.txt"] = "b\r\n";
  expected["b.BAK"] = " b \n";
  EXPECT_EQ(Snapshot(dir.path()), expected);
}

}  // namespace
