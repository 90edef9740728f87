// plim is never alone with its files: another program appends to a file
// while plim rewrites it, another run works on the same directory.  Each
// test holds a run at every file operation in turn, through the run's file
// system, and does there what the other would do.

#include <condition_variable>
#include <filesystem>
#include <fstream>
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

std::string Repeat(const std::string& line, size_t size) {
  std::string text;
  while (text.size() < size)
    text += line;
  return text;
}

std::string Compacted(const std::string& text) {
  return CompactByLines(text, true, false).text;
}

std::string RunOver(const std::string& wildcard, FileSystem* fs) {
  SwitchGuard switches(true, false);
  const char* argv[] = {"plim", wildcard.c_str()};
  OutputCapture capture;
  RunPlim(2, argv, fs);
  return capture.Take();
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

// Whatever moment a line is appended, it is in the file afterwards, right
// after the file's original or its compacted text, and the console says
// which: "Done" with the original in the backup, or that the file changed.
// Only the instant between plim's last look at the file and its next
// write past the file's old end, or its cut, is left out: no look can see
// what comes after it, and only Windows, which refuses other writers, can
// close it.
TEST(CoexistenceTest, ALineAppendedDuringTheRunIsKept) {
  const std::string kLine = "appended line\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case kCases[] = {
      {"small, shrinking", "  alpha   beta \n\tgamma\n"},
      {"small, growing", "a\nb\nc\n"},
      {"over a chunk, shrinking", Repeat("  word   word\t \n", 140000)},
      {"over a chunk, growing", Repeat("x\n", 140000)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string compacted = Compacted(c.text);
    for (int at = 1;; ++at) {
      TempDir dir;
      dir.Write("log.txt", c.text);
      const std::string path = dir.Path("log.txt");
      ScriptedFileSystem scripted(&SystemFileSystem());
      bool appended = false, beforeLook = false, looked = false;
      std::string last;
      scripted.beforeEach = [&](int n, const std::string& step) {
        const bool window = last.rfind("GetInfo", 0) == 0 &&
                            (step.rfind("WriteAt", 0) == 0 ||
                             step.rfind("Truncate", 0) == 0);
        if (n == at && !looked) {
          // Before the run first looked at the file: part of its text.
          beforeLook = Append(path, kLine);
        } else if (n == at && !window) {
          appended = Append(path, kLine);
        }
        looked = looked || step.rfind("GetInfo", 0) == 0;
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

// Signals a step of another thread once it comes.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return raised_; });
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
    RunOver(wildcard, &SystemFileSystem());
    RunOver(wildcard, &SystemFileSystem());
    sequential = Snapshot(dir);
  }
  // From the second operation on: the first takes the lock.
  for (int at = 2;; ++at) {
    TempDir dir;
    Populate(dir);
    const std::string wildcard = (dir.path() / "*").string();
    ScriptedFileSystem first(&SystemFileSystem());
    ScriptedFileSystem second(&SystemFileSystem());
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
        RunPlim(2, argv, &second);
      });
      waiting.Wait();
    };
    OutputCapture capture;
    {
      SwitchGuard switches(true, false);
      const char* argv[] = {"plim", wildcard.c_str()};
      RunPlim(2, argv, &first);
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

}  // namespace
