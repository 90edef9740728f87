#include "compact/batch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/plim.h"
#include "platform/chunk_size.h"
#include "output_capture.h"
#include "scripted_file_system.h"
#include "switch_guard.h"
#include "temp_dir.h"
#include "text_files.h"

namespace {

// A run over `files` small files, `limits` a batch: how many sync points
// it made, and what it said.
// Runs plim over `wildcard` through `scripted`, and gives what it said.
std::string RunScripted(const std::string& wildcard,
                        ScriptedFileSystem* scripted,
                        const BatchLimits& limits) {
  const char* argv[] = {"plim", wildcard.c_str()};
  OutputCapture capture;
  RunPlim(2, argv, RunContext{scripted->disk(), scripted, limits});
  return capture.Take();
}

std::pair<int, std::string> SyncsOver(int files, const BatchLimits& limits) {
  TempDir dir;
  for (int i = 0; i < files; ++i)
    dir.Write("f" + std::to_string(1000 + i) + ".txt", " a  b \n");
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted;
  std::string said = RunScripted((dir.path() / "*.txt").string(), &scripted,
                                 limits);
  const auto syncs = scripted.made().find("Sync");
  return {syncs == scripted.made().end() ? 0 : syncs->second, std::move(said)};
}

// A batch waits for the disk a few times whatever the number of its files:
// two sync points, for its copies (and the batch before's backups' names)
// and the rewritten files, and one more at the end of the run for the last
// backups' names.  More batches, more sync points, but never one for each
// file.  (A file too large to be copied at once adds one for its copy's
// name: see the next test.)
TEST(BatchTest, SyncsABatchAFewTimesNotEachFile) {
  struct Case {
    int files;
    size_t batch;  // 0: as many as the process may hold open
    int syncs;
  };
  const Case kCases[] = {
      {1, 0, 3}, {50, 0, 3}, {50, 10, 11}, {50, 7, 17}, {3, 1, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " +
                 std::to_string(c.batch) + " a batch");
    BatchLimits limits;
    limits.files = c.batch;
    limits.seconds = 0;
    const auto [syncs, said] = SyncsOver(c.files, limits);
    EXPECT_EQ(syncs, c.syncs) << said;
    EXPECT_NE(said.find("Processed " + std::to_string(c.files) + " file(s)"),
              std::string::npos)
        << said;
  }
}

// Two files of a batch that share a backup: the second waits for the
// first to be settled, and only then is taken or passed over, never
// written over only to be put back.  Where the first turns out binary as
// it is rewritten, it gives the name up, and the second gets it.
TEST(BatchTest, AFileWhoseBackupAFileInHandClaimsWaitsForIt) {
  struct Case {
    const char* what;
    std::string first;  // a.md's text
    bool secondDone;
  };
  const Case kCases[] = {
      {"the first rewritten", " a  b \n", false},
      {"the first found binary late", LateNul(), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.md", c.first);
    dir.Write("a.txt", " c  d \n");
    SwitchGuard switches(true, false);
    ScriptedFileSystem scripted;
    int written = 0;
    scripted.beforeEach = [&](int, const std::string& step) {
      if (step == "WriteAt " + dir.Path("a.txt") ||
          step == "Truncate " + dir.Path("a.txt"))
        ++written;
    };
    BatchLimits limits;
    limits.seconds = 0;
    const std::string said =
        RunScripted((dir.path() / "a.*").string(), &scripted, limits);
    SCOPED_TRACE(said);
    if (c.secondDone) {
      EXPECT_EQ(dir.Read("a.txt"), "c d\r\n");
      EXPECT_EQ(dir.Read("a.BAK"), " c  d \n");
    } else {
      EXPECT_EQ(0, written);
      EXPECT_EQ(dir.Read("a.txt"), " c  d \n");
      EXPECT_EQ(dir.Read("a.BAK"), c.first);
      EXPECT_NE(said.find("Skip: " + dir.Path("a.txt") +
                          " - backup already made in this run"),
                std::string::npos);
    }
  }
}

// A file with two names that both match: met again under its second name,
// in its own batch or a later one, it is passed over, and its original
// stays in the one backup made.
TEST(BatchTest, AFileMetAgainUnderAnotherNameIsPassedOver) {
  for (const size_t batch : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(std::to_string(batch) + " files a batch");
    TempDir dir;
    dir.Write("y1.txt", " y  z \n");
    std::error_code error;
    std::filesystem::create_hard_link(dir.path() / "y1.txt",
                                      dir.path() / "y2.txt", error);
    if (error)
      GTEST_SKIP() << "no hard link here: " << error.message();
    SwitchGuard switches(true, false);
    ScriptedFileSystem scripted;
    BatchLimits limits;
    limits.files = batch;
    limits.seconds = 0;
    const std::string said =
        RunScripted((dir.path() / "y*.txt").string(), &scripted, limits);
    SCOPED_TRACE(said);
    EXPECT_EQ(dir.Read("y1.txt"), "y z\r\n");
    EXPECT_EQ(dir.Read("y1.BAK"), " y  z \n");
    EXPECT_FALSE(dir.Exists("y2.BAK"));
    EXPECT_NE(said.find("Skip: " + dir.Path("y2.txt") + " - "),
              std::string::npos);
  }
}

// A batch ends at its bytes as at its files: a file larger than the bound
// is a batch of its own, and what came before it is said before its copy,
// which may take long, is begun.  One larger than a chunk is not copied at
// once, and its copy's whole name is a third sync point of its batch.
TEST(BatchTest, ALargeFileIsABatchOfItsOwn) {
  const std::string large = std::string(kChunkSize + 5000, 'x') + "\n";
  TempDir dir;
  dir.Write("a.txt", " a \n");
  dir.Write("b.txt", large);
  dir.Write("c.txt", " c \n");
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted;
  BatchLimits limits;
  limits.bytes = 1000;
  limits.seconds = 0;
  const std::string said =
      RunScripted((dir.path() / "*.txt").string(), &scripted, limits);
  // a.txt, said at once, then b.txt, then c.txt, each a batch.
  EXPECT_EQ(scripted.made().at("Sync"), 2 + 1 + 3 + 2 + 1) << said;
  EXPECT_EQ(scripted.made().at("Rename"), 1 + 2 + 1) << said;
  // Each backup its own file's original, whatever batch ran in between.
  EXPECT_EQ(dir.Read("a.BAK"), " a \n");
  EXPECT_EQ(dir.Read("b.BAK"), large);
  EXPECT_EQ(dir.Read("c.BAK"), " c \n");
}

// A batch that ends because the next file would not fit is rewritten
// before that file's copy is made: each backup still holds its own file's
// original, whatever the batch did meanwhile.
TEST(BatchTest, EachBackupHoldsItsOwnOriginalWhereBatchesEndByBytes) {
  TempDir dir;
  std::map<std::string, std::string> originals;
  for (int i = 0; i < 20; ++i) {
    const std::string text =
        " " + std::string(50 + 37 * i, static_cast<char>('a' + i)) + " \n";
    const std::string base = "f" + std::to_string(10 + i);
    dir.Write(base + ".txt", text);
    originals[base + ".BAK"] = text;
  }
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted;
  BatchLimits limits;
  limits.bytes = 1000;
  limits.seconds = 0;
  const std::string said =
      RunScripted((dir.path() / "*.txt").string(), &scripted, limits);
  for (const auto& [backup, text] : originals)
    EXPECT_EQ(dir.Read(backup), text) << backup << "\n" << said;
}

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++count;
  return count;
}

// No file is said to be done before its backup's name is on the disk: a
// sync point comes between the rename onto BASE.BAK and the "Done", made
// by the next batch with its copies, or by one of its own where the next
// batch brings none (only files left alone) or the run ends.
TEST(BatchTest, SaysDoneOnlyOnceTheBackupsNameIsOnTheDisk) {
  struct Case {
    int files;
    size_t batch;
    int leftAlone;  // binary files, after the others
  };
  const Case kCases[] = {{3, 3, 0}, {7, 3, 0}, {3, 3, 1},
                         {3, 3, 7}, {5, 2, 2}, {4, 0, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " +
                 std::to_string(c.batch) + " a batch, " +
                 std::to_string(c.leftAlone) + " left alone");
    TempDir dir;
    for (int i = 0; i < c.files; ++i)
      dir.Write("f" + std::to_string(1000 + i) + ".txt", " a  b \n");
    for (int i = 0; i < c.leftAlone; ++i)
      dir.Write("z" + std::to_string(1000 + i) + ".txt", std::string("a\0b\n", 4));
    SwitchGuard switches(true, false);
    ScriptedFileSystem scripted;
    OutputCapture capture;
    int renamed = 0;  // onto backups
    int durable = 0;  // of them, with a sync point since
    std::string last;
    // Each step is done once the next one begins.
    const auto stepDone = [&] {
      if (last.rfind("Rename ", 0) == 0 &&
          last.compare(last.size() - 4, 4, ".BAK") == 0)
        ++renamed;
      if (last.rfind("Sync ", 0) == 0)
        durable = renamed;
    };
    scripted.beforeEach = [&](int, const std::string& step) {
      stepDone();
      last = step;
      EXPECT_LE(CountOf(capture.SoFar(), "Done: "), durable) << step;
    };
    const std::string wildcard = (dir.path() / "*.txt").string();
    const char* argv[] = {"plim", wildcard.c_str()};
    BatchLimits limits;
    limits.files = c.batch;
    limits.seconds = 0;
    RunPlim(2, argv, RunContext{scripted.disk(), &scripted, limits});
    stepDone();
    const std::string said = capture.Take();
    EXPECT_EQ(CountOf(said, "Done: "), c.files) << said;
    EXPECT_EQ(durable, c.files) << said;
  }
}

// A batch holds two descriptors for each of its copies, and none for a
// file it leaves alone or one done with while the next batch fills: a run
// over files to rewrite, binary ones, ones another program appends to once
// their copies are made and ones put back (their backup's name is a
// directory) holds no more than its bound.
TEST(BatchTest, HoldsNoMoreFilesOpenThanItsBound) {
  constexpr size_t kBatch = 4;
  const std::string texts[] = {" a  b \n", std::string("a\0b\n", 4),
                               "c  d\n", " e  f \n"};
  TempDir dir;
  std::vector<std::string> appended;
  for (int i = 0; i < 48; ++i) {
    const std::string base = "f" + std::to_string(1000 + i);
    dir.Write(base + ".txt", texts[i % 4]);
    if (i % 4 == 2)
      appended.push_back(dir.Path(base + ".txt"));
    if (i % 4 == 3)
      std::filesystem::create_directory(dir.path() / (base + ".BAK"));
  }
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted;
  int most = 0;
  scripted.beforeEach = [&](int, const std::string& step) {
    if (step.rfind("Sync ", 0) == 0) {
      for (const std::string& path : appended)
        std::ofstream(path, std::ios::app) << "e\n";
    }
    const auto made = [&](const char* kind) {
      const auto found = scripted.made().find(kind);
      return found == scripted.made().end() ? 0 : found->second;
    };
    most = std::max(most, made("OpenForUpdate") + made("OpenToRead") +
                              made("CreateCopy") + made("OpenDirectory") -
                              made("Close"));
  };
  BatchLimits limits;
  limits.files = kBatch;
  limits.seconds = 0;
  const std::string said =
      RunScripted((dir.path() / "*.txt").string(), &scripted, limits);
  // Where plim's hold keeps other writers out (Windows), no file changes.
  const int changed = CountOf(said, "file changed during backup");
  EXPECT_TRUE(changed == 12 || changed == 0) << said;
  EXPECT_EQ(CountOf(said, "Done: "), 24 - changed) << said;
  EXPECT_EQ(CountOf(said, "Backup File Error !"), 12) << said;
  // The directory, and a file being looked at before its batch takes it.
  EXPECT_LE(most, static_cast<int>(2 * kBatch) + 2) << said;
}

}  // namespace

namespace {

// What a small file costs, operation by operation, in a run of one: every
// system call counts when the files are many.  The look before the write
// serves the cut too, which comes first where the text shrinks, so that
// an append from then on lands behind the text.  Before the copy takes the
// backup's name, a look at what that name leads to (a backup this run
// made, by another name the file system takes for it?) and at what the
// copy is, for the run to know it by.
TEST(BatchTest, ASmallFileCostsTheseOperations) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rewrite;  // after the first sync point
  };
  const Case kCases[] = {
      {"shrinking", " a  b \n",
       {"ReadAt f", "GetInfo f", "Truncate f", "WriteAt f", "Sync ."}},
      {"growing", "a\nb\n", {"ReadAt f", "GetInfo f", "WriteAt f", "Sync ."}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("f.txt", c.text);
    ScopedChdir in(dir.path());
    SwitchGuard switches(true, false);
    ScriptedFileSystem scripted;
    std::vector<std::string> steps;
    scripted.beforeEach = [&](int, const std::string& step) {
      // The names without their tags or sums.
      std::string shown = step;
      const size_t tag = shown.find(".plim-");
      if (tag != std::string::npos)
        shown.replace(tag + 6, shown.find('.', tag + 6) - (tag + 6), "X");
      if (shown.find("f.txt") != std::string::npos)
        shown.replace(shown.find("f.txt"), 5, "f");
      steps.push_back(shown.back() == ' ' ? shown + "." : shown);
    };
    const char* argv[] = {"plim", "*.txt"};
    OutputCapture capture;
    RunPlim(2, argv, RunContext{scripted.disk(), &scripted, {}});
    capture.Take();
    std::vector<std::string> expected = {
        "OpenDirectory .",   "LockDirectory .", "GetInfo .",
        "FindFirst *.txt",   "OpenForUpdate f", "GetInfo f",
        "LockFile f",        "List .",          "ReadAt f",
        "CreateCopy f.plim-X.orig", "WriteAt f.plim-X.orig",
        "SetLastWriteTime f.plim-X.orig", "FindNext .", "Sync ."};
    expected.insert(expected.end(), c.rewrite.begin(), c.rewrite.end());
    expected.insert(expected.end(),
                    {"Close f", "GetPathInfo f.BAK", "GetInfo f.plim-X.orig",
                     "Rename f.BAK", "Close f.BAK", "Sync .", "Close ."});
    EXPECT_EQ(steps, expected);
  }
}

}  // namespace
