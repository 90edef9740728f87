// A run over a small directory, repeated with its Nth file operation
// failing, for N = 1, 2, ... until a run completes with nothing injected:
// after each, every file holds its original or its compacted text, every
// backup the file's original or what it held before, no temporary copy is
// left unsaid, and a file that was not rewritten is named on the console.
// The same with an interrupt at the Nth operation, and with the Nth and
// every later operation failing.

#include <filesystem>
#include <map>
#include <string>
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

struct TextFile {
  std::string name;
  std::string text;
  std::string backup;     // its backup's name
  const char* older;      // what that held before, or null
  std::string leftover;   // a copy an earlier run left cut short, or ""
  std::string compacted;  // what the text becomes
};

std::string Repeat(const std::string& line, size_t size) {
  std::string text;
  while (text.size() < size)
    text += line;
  return text;
}

TextFile File(const std::string& name, const std::string& text,
              const std::string& backup, const char* older = nullptr,
              const std::string& leftover = "") {
  return TextFile{name, text, backup, older, leftover,
                  CompactByLines(text, true, false).text};
}

const std::vector<TextFile>& Fixture() {
  static const std::vector<TextFile> files = {
      File("a.txt", "  alpha   beta \n\tgamma\n", "a.BAK"),
      // More than a chunk, shrinking: read on from the file and cut.
      File("big.txt", Repeat("  word   word\t \n", 140000), "big.BAK"),
      // More than a chunk, growing: written past its old end.
      File("grow.txt", Repeat("x\n", 140000), "grow.BAK"),
      File("done.txt", "a b\r\nc\r\n", "done.BAK"),
      File("old.txt", "  old \n", "old.BAK", "older"),
      File("left.txt", "  left  \n", "left.BAK", nullptr,
           "left.txt.plim-ABC123"),
  };
  return files;
}

void Populate(const TempDir& dir) {
  for (const TextFile& f : Fixture()) {
    dir.Write(f.name, f.text);
    if (f.older != nullptr)
      dir.Write(f.backup, f.older);
    // Cut short: written since it was made, and not read since, so its
    // times carry no mark of a whole copy.
    if (!f.leftover.empty())
      dir.Write(f.leftover, f.text.substr(0, 4));
  }
}

bool Mentions(const std::string& output, const std::string& name) {
  return output.find(name) != std::string::npos;
}

// What a run over the fixture must leave, whatever failed in it.  With
// `harsh` (every operation failing from some point on) a put-back may
// fail too, and then the console says where the original is.  Unless
// `allReached`, the run may have ended before it reached some files.
void ExpectNothingLost(const TempDir& dir, const std::string& output,
                       bool harsh, bool allReached) {
  std::map<std::string, bool> expected;  // names a run may leave
  for (const TextFile& f : Fixture()) {
    SCOPED_TRACE(f.name);
    expected[f.name] = expected[f.backup] = true;
    const std::string now = dir.Read(f.name);
    const bool hasBackup = dir.Exists(f.backup);
    const std::string backup = hasBackup ? dir.Read(f.backup) : "";
    const bool rewritten = now == f.compacted && hasBackup &&
                           backup == f.text;
    const bool asItWas =
        now == f.text && (f.older != nullptr ? hasBackup && backup == f.older
                                             : !hasBackup);
    const bool named = Mentions(output, f.name) ||
                       Mentions(output, f.backup);
    if (harsh && Mentions(output, "Restore File Error !\n" +
                                      dir.Path(f.name))) {
      // The file is damaged; its original is in the backup, or in the
      // copy the console names.
      EXPECT_TRUE((hasBackup && backup == f.text) ||
                  Mentions(output, "The original is kept in"))
          << output;
    } else {
      EXPECT_TRUE(rewritten || asItWas) << output;
      EXPECT_TRUE(rewritten || named || (!allReached && asItWas)) << output;
    }
    if (!f.leftover.empty()) {
      expected[f.leftover] = true;
      if (dir.Exists(f.leftover)) {
        EXPECT_EQ(dir.Read(f.leftover), f.text.substr(0, 4));
      }
    }
  }
  // Anything else is a temporary copy, which the console must name.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (expected.count(name) == 0) {
      EXPECT_TRUE(Mentions(output, name)) << name << "\n" << output;
    }
  }
}

struct RunResult {
  std::string output;
  int operations = 0;
  std::string failed;
};

RunResult RunOver(const TempDir& dir, int at, ScriptedFileSystem::Act act) {
  SwitchGuard switches(true, false);
  ScriptedFileSystem scripted(&SystemFileSystem(), at, act);
  const std::string wildcard = (dir.path() / "*.txt").string();
  const char* argv[] = {"plim", wildcard.c_str()};
  OutputCapture capture;
  RunPlim(2, argv, &scripted);
  RunResult result;
  result.output = capture.Take();
  result.operations = scripted.count();
  result.failed = scripted.failed();
  return result;
}

void WalkEveryOperation(ScriptedFileSystem::Act act, bool harsh) {
  for (int at = 1;; ++at) {
    TempDir dir;
    Populate(dir);
    const RunResult run = RunOver(dir, at, act);
    SCOPED_TRACE("operation " + std::to_string(at) + ": " + run.failed);
    ExpectNothingLost(dir, run.output, harsh,
                      act == ScriptedFileSystem::Act::kFail);
    if (run.operations < at) {
      // Nothing was injected: every file is rewritten.
      for (const TextFile& f : Fixture())
        EXPECT_TRUE(dir.Read(f.name) == f.compacted) << f.name;
      EXPECT_FALSE(dir.Exists("left.txt.plim-ABC123"));
      break;
    }
    if (testing::Test::HasFailure() || at > 5000)
      break;
  }
}

TEST(AnomalyTest, EachFileOperationFailingLosesNothing) {
  WalkEveryOperation(ScriptedFileSystem::Act::kFail, false);
}

TEST(AnomalyTest, AnInterruptAtEachFileOperationLosesNothing) {
  WalkEveryOperation(ScriptedFileSystem::Act::kInterrupt, false);
}

TEST(AnomalyTest, EveryOperationFailingFromEachOnLosesNothing) {
  WalkEveryOperation(ScriptedFileSystem::Act::kFailFromThenOn, true);
}

}  // namespace
