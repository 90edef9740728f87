// A power cut or a kernel crash at every moment of a run, simulated through
// a file system in memory that keeps what was made durable apart from what
// was only written: at each file operation of a run, every state the disk
// may then hold is built, and plim runs again over it.  Every original must
// be on the disk at every moment, in its file, its backup or a copy that
// the next run names as the original, byte for byte; and nothing either run
// says may be false: a file said to be done is done on the disk, and a copy
// named as the original is the original.  The same after an operation of
// the run failed, alone or with the sync point after it.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/plim.h"
#include "compact/content_sum.h"
#include "compact/names.h"
#include "compaction.h"
#include "memory_file_system.h"
#include "output_capture.h"
#include "platform.h"
#include "scripted_file_system.h"
#include "switch_guard.h"
#include "text_files.h"

namespace {

const std::string kDir = "d/";

TextFile File(const std::string& name, const std::string& text,
              const std::string& backup, const char* older = nullptr) {
  return MakeTextFile(kDir + name, text, kDir + backup, older);
}

// In the order of their names, which is the order the run takes them in.
const std::vector<TextFile>& Fixture() {
  static const std::vector<TextFile> files = {
      File("a.txt", "  alpha   beta \n\tgamma\n", "a.BAK"),
      // More than a chunk, shrinking and growing.
      File("big.txt", Repeat("  word   word\t \n", kPastAChunk), "big.BAK"),
      File("done.txt", "a b\r\nc\r\n", "done.BAK"),
      File("grow.txt", Repeat("x\n", kPastAChunk), "grow.BAK"),
      File("late.txt", LateNul(), "late.BAK"),
      // Already compact but for its last line end, which the rewrite adds.
      File("nearly.txt", "a b\r\nc", "nearly.BAK"),
      File("old.txt", "  old \n", "old.BAK", "older"),
  };
  return files;
}

// Small files only, for a walk that fails an operation and then crashes
// at each one after it: one a batch puts back while it commits another,
// and one with an older backup.
const std::vector<TextFile>& SmallFixture() {
  static const std::vector<TextFile> files = {
      File("a.txt", "  alpha   beta \n\tgamma\n", "a.BAK"),
      File("done.txt", "a b\r\nc\r\n", "done.BAK"),
      File("old.txt", "  old \n", "old.BAK", "older"),
  };
  return files;
}

void Populate(MemoryFileSystem* fs, const std::vector<TextFile>& files) {
  ASSERT_EQ(fs->MakeDirectory("d"), 0);
  for (const TextFile& f : files) {
    ASSERT_EQ(fs->Write(f.name, f.text), 0);
    if (f.older != nullptr) {
      ASSERT_EQ(fs->Write(f.backup, f.older), 0);
    }
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string RunOver(MemoryFileSystem* fs, const BatchLimits& limits) {
  SwitchGuard switches(true, false);
  const std::string wildcard = kDir + "*.txt";
  const char* argv[] = {"plim", wildcard.c_str()};
  ScriptedFileSystem scripted(fs->disk());
  RunContext context{scripted.disk(), &scripted, limits};
  OutputCapture capture;
  RunPlim(2, argv, context);
  return capture.Take();
}

// The copies the next run names as originals, by the file they are of.
std::map<std::string, std::string> NamedOriginals(const std::string& said) {
  const std::string kSkip = "Skip: ",
                    kWhere = " - an earlier run was cut short; its original "
                             "is in ";
  std::map<std::string, std::string> named;
  for (const std::string& line : LinesOf(said)) {
    const size_t where = line.find(kWhere);
    if (line.rfind(kSkip, 0) == 0 && where != std::string::npos)
      named[line.substr(kSkip.size(), where - kSkip.size())] =
          line.substr(where + kWhere.size());
  }
  return named;
}

// Whether the run that said `said` finished the commit of `name` that an
// earlier run had left undone.
bool Finished(const std::string& said, const std::string& name) {
  return said.find("Finished: " + name + " - ") != std::string::npos;
}

// Whether the original of `f` is on the disk of `fs`: in the file, in its
// backup, or in a whole copy.
bool OriginalKept(const MemoryFileSystem& fs, const TextFile& f) {
  if (fs.Read(f.name) == f.text ||
      (fs.Exists(f.backup) && fs.Read(f.backup) == f.text))
    return true;
  for (const std::string& name : fs.Names("d")) {
    const std::string path = kDir + name;
    if (path.rfind(f.name + ".plim-", 0) == 0 &&
        path.size() > 5 && path.substr(path.size() - 5) == ".orig" &&
        fs.Read(path) == f.text)
      return true;
  }
  return false;
}

// The files that `said` names in a "Skip:" line: left as they were, or
// with their originals where the line says.
std::set<std::string> SaidSkipped(const std::string& said,
                                  const std::vector<TextFile>& files) {
  std::set<std::string> skipped;
  for (const std::string& line : LinesOf(said)) {
    for (const TextFile& f : files) {
      if (line.rfind("Skip: " + f.name + " - ", 0) == 0)
        skipped.insert(f.name);
    }
  }
  return skipped;
}

// Checks a state a crash left, after a first run had said `said`, and then
// the next run over it.  Where `exactly`, nothing failed: the i-th "Done"
// is the i-th file that is not binary.  Otherwise every "Done" must have a
// file done on the disk that no other line was about.
void CheckCrashState(const MemoryFileSystem& state, const std::string& said,
                     const BatchLimits& limits,
                     const std::vector<TextFile>& files, bool exactly) {
  std::vector<const TextFile*> done;
  const std::set<std::string> skipped = SaidSkipped(said, files);
  for (const TextFile& f : files) {
    const bool isDone = state.Read(f.name) == f.compacted &&
                        state.Exists(f.backup) &&
                        state.Read(f.backup) == f.text;
    if (exactly ? !f.binary : isDone && skipped.count(f.name) == 0)
      done.push_back(&f);
  }
  size_t dones = 0;
  for (const std::string& line : LinesOf(said)) {
    if (line.rfind("Done: ", 0) != 0)
      continue;
    ASSERT_LT(dones, done.size()) << said << state.Dump();
    const TextFile& f = *done[dones++];
    EXPECT_TRUE(state.Read(f.name) == f.compacted) << f.name;
    EXPECT_TRUE(state.Read(f.backup) == f.text) << f.name;
  }
  // A file passed over, or put back, with no word of where its original
  // is instead, holds it: the put-back was on the disk before it was said.
  for (const std::string& line : LinesOf(said)) {
    for (const TextFile& f : files) {
      const bool keptElsewhere =
          said.find("The original is kept in " + f.name + ".plim-") !=
              std::string::npos ||
          said.find("Restore File Error !\n" + f.name) != std::string::npos;
      if (line.rfind("Skip: " + f.name + " - ", 0) == 0 &&
          line.find(" original ") == std::string::npos && !keptElsewhere) {
        EXPECT_TRUE(state.Read(f.name) == f.text) << line << "\n"
                                                  << state.Dump();
      }
    }
  }
  std::map<std::string, bool> committed;
  for (const TextFile& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(OriginalKept(state, f)) << state.Dump();
    committed[f.name] = state.Exists(f.backup) &&
                        state.Read(f.backup) == f.text &&
                        state.Read(f.name) == f.compacted;
  }

  MemoryFileSystem after = state.Crash({});
  const std::string next = RunOver(&after, limits);
  SCOPED_TRACE("the next run:\n" + next);
  for (const auto& [name, copy] : NamedOriginals(next)) {
    bool known = false;
    for (const TextFile& f : files) {
      if (f.name != name)
        continue;
      known = true;
      EXPECT_TRUE(after.Read(copy) == f.text) << copy << " named for " << name;
    }
    EXPECT_TRUE(known) << name;
  }
  for (const TextFile& f : files) {
    SCOPED_TRACE(f.name);
    // A second run over a file the first one finished replaces its backup,
    // as it must.
    if (committed[f.name])
      continue;
    EXPECT_TRUE(OriginalKept(after, f)) << after.Dump();
    // A backup the next run made is of the file as the crash left it; or,
    // where it finished what the first run had done but for the commit,
    // the original, its file compacted.
    const bool newBackup =
        after.Exists(f.backup) &&
        (!state.Exists(f.backup) ||
         after.Read(f.backup) != state.Read(f.backup));
    if (newBackup && Finished(next, f.name)) {
      EXPECT_TRUE(after.Read(f.backup) == f.text);
      EXPECT_TRUE(after.Read(f.name) == f.compacted);
    } else if (newBackup) {
      EXPECT_TRUE(after.Read(f.backup) == state.Read(f.name));
      EXPECT_TRUE(after.Read(f.name) ==
                  CompactByLines(state.Read(f.name), true, false).text);
    }
  }
}

class CrashTest : public testing::TestWithParam<size_t> {};

// A crash before each file operation of a run, for every operation.
TEST_P(CrashTest, APowerCutAtEveryStepLosesNoOriginal) {
  BatchLimits limits;
  limits.files = GetParam();
  limits.seconds = 0;  // the same batches however fast the run
  int states = 0, ops = 0;
  for (int at = 1;; ++at) {
    MemoryFileSystem fs;
    Populate(&fs, Fixture());
    std::vector<MemoryFileSystem> crashed;
    std::string said;
    std::string step;
    OutputCapture capture;
    ScriptedFileSystem scripted(fs.disk());
    scripted.beforeEach = [&](int n, const std::string& what) {
      if (n != at)
        return;
      crashed = fs.CrashStates();
      said = capture.SoFar();
      step = what;
    };
    {
      SwitchGuard switches(true, false);
      const std::string wildcard = kDir + "*.txt";
      const char* argv[] = {"plim", wildcard.c_str()};
      RunPlim(2, argv, RunContext{scripted.disk(), &scripted, limits});
    }
    const std::string whole = capture.Take();
    if (scripted.count() < at) {
      // The run is over: what it left is a state a crash may leave too.
      crashed.push_back(fs.Crash({}));
      said = whole;
      step = "after the run";
    }
    ops = scripted.count();
    SCOPED_TRACE("crash before operation " + std::to_string(at) + ": " +
                 step + "\nthe first run said:\n" + said);
    for (size_t i = 0; i < crashed.size(); ++i) {
      SCOPED_TRACE("state " + std::to_string(i));
      CheckCrashState(crashed[i], said, limits, Fixture(), true);
      ++states;
      if (testing::Test::HasFailure())
        return;
    }
    if (scripted.count() < at)
      break;
  }
  EXPECT_GT(states, 0);
  printf("%d operations, %d states\n", ops, states);
}

// An operation failing, each in turn, as it can fail (with each error its
// kind gives, cleanly or partly done), and then a crash before each later
// operation: a put-back, a failed sync point or a failed commit is on the
// disk as the run says at every moment after it.  The states are checked
// once each, however many walks leave them.
TEST_P(CrashTest, AFailureAndThenAPowerCutLoseNoOriginal) {
  // Of three files, two a batch: a batch landing while the next one works.
  BatchLimits limits;
  limits.files = GetParam() == 0 ? 0 : 2;
  limits.seconds = 0;
  std::set<std::string> checked;
  std::set<std::string> failedKinds;
  std::string outputs;
  // Each operation alone, and with the first sync point after it.
  for (int walk = 0;; ++walk) {
    const int fail = walk / 2 + 1;
    const bool thenSync = walk % 2 == 1;
    MemoryFileSystem fs;
    Populate(&fs, SmallFixture());
    struct Left {
      MemoryFileSystem state;
      std::string said;
      std::string step;
    };
    std::vector<Left> left;
    OutputCapture capture;
    ScriptedFileSystem scripted(fs.disk(), fail,
                                ScriptedFileSystem::Act::kFail);
    scripted.variant = fail;
    scripted.partly = (fail / 2) % 2 == 1;
    scripted.failNextSync = thenSync;
    const auto keep = [&](MemoryFileSystem state, const std::string& said,
                          const std::string& step) {
      if (checked.insert(said + '\0' + state.Dump()).second)
        left.push_back(Left{std::move(state), said, step});
    };
    scripted.beforeEach = [&](int n, const std::string& what) {
      if (n <= fail)
        return;
      const std::string said = capture.SoFar();
      for (MemoryFileSystem& state : fs.CrashStates())
        keep(std::move(state), said, what);
    };
    {
      SwitchGuard switches(true, false);
      const std::string wildcard = kDir + "*.txt";
      const char* argv[] = {"plim", wildcard.c_str()};
      RunPlim(2, argv, RunContext{scripted.disk(), &scripted, limits});
    }
    keep(fs.Crash({}), capture.SoFar(), "after the run");
    outputs += capture.Take();
    const std::string& failed = scripted.failed();
    if (!failed.empty())
      failedKinds.insert(failed.substr(0, failed.find(' ')));
    SCOPED_TRACE("operation " + std::to_string(fail) + " failing: " +
                 scripted.failed() + " (error " +
                 std::to_string(scripted.failedError()) + ")" +
                 (thenSync ? ", and the next sync point" : ""));
    for (const Left& l : left) {
      SCOPED_TRACE("then a crash before " + l.step +
                   "\nthe first run said:\n" + l.said);
      CheckCrashState(l.state, l.said, limits, SmallFixture(), false);
      if (testing::Test::HasFailure())
        return;
    }
    if (scripted.count() < fail)
      break;
  }
  // The failures that take a batch another way were among them.
  for (const char* kind : {"Sync", "Rename", "WriteAt", "Truncate", "Close"})
    EXPECT_EQ(1u, failedKinds.count(kind)) << kind;
  EXPECT_NE(std::string::npos, outputs.find(" - disk sync failed"));
  EXPECT_NE(std::string::npos, outputs.find("Unconfirmed: "));
  printf("%zu states\n", checked.size());
}

// What a crash between a rewrite and its commit leaves: the file
// compacted, and its original in a whole copy, summed or named so.  The
// next run cannot read the copy, once or at all: the copy stays and is
// named as the original, or the commit is finished from it, the original
// in the backup; nothing else is said of it, and no backup is made of what
// the file holds now.
TEST(LeftoverTest, ACopyTheNextRunCannotReadStaysOrFinishesTheCommit) {
  struct Case {
    const char* what;
    std::string text;
    CopyName kind;
    int failedReads;
  };
  const std::string small = "  alpha   beta \n\tgamma\n";
  const std::string big = Repeat("  word   word\t \n", kPastAChunk);
  const Case kCases[] = {
      {"summed, never read", small, CopyName::kSummed, 1000},
      {"summed, read once it failed", small, CopyName::kSummed, 1},
      {"whole, never read", big, CopyName::kWhole, 1000},
      {"whole, read once it failed", big, CopyName::kWhole, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    ASSERT_EQ(fs.MakeDirectory("d"), 0);
    const std::string name = kDir + "a.txt";
    const std::string compacted = CompactByLines(c.text, true, false).text;
    ASSERT_EQ(fs.Write(name, compacted), 0);
    std::string copy;
    const uint64_t tag = c.kind == CopyName::kSummed
                             ? SumOf(c.text.data(), c.text.size())
                             : 0xABCDEF;
    ASSERT_TRUE(CopyPath(name.c_str(), tag, c.kind, &copy));
    ASSERT_EQ(fs.Write(copy, c.text), 0);

    ScriptedFileSystem scripted(fs.disk());
    scripted.unreadable = copy;
    scripted.unreadableReads = c.failedReads;
    OutputCapture capture;
    {
      SwitchGuard switches(true, false);
      const std::string wildcard = kDir + "*.txt";
      const char* argv[] = {"plim", wildcard.c_str()};
      RunPlim(2, argv, RunContext{scripted.disk(), &scripted, {}});
    }
    const std::string said = capture.Take();
    SCOPED_TRACE(said + fs.Dump());
    EXPECT_TRUE(fs.Read(name) == compacted);
    if (Finished(said, name)) {
      EXPECT_TRUE(fs.Read(kDir + "a.BAK") == c.text);
      EXPECT_FALSE(fs.Exists(copy));
    } else {
      EXPECT_NE(said.find("Skip: " + name +
                          " - an earlier run was cut short; its original is "
                          "in " + copy + "\n"),
                std::string::npos);
      EXPECT_TRUE(fs.Read(copy) == c.text);
      EXPECT_FALSE(fs.Exists(kDir + "a.BAK"));
    }
  }
}

// Two whole copies beside a file that each compact to what the file
// holds, left by two runs cut short: which holds the original is not
// known, so neither becomes the backup; the file is left alone, and both
// copies stay.
TEST(LeftoverTest, OfTwoCopiesToFinishFromNeitherIsTaken) {
  MemoryFileSystem fs;
  ASSERT_EQ(fs.MakeDirectory("d"), 0);
  const std::string name = kDir + "a.txt";
  const std::vector<std::string> originals = {"a  b\n", " a b \n"};
  const std::string compacted = CompactByLines(originals[0], true, false).text;
  ASSERT_EQ(compacted, CompactByLines(originals[1], true, false).text);
  ASSERT_EQ(fs.Write(name, compacted), 0);
  std::vector<std::string> copies;
  for (size_t i = 0; i < originals.size(); ++i) {
    copies.emplace_back();
    ASSERT_TRUE(CopyPath(name.c_str(), 0xABC000 + i, CopyName::kWhole,
                         &copies.back()));
    ASSERT_EQ(fs.Write(copies.back(), originals[i]), 0);
  }
  OutputCapture capture;
  {
    SwitchGuard switches(true, false);
    const std::string wildcard = kDir + "*.txt";
    const char* argv[] = {"plim", wildcard.c_str()};
    ScriptedFileSystem scripted(fs.disk());
    RunPlim(2, argv, RunContext{scripted.disk(), &scripted, {}});
  }
  const std::string said = capture.Take();
  SCOPED_TRACE(said + fs.Dump());
  EXPECT_FALSE(Finished(said, name));
  EXPECT_FALSE(fs.Exists(kDir + "a.BAK"));
  EXPECT_EQ(fs.Read(name), compacted);
  for (size_t i = 0; i < copies.size(); ++i)
    EXPECT_EQ(fs.Read(copies[i]), originals[i]);
  EXPECT_NE(said.find("Skip: " + name + " - an earlier run was cut short"),
            std::string::npos);
}

// Three files a batch, and all at once; in the slower builds (emulated,
// sanitized), only the first.
#ifdef PLIM_TESTS_SHORT_WALKS
INSTANTIATE_TEST_SUITE_P(Batches, CrashTest, testing::Values(3));
#else
INSTANTIATE_TEST_SUITE_P(Batches, CrashTest, testing::Values(3, 0));
#endif

}  // namespace
