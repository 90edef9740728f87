// A run over a small directory, repeated with its Nth file operation
// failing, for N = 1, 2, ... until a run completes with nothing injected:
// after each, every file holds its original or its compacted text, every
// backup the file's original or what it held before, no copy is left
// unsaid, a file that was not rewritten is named on the console, the file
// whose operation failed is not rewritten, and what the console says holds
// to the disk: no more files are said to be rewritten than are (the file
// whose operation failed said to be done would be one more), and none
// said to be passed over is.  Each operation
// fails as it can: with each error its kind can give, cleanly or having
// done part of its work.  The same with an interrupt at the Nth
// operation, with the console closing there, and with the Nth and every
// later operation failing; and each with the files taken a few at a time
// and all at once.

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/plim.h"
#include "compact/content_sum.h"
#include "compact/names.h"
#include "compaction.h"
#include "failing_allocator.h"
#include "output_capture.h"
#include "platform.h"
#include "scripted_file_system.h"
#include "switch_guard.h"
#include "temp_dir.h"
#include "text_files.h"

namespace fs = std::filesystem;

namespace {

// Each file takes the run a way of its own; few, for every run walks
// every operation of all of them.
const std::vector<TextFile>& Fixture() {
  static const std::vector<TextFile> files = {
      MakeTextFile("a.txt", "  alpha   beta \n\tgamma\n", "a.BAK"),
      // More than a chunk, shrinking: read on from the file and cut.
      MakeTextFile("big.txt", Repeat("  word   word\t \n", kPastAChunk), "big.BAK"),
      // More than a chunk, growing: written past its old end.
      MakeTextFile("grow.txt", Repeat("x\n", kPastAChunk), "grow.BAK"),
      // A NUL byte past the first chunk: put back once found.
      MakeTextFile("late.txt", LateNul(), "late.BAK"),
      // An older backup, and a second name, which the file is known by.
      MakeTextFile("old.txt", "  old \n", "old.BAK", "older", "", "old.dat"),
  };
  return files;
}

void Populate(const TempDir& dir) {
  for (const TextFile& f : Fixture()) {
    dir.Write(f.name, f.text);
    if (f.older != nullptr)
      dir.Write(f.backup, f.older);
    // Cut short by plim 1.0.0, whose copies had this name: written since
    // it was made, and not read since, so its times carry no mark of a
    // whole copy.
    if (!f.leftover.empty())
      dir.Write(f.leftover, f.text.substr(0, 4));
    if (!f.link.empty())
      fs::create_hard_link(dir.path() / f.name, dir.path() / f.link);
  }
}

bool Mentions(const std::string& output, const std::string& name) {
  return output.find(name) != std::string::npos;
}

// The fixture file that a step of a run ("WriteAt /tmp/x/a.txt") works on:
// the file, its copy or its backup; null for a step on the directory.
const TextFile* FileOf(const std::string& step) {
  const std::string subject = step.substr(step.find(' ') + 1);
  const std::string entry = fs::path(subject).filename().string();
  for (const TextFile& f : Fixture()) {
    if (entry == f.name || entry == f.backup ||
        entry.rfind(f.name + ".plim-", 0) == 0)
      return &f;
  }
  return nullptr;
}

struct RunResult {
  std::string output;
  int operations = 0;
  std::string failed;  // the step that failed, as the file system says
  int error = 0;
  std::map<std::string, int> made;
};

// What a run over the fixture must leave, whatever failed in it.  Unless
// `allReached`, the run may have ended before it reached some files.
void ExpectNothingLost(const TempDir& dir, const RunResult& run,
                       bool allReached) {
  const std::string& output = run.output;
  std::set<std::string> expected;  // names a run may leave
  // A search or a directory that failed, for want of memory too, leaves
  // the files it did not reach as they were.
  const bool searchFailed =
      Mentions(output, "Search Error !") ||
      Mentions(output, "Not Enough Memory !\n" + dir.Path("*.txt"));
  for (const TextFile& f : Fixture()) {
    SCOPED_TRACE(f.name);
    expected.insert({f.name, f.backup});
    if (!f.link.empty())
      expected.insert(f.link);
    const std::string now = dir.Read(f.name);
    const bool hasBackup = dir.Exists(f.backup);
    const std::string backup = hasBackup ? dir.Read(f.backup) : "";
    const bool rewritten =
        now == f.compacted && hasBackup && backup == f.text && !f.binary;
    const bool asItWas =
        now == f.text && (f.older != nullptr ? hasBackup && backup == f.older
                                             : !hasBackup);
    const bool named = Mentions(output, f.name) || Mentions(output, f.backup);
    if (!f.link.empty()) {
      EXPECT_TRUE(dir.Read(f.link) == now);  // still the same file
    }
    const bool keptInCopy =
        Mentions(output, "The original is kept in " + dir.Path(f.name) +
                             ".plim-");
    if (Mentions(output, "Restore File Error !\n" + dir.Path(f.name)) ||
        keptInCopy) {
      // A put-back failed, or, the console closing, was not begun, or
      // could not be made sure to be on the disk: the file may be
      // damaged; its original is in the backup, or in the copy the console
      // names (which the loop below reads).
      EXPECT_TRUE((hasBackup && backup == f.text) || keptInCopy) << output;
    } else {
      EXPECT_TRUE(rewritten || asItWas) << output;
      EXPECT_TRUE(rewritten || named || (searchFailed && asItWas) ||
                  (!allReached && asItWas))
          << output;
    }
    // The file whose own operation failed is not rewritten, but where the
    // failure only takes the run another way: a lock that cannot be taken,
    // a copy's name already taken (another tag is tried), an older backup
    // not there (one is made all the same), a copy the
    // system cannot make inside itself (it is made through memory), and
    // the close of what was only read from since it was on the disk (the
    // copy once it is the backup, a leftover).
    const bool anotherWay =
        run.failed.rfind("LockFile ", 0) == 0 ||
        (run.failed.rfind("CreateCopy ", 0) == 0 && run.error == EEXIST) ||
        (run.failed.rfind("CopyRange ", 0) == 0 && run.error == EOPNOTSUPP) ||
        (run.failed.rfind("GetPathInfo ", 0) == 0 && run.error == ENOENT) ||
        run.failed == "Close " + dir.Path(f.backup) ||
        run.failed == "Close " + dir.Path(f.leftover);
    if (FileOf(run.failed) == &f && !anotherWay) {
      EXPECT_FALSE(rewritten) << run.failed << "\n" << output;
    }
    if (!f.leftover.empty()) {
      expected.insert(f.leftover);
      if (dir.Exists(f.leftover)) {
        EXPECT_EQ(dir.Read(f.leftover), f.text.substr(0, 4));
      }
    }
  }
  // What the run says of its files: a "Done", or an "Unconfirmed" with a
  // line count, tells of a file rewritten with its original in its
  // backup, and no file passed over or put back (named in a "Skip") is
  // such a file.  Those lines name no file: there are no more of them than
  // such files.
  size_t saidRewritten = 0, rewrittenFiles = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Done: ", 0) == 0 ||
        (line.rfind("Unconfirmed: ", 0) == 0 &&
         line.find(" line(s) total; ") != std::string::npos))
      ++saidRewritten;
  }
  for (const TextFile& f : Fixture()) {
    const bool skipped = Mentions(output, "Skip: " + dir.Path(f.name) + " - ");
    const bool rewritten = dir.Read(f.name) == f.compacted &&
                           dir.Exists(f.backup) &&
                           dir.Read(f.backup) == f.text && !f.binary;
    if (skipped) {
      EXPECT_FALSE(rewritten) << f.name << "\n" << output;
    } else if (rewritten) {
      ++rewrittenFiles;
    }
  }
  EXPECT_LE(saidRewritten, rewrittenFiles) << output;
  // Anything else is a copy, which the console must name: one that could
  // not be deleted while it was being made (a summed one whose bytes do
  // not give its sum was never more), or a whole one, which holds the
  // original.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (expected.count(name) == 0) {
      EXPECT_TRUE(Mentions(output, name)) << name << "\n" << output;
      const TextFile* of = FileOf("Copy " + name);
      ASSERT_NE(of, nullptr) << name;
      std::string copyOf;
      uint64_t sum = 0;
      const CopyName kind = CopyOf(name, &copyOf, &sum);
      const std::string text = dir.Read(name);
      const bool beingMade =
          kind == CopyName::kBeingMade ||
          (kind == CopyName::kSummed && SumOf(text.data(), text.size()) != sum);
      EXPECT_TRUE(beingMade || text == of->text) << name;
    }
  }
}

// A directory that a run cut short left, between the rewrites of its last
// batch and their commits: a file it rewrote beside its whole copy, one
// whose copy it was still making, and one it had not reached.  The run
// over it finishes the first file's commit and rewrites nothing else.
struct CutShortFixture {
  const std::string done = "  alpha   beta \n\tgamma\n";
  const std::string doneCopy = "a.txt.plim-ABCDEF.orig";
  const std::string partText = " part  \n";
  const std::string partCopy = "b.txt.plim-ABCDEF.part";
  const std::string untouched = "  c \n";

  void Populate(const TempDir& dir) const {
    dir.Write("a.txt", CompactByLines(done, true, false).text);
    dir.Write(doneCopy, done);
    dir.Write("b.txt", partText);
    dir.Write(partCopy, partText.substr(0, 3));
    dir.Write("c.txt", untouched);
  }

  // What the run over it must leave, whatever failed in it.
  void ExpectNothingLost(const TempDir& dir, const std::string& output,
                         const std::string& failed) const {
    const std::string compacted = CompactByLines(done, true, false).text;
    const bool finished = Mentions(output, "Finished: " + dir.Path("a.txt"));
    EXPECT_EQ(dir.Read("a.txt"), compacted);
    if (finished) {
      // A close after the rename only reports a copy that was on the disk
      // long before; a look at the copy by its name as the directory is
      // listed, which cannot be made, only takes it for one that may be
      // plim's.
      EXPECT_FALSE(FileOf(failed) == "a.txt" &&
                   failed != "Close " + dir.Path("a.BAK") &&
                   failed != "GetPathInfo " + dir.Path(doneCopy) &&
                   failed != "GetPathInfo " + dir.Path("a.txt"))
          << failed << "\n" << output;
    }
    if (finished || Mentions(output, "Unconfirmed: " + dir.Path("a.txt"))) {
      EXPECT_EQ(dir.Read("a.BAK"), done) << output;
      EXPECT_FALSE(dir.Exists(doneCopy));
    } else {
      // Its original stays in its copy, which the run names; or the run
      // ended before it reached the file.
      ASSERT_TRUE(dir.Exists(doneCopy)) << output;
      EXPECT_EQ(dir.Read(doneCopy), done);
      EXPECT_FALSE(dir.Exists("a.BAK"));
    }
    EXPECT_EQ(dir.Read("b.txt"), partText);
    EXPECT_FALSE(dir.Exists("b.BAK"));
    if (dir.Exists(partCopy)) {
      EXPECT_EQ(dir.Read(partCopy), partText.substr(0, 3));
    }
    EXPECT_EQ(dir.Read("c.txt"), untouched);
    // No file is rewritten, so none is said to be.
    EXPECT_FALSE(Mentions(output, "Done: ")) << output;
    EXPECT_FALSE(Mentions(output, " line(s) total; ")) << output;
    EXPECT_FALSE(dir.Exists("c.BAK"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      const std::set<std::string> known = {"a.txt", "a.BAK", doneCopy, "b.txt",
                                           partCopy, "c.txt"};
      EXPECT_EQ(known.count(name), 1u) << name << "\n" << output;
    }
  }

  static std::string FileOf(const std::string& step) {
    const std::string subject = step.substr(step.find(' ') + 1);
    const std::string entry = fs::path(subject).filename().string();
    return entry.substr(0, entry.find('.')) + ".txt";
  }
};

struct Walk {
  // What the walk does at its Nth step: with kNothing, the Nth allocation
  // of the run fails, and where `lastingAllocations`, every one after it.
  ScriptedFileSystem::Act act;
  // Each operation fails with another of the errors its kind can give,
  // and every other one partly done: each kind comes up often enough in
  // a run for its failures to take turns.
  bool rotate = false;
  size_t batch = 0;  // files a batch takes; 0 for as many as it may
  bool cutShort = false;  // over what a run cut short left
  bool lastingAllocations = false;
};

RunResult RunOver(const TempDir& dir, int at, const Walk& walk) {
  using Act = ScriptedFileSystem::Act;
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted(Disk(), walk.act == Act::kNothing ? 0 : at,
                              walk.act);
  if (walk.rotate) {
    scripted.variant = at;
    scripted.partly = (at / 2) % 2 == 1;
  }
  const std::string wildcard = (dir.path() / "*.txt").string();
  const char* argv[] = {"plim", wildcard.c_str()};
  RunContext context{scripted.disk(), &scripted, {}};
  context.limits.files = walk.batch;
  context.limits.seconds = 0;  // the same batches however fast the run
  OutputCapture capture;
  bool allocationFailed = false;
  if (walk.act == Act::kNothing) {
    // Straight to the file system: the scripted one's bookkeeping takes
    // memory that plim does not.
    context.disk = Disk();
    context.process = &SystemProcess();
    FailingAllocations failing(at, walk.lastingAllocations);
    RunPlim(2, argv, context);
    allocationFailed = failing.failed();
  } else {
    RunPlim(2, argv, context);
  }
  RunResult result;
  result.output = capture.Take();
  // An allocation walk goes on while the allocation it fails is reached.
  result.operations = walk.act != Act::kNothing ? scripted.count()
                      : allocationFailed        ? at
                                                : at - 1;
  result.failed = scripted.failed();
  result.error = scripted.failedError();
  result.made = scripted.made();
  return result;
}

// What the walks reached, all taken together.
struct Reached {
  std::set<std::string> failedKinds;
  std::string outputs;
};

void WalkEveryOperation(const Walk& walk, Reached* reached) {
  using Act = ScriptedFileSystem::Act;
  for (int at = 1;; ++at) {
    TempDir dir;
    const CutShortFixture cutShort;
    if (walk.cutShort)
      cutShort.Populate(dir);
    else
      Populate(dir);
    const RunResult run = RunOver(dir, at, walk);
    SCOPED_TRACE("operation " + std::to_string(at) + ": " + run.failed +
                 " (error " + std::to_string(run.error) + ")");
    if (walk.cutShort)
      cutShort.ExpectNothingLost(dir, run.output, run.failed);
    else
      ExpectNothingLost(dir, run, walk.act == Act::kFail);
    if (!run.failed.empty())
      reached->failedKinds.insert(run.failed.substr(0, run.failed.find(' ')));
    reached->outputs += run.output;
    if (run.operations < at && walk.cutShort) {
      // Nothing was injected: the commit is finished, and the copy being
      // made goes.
      EXPECT_TRUE(Mentions(run.output, "Finished: " + dir.Path("a.txt")))
          << run.output;
      EXPECT_FALSE(dir.Exists(cutShort.partCopy));
      EXPECT_TRUE(Mentions(run.output, " was cut short: ")) << run.output;
      break;
    }
    if (run.operations < at) {
      // Nothing was injected: every file but the binary one is rewritten,
      // with a batch's few sync points.
      for (const TextFile& f : Fixture()) {
        EXPECT_TRUE(dir.Read(f.name) == f.compacted) << f.name;
      }
      if (walk.act == ScriptedFileSystem::Act::kNothing)
        break;  // the run's operations were not counted
      const auto syncs = run.made.find("Sync");
      ASSERT_NE(syncs, run.made.end());
      const int batches =
          walk.batch == 0 ? 1
                          : static_cast<int>((Fixture().size() + walk.batch - 1) /
                                             walk.batch);
      EXPECT_LE(syncs->second, 4 * batches);
      break;
    }
    if (testing::Test::HasFailure() || at > 5000)
      break;
  }
}

class AnomalyTest : public testing::TestWithParam<size_t> {};

// With the errors an operation can give, cleanly and partly done; every
// kind of operation is reached and fails.
TEST_P(AnomalyTest, EachFileOperationFailingLosesNothing) {
  Reached reached;
  WalkEveryOperation(Walk{ScriptedFileSystem::Act::kFail, true, GetParam()},
                     &reached);
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kFail, true, GetParam(), true}, &reached);
  const std::set<std::string> kKinds = {
      "OpenForUpdate", "OpenToRead",  "Close",         "GetInfo",
      "GetPathInfo",   "ReadAt",      "WriteAt",       "Truncate",
      "SetLastWriteTime", "CopyRange", "CreateCopy",   "Rename",
      "DeleteOpenFile", "OpenDirectory", "List",       "LockDirectory",
      "LockFile",      "Sync",        "FindFirst",     "FindNext"};
  EXPECT_EQ(reached.failedKinds, kKinds);
  // The put-back after a failure, found late and at the commit.
  EXPECT_TRUE(Mentions(reached.outputs, "late.txt - binary file"));
  EXPECT_TRUE(Mentions(reached.outputs, "Skip: ") &&
              Mentions(reached.outputs, " - disk sync failed"));
}

TEST_P(AnomalyTest, AnInterruptAtEachFileOperationLosesNothing) {
  Reached reached;
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kInterrupt, false, GetParam()}, &reached);
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kInterrupt, false, GetParam(), true},
      &reached);
  EXPECT_TRUE(Mentions(reached.outputs, " - interrupted"));
}

// The console closing leaves seconds: a put-back is not begun, and the
// original goes where a failed put-back leaves it.
TEST_P(AnomalyTest, TheConsoleClosingAtEachFileOperationLosesNothing) {
  Reached reached;
  WalkEveryOperation(Walk{ScriptedFileSystem::Act::kClosing, false, GetParam()},
                     &reached);
  EXPECT_TRUE(Mentions(reached.outputs, "Restore File Error !"));
}

TEST_P(AnomalyTest, EveryOperationFailingFromEachOnLosesNothing) {
  Reached reached;
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kFailFromThenOn, true, GetParam()},
      &reached);
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kFailFromThenOn, true, GetParam(), true},
      &reached);
  EXPECT_TRUE(Mentions(reached.outputs, "Restore File Error !"));
  EXPECT_TRUE(Mentions(reached.outputs, "The original is kept in "));
}

// A process out of memory: each allocation of a run failing in turn, and
// every one from each on.  Each ends as any other failure does, the file
// in hand put back or committed once, what is said true, the rest of the
// run going on or ending cleanly.
TEST_P(AnomalyTest, EachAllocationFailingLosesNothing) {
  Reached reached;
  WalkEveryOperation(Walk{ScriptedFileSystem::Act::kNothing, false, GetParam()},
                     &reached);
  WalkEveryOperation(
      Walk{ScriptedFileSystem::Act::kNothing, false, GetParam(), true},
      &reached);
  EXPECT_TRUE(Mentions(reached.outputs, "Not Enough Memory !"));
}

TEST_P(AnomalyTest, EveryAllocationFailingFromEachOnLosesNothing) {
  Reached reached;
  Walk walk{ScriptedFileSystem::Act::kNothing, false, GetParam()};
  walk.lastingAllocations = true;
  WalkEveryOperation(walk, &reached);
  walk.cutShort = true;
  WalkEveryOperation(walk, &reached);
  EXPECT_TRUE(Mentions(reached.outputs, "Not Enough Memory !"));
}

// Two files a batch, and all at once; in the slower builds (emulated,
// sanitized), only the first.
#ifdef PLIM_TESTS_SHORT_WALKS
INSTANTIATE_TEST_SUITE_P(Batches, AnomalyTest, testing::Values(2));
#else
INSTANTIATE_TEST_SUITE_P(Batches, AnomalyTest, testing::Values(2, 0));
#endif

}  // namespace
