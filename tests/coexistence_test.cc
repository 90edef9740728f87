// plim is never alone with its files: another program appends to a file
// while plim rewrites it, another run works on the same directory.  Each
// test holds a run at every file operation in turn, through the run's file
// system, and does there what the other would do.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/plim.h"
#include "compaction.h"
#include "output_capture.h"
#include "platform.h"
#include "scripted_file_system.h"
#include "switch_guard.h"
#include "temp_dir.h"
#include "text_files.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

Files Snapshot(const TempDir& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files[entry.path().filename().string()] =
        dir.Read(entry.path().filename().string());
  return files;
}

std::string Compacted(const std::string& text) {
  return CompactByLines(text, true, false).text;
}

std::string RunOver(const std::string& wildcard, ScriptedFileSystem* fs) {
  SwitchGuard switches(true, false);
  const char* argv[] = {"plim", wildcard.c_str()};
  OutputCapture capture;
  RunPlim(2, argv, RunContext{fs->disk(), fs, {}});
  return capture.Take();
}

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends `line` to the file, as a logger does; false when the file
// refuses it (Windows: plim holds it, denying other writers).
bool Append(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out)
    return false;
  out << line;
  out.close();
  return static_cast<bool>(out);
}

// Texts whose compaction takes each way a rewrite can go: within one
// chunk and past it, shorter and longer.
struct Text {
  const char* what;
  std::string text;
};

const std::vector<Text>& Texts() {
  static const std::vector<Text> texts = {
      {"small, shrinking", "  alpha   beta \n\tgamma\n"},
      {"small, growing", "a\nb\nc\n"},
      {"over a chunk, shrinking", Repeat("  word   word\t \n", kPastAChunk)},
      {"over a chunk, growing", Repeat("x\n", kPastAChunk)},
  };
  return texts;
}

// Whatever moment a line is appended, it is in the file afterwards, right
// after the file's original or its compacted text, and the console says
// which: "Done" with the original in the backup, or that the file changed.
// Only the instant between plim's last look at the file and its next
// write past the file's old end, or its cut, is left out: no look can see
// what comes after it, and only Windows, which refuses other writers, can
// close it.
TEST(CoexistenceTest, ALineAppendedDuringTheRunIsKept) {
  const std::string kLine = "appended line\n";
  for (const Text& c : Texts()) {
    SCOPED_TRACE(c.what);
    const std::string compacted = Compacted(c.text);
    for (int at = 1;; ++at) {
      TempDir dir;
      dir.Write("log.txt", c.text);
      const std::string path = dir.Path("log.txt");
      ScriptedFileSystem scripted;
      bool appended = false, beforeLook = false, looked = false;
      std::string last;
      scripted.beforeEach = [&](int n, const std::string& step) {
        const bool window = last == "GetInfo " + path &&
                            (step == "WriteAt " + path ||
                             step == "Truncate " + path);
        if (n == at && !looked) {
          // Before the run first looked at the file: part of its text.
          beforeLook = Append(path, kLine);
        } else if (n == at && !window) {
          appended = Append(path, kLine);
        }
        looked = looked || step == "GetInfo " + path;
        last = step;
      };
      const std::string out =
          RunOver((dir.path() / "*.txt").string(), &scripted);
      SCOPED_TRACE("operation " + std::to_string(at) + "\n" + out);
      const std::string now = dir.Read("log.txt");
      const bool hasBackup = dir.Exists("log.BAK");
      if (beforeLook) {
        EXPECT_TRUE(now == Compacted(c.text + kLine));
      } else if (appended) {
        ASSERT_GE(now.size(), kLine.size());
        EXPECT_EQ(now.substr(now.size() - kLine.size()), kLine);
        const std::string before = now.substr(0, now.size() - kLine.size());
        if (before == compacted && out.find("Done") != std::string::npos) {
          EXPECT_TRUE(hasBackup && dir.Read("log.BAK") == c.text);
        } else {
          EXPECT_TRUE(before == c.text);
          EXPECT_FALSE(hasBackup);
          EXPECT_NE(out.find("Skip: " + path + " - file changed during"),
                    std::string::npos);
        }
      } else {
        EXPECT_TRUE(now == compacted || now == c.text);
      }
      if (testing::Test::HasFailure() || scripted.count() < at)
        break;
    }
  }
}

// Whether `step`, coming right after `last`, is a write or a cut of `path`
// right after a look at it: the instant no look can see into, left out.
bool InTheInstant(const std::string& last, const std::string& step,
                  const std::string& path) {
  return last == "GetInfo " + path &&
         (step == "WriteAt " + path || step == "Truncate " + path);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Another program appends a line once plim has begun to write the file
// over; then, for every operation after that, that operation fails.  The
// put-back keeps the line, once, right after the original: moving it never
// counts its own work as more appended, however the failure comes.
TEST(CoexistenceTest, AnAppendThenAnyFailurePutsTheOriginalBackOnce) {
  const std::string kLine = "appended line\n";
  for (const Text& c : Texts()) {
    SCOPED_TRACE(c.what);
    int normal = 0;
    for (int at = 1;; ++at) {
      TempDir dir;
      dir.Write("log.txt", c.text);
      const std::string path = dir.Path("log.txt");
      ScriptedFileSystem scripted(Disk(), at,
                                  ScriptedFileSystem::Act::kFail);
      int writes = 0;
      bool appended = false;
      scripted.beforeEach = [&](int n, const std::string& step) {
        if (appended || n >= at)
          return;
        if (writes > 0)
          appended = Append(path, kLine);
        if (step == "WriteAt " + path || step == "Truncate " + path)
          ++writes;
      };
      const std::string out =
          RunOver((dir.path() / "*.txt").string(), &scripted);
      SCOPED_TRACE("operation " + std::to_string(at) + ": " +
                   scripted.failed() + "\n" + out);
      if (normal == 0 && scripted.failed().empty())
        normal = scripted.count();
      const std::string now = dir.Read("log.txt");
      const bool hasBackup = dir.Exists("log.BAK");
      if (appended) {
        ASSERT_GE(now.size(), kLine.size());
        EXPECT_EQ(now.substr(now.size() - kLine.size()), kLine);
        const std::string before = now.substr(0, now.size() - kLine.size());
        if (Contains(out, "Restore File Error !")) {
          // The put-back itself failed: the original is in the backup.
          EXPECT_TRUE(dir.Read("log.BAK") == c.text);
        } else if (hasBackup) {
          EXPECT_TRUE(before == Compacted(c.text));
          EXPECT_TRUE(dir.Read("log.BAK") == c.text);
        } else {
          EXPECT_TRUE(before == c.text);
        }
      }
      // A put-back that moved its own bytes again and again would make
      // operations without end.
      EXPECT_LT(scripted.count(), 4 * (normal > 0 ? normal : 100));
      if (testing::Test::HasFailure() || scripted.count() < at)
        break;
    }
  }
}

// Another program appends a line before each operation from plim's first
// write over the file on, also while plim puts the original back: every
// line is kept after the original, in its order, but for one that lands in
// the instant between a look and the cut that follows it.
TEST(CoexistenceTest, AnAppenderDuringAPutBackLosesNoLine) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses other writers while plim holds a file";
#endif
  // Growing as it is compacted, and longer than a chunk: the rewrite sees
  // the first lines appended and puts the original back, moving the lines
  // down behind it while more come.
  const std::string kText = Repeat("x\n", 300000);
  TempDir dir;
  dir.Write("log.txt", kText);
  const std::string path = dir.Path("log.txt");
  ScriptedFileSystem scripted;
  bool writing = false;
  int lines = 0;
  std::string expected, last;
  scripted.beforeEach = [&](int, const std::string& step) {
    if (writing && lines < 40 && !InTheInstant(last, step, path)) {
      const std::string line = "line " + std::to_string(lines++) + "\n";
      if (Append(path, line))
        expected += line;
    }
    writing = writing || step == "WriteAt " + path;
    last = step;
  };
  const std::string out = RunOver((dir.path() / "*.txt").string(), &scripted);
  SCOPED_TRACE(out);
  if (expected.empty())
    GTEST_SKIP() << "the file refuses other writers while plim holds it";
  EXPECT_TRUE(Contains(out, " - file changed during rewrite"));
  const std::string now = dir.Read("log.txt");
  EXPECT_TRUE(now == kText + expected)
      << now.size() << " bytes, " << kText.size() + expected.size()
      << " expected; ends with " << now.substr(now.size() - 200);
  EXPECT_FALSE(dir.Exists("log.BAK"));
}

// Another program cuts the file and writes anew (a log rotated by
// truncation) before any operation of the run: what it wrote is kept as it
// wrote it, and the original is in the backup or in a copy the console
// names, unless it was cut before plim had a copy.
TEST(CoexistenceTest, ACutByAnotherProgramKeepsWhatItWrote) {
  const std::string kNew = "NEW\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case kCases[] = {
      {"small", "  alpha   beta \n\tgamma\n"},
      {"over a chunk", Repeat("  word   word\t \n", 140000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int at = 1;; ++at) {
      TempDir dir;
      dir.Write("log.txt", c.text);
      const std::string path = dir.Path("log.txt");
      ScriptedFileSystem scripted;
      bool cut = false, opened = false;
      // From a look at the file through the writes and cuts that follow
      // it with no look between: a cut by another program then comes too
      // late for any look to see.
      bool instant = false;
      std::string last;
      scripted.beforeEach = [&](int n, const std::string& step) {
        const bool written =
            step == "WriteAt " + path || step == "Truncate " + path;
        instant = written && (last == "GetInfo " + path || instant);
        if (n == at && !instant) {
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out << kNew;
          out.close();
          cut = static_cast<bool>(out);
        }
        // Once plim has looked at the file, what it found is the original.
        opened = opened || (!cut && step == "GetInfo " + path);
        last = step;
      };
      const std::string out =
          RunOver((dir.path() / "*.txt").string(), &scripted);
      SCOPED_TRACE("operation " + std::to_string(at) + "\n" + out);
      if (!cut) {
        if (scripted.count() < at)
          break;
        continue;  // refused (Windows), or the instant left out
      }
      const std::string now = dir.Read("log.txt");
      if (!opened) {
        // Cut before plim looked at the file: it compacts what it finds.
        EXPECT_TRUE(now == Compacted(kNew));
        EXPECT_EQ(dir.Read("log.BAK"), kNew);
        continue;
      }
      EXPECT_EQ(now, kNew);
      const std::string kKept = " - cut by another program; its original is in ";
      const size_t kept = out.find(kKept);
      if (kept != std::string::npos) {
        const std::string copy =
            out.substr(kept + kKept.size(),
                       out.find('\n', kept) - kept - kKept.size());
        EXPECT_TRUE(ReadPath(copy) == c.text) << copy;
      } else if (dir.Exists("log.BAK")) {
        EXPECT_TRUE(dir.Read("log.BAK") == c.text);
      } else {
        EXPECT_TRUE(Contains(out, " - file changed during backup"));
      }
      if (testing::Test::HasFailure())
        break;
    }
  }
}

// Another program puts a new file in the place of the one plim rewrote,
// once plim has let go of it at a commit that fails:
// plim puts the original back by the file's name only where the name still
// leads to its file.  The new file stays as its writer made it, and the
// original is in the backup.
TEST(CoexistenceTest, AFileReplacedBeforeAFailedCommitIsNotWrittenOver) {
  const std::string kNew = "a new file in its place\n";
  for (const Text& c : Texts()) {
    for (const std::string failing : {"Close ", "Rename "}) {
      SCOPED_TRACE(std::string(c.what) + ", " + failing + "failing");
      TempDir dir;
      dir.Write("log.txt", c.text);
      const std::string path = dir.Path("log.txt");
      const std::string target =
          failing + (failing == "Close " ? path : dir.Path("log.BAK"));
      // The commit's step, the first after the rewrite.
      int at = 0;
      {
        TempDir counted;
        counted.Write("log.txt", c.text);
        ScriptedFileSystem scripted;
        bool written = false;
        const std::string countedPath = counted.Path("log.txt");
        const std::string countedTarget =
            failing +
            (failing == "Close " ? countedPath : counted.Path("log.BAK"));
        scripted.beforeEach = [&](int n, const std::string& step) {
          written = written || step == "WriteAt " + countedPath;
          if (written && at == 0 && step == countedTarget)
            at = n;
        };
        RunOver((counted.path() / "*.txt").string(), &scripted);
      }
      ASSERT_GT(at, 0);
      ScriptedFileSystem scripted(Disk(), at, ScriptedFileSystem::Act::kFail);
      bool replaced = false;
      // Once plim has let go of the file, before it opens it again.
      scripted.beforeEach = [&](int n, const std::string& step) {
        if (n == at) {
          ASSERT_EQ(step, target);
        }
        if (n != at + 1)
          return;
        ASSERT_EQ(step, "OpenForUpdate " + path);
        dir.Write("new.tmp", kNew);
        fs::rename(dir.path() / "new.tmp", path);
        replaced = true;
      };
      const std::string out =
          RunOver((dir.path() / "*.txt").string(), &scripted);
      SCOPED_TRACE(out);
      ASSERT_TRUE(replaced);
      EXPECT_EQ(dir.Read("log.txt"), kNew);
      EXPECT_TRUE(dir.Read("log.BAK") == c.text);
      EXPECT_TRUE(Contains(out, "Restore File Error !\n" + path)) << out;
      EXPECT_FALSE(Contains(out, "Done: "));
    }
  }
}

// A hard link made to a file while one run rewrites it: another run that
// meets the file through the new name passes it over.
TEST(CoexistenceTest, AHardLinkMadeDuringARunIsPassedOver) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine makes no link to a file another handle holds";
#endif
  const std::string kText = "  alpha   beta \n";
  TempDir dir;
  fs::create_directory(dir.path() / "d");
  fs::create_directory(dir.path() / "e");
  dir.Write("d/f.txt", kText);
  const std::string path = dir.Path("d/f.txt");
  ScriptedFileSystem first;
  std::string second;
  first.beforeEach = [&](int, const std::string& step) {
    if (step != "WriteAt " + path || !second.empty())
      return;
    fs::create_hard_link(path, dir.path() / "e" / "f.txt");
    ScriptedFileSystem other;
    second = RunOver((dir.path() / "e" / "*.txt").string(), &other);
  };
  const std::string out =
      RunOver((dir.path() / "d" / "*.txt").string(), &first);
  SCOPED_TRACE(out + "\nthe other run:\n" + second);
  EXPECT_TRUE(Contains(out, "Done: 1 line(s) total"));
  EXPECT_EQ(dir.Read("d/f.BAK"), kText);
  EXPECT_EQ(dir.Read("e/f.txt"), "alpha beta\r\n");
  EXPECT_FALSE(dir.Exists("e/f.BAK"));
  EXPECT_TRUE(Contains(second, "Skip: " + dir.Path("e/f.txt") +
                                   " - in use by another run"));
}

// Signals a step of another thread once it comes.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // False when it did not come in a minute, which only a fault can make
  // it take: the test then fails rather than hangs.
  bool Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::minutes(1),
                             [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

void Populate(const TempDir& dir) {
  dir.Write("a.txt", "  alpha   beta \n");
  dir.Write("a.doc", "  shares   a.BAK \n");
  dir.Write("big.txt", Repeat("  word   word\t \n", 140000));
  dir.Write("old.txt", "  old \n");
  dir.Write("old.BAK", "older");
}

// Two runs over one directory take turns: the second, started while the
// first is at any of its file operations, waits for it, and what they
// leave is what the same two runs one after the other leave.  (A thread
// stands for the second run's process: the lock is taken as between
// processes.)
TEST(CoexistenceTest, TwoRunsAtOnceTakeTurns) {
  Files sequential;
  {
    TempDir dir;
    Populate(dir);
    const std::string wildcard = (dir.path() / "*").string();
    ScriptedFileSystem first, second;
    RunOver(wildcard, &first);
    RunOver(wildcard, &second);
    sequential = Snapshot(dir);
  }
  // From the third operation on: the first has opened its directory and
  // taken the lock.
  for (int at = 3;; ++at) {
    TempDir dir;
    Populate(dir);
    const std::string wildcard = (dir.path() / "*").string();
    ScriptedFileSystem first;
    ScriptedFileSystem second;
    Signal waiting;
    int locks = 0;
    // The second run's second try at the lock is the one that waits.
    second.beforeEach = [&](int, const std::string& step) {
      if (step.rfind("LockDirectory", 0) == 0 && ++locks == 2)
        waiting.Raise();
    };
    std::thread other;
    first.beforeEach = [&](int n, const std::string&) {
      if (n != at)
        return;
      other = std::thread([&] {
        SwitchGuard switches(true, false);
        const char* argv[] = {"plim", wildcard.c_str()};
        RunPlim(2, argv, RunContext{second.disk(), &second, {}});
      });
      EXPECT_TRUE(waiting.Wait()) << "the second run did not wait";
    };
    OutputCapture capture;
    {
      SwitchGuard switches(true, false);
      const char* argv[] = {"plim", wildcard.c_str()};
      RunPlim(2, argv, RunContext{first.disk(), &first, {}});
    }
    if (other.joinable())
      other.join();
    const std::string out = capture.Take();
    SCOPED_TRACE("operation " + std::to_string(at) + "\n" + out);
    if (first.count() < at)
      break;
    EXPECT_NE(out.find("Waiting for another run of plim in "),
              std::string::npos);
    EXPECT_EQ(Snapshot(dir), sequential);
    if (testing::Test::HasFailure())
      break;
  }
}

// The number of the run's first operation of kind `kind` over the files
// `Populate` makes, or 0.
int FirstOperation(const std::string& kind) {
  TempDir dir;
  Populate(dir);
  ScriptedFileSystem scripted;
  int first = 0;
  scripted.beforeEach = [&](int n, const std::string& step) {
    if (first == 0 && step.rfind(kind + " ", 0) == 0)
      first = n;
  };
  RunOver((dir.path() / "*").string(), &scripted);
  return first;
}

// Where a directory cannot be locked (a network file system that keeps no
// locks), the run says once that runs there cannot take turns, and why,
// and does its work; it is neither taken for an interrupt nor for a
// search that found nothing.
TEST(CoexistenceTest, WhereRunsCannotTakeTurnsTheRunSaysSo) {
  Files sequential;
  {
    TempDir dir;
    Populate(dir);
    ScriptedFileSystem scripted;
    RunOver((dir.path() / "*").string(), &scripted);
    sequential = Snapshot(dir);
  }
  const int lock = FirstOperation("LockDirectory");
  ASSERT_NE(lock, 0);
  for (int variant = 0;; ++variant) {
    TempDir dir;
    Populate(dir);
    const std::string wildcard = (dir.path() / "*").string();
    ScriptedFileSystem scripted(Disk(), lock,
                                ScriptedFileSystem::Act::kFail);
    scripted.variant = variant;
    const std::string out = RunOver(wildcard, &scripted);
    const int error = scripted.failedError();
    SCOPED_TRACE(scripted.failed() + ": " + strerror(error) + "\n" + out);
    ASSERT_EQ(scripted.failed().rfind("LockDirectory ", 0), 0u);
    if (variant > 0 && error == ENOLCK)
      break;  // round them all
    if (error == EINTR)
      continue;  // no such lock error: the next test's
    const std::string notice = "Runs of plim in " + dir.Path("") +
                               " cannot take turns (the directory cannot "
                               "be locked): " +
                               strerror(error) + "\n";
    const size_t at = out.find(notice);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(notice, at + 1), std::string::npos);
    EXPECT_EQ(out.find("No file matches"), std::string::npos);
    EXPECT_TRUE(Contains(out, "[i]: Processed 3 file(s) total."));
    EXPECT_EQ(Snapshot(dir), sequential);
  }
}

// An EINTR that no interrupt came with is not one: the lock is tried
// again and held for the run, which says nothing about it.
TEST(CoexistenceTest, AnEintrWithoutAnInterruptTakesTheLockAgain) {
  const int lock = FirstOperation("LockDirectory");
  ASSERT_NE(lock, 0);
  TempDir dir;
  Populate(dir);
  const std::string wildcard = (dir.path() / "*").string();
  ScriptedFileSystem scripted(Disk(), lock,
                              ScriptedFileSystem::Act::kFail);
  scripted.variant = 1;
  int another = -1;
  scripted.beforeEach = [&](int, const std::string& step) {
    if (another != -1 || step.rfind("OpenForUpdate ", 0) != 0)
      return;
    // Another run is another process; a thread stands for it here.
    std::thread run([&] {
      HeldFile directory(&SystemFileSystem());
      FileHandle second = kNoFile;
      another = SystemDirectories().OpenDirectory(dir.Path("").c_str(),
                                                 directory.receive());
      if (another == 0)
        another = SystemDirectories().LockDirectory(directory.get(), false,
                                                   &second);
      if (another == 0)
        SystemDirectories().UnlockDirectory(second);
    });
    run.join();
  };
  const std::string out = RunOver(wildcard, &scripted);
  SCOPED_TRACE(out);
  ASSERT_EQ(scripted.failedError(), EINTR);
  EXPECT_EQ(another, EWOULDBLOCK) << "the run did not hold the lock";
  EXPECT_EQ(out.find("cannot take turns"), std::string::npos);
  EXPECT_EQ(out.find("No file matches"), std::string::npos);
  EXPECT_TRUE(Contains(out, "[i]: Processed 3 file(s) total."));
}

}  // namespace
