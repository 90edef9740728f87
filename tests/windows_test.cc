// What real Windows does and Wine shows: short names that match wildcards,
// files other programs hold open for a moment, ANSI code pages.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "plim_run.h"
#include "temp_dir.h"

namespace {

// Runs the build of plim that has no UTF-8 manifest.
class AnsiPlim {
 public:
  AnsiPlim() : plim_(getenv("PLIM")) {
    setenv("PLIM", getenv("PLIM_ANSI"), 1);
  }
  ~AnsiPlim() { setenv("PLIM", plim_.c_str(), 1); }

 private:
  std::string plim_;
};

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

// Where the ANSI code page is not UTF-8, a wildcard it cannot hold is
// refused, not searched as best fit makes it ("??.txt"), and a name it
// cannot hold is passed over.
TEST(WindowsTest, WithoutUtf8NothingIsTakenForAnother) {
  if (!IsWindows())
    GTEST_SKIP() << "Windows only";
  const std::string kNihon = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
  const std::string kAMacron = "\xc4\x80.txt";                   // Ā.txt
  const Files kFiles = {
      {"ab.txt", " ab \n"}, {"A.txt", " A \n"}, {kNihon, " j \n"}};
  AnsiPlim ansi;
  for (const std::string& wildcard : {kNihon, kAMacron}) {
    SCOPED_TRACE(wildcard);
    TempDir dir;
    Populate(dir, kFiles);
    Outcome run = RunPlim(dir.path(), {wildcard});
    EXPECT_EQ(run.out, Summary(0));
    EXPECT_EQ(run.err,
              "\a\nWildcard has characters the ANSI code page lacks !\n");
    EXPECT_EQ(Snapshot(dir.path()), kFiles);
  }
  TempDir dir;
  Populate(dir, kFiles);
  Outcome run = RunPlim(dir.path(), {"*.txt"});
  EXPECT_EQ(Lines(run.out), Lines(Done(1) + Done(1) +
                                  "Skip: ??.txt - name not in the ANSI code "
                                  "page\n" + Summary(2)));
  Files expected = kFiles;
  expected["ab.txt"] = "ab\r\n";
  expected["ab.BAK"] = " ab \n";
  expected["A.txt"] = "A\r\n";
  expected["A.BAK"] = " A \n";
  EXPECT_EQ(Snapshot(dir.path()), expected);
}

}  // namespace
